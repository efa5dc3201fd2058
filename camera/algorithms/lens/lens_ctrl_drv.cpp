// The lens-control driver's core: construction, the tick that asks the
// actuator for a position read with its miss supervision, the bus event of
// the completed read, the short-circuit monitor, the frame hook, the
// temperatures and the small accessors.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/algorithms/lens/aps_model.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "camera/algorithms/lens/lens_host_metadata.h"
#include "camera/algorithms/lens/ois_model.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"

namespace {

// 2π × 0.004: the lens temperature's low-pass a sample.
constexpr float kTemperatureAlpha = 0.025132742f;
constexpr uint32_t kShortCountdown = 5;
// The host's inner-loop switch and gain properties.
constexpr uint32_t kPropInnerLoop = 1370, kPropInnerLoopGain = 1389, kPropModeSwitch = 1376;
constexpr uint32_t kPropClToOlMapping = 1475;
// The stabiliser's mode-switch entry (1 and 8 only), recentre and video contact stop.
constexpr uint32_t kPropOisSwitchEnter = 1314, kPropOisRecenter = 1315, kPropOisContactStop = 1316;
constexpr uint32_t kPropMetaLogCollect = 1381, kPropApsVerbose = 1360;
constexpr uint32_t kPropNotSupported = 1336;
constexpr uint32_t kPropOisTestParam = 1303, kPropOisTestValue = 1304, kPropOisVerbose = 1312,
                   kPropOisFeedForwardOverride = 1317, kPropOisInnerLoop = 1322, kPropOisController = 1323,
                   kPropLogRate = 1325, kPropOisAbwcNight = 1326, kPropOisGyroBias = 1327, kPropApsController = 1371,
                   kPropPowerRegOffset = 1391;
constexpr uint32_t kPropEflTracking = 1358, kPropOffsetCalculation = 1367, kPropOffsetCorrection = 1377,
                   kPropControlArch = 1386, kPropOpticalOffset = 1390;

}  // namespace

CLensCtrlDrv::CLensCtrlDrv(const char* name, CObject* parent, CAutoFocusDevice* focus, COisDevice* ois,
                           CImageSensor* sensor, void* context, sSemaphores sems, unsigned long channel, uint32_t,
                           void*)
    : CObject(name, parent),
      mFocus(focus),
      mOis(ois),
      mSensor(sensor),
      mContext(context),
      mSems(sems),
      mChannel(channel) {
    ruzMutexInit(&mScriptLock);
    if (mFocus) {
        mApsTarget = mApsTargetOpenLoop = static_cast<int32_t>(mFocus->ApsGetNeutralPositionValue());
        mFocus->AsyncEventSemaphoreSet(mSems.event);
    }
    if (ApsCapable()) {
        char model[kObjectNameBytes];
        snprintf(model, sizeof model, "ApsModel%lu", mChannel);
        mAps = new CApsModelDrv(model, this);
    }
    CAutoFocusDevice* asked = mOis ? static_cast<CAutoFocusDevice*>(mOis) : mFocus;
    const bool aps = asked && asked->ApsAvailable(), gcol = asked && asked->GcolAvailable();
    mLensDeviceConfig = mOis && aps ? 3 : mOis && !aps && !gcol ? 1 : !mOis && aps ? 2 : gcol ? 4 : 0;
    if (mFocus) {
        ApsInit();
        ApsInitParameter();
    }
    if (mOis) {
        OisInit();
        OisInitParameter();
    }
    MotionInitParameter();
    mOisMode = 4;
    ServiceApsRunModeClear();
}

// The lens service answers the channel's run mode to the capture and the
// front end: a new or suspended controller runs none.
void CLensCtrlDrv::ServiceApsRunModeClear() const {
    if (CLensService::instance) CLensService::instance->SetApsRunMode(mChannel, 0);
}

