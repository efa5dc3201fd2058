// The exposure filter's set-up for a selected sensor configuration: the
// exposure boundaries of context 0 and, for a configuration with context
// switching, of contexts 1-4, from the capture's configuration records.
#include "camera/controller/ds_controller_base.h"
#include "camera/device/ic_base.h"
#include "camera/device/le_bytes.h"
#include "camera/flow/image_flow.h"
#include "framework/environment/environment.h"

namespace {

constexpr uint32_t kNoContextSwitch = 0xFFFF;
// Frame rates are in 24.8, so 30720 is 120 frames a second.
constexpr uint32_t kFrameRateGainLimit = 2048, kGainCeiling = 0x4000, kFastRateQ8 = 30720;
constexpr uint32_t kFastRateProperty = 264, kFastRateValue = 14, kExpTableCustom = 4;
constexpr uint32_t kBootArgContextSwitch = 5, kNoSwitchSensor = 329, kSwitchingSensor = 356;
constexpr uint32_t kRecordBytes = 512;

// A context's record from the configuration record: the line length
// (ticks, u16 at 0), the minimum frame (lines, at 4) and twice it, the
// least exposure (80), the clock (8), the lux gain (44), the rate range
// (48, 52) and the mode words from 144 on.
aecore::sEITParams ContextRecord(uint32_t config, const uint8_t* c, uint32_t maxGain) {
    // The reads below go as far as byte 199, so the record must hold at least 200 bytes.
    // Value-initialisation leaves the fields not set here at 0.
    aecore::sEITParams p{};
    p.word0 = config;
    p.lineLength = camera_bytes::get16(c + 0);
    p.minFrameHeight = camera_bytes::get32(c + 4);
    p.maxFrameHeight = 2 * p.minFrameHeight;
    p.minExposure = camera_bytes::get32(c + 80);
    p.maxAGC = kFrameRateGainLimit;
    p.maxHighAGC = maxGain;
    p.pixelClock = camera_bytes::get32(c + 8);
    p.luxGain = camera_bytes::get32(c + 44);
    p.frameRateMin = camera_bytes::get32(c + 48);
    p.frameRateMax = camera_bytes::get32(c + 52);
    p.frameLengthGranularity = c[144];
    p.modeByte45 = c[151];
    p.minSifrOffset = camera_bytes::get16(c + 172);
    p.sifrOffsetGranularity = camera_bytes::get16(c + 174);
    p.exposureOverhead = camera_bytes::get16(c + 176);
    p.baseIntegration = camera_bytes::get32(c + 180);
    p.exposureLineGranularity = camera_bytes::get32(c + 184);
    p.readoutOverhead = camera_bytes::get32(c + 192);
    p.splitLineLength = camera_bytes::get32(c + 196);
    return p;
}

}  // namespace

// cfg is the record of context 0; those of the other contexts are fetched from the capture filter.
// Results are OR-ed, so a failed step shows in the return value while later steps still run.
// Without an exposure filter the gain and context-switch fields of info are still updated.
int CDSControllerBase::AEConfigure(sDSCChannelInfo* info, uint32_t config, const uint8_t* cfg) {
    if (!info || !cfg) return -1;
    const uint64_t ch = info->channel;
    CAEBase* ae = mImageFlow ? mImageFlow->AEGet(ch) : nullptr;
    info->aeMaxGain = GetAEMaxGain(info, info->configIndex);
    const aecore::sEITParams zero = ContextRecord(config, cfg, info->aeMaxGain);
    int result = 0;
    if (ae) {
        result |= ae->EITBoundariesSet(ch, 0, &zero, true);
        result |= ae->EITBoundariesUpdate(ch, 0, true);
        info->aeMinFrameLimit = zero.minFrameHeight;
        info->aeMaxFrameLimit = zero.maxFrameHeight;
        // No host exposure-table override is kept: the typed table is
        // set empty.
        result |= ae->ExpGainTableSet(ch, kExpTableCustom, 0, nullptr, 0, true);
        if (info->frameRate > kFastRateQ8) ae->PropertyWrite(ch, kFastRateProperty, kFastRateValue, -1);
    }
    uint32_t v = 0;
    // A missing environment and a failed lookup both count as 0, the value that permits mode 1
    // below.
    if (!CEnvironment::instance || CEnvironment::instance->BootArg(kBootArgContextSwitch, &v) != 0) v = 0;
    if (info->contextSwitchConfig == kNoContextSwitch) {
        info->contextSwitchMode = 0;
        if (ae) result |= ae->ContextSwitchConfig(ch, 0, true);
        return result;
    }
    info->contextSwitchMode = info->sensorId == kSwitchingSensor && info->configIndex == 0 && v == 0 ? 1 : 0;
    for (uint32_t i = 1; i < aecore::kConfigurations && info->hIC; ++i) {
        // Cleared for each context so that nothing carries over from the one before, and aligned
        // for the cast to the structure.
        alignas(8) uint8_t c[kRecordBytes] = {};
        if (info->hIC->ConfigurationGet(ch, config, reinterpret_cast<sCICConfigurationGet*>(c), i) != 0) {
            result = -1;
            // The remaining contexts are still loaded; -1 has all bits set, so later OR-ing cannot
            // hide the failure.
            continue;
        }
        // Byte 20 is a factor in 64ths, multiplied in 64 bits to avoid overflow: a gain of 4096
        // with 128 gives 8192, and 8192 with 255 gives 32640, which is cut to 16384.
        const uint64_t scaled = uint64_t{info->aeMaxGain} * c[20] / 64;
        const uint32_t limited = static_cast<uint32_t>(scaled < kGainCeiling ? scaled : kGainCeiling);
        info->aeMaxGainLimited = limited;
        // The larger gain wins, so a factor below 64 cannot lower the limit: 4096 with 32 stores
        // 2048 in aeMaxGainLimited but passes 4096 on.
        aecore::sEITParams p = ContextRecord(config, c, info->aeMaxGain > limited ? info->aeMaxGain : limited);
        // Doubling comes after the cap, so contexts 2 and 3 can go above 16384.
        if (i == 2 || i == 3) p.maxHighAGC *= 2;
        // Equal limits leave context 3 a single frame length.
        if (i == 3) p.maxFrameHeight = p.minFrameHeight;
        if (i == 1 || i == 4) {
            p.minFrameHeight = zero.minFrameHeight;
            p.maxFrameHeight = zero.maxFrameHeight;
        }
        const uint16_t w = camera_bytes::get16(c + 12), h = camera_bytes::get16(c + 14);
        // Width and height grow separately: starting from 0, records of 1920x1080 and 1280x1200
        // give 1920x1200.
        if (info->contextSwitchRawWidth < w) info->contextSwitchRawWidth = w;
        if (info->contextSwitchRawHeight < h) info->contextSwitchRawHeight = h;
        if (ae) result |= ae->EITBoundariesSet(ch, i, &p, true);
    }
    if (ae) {
        result |= ae->ContextSwitchConfig(ch, info->contextSwitchMode, true);
        if (info->sensorId != kNoSwitchSensor) result |= ae->ContextSwitchConfig(ch, 0, true);
    }
    return result;
}
