// A follower camera's start, timed by the synchronisation that hosts it:
// the leader gives the frame length, exposure and gains (or, for a
// rate-led pair, only the frame rate) and the sensor starts with them.
// It ends as every stream start does: the first frame prepared, the
// channel streaming, its watchdog armed.
#include "camera/frame/capture/capture_core.h"
#include "camera/foundation/device/image_sensor.h"
#include "framework/log/logger.h"

int CImageCaptureCore::StartStreamingSlave(uint32_t lines, uint64_t exposure, uint16_t gain, uint16_t sifrGain) {
    if (!mSensor || lines == 0) {
        if (mDbgLevel >= kDbgLevelError)
            RUZ_ERR("CImageCaptureCore", "%s: slave start of %u lines refused%s", Name(), lines,
                    mSensor ? "" : ": no sensor");
        return -1;
    }
    StreamStartPrepare();
    const uint64_t line = mSensor->TotalHSizeGet(), clock = mSensor->MainClockGet();
    const uint64_t frame = line * lines;
    mFrameRateQ8 = frame ? static_cast<uint32_t>(clock * 256 / frame) : 0;
    mPrevRate = mFrameRateQ8;
    const uint32_t ticks = static_cast<uint32_t>(exposure > 0xFFFFFFFFull ? 0xFFFFFFFFull : exposure);
    mExposureLines = line ? static_cast<uint32_t>(ticks / line) : 0;
    mExposureUs = clock ? static_cast<uint32_t>(uint64_t{ticks} * 1000000 / clock) : 0;
    if (mCurrentMeta) {
        mCurrentMeta->frameRateQ8 = mFrameRateQ8;
        mCurrentMeta->exposureLines = mExposureLines;
        mCurrentMeta->exposureUs = mExposureUs;
        mCurrentMeta->analogGain = gain;
    }
    // The drivers take the exposure in main-clock ticks.
    uint32_t err = mSensor->ExposureWithTotalVUpdate(ticks, lines);
    if (gain) err |= mSensor->AnalogGainUpdate(gain, sifrGain);
    if (err == 0) mExposure.StartApplied(ticks, mExposureUs, gain);
    CLogger::Print("%s: started by its leader: %u lines, exposure %u us, gain %u\n", Name(), lines, mExposureUs,
                   static_cast<unsigned>(gain));
    const uint32_t started = StartDeviceStreaming();
    StreamStartFinish(started, "StartStreamingSlave");
    return started == 0 ? 0 : -1;
}

int CImageCaptureCore::StartStreamingSlaveVUpdate(uint32_t rateQ8) {
    if (!mSensor) return -1;
    // A rate is a divisor of the frame's period: 1 fps at the least.
    if (rateQ8 < kLeastRateQ8) rateQ8 = kLeastRateQ8;
    mPrevRate = rateQ8;
    const uint32_t set = mSensor->FrameRateSet(rateQ8);
    mFrameRateQ8 = set ? set : rateQ8;
    if (mCurrentMeta) mCurrentMeta->frameRateQ8 = mFrameRateQ8;
    const uint32_t lines = mSensor->TotalVSizeGet();
    const sICFrameAE& now = mExposure.Current();
    const uint32_t ticks = now.exposureTicks ? now.exposureTicks : mExposureLines * mSensor->TotalHSizeGet();
    if (ticks && lines) mSensor->ExposureWithTotalVUpdate(ticks, lines);
    if (now.analogGain) mSensor->AnalogGainUpdate(now.analogGain);
    StreamStartPrepare();
    const uint32_t started = StartDeviceStreaming();
    StreamStartFinish(started, "StartStreamingSlaveVUpdate");
    return started == 0 ? 0 : -1;
}