CLensCtrlDrv::~CLensCtrlDrv() {
    ZIV_timer_cancel(&mModeSwitchTimer);
    ScriptFree();
    delete mOisLog;
    delete mApsLog;
    delete mApsReducedLog;
    ApsInnerLoopDelete();
    delete mAps;
    delete mApsCal;
    delete mOisCal;
    delete mOisModel;
}

void CLensCtrlDrv::Info() const {
    CObject::Info();
    const RuzOutputter out = Out();
    out("  running %u ticks %llu samples %u frames %u moves %u\n", mRunning ? 1u : 0u,
        static_cast<unsigned long long>(mTicks), mSamples, mFrames, mMoves);
    if (mOis)
        out("  OIS mode %u samples %u steps %u focal %d target %d %d measured %d %d gravity %d %d\n", mOisMode,
            mOisSamples, mOisSteps, static_cast<int>(OisFocalLength()), static_cast<int>(mOisTarget[0]),
            static_cast<int>(mOisTarget[1]), static_cast<int>(mOisMeasured[0]), static_cast<int>(mOisMeasured[1]),
            static_cast<int>(mGravityOffset[0]), static_cast<int>(mGravityOffset[1]));
    out("  config %u APS mode %u reads %llu APS samples %llu target %d measured %d status 0x%x\n", mLensDeviceConfig,
        mApsMode, static_cast<unsigned long long>(mCompletedReads), static_cast<unsigned long long>(mApsSamples),
        static_cast<int>(mApsTarget), static_cast<int>(mApsMeasuredZ), mApsStatusFlags);
}

int CLensCtrlDrv::Start(bool keepState) {
    ++mStarts;
    mRunning = true;
    if (!keepState) {
        mHmdThinning = false;
        mMetaLogCollect = false;
        memset(mLogCounters, 0, sizeof mLogCounters);
        mSensorTemperatureValid = mTemperatureFilterSeeded = false;
        mLastEvent = 0;
        mLastRequestTime = 0;
        mApsStatsReset = mOisStatsReset = true;
        mShort.state = 0;
    }
    if (mFocus) {
        mFocus->Reset();
        mFocus->Start();
        ApsStart(keepState);
    }
    if (mOis) OisStart();
    return 0;
}

int CLensCtrlDrv::Stop() {
    if (mOis) OisStop();
    if (mFocus) ApsStop();
    mMetaLogCollect = false;
    mRunning = false;
    return 0;
}

void CLensCtrlDrv::Suspend() {
    mRunning = false;
    mOisMode = 4;
    ServiceApsRunModeClear();
    mApsMode = 0;
    ShortMonitorReset();
    if (mFocus) ApsInitParameter();
    if (mOis) OisInitParameter();
    MotionInitParameter();
}

void CLensCtrlDrv::MotionInitParameter() {
    mAccelRms = mAccelRmsMaxDuringShort = 0;
    initAdaptiveBandwidthControllerWorkers(&mAbwcWorkers, nullptr);
    GVSInitializeQuaternion(&mReferenceQuat);
    GVSInitializeQuaternion(&mAbwcPrevQuat);
    GVSInitializeQuaternion(&mAbwcOutQuat);
    MotionTranslationInit();
}

// A read still pending counts a miss; the fourth in a row is logged and
// the read asked for again. True when a read is due.
bool CLensCtrlDrv::MissSupervised(uint16_t* count, const char* what) {
    if (mLastEvent == 1) {
        ++*count;
        if (*count < kMissLimit) return false;
        if (DbgLevel() >= kDbgLevelError) CLogger::Print("%s: Too many %s misses (%hu)!\n", Name(), what, *count);
    }
    *count = 0;
    return true;
}

