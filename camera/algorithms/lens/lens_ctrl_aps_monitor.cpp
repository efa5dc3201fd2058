// The APS loop's supervisors: the start-up check of the position sensor's
// two channels, the stability monitor that counts oscillation events and
// may switch to the backup mode (gravity-compensated open loop), and the
// mode switch they share.
#include <math.h>
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/algorithms/lens/aps_model.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "framework/log/logger.h"

namespace {

constexpr int32_t kStepReset = 1280;  // 5 µm
constexpr float kEventAgeMs = 40.0f, kThresholdUm = 50.0f, kTopThresholdUm = 35.0f;
constexpr uint32_t kDegradedLimit = 100;

// The deviation of a window's running sums: held at 0 where rounding takes
// the variance below it (a NaN would end the detection for good).
float windowStd(float sum, float sumSq, float n) {
    // The sample deviation from two sums alone: readings 1 and 3 give sum 4, sumSq 10, n 2, so (20
    // - 16) / 2 = 2 and a result of 1.41. Below two samples the divisor would be 0, hence the
    // plain 0.
    return n >= 2 ? sqrtf(fmaxf((sumSq * n - sum * sum) / ((n - 1) * n), 0.0f)) : 0.0f;
}

}  // namespace

// Clears the whole record, a pending request included, so a caller that wants the request to
// survive must save it first. The limits are low and high for E, then for W; 1446 corresponds to a
// margin of 600 below 2046.
void CLensCtrlDrv::ApsSaturationCheckReset() {
    const int32_t limits[4] = {-1446, 1446, -1446, 1446};
    mSat = {};
    memcpy(mSat.limits, limits, sizeof limits);
    mSat.samples = 100;
}

// Schemes 1-4 ask for the saturation check, 1, 3 and 4 the end-stop
// calibration as well; the chip runs raw while that drives it.
void CLensCtrlDrv::ApsOffsetSelectCorrMode(uint32_t scheme) {
    static constexpr struct {
        bool endStop, saturation, calc, corr;
    } kSchemes[5] = {{false, false, false, false},
                     {true, true, false, false},
                     {false, true, true, true},
                     {true, true, true, false},
                     {true, true, true, true}};
    // A scheme past the table is treated as 0 before it is used as an index, and 0 is also what
    // gets stored and read back.
    if (scheme > 4) {
        CLogger::Print("%s: Invalid Offset estimate calibration mode %u\n", Name(), scheme);
        scheme = 0;
    }
    ApsResetStabilityMonitor();
    // Scheme 0 leaves an earlier saturation request as it was, the others take theirs from the
    // table. This has to be read before ApsSaturationCheckReset below, which wipes the flag.
    const bool requested = scheme == 0 ? mSat.requested : kSchemes[scheme].saturation;
    ApsSaturationCheckReset();
    ApsEndStopCalibrationReset();
    mSat.requested = requested;
    mApsEndStopCalRequested = kSchemes[scheme].endStop;
    if (mApsEndStopCalRequested && ApsCapable()) {
        mFocus->SetAPSRunMode(0);
        OisPark();
    }
    mApsOffsetCalcEnable = kSchemes[scheme].calc;
    mApsOffsetCorrEnable = kSchemes[scheme].corr;
    mApsOffsetCorrMode = scheme;
    mApsEstimatorWord = 4000;
}

