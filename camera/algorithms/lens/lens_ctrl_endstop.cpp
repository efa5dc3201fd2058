// The lens-control driver's end-stop offset calibration: one step a
// completed read while it runs (the closed loop suspended). It drives the
// lens slowly into its end stop with raw codes, watches the position's
// spread until the lens rests, hands the resting position to the actuator
// as its stop reference, and keeps the closed loop (the hand-over ramp
// starts for an on-chip controller) or falls back to the backup mode.
#include <math.h>

#include "camera/algorithms/lens/lens_drivers.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "framework/log/logger.h"

namespace {

constexpr int32_t kRawLimit = 1022;
constexpr uint32_t kRampSteps = 20, kRestAfterSearch = 72;
constexpr float kAccelMeanLimit = 2.0f, kAccelMaxLimit = 2.5f;

// Clamped before the conversion: the host's search step and time-out can
// take the command past any integer.
int16_t rawOf(float command) {
    if (command > kRawLimit) return kRawLimit;
    if (!(command > -kRawLimit)) return -kRawLimit;
    return static_cast<int16_t>(command);
}

}  // namespace

void CLensCtrlDrv::ApsEndStopCalibrationReset() {
    const bool direct = mEs.directCommand, noSwitch = mEs.noSwitchOnTimeout;
    mEs = {};
    mEs.directCommand = direct, mEs.noSwitchOnTimeout = noSwitch;
    mEs.timeoutSteps = 150;
    mEs.firstCommandStep = 12;
    mEs.settleSteps = 30;
    mEs.searchStep = direct ? 1200.0f : 5.0f;
    mEs.varianceLimit = 4.0f;
    mEs.bestVariance = 1000.0f;
    mEs.accelMax = 1.0f;
}

// The record's options: which stop, the first command repeated until read
// back, no mode switch on a time-out.
void CLensCtrlDrv::ApsEndStopOptionsLoad() {
    mEs.directCommand = mApsCal && mApsCal->endStopSelect != 0;
    mEs.noSwitchOnTimeout = mApsCal && mApsCal->dBFLdTModelEnable != 0;
    mApsEndStopDirection = mApsCal && mApsCal->endStopUseTop ? 1 : -1;
    ApsEndStopCalibrationReset();
}

void CLensCtrlDrv::sEndStopCal::sWindow::Add(uint16_t i, float v) {
    sum += v - value[i], sumSq += v * v - square[i];
    value[i] = v, square[i] = v * v;
    mean = sum / kWindow;
    variance = (kWindow * sumSq - sum * sum) / (kWindow * (kWindow - 1));
}

void CLensCtrlDrv::ApsEndStopSend(float command) {
    mEs.command = command;
    mEs.rawCommand = rawOf(command);
    mFocus->ApsSetRawActuatorValue(mEs.rawCommand);
}

void CLensCtrlDrv::ApsEndStopFirstCommand(uint32_t k) {
    if (k == 0) {
        mFocus->zeroEndStopOffsetEst();
        if (!mEs.directCommand) {
            mFocus->ARCOnOff(true);
            mFocus->FocusISRCEnableSet(true);
            CLogger::Print("LCDRV: %s: ch%d #%d: ARC turned ON\n", Name(), static_cast<int>(mChannel),
                           static_cast<int>(k));
        }
    }
    const uint32_t flags = mFocus->ApsGetBzNearEndStop(&mEs.firstCommand, &mEs.endStopBz, k == mEs.firstCommandStep);
    mEs.window[0] = static_cast<float>(mEs.endStopBz) - 10, mEs.window[1] = static_cast<float>(mEs.endStopBz) + 10;
    const bool valid = flags & 1, last = k == mEs.firstCommandStep;
    if (mApsCalVerbose)
        CLogger::Print("LCDRV: %s: ch%d #%d: got first command %d (ES %d), valid: %d\n", Name(),
                       static_cast<int>(mChannel), static_cast<int>(k), mEs.firstCommand, mEs.endStopBz, valid ? 1 : 0);
    bool sent = false;
    if (!mEs.directCommand) {
        if ((valid && k > 4) || last) ApsEndStopSend(static_cast<float>(mEs.firstCommand) / 20), sent = true;
    } else {
        if (k == 1 || mEs.rawCommand != mEs.firstCommand) {
            ApsEndStopSend(static_cast<float>(mEs.firstCommand) / 20);
            if (mApsCalVerbose)
                CLogger::Print("LCDRV: %s: ch%d #%d: sent command %d \n", Name(), static_cast<int>(mChannel),
                               static_cast<int>(k), mEs.rawCommand);
        }
        sent = valid || last;
    }
    if (!sent) return;
    if (mApsCalVerbose)
        CLogger::Print("LCDRV: %s: ch%d #%d: sent first command %d\n", Name(), static_cast<int>(mChannel),
                       static_cast<int>(k), mEs.rawCommand);
    mEs.firstSentStep = k;
}