int CLensCtrlDrv::TimerEvent(void*, uint32_t) {
    ++mTicks;
    if (mOisMode == 4 && mApsMode == 0) return 0;
    bool oisWanted = false, apsWanted = false;
    switch (mLensDeviceConfig) {
        case 1:
        case 3:
            if (mOisMode != 4) oisWanted = MissSupervised(&mOisMissCount, "OIS");
            if (mLensDeviceConfig == 3 && mApsMode != 0) apsWanted = MissSupervised(&mApsMissCount, "APS");
            break;
        case 2:
            if (mApsMode != 0) apsWanted = MissSupervised(&mApsMissCount, "APS");
            break;
        case 4:
            if (mSems.event && MissSupervised(&mGcolMissCount, "GCOL")) {
                ruzPooledSemaphoreSignal(mSems.event);
                mLastEvent = 1;
                mLastRequestTime = IspTimeCodeGet();
            }
            break;
        default: break;
    }
    if (oisWanted || apsWanted) {
        // A refused request leaves nothing pending: the next tick asks again.
        // A focus actuator that is the stabiliser too is asked through its
        // position-sensor read, which carries the stabiliser's Hall pair and
        // signals the event semaphore.
        const bool oneChip = mOis && mFocus == static_cast<CAutoFocusDevice*>(mOis) && ApsCapable();
        const uint32_t r = mOis && !oneChip ? mOis->OisTriggerPositionRead()
                           : mFocus         ? mFocus->ApsTriggerPositionRead()
                                            : 1;
        if (r == 0) {
            mLastEvent = 1;
            mLastRequestTime = IspTimeCodeGet();
        }
    }
    ApsInnerLoopCheckSettle(false);
    OisInnerLoopCheckSettle();
    return 0;
}

int CLensCtrlDrv::I2CEvent(void*, uint32_t) {
    mLastEvent = 2;
    if (mScriptCount && ScriptPlaying()) RunAFTestScript(nullptr);
    if (mOisMode == 4 && mApsMode == 0) return 0;
    ++mCompletedReads;
    if (mOis) I2CEventApsOis(nullptr, 0);
    else I2CEventApsOnly(nullptr, 0);
    return 0;
}

float CLensCtrlDrv::FilteredTemperature(float raw) {
    if (!mTemperatureFilterSeeded) {
        mLensTemperatureFiltered = raw;
        mTemperatureFilterSeeded = true;
    }
    mLensTemperatureFiltered += (raw - mLensTemperatureFiltered) * kTemperatureAlpha;
    return mLensTemperatureFiltered;
}

void CLensCtrlDrv::ApsUpdateTemperatureDisturbanceEst(float t) { FilteredTemperature(t); }

// The drivers here decode the completed read in their parse (their
// readings are not taken at the read's completion), so the parse runs on
// every event, not only with an on-chip controller.
void CLensCtrlDrv::I2CEventApsOnly(void*, uint32_t) {
    if (!mFocus) return;
    if (!mSensorTemperatureValid) mLensTemperature = mFocus->GetLensTemperture();
    FilteredTemperature(mLensTemperature);
    int16_t w = 0, e = 0;
    if (ApsCapable()) {
        mFocus->ParseReadAsyncData(false);
        mFocus->ApsGetRawSensorMeasurement(&w, &e, nullptr, false);
    }
    if ((ApsCapable() || mFocus->GcolAvailable()) && ApsRuns(mApsMode))
        RunAps(mApsMode, 0, 0, 0.0f, w, e, mLastRequestTime);
    if (mApsOnChip) mFocus->MakeOnChipControllerGainUpdate();
}

