// The lens-control driver's APS loop: the calibration the model and the
// actuator take, the start and stop, the mode and target the host sets,
// and one control sample a completed position read.
//
// The controllers here turn the error (1/256 µm) into the actuator's drive
// code (see the APS controllers' design), so the closed-loop sample writes
// that code as the actuator's raw drive; the drive offset, the residual and
// the drive read back are codes as well. The actuator's closed-loop move
// (`APSMoveToPosition`) serves the on-chip controller, whose command is a
// target.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/algorithms/lens/aps_model.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kNoController = 33;
// 2π × 0.001: the drive error's low-pass a sample.
constexpr float kDriveErrorAlpha = 0.0062831854f;

int32_t clampTarget(int64_t z) {
    return static_cast<int32_t>(z < -CLensCtrlDrv::kApsTargetLimit  ? -CLensCtrlDrv::kApsTargetLimit
                                : z > CLensCtrlDrv::kApsTargetLimit ? CLensCtrlDrv::kApsTargetLimit
                                                                    : z);
}

bool loopMode(uint32_t m) { return m == 1 || m == 3; }
// The modes whose loop the controller steps (the rest are open: 0, 2, 4, 6).
bool loopFamily(uint32_t m) { return m == 1 || m == 3 || m == 5 || m == 7 || m == 9; }

}  // namespace

void CLensCtrlDrv::ApsInit() {
    if (!mFocus) return;
    if (!mFocus->ApsAvailable() && !mFocus->GcolAvailable()) {
        CLogger::Print("ch %d APS/GCOL not available !!!!\n", static_cast<int>(mChannel));
        return;
    }
    ApsInnerLoopCreate();
    mFocus->OisEnable(mOis != nullptr);
    if (DbgLevel() == kDbgLevelDump) mFocus->Info();
}

// The module's record when the sensor has one that names a controller (the
// model may still refuse it): false without one.
bool CLensCtrlDrv::ApsCalibrationLoad() {
    if (!mApsCal) mApsCal = new sApsCalData;
    if (!mApsCal) return false;
    const bool module = mSensor && mSensor->ApsCalDataGet(mApsCal) == 0 && mApsCal->cameraModule != 0 &&
                        mApsCal->controllerVersion != kNoController;
    if (!module) *mApsCal = {};
    return module;
}

void CLensCtrlDrv::ApsInitParameter() {
    if (!mFocus || (!mFocus->ApsAvailable() && !mFocus->GcolAvailable())) {
        CLogger::Print("ch %d APS/GCOL not available !!!!\n", static_cast<int>(mChannel));
        return;
    }
    const bool module = ApsCalibrationLoad();
    if (mFocus->ApsAvailable()) {
        // No module record, or one the model refuses, leaves APS off;
        // open-loop moves still work.
        if (!module || !mAps || mAps->SetCalibrationData(mApsCal) != 0) {
            CLogger::Print("ch %d APS Cal data fail to load err %u. Disabling APS !!!!\n", static_cast<int>(mChannel),
                           1u);
            mFocus->ApsAvailableSet(false);
            mLensDeviceConfig = mLensDeviceConfig == 2 ? 0 : mLensDeviceConfig;
        } else {
            mFocus->APSCalibrationDataSet(mApsCal);
            if (DbgLevel() == kDbgLevelDump) mAps->Info();
            sInnerLoopParams il{};
            if (mAps->QueryUseWithInnerLoop() && ApsInnerLoopStartGain(&il)) mFocus->ApsInnerLoopParamSet(&il);
            mApsFeedForward = mAps->QueryOVKDEnabled();
            mApsSwitchThreshold = mApsCal->switchingThresholdUm > 0 ? mApsCal->switchingThresholdUm : 40.0f;
            ApsEndStopOptionsLoad();
            mFocus->zeroEndStopOffsetEst();
            mApsStartupCalStats = {};
        }
    } else if (module) {
        mFocus->APSCalibrationDataSet(mApsCal);  // the open-loop model's cubics
    }
    mApsVerbose = false;
    mApsIdolAvailable = module && mApsCal->controllerVersionIDOL != kNoController;
    if (mAps && ApsCapable()) {
        mApsFeedForward = mAps->QueryOVKDEnabled();
        mApsOnChip = mAps->QueryOnChipControllerEnabled();
        ApsSetOnChipController();
        mAps->ResetController();
    }
    mApsTarget = mApsTargetOpenLoop = clampTarget(mFocus->ApsGetNeutralPositionValue());
    mApsEflFocusLock = false;
    mFocusNowIntent = 0;
    mApsEflTrackingAvailable = module && static_cast<int32_t>(mApsCal->distFocusDac) > 0;
    mApsOutputDisturbance = mApsInputDisturbance = mApsDriveResidual = 0;
    mApsTargetFromHost = false;
    mApsOpticalFocusPos = mApsObjectDistance = 0;
    mApsSensorE = mApsSensorW = 0;
    mClRef = mClDriveOffset = mClStart = mClHoldCount = 0;
    mClReinit = mHoldAtNeutral = false;
    mOnChipRampCount = mOnChipRampStart = 0;
    mApsFocusDistance = 25600;
    mLensTemperatureFiltered = 25.0f;
    mApsStatusFlags = kApsOffsetNotCalibrated;
    mApsForceBackupMode = mApsInnerLoopBlocked = false;
    mApsEndStopCalRequested = mApsEndStopCalRunning = false;
    mApsInnerLoopGainOverride = false;
    mApsInnerLoopGainManual = 0;
    mSm = {};
    mSm.stepSeen = 1;
    ApsSaturationCheckReset();
    mApsLargeMotionHold = 2;
    mApsModeSwitchEnable = mApsInstability = mApsAutoOffsetCal = false;
    mApsTopGuardZ = mApsCal ? mApsCal->linear_zLaser_TopLin - 20480 : 0;
    mApsOffsetCalDone = false;
    if (mApsOnChip) mClHoldCount = 30;
    mApeHold[0] = mApeHold[1] = mApeAccumEnable = false;
    ResetAPEStats();
}

