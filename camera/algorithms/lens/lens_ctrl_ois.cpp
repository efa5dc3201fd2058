// The lens-control driver's stabiliser: its calibration, run modes, the
// mode switches of still captures, the host's target, the end stops, the
// inner loop's machine and the settling measurement, and the step that
// drives the actuator to the target at every bus event. Positions in Q8 µm.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string.h>

#include <algorithm>

#include "camera/foundation/device/image_sensor.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "camera/algorithms/lens/ois_model.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"

namespace {

constexpr uint16_t kSettleQueryEvery = 20;
// One past the highest id OisSelectController accepts: passing it logs a message at most and
// leaves the controller as it was.
constexpr uint32_t kOisNoInnerLoopController = 30;

// Expects lo <= hi; with crossed bounds the result depends on which test v meets first.
int32_t clampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// One NaN or infinity rejects the whole record, so the models are not given a partly usable one.
bool finiteRecord(const sOisCalData& c) {
    const float f[] = {
        c.oisSettleWindow, c.radiansFromXtoH[0], c.radiansFromXtoH[1], c.radiansFromXtoB[0], c.radiansFromXtoB[1],
        c.margin,          c.plantResFreqHz[0],  c.plantResFreqHz[1],  c.plantResQ[0],       c.plantResQ[1],
        c.apsResFreqHz[0], c.apsResFreqHz[1],    c.apsResQ[0],         c.apsResQ[1]};
    for (float v : f)
        if (!isfinite(v)) return false;
    for (int i = 0; i < 7; ++i)
        if (!isfinite(c.viscoElasticX[i]) || !isfinite(c.viscoElasticY[i])) return false;
    return true;
}

// An axis's visco-elastic model: tau1, tau2, rho1, rho2, resonance Hz
// and Q, temperature.
sOisViscoElastic viscoElastic(const sOisCalData& c, const float* v) {
    // The record lists both taus before both rhos, the struct takes each rho followed by its tau,
    // hence the order 2, 0, 3, 1.
    return {c.viscoElasticMode, c.viscoElasticValid, v[2], v[0], v[3], v[1], v[4], v[5], v[6]};
}

}  // namespace