// The pair the read brought, the focus sample, then the stabiliser's step.
void CLensCtrlDrv::I2CEventApsOis(void*, uint32_t) {
    if (!mOis) return;
    int32_t h[2] = {}, b[2] = {};
    mOis->ParseReadAsyncData(false);
    mOis->OisGetRawSensorMeasurement(&h[0], &h[1]);
    mOis->OisGetRawActuatorValue(&b[0], &b[1]);
    mOisDrive[0] = static_cast<int16_t>(b[0]), mOisDrive[1] = static_cast<int16_t>(b[1]);
    if (!mSensorTemperatureValid && mFocus) mLensTemperature = mFocus->GetLensTemperture();
    ApsUpdateTemperatureDisturbanceEst(mLensTemperature);
    int32_t px = 0, py = 0;
    mOis->OisGetLastPositionWoFudge(&px, &py);
    int16_t w = 0, e = 0;
    if (ApsCapable()) mFocus->ApsGetRawSensorMeasurement(&w, &e, nullptr, false);
    if ((ApsCapable() || (mFocus && mFocus->GcolAvailable())) && ApsRuns(mApsMode))
        RunAps(mApsMode, px, py, 0.0f, w, e, mLastRequestTime);
    mOisFrameStatus = static_cast<uint8_t>((mOisFrameStatus & ~1u) | (mOisMissCount < kMissLimit ? 1u : 0u));
    if (mOis->OisGetActuatorIsSaturated()) mOisFrameStatus |= 4;
    mOisHall[0] = static_cast<int16_t>(h[0]), mOisHall[1] = static_cast<int16_t>(h[1]);
    if (mOisModel) mOisModel->UpdateTemperatureModel(mLensTemperatureFiltered);
    OisStep();
    OisHardStopStatus();
    OisPublishPosition(h, px, py);
    // The chip's packet carries the step's stabiliser target too: it goes
    // out after every step while a stabiliser runs, as the chip's own loop
    // or, with the control law here, its open-loop drive takes the target
    // from the packet (an unchanged packet is not sent). A resting
    // stabiliser leaves the bus to the focus loop's readings.
    const bool oisRuns = mOisModel && (mOisModel->QueryOnChipControllerEnabled() || (mOisMode != 0 && mOisMode != 4));
    if (mApsOnChip && mFocus) mFocus->MakeOnChipControllerGainUpdate();
    else if (oisRuns) mOis->MakeOnChipControllerGainUpdate();
    OisLogAppend();
    OisStatsAccumulate();
}

void CLensCtrlDrv::ShortMonitorReset() {
    mShort = {};
    mAccelRms = mAccelRmsMaxDuringShort = 0;
}

// A short is confirmed over five bus events before the drive goes off, the
// drive stays off five more, and the monitor holds off five after the
// re-enable before it looks again.
int CLensCtrlDrv::AssessShortError() {
    CAutoFocusDevice* d = mOis ? static_cast<CAutoFocusDevice*>(mOis) : mFocus;
    int result = 0;
    const auto nowMs = [] {
        return static_cast<double>(ClockToMicroSecondConvert(static_cast<uint32_t>(IspTimeCodeGet()))) / 1000;
    };
    switch (mShort.state) {
        case 0:
            mShort.state = 1;
            mShort.active = false;
            mShortFrameStatus &= ~1u;
            [[fallthrough]];
        case 1: {
            const bool detected = d && (d->IsShortErrorDetected() & 1);
            if (detected && !mShort.active) {
                mShort.start = IspTimeCodeGet();
                ++mShort.count;
                mShort.consecutive = 0;
                mShort.countdown = kShortCountdown;
                CLogger::Print("%s: Short detected; tStart: %f ms\n", Name(), nowMs());
                mShort.state = 2;
            } else if (detected) {
                result = static_cast<int>(d->ClearShortErrorAndDisableOutputDrive());
                mShort.countdown = kShortCountdown;
                CLogger::Print("%s: Short still active; tNow: %f ms\n", Name(), nowMs());
                mShort.state = 3;
            } else if (mShort.active) {
                const uint32_t hz = IspTimestampFrequency();
                const float ms =
                    hz ? static_cast<float>(static_cast<double>(mShort.end - mShort.start) * 1000 / hz) : 0;
                mShort.maxLengthMs = fmaxf(mShort.maxLengthMs, ms);
                mShort.active = false;
                CLogger::Print("%s: Short length: %.1f ms; max: %.1f ms; tot#: %u; accelRMS: %f\n", Name(),
                               static_cast<double>(ms), static_cast<double>(mShort.maxLengthMs), mShort.count,
                               static_cast<double>(mAccelRms));
            }
            if (detected) {
                mShort.active = true;
                mShortFrameStatus |= 1;
            }
            break;
        }
        case 2:
            if (--mShort.countdown == 0) {
                result = d ? static_cast<int>(d->ClearShortErrorAndDisableOutputDrive()) : 0;
                mShort.countdown = kShortCountdown;
                mShort.end = IspTimeCodeGet();
                mShort.state = 3;
            } else {
                mShortFrameStatus |= 1;
            }
            break;
        case 3:
            if (--mShort.countdown == 0) {
                result = d ? static_cast<int>(d->ReEnableOutputDrive()) : 0;
                ++mShort.consecutive;
                if (mShort.consecutive > mShort.maxConsecutive) mShort.maxConsecutive = mShort.consecutive;
                ++mShort.totalReenables;
                mShort.countdown = kShortCountdown;
                CLogger::Print("%s: Short reenable count: %u; maxConsec: %u; tot#: %u\n", Name(), mShort.consecutive,
                               mShort.maxConsecutive, mShort.totalReenables);
                mShort.state = 5;
            }
            break;
        case 5:
            if (--mShort.countdown == 0) mShort.state = 1;
            break;
        default: break;
    }
    return result;
}