// The controller the mode and the inner loop want: IDOL's in mode 6, the
// inner loop's while it is wanted or closed, else the closed loop's.
void CLensCtrlDrv::ApsSelectControllerRunTime() {
    if (!ApsCapable() || !mApsCal) return;
    uint32_t version = mApsCal->controllerVersion;
    if (mApsMode == 6 && mApsCal->controllerVersionIDOL != kNoController) version = mApsCal->controllerVersionIDOL;
    else if ((InnerLoopIn(kIlStoppedWanted) || InnerLoopIn(kIlClosed)) && mApsMode != 0 &&
             mApsCal->controllerVersionIL != kNoController)
        version = mApsCal->controllerVersionIL;
    if (version != kNoController) ApsSelectController(version);
}

void CLensCtrlDrv::ApsSelectController(uint32_t version) {
    if (version >= kNoController) {
        CLogger::Print("%s: Ver %d out of range\n", "ApsSelectController", static_cast<int>(version));
        return;
    }
    if (!mAps) {
        CLogger::Print("%s: Model not avaliable\n", "ApsSelectController");
        return;
    }
    if (mAps->SelectedControllerVer() != version) {
        mAps->SelectController(version);
        mApsFeedForward = mAps->QueryOVKDEnabled();
        mApsOnChip = mAps->QueryOnChipControllerEnabled();
        mAps->ResetController();
    }
    if (mApsOnChip) ApsSetOnChipController();
}

// An on-chip controller's registers and its visco-elastic model.
void CLensCtrlDrv::ApsSetOnChipController() {
    if (!mApsOnChip || !mAps || !mFocus) return;
    onChipAFControllerParam_t registers{};
    idolController_t idol{};
    mAps->QueryOnChipControllerParam(&registers, &idol);
    mFocus->ApsOnChipControllerParamSet(&registers);
    ApsSetVEModel(idol);
}

void CLensCtrlDrv::ApsStart(bool keepTarget) {
    if (!ApsCapable()) return;
    ApsSelectControllerRunTime();
    sInnerLoopParams il{};
    if (ApsInnerLoopStartGain(&il)) mFocus->ApsInnerLoopGainSet(il.gain);
    mClRef = mClDriveOffset = mClStart = mClHoldCount = 0;
    mOnChipRampCount = mOnChipRampStart = 0;
    mClReinit = true;
    mHoldAtNeutral = false;
    if (mAps) {
        if (!keepTarget) mApsTarget = mApsTargetOpenLoop = clampTarget(mFocus->ApsGetNeutralPositionValue());
        mAps->InitController(static_cast<float>(mApsTarget));
    }
    if (!mApsOffsetCalDone && mApsEndStopCalRequested) mApsStatusFlags &= ~kApsOffsetNotCalibrated;
    mApsOutputDisturbance = mApsInputDisturbance = 0;
    mApsManualRawValue = static_cast<int16_t>(mFocus->AFDeviceInfoGet());
    if (mApsMode != 0 && !mApsOnChip) ApsInnerLoopPost(kIlStart);
}