// After the first command: a ramp to the suggested command, a settling
// wait, then the search toward the stop, in half codes inside the window
// around the stop's own code.
void CLensCtrlDrv::ApsEndStopSearch(uint32_t k) {
    const uint32_t f = mEs.firstSentStep;
    if (f < k && k < f + kRampSteps) {
        const float c = static_cast<float>(k - f + 1) * mEs.firstCommand / kRampSteps;
        ApsEndStopSend(c);
        return;
    }
    if (k <= f || k < f + mEs.settleSteps) return;
    const bool outside = mEs.command < mEs.window[0] || mEs.command > mEs.window[1];
    const float dir = static_cast<float>(mApsEndStopDirection);
    ApsEndStopSend(mEs.command + (outside ? mEs.searchStep * dir : dir * 0.5f));
    const bool resting = k > f + mEs.settleSteps + kRestAfterSearch && mEs.z.variance < mEs.varianceLimit &&
                         mEs.a.mean < kAccelMeanLimit && mEs.accelMax < kAccelMaxLimit;
    if (!resting) return;
    if (mEs.z.variance < mEs.bestVariance) mEs.bestVariance = mEs.z.variance, mEs.bestMean = mEs.z.mean;
    if (k + 2 > mEs.timeoutSteps) ApsEndStopSucceeded();
}

// How the calibration ended: the command it sent last (in the stop's own
// code, as the window around the stop is), the position's spread and its
// root.
void CLensCtrlDrv::ApsEndStopTrace(const char* how) const {
    if (!mApsCalVerbose) return;
    CLogger::Print("LCDRV: %s: ch%d #%d: %s Bz %d, ze_SS %f. ze_RMS %f\n", Name(), static_cast<int>(mChannel),
                   static_cast<int>(mEs.step), how, mEs.rawCommand, static_cast<double>(mEs.z.variance),
                   static_cast<double>(sqrtf(fmaxf(mEs.z.variance, 0.0f))));
}

void CLensCtrlDrv::ApsEndStopSucceeded() {
    mApsOffsetCalDone = true;
    mApsEndStopCalRequested = mApsEndStopCalRunning = false;
    if (!mEs.directCommand) {
        mFocus->ARCOnOff(false);
        mFocus->FocusISRCEnableSet(false);
        CLogger::Print("LCDRV: %s: ch%d #%d: ARC turned OFF\n", Name(), static_cast<int>(mChannel),
                       static_cast<int>(mEs.step));
    }
    mFocus->ApsSetZOffsetBottomStop(static_cast<int32_t>(mEs.bestMean * 256));
    ApsEndStopTrace("endstop detected");
    OisUnpark();
    int32_t offset = 0;
    mFocus->ApsGetZOffsetEst(&offset, nullptr, nullptr);
    const float offsetUm = static_cast<float>(offset) / 256;
    if (fabsf(offsetUm) <= mApsSwitchThreshold) {
        if (mApsCalVerbose)
            CLogger::Print("LCDRV: %s: ch%d  offset %f \n", Name(), static_cast<int>(mChannel),
                           static_cast<double>(offsetUm));
        mApsInnerLoopBlocked = false;
        mApsStatusFlags = 0;
        mOnChipRampCount = 20;
    } else {
        if (mApsCalVerbose) CLogger::Print("LCDRV: %s: ch%d large offset \n", Name(), static_cast<int>(mChannel));
        mApsStatusFlags |= kApsLargeEndStopOffset;
        APSDoModeSwitch(false);
    }
    ApsStartupCalStatsWrite();
}

