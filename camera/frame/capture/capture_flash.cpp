// The flash sequence's table and actions.
#include "camera/frame/capture/capture_flash.h"

#include <stdio.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/strobe_driver.h"
#include "framework/log/logger.h"
#include "framework/statemachine/fsm.h"

namespace {

using F = CCaptureFlash;

constexpr int kQueueEntries = 8, kDebugLevel = kDbgLevelError;
// The trace points, in the event table's order from the preflash's.
enum : uint32_t {
    kTracePreflashOn = 0x14B,
    kTracePreflash1Start,
    kTracePreflash1AEDone,
    kTracePreflash2AEDone,
    kTracePreflashAFDone,
    kTracePreflash1AWBDone,
    kTracePreflash2AWBDone,
    kTracePreflash2Start,
    kTracePreflashDone,
    kTracePreflashTorchOff,
    kTraceMainDelayDone,
    kTraceMainAE,
    kTraceMainAEDone,
    kTraceMainOn,
    kTraceMainAEApplied,
    kTraceMainAWB,
    kTraceMainTakeFinal,
    kTraceMainStop,
    kTraceMainOff,
    kTraceCaptureDone
};
static_assert(kTraceCaptureDone == 0x15E);

// The AE flash states the exposure filter reads from the frame record.
constexpr uint32_t kAEIdle = 1, kAEPreflash1 = 2, kAEPreflash1Done = 3, kAEPreflash2 = 4, kAEPreflash2Done = 5,
                   kAEMain = 6;

constexpr sCFSMElem T(int event, int to, CFSMAction action = nullptr) {
    return ruzFsmTransition(event, nullptr, to, nullptr, action);
}

// No state has an entry or exit action; every action returns 0. Rows the
// sequence adds to keep the flash safe: the first flash frame starts the
// flash's bound (11 -2-> 12), the bound ends the flash (12, 13 -11-> 2),
// and a reset while cooling keeps cooling (2, 3 -13-> 2).
constexpr sCFSMElem kTable[] = {
    ruzFsmHeader("icFSMDefinitionFlash"),
    ruzFsmState(F::kOff, "Off"),
    T(F::evFrameDone, F::kOff, &F::OffFrameDone),
    T(F::evRequest, F::kArmed),
    ruzFsmState(F::kArmed, "Armed"),
    T(F::evReset, F::kOff, &F::Reset),
    T(F::evFrameDone, F::kPreflash1, &F::Preflash1Start),
    ruzFsmState(F::kPreflash1, "Preflash1"),
    T(F::evReset, F::kOff, &F::Reset),
    T(F::evAEUpdate, F::kPreflash1, &F::Preflash1AEUpdate),
    T(F::evAWBDone, F::kPreflash1, &F::Preflash1AWBUpdate),
    T(F::evPreflash2, F::kPreflash2, &F::Preflash2Start),
    T(F::evPreflashDone, F::kDelay, &F::PreflashDone),
    ruzFsmState(F::kPreflash2, "Preflash2"),
    T(F::evReset, F::kOff, &F::Reset),
    T(F::evAEUpdate, F::kPreflash2, &F::Preflash2AEUpdate),
    T(F::evAFDone, F::kPreflash2, &F::PreflashAFUpdate),
    T(F::evTimer, F::kPreflash2, &F::PreflashAFTimeout),
    T(F::evAWBDone, F::kPreflash2, &F::Preflash2AWBUpdate),
    T(F::evPreflashDone, F::kDelay, &F::PreflashDone),
    ruzFsmState(F::kDelay, "MainFlashDelay"),
    T(F::evReset, F::kOff, &F::Reset),
    T(F::evTimer, F::kMainFlashAE, &F::MainflashDelayDone),
    ruzFsmState(F::kMainFlashAE, "MainFlashAE"),
    T(F::evReset, F::kOff, &F::Reset),
    T(F::evAEUpdate, F::kAEDone, &F::MainflashAEDone),
    ruzFsmState(F::kAEDone, "MainFlashAEDone"),
    T(F::evReset, F::kOff, &F::Reset),
    T(F::evAEApplied, F::kApplied),
    T(F::evMainFlashAEDone, F::kAEDoneFirst),
    ruzFsmState(F::kApplied, "SettingsApplied"),
    T(F::evFrameDone, F::kApplied),
    T(F::evReset, F::kOff, &F::Reset),
    T(F::evRisingSync, F::kApplied),
    T(F::evMainFlashAEDone, F::kMainArmed, &F::MainFlashSettingApplied),
    ruzFsmState(F::kAEDoneFirst, "AEDoneWaitApplied"),
    T(F::evReset, F::kOff, &F::Reset),
    T(F::evAEApplied, F::kMainArmed, &F::MainFlashArmedAtSync),
    ruzFsmState(F::kMainArmed, "MainFlashArmed"),
    T(F::evReset, F::kOff, &F::DriveLow),
    T(F::evRisingSync, F::kFirstFrame, &F::MainFlashFirstFrame),
    ruzFsmState(F::kFirstFrame, "FirstFlashFrame"),
    T(F::evFlashState, F::kFirstFrame, &F::MainFlash1FrameDone),
    T(F::evReset, F::kOff, &F::DriveLow),
    T(F::evFirstFrameApplied, F::kFlashFrames, &F::MainFlash1Done),
    T(F::evTimer, F::kCooling, &F::MainFlashBound),
    ruzFsmState(F::kFlashFrames, "FlashFrames"),
    T(F::evFlashState, F::kFlashFrames, &F::MainFlash2FrameDone),
    T(F::evFrameDone, F::kFlashFrames, &F::MainFlash3ADoneFrameDone),
    T(F::evReset, F::kOff, &F::DriveLow),
    T(F::evMainFlashDone, F::kCooling, &F::MainFlash2Done),
    T(F::evTimer, F::kCooling, &F::MainFlashBound),
    ruzFsmState(F::kCooling, "Cooling"),
    T(F::evFrameDone, F::kCooling, &F::OffFrameDone),
    T(F::evTimer, F::kOff, &F::ChargeDone),
    T(F::evRequest, F::kWaitCooling, &F::WaitOnCharge),
    T(F::evReset, F::kCooling, &F::ResetCooling),
    ruzFsmState(F::kWaitCooling, "RequestWhileCooling"),
    T(F::evFrameDone, F::kWaitCooling, &F::OffFrameDone),
    T(F::evReset, F::kCooling, &F::ResetCooling),
    T(F::evTimer, F::kArmed, &F::ChargeDone),
    ruzFsmEnd(),
};

F* Of(void* self) { return static_cast<F*>(self); }

}  // namespace