void CLensCtrlDrv::ApsStop() {
    if (!ApsCapable()) return;
    ApsInnerLoopPost(kIlStop);
    if (mAps) mAps->ResetController();
    if (mApsOnChip && mOnChipRampCount != 0) {
        CLogger::Print("%s() ch%d: Warn: Ramp not complete at ch stop! #: %d\n", "ApsStop", static_cast<int>(mChannel),
                       static_cast<int>(mOnChipRampCount));
        mFocus->SetAPSRunMode(1);
        mOnChipRampCount = 0;
    }
}

int CLensCtrlDrv::ApsModeSet(uint32_t requested) {
    if (requested > 9) {
        if (DbgLevel() >= kDbgLevelError) CLogger::Print("%s: APS mode %u refused: modes 0..9\n", Name(), requested);
        return 1;
    }
    mApsRequestedMode = requested;
    ApsAutoModeUpdate(requested);
    return 0;
}

// Auto (8) resolves to the closed loop with a position sensor (the offset
// calibration counted as done), else to gravity-compensated open loop.
// The off-chip controllers drive raw codes, so the actuator's own run mode
// is raw (0) for them and closed loop (1) only for the on-chip one.
void CLensCtrlDrv::ApsAutoModeUpdate(uint32_t requested) {
    const uint32_t prev = mApsMode;
    uint32_t mode = requested == 8 ? (ApsCapable() ? 1 : 6) : requested;
    bool autoStarted = false;
    if (requested == 8 && ApsCapable() && !mApsOffsetCalDone) {
        // Once a cycle auto starts the end-stop calibration with the
        // saturation check; the loop runs raw on the chip until it ends.
        autoStarted = true;
        ApsOffsetSelectCorrMode(1);
        mApsAutoOffsetCal = true;
    }
    if (requested == 8 && ApsCapable()) {
        // A failed offset calibration blocks the inner loop for good.
        if (mApsInnerLoopBlocked && mApsOffsetCalDone) {
            ApsInnerLoopPost(kIlDisable);
            mode = 6;
        } else {
            ApsInnerLoopSet(true);
        }
    }
    if (mApsForceBackupMode) {
        CLogger::Print("%s Force backup mode\n", "ApsAutoModeUpdate");
        mode = 6;
    }
    if (mode == 3 && !ApsCapable() && mFocus && mFocus->GcolAvailable()) {
        CLogger::Print("%s Closeloop unavaliable, force to GCOL\n", "ApsAutoModeUpdate");
        mode = 6;
    }
    if (mode == prev) return;
    if (CLensService::instance) CLensService::instance->SetApsRunMode(mChannel, mode);
    mApsMode = mode;
    if (mAps) mAps->SetMode(static_cast<eLCAbsolutePositionSystemMode>(mode));
    if (!mFocus) return;
    if (prev == 0) {
        if (ApsCapable()) mFocus->SetAPSBias(true);
        ApsNewModeSetting(mode, autoStarted);
        return;
    }
    if (mode == 0) {
        if (ApsCapable()) mFocus->SetAPSBias(false);
        ApsOffsetSelectCorrMode(0);
        ApsInnerLoopPost(kIlDisable);
    }
    if (loopFamily(prev) && (mode == 0 || mode == 2 || mode == 4)) ApsActuatorSetting(true, true, 0);
    else if (loopFamily(prev) && mode == 6) ApsGcolSetting(false);
    else if (!loopFamily(prev)) ApsNewModeSetting(mode, autoStarted);
}

// The actuator's ringing control (with its slew-rate control) and the
// end-stop clamp of its open-loop moves, then its run mode.
void CLensCtrlDrv::ApsActuatorSetting(bool ringing, bool clamp, uint32_t runMode) {
    mFocus->ARCOnOff(ringing);
    mFocus->FocusISRCEnableSet(ringing);
    mFocus->setEndStopClampFlag(clamp);
    mFocus->SetAPSRunMode(runMode);
}

