// The host's manual exposure commands. Before streaming they only set what
// the sensor starts with; while streaming each becomes one manual result of
// the exposure path, which fits it to the sensor and releases it at the
// frame boundaries it is due at. A value the command leaves out keeps what
// the sensor was last sent.
#include "camera/frame/capture/capture_core.h"
#include "camera/frame/capture/capture_flash.h"
#include "camera/frame/capture/capture_payload.h"
#include "framework/log/logger.h"

namespace {

using namespace capture_payload;
using namespace cic;

constexpr uint16_t kUnity = CICExposurePath::kUnity;

uint16_t OrUnity(uint16_t gain) { return gain ? gain : kUnity; }

}  // namespace

void CImageCaptureCore::CmdExposureTimeSet(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* p) {
    const uint32_t us = Take<sExposureTimeSet>(p).value;
    if (!ic->mStreamingStarted) {
        ic->mManualExposureUs = static_cast<int32_t>(us & 0x7FFFFFFF);
        return;
    }
    if (!ic->mSensor || ic->FlashPending("18")) return;
    if (us == 0) {
        CLogger::Print("%s: manual exposure of 0 us refused\n", ic->Name());
        return;
    }
    if (ic->mExposure.ManualExposureSet(us) != 0)
        CLogger::Print("%s: manual exposure %u us not queued\n", ic->Name(), us);
}

void CImageCaptureCore::CmdAGCSet(CImageCaptureCore* ic, unsigned long opcode, unsigned long, uint8_t* p) {
    ic->ManualGainSet(opcode, Take<sManualAnalogGainSet>(p).value);
}
void CImageCaptureCore::CmdSDGCSet(CImageCaptureCore* ic, unsigned long opcode, unsigned long, uint8_t* p) {
    ic->ManualGainSet(opcode, Take<sManualSensorDigitalGainSet>(p).value);
}
void CImageCaptureCore::CmdDGCSet(CImageCaptureCore* ic, unsigned long opcode, unsigned long, uint8_t* p) {
    ic->ManualGainSet(opcode, Take<sManualDigitalGainSet>(p).value);
}

// The flash sequence sets the exposures of its own frames: a manual
// exposure meanwhile would replace them, so it is left (the command still
// succeeds).
bool CImageCaptureCore::FlashPending(const char* command) const {
    if (!mFlash || !mFlash->Busy()) return false;
    CLogger::Print("%s: manual exposure (command %s) left: a flash request is under way\n", Name(), command);
    return true;
}

// 21 analog (the others back to 1x), 22 sensor digital, 23 ISP gain; each
// goes alone, the exposure and the other gains as the sensor holds them.
void CImageCaptureCore::ManualGainSet(unsigned long opcode, uint16_t gain) {
    using P = CICExposurePath;
    if (opcode == kCmdManualAnalogGainSet) mStartAnalogGain = gain;
    if (!mStreamingStarted || !mSensor) return;
    const uint16_t flag = opcode == kCmdManualAnalogGainSet          ? P::kFlagAnalogGain
                          : opcode == kCmdManualSensorDigitalGainSet ? P::kFlagDigitalGain
                                                                     : P::kFlagIspGain;
    if (mExposure.ManualGainSet(flag, OrUnity(gain)) != 0)
        CLogger::Print("%s: manual gain 0x%x (command %lu) not queued\n", Name(), gain, opcode);
}

// The HDR ratio goes with the exposure the sensor holds (served at once).
int CImageCaptureCore::CmdHdrRatioSet(const uint8_t* p) {
    const uint16_t ratio = Take<sSensorHdrRatioSet>(p).value;
    if (mSensor && mExposure.HdrRatioSet(ratio) != 0) CLogger::Print("%s: HDR ratio 0x%x not queued\n", Name(), ratio);
    return 0;
}

// The projector mode 94 names is the caller's: it is copied into the
// command's entry when the command is taken, since a command waiting for
// its trigger runs after its sender went on.
void CImageCaptureCore::ProjectorModeTake(uint8_t* entry, unsigned long length) {
    if (length < sManualExposureGainProjectorSet::kBodyBytes - kPayloadAt) return;
    auto held = Take<sManualExposureGainProjectorHeld>(entry);
    const auto* mode = static_cast<const uint8_t*>(held.command.mode);
    static_assert(sizeof held.mode == CICExposurePath::kProjectorModeBytes);
    held.modeHeld = mode != nullptr;
    if (mode) memcpy(held.mode, mode, sizeof held.mode);
    Give(entry, held);
}

// The exposure and gains (sManualExposureGain, a rate of 0 keeps the rate);
// for 94 the projector mode, held in the entry.
void CImageCaptureCore::CmdExposureGainSet(CImageCaptureCore* ic, unsigned long opcode, unsigned long, uint8_t* p) {
    const sManualExposureGain e = Take<sManualExposureGainSet>(p).exposure;  // the same in 94's record
    const uint32_t us = e.exposureUs, rate = e.frameRateQ8, tag = e.tag;
    const uint16_t analog = e.analogGain, digital = e.sensorDigitalGain, isp = e.ispGain;
    const bool projector = opcode == kCmdManualExposureGainProjectorSet;
    if (!ic->mStreamingStarted || projector) ic->mManualExposureUs = static_cast<int32_t>(us & 0x7FFFFFFF);
    if (!ic->mStreamingStarted) {
        ic->mStartAnalogGain = analog;
        if (rate) ic->mManualRate = rate;
        return;
    }
    const uint8_t* mode = projector && p[kArgsAt + kProjectorModeHeld] ? p + kArgsAt + kProjectorModeAt : nullptr;
    if (!ic->mSensor || ic->FlashPending(projector ? "94" : "93")) return;
    if (us == 0) {
        CLogger::Print("%s: manual exposure of 0 us refused\n", ic->Name());
        return;
    }
    if (ic->mExposure.ManualExposureGainSet(us, OrUnity(analog), OrUnity(isp), OrUnity(digital), rate, tag, mode) != 0)
        CLogger::Print("%s: manual exposure %u us gain 0x%x not queued\n", ic->Name(), us, analog);
}

// Rate (1/256 fps) and mode: 1 sets the upper limit, 0 the lower one
// (applied when it is above the current rate), others apply the rate.
void CImageCaptureCore::CmdFrameRateSet(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* p) {
    constexpr uint32_t kRateLowerLimit = 0, kRateUpperLimit = 1;
    const auto a = Take<sManualFrameRateSet>(p);
    const uint32_t rate = a.frameRateQ8, mode = a.mode;
    if (!ic->mSensor) return;
    if (mode == kRateUpperLimit) {
        if (!ic->mRateLower || rate >= ic->mRateLower) ic->mRateUpper = rate;
        return;
    }
    if (mode == kRateLowerLimit) {
        if (ic->mRateUpper && rate > ic->mRateUpper) return;
        ic->mRateLower = rate;
        if (rate <= ic->mFrameRateQ8) return;
    }
    if (!ic->mStreamingStarted) {
        ic->mManualRate = rate;
        return;
    }
    if (ic->mExposure.ManualFrameRateSet(rate, ic->mExposureUs) == 0) ic->mManualRate = rate;
    else CLogger::Print("%s: frame rate %u not queued\n", ic->Name(), rate);
}