void CLensCtrlDrv::GetSessionStats(sSessionStats* out) const {
    if (!out) return;
    *out = {};
    out->shorts = mShort.count;
    if (mShort.count == 0) return;
    out->longestMs = mShort.maxLengthMs;
    memcpy(&out->accelRmsBits, &mAccelRmsMaxDuringShort, sizeof out->accelRmsBits);
    out->flags = 1u | (mShort.active ? 0u : 2u);
}

int CLensCtrlDrv::NewFrame(sMetaData* meta) {
    ++mFrames;
    mApsStatsReset = mOisStatsReset = true;
    mOisFrameStatus = 0;
    mShortFrameStatus = 0;
    if (!meta) return 0;
    // The frame's lux feeds the AF assist's frame mean.
    if (!(mApeHold[0] && mApeHold[1])) {
        ++mApeFrameCount;
        mApeFrameSum += meta->lux;
    }
    return 0;
}

int CLensCtrlDrv::MotionDataProcess(sLCMotionSample* s) {
    ++mSamples;
    if (!s) return 0;
    IspTracePoint(ktrace::kMdpin);
    mLastLargeMotion = s->largeMotion;
    OisMotionDataProcess(s);
    AfAssistMotionDataProcess(s);
    OisHighPassMark(s);
    MotionSampleAps(s);
    IspTracePoint(ktrace::kMdpout);
    return 0;
}

void CLensCtrlDrv::MotionSampleAps(const sLCMotionSample* s) {
    if (mAps) mAps->SetGravity(s->gravity[2]);
    const float* w = s->rotateRates;
    mEs.gyroLast = mApsEndStopCalRunning ? sqrtf(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]) : mEs.gyroLast;
    mEs.gravityLast = mApsEndStopCalRunning ? s->gravity[2] : mEs.gravityLast;
    if (!s->hasAccel) return;
    const float r = sqrtf(s->accel[0] * s->accel[0] + s->accel[1] * s->accel[1] + s->accel[2] * s->accel[2]);
    if (mShort.active) mAccelRmsMaxDuringShort = fmaxf(mAccelRmsMaxDuringShort, fmaxf(mAccelRms, r));
    mAccelRms = r;
    if (mApsEndStopCalRunning) mEs.accelLast = r, mEs.accelMax = fmaxf(mEs.accelMax, r);
    if (mApeAccumEnable && !(mApeHold[0] && mApeHold[1])) {
        ++mApeAccelCount;
        mApeAccelSum += r;
        mApeAccelSumSq += r * r;
    }
    // A large acceleration suspends the stability monitor and drops its
    // events younger than 40 ms uncounted.
    if (fabsf(r * r - 1.0f) > 0.5f) {
        mApsLargeMotionHold = 20;
        const uint64_t now = IspTimeCodeGet();
        for (uint32_t j = 0; j < sStabilityMonitor::kEvents; ++j) {
            const uint32_t age = static_cast<uint32_t>(now) - static_cast<uint32_t>(mSm.eventTime[j]);
            if (mSm.eventActive[j] && ClockToMicroSecondConvert(age) < 40000) mSm.eventActive[j] = false;
        }
    } else if (mApsLargeMotionHold > 0) {
        --mApsLargeMotionHold;
    }
}