CCaptureFlash::~CCaptureFlash() { Delete(); }

bool CCaptureFlash::Create(const char* filterName) {
    if (Created()) return true;
    CFSM* r = CFSM::instance;
    if (!r) return false;
    snprintf(mName, sizeof mName, "%sFSMFlashCore", filterName ? filterName : "");
    mMachine = r->Create(kTable, mName, this, kOff, kQueueEntries, 32, kDebugLevel);
    if (!mMachine) return false;
    mRegistry = r;
    return true;
}

// A registry gone (or replaced) took the machine with it.
bool CCaptureFlash::Created() const { return mMachine && CFSM::instance == mRegistry; }

void CCaptureFlash::Delete() {
    if (Created()) CFSM::instance->Delete(mMachine);
    mMachine = mRegistry = nullptr;
}

int CCaptureFlash::Post(int event) {
    if (!Created()) return -1;
    return CFSM::instance->PostCallback(mMachine, event, nullptr) == 0 ? 0 : -1;
}

int CCaptureFlash::State() const { return Created() ? CFSM::instance->Get(mMachine) : kOff; }

bool CCaptureFlash::MainFlashWithHistory() const {
    const int s = State();
    return mRecord.aeFlashState == kAEMain && (s == kMainArmed || s == kFirstFrame || s == kFlashFrames);
}

const char* CCaptureFlash::StateName() const {
    const char* n = Created() ? CFSM::instance->GetLabel(mMachine) : nullptr;
    return n ? n : "Off";
}

uint32_t CCaptureFlash::FlashFrames() {
    return CStrobeDriver::strobe_hi_period_frames ? CStrobeDriver::strobe_hi_period_frames : 1;
}

uint32_t CCaptureFlash::CoolOffTime(int32_t a, uint32_t b, uint32_t frames, uint32_t rateQ8) {
    if (a == -1) return kNoCoolOffMs;
    const uint64_t divisor = uint64_t{b} * rateQ8;
    if (!divisor) return 0;
    const uint64_t ms = uint64_t{frames} * 25600000u / divisor;
    return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
}