// A drive or target past the i32 range saturates; NaN is 0.
int32_t CLensCtrlDrv::OisSaturate(double v) const {
    // NaN fails both range tests below and would reach the cast, which is undefined for it as for
    // values out of range. Values in range are cut toward zero: -1.7 gives -1.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

void CLensCtrlDrv::OisInit() {
    if (!mOis) {
        CLogger::Print("ch %d OIS not available !!!!\n", static_cast<int>(mChannel));
        return;
    }
    // The model is made once and kept when init runs again.
    if (!mOisModel) {
        char model[kObjectNameBytes];
        snprintf(model, sizeof model, "OisModel%lu", mChannel);
        mOisModel = new COisModelDrv(model, this);
    }
    sOisCalData c = {};
    const bool have = mSensor && mSensor->OisCalDataGet(&c) == 0;
    // A record with a non-finite value is not given on: the loop keeps its
    // defaults and the status says so.
    if (have && finiteRecord(c)) {
        // The device is handed this pointer, so the record needs a copy that outlives the local
        // one. A later init overwrites the same object.
        if (!mOisCal) mOisCal = new sOisCalData;
        *mOisCal = c;
        mOis->OisCalibrationDataSet(mOisCal);
        mOisModel->HardStopsSet(c.hardStopPX, c.hardStopNX, c.hardStopPY, c.hardStopNY);
        // Each axis gets its own sensor resonance first and the other axis's second, so the index
        // pairs are swapped between px and py.
        const sNVMUpdateParams px = {c.plantResFreqHz[0], c.plantResQ[0],    c.apsResFreqHz[0],
                                     c.apsResQ[0],        c.apsResFreqHz[1], c.apsResQ[1],
                                     c.hardStopPX,        c.hardStopNX,      viscoElastic(c, c.viscoElasticX)};
        const sNVMUpdateParams py = {c.plantResFreqHz[1], c.plantResQ[1],    c.apsResFreqHz[1],
                                     c.apsResQ[1],        c.apsResFreqHz[0], c.apsResQ[0],
                                     c.hardStopPY,        c.hardStopNY,      viscoElastic(c, c.viscoElasticY)};
        mOisModel->NvmParamsSet(px, py);
        mOisModel->SelectInnerLoopController(c.controllerVersionIL);
        mOisModel->SelectController(c.controllerVersion);
    } else if (have) {
        mOisCalRejected = true;
        CLogger::Print("%s: OIS calibration has non-finite values: defaults kept\n", Name());
    }
    // The actuator's last known position: a bus read here would run its
    // own position step before the loop started.
    int32_t x = 0, y = 0;
    mOis->OisGetLastPositionWoFudge(&x, &y);
    // Both estimates start from where the lens is. OisInitParameter zeroes them again, so these
    // values last until it runs.
    mDisturbanceEst[0] = mGravityOffset[0] = x;
    mDisturbanceEst[1] = mGravityOffset[1] = y;
    // Wanted but stopped: the first OisStart in a running mode then goes straight to settling.
    mOisIlState = kIlStoppedWanted;
}

void CLensCtrlDrv::OisInitParameter() {
    // Mode 4 is the stabiliser at rest: OisStep stores the position and returns, and OisModeSet
    // takes the bias off for it.
    mOisMode = 4;
    mBoostMode = 0;
    if (!mOis) {
        CLogger::Print("ch %d OIS not available !!!!\n", static_cast<int>(mChannel));
        return;
    }
    sInnerLoopParams ilx{}, ily{};
    if (mOisModel) mOisModel->QueryInnerLoopParam(&ilx, &ily);
    // Both axes have to want the inner loop; with one alone neither its parameters nor its
    // controller are set.
    if (ilx.enable && ily.enable) {
        mOis->OisInnerLoopParamSet(&ilx, &ily);
        OisSelectController(mOisCal ? mOisCal->controllerVersionIL : kOisNoInnerLoopController);
    }
    if (mOisModel && mOisModel->QueryOnChipControllerEnabled()) {
        uint16_t regs[kOisOnChipRegisters] = {};
        mOisModel->QueryOnChipControllerParam(regs);
        mOis->OisOnChipControllerParamSet(regs);
    }
    const uint8_t flags = mOisCal ? mOisCal->flags : 0;
    // Flag bit 6 switches the oscillation watch, bit 7 the end-stop corrections: 0x40 gives the
    // watch alone, 0xC0 both. Without a record both are off.
    mEsDetectionOn = (flags >> 6) & 1;
    mEndStopCorrOn = (flags >> 7) & 1;
    memset(mEndStopCorr, 0, sizeof mEndStopCorr);
    memset(mGravityOffset, 0, sizeof mGravityOffset);
    memset(mActiveTarget, 0, sizeof mActiveTarget);
    memset(mDisturbanceEst, 0, sizeof mDisturbanceEst);
    memset(mOisTarget, 0, sizeof mOisTarget);
    memset(mOisMeasured, 0, sizeof mOisMeasured);
    memset(mOisSag, 0, sizeof mOisSag);
    memset(mTrackingErrorSum, 0, sizeof mTrackingErrorSum);
    mTrackingCount = 0;
    memset(mActiveOffset, 0, sizeof mActiveOffset);
    // The filter's history goes together with the estimate; left in place, it would pull the new
    // estimate back to the old one for a long time.
    memset(mDisturbanceFilter, 0, sizeof mDisturbanceFilter);
    mOisInDist[0] = mOisInDist[1] = mOisOutDist[0] = mOisOutDist[1] = 0;
    mOisPositionHeld = mAlignmentOn = mTransitionFromActivePending = false;
    mGyroPredictionOn = true;
    initAdaptiveBandwidthControllerWorkers(&mAbwcWorkers, nullptr);
    initAdaptiveBandwidthControllerWorkersWSettleTimer(&mNightAbwcWorkers);
    mUseAdaptiveHPFQuaternionLatched = mNightLatchRequested = false;
    mNightMetric = 0.05f;
    mAbwcNightEnable = true;
    mSimGyroBiasOn = false;
    mSimGyroBias = 0;
    GVSInitializeQuaternion(&mNightOutQuat);
    GVSInitializeQuaternion(&mNightReferenceQuat);
    mOisSwitchExitPending = false;
    // 12800 in Q8 is 50 µm.
    mActivePreviewLimit = 12800;
    mOisModeLock = mPositionSetWhileLocked = false;
    mCachedOisMode = 4;
    // Clearing mSettle would lose the window, and the previous one stands in as the settling time
    // until a measurement has finished.
    const uint32_t previousWindow = mSettle.window;
    mSettle = {};
    // -1 says the axis is not inside its window.
    mSettle.firstIn[0] = mSettle.firstIn[1] = -1;
    mSettle.settle[0] = mSettle.settle[1] = static_cast<int32_t>(previousWindow);
    const float w = mOisCal ? mOisCal->oisSettleWindow : 0;
    // A missing, zero, negative, NaN or huge window becomes 15 steps; 20.7 is cut to 20.
    mSettle.window = w > 0 && w < 100000 ? static_cast<uint32_t>(w) : 15;
    mRecenterRequest = false;
    if (mOisModel) mOisModel->ResetEsDetection();
    mTestLimitOn = mTestTargetLimitOn = false;
    mTestLimit = mTestTargetLimit = 0;
    // 4 selects no parameter, so OisTestValueSet does nothing until OisTestParamSet has picked one
    // of 0 to 3.
    mTestParamSelect = 4;
    mResetReferences = true;
}

// While the mode is locked a request is merely cached, and OisUnpark applies the last one.
// Unlocked, the model, the inner loop and the bias follow the new mode before mOisMode changes.
void CLensCtrlDrv::OisModeSet(uint32_t mode, bool) {
    if (mOisModeLock) {
        if (mOisMode != 3)
            CLogger::Print("ch%u cur/cached/mode: %d %d %d\n", static_cast<unsigned>(mChannel), mOisMode,
                           mCachedOisMode, mode);
        mCachedOisMode = mode;
        return;
    }
    // Mode 3 centres the lens. This runs under the old mode, so coming from mode 0 the move goes
    // to the actuator at once.
    if (mode == 3) OisPositionSet(0, 0);
    // An actuator that runs the position loop itself closes it while the
    // stabiliser runs.
    if (mOis && mOisModel && mOisModel->QueryOnChipControllerEnabled())
        mOis->SetOISRunMode(mode == 0 || mode == 4 ? 0 : 1);
    // The return stands after the centring and the run mode, so both are repeated when the mode is
    // already set.
    if (mode == mOisMode) return;
    if (mOisModel) mOisModel->SetMode(mode), mOisModel->ResetEsDetection();
    if (mOis) {
        // The loop is opened before the bias goes. Mode 0 opens the loop too but keeps the bias.
        if (mode == 0 || mode == 4) OisInnerLoopSet(false);
        mOis->SetOISBias(mode != 4);
    }
    mOisMode = mode;
}

// The timer callback does no switching itself, it wakes whoever waits on the semaphore.
void CLensCtrlDrv::ModeSwitchTimerFired(void* self) {
    volatile unsigned long* sem = static_cast<CLensCtrlDrv*>(self)->mSems.modeSwitch;
    if (sem) ruzPooledSemaphoreSignal(sem);
}

// Signals the mode-switch semaphore 50 ms from now. The timer is a member because it has to
// outlive this call.
void CLensCtrlDrv::ModeSwitchTimerArm() {
    static constexpr uint64_t kModeSwitchUs = 50000;
    if (!mSems.modeSwitch) return;
    mModeSwitchTimer.callback = &ModeSwitchTimerFired;
    mModeSwitchTimer.argument = this;
    ZIV_timer_call_after(&mModeSwitchTimer, kModeSwitchUs);
}

// Enters a still capture's mode and remembers the current one for OisModeSwitchExit. A switch to
// the same mode returns early, so the remembered mode is not overwritten.
int CLensCtrlDrv::OisModeSwitchEnter(uint32_t mode) {
    mOisSwitchExitPending = false;
    if (mode == mOisMode) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Print("%s: %s: Mode switch to same mode\n", Name(), "OisModeSwitchEnter");
        return 0;
    }
    mModeBeforeSwitch = mOisMode;
    // Modes 1 and 8 are taken over. Another mode leaves mOisMode alone, though the exit is armed
    // and the timer started all the same.
    if (mode == 1 || mode == 8) mOisMode = mode;
    mOisSwitchExitArmed = true;
    mOisPositionHeld = mPositionSetWhileLocked = false;
    if (mOisModel) mOisModel->ResetEsDetection();
    if (mModeBeforeSwitch == 2) mOisSwitchTimerPending = true;
    ModeSwitchTimerArm();
    return 0;
}