void CLensCtrlDrv::SetLogRate(eRadezMotionRate rate) {
    if (rate <= eRadezMotionRate1) {
        mLogRate = rate;
        return;
    }
    if (DbgLevel() >= kDbgLevelWarning) CLogger::Print("%s Invalid log rate: %d\n", Name(), static_cast<int>(rate));
}

void CLensCtrlDrv::ResetAPEStats() {
    mApeAccelSum = mApeAccelSumSq = mApeFrameSum = 0;
    mApeAccelCount = mApeFrameCount = 0;
}

// The variance of running sums can come out a little below 0 by rounding:
// held at 0, so the deviation is never NaN.
void CLensCtrlDrv::GetAPEStats(float* accelStdDev, float* frameMean) const {
    if (!accelStdDev || !frameMean) return;
    const float n = static_cast<float>(mApeAccelCount);
    *accelStdDev = 0;
    if (mApeAccelCount) {
        const float mean = mApeAccelSum / n;
        *accelStdDev = sqrtf(fmaxf(mApeAccelSumSq / n - mean * mean, 0.0f)) * 9.8067f;
    }
    if (mApeFrameCount) *frameMean = mApeFrameSum / static_cast<float>(mApeFrameCount);
}

int CLensCtrlDrv::SensorTemperatureGet() {
    if (!mSensor) return 0;
    const float t = mSensor->SensorTemperatureGet();
    if (t > 2.0f) {
        mSensorTemperatureValid = true;
        mSensorTemperature = mLensTemperature = t;
        return 0;
    }
    if (!mSensorTemperatureValid) return 1;
    if (t > 0) mSensorTemperature = mLensTemperature = t;
    return 0;
}

int CLensCtrlDrv::LensTemperatureGet(int* hundredths) const {
    if (!mFocus) return 1;
    if (hundredths) *hundredths = static_cast<int>(mFocus->GetLensTemperture() * 100.0f);
    return 0;
}

float CLensCtrlDrv::LensTemperature() const { return mFocus ? mFocus->GetLensTemperture() : 0.0f; }

unsigned long long CLensCtrlDrv::SpecialFn(unsigned long long fn, unsigned long long a, unsigned long long b,
                                           unsigned long long c) {
    static constexpr const char* kFn = "SpecialFn";
    switch (fn) {
        case 0: CLogger::Print("%s: %s Force error removed.\n", Name(), kFn); break;
        case 1:
            if (a != 0 || b != 0 || c > 1) break;
            mEsdRecoveryOn = c == 1;
            CLogger::Print(c ? "%s: %s ESD Recovery Mode is Enabled. \n" : "%s: %s ESD Recovery Mode is Disabled. \n",
                           Name(), kFn);
            break;
        case 2:
            if (a != 0 || b != 0 || c > 1) break;
            mDynamicEsBufferOn = c == 1;
            CLogger::Print(c ? "%s: %s Dynamic Electrostatic Buffer is Enabled. \n"
                             : "%s: %s Dynamic Electrostatic Buffer is Disabled. \n",
                           Name(), kFn);
            break;
        case 3:
            if (a == 1) {
                SetOisSimulatedGyroBias(true, static_cast<float>(static_cast<double>(static_cast<int64_t>(b)) / 65536));
            } else if (a == 0) {
                SetOisSimulatedGyroBias(false, 0);
            } else {
                CLogger::Print(
                    "Expected format:  FWOBJECTSPECIALFUNC LensDrv0 %llu 1 <rad-per-sec * 65536> 0) to enable\n", fn);
                CLogger::Print("                  FWOBJECTSPECIALFUNC LensDrv0 %llu 0 0 0) to disable\n", fn);
            }
            break;
        default: break;
    }
    return 0;
}