void CCaptureFlash::RecordIdle() {
    mRecord.frameCount = 0;
    mRecord.lastFrame = false;
    mRecord.preflashActive = false;
    mRecord.preflashSetting = 0;
    mRecord.flashId = 0;
    mRecord.flashState = mRecord.awbFlashState = mRecord.aeFlashState = kAEIdle;
}

// Nothing lit, nothing armed: the strobe in standby, the pin low.
void CCaptureFlash::Safe() {
    mHost.FlashTimerStop();
    if (CStrobeDriver* s = mHost.FlashStrobe()) s->Standby(true);
    if (CImageSensor* sensor = mHost.FlashSensor()) sensor->FlashOutRequest(false);
    StabiliserBack();  // an abort leaves no stabiliser in the flash's mode
    mMainArmed = false;
    mArmedAtSync = false;
    mFlashCapture = false;  // nor a flash capture: its frames are no flash's
}

void CCaptureFlash::PreflashCommon() {
    Trace(kTracePreflashOn);
    CStrobeDriver* s = mHost.FlashStrobe();
    if (!s) {
        mRecord.preflashLevel = 256;
        mRecord.strobeRef = 256;
        mAFDone = false;
        return;
    }
    const uint32_t type = s->GetLEDType();
    const uint32_t cct = type == 6 || type == 9 || type == 11 ? mRecord.cct16 : mRecord.cct;
    if (cct) s->SetCCT(static_cast<uint16_t>(cct > 0xFFFF ? 0xFFFF : cct), mRecord.brightness);
    const uint32_t level = s->GetCStrMax();
    mRecord.strobeRef = 256;
    s->GetWhitePointProjector(&mRecord.whitePoint[0], &mRecord.whitePoint[1]);
    if (!(mSettings.currentOverride[0] && mSettings.currentOverride[1])) {
        mPreflashStartUs = mHost.FlashNowUs();
        s->PreFlashRegisterSet(s->GetCPreMax());
    }
    mRecord.preflashLevel = s->PreFlashLevelLookup(s->GetCPreMax(), level);
    mAFDone = false;
}

int CCaptureFlash::OffFrameDone(void* self) {
    F& f = *Of(self);
    f.mLastFlashFrames = 0;
    f.mRecord.frameCount = 0;
    f.mRecord.lastFrame = false;
    f.mRecord.preflashSetting = 0;
    if (f.mMainArmed || f.mStabiliserSwitched) {
        f.StabiliserBack();
        f.mMainArmed = false;
    }
    return 0;
}

// The stabiliser leaves the flash's mode it was switched into, once.
void CCaptureFlash::StabiliserBack() {
    if (!mStabiliserSwitched) return;
    mStabiliserSwitched = false;
    if (!mHost.FlashLensMove(mSettings.focusMode, false) && mHost.FlashDbgLevel() >= kDbgLevelWarning)
        CLogger::Print("%s: Not able to send message to LensController!\n", mHost.FlashName());
    mSettings.focusMode = 4;
}

int CCaptureFlash::Reset(void* self) {
    Of(self)->Safe();
    return 0;
}

int CCaptureFlash::Preflash1Start(void* self) {
    F& f = *Of(self);
    f.Trace(kTracePreflash1Start);
    if (CImageSensor* sensor = f.mHost.FlashSensor()) sensor->FlashOutRequest(false);
    f.PreflashCommon();
    if (f.mSettings.focusDuringPreflash && f.mHost.FlashFocusDevice()) f.mAFDone = false;
    f.mFlashCapture = true;
    f.mRecord.aeFlashState = kAEPreflash1;
    f.mRecord.flashState = 2;
    f.mRecord.frameCount = 0;
    f.mRecord.preflashActive = true;
    f.mRecord.preflashSetting = f.mSettings.preflashSetting;
    f.mLastFlashFrames = 0;
    return 0;
}

int CCaptureFlash::Preflash1AEUpdate(void* self) {
    F& f = *Of(self);
    f.Trace(kTracePreflash1AEDone);
    f.mRecord.flashState = 3;
    f.mRecord.awbFlashState = 2;
    f.mRecord.aeFlashState = kAEPreflash1Done;
    return 0;
}

