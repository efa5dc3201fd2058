// The host's manual exposure commands. Before streaming they only set what
// the sensor starts with; while streaming each becomes one manual result of
// the exposure path, which fits it to the sensor and releases it at the
// frame boundaries it is due at. A value the command leaves out keeps what
// the sensor was last sent.
#include "camera/frame/capture/capture_core.h"
#include "camera/frame/capture/capture_payload.h"
#include "framework/log/logger.h"

namespace {

using namespace capture_payload;

constexpr uint16_t kUnity = CICExposurePath::kUnity;

uint16_t OrUnity(uint16_t gain) { return gain ? gain : kUnity; }

}  // namespace

void CImageCaptureCore::CmdExposureTimeSet(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* p) {
    const uint32_t us = Arg<uint32_t>(p, 0);
    if (!ic->mStreamingStarted) {
        ic->mManualExposureUs = static_cast<int32_t>(us & 0x7FFFFFFF);
        return;
    }
    if (!ic->mSensor) return;
    if (us == 0) {
        CLogger::Print("%s: manual exposure of 0 us refused\n", ic->Name());
        return;
    }
    if (ic->mExposure.ManualExposureSet(us) != 0)
        CLogger::Print("%s: manual exposure %u us not queued\n", ic->Name(), us);
}

void CImageCaptureCore::CmdAGCSet(CImageCaptureCore* ic, unsigned long opcode, unsigned long, uint8_t* p) {
    ic->ManualGainSet(opcode, Arg<uint16_t>(p, 0));
}
void CImageCaptureCore::CmdSDGCSet(CImageCaptureCore* ic, unsigned long opcode, unsigned long, uint8_t* p) {
    ic->ManualGainSet(opcode, Arg<uint16_t>(p, 0));
}
void CImageCaptureCore::CmdDGCSet(CImageCaptureCore* ic, unsigned long opcode, unsigned long, uint8_t* p) {
    ic->ManualGainSet(opcode, Arg<uint16_t>(p, 0));
}

// 21 analog (the others back to 1x), 22 sensor digital, 23 ISP gain; each
// goes alone, the exposure and the other gains as the sensor holds them.
void CImageCaptureCore::ManualGainSet(unsigned long opcode, uint16_t gain) {
    using P = CICExposurePath;
    if (opcode == 21) mStartAnalogGain = gain;
    if (!mStreamingStarted || !mSensor) return;
    const uint16_t flag = opcode == 21 ? P::kFlagAnalogGain : opcode == 22 ? P::kFlagDigitalGain : P::kFlagIspGain;
    if (mExposure.ManualGainSet(flag, OrUnity(gain)) != 0)
        CLogger::Print("%s: manual gain 0x%x (command %lu) not queued\n", Name(), gain, opcode);
}

// The HDR ratio goes with the exposure the sensor holds (served at once).
int CImageCaptureCore::CmdHdrRatioSet(const uint8_t* p) {
    if (mSensor && mExposure.HdrRatioSet(Arg<uint16_t>(p, 0)) != 0)
        CLogger::Print("%s: HDR ratio 0x%x not queued\n", Name(), Arg<uint16_t>(p, 0));
    return 0;
}

// The projector mode 94 names is the caller's: it is copied into the
// command's entry when the command is taken, since a command waiting for
// its trigger runs after its sender went on.
void CImageCaptureCore::ProjectorModeTake(uint8_t* entry, unsigned long length) {
    if (length < kArgsAt + kProjectorModePtrAt + 8) return;
    const auto* mode = Arg<const uint8_t*>(entry, kProjectorModePtrAt);
    entry[kArgsAt + kProjectorModeHeld] = mode != nullptr;
    if (mode) memcpy(entry + kArgsAt + kProjectorModeAt, mode, CICExposurePath::kProjectorModeBytes);
}

// Arguments: exposure (us) at 0, analog gain at 4, sensor digital gain at 6,
// ISP gain at 8, frame rate (1/256 fps, 0 keeps) at 12, a tag at 16; for 94
// the projector mode, held in the entry.
void CImageCaptureCore::CmdExposureGainSet(CImageCaptureCore* ic, unsigned long opcode, unsigned long, uint8_t* p) {
    const uint32_t us = Arg<uint32_t>(p, 0), rate = Arg<uint32_t>(p, 12), tag = Arg<uint32_t>(p, 16);
    const uint16_t analog = Arg<uint16_t>(p, 4), digital = Arg<uint16_t>(p, 6), isp = Arg<uint16_t>(p, 8);
    if (!ic->mStreamingStarted || opcode == 94) ic->mManualExposureUs = static_cast<int32_t>(us & 0x7FFFFFFF);
    if (!ic->mStreamingStarted) {
        ic->mStartAnalogGain = analog;
        if (rate) ic->mManualRate = rate;
        return;
    }
    const uint8_t* mode = opcode == 94 && p[kArgsAt + kProjectorModeHeld] ? p + kArgsAt + kProjectorModeAt : nullptr;
    if (!ic->mSensor) return;
    if (us == 0) {
        CLogger::Print("%s: manual exposure of 0 us refused\n", ic->Name());
        return;
    }
    if (ic->mExposure.ManualExposureGainSet(us, OrUnity(analog), OrUnity(isp), OrUnity(digital), rate, tag, mode) != 0)
        CLogger::Print("%s: manual exposure %u us gain 0x%x not queued\n", ic->Name(), us, analog);
}

// Rate (1/256 fps) at 0, mode at 4: 1 sets the upper limit, 0 the lower
// one (applied when it is above the current rate), others apply the rate.
void CImageCaptureCore::CmdFrameRateSet(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* p) {
    const uint32_t rate = Arg<uint32_t>(p, 0), mode = Arg<uint32_t>(p, 4);
    if (!ic->mSensor) return;
    if (mode == 1) {
        if (!ic->mRateLower || rate >= ic->mRateLower) ic->mRateUpper = rate;
        return;
    }
    if (mode == 0) {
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
