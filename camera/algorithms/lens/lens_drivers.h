// The lens controller's per-channel drivers and its motion reader: the
// lens-control driver (CLensCtrlDrv) runs the focus loop on the actuator's
// position reads; the AF driver (CLensCtrlAfDrv), in its least form, keeps
// its running flag, its two shared-data slots and its counters, and raises
// the AF-stop report when an asynchronous stop completes; its AF assist
// (CLensCtrlAFAssist, lens_af_assist.h) learns the focus position error; CLCMotion reads the type-200
// motion samples of the lens-motion ring. Commands whose operations come
// with later work keep a setter's values and answer them from the getter.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/focus_device.h"
#include "camera/algorithms/lens/abwc.h"
#include "camera/foundation/maths/control_math.h"
#include "camera/algorithms/lens/lens_af_assist.h"
#include "camera/algorithms/lens/lens_af_assist_record.h"
#include "camera/algorithms/lens/lens_factory_records.h"
#include "camera/algorithms/lens/lens_motion.h"
#include "framework/core/ruz_lock.h"
#include "framework/object/object.h"
#include "ziv/timer.h"

class CApsModelDrv;
class COisModelDrv;
struct sApsCalData;
struct sOisCalData;
struct sInnerLoopParams;
struct idolController_t;
class CImageSensor;
class CIOPRingBuffer;
class CLCSampleLog;
struct sMetaData;
struct sCIspMetaDataShared;

enum eLCSharedPrioLevel : uint32_t { eLCSharedPrio0 = 0, eLCSharedPrio1 = 1, kLCSharedLevels = 2 };

// The frame a lens driver's host metadata describes: its number and its
// exposure window (ISP time codes).
struct sLCFrameInfo {
    uint32_t frame;
    uint64_t start, end;
};

struct sLCOISPosition {
    int32_t x, y;
};

// The AF assist's camera translation along one axis, from its
// accelerometer: velocity (m/s), displacement (mm), the last filtered
// acceleration (m/s²), its band-pass.
struct sLCOisTranslation {
    float velocity, displacement, reserved[2], accel;
    sBiquadFilter lowPass, highPass;
};

// The AF assist's device position: the translation's references (mm),
// its lens target (Q8 µm), the position's extremes and ranges (µm) since
// the record restarted, the high-passed attitude and its worker.
struct sLCOisDevicePos {
    float refDisplacement[2];
    int32_t translationTargetX, translationTargetY;
    float maxX, minX, maxY, minY, rangeX, rangeY;
    _sQuaternion prevQuat, outQuat;
    ABWC_WorkerStruct worker;
    uint32_t sampleCount;
};

// The shared focus data a channel's AF driver fills for its followers:
// when, where its lens stands and the object distance that focuses, and
// whether its focus is locked. `uncertainty` is the record owner's (0
// unless set); a follower uses the record only below 3.0.
struct sLCAfSharedData {
    uint8_t valid;
    uint64_t timeCode;
    int16_t lensPosition;
    float uncertainty;
    int32_t objectDistance;
    uint8_t focusLocked;
    uint32_t focusState;
};

// One step of a lens move: a position on the 0-255 scale, its fraction
// (1/65536) when `fractionValid`, and whether it parks the lens.
struct sLCCmdMoveToPosition {
    uint16_t position;
    uint16_t fraction;
    uint8_t fractionValid;
    uint8_t toRest;
};

// The per-channel lens-control driver: the focus actuator and stabiliser
// it runs, the APS control model of an actuator with a position sensor,
// the 1 kHz tick that asks for a position read and the bus event of its
// completion that runs one control sample (lens_ctrl_drv.cpp; the APS loop
// in lens_ctrl_aps.cpp), the short-circuit monitor and the frame hook.
// Positions, targets and disturbances in 1/256 µm.
class CLensCtrlDrv : public CObject {
public:
    // The event semaphore (the actuator signals it when a position read
    // completed) and the stabiliser's mode-switch one.
    struct sSemaphores {
        volatile unsigned long* event;
        volatile unsigned long* modeSwitch;
    };
    struct sSessionStats {
        uint32_t shorts;
        float longestMs;
        uint32_t accelRmsBits;
        uint32_t flags;
    };
    CLensCtrlDrv(const char* name, CObject* parent, CAutoFocusDevice* focus, COisDevice* ois, CImageSensor* sensor,
                 void* context, sSemaphores sems, unsigned long channel, uint32_t rateHz, void* eventHandler);
    ~CLensCtrlDrv() override;
    using CObject::Info;
    // Its counters and the APS loop's state.
    void Info() const override;
    unsigned long long SpecialFn(unsigned long long fn, unsigned long long a, unsigned long long b,
                                 unsigned long long c) override;
    int Start(bool keepState);
    int Stop();
    void Suspend();
    void MotionInitParameter();
    virtual int TimerEvent(void*, uint32_t);
    virtual int I2CEvent(void*, uint32_t);
    virtual void I2CEventApsOnly(void*, uint32_t);
    virtual void I2CEventApsOis(void*, uint32_t);
    int AssessShortError();
    // 0 with a reading taken; 1 until the sensor first gives one above 2 °C.
    int SensorTemperatureGet();
    float SensorTemperature() const { return mSensorTemperature; }
    int LensTemperatureGet(int* hundredths) const;
    void SetLastTotalCurrent(float af, float ois) { mLastTotalCurrent[0] = af, mLastTotalCurrent[1] = ois; }
    // Packed signed 16-bit OIS X (low) and Y coil drives of the last bus event.
    uint32_t getCurret() const {
        return static_cast<uint16_t>(mOisDrive[0]) | static_cast<uint32_t>(static_cast<uint16_t>(mOisDrive[1])) << 16;
    }
    // A motion sample: the stabiliser's target, the APS loop's gravity
    // and the accelerations' statistics.
    int MotionDataProcess(sLCMotionSample* s);
    void SetLogRate(eRadezMotionRate rate);
    void SetPowerRegOffset(uint32_t v) { mPowerRegOffset = v; }
    void GetSessionStats(sSessionStats* out) const;
    void ResetAPEStats();
    void GetAPEStats(float* accelStdDev, float* frameMean) const;
    bool LcDrvInCloseLoopOrGCOL() const { return mApsMode == 1 || mApsMode == 3 || mApsMode == 6 || mApsMode == 7; }
    // The frame's lens position, when the focus device was moved.
    int UpdateInternalMetaData(sMetaData* meta);
    // The lens fields of the host metadata's input section (temperature,
    // motion, OIS and short status), and the lens byte of its AF section;
    // nothing outside the `bytes` of the record.
    int UpdateHostMetaData(const sLCFrameInfo* frame, const CLCMotionDataRing* ring, uint8_t* host, size_t bytes);
    // The same lens fields from one record into another.
    int CopyHostMetaData(uint8_t* to, size_t toBytes, const uint8_t* from, size_t fromBytes) const;
    // The OIS section (13: its log samples up to the frame and the frame's
    // motion samples), the motion statistics (49), the APS (25) and reduced
    // APS (56) sections when the host turned them on
    // (lens_host_metadata.cpp); false when neither motion section is.
    bool UpdateHostLensSections(const sLCFrameInfo* frame, const CLCMotionDataRing* ring, uint8_t* host, size_t bytes);
    // Those sections from one block into another, where both have them.
    void CopyHostLensSections(uint8_t* to, size_t toBytes, const uint8_t* from, size_t fromBytes) const;
    // One OIS log sample of the bus event, while the OIS section is on.
    void OisLogAppend();
    const CLCSampleLog* OisLog() const { return mOisLog; }
    // One APS log and reduced-log sample of the APS step, while the APS
    // (25) or reduced APS (56) section is on.
    void ApsLogAppend(uint64_t timeStamp, int32_t fb, int16_t apsW, int16_t apsE, int32_t drive);
    // The host's APS trace switch (property 1360): with it on, a line a
    // sample; switching it on dumps the model and the actuator.
    void ApsVerboseFlag(bool on);
    bool ApsVerbose() const { return mApsVerbose; }
    // The input section's OIS fields (mode, requested target, position) and
    // APS fields (mean, modes, flags) for an actuator of each kind.
    void UpdateHostInputLensFields(uint8_t* host, size_t bytes);
    // The bus event's OIS position into the frame's OIS statistics, and the
    // OIS statistics section (51) from them.
    void OisStatsAccumulate();
    void OisStatsWrite(uint8_t* section);
    void OisSettlingStatsWrite(uint8_t* section) const;
    // The APS statistics section (50) from the frame's APS sums.
    void ApsStatsWrite(uint8_t* section);
    const CLCSampleLog* ApsLog() const { return mApsLog; }
    const CLCSampleLog* ApsReducedLog() const { return mApsReducedLog; }
    uint8_t MotionFrameStatus() const { return mMotionFrameStatus; }
    // Set while a host mode switch runs: the logs are thinned.
    void HmdThinningSet(bool on) { mHmdThinning = on; }
    bool HmdThinning() const { return mHmdThinning; }
    // The metadata logs' counters (property 1381 switches their collection
    // on, clearing them): frames whose section took the log's samples,
    // frames with the section off, frames without a log, samples handed
    // to the host; OIS first, APS second.
    struct sMetaLogCounters {
        uint8_t frames, off, noLog;
        uint32_t samples;
    };
    void MetaLogCollectSet(bool on);
    void LogCounted(unsigned log, int samples);
    const sMetaLogCounters& MetaLogCounters(bool aps) const { return mLogCounters[aps ? 1 : 0]; }
    int NewFrame(sMetaData* meta);
    // The per-command operations (command number `op`): the APS ones reach
    // the loop; another setter's values are kept, its getters answer them
    // (0 before any set).
    int OpSet(uint32_t op, uint64_t a, uint64_t b);
    void OpGet(uint32_t op, uint64_t* a, uint64_t* b) const;
    // The object distance and optical focus position of the last step.
    int ApsDistanceGet(int32_t* distance, int32_t* optical = nullptr) const;
    uint32_t ApsModeGet() const { return mApsMode; }
    // The running mode's type for the AF driver's metadata: 2 the loop's
    // position modes (1, 3, 6, 7), 1 the raw drives (2, 4, 9), else 0.
    uint32_t ApsGetModeType() const;
    uint32_t ApsRequestedModeGet() const { return mApsRequestedMode; }
    // The logical focus position for an object distance: none without the
    // APS model, so 0.
    int APSGetZLogicalFocusPosFromObjectDist(int32_t distance, uint32_t mode, int32_t* position) const;
    void AdjacentLensPositionSet(const sLCOISPosition& p) { mAdjacent = p; }
    const sLCOISPosition& AdjacentLensPosition() const { return mAdjacent; }
    int MoveToPosition(uint16_t position, uint16_t step, bool stepped);
    // One step of the AF driver: in the loop's position modes (1, 3, 6, 7)
    // and mode 9 it sets the loop's target over the search limits; in the
    // others it drives the actuator. The position is kept within 0-255.
    int MoveToPosition(const sLCCmdMoveToPosition& cmd);
    float LensTemperature() const;
    // A property's setting: kept per id and read back.
    void SettingSet(uint32_t id, uint32_t value);
    uint32_t SettingGet(uint32_t id) const;
    // The mode-switch semaphore fired: the switch's timer is no longer pending.
    void OisClear() { mOisClearSeen = true, mOisSwitchTimerPending = false; }
    // 0x10 in the status word while a mode switch's timer is pending.
    void OisUpdateVaskelStatus(uint32_t& status) const {
        if (mOisSwitchTimerPending) status |= 0x10;
    }
    // The host-metadata sections this driver fills (OIS 13, APS 25, statistics
    // 49-51, reduced APS 56, AF assist 62), by field number.
    void MetaDataEnable(uint32_t field, bool on) {
        if (field < 64) mMetaData = on ? mMetaData | 1ull << field : mMetaData & ~(1ull << field);
    }
    uint64_t MetaDataFields() const { return mMetaData; }