// The off-chip controllers drive raw codes, so the actuator's own run
// mode is raw (0) for them and closed loop (1) only for the on-chip one.
void CLensCtrlDrv::ApsNewModeSetting(uint32_t mode, bool autoStarted) {
    if (loopFamily(mode)) {
        const bool idolOrNotAuto = !autoStarted || mApsIdolAvailable;
        ApsActuatorSetting(!idolOrNotAuto, false, mApsOnChip && !autoStarted ? 1 : 0);
        mClReinit = true;
        ApsSelectControllerRunTime();
    } else if (mode == 2 || mode == 4) {
        ApsActuatorSetting(true, true, 0);
    } else if (mode == 6) {
        ApsGcolSetting(true);
    }
}

// Gravity-compensated open loop: through the IDOL controller when the
// calibration names one, else without a controller (clamped only when it
// came from an open mode).
void CLensCtrlDrv::ApsGcolSetting(bool fromOpen) {
    if (mApsIdolAvailable) {
        ApsSelectControllerRunTime();
        ApsActuatorSetting(false, false, 2);
    } else {
        ApsActuatorSetting(true, fromOpen, 3);
    }
}

uint32_t CLensCtrlDrv::ApsGetModeType() const {
    static constexpr uint8_t kTypes[10] = {0, 2, 1, 2, 1, 0, 2, 2, 0, 1};
    return mApsMode < 10 ? kTypes[mApsMode] : 0;
}

// The actuator's visco-elastic model: the controller's coefficients
// without the filters' memories (the reference biquad's five, the inverse
// biquad's first four, each lead's gain and pole).
void CLensCtrlDrv::ApsSetVEModel(const idolController_t& c) {
    if (!mFocus) return;
    const afIdolModel_t m = {{c.reference.b0, c.reference.b1, c.reference.b2, c.reference.a1, c.reference.a2,
                              c.inverse.b0, c.inverse.b1, c.inverse.b2, c.inverse.a1, c.lead1.k, c.lead1.p, c.lead2.k,
                              c.lead2.p}};
    mFocus->ApsSetVEModel(&m);
}

// The model's controller for the target's temperature goes to the actuator
// when it changed; its inner-loop gain follows.
void CLensCtrlDrv::ApsTargetControllerUpdate(int32_t target) {
    if (!mAps) return;
    float gain = 0;
    idolController_t controller{};
    if (mAps->ModifyControllerForTemperture(static_cast<float>(target) / 256.0f, &gain, &controller))
        ApsSetVEModel(controller);
    const float g256 = gain * 256.0f;
    ApsILGainSet(g256 > 0 && g256 < 4294967040.0f ? static_cast<uint32_t>(g256) : 0);
}

// The object distance of the target held (the open-loop one in mode 6):
// what a focus lock keeps the lens on.
void CLensCtrlDrv::ApsGetDistForEFLTracking() {
    if (!mFocus) return;
    int32_t distance = 0, image = 0;
    mFocus->APSGetZObjectDistFromZPos(mApsMode == 6 ? mApsTargetOpenLoop : mApsTarget, &distance, &image);
    mApsFocusDistance = distance;
}

// The host's focus lock: kept only where the module's record gives the
// distance calibration; from then on each sample holds the target on the
// object distance it has now.
void CLensCtrlDrv::ApsSetEFLTracking(bool lock, uint32_t intent) {
    mFocusNowIntent = intent;
    mApsEflFocusLock = lock && mApsEflTrackingAvailable;
    if (mApsEflFocusLock) ApsGetDistForEFLTracking();
}

// The sensor's other calibration record, and the loop set up again on it;
// the record in use already sets the loop up again as well.
void CLensCtrlDrv::ApsSelectCalibrationSource(uint32_t source) {
    if (source >= 3) {
        CLogger::Print("%s: Invalid calibration selected: %d\n", Name(), static_cast<int>(source));
        return;
    }
    const uint32_t err = source == mApsCalibrationSource ? 0 : mSensor ? mSensor->UpdateApsCalData(&source) : 1;
    if (err != 0) {
        CLogger::Print("Warning: APS calibration failed to change to %d; invalid entry? (err: %d)\n",
                       static_cast<int>(source), static_cast<int>(err));
        return;
    }
    ApsInitParameter();
    CLogger::Print("Aps calibration successfully updated to %d; re-initializing parameters...\n",
                   static_cast<int>(source));
    mApsCalibrationSource = source;
}

void CLensCtrlDrv::EnableOffsetCorrection(bool on) {
    mApsOffsetCorrEnable = on;
    if (on) ApsOffsetCalculationEnable(true);
}

void CLensCtrlDrv::ApsOffsetCalculationEnable(bool on) {
    mApsOffsetCalcEnable = on;
    if (on) mApsStatusFlags &= ~kApsOffsetNotCalibrated;
}

