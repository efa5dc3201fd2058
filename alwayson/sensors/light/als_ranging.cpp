/*
 * Decides one step per light sample: move the gain index by one, change the boost level, or leave
 * both alone. update() handles a clipped sample itself, passes a boosted state to boosted() and
 * the rest to unboosted(). lowerGain() arms a guard and asks for a snapshot, which unboosted()
 * uses to hold back a raise that would undo the lowering. The caller must run takeSnapshot()
 * before update() on a sample, and updateThresholds() after a gain change, because low depends on
 * the gain.
 */
#include "alwayson/sensors/light/als_ranging.h"

void AlsRanging::updateThresholds(uint8_t referenceGain) {
    int32_t d = int32_t(gain) - int32_t(referenceGain);
    if (d >= 0) {
        low = 40;
    } else {
        // Each index below the reference adds 160 counts to the floor: two below gives 320, and
        // from eight below the cap of 1280 holds.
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

void AlsRanging::note(AlsRangingNote::Kind kind, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
    if (noteCount < 2) notes[noteCount++] = {kind, {a, b, c, d, e, f}};
}

AlsRanging::Change AlsRanging::lowerGain() {
    --gain;
    guard = snapshotPending = 1;
    return kGain;
}

AlsRanging::Change AlsRanging::boosted(const AlsCalibration& c, uint16_t smallest, uint16_t largest) {
    float f = c.boost[boost];
    // The boost factor scales the floor: with low 40 and a factor of 2, a smallest channel above
    // 100 ends this boost level.
    if (float(smallest) > f * float(low) + 20.0f || largest > high) {
        note(AlsRangingNote::kShortenIntegration, boost, boost - 1);
        --boost;
        return kIntegration;
    }
    if (smallest > low || boost >= boostMax || boost >= 2) return kNone;
    // With factors 2 and 4, a largest channel of 20000 is predicted at 40000 and passes, while
    // 30000 would reach 60000 and is refused.
    if (c.boost[boost + 1] / f * float(largest) < float(high)) {
        note(AlsRangingNote::kLengthenIntegration, boost, boost + 1);
        ++boost;
        return kIntegration;
    }
    note(AlsRangingNote::kLengtheningRefused, boost, boost + 1);
    return kNone;
}

AlsRanging::Change AlsRanging::update(const AlsCalibration& c, const uint16_t ch[kAlsChannels], bool saturated) {
    noteCount = 0;
    if (saturated) {
        // Boost is dropped first and in full, so the gain goes down only if a later sample still
        // clips.
        if (boost > 0) {
            note(AlsRangingNote::kSaturationCancelBoost, boost, 0);
            boost = 0;
            return kIntegration;
        }
        if (gain <= kMinGain) return kNone;
        note(AlsRangingNote::kSaturationLowerGain, gain, gain - 1);
        return lowerGain();
    }
    uint32_t big = 0, small = 0;
    for (uint32_t i = 1; i < kAlsChannels; ++i) {
        if (ch[i] > ch[big]) big = i;
        if (ch[i] < ch[small]) small = i;
    }
    if (boost > 0) return boosted(c, ch[small], ch[big]);
    return unboosted(c, ch, big, small);
}

AlsRanging::Change AlsRanging::unboosted(const AlsCalibration& c, const uint16_t ch[kAlsChannels], uint32_t big,
                                         uint32_t small) {
    uint16_t largest = ch[big], smallest = ch[small];
    if (largest > high && gain > kMinGain) {
        note(AlsRangingNote::kHighCrossed, gain, gain - 1);
        return lowerGain();
    }
    if (gain > modeGain(c, mode) && smallest > low + 80 && gain > kMinGain) {
        note(AlsRangingNote::kSmallestAboveLow, smallest, low + 80, gain, gain - 1);
        return lowerGain();
    }
    if (smallest >= low) {
        guard = 0;
        skipped = 0;
        return kNone;
    }
    if (gain >= kMaxGain) {
        if (boostMax == 0) return kNone;
        if (c.boost[1] * float(largest) > float(high)) {
            note(AlsRangingNote::kBoostRefused, int32_t(big), largest, int32_t(c.boost[1] * float(largest)));
            return kNone;
        }
        note(AlsRangingNote::kLengthenIntegration, 0, 1);
        boost = 1;
        return kIntegration;
    }
    // The prediction takes the step this change makes: from `gain` to the
    // next index.
    uint32_t predicted = (uint32_t(c.ratio[big][gain]) * largest) >> 14;
    // The ratio has 14 fraction bits: 32768 means 2.0, so a largest channel of 30000 predicts
    // 60000, above 58982, and the raise is refused.
    if (predicted > high) {
        note(AlsRangingNote::kGainRefused, int32_t(big), largest, int32_t(predicted));
        return kNone;
    }
    // While the guard is set, a raise needs some channel below 95% of its snapshot, such as under
    // 950 for 1000. After five checked attempts the guard gives way, so a steady dim scene does
    // not stay stuck.
    if (guard && skipped < kMaxSkips) {
        int32_t moved = -1;
        for (uint32_t i = 0; i < kAlsChannels && moved < 0; ++i)
            if (float(ch[i]) < 0.95f * float(snapshot[i])) moved = int32_t(i);
        ++skipped;
        if (moved < 0) {
            note(AlsRangingNote::kOscillationRefused, gain, gain + 1, int32_t(small), smallest, low, skipped);
            return kNone;
        }
        note(AlsRangingNote::kSnapshotMoved, 5, snapshot[moved] - ch[moved], moved);
    }
    note(AlsRangingNote::kLowCrossed, gain, gain + 1, int32_t(small), smallest, low);
    ++gain;
    guard = 0;
    skipped = 0;
    return kGain;
}