    // ---- the OIS loop (lens_ctrl_ois.cpp): run modes 0-9 (4 standby),
    // the target from each motion sample (lens_ctrl_ois_motion.cpp), the
    // end stops and the mode switches of still captures.
    static constexpr int32_t kOisStroke = 25600, kOisGravityMargin = 18688;
    void OisInit();
    void OisInitParameter();
    void OisModeSet(uint32_t mode, bool onChip);
    uint32_t OisModeGet() const { return mOisMode; }
    // A mode switch of a still capture: 1 and 8 take over at once; the exit
    // restores the mode before it.
    int OisModeSwitchEnter(uint32_t mode);
    int OisModeSwitchExit();
    bool OisSwitching() const { return mOisSwitchExitArmed; }
    uint32_t OisModeBeforeSwitch() const { return mModeBeforeSwitch; }
    bool OisTransitionPending() const { return mTransitionFromActivePending; }
    bool OisSwitchTimerPending() const { return mOisSwitchTimerPending; }
    void OisPositionSet(int32_t x, int32_t y);
    void OisPositionGet(int32_t* x, int32_t* y, int16_t* hx, int16_t* hy) const;
    // Defaults ±25600, the calibration's end stops (its contact set in
    // mode 5), corrected; with clamp bounded to ±25600.
    void OisHardStopPosGet(int32_t* xMax, int32_t* xMin, int32_t* yMax, int32_t* yMin, bool clamp) const;
    void OisGravityOffsetConstrained(int32_t& x, int32_t& y, bool clamp) const;
    void OisGravityOffsetConstrainedVideo(int32_t& x, int32_t& y, bool wide) const;
    // 0, or 1 (the margin kept) above 100 µm.
    int OisContactStopValueSet(uint32_t um);
    uint32_t OisContactStopValueGet() const { return static_cast<uint32_t>(mContactStopMargin / 256); }
    int32_t OisContactStopMargin() const { return mContactStopMargin; }
    void OisActivePreviewLimitSet(int32_t limit) { mActivePreviewLimit = limit; }
    int32_t OisActivePreviewLimit() const { return mActivePreviewLimit; }
    void OisBoostModeSet(uint32_t mode);
    uint32_t OisBoostModeGet() const { return mBoostMode; }
    void OisTestParamSet(uint32_t which);
    void OisTestValueSet(int32_t value);
    void OisRecenterRequest() { mRecenterRequest = true; }
    void OisTransitionFromActive();
    // The settling measurement after a recentre: 1 once it completed.
    int OisSettlingEstimator(int32_t x, int32_t y);
    // The inner loop: asks the actuator on counts 0, 20, 40, ... while it
    // settles.
    void OisInnerLoopCheckSettle();
    void OisUpdateExternalDisturbanceEst(int32_t a, int32_t b, int32_t c, int32_t d);
    // The stabiliser's control model (a child), with an OIS actuator.
    COisModelDrv* OisModel() const { return mOisModel; }
    // Ids 0-29: the model's controller; past 29 refused with a line.
    void OisSelectController(uint32_t id);
    const int32_t* OisEndStopCorrection() const { return mEndStopCorr; }
    const int32_t* OisDisturbanceEst() const { return mDisturbanceEst; }
    uint32_t OisSettleMeasurements() const { return mSettle.measurements; }
    // Settle, step and residual of X (0-2), then of Y (3-5).
    uint32_t OisSettleTotal(int k) const { return mSettle.total[k % 6]; }
    float OisSettleMean(int k) const { return mSettle.mean[k % 6]; }
    uint32_t OisSettleMaximum(int k) const { return mSettle.maximum[k % 6]; }
    void OisUpdateSettlingStats();
    void SetOisSimulatedGyroBias(bool on, float radPerS);
    void SetOisSimulatedGyroBiasPropertyWriteInterface(uint32_t value);
    void OisEnableABWCInNightMode(bool on);
    void OisSetFeedForwardOverride(bool on);
    // The stabiliser's trace switch (property 1312), kept for the bus
    // event's trace lines.
    void OisVerboseFlag(bool on);
    uint32_t OisDebugFlags() const { return mOisDebugFlags; }
    bool OisEsdRecoveryOn() const { return mEsdRecoveryOn; }
    bool OisDynamicEsBufferOn() const { return mDynamicEsBufferOn; }
    bool OisSettling() const { return mSettle.active; }
    int32_t OisSettleCount(int axis) const { return mSettle.settle[axis & 1]; }
    int32_t OisSettleResidual(int axis) const { return mSettle.residual[axis & 1]; }
    uint8_t OisFrameStatus() const { return mOisFrameStatus; }
    // The sensor's stabiliser record had a non-finite value: not used.
    bool OisCalRejected() const { return mOisCalRejected; }
    void OisInnerLoopSet(bool close);
    int OisInnerLoopState() const { return mOisIlState; }
    uint16_t OisInnerLoopSettleCount() const { return mInnerLoopSettleCount; }
    void OisMotionDataProcess(sLCMotionSample* s);
    void OisHighPassMark(sLCMotionSample* s) const;
    // The focus loop's share of a motion sample: gravity, the end-stop
    // calibration's motion, the acceleration statistics and the large-motion hold.
    void MotionSampleAps(const sLCMotionSample* s);
    // The lens shift (Q8 µm) of an orientation relative to the reference.
    void OisMotionDataToTarget(const _sQuaternion* q, int32_t* x, int32_t* y) const;
    // Q8 µm: the actuator's effective focal length, or the module's.
    int32_t OisFocalLength() const;
    const int32_t* OisTarget() const { return mOisTarget; }
    const int32_t* OisMeasured() const { return mOisMeasured; }
    const int32_t* OisSag() const { return mOisSag; }
    const int32_t* OisGravityOffset() const { return mGravityOffset; }
    const int32_t* OisActiveOffset() const { return mActiveOffset; }
    void OisGravityOffsetSet(int32_t x, int32_t y) { mGravityOffset[0] = x, mGravityOffset[1] = y; }
    void OisDisturbanceEstSet(int32_t x, int32_t y) { mDisturbanceEst[0] = x, mDisturbanceEst[1] = y; }
    const ABWC_WorkerStruct& OisAbwcWorkers() const { return mAbwcWorkers; }
    const ABWC_wSettleTimer_WorkerStruct& OisNightWorkers() const { return mNightAbwcWorkers; }
    uint32_t OisSamples() const { return mOisSamples; }
    uint32_t OisSteps() const { return mOisSteps; }
    // The AF assist's share of a motion sample (with a focus actuator):
    // the camera's translation from the accelerometer, the device position
    // from the attitude (lens_ctrl_ois_translation.cpp).
    void AfAssistMotionDataProcess(const sLCMotionSample* s);
    void OisCameraTranslationCalculation(sLCOisTranslation* t, float accelG);
    void OisMotionTranslationToTarget(sLCOisDevicePos* p);
    void OisUpdateDevicePos(const _sQuaternion* q, sLCOisDevicePos* p, double dtS);
    // The larger axis of the device position's range since its restart.
    float GetDevicePosChangeForDepth() const;
    void ResetDepthDevicePos();
    void MotionTranslationInit();
    const sLCOisDevicePos& DevicePos() const { return mDevicePos; }
    const sLCOisTranslation* Translation() const { return mTranslation; }
    bool OisPositionHeld() const { return mOisPositionHeld; }
    bool OisModeLocked() const { return mOisModeLock; }
    uint32_t OisCachedMode() const { return mCachedOisMode; }

