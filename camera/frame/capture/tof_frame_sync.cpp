// The time-of-flight sensor's firmware-timed frame sync: after the first
// burst each schedule cycle is triggered by the frame-sync timer, armed
// at the frame start the sensor names (its TBC count) for the burst
// delay; the timer's expiry triggers the next cycle or applies a rate
// change; a side-band error restarts the timer for one cycle's length.
#include "camera/frame/capture/tof_sequence.h"
#include "camera/frame/capture/tof_vbd_loop.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/foundation/device/strobe_driver.h"

using namespace tof_layout;
using camera_bytes::get32;

namespace {

constexpr uint32_t kSyncInternal = 4, kRate40 = 10240, kRate120 = 30720;
constexpr double kNoSequenceCycleNs = 33333333.0;

}  // namespace

// A stream's start on the sensor's own sync: compliance runs free with
// its first cycle triggered and the next record written; otherwise the
// first burst's parameters, which trigger it.
uint32_t CTofFrameSequencer::TofStartInternalFSyncTimer() {
    CTOFSensor* s = mHost.TofDevice();
    if (!mCompliance && IsDnlActive()) return TofOnFakeFSyncTimer();
    if (!mCompliance || s == nullptr || mNext == nullptr) return UpdateFrameSyncParams();
    s->TofSetFreeRun(true);
    const uint32_t r = s->TriggerManualSync();
    TofFrameSeqSetFrame(mNext, true);
    return r;
}

// At a frame start in mode 1: the timer for the next burst once the
// sensor's count says the cycle is ending. The delay runs from the frame
// start, which the task sees late by about as long again.
void CTofFrameSequencer::ScheduleNextBurst(uint64_t frameStart, bool fromRateUpdate) {
    mFrameStart = frameStart;
    CTOFSensor* s = mHost.TofDevice();
    if (s == nullptr) return;
    if (!fromRateUpdate) {
        if (!s->shouldReconfigureFSyncTimer()) return;
        double period = mBurstDelayNs - 2.0 * mHost.TofNsSince(frameStart);
        if (mResumeNs < period && mRateInEffect <= kRate40) period -= mResumeNs;
        mHost.TofTimerStart(period > 0.0 ? static_cast<uint32_t>(period) : 0);
        return;
    }
    const bool running = mHost.TofTimerRunning();
    if (running) mHost.TofTimerStop();
    // During a PLL change the next burst waits one frame of the current
    // record; otherwise it goes now once the sensor has no cycle left and
    // none has just begun.
    double period = 0.0;
    const bool agile = AgileBeyondRate() && mRateInEffect != 0 && mCurrent != nullptr;
    if (agile) {
        const uint8_t* config = mInEffect[mCurrent->Bank()];
        const float t = TofGetFrameDuration(get32(config + kBankAt + kFramePulsesAt), config + kGlobalAt,
                                            ModesOf(config), ModesOf(config) ? 0 : kAllModes, true);
        period = t > 0.0f ? static_cast<double>(t) * 1e9 : 0.0;
    }
    if (!running && mFakeSyncFired) return;  // its expiry is being served
    if (agile || (s->TofReadTbcCnt() == 0 && !mTbcCycleStart)) mHost.TofTimerStart(static_cast<uint32_t>(period));
}

// The timer's expiry on the capture task: a sensor or laser switched off
// since the last burst is resumed first (the resume starts the burst);
// else the next cycle at the rate in effect, or the requested rate taken
// over.
uint32_t CTofFrameSequencer::TofOnFakeFSyncTimer() {
    CTOFSensor* s = mHost.TofDevice();
    uint32_t r = 0;
    const bool dnl = s != nullptr && IsDnlActive();
    if (s != nullptr && (mConfigured || dnl)) {
        const uint32_t rate = mHost.TofRequestedRateQ8();
        CStrobeDriver* laser = mHost.TofLaser();
        const bool laserOff = laser != nullptr && !(laser->IsPowerOn() & 1u);
        if (rate != 0 && (!s->IsPoweredOn() || laserOff)) {
            if (!mHost.TofResumeRequest()) TofDozizovivResume();
        } else {
            if (dnl) DnlTimerStep();
            if (rate == mRateInEffect || (AgileBeyondRate() && mRateInEffect != 0)) r = s->TriggerManualSync();
            else r = RateTakeOver(rate);
        }
    }
    mFakeSyncFired = false;
    return r;
}

