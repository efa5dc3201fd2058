// The host's narrower manual exposure records: one field of what the sensor
// was last sent replaced, and only the flags of what changed, so the
// other settings are not written again (nor fitted again) with values the
// command never named.
#include "camera/frame/capture/exposure_update.h"

#include <algorithm>

#include "camera/foundation/device/image_sensor.h"

namespace {

constexpr uint64_t kExposureMarginLines = 4;

uint16_t orUnity(uint16_t g) { return g ? g : CICExposurePath::kUnity; }

}  // namespace

sAEMetaData CICExposurePath::CurrentRecord() const {
    sAEMetaData r{};
    r.exposure = mCurrent.exposureTicks ? mCurrent.exposureTicks : 1;
    r.analogGain = orUnity(mCurrent.analogGain);
    r.digitalGain = orUnity(mCurrent.digitalGain);
    r.ispGain = orUnity(mCurrent.ispGain);
    r.binningGain = orUnity(mCurrent.binningGain);
    r.frameLength = mCurrent.frameLength;
    r.hdrRatio = mCurrent.hdrRatio;
    r.frameNumber = static_cast<uint16_t>(mNextFrameNumber);
    r.lux = mCurrent.lux;
    return r;
}

uint32_t CICExposurePath::FrameLinesFor(uint64_t ticks) const {
    sCImageSensorConfig c{};
    const uint32_t line = LineLength();
    if (!mSensor || line == 0 || mSensor->ConfigGet(mSensor->CurrentConfigGet(), &c) != 0) return 0;
    const uint32_t shortest = c.frameLength;
    const uint32_t longest =
        c.minFrameRate ? static_cast<uint32_t>(uint64_t{c.pixelClock} * 256 / c.minFrameRate / line) : shortest;
    const uint64_t lines = ticks / line;
    return lines < shortest ? shortest : lines > longest ? longest : static_cast<uint32_t>(lines);
}

// Fitted with compensation: an exposure the frame cannot hold moves into
// the gain the record names.
int CICExposurePath::ManualExposureSet(uint32_t exposureUs) {
    if (!mSensor) return -1;
    sAEMetaData r = CurrentRecord();
    r.exposure = uint64_t{exposureUs} * mSensor->MainClockGet() / 1000000u;
    r.updateFlags = kFlagExposure;
    AdjustExposure(&r, true);
    if (const uint32_t lines = FrameLinesFor(r.exposure)) {
        r.frameLength = lines;
        r.updateFlags |= kFlagFrameLength;
    }
    return AEUpdateSplitAndEnque(&r) ? 0 : -1;
}

int CICExposurePath::ManualGainSet(uint16_t flag, uint16_t gain) {
    if (!mSensor) return -1;
    sAEMetaData r = CurrentRecord();
    r.updateFlags = flag;
    if (flag == kFlagAnalogGain) {
        r.analogGain = gain;
        r.digitalGain = r.ispGain = kUnity;
        AdjustAEGains(&r);
    } else if (flag == kFlagDigitalGain) {
        r.digitalGain = gain;
    } else if (flag == kFlagIspGain) {
        r.ispGain = gain;
    } else {
        return -1;
    }
    return AEUpdateSplitAndEnque(&r) ? 0 : -1;
}

// The frame is the shortest one scaled by the configuration's rate over the
// new one (scaling lines, not clocks, keeps whole frames of the mode exact);
// the exposure keeps four lines of it. Before a first released frame the
// exposure is the one streaming started with.
int CICExposurePath::ManualFrameRateSet(uint32_t rateQ8, uint32_t startUs) {
    sCImageSensorConfig c{};
    const uint32_t line = LineLength();
    if (!mSensor || !rateQ8 || line == 0 || mSensor->ConfigGet(mSensor->CurrentConfigGet(), &c) != 0) return -1;
    sAEMetaData r = CurrentRecord();
    // The sensor takes whole lines: the record names what it will run.
    if (!mCurrent.exposureTicks && startUs)
        r.exposure = uint64_t{startUs} * mSensor->MainClockGet() / 1000000u / line * line;
    const uint64_t shortest = c.frameLength;
    const uint64_t rated = std::max(shortest, shortest * c.maxFrameRate / rateQ8);
    const uint64_t lines = std::max({rated, r.exposure / line, uint64_t{kExposureMarginLines + 1}});
    if (lines > UINT32_MAX) return -1;
    r.frameLength = static_cast<uint32_t>(lines);
    r.exposure = std::min<uint64_t>(r.exposure, (lines - kExposureMarginLines) * line);
    r.updateFlags = kFlagExposure | kFlagAnalogGain | kFlagIspGain | kFlagFrameLength;
    if (!AEUpdateSplitAndEnque(&r)) return -1;
    mHeldFrameLines = static_cast<uint32_t>(rated);
    return 0;
}

int CICExposurePath::HdrRatioSet(uint16_t ratio) {
    if (!mSensor || !mHaveRecord) return 0;
    sAEMetaData r = CurrentRecord();
    r.hdrRatio = ratio;
    r.updateFlags = kFlagExposure | kFlagAnalogGain | kFlagIspGain | kFlagFrameLength;
    return AEUpdateSplitAndEnque(&r) ? 0 : -1;
}