void CLensCtrlDrv::ApsControlArchSet(uint32_t arch) {
    if (mAps) mAps->SetControlArch(static_cast<APSControlArchTypes>(arch));
}

void CLensCtrlDrv::ApsOpticalOffsetSetManual(int32_t value) {
    if (mFocus) mFocus->OpticalOffsetSet(value);
}

void CLensCtrlDrv::ApsPositionSet(int32_t position) {
    if (!ApsCapable() && !(mFocus && mFocus->GcolAvailable())) return;
    mApsTarget = mApsTargetOpenLoop = clampTarget(position);
    mApsTargetFromHost = true;
    ApsTargetGainUpdate(mApsTarget);
}

// A position outside 0-255 is the nearest end. Without search limits
// (never set: no span) the loop has no scale for a logical position, so its
// target stays where it is rather than at the low end.
int CLensCtrlDrv::MoveToPosition(const sLCCmdMoveToPosition& cmd) {
    if (!mFocus) return 1;
    const int32_t p = cmd.position > 255 ? 255 : cmd.position;
    ++mMoves;
    mLastMove = static_cast<uint16_t>(p);
    mMoved = true;
    const uint32_t mode = mApsMode;
    if (LcDrvInCloseLoopOrGCOL() || mode == 9) {
        int32_t high = 0, low = 0;
        mFocus->ClosedLoopFocusSearchLimitsGet(&high, &low);
        if (high <= low) {
            if (DbgLevel() >= kDbgLevelError)
                CLogger::Print("%s: %s: no focus search limits, target kept at %d\n", Name(), "MoveToPosition",
                               static_cast<int>(mApsTarget));
            return 1;
        }
        if (mode == 9) {
            mApsTarget = clampTarget(low + static_cast<int64_t>(high - low) * p / 255);
            mFocus->MoveToPositionVelOL(static_cast<uint16_t>(p), 0);
            mHoldAtNeutral = false;
            return 0;
        }
        // The loop's target from the mapped position; the actuator keeps the
        // position asked for.
        int32_t q = mClToOlFocusPosMapping ? mFocus->DoZtoOLMapping(p) : p;
        q = q < 0 ? 0 : q > 255 ? 255 : q;
        const int32_t z = clampTarget(low + static_cast<int64_t>(high - low) * q / 255);
        mApsTarget = mApsTargetOpenLoop = z;
        // The open-loop target on the open loop's own linear range, less
        // the offset a switch to the backup mode left; an actuator without
        // that range keeps the closed loop's.
        int32_t olHigh = 0, olLow = 0;
        mFocus->APSGetGCOLLinearEnds(&olHigh, &olLow);
        if (olHigh > olLow)
            mApsTargetOpenLoop = clampTarget(olLow + static_cast<int64_t>(olHigh - olLow) * q / 255 -
                                             int64_t{mApsModeSwitchTargetDelta});
        ApsTargetControllerUpdate(z);
        mFocus->CurrentPositionSet(static_cast<uint16_t>(p));
        if (cmd.toRest) mFocus->StandbySkipMove(true);
        mHoldAtNeutral = cmd.toRest;
        ApsGetDistForEFLTracking();
        return 0;
    }
    uint32_t r = 0;
    if (cmd.fractionValid && cmd.fraction) {
        mFocus->MoveToPosition(static_cast<uint16_t>(p), uint32_t{cmd.fraction});
        mFocus->CurrentPositionSet(static_cast<uint16_t>(p));
    } else {
        r = mFocus->MoveToPosition(static_cast<uint16_t>(p));
    }
    int32_t raw = 0;
    mFocus->APSGetRawActuatorValue(&raw);
    mApsManualRawValue = static_cast<int16_t>(raw);
    mHoldAtNeutral = false;
    return static_cast<int>(r);
}

int CLensCtrlDrv::ApsDistanceSet(int32_t distance) {
    if (distance < 256) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("%s: focus distance %d refused: below 256 it has no inverse\n", Name(),
                           static_cast<int>(distance));
        return 1;
    }
    mApsFocusDistance = distance;
    if (!ApsCapable() && !(mFocus && mFocus->GcolAvailable())) return 0;
    const float d = static_cast<float>(distance) / 256.0f;
    mApsTarget = mApsTargetOpenLoop =
        clampTarget(mFocus->APSGetPositionFromObjectDistance(static_cast<int32_t>(16777216.0f / d)));
    int32_t logical = 0;
    mFocus->APSGetZLogicalFocusPosFromObjectDist(distance, mApsMode, &logical);
    mFocus->CurrentPositionSet(static_cast<uint16_t>(logical < 0 ? 0 : logical > 255 ? 255 : logical));
    return 0;
}

