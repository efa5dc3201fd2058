// The ISP clock this generation asks for: the front-end and back-end pixel
// rates of the streaming channels (the depth channel left out), each
// back-end rate taken up by the pipeline's overhead, then the lowest of
// the three voltage levels whose clock covers the sum with margin. Rates
// are pixels a second.
#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kDepthChannel = 5, kNoLevel = 3;
constexpr uint32_t kBeClockMax = 320000000, kBeClockOver = 533000000, kClockMax = 533000000;
constexpr const char* kSource = "controller/target/Ridez/CDSControllerRidez";

struct sRates {
    uint64_t front = 0, back = 0, thumbnail = 0;
};

}  // namespace

uint32_t CDSControllerRidez::BackEndClock(uint64_t rate, bool* over) {
    if (over) *over = false;
    if (rate <= 213000000) return static_cast<uint32_t>(static_cast<float>(rate) * 1.4045f);
    if (rate <= 266000000) return static_cast<uint32_t>(static_cast<float>(rate) * 1.602f);
    if (rate <= kBeClockMax) return static_cast<uint32_t>(static_cast<float>(rate) * 1.6667f);
    if (over) *over = true;
    return kBeClockOver;
}

// Level 0 (300 MHz), 1 (up to 427 MHz) or 2 (up to 533 MHz) for a total
// rate, with 5 % margin at least and 20 % where it still fits.
namespace {

// A rate with margin, held to 32 bits (a sum past them needs the cap anyway).
uint32_t withMargin(uint64_t total, double margin) {
    const double v = static_cast<double>(total) * margin;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

}  // namespace

uint32_t CDSControllerRidez::PipelineClockLevel(uint64_t total, uint32_t* hz, bool* over) {
    const uint32_t t1 = withMargin(total, 1.05), t2 = withMargin(total, 1.2);
    if (over) *over = false;
    uint32_t level = 2, f = kClockMax;
    if (t1 <= 300000000) level = 0, f = 300000000;
    else if (t2 <= 427000000) level = 1, f = t2;
    else if (t1 <= 427000000) level = 1, f = t1;
    else if (t2 <= kClockMax) f = t2;
    else if (t1 <= kClockMax) f = t1;
    else if (over) *over = true;
    if (hz) *hz = f;
    return level;
}

// A frame-skip ratio of 0 means no skipping: such a channel delivers at
// its full rate (a ratio taken as a divisor of 0 would drop the channel
// from the sum).
void CDSControllerRidez::PipelineFrequencyRequest(sDSCChannelInfo* info) {
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    if (!info || CSystemConfigurator::BootArgGet(5) != 0 || mFlag || !CRPCClient::instance) return;
    sRates sum;
    uint32_t floorLevel = kNoLevel, previous = 0;
    bool same = true, differ = true;
    int64_t group = mSessionChannelCount;
    for (uint64_t c = 0; c < mChannelCount; ++c) {
        const sDSCChannelInfo& r = *Channel(c);
        if (!r.streaming) continue;
        if (c == kDepthChannel) {
            --group;
            continue;
        }
        const bool master = sc && sc->MasterChannelGet(static_cast<uint32_t>(c)) == static_cast<int32_t>(c);
        const uint32_t k = master || r.frameSkipRatio == 0 ? 1 : r.frameSkipRatio;
        if (k == 1 && r.frameRate >= 59 * 256 && r.frameRate < 62 * 256 && group > 2) floorLevel = 1;
        const uint32_t f = (r.frameRate >> 8) / k;
        if (previous != 0 && same) {
            same = f == previous;
            differ = f != previous;
        }
        previous = f;
        const uint32_t w = r.sensorCrop.width, h = r.sensorCrop.height;
        const uint32_t s = w * h * f;
        uint32_t binning = 0;
        if (r.hIC) r.hIC->SensorBinningModeSupportGet(c, r.configIndex, &binning);
        const uint32_t sensor = binning ? s / 2 : s / 2 / 4;
        const uint32_t a = r.nonIRChannel ? (s + h * f * 128) / 2 : s;
        const uint32_t front = a / 2 > sensor ? a / 2 : sensor;
        const uint32_t b = (s >> r.fesHShift) / 4;
        const uint32_t fes = (static_cast<uint32_t>(r.fesOutputWidth) * r.fesOutputHeight * f) >> (2 * r.sbsEnable);
        const uint32_t back = b > fes ? b : fes;
        bool over = false;
        const uint32_t clock = BackEndClock(back, &over);
        if (over && DbgLevel() >= kDbgLevelWarning)
            CLogger::Error("WRN: ", kSource, 0, "Required BE freq = %d is more than ISP_BE_PIPELINE_CLOCK = %d",
                           static_cast<int>(sum.back), static_cast<int>(kBeClockMax));
        if (front < clock) sum.back += back;
        else sum.front += front;
        Print("%s, ch=(%zu): ThumbnailOut:%dx%d, SensorRaw:%dx%d, SensorCrop:%dx%d, FES:%dx%d\n",
              "PipelineFrequencyRequest", static_cast<size_t>(c), 0, 0, r.rawInWidth, r.rawInHeight,
              static_cast<int>(w), static_cast<int>(h), r.fesOutputWidth, r.fesOutputHeight);
    }
    bool over = false;
    const uint64_t beClock = sum.back ? BackEndClock(sum.back, &over) : 0;
    if (over && DbgLevel() >= kDbgLevelWarning)
        CLogger::Error("WRN: ", kSource, 0, "Required BE freq = %d is more than ISP_BE_PIPELINE_CLOCK = %d",
                       static_cast<int>(sum.back), static_cast<int>(kBeClockMax));
    if (!differ) sum.thumbnail = 0;
    const uint64_t total = sum.thumbnail + sum.front + beClock;
    if (total == 0) return;
    uint32_t hz = 0;
    uint32_t level = PipelineClockLevel(total, &hz, &over);
    if (over && DbgLevel() >= kDbgLevelWarning)
        CLogger::Error("WRN: ", kSource, 0, "Required FE/BE freq = %d is more than ISP_PIPELINE_CLOCK = %d",
                       static_cast<int>(withMargin(total, 1.05)), static_cast<int>(kClockMax));
    uint32_t mhz = hz / 1000000;
    if (floorLevel != kNoLevel && floorLevel > level) {
        level = floorLevel;
        mhz = floorLevel == 1 ? 427 : 533;
    }
    Print("%s, sensorID=%#x, cfgNum=%d, fps=%d, reported freq: %s, %d MHz, dither: 0x%x\n", "PipelineFrequencyRequest",
          info->sensorId, static_cast<int>(info->configIndex), static_cast<int>(info->frameRate >> 8),
          level == 0   ? "Vmin"
          : level == 2 ? "Vnom"
                       : "Vmid",
          static_cast<int>(mhz), 0);
    if (sc) {
        sc->FreqDitherModeSet(0);
        sc->DefaultISPClkControlSet(level, 0, false);
    }
}