bool CTofFrameSequencer::IsDnlActive() {
    constexpr unsigned long long kDnlRunning = 7;
    CTOFSensor* s = mHost.TofDevice();
    return s != nullptr && s->SpecialFn(kDnlRunning, 0, 0, 0) != 0;
}

uint32_t CTofFrameSequencer::RateTakeOver(uint32_t rate) {
    CTOFSensor* s = mHost.TofDevice();
    if (mFrameSyncMode != 0) {
        mPulseScale = 1.0f;
        mFrameSyncMode = rate == kRate120 ? 2 : 1;
        s->SetSyncMode(kSyncInternal);
    }
    const uint32_t r = UpdateFrameSyncParams();
    mRateInEffect = rate;
    CStrobeDriver* laser = mHost.TofLaser();
    if (rate == 0 && laser != nullptr) {
        if (CTofVbdCtrlLoop* loop = mHost.TofLoop()) loop->SupplyWrite(g_tofLastVspad + 2.0f);
        laser->Standby(true);
        laser->PowerOff();
    }
    return r;
}

void CTofFrameSequencer::TofDozizovivResume() {
    CTOFSensor* s = mHost.TofDevice();
    if (s == nullptr || !mConfigured) return;
    const uint64_t start = mHost.TofTimeCode();
    const uint32_t rate = mHost.TofRequestedRateQ8();
    bool restarted = false;
    if (!s->IsPoweredOn() && rate != 0) {
        s->PowerOn();
        restarted = true;
    }
    CStrobeDriver* laser = mHost.TofLaser();
    if (laser != nullptr && !(laser->IsPowerOn() & 1u) && rate != 0) {
        // The bias the loop drives back before the laser fires again.
        if (CTofVbdCtrlLoop* loop = mHost.TofLoop()) loop->SupplyWrite(g_tofLastVspad);
        laser->QuickBoot();
        if (restarted) laser->LEDTorchControl(0);
        if (!mHost.TofStreamEnding()) {
            if (mNext != nullptr) LaserForBank(mNext->Bank());
            if (mHost.TofLogLevel() >= kDbgLevelWarning)
                Print("TofDozizovivResume: laser on for bank %u, bias supply %.2f V\n", mNext ? mNext->Bank() : 0u,
                      static_cast<double>(g_tofLastVspad));
        } else {
            Print("RestartLaserIntensity called while stopping. Turn off Dozire.\n");
            laser->PowerOff();
        }
    }
    uint32_t r = 0;
    if (restarted) {
        mTbcLength = mUseSequenceTbc ? mHostTbc : TbcLengthForRate(rate);
        if (mTbcLength == 0) mTbcLength = 1;
        mTbcCountdown = mTbcLength - 1;
        mRateInEffect = rate;
        mHost.TofCaptureRestart();
        s->StreamingStart();
        r = UpdateFrameSyncParams();
    }
    mResumeNs = mHost.TofNsSince(start);
    if (restarted) {
        Print("TofDozizovivResume: sensor restarted (%u), %.0f ns\n", r, mResumeNs);
        return;
    }
    if (rate == mRateInEffect || (AgileBeyondRate() && mRateInEffect != 0)) {
        if (mFrameSyncMode == 1) s->TriggerManualSync();
    } else {
        RateTakeOver(rate);
    }
}

// A side-band error in the sensor's own sync: the timer restarted for one
// schedule cycle of the current bank's frames.
uint32_t CTofFrameSequencer::TofSidebandErrorRecovery() {
    if (IsDnlActive() || mCompliance || mHost.TofStreamEnding()) return 0;
    if (mHost.TofTimerRunning()) mHost.TofTimerStop();
    double period = kNoSequenceCycleNs;
    if (mConfigured && mCurrent != nullptr) {
        const uint8_t* config = mInEffect[mCurrent->Bank()];
        const float t = TofGetFrameDuration(get32(config + kBankAt + kFramePulsesAt), config + kGlobalAt,
                                            ModesOf(config), ModesOf(config) ? 0 : kAllModes, false);
        period = t > 0.0f ? static_cast<double>(t) * 1e9 * mTbcLength : kNoSequenceCycleNs;
    }
    if (period > 4294967295.0) period = 4294967295.0;
    return mHost.TofTimerStart(static_cast<uint32_t>(period)) ? 0 : 1;
}