void CLensCtrlDrv::ApsActuatorSet(int16_t raw) {
    if (mApsMode != 2 && mApsMode != 4 && mApsMode != 9) {
        if (CLensService::instance) CLensService::instance->SetApsRunMode(mChannel, 2);
        mApsMode = 2;
    }
    if (ApsCapable() || (mFocus && mFocus->GcolAvailable())) mApsManualRawValue = raw;
}

void CLensCtrlDrv::OisActuatorSet(int32_t x, int32_t y) {
    if (!mOis) return;
    mOisMode = 0;
    mOis->OisSetRawActuatorValue(static_cast<int16_t>(x), static_cast<int16_t>(y));
}

void CLensCtrlDrv::ApsPositionGet(sApsPositionRecord* r) const {
    if (!r) return;
    *r = {};
    r->measured = mApsMeasuredZ, r->device = mApsDeviceZ;
    r->sensorE = mApsSensorE, r->sensorW = mApsSensorW;
    r->temperature = static_cast<int32_t>(mLensTemperatureFiltered * 256);
    if (mOis) r->ois[0] = mOisMeasured[0], r->ois[1] = mOisMeasured[1];
    r->openLoop = mApsOpenLoopZ, r->target = mApsTarget;
    if (!mFocus) return;
    r->zOffset = mFocus->APSGetZOffset();
    mFocus->APSGetLastOISZEstimatedValue(r->oisZEstimate);
}

void CLensCtrlDrv::ApsFrameSums(int32_t pos, int32_t z, int16_t apsW, int16_t apsE) {
    if (mApsStatsReset) {
        mApsSums = {};
        mApsOpticsSums = {};
        mApsSums.maxP = -128000, mApsSums.minP = 128000;
        mApsSampleCount = 0;
        mApsStatsReset = false;
    }
    ++mApsSampleCount;
    const float p = static_cast<float>(pos) / 256, e = static_cast<float>(mApsTarget) / 256 - p;
    mApsSums.p += p, mApsSums.p2 += p * p, mApsSums.e += e, mApsSums.e2 += e * e;
    mApsSums.maxError = fmaxf(mApsSums.maxError, fabsf(e));
    mApsSums.maxP = fmaxf(mApsSums.maxP, p), mApsSums.minP = fminf(mApsSums.minP, p);
    mApsSums.z += static_cast<float>(z), mApsSums.w += apsW, mApsSums.e_ += apsE;
    const float a = fabsf(mFocus->GetAFCurrent());
    mApsSums.current += a;
    mApsSums.maxCurrent = fmaxf(mApsSums.maxCurrent, a);
    mApsSums.maxTotal = fmaxf(mApsSums.maxTotal, mLastTotalCurrent[0]);
    auto& o = mApsOpticsSums;
    o.distance += mApsObjectDistance, o.optical += mApsOpticalFocusPos, o.efl += mFocus->ApsGetEFL();
    o.ddf += mFocus->ApsGetDDF(), o.openLoop += mApsOpenLoopZ, o.temperature += mLensTemperatureFiltered;
}