void CLensCtrlDrv::ApsEndStopTimedOut() {
    mApsStatusFlags |= kApsEndStopTimeout;
    if (DbgLevel() >= kDbgLevelError)
        RUZ_ERR("CLensCtrlApsDrv", "%s: ch%d: Endstop calibration failed to converge!\n", Name(),
                static_cast<int>(mChannel));
    if (mEs.a.mean > kAccelMeanLimit || mEs.accelMax > kAccelMaxLimit) {
        mApsStatusFlags |= kApsEndStopMotion;
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR("CLensCtrlApsDrv", "%s: ch%d: Large motion during endstop cal\n", Name(),
                    static_cast<int>(mChannel));
    }
    ApsEndStopTrace("endstop timeout:");
    mOnChipRampCount = 20;
    // The stabiliser parked for the calibration gets its mode back here
    // too: a time-out must not leave it held centred.
    OisUnpark();
    if (mEs.noSwitchOnTimeout) {
        if (mApsCalVerbose)
            CLogger::Print("LCDRV: %s: ch%d: endstop timeout: Not switching modes \n", Name(),
                           static_cast<int>(mChannel));
        mApsAutoOffsetCal = false;
    }
    APSDoModeSwitch(false);
    ApsStartupCalStatsWrite();
}

void CLensCtrlDrv::ApsEndStopCalibration(int32_t devZ) {
    const uint32_t k = mEs.step;
    const uint16_t i = mEs.index;
    mEs.z.Add(i, static_cast<float>(devZ) / 256);
    mEs.a.Add(i, mEs.accelLast);
    mEs.g.Add(i, mEs.gyroLast);
    if (mApsCalVerbose)
        CLogger::Print(
            "LCDRV: %s: ch%d #%d: going down slowly Bz %d, ze_SS %.2f, ze_RMS %.2f zdata %.2f Mavg %.2f, "
            "max %.2f\n",
            Name(), static_cast<int>(mChannel), static_cast<int>(k), mEs.rawCommand,
            static_cast<double>(mEs.z.variance), static_cast<double>(sqrtf(fmaxf(mEs.z.variance, 0.0f))),
            static_cast<double>(devZ) / 256, static_cast<double>(mEs.a.mean), static_cast<double>(mEs.accelMax));
    mEs.index = static_cast<uint16_t>((i + 1) % sEndStopCal::kWindow);
    mEs.gravityMax = fmaxf(mEs.gravityMax, mEs.gravityLast);
    mEs.gravityMin = fminf(mEs.gravityMin, mEs.gravityLast);
    if (k <= mEs.firstCommandStep && mEs.firstSentStep == 0) ApsEndStopFirstCommand(k);
    else ApsEndStopSearch(k);
    if (k == mEs.timeoutSteps && mApsEndStopCalRequested) ApsEndStopTimedOut();
    ++mEs.step;
}

void CLensCtrlDrv::ApsStartupCalStatsWrite() {
    int32_t a = 0, b = 0, c = 0;
    if (mFocus) mFocus->ApsGetZOffsetEst(&a, &b, &c);
    sStartupCalStats& s = mApsStartupCalStats;
    s = {};
    s.offsetCalDone = mApsOffsetCalDone ? 1 : 0;
    s.mode = mApsMode;
    s.hard = mSat.hard ? 1 : 0;
    s.offset[0] = s.offset[1] = static_cast<float>(a) / 256;
    s.offset[2] = static_cast<float>(b) / 256, s.offset[3] = static_cast<float>(c) / 256;
    s.gyroVariance = mEs.g.variance, s.accelVariance = mEs.a.variance, s.accelMax = mEs.accelMax;
    s.gravityRange = mEs.gravityMax - mEs.gravityMin;
    s.statusFlags = mApsStatusFlags;
    for (int j = 0; j < 3; ++j) s.amplitude[j] = mSat.amplitude[j];
}