// Puts the remembered mode back directly, not through OisModeSet, so neither the lock nor the bias
// is touched; modes 0 and 4 send the actuator to standby instead.
int CLensCtrlDrv::OisModeSwitchExit() {
    const uint32_t old = mOisMode;
    mOisMode = mModeBeforeSwitch;
    if ((mOisMode == 0 || mOisMode == 4) && mOis) mOis->OisStandby(true);
    mOisSwitchExitPending = mOisSwitchExitArmed = false;
    if (mOisModel) mOisModel->ResetEsDetection();
    if (old == 1) mOisSwitchTimerPending = true;
    // Back from 1 or 8 to mode 9 the target must not jump, so OisTransitionFromActive is asked
    // for. Mode 9, enter 8, exit sets it; mode 5, enter 8, exit doesn't.
    mTransitionFromActivePending = (old == 1 || old == 8) && mOisMode == 9;
    ModeSwitchTimerArm();
    return 0;
}

void CLensCtrlDrv::OisSelectController(uint32_t id) {
    if (id > 29) {
        if (DbgLevel() >= kDbgLevelError) CLogger::Print("%s: ver %d out of range\n", Name(), static_cast<int>(id));
        return;
    }
    if (!mOisModel) {
        CLogger::Print("%s: Model not avaliable\n", Name());
        return;
    }
    // Selecting the running controller again is no change, and the reset is left out so that its
    // state is kept.
    if (mOisModel->SelectedControllerVer() != id) {
        mOisModel->SelectController(id);
        mOisModel->ResetController();
    }
}

// Sets the target and holds it. The clamped value is what the loop follows, the value as asked is
// kept beside it for the oscillation watch.
void CLensCtrlDrv::OisPositionSet(int32_t x, int32_t y) {
    if (mOisModel) mOisModel->ResetEsDetection();
    mOisTarget[0] = x, mOisTarget[1] = y;
    // OisStep drives nothing in mode 0, so the move has to be sent from here.
    if (mOisMode == 0 && mOis) mOis->OisMoveToPosition(x, y);
    mOisPositionHeld = true;
    // OisUnpark takes the held flag from this one, so a position set during the lock stays held
    // after it.
    if (mOisModeLock) mPositionSetWhileLocked = true;
    int32_t xMax, xMin, yMax, yMin;
    OisHardStopPosGet(&xMax, &xMin, &yMax, &yMin, mOisMode == 1 || mOisMode == 8);
    // With a bound of 25600, a request of 30000 is kept here as 30000 while the target becomes
    // 25600.
    mUnclampedTarget[0] = x, mUnclampedTarget[1] = y;
    mOisTarget[0] = clampTo(x, xMin, xMax);
    mOisTarget[1] = clampTo(y, yMin, yMax);
    mHeldTarget[0] = mOisTarget[0], mHeldTarget[1] = mOisTarget[1];
}