void CLensCtrlDrv::RunAps(uint32_t mode, int32_t oisX, int32_t oisY, float f, int16_t apsW, int16_t apsE,
                          uint64_t timeStamp) {
    if (!mFocus) return;
    ++mApsSamples;
    if (mAps) mAps->SetTemperature(mLensTemperatureFiltered);
    int32_t z = 0, raw = 0;
    mFocus->APSDeltaGetPosition(&z, oisX, oisY, f, false, false);
    mFocus->APSGetRawActuatorValue(&raw);
    mApsRawActuator = static_cast<int16_t>(raw);
    mApsSensorE = apsE, mApsSensorW = apsW;
    const int32_t olZ = mFocus->APSGetLastOpenLoopValue();
    const int32_t fbLast = mFocus->APSGetLastZFeedbackValue();
    z += mApsOutputDisturbance;
    if (mode == 3 || (mode == 7 && mApsRequestedMode == 3) || mApsEflFocusLock) ApsFocusLock();
    const bool openFamily = mode == 6 || mode == 7;
    const int32_t posForOptics = openFamily ? olZ : z;
    mApsMeasuredZ = z, mApsOpenLoopZ = olZ, mApsDeviceZ = z;
    mApsOpticalFocusPos = mFocus->APSGetOpticalFocusPosition(posForOptics);
    mApsObjectDistance = mFocus->APSGetObjectDistance(mApsOpticalFocusPos);
    ApsFrameSums(posForOptics, z, apsW, apsE);
    // The sample to the lens service, at the time its read was asked for
    // (a second sample of the same read is not a new one).
    if (CLensService* ls = CLensService::instance) {
        _sLenPositionAPS s{};
        s.timestamp = timeStamp, s.measured = z, s.openLoop = olZ, s.device = z, s.target = mApsTarget;
        s.sensorW = apsW, s.sensorE = apsE, s.mode = mode;
        s.efl = static_cast<float>(mFocus->ApsGetEFL()) / 65536.0f;
        s.pfl = static_cast<float>(mApsOpticalFocusPos) / 65536.0f;
        ls->AddLenAPSPos(mChannel, &s);
    }
    const int32_t fb = mApsOutputDisturbance + fbLast;
    int32_t drive = 0;
    mApsLastU = 0;
    const bool wasCalibrating = mSat.running || mApsEndStopCalRunning;
    if (loopMode(mode) || InnerLoopIn(kIlClosed)) {
        if (mSat.requested) {
            mSat.running = true;
            mClReinit = false;
            ApsSaturationCheck(apsW, apsE);
        }
        if (mApsEndStopCalRequested) {
            mApsEndStopCalRunning = true;
            mClReinit = false;
            ApsEndStopCalibration(z);
        }
    }
    if (mSat.running || mApsEndStopCalRunning) return;
    int32_t command = mApsTargetOpenLoop;
    switch (mode) {
        case 6: {
            // The IDOL feed-forward shapes the open-loop target when the
            // module names one and the chip does not run its own.
            int32_t ff = 0;
            if (mApsIdolAvailable && !mApsOnChip && mAps) mAps->Step(mApsTargetOpenLoop, fb, &command, &ff);
            mFocus->APSMoveToPositionOL(command, &drive);
            mApsDriveResidual = 0;
            mClDriveOffset = drive;
            break;
        }
        case 7:
            mFocus->APSMoveToPositionVelOL(mApsTargetOpenLoop, &drive);
            mApsDriveResidual = mApsTargetOpenLoop - drive;
            break;
        case 9: mFocus->APSMaintainDACVelOL(); break;
        case 2:
        case 4:
            if (mApsRawActuator != mApsManualRawValue) mFocus->ApsSetRawActuatorValue(mApsManualRawValue);
            break;
        case 1:
        case 3: ApsClosedLoopStep(fb, olZ, wasCalibrating, &drive); break;
        default: break;
    }
    if (mode == 1 || mode == 3 || mode == 6 || mode == 7 || mode == 9) {
        const float d = static_cast<float>(fb - drive) - static_cast<float>(mApsDriveErrorFiltered);
        mApsDriveErrorFiltered += static_cast<int32_t>(d * kDriveErrorAlpha);
    }
    if (mApsVerbose) ApsVerboseTrace({timeStamp, mode, apsW, apsE, command, drive});
    ApsLogAppend(timeStamp, fb, apsW, apsE, drive);
}

// The target follows the focus-lock distance (its inverse in 1/2^24):
// distances below 256 are refused where they are set, and guarded here.
void CLensCtrlDrv::ApsFocusLock() {
    const float d = static_cast<float>(mApsFocusDistance) / 256;
    if (!(d >= 1.0f)) return;
    const int32_t z = mFocus->APSGetPositionFromObjectDistance(static_cast<int32_t>(16777216.0f / d));
    mApsTarget = mApsTargetOpenLoop = clampTarget(z);
}