    // ---- the APS loop (lens_ctrl_aps.cpp)
    enum : uint32_t {
        kApsHardSaturation = 0x2,
        kApsEndStopTimeout = 0x4,
        kApsEndStopMotion = 0x8,
        kApsInstability = 0x10,
        kApsLargeEndStopOffset = 0x20,
        kApsOffsetNotCalibrated = 0x80,
        kApsBackupMode = 0x100,
        kApsSaturationCheckFailed = 0x200
    };
    static constexpr int32_t kApsTargetLimit = 256000;
    // The result of the last start-up check (end-stop calibration or a
    // failed saturation check), as the host reads it.
    struct sStartupCalStats {
        uint8_t zero[2], offsetCalDone, pad0;
        uint32_t mode;
        uint8_t hard, pad1[3];
        float offset[4];  // µm: the estimate twice, then its other two outputs
        float gyroVariance, accelVariance, accelMax, gravityRange;
        uint32_t statusFlags;
        int32_t amplitude[3];
    };
    static_assert(sizeof(sStartupCalStats) == 60);
    // The end-stop calibration (lens_ctrl_endstop.cpp): one step a sample
    // while it runs, with the actuator's own position.
    void ApsEndStopCalibration(int32_t devZ);
    bool ApsEndStopCalRunning() const { return mApsEndStopCalRunning; }
    bool ApsOffsetCalDone() const { return mApsOffsetCalDone; }
    uint32_t ApsEndStopStep() const { return mEs.step; }
    int16_t ApsEndStopRawCommand() const { return mEs.rawCommand; }
    float ApsEndStopBestMean() const { return mEs.bestMean; }
    // Lens command 30: the focus actuator's PWM modes (OIS, focus).
    void PWMModeset(int8_t ois, int8_t focus);
    // The calibrations' trace lines; no host command turns them on.
    void ApsCalVerboseSet(bool on) { mApsCalVerbose = on; }
    int16_t OnChipRampCount() const { return mOnChipRampCount; }
    const sStartupCalStats& ApsStartupCalStats() const { return mApsStartupCalStats; }
    void ApsInit();
    void ApsInitParameter();
    void ApsStart(bool keepTarget);
    void ApsStop();
    // 0; 1 for a mode past 9 (nothing changes).
    int ApsModeSet(uint32_t requested);
    void ApsAutoModeUpdate(uint32_t requested);
    void ApsActuatorSetting(bool ringing, bool clamp, uint32_t runMode);
    void ApsNewModeSetting(uint32_t mode, bool autoStarted);
    void ApsGcolSetting(bool fromOpen);
    // The host's closed-loop target, clamped to ±256000.
    void ApsPositionSet(int32_t position);
    // The focus-lock distance (1/256 units): 1 for one below 256, whose
    // inverse has no value.
    int ApsDistanceSet(int32_t distance);
    // The host's raw drive: the loop leaves for the raw mode (2) unless it
    // is in a raw mode (2, 4, 9) already; the next sample applies it.
    void ApsActuatorSet(int16_t raw);
    // The stabiliser's raw drive: its loop off (mode 0), the pair applied.
    void OisActuatorSet(int32_t x, int32_t y);
    // The APS host commands (lens_ctrl_aps_host.cpp). The inner-loop gain
    // (1/256) reaches the chip only with the loop closed and a change of
    // more than 0.2.
    void ApsILGainSet(uint32_t gain256);
    // 0 with the raw drive in `raw`; 1 without a record or an APS or
    // gravity-compensated actuator (a line).
    int ApsActuatorGet(int16_t* raw) const;
    void ApsAfeBiasOn(bool on);
    void ApsFocusOffsetOverwrite(int32_t offset, bool flag);
    // The host's raw offsets: W, E and the temperature x 256 in the first
    // word's low 16-bit fields, the raw drive, the stabiliser's X and Y.
    void ApsRawOffset(uint64_t offsets, uint64_t drive, uint64_t oisX, uint64_t oisY);
    void APSClampingModeSet(uint32_t mode);
    uint32_t APSClampingModeGet() const { return mApsClampingMode; }
    // The host's recalibration record (50 bytes at least, else 1 with a
    // line): the module's block is kept, its method applied.
    int ApsRecalibrationDataSet(const uint8_t* info, uint32_t size);
    struct sApsRecalibration {
        int16_t e, w, raw;
        uint8_t method;
        float temperature, temperature2, oisX, oisY;
        int32_t focusOffset;
    };
    const sApsRecalibration& ApsRecalibration() const { return mApsRecal; }