// Answers from the stored values without a bus read. Null pointers are skipped.
void CLensCtrlDrv::OisPositionGet(int32_t* x, int32_t* y, int16_t* hx, int16_t* hy) const {
    if (x) *x = mOisMeasured[0];
    if (y) *y = mOisMeasured[1];
    if (hx) *hx = mOisHall[0];
    if (hy) *hy = mOisHall[1];
}

// Gives the window the target may move in, in the order +x, -x, +y, -y. The stroke is the default,
// the calibration replaces it, the corrections then narrow it, and `clamp` finally holds it within
// the stroke.
void CLensCtrlDrv::OisHardStopPosGet(int32_t* xMax, int32_t* xMin, int32_t* yMax, int32_t* yMin, bool clamp) const {
    int32_t e[4] = {kOisStroke, -kOisStroke, kOisStroke, -kOisStroke};
    if (mOisCal) {
        // Mode 5 uses the contact end stops, other modes the plain ones. Both axes must form a
        // window, so a bad y pair discards the x pair as well.
        const bool video = mOisMode == 5;
        const int32_t set[4] = {video ? mOisCal->contactHardStopPX : mOisCal->hardStopPX,
                                video ? mOisCal->contactHardStopNX : mOisCal->hardStopNX,
                                video ? mOisCal->contactHardStopPY : mOisCal->hardStopPY,
                                video ? mOisCal->contactHardStopNY : mOisCal->hardStopNY};
        // A set that is no window (max not above min) is no end stop.
        if (set[0] > set[1] && set[2] > set[3]) memcpy(e, set, sizeof e);
    }
    // A positive correction moves its bound inward: with 256 on both sides, 25600 becomes 25344
    // and -25600 becomes -25344.
    if (mEndStopCorrOn)
        e[0] -= mEndStopCorr[0], e[1] += mEndStopCorr[1], e[2] -= mEndStopCorr[2], e[3] += mEndStopCorr[3];
    // This comes after the corrections, since a calibrated bound or a negative correction may lie
    // past the stroke. A window already inside it is left as it is.
    if (clamp) {
        e[0] = e[0] > kOisStroke ? kOisStroke : e[0];
        e[2] = e[2] > kOisStroke ? kOisStroke : e[2];
        e[1] = e[1] < -kOisStroke ? -kOisStroke : e[1];
        e[3] = e[3] < -kOisStroke ? -kOisStroke : e[3];
    }
    if (xMax) *xMax = e[0];
    if (xMin) *xMin = e[1];
    if (yMax) *yMax = e[2];
    if (yMin) *yMin = e[3];
}

// Keeps an offset kOisGravityMargin away from the end stops. The lower bound is applied last and
// wins if the window is narrower than two margins.
void CLensCtrlDrv::OisGravityOffsetConstrained(int32_t& x, int32_t& y, bool clamp) const {
    int32_t xMax, xMin, yMax, yMin;
    OisHardStopPosGet(&xMax, &xMin, &yMax, &yMin, clamp);
    x = std::max(std::min(x, xMax - kOisGravityMargin), xMin + kOisGravityMargin);
    y = std::max(std::min(y, yMax - kOisGravityMargin), yMin + kOisGravityMargin);
    // The test limit comes last and so has the final word over the end stops.
    if (mTestLimitOn) x = clampTo(x, -mTestLimit, mTestLimit), y = clampTo(y, -mTestLimit, mTestLimit);
}

// The same for video with the adjustable contact margin. The window is not held to the stroke, and
// the bool is ignored.
void CLensCtrlDrv::OisGravityOffsetConstrainedVideo(int32_t& x, int32_t& y, bool) const {
    int32_t xMax, xMin, yMax, yMin;
    OisHardStopPosGet(&xMax, &xMin, &yMax, &yMin, false);
    x = std::max(std::min(x, xMax - mContactStopMargin), xMin + mContactStopMargin);
    y = std::max(std::min(y, yMax - mContactStopMargin), yMin + mContactStopMargin);
    if (mTestLimitOn) x = clampTo(x, -mTestLimit, mTestLimit), y = clampTo(y, -mTestLimit, mTestLimit);
}

int CLensCtrlDrv::OisContactStopValueSet(uint32_t um) {
    // The argument is unsigned, so a negative number arrives as a large one and is refused too. A
    // refusal keeps the previous margin.
    if (um > 100) {
        CLogger::Print("OIS contact stop offset of %uum not allowed (above max allowed of %uum)\n", um, 100u);
        return 1;
    }
    // Kept in Q8: 10 µm is 2560.
    mContactStopMargin = static_cast<int32_t>(um * 256);
    CLogger::Print("OIS contact stop buffer set to %uum offset\n", um);
    return 0;
}

