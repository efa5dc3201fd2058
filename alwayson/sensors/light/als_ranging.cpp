#include "alwayson/sensors/light/als_ranging.h"

void AlsRanging::updateThresholds(uint8_t referenceGain) {
    int32_t d = int32_t(gain) - int32_t(referenceGain);
    if (d >= 0) {
        low = 40;
    } else {
        int32_t t = (-160 * d) & ~31;
        low = uint16_t(t > 1280 ? 1280 : t);
    }
    high = kHigh;
}

uint8_t AlsRanging::modeGain(const AlsCalibration& c, uint8_t mode) {
    switch (mode) {
        case 3: return c.referenceGain;
        case 2: return c.mode2Gain;
        case 1: return c.mode1Gain;
        default: return 4;
    }
}

void AlsRanging::takeSnapshot(const uint32_t channels[kAlsChannels]) {
    if (!snapshotPending) return;
    for (uint32_t ch = 0; ch < kAlsChannels; ++ch) snapshot[ch] = uint16_t(channels[ch]);
    snapshotPending = 0;
}

AlsRanging::Change AlsRanging::lowerGain() {
    --gain;
    guard = snapshotPending = 1;
    return kGain;
}

AlsRanging::Change AlsRanging::boosted(const AlsCalibration& c, uint16_t smallest, uint16_t largest) {
    float f = c.boost[boost];
    if (float(smallest) > f * float(low) + 20.0f || largest > high) {
        --boost;
        return kIntegration;
    }
    if (smallest > low || boost >= boostMax || boost >= 2) return kNone;
    if (c.boost[boost + 1] / f * float(largest) < float(high)) {
        ++boost;
        return kIntegration;
    }
    return kNone;
}

AlsRanging::Change AlsRanging::update(const AlsCalibration& c, const uint16_t ch[kAlsChannels], bool saturated) {
    if (saturated) {
        if (boost > 0) {
            boost = 0;
            return kIntegration;
        }
        return gain > kMinGain ? lowerGain() : kNone;
    }
    uint32_t big = 0, small = 0;
    for (uint32_t i = 1; i < kAlsChannels; ++i) {
        if (ch[i] > ch[big]) big = i;
        if (ch[i] < ch[small]) small = i;
    }
    uint16_t largest = ch[big], smallest = ch[small];
    if (boost > 0) return boosted(c, smallest, largest);
    if (largest > high && gain > kMinGain) return lowerGain();
    if (gain > modeGain(c, mode) && smallest > low + 80 && gain > kMinGain) return lowerGain();
    if (smallest >= low) {
        guard = 0;
        skipped = 0;
        return kNone;
    }
    if (gain >= kMaxGain) {
        if (boostMax == 0) return kNone;
        if (c.boost[1] * float(largest) > float(high)) return kNone;
        boost = 1;
        return kIntegration;
    }
    // The prediction takes the step this change makes: from `gain` to the
    // next index.
    uint32_t predicted = (uint32_t(c.ratio[big][gain]) * largest) >> 14;
    if (predicted > high) return kNone;
    if (guard && skipped < kMaxSkips) {
        bool moved = false;
        for (uint32_t i = 0; i < kAlsChannels; ++i)
            if (float(ch[i]) < 0.95f * float(snapshot[i])) moved = true;
        ++skipped;
        if (!moved) return kNone;
    }
    ++gain;
    guard = 0;
    skipped = 0;
    return kGain;
}