// A margin past 2046 would put the saturation band's ends past each other
// (every check failing); one below 0 past the sensor's range.
int CLensCtrlDrv::ApsOffsetCalParamSet(const sOffsetEstCal& c) {
    // The checks come before any state changes, so a refused record leaves the previous settings
    // whole.
    if (!ApsCapable()) return 1;
    if (c.highMargin < 0 || c.highMargin > 2046 || c.lowMargin < 0 || c.lowMargin > 2046) {
        CLogger::Print("%s: offset calibration refused: saturation margins %d, %d outside 0..2046\n", Name(),
                       static_cast<int>(c.highMargin), static_cast<int>(c.lowMargin));
        return 1;
    }
    // Must run before the rest: it puts back the default limits, the estimator word, the
    // correction enable and the end-stop request, which the lines below then replace with the
    // host's values.
    ApsOffsetSelectCorrMode(c.scheme);
    mApsForceBackupMode = c.forceBackup != 0;
    if (mApsForceBackupMode) {
        mApsStatusFlags |= kApsBackupMode;
        mApsOffsetCorrEnable = false;
        APSDoModeSwitch(true);
    }
    // The host's request replaces the one the scheme's table row set. It also comes after the mode
    // switch above, which may clear the flag.
    mApsEndStopCalRequested = c.endStopRequest != 0;
    if (mApsEndStopCalRequested) {
        mApsStatusFlags &= ~kApsOffsetNotCalibrated;
        ApsEndStopCalibrationReset();
    }
    mApsSwitchThreshold = static_cast<float>(c.threshold) / 256;
    mEs.varianceLimit = static_cast<float>(c.varianceLimit) / 256;
    mEs.searchStep = static_cast<float>(c.searchStep);
    mEs.firstCommandStep = c.firstCommandStep;
    mEs.settleSteps = c.settleSteps;
    // The margins shrink the band from both ends: 600 and 600 give -1446 to 1446, while 2046 and
    // 2046 leave just the point 0.
    const int32_t high = 2046 - c.highMargin, low = c.lowMargin - 2046;
    mSat.limits[0] = mSat.limits[2] = low;
    mSat.limits[1] = mSat.limits[3] = high;
    mEs.timeoutSteps = c.timeoutSteps;
    mApsEstimatorWord = c.estimatorWord;
    return 0;
}

int CLensCtrlDrv::ApsOffsetCalParamGet(sOffsetEstCal* c) const {
    if (!c || !ApsCapable()) return 1;
    *c = {};
    c->scheme = mApsOffsetCorrMode;
    c->forceBackup = mApsForceBackupMode ? 1 : 0;
    c->endStopRequest = mApsEndStopCalRequested ? 1 : 0;
    c->estimatorWord = mApsEstimatorWord;
    c->threshold = static_cast<int32_t>(mApsSwitchThreshold);
    // The inverse of the setter's sum: a limit of 1446 reads back as 600. The E limits stand for
    // both channels, since the reset and the setter give W the same pair.
    c->highMargin = 2046 - mSat.limits[1];
    c->lowMargin = mSat.limits[0] + 2046;
    c->timeoutSteps = mEs.timeoutSteps;
    c->firstCommandStep = mEs.firstCommandStep;
    c->settleSteps = mEs.settleSteps;
    // A large step can round up to 2^32 when stored as a float, and converting that to 32 bits is
    // undefined, so it is capped. 4294967040 is the largest float below 2^32.
    c->searchStep = mEs.searchStep >= 4294967040.0f ? UINT32_MAX : static_cast<uint32_t>(mEs.searchStep);
    c->varianceLimit = static_cast<uint32_t>(mEs.varianceLimit);
    return 0;
}