// The actuator is told when boost goes on or off; repeating the current mode sends nothing, and a
// mode above 1 is ignored.
void CLensCtrlDrv::OisBoostModeSet(uint32_t mode) {
    if (mode > 1) return;
    const uint32_t old = mBoostMode;
    mBoostMode = mode;
    if (mOis && old == 0 && mode != 0) mOis->VaskelBoostEnable(true);
    if (mOis && old != 0 && mode == 0) mOis->VaskelBoostEnable(false);
}

// First half of a two-step setting: this picks the parameter, OisTestValueSet writes it. A wrong
// number keeps the earlier choice.
void CLensCtrlDrv::OisTestParamSet(uint32_t which) {
    if (which > 3) {
        CLogger::Print("%s: ch %d Wrong OISTestParam selected \n", Name(), static_cast<int>(mChannel));
        return;
    }
    mTestParamSelect = which;
}

// Selections 0 and 2 are switches, 1 and 3 limits in µm stored as Q8: 50 becomes 12800. The
// product is taken in double, so 10000000 saturates at INT32_MAX instead of overflowing.
void CLensCtrlDrv::OisTestValueSet(int32_t v) {
    switch (mTestParamSelect) {
        case 0: mTestLimitOn = v != 0; break;
        case 1: mTestLimit = OisSaturate(static_cast<double>(v) * 256); break;
        case 2: mTestTargetLimitOn = v != 0; break;
        case 3: mTestTargetLimit = OisSaturate(static_cast<double>(v) * 256); break;
        default: break;
    }
}

// Runs once per request. It splits the last still target into gravity offset and active offset so
// that their sum stays at that target, within the preview limit.
void CLensCtrlDrv::OisTransitionFromActive() {
    if (!mTransitionFromActivePending) return;
    mTransitionFromActivePending = false;
    for (int i = 0; i < 2; ++i)
        mActiveOffset[i] = clampTo(mLastStillTarget[i], -mActivePreviewLimit, mActivePreviewLimit);
    mGravityOffset[0] = mDisturbanceEst[0], mGravityOffset[1] = mDisturbanceEst[1];
    OisGravityOffsetConstrained(mGravityOffset[0], mGravityOffset[1], true);
    // The gravity offset must be constrained before it is taken off. With a last target of 15000,
    // a limit of 12800 and a gravity offset of 2000 the active offset is 10800.
    for (int i = 0; i < 2; ++i) mActiveOffset[i] -= mGravityOffset[i];
}

// Takes one sample per step and returns 1 on the step that completes the window, 0 before that.
// Times are counted in steps.
int CLensCtrlDrv::OisSettlingEstimator(int32_t x, int32_t y) {
    const int32_t p[2] = {x, y};
    for (int i = 0; i < 2; ++i) {
        // Leaving the window forgets the entry, so the last entry counts: in at 4, out at 6 and in
        // again at 8 to the end gives 8.
        if (p[i] < mSettle.windowLow[i] || p[i] > mSettle.windowHigh[i]) mSettle.firstIn[i] = -1;
        else if (mSettle.firstIn[i] == -1) mSettle.firstIn[i] = static_cast<int32_t>(mSettle.counter);
    }
    // Counted before the test: a window of 15 ends on the 15th sample.
    if (++mSettle.counter < mSettle.window) return 0;
    for (int i = 0; i < 2; ++i) {
        mSettle.settle[i] = mSettle.firstIn[i] > 0 ? mSettle.firstIn[i] : static_cast<int32_t>(mSettle.window);
        mSettle.residual[i] = abs(p[i]);
    }
    // With active cleared OisStep stops sampling, so a measurement enters the statistics once.
    mSettle.active = false;
    mSettle.done = true;
    return 1;
}

void CLensCtrlDrv::SetOisSimulatedGyroBias(bool on, float radPerS) {
    mSimGyroBiasOn = on;
    mSimGyroBias = on ? radPerS : 0;
    if (on) CLogger::Print("A adding artificial gyro biases with value %f rad/sec\n", static_cast<double>(radPerS));
}

// The host's form: the bias in 1/65536 rad/s, 0 for none.
void CLensCtrlDrv::SetOisSimulatedGyroBiasPropertyWriteInterface(uint32_t value) {
    // 65536 is 1 rad/s and 32768 half of that.
    SetOisSimulatedGyroBias(value != 0, static_cast<float>(value) / 65536);
}

// Once the night latch holds, the switch it latched stays.
void CLensCtrlDrv::OisEnableABWCInNightMode(bool on) {
    if (!mUseAdaptiveHPFQuaternionLatched) {
        mAbwcNightEnable = on;
        return;
    }
    if (on != mAbwcNightEnable) CLogger::Print("Ignoring request, as m_useAdaptiveHPFQuaternionLatched is true\n");
}

// Switching the stabiliser's trace on also dumps its model and device.
void CLensCtrlDrv::OisVerboseFlag(bool on) {
    mOisDebugFlags = on ? 1 : 0;
    if (!on || !mOis) return;
    if (mOisModel) mOisModel->Info();
    mOis->Info();
}

void CLensCtrlDrv::OisSetFeedForwardOverride(bool on) {
    if (mOisModel) mOisModel->SetUseFeedForwardOverride(on);
}