    // ---- the AF test script (lens_test_script.cpp): one command a line
    // of up to eight numbers, played one command per bus event.
    struct sLCScriptCmd {
        uint32_t code;
        int32_t a, b, c;  // 1/256 µm
        int32_t d, e, f, g;
    };
    static_assert(sizeof(sLCScriptCmd) == 32);
    // 0; -1 no memory, -2 a script is running, -5 invalid parameters (none,
    // or a text not wholly inside the host's shared window). `append` adds
    // to the commands loaded; the last argument is not used.
    int CmdAFTestScriptSet(unsigned long channel, uint64_t size, uint32_t textAddress, uint32_t append, bool);
    // The number of values of one line (base 10: numbers with a fraction
    // into doubles; base 0: integers into 32-bit words; other bases count).
    static int ParseScriptCmd(char* line, void* values, int maxValues, int base);
    void RunAFTestScript(void*);
    bool ScriptPlaying();
    // Property 1840: a read (or value 3) answers whether the script runs;
    // 0 frees it, 1 (re)starts it, 2 stops it. Written with a stabiliser
    // model: 1314 (1 or 8) enters its mode switch, 1315 asks for a
    // recentring; 1336 is logged as not supported. Other ids: 0.
    int PropertyAccess(uint32_t id, uint32_t value, bool write);
    void HostOisProperty(uint32_t id, uint32_t value);
    void HostDriverProperty(uint32_t id, uint32_t value);
    // The field calibration's edge: the index found plus 10, or 10 (also
    // for fewer than 14 values). A task pause of 1 ms a sample.
    static int Convolution(const float* values, int count, float scale);
    uint32_t ScriptCount() const { return mScriptCount; }
    uint32_t ScriptIndex() const { return mScriptIndex; }
    const sLCScriptCmd* Script() const { return mScript; }
    // ---- factory calibrations, each blocking the task for its whole run
    // (lens_ctrl_field_cal.cpp, lens_ctrl_plant_cal.cpp). The commands
    // take the caller's result area (1 without one); without APS it is
    // left as it was.
    int ApsFieldCalibration(sLCApsFieldCalibration* area);
    void FieldEndstopCalibration(sLCApsFieldCalibration* out);
    // The host's earlier result: its offsets applied and its running
    // means kept when the module's serial number is the record's.
    int ApsFieldCalibrationSet(const sLCApsFieldCalibration* record);
    const sLCApsFieldCalibration& FieldCalibrationHistory() const { return mFieldHistory; }
    int AfIdentCalibration(sLCAfIdentCalibration* area);
    void AFPlantCal(sLCAfIdentCalibration* out);
    // The gel fit over `count` step samples: 0, or 1 without real or with
    // unstable roots.
    static int AFPlantGelCal(const float* samples, int count, float* fit, float base, float final, float frequency,
                             float q);
    // The phase scan of the step response s[0..count) around f0 (Hz): 1
    // with the frequency and magnitude, 0 without a crossing.
    static int AFPlantPhaseScan(const float* s, int count, float base, float final, float f0, float* frequency,
                                float* magnitude);
    // The stabiliser's calibrations (lens_ctrl_vaskel_cal.cpp): with an
    // APS focus actuator the result area is filled (zeros but the
    // temperature flag without a stabiliser), else left as it was.
    int VskIdentCalibration(sLCVskIdentCalibration* area);
    void VaskelPlantCal(sLCVskIdentCalibration* out);
    int VskEndStopCalibration(sLCVskEndStopCalibration* area);
    void VaskelEndStopCal(sLCVskEndStopCalibration* out);
    // The position sensor's crosstalk with the lens shift
    // (lens_ctrl_aps_intr_cal.cpp), filled as the two above.
    int ApsVskIntrCalibration(sLCApsVskIntrCalibration* area);
    void APSVAskelCal(sLCApsVskIntrCalibration* out);
    // The chip's own position loop (lens_ctrl_inner_loop.cpp): its
    // machine's events (stop, start, enable, settled, disable) and states.
    enum : int { kIlStop = 0, kIlStart = 1, kIlEnable = 2, kIlSettled = 3, kIlDisable = 4 };
    enum : int { kIlStopped = 0, kIlStoppedWanted = 1, kIlOpen = 16, kIlClosed = 17, kIlSettling = 18 };
    // Event 2 (enable) unless the loop is blocked or the backup mode
    // holds; event 4 (disable). Nothing without the machine.
    void ApsInnerLoopSet(bool enable);
    // Every tick, and forced after a calibration: while settling, asks the
    // chip every 20th call (each call when forced) and closes the loop
    // once it answers settled.
    void ApsInnerLoopCheckSettle(bool force);
    // The host's inner-loop gain in 1/256 units, from then on in place of
    // the controller's.
    void ApsILGainSetManual(uint32_t value);
    // The machine's state; 0x7FFFFFFF without one.
    int InnerLoopState() const;
    float ApsInnerLoopGain() const { return mApsInnerLoopGain; }
    uint16_t ApsSettleCounter() const { return mApsSettleCounter; }
    // The machine's actions: 0, or -1 when the chip refused (a line).
    static int ApsInnerLoopEnable(void* self);
    static int ApsInnerLoopDisable(void* self);
    static int ApsInnerLoopClose(void* self);
    void RunAps(uint32_t mode, int32_t oisX, int32_t oisY, float f, int16_t apsW, int16_t apsE, uint64_t timeStamp);
    void ApsUpdateTemperatureDisturbanceEst(float t);
    void ApsOutputDisturbanceSet(int32_t z) { mApsOutputDisturbance = z; }
    void ApsInputDisturbanceSet(int32_t u) { mApsInputDisturbance = u; }
    void OisInputDisturbanceSet(int32_t x, int32_t y) {
        mOisInDist[0] = x, mOisInDist[1] = y, mOisOutDist[0] = mOisOutDist[1] = 0;
    }
    void OisOutputDisturbanceSet(int32_t x, int32_t y) {
        mOisOutDist[0] = x, mOisOutDist[1] = y, mOisInDist[0] = mOisInDist[1] = 0;
    }
    bool APSGetLargeTrackingError() const { return mApsLargeTrackingError > 3.0f; }
    // The AF assist's frame summary into the APS auxiliary record (76
    // bytes, the host's AF-assist section with its version byte) when that
    // section is on; its depth, confidence, raw error and correction kept.
    void ApsUpdateEstimatorStates(const sLCPFLEstimatorState* state);
    static constexpr size_t kApsAuxBytes = 76;
    const uint8_t* ApsAuxRecord() const { return mApsAux; }
    const float* ApsEstimatorState() const { return mApsEstimatorState; }
    // The large-motion flag of the newest motion sample.
    bool LastLargeMotion() const { return mLastLargeMotion; }
    bool ApsTopEndBufferAdj() const { return mApsTopEndBufferAdj; }
    void ApeAccumEnableSet(bool on) { mApeAccumEnable = on; }
    void ApeHoldSet(uint32_t i, bool on) {
        if (i < 2) mApeHold[i] = on;
    }
    // The offset-correction scheme (0-4): which of the start-up checks the
    // next closed-loop samples run (the end-stop calibration's share is
    // counted as done until its own work).
    void ApsOffsetSelectCorrMode(uint32_t scheme);
    void ApsSaturationCheck(int16_t apsW, int16_t apsE);
    void ApsUpdateStabilityMonitor(int32_t target, int32_t feedback, int32_t openLoop);
    void ApsResetStabilityMonitor();
    void APSDoModeSwitch(bool fromMonitor);
    // On instability the monitor switches to the backup mode (6).
    void ApsModeSwitchEnableSet(bool on) { mApsModeSwitchEnable = on; }
    bool ApsModeSwitchEnabled() const { return mApsModeSwitchEnable; }
    // The host's offset-calibration parameters (44 bytes, little endian):
    // the scheme, the force-backup and end-stop request bytes, the
    // estimator word, the switching threshold (set: Q8 µm; get: µm), the
    // saturation margins, the end-stop calibration's steps, its search step
    // and variance limit (set: 1/256; get: whole units).
    struct sOffsetEstCal {
        uint32_t scheme;
        uint8_t forceBackup, endStopRequest, zero[2];
        uint32_t estimatorWord;
        int32_t threshold, highMargin, lowMargin;
        uint32_t timeoutSteps, firstCommandStep, settleSteps, searchStep, varianceLimit;
    };
    static_assert(sizeof(sOffsetEstCal) == 44);
    // 0; 1 (nothing changes) without APS or for a margin outside 0..2046.
    int ApsOffsetCalParamSet(const sOffsetEstCal& c);
    int ApsOffsetCalParamGet(sOffsetEstCal* c) const;
    bool ApsInstability() const { return mApsInstability; }
    bool ApsSaturationCheckRunning() const { return mSat.running; }
    int32_t ApsModeSwitchTargetDelta() const { return mApsModeSwitchTargetDelta; }
    // The APS position read-back, as the host's record holds it from its
    // byte 12 on (positions in 1/256 µm).
    struct sApsPositionRecord {
        int32_t measured, device;  // the step's measured Z and the actuator's own
        int16_t sensorE, sensorW;
        uint32_t zero[2];
        int32_t zOffset;      // the actuator's
        int32_t temperature;  // filtered, × 256
        int32_t ois[2];       // the stabiliser's position, 0 without one
        int32_t openLoop, target;
        int32_t oisZEstimate[2];  // the actuator's last OIS-derived Z estimate
    };
    static_assert(sizeof(sApsPositionRecord) == 52, "the host record's bytes 12 to 63");
    void ApsPositionGet(sApsPositionRecord* r) const;
    int32_t ApsTarget() const { return mApsTarget; }
    bool ApsIdolAvailable() const { return mApsIdolAvailable; }
    int32_t ApsTargetOpenLoop() const { return mApsTargetOpenLoop; }
    int32_t ApsFocusDistance() const { return mApsFocusDistance; }
    int32_t ApsMeasured() const { return mApsMeasuredZ; }
    uint32_t ApsStatusFlags() const { return mApsStatusFlags; }
    bool ApsEflFocusLock() const { return mApsEflFocusLock; }
    // The sensor's APS record by source (0-2, the record in use 0 at
    // first): the loop is set up again on the one taken.
    void ApsSelectCalibrationSource(uint32_t source);
    uint32_t ApsGetCalibrationSource() const { return mApsCalibrationSource; }
    uint64_t ApsSamples() const { return mApsSamples; }
    uint64_t CompletedReads() const { return mCompletedReads; }
    uint32_t LensDeviceConfig() const { return mLensDeviceConfig; }
    uint16_t ApsMisses() const { return mApsMissCount; }

