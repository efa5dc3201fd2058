// What the flash sequence asks of its capture filter, and the filter's
// flash notifications.
#include "camera/capture/capture_core.h"
#include "camera/capture/capture_flash.h"
#include "camera/device/image_sensor.h"
#include "framework/log/logger.h"

// Links the capture core and its flash machine in both directions. The machine's requests come in
// through this host, which holds a reference to the core and answers from its strobe, sensor,
// timer and clock. The core's notices go out as events through FlashEvent. FlashCreate makes the
// host before the machine that takes it, and FlashDelete removes them in reverse.
class CImageCaptureCore::CFlashHost final : public CCaptureFlash::IHost {
public:
    explicit CFlashHost(CImageCaptureCore& ic) : mIc(ic) {}
    CStrobeDriver* FlashStrobe() override { return mIc.mStrobe; }
    CImageSensor* FlashSensor() override { return mIc.mSensor; }
    bool FlashFocusDevice() override { return mIc.mFocus != nullptr; }
    uint32_t FlashRateQ8() override { return mIc.TimingRateQ8(); }
    // A time of 0 still expires, a millisecond on.
    void FlashTimerStart(uint32_t ms) override {
        TimerStart(&mIc.mTimer, ms ? ms : 1, mIc.mSig[sigFsmEvent], false);
    }
    void FlashTimerStop() override { TimerStop(&mIc.mTimer); }
    // The lens controller takes no flash-position message in this build.
    bool FlashLensController() override { return false; }
    bool FlashLensMove(uint32_t, bool) override { return false; }
    bool FlashStreamPause() override { return false; }
    const char* FlashName() override { return mIc.Name(); }
    void FlashTrace(uint32_t event) override { mIc.Trace(event); }
    uint64_t FlashNowUs() override { return mIc.NowUs(); }
    int FlashDbgLevel() override { return mIc.mDbgLevel; }

private:
    CImageCaptureCore& mIc;
};

void CImageCaptureCore::FlashCreate() {
    if (mFlash) return;
    mFlashHost = new CFlashHost(*this);
    mFlash = mFlashHost ? new CCaptureFlash(*mFlashHost) : nullptr;
    // FlashDelete accepts a null machine, so one path cleans up either failure. The hook is set
    // only after Create succeeds.
    if (!mFlash || !mFlash->Create(Name())) {
        CLogger::Error("ERR: ", "CImageCaptureCore", __LINE__, "%s: flash machine not made", Name());
        FlashDelete();
        return;
    }
    mExposure.AppliedHookSet(&FlashSettingsApplied, this);
}

void CImageCaptureCore::FlashDelete() {
    // The hook goes first, so applied settings stop posting events before the machine is deleted.
    mExposure.AppliedHookSet(nullptr, nullptr);
    if (mFlash && mFlash->State() != CCaptureFlash::kOff) mFlash->Post(CCaptureFlash::evReset);
    TimerStop(&mTimer);
    delete mFlash;
    mFlash = nullptr;
    delete mFlashHost;
    mFlashHost = nullptr;
}

void CImageCaptureCore::FlashEvent(int event) {
    // Without a machine, or in kOff, the event is dropped, not queued.
    if (mFlash && mFlash->State() != CCaptureFlash::kOff) mFlash->Post(event);
}

void CImageCaptureCore::FlashSettingsApplied(void* self) {
    static_cast<CImageCaptureCore*>(self)->FlashEvent(CCaptureFlash::evAEApplied);
}

void CImageCaptureCore::SignalFlashAWBDone(bool done) {
    // The flag latches: true then false leaves it true. A false result posts nothing.
    mFlashAWBDone = mFlashAWBDone || done;
    if (done && mFlash) mFlash->AWBReceivedSet();
    if (done) FlashEvent(CCaptureFlash::evAWBDone);
}

void CImageCaptureCore::SignalFlashAFDone(bool done) {
    mFlashAFDone = mFlashAFDone || done;
    // Unlike white balance, a false result also reaches the machine and posts evAFDone, while
    // mFlashAFDone keeps an earlier true.
    if (mFlash) mFlash->AFDoneSet(done);
    FlashEvent(CCaptureFlash::evAFDone);
}

void CImageCaptureCore::UpdateFlashState() { FlashEvent(CCaptureFlash::evFlashState); }