int CCaptureFlash::Preflash1AWBUpdate(void* self) {
    F& f = *Of(self);
    f.Trace(kTracePreflash1AWBDone);
    f.mRecord.awbReceived = false;
    f.mRecord.awbFlashState = 3;
    if (f.mSettings.focusDuringPreflash && f.mHost.FlashFocusDevice()) {
        f.Post(evPreflash2);
        f.mHost.FlashTimerStart(kFocusTimeoutMs);
    } else {
        f.Post(evPreflashDone);
    }
    return 0;
}

int CCaptureFlash::Preflash2Start(void* self) {
    F& f = *Of(self);
    f.Trace(kTracePreflash2Start);
    f.mRecord.oneShotAF = 1;
    f.mRecord.aeFlashState = kAEPreflash2;
    f.mAFDone = false;
    CLogger::Print("START FLASH-AFDBG CH[%s]: bStartOneShotAF=[%d]\n", f.mHost.FlashName(), 1);
    return 0;
}

int CCaptureFlash::Preflash2AEUpdate(void* self) {
    F& f = *Of(self);
    f.Trace(kTracePreflash2AEDone);
    f.mRecord.flashState = 5;
    f.mRecord.awbFlashState = 4;
    f.mRecord.aeFlashState = kAEPreflash2Done;
    return 0;
}

int CCaptureFlash::PreflashAFUpdate(void* self) {
    F& f = *Of(self);
    f.mHost.FlashTimerStop();
    if (!f.mAFDone) return 0;
    CLogger::Print("END FLASH-AFDBG CH[%s]: bAFDonePreflash=[%d]\n", f.mHost.FlashName(), 1);
    f.Trace(kTracePreflashAFDone);
    f.PreflashCommon();  // the preflash measured again with the lens focused
    f.mAFDone = false;
    f.mRecord.flashState = 4;
    f.mRecord.aeFlashState = kAEPreflash2;
    return 0;
}

int CCaptureFlash::PreflashAFTimeout(void* self) {
    F& f = *Of(self);
    if (f.mHost.FlashDbgLevel() >= kDbgLevelWarning)
        CLogger::Print("%s:CIC_CMD_DO_FLASH: Flash focus timeout!\n", f.mHost.FlashName());
    f.mAFDone = true;
    return PreflashAFUpdate(self);
}

int CCaptureFlash::Preflash2AWBUpdate(void* self) {
    F& f = *Of(self);
    f.Trace(kTracePreflash2AWBDone);
    f.mRecord.awbReceived = false;
    f.mRecord.awbFlashState = 5;
    f.Post(evPreflashDone);
    return 0;
}

int CCaptureFlash::PreflashDone(void* self) {
    F& f = *Of(self);
    f.Trace(kTracePreflashDone);
    if (CStrobeDriver* s = f.mHost.FlashStrobe()) {
        f.Trace(kTracePreflashTorchOff);
        s->Standby(true);
        f.mPreflashEndUs = f.mHost.FlashNowUs();
    }
    f.mRecord.aeFlashState = 0;
    uint32_t delay = f.mSettings.delayMs;
    const uint32_t mode = f.mSettings.focusMode;
    if ((mode == 1 || mode == 8) && f.mHost.FlashLensController() && f.mHost.FlashStreamRuns()) {
        if (f.mHost.FlashLensMove(mode, true)) f.mStabiliserSwitched = true;
        else if (f.mHost.FlashDbgLevel() >= kDbgLevelWarning)
            CLogger::Print("%s: Not able to send message to LensController!\n", f.mHost.FlashName());
        if (delay < kLensMoveLeastDelayMs) delay = kLensMoveLeastDelayMs;
    }
    f.mHost.FlashTimerStart(delay);
    return 0;
}

int CCaptureFlash::MainflashDelayDone(void* self) {
    F& f = *Of(self);
    f.Trace(kTraceMainDelayDone);
    f.Trace(kTraceMainAE);
    f.mMainArmed = true;
    f.mRecord.flashState = 6;
    f.mRecord.aeFlashState = kAEMain;
    f.mHost.FlashTimerStop();
    return 0;
}

int CCaptureFlash::MainflashAEDone(void* self) {
    F& f = *Of(self);
    if (!f.mSettings.hold) f.Post(evMainFlashAEDone);
    f.Trace(kTraceMainAEDone);
    return 0;
}