// One call per reading, driven by the counter. From 0, two calls are skipped, the extremes are
// gathered while it runs from 2 to samples - 1, and the call that finds it equal to samples judges
// them without using its own reading. With 100 samples that is 98 readings, judged on call 101.
void CLensCtrlDrv::ApsSaturationCheck(int16_t apsW, int16_t apsE) {
    if (mSat.counter >= 2 && mSat.counter < mSat.samples) {
        mSat.minE = apsE < mSat.minE ? apsE : mSat.minE, mSat.maxE = apsE > mSat.maxE ? apsE : mSat.maxE;
        mSat.minW = apsW < mSat.minW ? apsW : mSat.minW, mSat.maxW = apsW > mSat.maxW ? apsW : mSat.maxW;
        if (mApsCalVerbose)
            CLogger::Print("LCDRV: %s: ch%d #%d: apse %d, lim: [%d, %d], apsw%d lim:  [%d, %d]\n", Name(),
                           static_cast<int>(mChannel), static_cast<int>(mSat.counter), apsE,
                           static_cast<int>(mSat.limits[0]), static_cast<int>(mSat.limits[1]), apsW,
                           static_cast<int>(mSat.limits[2]), static_cast<int>(mSat.limits[3]));
        ++mSat.counter;
        return;
    }
    if (mSat.counter != mSat.samples) {
        ++mSat.counter;
        return;
    }
    mSat.done = true;
    mSat.requested = mSat.running = false;
    mSat.counter = 0;
    // The larger distance from zero: a channel that ranged from -1500 to 900 has amplitude 1500.
    const int16_t ampE = static_cast<int16_t>(fmax(fabs(mSat.minE), fabs(mSat.maxE)));
    const int16_t ampW = static_cast<int16_t>(fmax(fabs(mSat.minW), fabs(mSat.maxW)));
    mSat.amplitude[0] = ampE > ampW ? ampE : ampW, mSat.amplitude[1] = ampE, mSat.amplitude[2] = ampW;
    // A reading on a limit still passes. A channel whose minimum equals its maximum fails even
    // inside the band, because it never changed over the whole run.
    const bool failed = mSat.minE < mSat.limits[0] || mSat.maxE > mSat.limits[1] || mSat.minW < mSat.limits[2] ||
                        mSat.maxW > mSat.limits[3] || mSat.minW == mSat.maxW || mSat.minE == mSat.maxE;
    // After a pass the counter restarts at 1, so a following run skips one reading instead of two;
    // a failure leaves it at 0.
    if (!failed) {
        mSat.counter = 1;
        return;
    }
    mApsStatusFlags |= kApsSaturationCheckFailed;
    if (mSat.minE < -2045 || mSat.maxE > 2045 || mSat.minW < -2045 || mSat.maxW > 2045) {
        mApsStatusFlags |= kApsHardSaturation;
        mSat.hard = true;
    }
    if (mApsCalVerbose)
        CLogger::Print("LCDRV: %s: ch%d #%d: sensors saturated E(%d, %d), W(%d,%d) <-> [%d, %d]\n", Name(),
                       static_cast<int>(mChannel), static_cast<int>(mSat.samples), mSat.minE, mSat.maxE, mSat.minW,
                       mSat.maxW, static_cast<int>(mSat.limits[0]), static_cast<int>(mSat.limits[1]));
    APSDoModeSwitch(false);
    // The host's start-up statistics tell a failed check as they tell an
    // end-stop calibration's end.
    if (ApsCapable()) ApsStartupCalStatsWrite();
}

// The sums and the windows must be cleared together, as each update subtracts the outgoing window
// entry from its sum. The sample count, the window index, the event slots and the degradation
// count are kept, so events from before a target step still count toward the limit.
void CLensCtrlDrv::ApsResetStabilityMonitor() {
    mSm.peakToPeak = mSm.errorMin = mSm.errorMax = 0;
    mSm.errorStd = mSm.errorMean = mSm.errorSum = mSm.errorSumSq = 0;
    mSm.olStd = mSm.olMean = mSm.olSum = mSm.olSumSq = 0;
    memset(mSm.errorWin, 0, sizeof mSm.errorWin);
    memset(mSm.errorWin2, 0, sizeof mSm.errorWin2);
    memset(mSm.olWin, 0, sizeof mSm.olWin);
    memset(mSm.olWin2, 0, sizeof mSm.olWin2);
}