    CAutoFocusDevice* Focus() const { return mFocus; }
    // The APS control model (a child), for an actuator with a position sensor.
    CApsModelDrv* ApsModel() const { return mAps; }
    unsigned long Channel() const { return mChannel; }
    const sSemaphores& Semaphores() const { return mSems; }
    COisDevice* Ois() const { return mOis; }
    CImageSensor* Sensor() const { return mSensor; }
    bool Running() const { return mRunning; }
    uint64_t Ticks() const { return mTicks; }
    uint32_t SamplesSeen() const { return mSamples; }
    uint32_t Frames() const { return mFrames; }
    uint32_t Moves() const { return mMoves; }
    uint16_t LastMove() const { return mLastMove; }
    float AfTotal() const { return mLastTotalCurrent[0]; }

    static constexpr uint32_t kOps = 86;
    // Where the shared input section's lens fields lie (section 0) and the
    // AF section's lens byte (section 3).
    static constexpr size_t kInTemperatureAt = 0x150, kInMotionStatusAt = 0x1A4, kInOisStatusAt = 0x1A8,
                            kInZeroAt = 0x1D0, kInShortStatusAt = 0x306, kAfLensByteAt = 0xD40;

private:
    static constexpr uint32_t kSettings = 48;
    static constexpr uint16_t kMissLimit = 4;
    bool ApsRuns(uint32_t mode) const { return mode >= 1 && mode <= 9 && mode != 5 && mode != 8; }
    bool ApsCapable() const { return mFocus && mFocus->ApsAvailable(); }
    bool MissSupervised(uint16_t* count, const char* what);
    float FilteredTemperature(float raw);
    bool ApsCalibrationLoad();
    void ApsClosedLoopStep(int32_t fb, int32_t olZ, bool wasCalibrating, int32_t* drive);
    void ApsFocusLock();
    void ApsSaturationCheckReset();
    void ApsStabilityWindows(float errUm, float olUm);
    void ApsStabilityEvents(int32_t zNear);
    void ApsFrameSums(int32_t pos, int32_t z, int16_t apsW, int16_t apsE);
    void ShortMonitorReset();
    void ApsInnerLoopCreate();
    void ApsEndStopCalibrationReset();
    void ApsEndStopOptionsLoad();
    void ApsEndStopSend(float command);
    void ApsEndStopFirstCommand(uint32_t k);
    void ApsEndStopSearch(uint32_t k);
    void ApsEndStopTrace(const char* how) const;
    void ApsEndStopSucceeded();
    void ApsEndStopTimedOut();
    void ApsStartupCalStatsWrite();
    void ApsInnerLoopDelete();
    void ApsInnerLoopPost(int event);
    bool ApsInnerLoopStartGain(sInnerLoopParams* p);
    bool InnerLoopIn(int state) const { return mApsInnerLoopFsm && InnerLoopState() == state; }
    void ApsTargetGainUpdate(int32_t target);
    void ApsTargetControllerUpdate(int32_t target);
    void ApsSetVEModel(const idolController_t& c);
    void ApsSelectControllerRunTime();
    void ApsSelectController(uint32_t version);
    void ApsSetOnChipController();
    void ApsGetDistForEFLTracking();
    void ApsSetEFLTracking(bool lock, uint32_t intent);
    void EnableOffsetCorrection(bool on);
    void ApsOffsetCalculationEnable(bool on);
    void ApsControlArchSet(uint32_t arch);
    void ApsOpticalOffsetSetManual(int32_t value);
    void ApsRecalibrationApply(uint32_t project);
    int ScriptLoad(unsigned long channel, char* text, uint64_t size, bool append);
    void ScriptFree();
    void ScriptCommandRun(const sLCScriptCmd& c);
    void FactoryIdentity(float* temperature, char* serial);
    int32_t FactorySample(int32_t drive, float temperature, int16_t* w, int16_t* e);
    void FactoryReadSensor(int16_t* w, int16_t* e);
    bool FactoryMoved();
    void FactoryDevicePowerOff();
    void FieldSweep(int32_t start, int32_t end, float temperature, float scale, sLCApsFieldCalibration* out);
    void FieldGravityFit(int32_t zEnd, sLCApsFieldCalibration* out);
    int FactorySign() const;
    bool FactoryStepRun(int32_t base, float temperature, float* s, int32_t* final, uint32_t* status);
    void FactoryBiasOff();
    void VskStoredCalibration(sOisCalData* cal);
    bool VskPrepare(float* temperature, char* serial, uint32_t oisRunMode);
    void VskMove(int32_t x, int32_t y);
    void VskSample(int32_t* position, int32_t* drive);
    void VskFinish();
    void VaskelPlantRun(sLCVskIdentCalibration* out, int32_t* y, const float* storedF, const float* storedQ);
    int32_t VskSweep(int axis, int32_t from, int sign, int32_t* last);
    bool ApsIntrPass(int16_t drive, float temperature, bool reverse, double* x, double* y, double* zc, double* z,
                     int16_t* w, int16_t* e);
    int16_t ApsIntrFocusTo(int32_t target, float temperature);
    void ApsIntrResult(sLCApsVskIntrCalibration* out, const double (*x)[9], const double (*y)[9], const double (*zc)[9],
                       const double (*z)[9], const float* g, double pa, double pb);
    bool VskStopSettle(int axis, int32_t* stop);

    void OisStart();
    void OisStop();
    void OisPark();
    void OisUnpark();
    void OisStep();
    void ServiceApsRunModeClear() const;
    bool OisStatusWindow() const;
    void OisHardStopStatus();
    void OisPublishPosition(const int32_t h[2], int32_t px, int32_t py);
    int32_t OisSaturate(double v) const;

    sApsRecalibration mApsRecal = {};
    sLCApsFieldCalibration mFieldHistory = {};
    int32_t mFieldOis[2] = {};  // the OIS position a sweep starts from without a stabiliser
    uint64_t mApsMotionIndex = 0;
    double mVskNextSample = 0;  // s: the stabiliser calibrations' sample grid
    bool mApsCalVerbose = false;
    uint32_t mApsClampingMode = 0;
    sLCScriptCmd* mScript = nullptr;
    uint32_t mScriptCount = 0, mScriptRunning = 0, mScriptIndex = 0;
    _ruz_mutex mScriptLock = {};