int CCaptureFlash::MainFlashSettingApplied(void* self) {
    F& f = *Of(self);
    f.Trace(kTraceMainOn);
    f.mRecord.aeFlashState = kAEMain;
    CStrobeDriver* s = f.mHost.FlashStrobe();
    if (!s) return 0;
    uint32_t level = f.mSettings.levelOverride;
    if (level == kLevelAuto) level = f.mSettings.cct ? s->AdjustMainFlash(f.mSettings.cct) : s->GetCStrMax();
    s->SetStrobe(static_cast<uint16_t>(level >> 8), static_cast<uint16_t>(level & 0xFF));
    uint16_t c1 = 0, c2 = 0;
    s->LEDConvertStrobeRegisterToCurrents(s->GetCStrMax(), &c1, &c2);
    s->StrobeCurrentSet(c1, c2);
    s->GetWhitePointProjector(&f.mRecord.whitePoint[0], &f.mRecord.whitePoint[1]);
    sExternalFlashParams e{};
    s->GetExtFlashParams(&e);
    const bool flagA = (e.word0 & 0xFF) != 0, flagB = ((e.word0 >> 8) & 0xFF) != 0;
    const uint32_t lead = e.word1 & 0xFFFF, extra = e.word1 >> 16;
    f.mRecord.extFlash[0] = flagA;
    f.mRecord.extFlash[1] = flagB;
    CImageSensor* sensor = f.mHost.FlashSensor();
    if (!sensor) return 0;
    if (CStrobeDriver::strobe_hi_period_frames == 4) {
        sensor->FlashOutRequest(true);
        return 0;
    }
    if (!f.mSettings.explicitTiming) {
        uint32_t leadUs = kLeadUs, extraUs = kExtraUs;
        if (!flagA && flagB) {
            if (lead) leadUs = lead;
            if (extra) extraUs = extra;
        } else if (flagA && flagB) {
            if (lead > leadUs) leadUs = lead;
            if (extra > extraUs) extraUs = extra;
        }
        // The pulse leads the frame by `leadUs` (a negative start the
        // sensor's unsigned delay cannot hold: it starts with the frame and
        // lasts the lead longer).
        const float readout = sensor->ReadOutTimeGet(sensor->CurrentConfigGet());
        const float width = readout + static_cast<float>(f.mSettings.flashOnUs) + static_cast<float>(extraUs) +
                            static_cast<float>(leadUs);
        sensor->FlashOutPulseConfig(0, width > 0 ? static_cast<uint32_t>(width) : 0);
    } else {
        const sSettings& k = f.mSettings;
        if (k.exposureUs < k.readoutUs + k.marginUs + k.flashOnUs && f.mHost.FlashDbgLevel() >= kDbgLevelError)
            CLogger::Print("%s: FlashOn(%d) too long,  exposure(%d), readout %u margin %d", f.mHost.FlashName(),
                           k.flashOnUs, k.exposureUs, static_cast<unsigned>(k.readoutUs), k.marginUs);
        const int32_t start = k.exposureUs - k.marginUs - k.flashOnUs;
        sensor->FlashOutPulseConfig(start > 0 ? static_cast<uint32_t>(start) : 0,
                                    k.flashOnUs > 0 ? static_cast<uint32_t>(k.flashOnUs) : 0);
    }
    sensor->FlashOutTrigger();
    return 0;
}

// The settings were applied at a rising sync, whose own frame was already
// running: the first flash frame is the next one.
int CCaptureFlash::MainFlashArmedAtSync(void* self) {
    const int r = MainFlashSettingApplied(self);
    Of(self)->mArmedAtSync = true;
    return r;
}

int CCaptureFlash::DriveLow(void* self) {
    Of(self)->Safe();
    return 0;
}

// The first flash frame begins: whatever its frame ends do, the flash ends
// within its frames' time and the margin.
int CCaptureFlash::MainFlashFirstFrame(void* self) {
    F& f = *Of(self);
    const uint32_t rate = f.mHost.FlashRateQ8() ? f.mHost.FlashRateQ8() : 256;
    const uint64_t frames = FlashFrames() + (f.mArmedAtSync ? 1u : 0u);
    const uint64_t ms = frames * 256000u / rate + kBoundMarginMs;
    f.mBoundMs = ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
    f.mHost.FlashTimerStart(f.mBoundMs);
    return 0;
}

int CCaptureFlash::MainFlash1FrameDone(void* self) {
    F& f = *Of(self);
    if (f.mArmedAtSync) {  // the frame the pin's write was made in ended unlit
        f.mArmedAtSync = false;
        return 0;
    }
    f.Trace(kTraceMainAEApplied);
    f.Post(evFirstFrameApplied);
    return 0;
}