int CLensCtrlDrv::MoveToPosition(uint16_t position, uint16_t, bool) {
    ++mMoves;
    mLastMove = position;
    mMoved = true;
    return mFocus ? static_cast<int>(mFocus->MoveToPosition(position)) : 0;
}

// The host's stabiliser switch and recentring (1314, 1315), whichever way
// they come: the controller's properties or the lens controller's own.
void CLensCtrlDrv::HostOisProperty(uint32_t id, uint32_t value) {
    if (id == kPropOisRecenter) OisRecenterRequest();
    if (id == kPropOisSwitchEnter && (value == 1 || value == 8)) {
        mHmdThinning = true;  // the logs are thinned while the switch runs
        OisModeSwitchEnter(value);
    }
    if (id == kPropNotSupported) CLogger::Print("Property not supported: 0x%x\n", id);
}

// The host's properties that call one of the driver's operations (booleans
// already 0 or 1); the controller choice arrives only while not streaming.
void CLensCtrlDrv::HostDriverProperty(uint32_t id, uint32_t value) {
    switch (id) {
        case kPropOisTestParam: OisTestParamSet(value); break;
        case kPropOisVerbose: OisVerboseFlag(value != 0); break;
        case kPropOisTestValue: OisTestValueSet(static_cast<int32_t>(value)); break;
        case kPropOisFeedForwardOverride: OisSetFeedForwardOverride(value != 0); break;
        case kPropOisInnerLoop: OisInnerLoopSet(value != 0); break;
        case kPropOisController: OisSelectController(value); break;
        case kPropLogRate: SetLogRate(static_cast<eRadezMotionRate>(value)); break;
        case kPropOisAbwcNight: OisEnableABWCInNightMode(value != 0); break;
        case kPropOisGyroBias: SetOisSimulatedGyroBiasPropertyWriteInterface(value); break;
        case kPropApsController: ApsSelectController(value); break;
        case kPropPowerRegOffset: SetPowerRegOffset(value); break;
        case kPropEflTracking: ApsSetEFLTracking(value != 0, value); break;
        case kPropOffsetCalculation: ApsOffsetCalculationEnable(value != 0); break;
        case kPropOffsetCorrection: EnableOffsetCorrection(value != 0); break;
        case kPropControlArch: ApsControlArchSet(value); break;
        case kPropOpticalOffset: ApsOpticalOffsetSetManual(static_cast<int32_t>(value)); break;
        default: break;
    }
}

void CLensCtrlDrv::SettingSet(uint32_t id, uint32_t value) {
    HostDriverProperty(id, value);
    if (id == kPropInnerLoop) ApsInnerLoopSet(value != 0);
    if (id == kPropInnerLoopGain) ApsILGainSetManual(value);
    if (id == kPropClToOlMapping) mClToOlFocusPosMapping = value != 0;
    if (id == kPropModeSwitch) ApsModeSwitchEnableSet(value != 0);
    if (id == kPropMetaLogCollect) MetaLogCollectSet(value != 0);
    if (id == kPropApsVerbose) ApsVerboseFlag(value != 0);
    if (id == kPropOisRecenter && value) OisRecenterRequest();
    if (id == kPropOisSwitchEnter || id == kPropNotSupported) HostOisProperty(id, value);
    // A refused contact stop keeps the margin and its setting.
    if (id == kPropOisContactStop && OisContactStopValueSet(value) != 0) return;
    for (uint32_t i = 0; i < kSettings; ++i) {
        if (mSettingId[i] != id && mSettingId[i] != 0) continue;
        mSettingId[i] = id;
        mSettingValue[i] = value;
        return;
    }
}

void CLensCtrlDrv::MetaLogCollectSet(bool on) {
    if (on) memset(mLogCounters, 0, sizeof mLogCounters);
    mMetaLogCollect = on;
}

uint32_t CLensCtrlDrv::SettingGet(uint32_t id) const {
    for (uint32_t i = 0; i < kSettings; ++i)
        if (mSettingId[i] == id) return mSettingValue[i];
    return 0;
}