// The quantities as the unsigned words they are kept in: a negative
// value counts as a large one, as the record's maximum compares them.
void CLensCtrlDrv::OisUpdateSettlingStats() {
    // Counted first, so the division below has a divisor of at least 1 on the first measurement.
    ++mSettle.measurements;
    const int32_t q[6] = {mSettle.settle[0], mSettle.stepSize[0], mSettle.residual[0],
                          mSettle.settle[1], mSettle.stepSize[1], mSettle.residual[1]};
    // Index 0 to 2 is x and 3 to 5 is y, with settling time, step size and residual in that order.
    for (int k = 0; k < 6; ++k) {
        const uint32_t v = static_cast<uint32_t>(q[k]);
        mSettle.total[k] += v;
        mSettle.mean[k] = static_cast<float>(mSettle.total[k] / mSettle.measurements);
        if (v > mSettle.maximum[k]) mSettle.maximum[k] = v;
    }
}

// The inner loop's machine: stopped (0 not wanted, 1 wanted), open (16),
// settling (18), closed (17); events stop, start, enable, settled, disable.
void CLensCtrlDrv::OisInnerLoopSet(bool close) {
    const int event = close ? kIlEnable : kIlDisable;
    const int s = mOisIlState;
    if (event == kIlEnable) {
        if (s == kIlStopped) mOisIlState = kIlStoppedWanted;
        // The chip is enabled from the open state. In settling or closed the request changes
        // nothing, so repeating it does not restart the settle count.
        if (s == kIlOpen && mOis) {
            if (mOis->OisInnerLoopEnable(true) == 0) mInnerLoopSettleCount = 0;
            else CLogger::Print("%s: ENABLE failed\n", "OisInnerLoopEnable");
            mOisIlState = kIlSettling;
        }
        return;
    }
    // A stopped loop just loses its wish to run; the chip is not touched.
    if (s == kIlStoppedWanted) mOisIlState = kIlStopped;
    if ((s == kIlSettling || s == kIlClosed) && mOis) {
        mOis->OisInnerLoopEnable(false);
        mOisIlState = kIlOpen;
    }
}

// From stopped, the state goes to open and OisInnerLoopSet takes it on to settling. From stopped
// but wanted, OisInnerLoopSet does nothing and the last block enables the loop, provided the mode
// is neither 0 nor 4.
void CLensCtrlDrv::OisStart() {
    if (mOisIlState == kIlStopped) mOisIlState = kIlOpen;
    OisInnerLoopSet(true);
    mOisInDist[0] = mOisInDist[1] = mOisOutDist[0] = mOisOutDist[1] = 0;
    if (mOisMode != 0 && mOisMode != 4 && mOisIlState == kIlStoppedWanted) {
        mOisIlState = kIlSettling;
        if (mOis && mOis->OisInnerLoopEnable(true) == 0) mInnerLoopSettleCount = 0;
    }
}

// The end-stop calibration holds the stabiliser centred: its mode and
// held target are kept and come back once the calibration succeeded.
void CLensCtrlDrv::OisPark() {
    // A second park during the lock must not run, as it would cache mode 3 over the real mode.
    if (!mOis || mOisModeLock) return;
    mCachedOisMode = mOisMode;
    // Saved before OisModeSet, because mode 3 sets a centred position and with it the held flag.
    mPositionSetWhileLocked = mOisPositionHeld;
    OisModeSet(3, false);
    // Locked last: under the lock OisModeSet would cache mode 3 and not enter it.
    mOisModeLock = true;
}

void CLensCtrlDrv::OisUnpark() {
    if (!mOisModeLock) return;
    // Unlocked first, or OisModeSet would just cache the mode again. Parked from mode 2 without a
    // held position, the stabiliser returns to mode 2 and follows the disturbance again.
    mOisModeLock = false;
    mOisPositionHeld = mPositionSetWhileLocked;
    OisModeSet(mCachedOisMode, true);
}

void CLensCtrlDrv::OisStop() {
    // A lock still held is dropped without applying the cached mode.
    if (mApsOnChip && mOisModeLock) {
        mOisModeLock = false;
        CLogger::Print("%s() ch%d: OIS CL: cur/cached: %d %d\n", "OisStop", static_cast<int>(mChannel), mOisMode,
                       mCachedOisMode);
    }
    // An open loop was not wanted and ends stopped; a settling or closed one stays wanted, so the
    // next OisStart enables it again.
    if (mOisIlState == kIlOpen) mOisIlState = kIlStopped;
    else if (mOisIlState == kIlSettling || mOisIlState == kIlClosed) mOisIlState = kIlStoppedWanted;
    if (mOisModel) mOisModel->ResetController();
}

void CLensCtrlDrv::OisInnerLoopCheckSettle() {
    if (mOisIlState != kIlSettling) return;
    // Asked at counts 0, 20, 40 and so on to spare the bus. Here 0 means settled, unlike the focus
    // chip's answer, where bit 0 is set.
    if (mInnerLoopSettleCount % kSettleQueryEvery == 0 && mOis && mOis->OisInnerLoopSettled() == 0) {
        mOisIlState = kIlClosed;
        if (mOis->OisInnerLoopClose() != 0) CLogger::Print("%s: CLOSE failed\n", "OisInnerLoopClose");
        mInnerLoopSettleCount = 0;
        return;
    }
    ++mInnerLoopSettleCount;
}

