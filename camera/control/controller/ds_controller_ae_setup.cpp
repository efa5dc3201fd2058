// The exposure filter's set-up for a selected sensor configuration: the
// exposure boundaries of context 0 and, for a configuration with context
// switching, of contexts 1-4, from the capture's configuration records.
#include "camera/control/controller/ds_controller_base.h"
#include "camera/foundation/device/hw_info.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/control/flow/image_flow.h"
#include "framework/environment/environment.h"

namespace {

constexpr uint32_t kNoContextSwitch = 0xFFFF;
constexpr uint32_t kFrameRateGainLimit = 2048, kGainCeiling = 0x4000, kFastRateQ8 = 30720;
constexpr uint32_t kFastRateProperty = 264, kFastRateValue = 14, kExpTableCustom = 4;
constexpr uint32_t kBootArgContextSwitch = 5, kNoSwitchSensor = 329, kSwitchingSensor = 356;
constexpr uint32_t kRecordBytes = 512;

// A context's boundaries from its configuration record: the line length
// as the ticks per line, the frame length as the shortest frame and twice
// it as the longest, the least exposure, the clock, the mode's lux gain,
// the rate range and the sensor's rounding and readout words.
aecore::sEITParams ContextRecord(uint32_t config, const uint8_t* c, uint32_t maxGain) {
    using namespace cfgrecord;
    using camera_bytes::get16;
    using camera_bytes::get32;
    aecore::sEITParams p{};
    p.word0 = config;
    p.lineLength = get16(c + kLineLengthAt);
    p.minFrameHeight = get32(c + kFrameLengthAt);
    p.maxFrameHeight = 2 * p.minFrameHeight;
    p.minExposure = get32(c + kMinExposureAt);
    p.maxAGC = kFrameRateGainLimit;
    p.maxHighAGC = maxGain;
    p.pixelClock = get32(c + kClockAt);
    p.luxGain = get32(c + kLuxGainAt);
    p.frameRateMax = get32(c + kRatesAt);
    p.frameRateMin = get32(c + kRatesAt + 4);
    p.frameLengthGranularity = c[kFrameGranularityAt];
    p.modeByte45 = c[kModeByteAt];
    p.minSifrOffset = get16(c + kMinSifrOffsetAt);
    p.sifrOffsetGranularity = get16(c + kSifrGranularityAt);
    p.exposureOverhead = get16(c + kExposureMarginAt);
    p.baseIntegration = get32(c + kBaseIntegrationAt);
    p.exposureLineGranularity = get32(c + kLineGranularityAt);
    p.readoutOverhead = get32(c + kReadoutOverheadAt);
    p.splitLineLength = get32(c + kSplitLineLengthAt);
    return p;
}

// Every sensor but 329 ends its set-up with switching off, whether its
// configuration switches contexts or not.
int ContextSwitchOffAgain(const sDSCChannelInfo& info, CAEBase* ae) {
    if (!ae || info.sensorId == kNoSwitchSensor) return 0;
    return ae->ContextSwitchConfig(info.channel, 0, true);
}

}  // namespace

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
        // The host's custom table where it gave one, else the typed
        // table empty.
        const sDSCChannelInfo::sExpTableOverride& o = info->aeExpTableOverride;
        result |= o.enable ? ae->ExpGainTableSet(ch, kExpTableCustom, o.count, o.entries, o.enable, true)
                           : ae->ExpGainTableSet(ch, kExpTableCustom, 0, nullptr, 0, true);
        if (info->frameRate > kFastRateQ8) ae->PropertyWrite(ch, kFastRateProperty, kFastRateValue, -1);
    }
    uint32_t v = 0;
    if (!CEnvironment::instance || CEnvironment::instance->BootArg(kBootArgContextSwitch, &v) != 0) v = 0;
    if (info->contextSwitchConfig == kNoContextSwitch) {
        info->contextSwitchMode = 0;
        if (ae) result |= ae->ContextSwitchConfig(ch, 0, true);
        return result | ContextSwitchOffAgain(*info, ae);
    }
    info->contextSwitchMode = info->sensorId == kSwitchingSensor && info->configIndex == 0 && v == 0 ? 1 : 0;
    for (uint32_t i = 1; i < aecore::kConfigurations && info->hIC; ++i) {
        alignas(8) uint8_t c[kRecordBytes] = {};
        if (info->hIC->ConfigurationGet(ch, config, reinterpret_cast<sCICConfigurationGet*>(c), i) != 0) {
            result = -1;
            continue;
        }
        const uint64_t scaled = uint64_t{info->aeMaxGain} * c[20] / 64;
        const uint32_t limited = static_cast<uint32_t>(scaled < kGainCeiling ? scaled : kGainCeiling);
        info->aeMaxGainLimited = limited;
        aecore::sEITParams p = ContextRecord(config, c, info->aeMaxGain > limited ? info->aeMaxGain : limited);
        if (i == 2 || i == 3) p.maxHighAGC *= 2;
        if (i == 3) p.maxFrameHeight = p.minFrameHeight;
        if (i == 1 || i == 4) {
            p.minFrameHeight = zero.minFrameHeight;
            p.maxFrameHeight = zero.maxFrameHeight;
        }
        // The record's size words are 32 bits (width at 12, height at 16):
        // a 16-bit height at 14 would be the width's upper half.
        const auto size16 = [&](uint32_t at) {
            const uint32_t v = camera_bytes::get32(c + at);
            return static_cast<uint16_t>(v > 0xFFFF ? 0xFFFF : v);
        };
        const uint16_t w = size16(cfgrecord::kWidthAt), h = size16(cfgrecord::kHeightAt);
        if (info->contextSwitchRawWidth < w) info->contextSwitchRawWidth = w;
        if (info->contextSwitchRawHeight < h) info->contextSwitchRawHeight = h;
        if (ae) result |= ae->EITBoundariesSet(ch, i, &p, true);
    }
    if (ae) result |= ae->ContextSwitchConfig(ch, info->contextSwitchMode, true);
    return result | ContextSwitchOffAgain(*info, ae);
}