void CLensCtrlDrv::ApsStabilityWindows(float errUm, float olUm) {
    const uint16_t i = mSm.windowIndex;
    const float n = static_cast<float>(mSm.count + 1 < 16 ? mSm.count + 1 : 16);
    // The slot's old value leaves the sum as the new one enters, so this must come before the slot
    // is overwritten. Slots not yet filled hold 0 and take nothing away.
    mSm.errorSum += errUm - mSm.errorWin[i], mSm.errorSumSq += errUm * errUm - mSm.errorWin2[i];
    mSm.errorWin[i] = errUm, mSm.errorWin2[i] = errUm * errUm;
    mSm.olSum += olUm - mSm.olWin[i], mSm.olSumSq += olUm * olUm - mSm.olWin2[i];
    mSm.olWin[i] = olUm, mSm.olWin2[i] = olUm * olUm;
    mSm.errorStd = windowStd(mSm.errorSum, mSm.errorSumSq, n);
    mSm.olStd = windowStd(mSm.olSum, mSm.olSumSq, n);
    mSm.errorMean = n >= 2 ? mSm.errorSum / n : 0;
    mSm.olMean = n >= 2 ? mSm.olSum / n : 0;
    mSm.windowIndex = static_cast<uint16_t>((i + 1) % sStabilityMonitor::kWindow);
}

// An event a call while either deviation passes the threshold; each one
// that lived 40 ms counts as a degradation.
void CLensCtrlDrv::ApsStabilityEvents(int32_t zNear) {
    const uint64_t now = IspTimeCodeGet();
    const bool top = mApsTopEndBufferAdj && zNear > mApsTopGuardZ;
    const float threshold = top ? kTopThresholdUm : kThresholdUm;
    if (mApsLargeMotionHold == 0 && (mSm.olStd > threshold || mSm.errorStd > threshold)) {
        mSm.oscillating = true;
        mSm.eventActive[mSm.eventIndex] = true;
        mSm.eventTime[mSm.eventIndex] = now;
        // Looks for the next free slot for the following event. When all are taken the index
        // stays, and the next event renews the time of this same slot.
        for (uint32_t k = 1; k <= sStabilityMonitor::kEvents; ++k) {
            const uint16_t j = static_cast<uint16_t>((mSm.eventIndex + k) % sStabilityMonitor::kEvents);
            if (!mSm.eventActive[j]) {
                mSm.eventIndex = j;
                break;
            }
        }
    }
    for (uint32_t j = 0; j < sStabilityMonitor::kEvents; ++j) {
        if (!mSm.eventActive[j]) continue;
        // Unsigned subtraction of the low 32 bits stays right when they wrap: a start of
        // 0xFFFFFFFB and a present value of 5 give 10.
        const uint32_t age = static_cast<uint32_t>(now) - static_cast<uint32_t>(mSm.eventTime[j]);
        // Age alone decides: an event still counts if the deviation has dropped back since.
        // Exactly 40 ms is not enough.
        if (static_cast<float>(ClockToMicroSecondConvert(age)) / 1000 <= kEventAgeMs) continue;
        ++mSm.degraded;
        // Freeing the slot keeps an event from being counted twice and makes room for a new one.
        mSm.eventActive[j] = false;
    }
}