// The external disturbance: a third-order low-pass of the measured less
// the applied position, per axis, kept within the video end stops.
void CLensCtrlDrv::OisUpdateExternalDisturbanceEst(int32_t a, int32_t b, int32_t c, int32_t d) {
    // The gain for a steady input is 1: both 2 * (kB0 + kB1) and 1 - (kA1 + kA2 + kA3) are about
    // 2.465e-7, so a constant 2560 settles at 2560. That small difference of large terms is why
    // the filter runs in double.
    static constexpr double kB0 = 3.0812373014166297e-8, kB1 = 9.24371190424988e-8, kA1 = 2.987433650055722,
                            kA2 = -2.974946132665442, kA3 = 0.987512236110736;
    // Converted before subtracting, so two far apart positions cannot overflow.
    const double u[2] = {static_cast<double>(a) - c, static_cast<double>(b) - d};
    int32_t e[4];
    OisHardStopPosGet(&e[0], &e[1], &e[2], &e[3], false);
    for (int i = 0; i < 2; ++i) {
        double* h = &mDisturbanceFilter[8 * i];  // u[n-1..n-3], y[n-1..n-3]
        const double yv = kB0 * (u[i] + h[2]) + kB1 * (h[0] + h[1]) + kA1 * h[3] + kA2 * h[4] + kA3 * h[5];
        // Shifted from the oldest on, so no value is overwritten before it has moved. The history
        // keeps the unclamped output, so the end stops do not disturb the filter.
        h[2] = h[1], h[1] = h[0], h[0] = u[i];
        h[5] = h[4], h[4] = h[3], h[3] = yv;
        // The upper bound of axis i is at 2 * i, the lower one right after it.
        mDisturbanceEst[i] = clampTo(OisSaturate(yv), e[2 * i + 1], e[2 * i]);
    }
}

// One bus event: the measured position; in mode 0 the disturbance alone,
// in the other running modes (but while the inner loop settles) the
// control model's drive toward the target within the end stops (an
// actuator that runs its own position loop is given the target itself).
void CLensCtrlDrv::OisStep() {
    if (!mOis) return;
    int32_t x = 0, y = 0;
    mOis->OisGetPositionNoRead(&x, &y);
    mOisMeasured[0] = x, mOisMeasured[1] = y;
    if (mOisMode == 4) return;
    if (mOisMode == 0) {
        // Nothing is driven in mode 0, so the applied position is 0 and the measured one is all
        // disturbance.
        OisUpdateExternalDisturbanceEst(x, y, 0, 0);
        return;
    }
    if (mOisIlState == kIlSettling) return;
    int32_t xMax, xMin, yMax, yMin;
    OisHardStopPosGet(&xMax, &xMin, &yMax, &yMin, OisStatusWindow());
    // Taken before modes 7 and 2 rewrite mOisTarget further down, so a target that follows the
    // disturbance is driven at the next event.
    const int32_t tx = mOisTarget[0], ty = mOisTarget[1];
    // The oscillation watch widens the end-stop corrections it is handed
    // (the record's switch or the dynamic buffer's); a detection with
    // recovery on ramps the synthesised controllers from the lens to the
    // target.
    if (mEsDetectionOn && mOisModel) {
        const bool withBuffer = mEndStopCorrOn || mDynamicEsBufferOn;
        sLCDynamicEsBuffer buf = {{mEndStopCorr[0], mEndStopCorr[1], mEndStopCorr[2], mEndStopCorr[3]}};
        const int r = mOisModel->EsDetection(
            tx, ty, mUnclampedTarget[0], mUnclampedTarget[1], OisSaturate(static_cast<double>(x) - tx + mOisSag[0]),
            OisSaturate(static_cast<double>(y) - ty + mOisSag[1]), x, y, withBuffer ? &buf : nullptr);
        // The window above is already fetched, so changed corrections take effect from the next
        // event, and then only if mEndStopCorrOn is set.
        if (withBuffer) memcpy(mEndStopCorr, buf.c, sizeof mEndStopCorr);
        if (r == 4 && mEsdRecoveryOn) mOisModel->SetOisEsdRecoveryMode(x, y, tx, ty);
    }
    // The injected output disturbance is added after the watch has seen the real position; the
    // controller, the estimate and the published position include it.
    mOisMeasured[0] = x = OisSaturate(static_cast<double>(x) + mOisOutDist[0]);
    mOisMeasured[1] = y = OisSaturate(static_cast<double>(y) + mOisOutDist[1]);
    ++mOisSteps;
    const int32_t ct[2] = {clampTo(tx, xMin, xMax), clampTo(ty, yMin, yMax)};
    // Without a model, or with the loop running in the actuator, the clamped target itself is the
    // command.
    int32_t cmd[2] = {ct[0], ct[1]};
    if (mOisModel && !mOisModel->QueryOnChipControllerEnabled())
        mOisModel->Step(OisSaturate(static_cast<double>(ct[0]) - mOisSag[0]),
                        OisSaturate(static_cast<double>(ct[1]) - mOisSag[1]), x, y, &cmd[0], &cmd[1]);
    cmd[0] = OisSaturate(static_cast<double>(cmd[0]) + mOisInDist[0]);
    cmd[1] = OisSaturate(static_cast<double>(cmd[1]) + mOisInDist[1]);
    // What the actuator applied of the command; a refused move (an
    // actuator without its calibration) is no saturation to correct.
    int32_t a[2] = {cmd[0], cmd[1]};
    if (mOis->OisMoveToPosition(cmd[0], cmd[1]) == 0) mOis->OisGetLastDriveValue(&a[0], &a[1]);
    // Nine tenths of what the actuator could not apply is taken off the next target, so the
    // controller does not wind up against the limit: a command of 10000 applied as 9000 gives 900.
    // A fully applied command gives 0.
    for (int i = 0; i < 2; ++i) mOisSag[i] = OisSaturate(trunc((static_cast<double>(cmd[i]) - a[i]) * 0.9));
    int32_t ax = 0, ay = 0;
    mOis->OisGetLastPostionFromCurrent(&ax, &ay);
    // What the drive alone accounts for is subtracted from the measured position; the rest is the
    // disturbance.
    OisUpdateExternalDisturbanceEst(x, y, ax, ay);
    // Modes 7 and 2 follow the disturbance (7 kept off the end stops).
    if (mOisMode == 7) {
        mOisTarget[0] = mDisturbanceEst[0], mOisTarget[1] = mDisturbanceEst[1];
        OisGravityOffsetConstrained(mOisTarget[0], mOisTarget[1], true);
    } else if (mOisMode == 2 && !mOisPositionHeld) {
        mOisTarget[0] = mDisturbanceEst[0], mOisTarget[1] = mDisturbanceEst[1];
    }
    // While the reset flag is set the sums start afresh at each event and hold that one sample.
    if (mOisStatsReset) mTrackingErrorSum[0] = mTrackingErrorSum[1] = 0, mTrackingCount = 0;
    ++mTrackingCount;
    // Held at the s32 end: a channel without frames keeps summing.
    for (int i = 0; i < 2; ++i)
        mTrackingErrorSum[i] = static_cast<int32_t>(std::min<int64_t>(
            INT32_MAX, mTrackingErrorSum[i] + llabs(static_cast<int64_t>(i ? y : x) - mOisTarget[i])));
    if (mSettle.active && OisSettlingEstimator(x, y)) OisUpdateSettlingStats();
}