void CLensCtrlDrv::ApsClosedLoopStep(int32_t fb, int32_t olZ, bool wasCalibrating, int32_t* drive) {
    if (mHoldAtNeutral) mApsTarget = static_cast<int32_t>(mFocus->ApsGetNeutralPositionValue());
    if (mApsOnChip) {
        if (mOnChipRampCount > 0) {
            if (mOnChipRampCount == 20) mOnChipRampStart = mApsRawActuator;
            --mOnChipRampCount;
            mFocus->ApsSetRawActuatorValue(
                static_cast<int32_t>(static_cast<float>(mOnChipRampCount) * mOnChipRampStart / 20));
            if (mOnChipRampCount == 0) mFocus->SetAPSRunMode(1);
            return;
        }
        mFocus->APSMoveToPosition(mApsTarget, drive);
        if (wasCalibrating || mClReinit) mClHoldCount = 30, mClReinit = false;
        if (mClHoldCount == 0) ApsUpdateStabilityMonitor(mApsTarget, fb, olZ);
        else --mClHoldCount;
        return;
    }
    // After a check the loop starts again from where the check left the
    // lens: the origin the feedback, the drive offset the drive held; after
    // the end-stop calibration, whose drive presses the stop, from none.
    if (wasCalibrating) {
        mClStart = mClRef = fb;
        mClDriveOffset = mEs.step != 0 ? 0 : mApsRawActuator;
        if (mEs.step != 0) mFocus->ApsSetRawActuatorValue(0);
        mClHoldCount = 2;
        ApsInnerLoopCheckSettle(true);
        return;
    }
    if (mClReinit || InnerLoopIn(kIlSettling)) {
        if (mClHoldCount == 0) {
            mClHoldCount = 2;
            mClStart = mClRef = fb;
            mClDriveOffset = 0;
            mFocus->ApsSetRawActuatorValue(0);
            mClReinit = false;
        }
        return;
    }
    ApsUpdateStabilityMonitor(mApsTarget, fb, olZ);
    int32_t clamped = mApsTarget;
    mFocus->APSEndStopClampCompute(mApsTarget, fb, &clamped);
    if (mAps) mAps->StepIDOL(olZ);
    int32_t ref = fb - mClRef, meas = fb - mClRef;
    if (mClHoldCount == 0) ref = clamped - mClRef;
    int32_t u = 0, u2 = 0;
    if (mAps) mAps->Step(ref, meas, &u, &u2);
    u += mApsInputDisturbance;
    if (mClHoldCount != 0) u = u2 = 0;
    mFocus->ApsSetRawActuatorValue(mClDriveOffset + u);
    int32_t applied = 0;
    mFocus->APSGetRawActuatorValue(&applied);
    mApsDriveResidual = mClDriveOffset + u - applied;
    mApsLastU = u;
    *drive = applied;
    if (mClHoldCount != 0) --mClHoldCount;
}

// The actuator's OIS and focus PWM modes, in the word its slot takes.
void CLensCtrlDrv::PWMModeset(int8_t ois, int8_t focus) {
    if (mFocus) mFocus->SetPWM(uint32_t{static_cast<uint8_t>(ois)} << 8 | static_cast<uint8_t>(focus));
}

// The APS commands reach the loop; the others keep their words.
int CLensCtrlDrv::OpSet(uint32_t op, uint64_t a, uint64_t b) {
    if (op >= kOps) return 0;
    mOps[op][0] = a, mOps[op][1] = b;
    switch (op) {
        case 10:
            if (a > 9) return 1;
            OisModeSet(static_cast<uint32_t>(a), false);
            return 0;
        case 12:
            OisPositionSet(static_cast<int32_t>(static_cast<uint32_t>(a)),
                           static_cast<int32_t>(static_cast<uint32_t>(b)));
            return 0;
        case 16: OisBoostModeSet(static_cast<uint32_t>(a)); return a > 1 ? 1 : 0;
        case 21: {
            // A bound below 0 would turn the preview's window inside out.
            const int32_t limit = static_cast<int32_t>(static_cast<uint32_t>(a));
            if (limit < 0) return 1;
            OisActivePreviewLimitSet(limit);
            return 0;
        }
        case 23: return ApsModeSet(static_cast<uint32_t>(a));
        case 25: ApsAutoModeUpdate(static_cast<uint32_t>(a)); return 0;
        case 26: ApsPositionSet(static_cast<int32_t>(static_cast<uint32_t>(a))); return 0;
        case 28: ApsActuatorSet(static_cast<int16_t>(a)); return 0;
        case 30: PWMModeset(static_cast<int8_t>(a), static_cast<int8_t>(b)); return 0;
        case 31: ApsAfeBiasOn(a != 0); return 0;
        case 32: ApsDistanceSet(static_cast<int32_t>(static_cast<uint32_t>(a))); return 0;  // a refusal has its line
        case 35: ApsFocusOffsetOverwrite(static_cast<int32_t>(static_cast<uint32_t>(a)), b != 0); return 0;
        case 41: APSClampingModeSet(static_cast<uint32_t>(a)); return 0;
        case 46: ApsOffsetSelectCorrMode(static_cast<uint32_t>(a)); return 0;
        default: return 0;
    }
}