void CLensCtrlDrv::ApsUpdateStabilityMonitor(int32_t target, int32_t feedback, int32_t openLoop) {
    const int32_t err = target - feedback;
    const float errUm = static_cast<float>(err) / 256;
    // Compared with the target at the last reset, not the previous call's, so slow movement adds
    // up: from 0 in steps of 256, the sixth call, at 1536, is the first past 1280. The 64-bit
    // difference cannot overflow.
    const int64_t step = static_cast<int64_t>(mSm.lastTarget) - target;
    if (step > kStepReset || step < -kStepReset) {
        ApsResetStabilityMonitor();
        mSm.stepSeen = 1;
        mSm.stepSize = target - mSm.lastTarget;
        mSm.lastTarget = target;
        mSm.errorAtStep = errUm;
        mApsInstability = mSm.oscillating = false;
    }
    ApsStabilityWindows(errUm, static_cast<float>(openLoop) / 256);
    if (mSm.count >= 10) {
        // The eleventh sample seeds both extremes, so the ten before it do not widen the
        // peak-to-peak value.
        if (mSm.count == 10) mSm.errorMax = mSm.errorMin = errUm;
        mSm.errorMax = fmaxf(mSm.errorMax, errUm), mSm.errorMin = fminf(mSm.errorMin, errUm);
        mSm.peakToPeak = fabsf(mSm.errorMax - mSm.errorMin);
    }
    if (mSm.count >= 11) {
        const int32_t zNear = err + mApsMeasuredZ;
        ApsStabilityEvents(zNear);
        // It takes the 101st degradation to get here; the count then returns to 0, so another
        // report needs 101 more.
        if (mSm.degraded > kDegradedLimit) {
            if (DbgLevel() >= kDbgLevelWarning)
                CLogger::Print("LCDRV: ch %d INSTABILITY DETECTED ######################### \n",
                               static_cast<int>(mChannel));
            mApsStatusFlags |= kApsInstability;
            mApsInstability = true;
            mSm.degraded = 0;
            if (mApsTopEndBufferAdj && zNear > mApsTopGuardZ) mFocus->ApsTopEndDynamicBufferAdj();
            if (mApsModeSwitchEnable) {
                if (DbgLevel() >= kDbgLevelWarning)
                    CLogger::Print("LCDRV: ch %d SWITHCHING MODES ######################### \n",
                                   static_cast<int>(mChannel));
                // Posted here because APSDoModeSwitch leaves the inner loop alone when told that
                // the monitor is calling.
                ApsInnerLoopPost(kIlDisable);
                mApsForceBackupMode = true;
                mApsStatusFlags |= kApsBackupMode;
                mApsOffsetCorrEnable = false;
                APSDoModeSwitch(true);
                const int32_t old = mApsTargetOpenLoop;
                mApsTargetOpenLoop = static_cast<int32_t>(mFocus->GetZGCOLTarget());
                const int64_t d = static_cast<int64_t>(old) - mApsTargetOpenLoop;
                // The jump between the old and new open-loop targets is held to 5120 either way:
                // 30000 to 20000 is a jump of 10000 and is stored as 5120.
                mApsModeSwitchTargetDelta = static_cast<int32_t>(d < -5120 ? -5120 : d > 5119 ? 5120 : d);
                if (mAps)
                    for (int k = 0; k < 5; ++k) mAps->StepIDOL(mApsTargetOpenLoop);
            }
        }
    }
    ++mSm.count;
}

void CLensCtrlDrv::APSDoModeSwitch(bool fromMonitor) {
    if (mFocus) mFocus->zeroEndStopOffsetEst();
    // A call from outside the monitor reaches the backup mode only during automatic offset
    // calibration with mode 8 requested. Otherwise it just ends the calibrations, through the
    // lines at the bottom.
    const bool toBackup = fromMonitor || (mApsAutoOffsetCal && mApsRequestedMode == 8);
    if (toBackup) {
        mApsAutoOffsetCal = false;
        // Already in mode 6: the monitor's windows and the calibration flags below are left
        // untouched.
        if (mApsMode == 6) return;
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Print("LCDRV: %s: ********** ch %d aps mode switched to %d\n", "APSDoModeSwitch",
                           static_cast<int>(mChannel), 6);
        if (mApsCalVerbose) CLogger::Print("LCDRV: Do Mode swtich called \n");
        if (!fromMonitor) {
            mApsInnerLoopBlocked = true;
            ApsInnerLoopPost(kIlDisable);
        }
        if (mApsOnChip && mFocus) mFocus->SetAPSRunMode(mApsIdolAvailable ? 2 : 3);
        ApsAutoModeUpdate(6);
    }
    // Both paths end here: pending and running calibrations are dropped and marked done, and
    // offset correction is off whatever the scheme had enabled.
    ApsResetStabilityMonitor();
    mApsOffsetCorrEnable = false;
    mApsEndStopCalRequested = mApsEndStopCalRunning = false;
    mApsOffsetCalDone = true;
    mSat.requested = mSat.running = false;
    mSat.done = true;
}