// The modes whose window is held to the stroke. OisStep and OisHardStopStatus both ask here, so
// the drive and the frame's mark are judged by the same window. Mode 2 counts while it follows the
// disturbance, not with a held position.
bool CLensCtrlDrv::OisStatusWindow() const {
    return mOisMode == 1 || mOisMode == 7 || mOisMode == 8 || (mOisMode == 2 && !mOisPositionHeld);
}

// Every mode, the stabiliser off too: a target on or past the window's
// bound marks the frame.
void CLensCtrlDrv::OisHardStopStatus() {
    int32_t xMax, xMin, yMax, yMin;
    OisHardStopPosGet(&xMax, &xMin, &yMax, &yMin, OisStatusWindow());
    const int32_t tx = mOisTarget[0], ty = mOisTarget[1];
    // The comparison is strict because a clamped target lies exactly on the bound: 25600 with a
    // bound of 25600 marks the frame. The bit is only added here, not cleared.
    if (!(xMin < tx && tx < xMax && yMin < ty && ty < yMax)) mOisFrameStatus |= 2;
}

// The stabiliser's position of this bus event to the lens service's
// history, which the front end's statistics and the AF engine read.
void CLensCtrlDrv::OisPublishPosition(const int32_t h[2], int32_t px, int32_t py) {
    if (!CLensService::instance || !mOis) return;
    _sLenPositionXY p{};
    // These are the values OisStep stored, including an injected output disturbance.
    p.xQ8 = mOisMeasured[0], p.yQ8 = mOisMeasured[1];
    p.h1 = static_cast<int16_t>(h[0]), p.h2 = static_cast<int16_t>(h[1]);
    int32_t b[2] = {};
    mOis->OisGetRawActuatorValue(&b[0], &b[1]);
    p.b1 = static_cast<int16_t>(b[0]), p.b2 = static_cast<int16_t>(b[1]);
    p.requestedTarget[0] = mOisTarget[0], p.requestedTarget[1] = mOisTarget[1];
    p.trackingErrorSum[0] = mTrackingErrorSum[0], p.trackingErrorSum[1] = mTrackingErrorSum[1];
    p.trackingCount = mTrackingCount;
    p.frameStatus = mOisFrameStatus;
    p.boostOn = mBoostMode ? 1 : 0;
    p.meanCoilCurrent = static_cast<uint16_t>(mOis->OisGetMeanVaskelCurrent());
    // The same position in µm: 640 becomes 2.5.
    p.x = static_cast<float>(p.xQ8) / 256.0f, p.y = static_cast<float>(p.yQ8) / 256.0f;
    // The caller's px and py are Q8 as well and are converted the same way.
    const float wo[2] = {static_cast<float>(px) / 256.0f, static_cast<float>(py) / 256.0f};
    memcpy(p.carried, wo, sizeof p.carried);
    p.timestamp = mLastRequestTime;
    CLensService::instance->AddLenXYPos(mChannel, &p);
}