    CAutoFocusDevice* mFocus;
    CApsModelDrv* mAps = nullptr;
    sApsCalData* mApsCal = nullptr;
    COisDevice* mOis;
    CImageSensor* mSensor;
    void* mContext;
    sSemaphores mSems;
    unsigned long mChannel;
    uint32_t mLensDeviceConfig = 0, mOisMode = 4, mApsMode = 0, mApsRequestedMode = 0, mLastEvent = 0;
    uint64_t mLastRequestTime = 0;
    uint16_t mOisMissCount = 0, mApsMissCount = 0, mGcolMissCount = 0;
    float mLensTemperature = 25, mLensTemperatureFiltered = 25, mSensorTemperature = 0;
    bool mSensorTemperatureValid = false, mTemperatureFilterSeeded = false;
    float mLastTotalCurrent[2] = {};
    uint32_t mPowerRegOffset = 0xFFFFFFFF;
    eRadezMotionRate mLogRate = eRadezMotionRate200;
    bool mMetaLogCollect = false, mApsStatsReset = true, mOisStatsReset = true;
    sMetaLogCounters mLogCounters[2] = {};
    uint8_t mOisFrameStatus = 0, mShortFrameStatus = 0;
    int16_t mOisDrive[2] = {};
    int32_t mOisInDist[2] = {}, mOisOutDist[2] = {};
    // The short-circuit monitor: its state, countdown (bus events) and record.
    struct {
        uint32_t state, countdown;
        bool active;
        uint64_t start, end;
        uint32_t consecutive, maxConsecutive, totalReenables, count;
        float maxLengthMs;
    } mShort = {};
    float mAccelRms = 0, mAccelRmsMaxDuringShort = 0;
    float mApeAccelSum = 0, mApeAccelSumSq = 0, mApeFrameSum = 0;
    uint32_t mApeAccelCount = 0, mApeFrameCount = 0;
    bool mApeHold[2] = {}, mApeAccumEnable = false;
    bool mLastLargeMotion = false;
    uint8_t mApsAux[kApsAuxBytes] = {};
    float mApsEstimatorState[4] = {};

    // The APS loop's state.
    int16_t mApsRawActuator = 0, mApsSensorE = 0, mApsSensorW = 0, mApsManualRawValue = 0;
    int32_t mApsDriveErrorFiltered = 0, mApsMeasuredZ = 0, mApsOpticalFocusPos = 0, mApsObjectDistance = 0;
    int32_t mApsOpenLoopZ = 0, mApsDeviceZ = 0, mApsTarget = 0, mApsTargetOpenLoop = 0, mApsFocusDistance = 25600;
    int32_t mApsDriveResidual = 0, mApsOutputDisturbance = 0, mApsInputDisturbance = 0, mApsLastU = 0;
    // One sample of the trace: what the step had beside the loop's state.
    struct sApsTraceSample {
        uint64_t timeStamp;
        uint32_t mode;
        int16_t apsW, apsE;
        int32_t command, drive;
    };
    void ApsVerboseTrace(const sApsTraceSample& s) const;
    bool mApsVerbose = false;
    uint32_t mOisDebugFlags = 0, mApsCalibrationSource = 0;
    bool mApsTargetFromHost = false, mApsIdolAvailable = false, mApsFeedForward = false, mApsOnChip = false;
    bool mApsForceBackupMode = false, mApsInnerLoopBlocked = false, mApsOffsetCalDone = true;
    bool mApsEflFocusLock = false, mApsEflTrackingAvailable = false;
    uint32_t mFocusNowIntent = 0;
    bool mClToOlFocusPosMapping = false;  // a lens move's position goes through the actuator's Z-to-open-loop map
    uint32_t mApsStatusFlags = kApsOffsetNotCalibrated;
    uint64_t mApsSampleCount = 0, mApsSamples = 0, mCompletedReads = 0;
    float mApsLargeTrackingError = 0;
    // Per-frame sums of position and error (µm).
    struct {
        float p, p2, e, e2, maxError, maxP, minP, z, w, e_, current, maxCurrent, maxTotal;
    } mApsSums = {};
    // Per-frame sums of what the optics make of each step's position (the
    // actuator's units; 64 bits, so no frame's sum wraps).
    struct {
        int64_t distance, optical, efl, ddf, openLoop;
        float temperature;
    } mApsOpticsSums = {};
    // The sensor saturation check: its extremes, limits (E low, E high, W
    // low, W high), amplitudes and progress.
    struct {
        int16_t minE, minW, maxE, maxW;
        int32_t limits[4];
        int16_t amplitude[3];
        uint32_t samples, counter;
        bool hard, requested, running, done;
    } mSat = {};
    // The stability monitor: windows of 16 errors and open-loop positions
    // (µm) with their running sums, the peak tracking, and the table of
    // oscillation events that count once 40 ms old.
    struct sStabilityMonitor {
        static constexpr uint32_t kWindow = 16, kEvents = 100;
        int32_t lastTarget, stepSize, count;
        float errorAtStep, peakToPeak, errorMin, errorMax, errorStd, errorMean, errorSum, errorSumSq;
        float olStd, olMean, olSum, olSumSq;
        float errorWin[kWindow], errorWin2[kWindow], olWin[kWindow], olWin2[kWindow];
        bool eventActive[kEvents];
        uint64_t eventTime[kEvents];
        uint16_t eventIndex, windowIndex;
        uint32_t degraded, stepSeen;
        bool oscillating;
    } mSm = {};
    int32_t mApsTopGuardZ = 0, mApsLargeMotionHold = 2, mApsModeSwitchTargetDelta = 0;
    bool mApsInstability = false, mApsModeSwitchEnable = false, mApsTopEndBufferAdj = false;
    bool mApsAutoOffsetCal = false, mApsOffsetCalcEnable = false, mApsOffsetCorrEnable = false;
    uint32_t mApsOffsetCorrMode = 0, mApsEstimatorWord = 4000;
    // The inner loop: its machine, the settle calls since it was enabled,
    // the gain last given to the chip and the host's own.
    void* mApsInnerLoopFsm = nullptr;
    uint16_t mApsSettleCounter = 0;
    float mApsInnerLoopGain = 0, mApsInnerLoopGainManual = 0;
    bool mApsInnerLoopGainOverride = false;
    bool mApsEndStopCalRequested = false, mApsEndStopCalRunning = false;
    // The end-stop calibration: its step, parameters, windows of the last
    // 24 positions (µm), accelerations and rotation rates, the motion it
    // saw, its commands and the best resting position.
    struct sEndStopCal {
        static constexpr uint16_t kWindow = 24;
        struct sWindow {
            float value[kWindow], square[kWindow], sum, sumSq, mean, variance;
            void Add(uint16_t i, float v);
        } z, a, g;
        uint32_t step, timeoutSteps, firstCommandStep, settleSteps, firstSentStep;
        int16_t endStopBz, firstCommand, rawCommand;
        uint16_t index;
        float window[2], command, searchStep, varianceLimit, bestVariance, bestMean;
        float accelLast, accelMax, gyroLast, gravityLast, gravityMin, gravityMax;
        bool directCommand, noSwitchOnTimeout;
    } mEs = {};
    int32_t mApsEndStopDirection = -1;
    float mApsSwitchThreshold = 40.0f;
    sStartupCalStats mApsStartupCalStats = {};
    // The off-chip loop's origin, drive offset, re-anchor point and hold.
    int32_t mClRef = 0, mClDriveOffset = 0, mClStart = 0, mClHoldCount = 0;
    bool mClReinit = false, mHoldAtNeutral = false;
    int16_t mOnChipRampCount = 0, mOnChipRampStart = 0;

    bool mRunning = false, mOisClearSeen = false;
    uint32_t mStarts = 0, mSamples = 0, mFrames = 0, mMoves = 0;
    uint16_t mLastMove = 0;
    uint64_t mTicks = 0, mMetaData = 0;
    uint32_t mSettingId[kSettings] = {};
    uint32_t mSettingValue[kSettings] = {};
    uint64_t mOps[kOps][2] = {};
    bool mMoved = false;
    uint32_t mRingSeen = 0;
    uint32_t mMovesSeen = 0;  // moves counted into a frame's lens-update flag
    CLCSampleLog* mOisLog = nullptr;
    // The frame's OIS statistics (µm; Q8 positions divided out).
    struct {
        uint64_t n;
        float x, y, r, r2, d, d2, maxD, maxR, minR, minStop, power, maxCurrent, maxTotal;
        uint32_t bins[6];
        float errorX, errorY;  // target less measured
    } mOisSums = {};
    CLCSampleLog* mApsLog = nullptr;
    CLCSampleLog* mApsReducedLog = nullptr;
    bool mHmdThinning = false;
    uint8_t mMotionFrameStatus = 0;

