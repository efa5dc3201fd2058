#include "camera/frame/capture/capture_stub.h"

#include <string.h>

#include "camera/frame/capture/dual_wrapper.h"
#include "camera/foundation/device/image_sensor.h"
#include "framework/log/logger.h"

CImageCaptureRidezStub::CImageCaptureRidezStub(const char* name, CObject* parent, int priority, unsigned long channel,
                                               int32_t interfaceKind, CImageCaptureDualWrapper* wrapper)
    : CImageCaptureCoreRidez(name, parent, priority, channel, wrapper, false),
      mPair(wrapper),
      mCamera(static_cast<uint32_t>(channel - (wrapper ? wrapper->ChannelOfCamera(0) : 0))),
      mInterfaceKind(interfaceKind) {
    // A pair's camera runs on the earlier pipeline's filter, and fits its
    // exposures by that filter's rules.
    mExposure.EarlierPipelineFitSet(true);
}

CImageCaptureRidezStub::~CImageCaptureRidezStub() {
    delete mHeld;
    delete mFocus;
}

void CImageCaptureRidezStub::AeIntervalSet(uint16_t interval, bool resetCounter) {
    mInterval = interval;
    if (resetCounter || mCounter >= (interval ? interval : 1)) mCounter = 0;
}

// In a request every frame is processed and the divider starts again with
// it; outside one the frame the counter is 0 at.
void CImageCaptureRidezStub::NewFrameProcessing(uint32_t mode) {
    const bool inRequest = mPair && mPair->InRequest(mCamera);
    const bool process = inRequest || mCounter == 0;
    if (inRequest) mCounter = 0;
    if (process) ++mProcessed;
    else ++mSkipped;
    CImageCaptureCoreRidez::NewFrameProcessing(process ? mode : static_cast<uint32_t>(kStreamNone));
    const uint16_t interval = mInterval ? mInterval : 1;
    mCounter = static_cast<uint16_t>(mCounter + 1 >= interval ? 0 : mCounter + 1);
}

// The start's exposure is held for the pair's frame update, without
// flags: that update does not send it again.
int CImageCaptureRidezStub::StartStreamingSlave(uint32_t lines, uint64_t exposure, uint16_t gain, uint16_t sifrGain) {
    if (ImageSensorGet() && lines) {
        sAEMetaData held = Held();
        held.exposure = exposure;
        held.analogGain = gain;
        held.frameLength = lines;
        held.sifrAnalogGain = sifrGain;
        held.updateFlags = 0;
        Hold(held);
    }
    return CImageCaptureCoreRidez::StartStreamingSlave(lines, exposure, gain, sifrGain);
}

void CImageCaptureRidezStub::CaptureDataStartExecute(uint32_t settleAdjust, bool keepConfiguration) {
    CImageCaptureCoreRidez::CaptureDataStartExecute(settleAdjust, keepConfiguration);
    // In place: the record is too large for the command's stack.
    if (!mHeld) mHeld = new sAEMetaData{};
    const sICFrameAE& now = mExposure.Current();
    sAEMetaData& held = *mHeld;
    held.exposure = now.exposureTicks;
    held.frameLength = now.frameLength;
    held.analogGain = now.analogGain;
    held.digitalGain = now.digitalGain;
    held.ispGain = now.ispGain;
    held.sifrAnalogGain = now.sifrAnalogGain;
    held.sifrDigitalGain = now.sifrDigitalGain;
    held.sifrIspGain = now.sifrIspGain;
    held.updateFlags = 0;
}

const sAEMetaData& CImageCaptureRidezStub::Held() const {
    static const sAEMetaData kNone{};
    return mHeld ? *mHeld : kNone;
}

void CImageCaptureRidezStub::Hold(const sAEMetaData& r) {
    if (!mHeld) mHeld = new sAEMetaData(r);
    else *mHeld = r;
}

void CImageCaptureRidezStub::HeldClear() {
    if (mHeld) memset(mHeld, 0, sizeof *mHeld);
}

bool CImageCaptureRidezStub::FocusMake() {
    if (!mFocus) mFocus = new sFocusSync{};
    return mFocus != nullptr;
}

void CImageCaptureRidezStub::FocusHistoryAdd(const sFocusHistoryEntry& e, uint64_t startTimeCode) {
    if (!FocusMake()) return;
    mFocus->history[mFocus->index] = e;
    mFocus->index = (mFocus->index + 1) % kFocusHistory;
    if (mFocus->count < kFocusHistory) ++mFocus->count;
    mFocus->valid = 1;
    mFocus->startTimeCode = startTimeCode;
}

void CImageCaptureRidezStub::FocusPredictionSet(int32_t predicted, int32_t upper, int32_t lower) {
    if (!FocusMake()) return;
    mFocus->predicted = predicted;
    mFocus->upper = upper;
    mFocus->lower = lower;
}
