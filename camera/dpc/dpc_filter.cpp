// The defect-pixel parameter filter's stored parameters and a frame's
// settings (see the header).
#include "camera/dpc/dpc_filter.h"
#include <string.h>
#include "framework/log/logger.h"

int CDPCCorvane::LowLightLuxSet(uint32_t lux, bool on) {
    mLowLightLux = static_cast<uint16_t>(lux);
    mLowLight = on;
    return Note("LowLightLuxSet", lux, on);
}

int CDPCCorvane::StaticDefectsTableSet(const void* table, uint32_t bytes) {
    const uint32_t entries = bytes / 4;
    if (entries > dpc::kListSlots) {
        CLogger::Print("%s: static defect table of %u entries refused (the list holds %u)\n", Name(), entries,
                       dpc::kListSlots);
        return -1;
    }
    if (entries && !table) return -1;
    if (entries) memcpy(mTable, table, entries * 4);
    mDefects = entries;
    return Note("StaticDefectsTableSet", bytes);
}

int CDPCCorvane::PropertyWrite(uint32_t id, uint32_t value) {
    if (id == kProperty1152) mProperty1152 = value != 0;
    return Note("PropertyWrite", id, value);
}

int CDPCCorvane::PropertyRead(uint32_t id, uint32_t* value) const {
    if (!value) return -1;
    if (id == kProperty1152) *value = mProperty1152;
    return 0;
}

int CDPCCorvane::CtrlValueOverride(int32_t value, bool on) {
    mCtrlValue = value, mCtrlValueOn = on;
    return Note("CtrlValueOverride", static_cast<uint32_t>(value), on);
}

int CDPCCorvane::MaxDynCountOverride(uint32_t count, bool on) {
    mMaxDyn = count, mMaxDynOn = on;
    return Note("MaxDynCountOverride", count, on);
}

int CDPCCorvane::ThresholdOverride(uint32_t which, const uint16_t t[4], bool on) {
    if (which > 3 || !t) return -1;
    memcpy(mThreshold[which], t, sizeof mThreshold[which]);
    mThresholdOn[which] = on;
    return Note(kThresholds[which], uint64_t{t[0]} | uint64_t{t[1]} << 16 | uint64_t{t[2]} << 32 | uint64_t{t[3]} << 48,
                on);
}

int CDPCCorvane::LimitOverride(uint32_t which, const uint8_t v[5]) {
    if (which > 2 || !v) return -1;
    memcpy(mLimit[which], v, sizeof mLimit[which]);
    uint64_t packed = 0;
    for (int i = 0; i < 5; ++i) packed |= uint64_t{v[i]} << (8 * i);
    return Note(kLimits[which], packed);
}

int CDPCCorvane::CorrectionModeSet(uint8_t mode) {
    mCorrectionMode = mode;
    return Note("CorrectionModeSet", mode);
}

int CDPCCorvane::FilterStart() {
    mFrame = kNoFrame;
    mStarted = true;
    return Note("Start");
}

int CDPCCorvane::FilterStop() {
    mStarted = false;
    return Note("Stop");
}

int CDPCCorvaneRilo::FrameSettings(const uint8_t* record, size_t bytes, const uint32_t knees[dpc::kKnees],
                                   uint8_t thresholdMode, uint8_t kernelMode, dpc::sOutput* out) {
    dpc::sFrame f{};
    if (!out || !knees || !dpc::FrameRead(record, bytes, &f)) return -1;
    mFrame = static_cast<int32_t>(f.frame);
    memset(out, 0, sizeof *out);
    memcpy(out->list, mTable, mDefects * 4);
    out->s.entries = mDefects;
    int32_t noise[dpc::kPoints];
    dpc::NoiseCurve(knees, noise);
    dpc::ThresholdsMake(noise, thresholdMode, f.pattern != 0, &out->s);
    dpc::CoefficientsMake(f, mLowLightLux, kernelMode, &out->s);
    dpc::ConfigurationSet(mDefects != 0, &out->s);
    if (mProperty1152) out->s.control &= ~dpc::kControlBypassBits;
    out->s.frame = mFrame == kNoFrameCount ? 0 : static_cast<uint32_t>(mFrame + 1);
    return 0;
}