    // The OIS loop's state (Q8 µm, X then Y).
    sOisCalData* mOisCal = nullptr;
    COisModelDrv* mOisModel = nullptr;
    uint32_t mBoostMode = 0, mModeBeforeSwitch = 4, mCachedOisMode = 4, mTestParamSelect = 4;
    bool mOisSwitchExitPending = false, mOisSwitchExitArmed = false, mOisSwitchTimerPending = false;
    bool mOisPositionHeld = false, mPositionSetWhileLocked = false, mOisModeLock = false;
    bool mEndStopCorrOn = false, mEsDetectionOn = false, mRecenterRequest = false, mResetReferences = true;
    bool mTransitionFromActivePending = false, mAlignmentOn = false, mGyroPredictionOn = true;
    bool mUseAdaptiveHPFQuaternionLatched = false, mNightLatchRequested = false, mAbwcNightEnable = true;
    bool mTestLimitOn = false, mTestTargetLimitOn = false, mSimGyroBiasOn = false, mOisCalRejected = false;
    int32_t mTestLimit = 0, mTestTargetLimit = 0;
    int32_t mOisTarget[2] = {}, mOisMeasured[2] = {}, mGravityOffset[2] = {}, mActiveTarget[2] = {};
    // The drive-saturation correction: 0.9 of what the actuator did not
    // apply of the last command, taken off the next target.
    int32_t mOisSag[2] = {};
    // The frame's tracking error: sums of |x - tx| and |y - ty| and their count.
    int32_t mTrackingErrorSum[2] = {};
    uint32_t mTrackingCount = 0;
    bool mEsdRecoveryOn = false, mDynamicEsBufferOn = false;
    // 50 ms after a mode switch's enter or exit it signals the mode-switch
    // semaphore (the timer interrupt only signals).
    _ziv_timer_call mModeSwitchTimer = {};
    static void ModeSwitchTimerFired(void* self);
    void ModeSwitchTimerArm();
    int32_t mDisturbanceEst[2] = {}, mUnclampedTarget[2] = {}, mLastStillTarget[2] = {}, mActiveOffset[2] = {};
    int32_t mHeldTarget[2] = {}, mEndStopCorr[4] = {};
    double mDisturbanceFilter[16] = {};  // per axis u[n-1..n-3], y[n-1..n-3]
    int32_t mActivePreviewLimit = 12800, mContactStopMargin = kOisGravityMargin;
    int16_t mOisHall[2] = {};
    float mNightMetric = 0.05f, mSimGyroBias = 0, mAlignment[3] = {};
    float mFiltRate[3] = {}, mFiltRatePrev[3] = {}, mBiasRate[3] = {};
    uint32_t mGyroPredictionMs = 8;
    _sQuaternion mReferenceQuat = {1, 0, 0, 0}, mAbwcPrevQuat = {1, 0, 0, 0}, mAbwcOutQuat = {1, 0, 0, 0};
    _sQuaternion mNightPrevQuat = {1, 0, 0, 0}, mNightOutQuat = {1, 0, 0, 0}, mNightReferenceQuat = {1, 0, 0, 0};
    _sQuaternion mBiasQuat = {1, 0, 0, 0};
    ABWC_WorkerStruct mAbwcWorkers = {};
    ABWC_wSettleTimer_WorkerStruct mNightAbwcWorkers = {};
    sLCOisTranslation mTranslation[2] = {};
    sLCOisDevicePos mDevicePos = {};
    CFcminLookupTable mFcMinTable;
    int mOisIlState = 1;
    uint16_t mInnerLoopSettleCount = 0;
    uint32_t mOisSamples = 0, mOisSteps = 0;
    // The settling measurement: per axis the first sample inside the
    // window (-1 outside) and the settle count; the window and its length.
    struct {
        int32_t firstIn[2], settle[2], stepTarget[2], windowLow[2], windowHigh[2], stepSize[2], residual[2];
        // Over the measurements: settle, step and residual of X, then of Y.
        uint32_t total[6], maximum[6];
        float mean[6];
        uint32_t measurements, counter, window;
        bool active, done;
    } mSettle = {};
    sLCOISPosition mAdjacent = {};
};

// One direction's step settings of the AF driver's moves.
struct sLCAfStepSettings {
    uint16_t vcmSoftLandingStepSize, vcmSoftLandingLimit;
    uint32_t vcmSoftLandingDelay, vcmSoftLandingStepDelay;  // µs
    uint32_t buffer;
    uint16_t slrSoftLandingStepSize, slrSoftLandingLimit;
    uint32_t slrSoftLandingStepDelay;  // µs
    uint8_t stepControl, maxStep, rate;
};

// The AF driver's move: positions on the 0-255 scale, the next step's
// target in 16.16 (its integer position and fraction).
struct sLCAfMoveState {
    uint32_t moving;
    bool toRest;
    uint16_t startPosition, targetPosition, resumePosition;
    int16_t delta;  // start less target
    sLCAfStepSettings infinitySettings, macroSettings;
    bool slewRateControl;
    uint32_t nextPosition;
    uint16_t nextFraction;
    uint32_t nextDelayUs;
    bool stepTrace, extraFrameDelay, stopPending;
};

// The AF driver's view of the frame's AF block: what it keeps of the AF
// filter's control records and what it reports of the lens.
struct sLCAfBlock {
    uint8_t valid;
    uint16_t requestBits, pendingBits, requestTag, lensPosition, previousLensPosition, largeMoveThreshold;
    uint16_t measuredLensPosition;
    uint8_t extraFrame, directPositioning, lensMoving, movePending;
    uint32_t focusMode, scanKind, requestId, windowEndPermille, resumePosition;
    // What the AF assist reads of the AF record: the phase detection's lock
    // and state, its confidence and its defocus (its target less the lens
    // position, 0-255 scale); the large-motion mark the assist sets.
    uint8_t focusLocked, largeMotionFlag;
    uint32_t focusState, pdafConfidence;
    float pdafDefocus;
    // The lens's optics for the frame's mode, refreshed every frame: um per
    // DAC step, the default focus (offset, the two default positions on
    // the 0-255 scale) and the hyperfocal distance (cm x 256) and position.
    float afSensitivity;
    float defaultFocus[3];
    int32_t hyperfocalDistance, hyperfocalPosition;
};

// One time-sensitive update: a move and the frame it counts complete in.
struct sLCTimeSensitiveUpdate {
    int16_t framesLeft;
    uint64_t startTime;  // ISP time code
    uint32_t settleUs, windowUs;
    sLCAfBlock request;
};

class CISPTimer;
class CBuffer;

// The AF lens-movement driver: its focus machine "FSMFocus" steps each move
// (lens_af_focus.cpp, planned in lens_af_steps.cpp) through the lens
// driver's MoveToPosition, paced by a one-shot step timer whose expiry the
// filter turns into the machine's StepTimer event; its update records tie
// each move to the frame it completes in and feed the per-frame report
// (lens_af_updates.cpp).
class CLensCtrlAfDrv : public CObject {
public:
    // The machine's states and events.
    enum eFocusState : int { kFocusIdle = 0, kFocusMovement = 1, kFocusPark = 2, kFocusStandby2Inf = 3 };
    enum eFocusEvent : int {
        kMoveStart = 0,
        kMoveFinished = 1,
        kStepTimer = 2,
        kNextStep = 3,
        kParkStart = 4,
        kParkAtRest = 5,
        kWake = 6,
        kWakeDone = 7
    };
    static constexpr uint32_t kUpdates = 8, kNoRequest = 0xDEADBEEFu;
    // A park's standby sequence asked at most this often without a wait, and
    // a closed-loop park's steps at its target at most this many, before
    // standby is forced.
    static constexpr uint32_t kParkTries = 16;

    CLensCtrlAfDrv(const char* name, CObject* parent, unsigned long channel, CLensCtrlDrv* lens,
                   volatile unsigned long* stepSemaphore);
    ~CLensCtrlAfDrv() override;
    using CObject::Info;
    // Its state, the machine's and the help text.
    void Info() const override;
    // 0, or 1 without a step timer (the driver still starts: moves are
    // then single commands).
    int Start();
    // The park at a stop; 0, or 1 (and the metadata released) while parking.
    int StopAsync();
    int Stop();
    int Suspend();
    void FocusRunTimeInit();
    // 1 without a buffer or without metadata.
    int FocusStart(CBuffer* buffer);

    // Moves (lens_af_focus.cpp): the delay of the first step, µs.
    uint32_t StartMoveToPosition(uint16_t target, bool toRest);
    // The filter's step semaphore fired.
    void StepTimerExpired() { Post(kStepTimer); }
    int FocusState() const;

