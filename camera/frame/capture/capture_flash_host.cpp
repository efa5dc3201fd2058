// What the flash sequence asks of its capture filter, and the filter's
// flash notifications.
#include <string.h>

#include "camera/frame/capture/capture_core.h"
#include "camera/frame/capture/capture_flash.h"
#include "camera/foundation/device/image_sensor.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"

CStrobeDriver* CImageCaptureCore::FlashStrobe() { return mStrobe; }
CImageSensor* CImageCaptureCore::FlashSensor() { return mSensor; }
bool CImageCaptureCore::FlashFocusDevice() { return mFocus != nullptr; }
uint32_t CImageCaptureCore::FlashRateQ8() { return TimingRateQ8(); }
// A time of 0 still expires, a millisecond on.
void CImageCaptureCore::FlashTimerStart(uint32_t ms) { TimerStart(&mTimer, ms ? ms : 1, mSig[sigFsmEvent], false); }
void CImageCaptureCore::FlashTimerStop() { TimerStop(&mTimer); }
// The lens controller's stabiliser mode switch goes on the lens output as
// its data message: the mode (32 bits), then 1 to enter it or 0 to leave.
bool CImageCaptureCore::FlashLensController() { return LensControlled(); }
bool CImageCaptureCore::FlashLensMove(uint32_t mode, bool toFlash) {
    uint8_t m[8] = {};
    const uint32_t word = toFlash ? mode : 0;
    memcpy(m, &word, sizeof word);
    m[4] = toFlash ? 1 : 0;
    ruzMsg msg;
    return msg.SetData(0, sizeof m, m) && Deliver(kOutLC, &msg, 0) == 0;
}
bool CImageCaptureCore::FlashStreamRuns() { return mStreamingStarted; }
const char* CImageCaptureCore::FlashName() { return Name(); }
void CImageCaptureCore::FlashTrace(uint32_t event) { Trace(event); }
uint64_t CImageCaptureCore::FlashNowUs() { return NowUs(); }
int CImageCaptureCore::FlashDbgLevel() { return mDbgLevel; }

// A machine the heap could not give: no stream starts, as for the others.
void CImageCaptureCore::FlashCreate() {
    if (mFlash) return;
    if (!mFlashSequence.Create(Name())) {
        RUZ_ERR("CImageCaptureCore", "%s: flash machine not made, set-up failed", Name());
        mSetupFailed = true;
        return;
    }
    mFlash = &mFlashSequence;
    mExposure.AppliedHookSet(&FlashSettingsApplied, this);
}

void CImageCaptureCore::FlashDelete() {
    mExposure.AppliedHookSet(nullptr, nullptr);
    if (mFlash && mFlash->State() != CCaptureFlash::kOff) mFlash->Post(CCaptureFlash::evReset);
    TimerStop(&mTimer);
    mFlashSequence.Delete();
    mFlash = nullptr;
}

void CImageCaptureCore::FlashEvent(int event) {
    if (mFlash && mFlash->State() != CCaptureFlash::kOff) mFlash->Post(event);
}

void CImageCaptureCore::FlashSettingsApplied(void* self) {
    static_cast<CImageCaptureCore*>(self)->FlashEvent(CCaptureFlash::evAEApplied);
}

void CImageCaptureCore::SignalFlashAWBDone(bool done) {
    mFlashAWBDone = mFlashAWBDone || done;
    if (done && mFlash) mFlash->AWBReceivedSet();
    if (done) FlashEvent(CCaptureFlash::evAWBDone);
}

void CImageCaptureCore::SignalFlashAFDone(bool done) {
    mFlashAFDone = mFlashAFDone || done;
    if (mFlash) mFlash->AFDoneSet(done);
    FlashEvent(CCaptureFlash::evAFDone);
}

void CImageCaptureCore::UpdateFlashState() { FlashEvent(CCaptureFlash::evFlashState); }