int CCaptureFlash::MainFlash1Done(void* self) {
    F& f = *Of(self);
    f.Trace(kTraceMainAWB);
    f.mRecord.awbFlashState = 6;
    f.mCountdown = FlashFrames() - 1;
    f.mRecord.flashId = f.mSettings.flashId;
    ++f.mRecord.frameCount;
    if (f.mCountdown == 1) f.mRecord.lastFrame = true;
    return 0;
}

int CCaptureFlash::MainFlash2FrameDone(void* self) {
    F& f = *Of(self);
    if (f.mCountdown) --f.mCountdown;
    if (f.mCountdown == 1) {
        if (!f.mRecord.awbReceived && !f.mAWBWaiver && f.mHost.FlashDbgLevel() >= kDbgLevelError)
            CLogger::Print("%s Missing AWB for the flash image. \n", f.mHost.FlashName());
        f.Trace(kTraceMainTakeFinal);
        f.mRecord.awbReceived = false;
        f.mRecord.flashState = 1;
        f.mRecord.flashId = f.mSettings.flashId;
        f.mRecord.lastFrame = true;
    } else if (f.mCountdown == 0) {
        // The frames lit, which the cool-off is reckoned from.
        f.mLastFlashFrames = FlashFrames();
        f.RecordIdle();
    } else {
        ++f.mRecord.frameCount;
    }
    return 0;
}

int CCaptureFlash::MainFlash3ADoneFrameDone(void* self) {
    F& f = *Of(self);
    if (f.mCountdown) return 0;
    f.Trace(kTraceMainStop);
    f.Post(evMainFlashDone);
    return 0;
}

int CCaptureFlash::MainFlash2Done(void* self) {
    F& f = *Of(self);
    f.Trace(kTraceMainOff);
    f.mHost.FlashTimerStop();
    CStrobeDriver* s = f.mHost.FlashStrobe();
    const uint32_t frames = f.mLastFlashFrames ? f.mLastFlashFrames : FlashFrames();
    if (!s) {
        f.mCoolOffMs = 0;
        f.Post(evTimer);  // no strobe, no cool-off
    } else {
        // The strobe's flash-done control: off for the standby that ends
        // the flash, on again once the pin is low.
        s->FlagSet(false);
        s->Standby(true);
        int32_t a = -1;
        uint32_t b = 0;
        s->FlashDurationGet(&a, &b);
        f.mCoolOffMs = CoolOffTime(a, b, frames, f.mHost.FlashRateQ8());
        f.mHost.FlashTimerStart(f.mCoolOffMs);
    }
    if (CImageSensor* sensor = f.mHost.FlashSensor()) sensor->FlashOutRequest(false);
    if (s) s->FlagSet(true);
    f.mLastFlashFrames = 0;
    f.mMainArmed = false;
    f.RecordIdle();
    f.mFlashCapture = false;
    f.mHost.FlashCaptureDone();
    f.Trace(kTraceCaptureDone);
    return 0;
}

// The flash's frame ends stopped coming: it ends now and cools off as
// after its frames.
int CCaptureFlash::MainFlashBound(void* self) {
    F& f = *Of(self);
    if (f.mHost.FlashDbgLevel() >= kDbgLevelError)
        RUZ_ERR("CImageCaptureCoreFlash", "%s: main flash ended by its bound of %u ms", f.mHost.FlashName(),
                static_cast<unsigned>(f.mBoundMs));
    f.mLastFlashFrames = FlashFrames();
    f.mCountdown = 0;
    return MainFlash2Done(self);
}

int CCaptureFlash::ChargeDone(void* self) {
    Of(self)->mHost.FlashTimerStop();
    return 0;
}

int CCaptureFlash::WaitOnCharge(void* self) {
    CLogger::Print("%s:CIC_CMD_DO_FLASH: Waiting for strobe cool off. Expect delay.\n", Of(self)->mHost.FlashName());
    return 0;
}

// A reset while cooling drops the waiting request; the cool-off goes on.
int CCaptureFlash::ResetCooling(void* self) {
    F& f = *Of(self);
    if (CStrobeDriver* s = f.mHost.FlashStrobe()) s->Standby(true);
    if (CImageSensor* sensor = f.mHost.FlashSensor()) sensor->FlashOutRequest(false);
    return 0;
}