    // The AF record intake and the per-frame report (lens_af_updates.cpp).
    int AfControl(unsigned long arg, const void* record);
    int ProcessAFSensitiveUpdate(sLCTimeSensitiveUpdate* u);
    void TargetSet(uint16_t position);
    int UpdateAFDelayedList();
    int FocusPositionSet(uint32_t requestId, uint16_t position);
    // A plain move (the lens controller's move record): an update during a
    // focus run, else a move at once; 1 when no update record is free.
    int MoveRequest(uint16_t position);
    int UpdateInternalMetaData(CBuffer* current, CBuffer* next);
    // The lens fields of the host AF section: nothing outside `bytes`. A
    // frame whose exposure ended (`frameEnd`, 0 unknown) before the latest
    // target was set reports where the lens stood, not moving.
    int UpdateHostMetaData(uint8_t* host, size_t bytes, uint64_t frameEnd = 0);
    int CopyHostMetaData(uint8_t* to, size_t toBytes, const uint8_t* from, size_t fromBytes) const;
    // The image height the AF window is measured in (the processing
    // window's output), lines.

    CLensCtrlAFAssist* Assist() const { return mAssist; }
    uint32_t AfFrames() const { return mAfFrames; }
    int UpdateSharedData(sLCAfSharedData* d);
    int HandleNewSharedData(eLCSharedPrioLevel level);
    int SubscribeToSharedData(eLCSharedPrioLevel level, const sLCAfSharedData* data);
    int UnsubscribeFromSharedData(eLCSharedPrioLevel level);
    // false: a frame starts at `time`; true: blanking starts.
    int VBlankProcessingSet(bool inBlank, uint64_t time);
    // The sample's gravity to the actuator, applied only while no move
    // runs and the lens is not held by a position loop.
    int MotionDataProcess(const sLCMotionSample* s);
    // 1 without an actuator, else the actuator's answer; the override is
    // applied at once while no move runs.
    int FocusGravityZOverride(bool enable, int16_t value);
    // The AF assist's tuning parameter (0-15) and its value.
    void TuningParamSelect(uint32_t param);
    void TuningParamValueSet(int32_t value);
    uint32_t TuningParam() const { return mTuningParam; }
    int32_t TuningValue() const { return mApeValue; }
    bool CompleteByTime() const { return mCompleteByTime; }
    bool SubStepEnabled() const { return mSubStepEnable; }
    bool ReportsOpenLoopPosition() const { return mReportOpenLoop; }
    // The assist's reset and tuning.
    void APEReset() {
        ++mApeResets;
        if (mAssist) mAssist->APEReset();
    }
    void APETuningParamValueSet(uint32_t param, int32_t value) {
        mApeParam = param, mApeValue = value;
        if (mAssist) mAssist->APETuningParamValueSet(param, value);
    }

    // Step planning (lens_af_steps.cpp): the first step of a move to the
    // record's target and each following one from the actuator's position;
    // the delay to wait after the step, µs.
    uint32_t PrepareToMove(uint16_t target, bool toRest, bool* slewRateControl, uint32_t* nextPosition,
                           uint16_t* nextFraction, uint32_t* nextDelayUs);
    void GetNextMove(uint32_t* nextPosition, uint16_t* nextFraction, uint32_t* nextDelayUs);
    // Both directions' default settings, the trace off, the frame delay on.
    void StepSettingsDefault();
    // Both directions' settings from the actuator (a Start's).
    void StepSettingsLoad();
    sLCAfMoveState& MoveState() { return mMove; }
    void DirectPositioningSet(bool on) { mDirectPositioning = on; }
    void SubStepEnableSet(bool on) { mSubStepEnable = on; }
    void ParkInClosedLoopSet(bool on) { mParkInClosedLoop = on; }
    void CompleteByTimeSet(bool on) { mCompleteByTime = on; }
    void ReportOpenLoopPositionSet(bool on) { mReportOpenLoop = on; }
    // 0 the step settings by their numbers, 1 their print; others refused.
    unsigned long long SpecialFn(unsigned long long param, unsigned long long a, unsigned long long b,
                                 unsigned long long c) override;

    // A focus run is active (FocusStart until a park completes).
    bool Running() const { return mFocusStarted; }
    bool Started() const { return mStarted; }
    unsigned long Channel() const { return mChannel; }
    CLensCtrlDrv* Lens() const { return mLens; }
    const sLCAfSharedData* Slot(uint32_t level) const { return level < kLCSharedLevels ? mShared[level] : nullptr; }
    uint32_t SharedHandled() const { return mSharedHandled; }
    uint32_t SamplesSeen() const { return mSamples; }
    uint32_t Position() const;
    uint64_t FramePeriod() const { return mUsPerFrame; }
    const sLCAfBlock& Block() const { return mBlock; }
    bool HasMetaData() const { return mHaveMeta; }
    uint32_t CompletedRequestId() const { return mCompletedRequestId; }
    uint32_t PendingRequestId() const { return mPendingRequestId; }
    int16_t FramesLeft() const { return mFramesLeft; }
    uint32_t UpdatesFree() const { return mFreeCount; }
    uint32_t UpdatesDelayed() const { return mDelayedCount; }
    uint32_t ForcedParks() const { return mForcedParks; }
    CISPTimer* StepTimer() const { return mStepTimer; }
    // The frame kind of the held metadata (its streaming mode): 0 no AF,
    // 5 and 6 ignored, 8 after a park.
    void FrameKindSet(uint8_t kind) { mFrameKind = kind; }
    uint8_t FrameKind() const { return mFrameKind; }

    // The machine's actions (its table's, public for it alone).
    static int FSMFocusMovement2Next(void* self);
    static int FSMFocusMovementDone(void* self);
    static int FSMFocusMovement2ParkDone(void* self);
    static int FSMFocusStandby2Inf(void* self, int reentries);

private:
    CAutoFocusDevice* FocusDevice() const;
    void AssistFrame(const sMetaData* m);
    void OpticsRefresh();
    void SpecialFnHelpPrint() const;
    void Post(int event);
    void StepTimerStart(uint32_t periodNs);
    static void TimerISRCallBack(uint64_t, void* self);
    void LensServiceRecord(uint32_t kind, uint16_t start, uint16_t position, uint32_t delayUs, bool logRefusal = true);
    void SendStep(uint16_t position, uint16_t fraction, bool fractionValid, bool toRest);
    void ParkComplete();
    void BlockInit();
    sLCTimeSensitiveUpdate* UpdateTake();
    void UpdateGive(sLCTimeSensitiveUpdate* u);
    void DelayedDrop();
    void RequestComplete(uint16_t requestTag);
    uint64_t Now() const;

    unsigned long mChannel;
    CLensCtrlDrv* mLens;
    volatile unsigned long* mStepSemaphore;
    bool mStarted = false, mFocusStarted = false, mHaveMeta = false;
    const sLCAfSharedData* mShared[kLCSharedLevels] = {};
    uint32_t mSharedHandled = 0, mSamples = 0, mAfFrames = 0, mFrame = 0;
    CLensCtrlAFAssist* mAssist;
    void* mFsm = nullptr;
    CISPTimer* mStepTimer = nullptr;
    sLCAfMoveState mMove = {};
    sLCAfBlock mBlock = {};
    CBuffer* mHeld = nullptr;
    uint8_t mFrameKind = 0;
    bool mDirectPositioning = false, mSubStepEnable = true, mParkInClosedLoop = false, mReportOpenLoop = false;
    bool mCompleteByTime = true, mInVBlank = false, mStepRefused = false;
    uint32_t mCompletedRequestId = kNoRequest, mPendingRequestId = kNoRequest;
    // When the block's target last changed, and the position before it.
    uint64_t mTargetSetAt = 0;
    uint16_t mPositionBeforeTarget = 0;
    int16_t mFramesLeft = 0;
    uint64_t mFrameStartTime = 0, mLastMetaUpdateTime = 0, mMoveStartTime = 0;
    uint32_t mUsPerFrame = 0;
    // The update records: free ones by index, delayed ones oldest first.
    sLCTimeSensitiveUpdate mUpdates[kUpdates] = {};
    sLCTimeSensitiveUpdate* mFree[kUpdates] = {};
    sLCTimeSensitiveUpdate* mDelayed[kUpdates] = {};
    uint32_t mFreeCount = 0, mDelayedCount = 0;
    uint32_t mForcedParks = 0, mParkWaits = 0, mApeResets = 0, mApeParam = 0, mTuningParam = 0x7FFFFFFE;
    int32_t mApeValue = 0;
};
