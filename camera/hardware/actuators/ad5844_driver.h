// CAutoFocusAD5844: the AD5844 focus actuator on a module's control bus
// (16-bit registers behind an 8-bit address, values most significant byte
// first), found by its attach probe at 0x3C or, on the strap option,
// 0x1C: probe, start-up, the open-loop focus drive in DAC codes with its
// clamp window, ringing control and standby (ad5844_driver.cpp); the
// absolute-position calibration and measurement (ad5844_aps.cpp), the
// absolute-position drive and the chip's inner loops (ad5844_aps_drive.cpp);
// the stabiliser (ad5844_ois.cpp).
#pragma once
#include <stdint.h>

#include "camera/foundation/device/focus_device.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "camera/hardware/actuators/lens_metadata.h"

class CAutoFocusAD5844 : public COisDevice {
public:
    static constexpr uint8_t kAddress = 0x3C, kStrapAddress = 0x1C;
    static constexpr uint16_t kIdentification = 0x5844;
    static constexpr uint8_t kRegId = 0x00, kRegRevision = 0x01, kRegControl = 0x02, kRegStart = 0x03, kRegOisX = 0x04,
                             kRegOisY = 0x05, kRegAfCode = 0x06, kRegHallTrim = 0x0A, kRegAfeOffset = 0x0B,
                             kRegOisBias = 0x0C, kRegApsBias = 0x0D, kRegAfeGain = 0x11, kRegArc = 0x12,
                             kRegLoopControl = 0x56, kRegStatus = 0xFF;
    static constexpr float kMaPerCode = 0.14655593f;
    static constexpr int kDriveLimit = 1023;
    static constexpr uint16_t kZeroCurrent = 1024;
    static constexpr uint32_t kStandbyDelay = 33333000;

    static CAutoFocusAD5844* IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                        const void* sensorInfo, unsigned long channel);
    CAutoFocusAD5844(const char* name, CObject* parent, CSMBusController* bus, uint8_t address, bool alternate);

    uint64_t IDGet() const override { return kIdentification; }
    using CAutoFocusDevice::Info;
    void Info() const override;
    uint32_t Reset() override;
    uint32_t Start() override;
    uint32_t ControlRegSet(uint32_t = 0) override;
    uint32_t Standby(bool on) override { return EnterStandby(on, true); }
    uint32_t StandbySkipMove(bool on) override { return EnterStandby(on, false); }
    void PowerOn() override;
    void PowerOff() override;
    uint32_t GetThermalShutdownStatus() override;
    uint32_t IsDeviceActive() const override;
    uint32_t MoveToPosition(uint16_t position) override;
    // A position with its fraction (1/65536) over the same codes.
    void MoveToPosition(uint16_t position, uint32_t fraction) override;
    void FocusLimitsSet(uint16_t infinity, uint16_t macro) override {
        NativeFocusLimitsSet(static_cast<uint16_t>(2 * infinity), static_cast<uint16_t>(2 * macro));
    }
    void FocusLimitsGet(uint16_t* infinity, uint16_t* macro) const override;
    void NativeFocusLimitsSet(uint16_t infinity, uint16_t macro) override;
    uint32_t NativeFocusLimitsGet(uint16_t* infinity, uint16_t* macro) const override;
    uint32_t NativeDacUnitsGet() const override { return 11; }
    uint32_t SettlingTimeGet() const override { return 30000; }
    // The AF machine's step settings: one code a step, 16667 µs apart, any
    // move in one step (largest step 255), step control on.
    void SoftwareSlewRateControlConfigGet(sSoftwareSlewRateConfig* config, bool infinity) const override;
    // The park and the wake: zero current (the standby state is the
    // caller's), and the infinity code; both ask 33333000 of wait.
    uint32_t InfinityToStandby(uint32_t* delay) override;
    uint32_t InfinityToStandbyDelayGet() const override { return kStandbyDelay; }
    uint32_t StandbyToInfinity(uint32_t* delay) override;
    uint32_t StandbyToInfinityDelayGet() const override { return kStandbyDelay; }
    // The logical position (0-255) of the drive now applied.
    uint32_t GetLogicalOLPosFromCurrentDAC() override;
    uint32_t ARCOnOff(bool on) override;
    uint32_t ARCModeSet(uint32_t mode) override;
    uint32_t EnableAFRingingControlSet(bool on) override;
    void EnableAFRingingControlGet(uint8_t* on) const override {
        if (on) *on = mArcModuleEnable ? 1 : 0;
    }
    float GetAFCurrent() override { return static_cast<float>(mDrive) * kMaPerCode; }
    void ApsSetRawActuatorValue(int32_t code) override;
    // The OIS and focus PWM modes (two bits each); the base's word holds
    // them as signed bytes, OIS in bits 8-15, focus in bits 0-7.
    void SetPWM(int8_t ois, int8_t focus);
    void SetPWM(uint32_t v) override { SetPWM(static_cast<int8_t>(v >> 8), static_cast<int8_t>(v)); }
    void APSGetRawActuatorValue(int32_t* code) override {
        if (code) *code = mDrive;
    }

    // ---- absolute position
    static constexpr uint8_t kRegSelfXtalk = 0x44, kRegOisXtalkX = 0x45, kRegOisXtalkY = 0x46;
    // The record's controller identifiers (the model's main, inner-loop and IDOL ones).
    uint32_t ApsControllerVersion() const { return mApsCal.controllerVersion; }
    uint32_t ApsControllerVersionIL() const { return mApsCal.controllerVersionIL; }
    uint32_t ApsControllerVersionIDOL() const { return mApsCal.controllerVersionIDOL; }
    void APSCalibrationDataSet(const void* cal) override;  // an sApsCalData
    void APSCalibrationDataGet(void* cal) override;
    using CAutoFocusDevice::APSVskCalibrationDataGet;
    void APSVskCalibrationDataGet(float a[6], float b[6]) const;
    // One measurement (1/256 µm): `read` reads the position block first;
    // `twoChannels` takes both channels even with the chip's loop closed.
    void APSDeltaGetPosition(int32_t* out, int32_t oisX, int32_t oisY, float, bool read, bool twoChannels) override;
    // The lens controller's read: the position block without waiting, its
    // completion signalling the controller's semaphore; the parse takes a
    // block only once its read completed whole (else it is counted);
    // `readNow` reads the block at once (a factory calibration's sample).
    uint32_t ApsTriggerPositionRead() override;
    void ParseReadAsyncData(bool readNow) override;
    uint32_t DroppedReads() const { return mDroppedReads; }
    int32_t APSGetLastOpenLoopValue() const override;
    void APSDeltaGetPosition(int32_t* out) override { APSDeltaGetPosition(out, 0, 0, 0, true, false); }
    using CAutoFocusDevice::ApsGetRawSensorMeasurement;
    using CAutoFocusDevice::ApsGetValueAtStops;
    using CAutoFocusDevice::SetAPSRaw;
    void SetAPSRaw(int16_t a, int16_t b, float temperature) final;
    void ApsGetRawSensorMeasurement(int16_t* a, int16_t* b, int32_t* t, bool) const override;
    void ApsGetValueAtStops(int32_t* a, int32_t* b, int32_t* c, int32_t* d) const;
    void ApsGetGravitySag(float* sag) override;
    void APSGainGet(float* gain) const override {
        if (gain) *gain = mApsCal.vcmHigherPrecision * kMaPerCode;
    }
    // The hybrid position with hybrid feedback, else the linear one.
    int32_t APSGetLastZFeedbackValue() const override { return mFeedback; }
    void APSDeltaGetTempCorrZ(int32_t* z) override {
        if (z) *z = mTempCorrZ256;
    }
    // The last measurement's terms, positions and offsets (x256), copied
    // into a CAutoFocusApsMetaDataSample.
    void APSInternalDataGet(void* sample) override;
    float ApsBzCorrection(float x) override;
    // The Z-offset estimate (1/256 µm), taken out of the linear position
    // from the next measurement on; the offsets in the same unit.
    void ApsSetZOffsetEst(int32_t z) override;
    void ApsGetZOffsetEstBesc(int32_t* a, int32_t* b, int32_t* c) const override;
    void ApsGetZOffsetEst(int32_t* a, int32_t* b, int32_t* c) const override;
    int32_t APSGetZOffset() const override;
    void ApsCrosstalkSet(bool ois, bool self) { mOisXtalkOn = ois, mSelfXtalkOn = self; }
    // ---- stops, ranges and offsets (ad5844_aps_ranges.cpp)
    // The bottom-stop offset from a position (1/256 µm) the lens is known
    // to rest at on its bottom stop.
    void ApsSetZOffsetBottomStop(int32_t z) override;
    // The record's end-stop and linear codes of the stop its orientation
    // names, shifted by the posture's share of the sag drive (with gravity
    // compensation; else the whole sag drive when asked for, or none).
    uint32_t ApsGetBzNearEndStop(int16_t* near, int16_t* stop, bool useGravity) override;
    void SetRecalibratedOffsetValue(int32_t v) override { SetRecalibratedOffsetValue(v, false); }
    void SetRecalibratedOffsetValue(int32_t v, bool relative) override;
    // The end-stop offset from a reading (w, e) taken at `code` and OIS
    // (ox, oy) against the bottom-stop reference.
    void SetRecalibratedApsRawOffsetValue(int16_t w, int16_t e, float temperature, int16_t code, int32_t ox, int32_t oy,
                                          bool system) override;
    void UseNominalEFL(bool) override;
    // Positions in 1/256 µm: the bottom stop measured at calibration, the
    // face-up and face-down bottoms, the linear and gravity-compensated
    // linear ranges, the open-loop positions of the search range.
    int32_t ApsBottomEndstop() const { return mBottomEndstop; }
    void ApsFaceBottoms(float* up, float* down) const { *up = mFaceUp, *down = mFaceDown; }
    void ApsLinearRange(int32_t* lo, int32_t* hi) const { *lo = mLinearRange[0], *hi = mLinearRange[1]; }
    void ApsGcolRange(int32_t* lo, int32_t* hi) const { *lo = mGcol[0], *hi = mGcol[1]; }
    bool ApsHybridValid() const { return mHybrid.valid; }
    void ApsLinearGains(float* lo, float* hi) const { *lo = mLinGain[0], *hi = mLinGain[1]; }
    float ApsEndStopOffset() const { return mEndStopOffset; }
    float ApsPflCorrection() const { return mPflCorrection; }
    int32_t ApsRelativeOffset() const { return mRelativeOffset; }
    bool ApsFocusOffsetNew() const { return mFocusOffsetNew; }
    int32_t FocusOffsetGet() const { return mZOffset; }
    // ---- absolute-position drive and the chip's inner loops
    static constexpr uint8_t kRegFocusTarget = 0x09, kRegSensorGainHi = 0x42, kRegSensorGainLo = 0x43,
                             kRegFocusLoop = 0x47, kRegInnerEnable = 0x55, kRegOisLoops = 0x54;
    using CAutoFocusDevice::APSMoveToPosition;
    using CAutoFocusDevice::APSMoveToPositionOL;
    using CAutoFocusDevice::APSPositionToDAC;
    // A position step (1/256 µm) of the controller's drive through the
    // current map's local slope; `out` the written code as a position.
    void APSMoveToPosition(int32_t delta, int32_t* out) override;
    void APSMoveToPosition(int32_t delta, int32_t* out, int32_t ff) override;
    void APSPositionToDAC(int32_t pos, int32_t ref, int16_t* code) const;
    void APSMoveToPositionOL(int32_t z, int32_t* out) override;
    // Velocity mode: the target through a low-pass, the first three calls
    // at zero drive, the fourth on the filtered target, then with the
    // velocity term (its gain 0 here: no operation sets it).
    void APSMoveToPositionVelOL(int32_t z, int32_t* out) override;
    void ApsVelocityModeReset() { mVel = {}; }
    // The open-loop position (1/256 µm) of a drive code under gravity g.
    // Its clamp indication: 1 held at the bottom stop, or in the map's
    // lower half 1 face up and level (g >= -0.25), 2 face down; else 0.
    using CAutoFocusDevice::GetOLTargetPosition;
    void GetOLTargetPosition(int16_t code, int32_t* out, float g) const;
    uint8_t OLClampIndication() const { return mOlClamp; }
    void APSGetLastDriveValue(int32_t* v) override {
        if (v) *v = mLastDrivePos;
    }
    void ApsDriveLimitCheckSet(bool on) { mDriveLimitCheck = on; }
    // Velocity mode's hold: the pending code through the slope at the
    // open-loop position plus the velocity term; no code selection.
    void APSMaintainDACVelOL() override;
    void MoveToPositionVelOL(uint16_t position, uint32_t) override;
    int32_t PendingVelocityCode() const { return mPendingVel; }
    void ApsVelocityGainSet(float h) { mVel.h = h; }
    // The position whose open-loop drive lands on the desired one under
    // gravity: ten fixed-point steps through the open-loop map. The desired
    // one is where the last estimate put the lens, unless set since.
    void OLTargetSet(int32_t z) { mOLTarget = z; }
    uint32_t GetZGCOLTarget() override;
    void APSGetGCOLLinearEnds(int32_t* high, int32_t* low) const override { *high = mGcol[1], *low = mGcol[0]; }

    // ---- gravity windows and DAC limits (ad5844_gravity.cpp)
    // The clamp window between the native limits and the gravity-
    // compensated open-loop ones, by the gravity factor g (-1..1).
    uint32_t UpdateZGravity() override { return UpdateZGravity(mG, true, true); }
    uint32_t UpdateZGravity(float g, bool write) override { return UpdateZGravity(g, write, false); }
    uint32_t UpdateZGravity(float g, bool write, bool force);
    void FocusDACLimitingEnable(bool on) override;
    void FocusMacroLimitingMode(bool on) override;
    int32_t DoZtoOLMapping(int32_t z) override;
    void GravityLimitsGet(uint16_t* infinity, uint16_t* macro) const { *infinity = mGravLow, *macro = mGravHigh; }
    void ClampWindowGet(uint16_t* lo, uint16_t* hi) const { *lo = mClampLow, *hi = mClampHigh; }
    float GravityFactor() const { return mG; }
    bool GravityCompensation() const { return mGravityComp; }
    // The target held to the record's stops and, while learning (modes 1
    // and 2), to the stops the lens was seen held against.
    using CAutoFocusDevice::APSEndStopClampCompute;
    using CAutoFocusDevice::setEndStopClampFlag;
    void APSEndStopClampCompute(int32_t target, int32_t measured, int32_t* out) override;
    void setEndStopClampFlag(uint32_t mode);
    int32_t ApsLearnedBottom() const { return mLearn.bottom; }
    int32_t ApsLearnedTop() const { return mLearn.top; }
    int32_t ApsReferencePosition() const;
    void ApsInnerLoopParamSet(const void* p) override;  // an sInnerLoopParams
    void ApsInnerLoopGainSet(float g) override;
    uint32_t ApsInnerLoopEnable(bool on) override;
    uint32_t ApsInnerLoopClose(bool close) override;
    uint32_t ApsInnerLoopSettled(uint32_t samples) override { return samples > 39; }
    float ApsInnerLoopGain() const { return mInnerGain; }
    bool ApsInnerLoopEnabled() const { return mInnerEnabled; }
    bool ApsInnerLoopClosed() const { return mFocusLoopClosed; }
    // Each float of a notch block × 2^18, kept to 20 bits.
    struct AD5844NotchConfig {
        uint8_t enable;
        int32_t c[4];
    };
    const AD5844NotchConfig& ApsNotch(int i) const { return mNotch[i]; }
    uint32_t ApsGainImage() const { return mGainImage; }
    uint32_t ApsPoleImage() const { return mPoleImage; }

    // The calibration's derived values.
    float ApsNeutral() const { return mNeutral; }
    const float* ApsRecentredCurrentMap() const { return mD; }
    float ApsGravitySagDrive() const { return mSagDrive; }
    uint32_t ApsSensorGainImage() const { return mSensorGain; }
    uint16_t ApsSelfXtalkImage() const { return mSelfXtalkImage; }
    int32_t ApsFocusLoopGain() const { return mFocusLoopGain; }
    void ApsIlGainSchedule(float* c0, float* c1) const { *c0 = mIlGain[0], *c1 = mIlGain[1]; }
    void ApsBzBounds(int32_t* lo, int32_t* hi) const { *lo = mBz[0], *hi = mBz[1]; }
    float ApsTemperature() const { return mApsTemperature; }

    // ---- optical stabilisation (ad5844_ois.cpp); positions in 1/256 µm
    // 0 when taken; 1 when the record's matrices cannot be inverted (a
    // line; the stabiliser stays uncalibrated and undriven).
    uint32_t OisCalibrationDataSet(const void* cal) override;  // an sOisCalData
    uint32_t OisCalibrationDataGet(void* cal) override;
    uint32_t OisTriggerPositionRead() override;
    uint32_t OisGetPosition(int32_t* x, int32_t* y) override { return OisGetPosition(x, y, false); }
    uint32_t OisGetPosition(int32_t* x, int32_t* y, bool read);
    uint32_t OisGetRawSensorMeasurement(int32_t* x, int32_t* y) override {
        return OisGetRawSensorMeasurement(x, y, false, nullptr, nullptr);
    }
    uint32_t OisGetRawSensorMeasurement(int32_t* x, int32_t* y, bool read, int16_t* a, int16_t* b);
    uint32_t OisMoveToPosition(int32_t x, int32_t y) override { return OisMoveToPosition(x, y, nullptr, nullptr); }
    uint32_t OisMoveToPosition(int32_t x, int32_t y, int32_t* dx, int32_t* dy);
    uint32_t OisSetRawActuatorValue(int32_t x, int32_t y) override;
    uint32_t OisGetRawActuatorValue(int32_t* x, int32_t* y) override;
    uint32_t OisGetLastDriveValue(int32_t* x, int32_t* y) override;
    void OisGetLastPositionWoFudge(int32_t* x, int32_t* y) override;
    uint32_t OisGetActuatorIsSaturated() override;
    float OisGetMeanVaskelCurrent() override;
    using COisDevice::OisGetCurrentValue;
    float OisGetCurrentValue(float* x, float* y) override;
    uint32_t OisStandby(bool on) override;
    float OisTemperatureGet() override { return mApsTemperature; }
    uint32_t OisReserved186() override { return 0; }
    uint32_t OisReserved189() override { return 0; }
    void VaskelBoostEnable(bool on) override { mBoost = on; }
    void GetNeutralOisPosition(int32_t* x, int32_t* y) override;
    // X+, X-, Y+, Y-: the raw limits, or with `margined` the margined ones.
    void OisHardStopsGet(int32_t* px, int32_t* nx, int32_t* py, int32_t* ny, bool margined) const;
    // The focus drive's offsets on the Hall pair at the last position, then
    // M and D (rows 00, 01, 10, 11), each x 256.
    void OisInternalDataGet(void* sample) override;                    // a COisMetaDataSample
    void OisInnerLoopParamSet(const void* x, const void* y) override;  // sInnerLoopParams each
    uint32_t OisInnerLoopEnable(bool on) override;
    using COisDevice::OisInnerLoopClose;
    using COisDevice::OisInnerLoopSettled;
    uint32_t OisInnerLoopClose(bool close);
    uint32_t OisInnerLoopSettled(uint32_t samples) const { return samples > 39; }
    bool OisCalibrated() const { return mOisCalibrated; }
    const uint16_t* OisImages() const { return mOisImages; }

    uint8_t RevisionGet() const { return mRevision; }
    uint16_t ArcImageGet() const { return mArcImage; }
    uint16_t CurrentCodeGet() const { return mCurrentCode; }
    int32_t DriveGet() const { return mDrive; }
    uint32_t FocusEnable(bool on, uint16_t park) override;
    unsigned long ChannelNumberGet() const { return mChannel; }
    // The ringing base period from the focus resonance (Hz).
    void ArcBaseFromResonance(float hz);

private:
    uint32_t MoveTo(uint16_t position, uint32_t fraction);
    void InfoLimits(RuzOutputter out) const;
    void InfoOis(RuzOutputter out) const;
    void InfoAps(RuzOutputter out) const;
    void InfoDelta(RuzOutputter out) const;
    void DacLimitsUpdate();
    void ApsSearchRange();
    void ApsLinearRangeCompute();
    void ApsBottomPositions();
    struct sApsPoint {
        float zc = 0;  // the temperature-corrected sensor value
        int32_t out = 0, linear = 0;
    };
    sApsPoint ApsEvaluate(int16_t a, int16_t b, float temperature, int32_t drive, int32_t ox, int32_t oy);
    sApsPoint ApsEvaluate(int16_t raw, float temperature, int32_t drive);
    int32_t ApsBottomStopDrive() const;
    int32_t ApsFeedback(float zc, int32_t quadratic) const;
    void VelocityStep(float target, float measured);
    void BzBoundsRefresh();
    uint32_t EnterStandby(bool on, bool move);
    uint32_t WriteDrive(int32_t code, bool force);
    uint16_t NextArcImage(int32_t last, int32_t next);
    uint32_t Queue(uint8_t reg, uint16_t value);
    uint32_t QueueDrive(int32_t code, bool force);
    uint32_t QueueLoopTarget(int32_t code, bool force);
    uint32_t Flush();
    uint32_t WriteNow(uint8_t reg, uint16_t value);
    uint32_t ReadReg(uint8_t reg, uint16_t* value) const;
    uint32_t QueueArcImage();
    static int32_t ClampDrive(int32_t c) { return c < -kDriveLimit ? -kDriveLimit : c > kDriveLimit ? kDriveLimit : c; }
    uint16_t ClampCode(uint32_t code) const;
    void ApsNeutralPosition();
    uint32_t ReadPositionBlock();
    void TakeBlock(const uint8_t* block);
    float OisCrosstalk(int32_t oisX, int32_t oisY);
    void RecordApsMeta(float sample, float m, const float terms[3]);
    float SelfCrosstalk(int32_t drive);
    float SelfCoefficient(float drive) const;
    void QueueIfChanged(uint8_t reg, int32_t value, int32_t* last);
    int ModuleGroup() const;  // 0 Wide, 1 Tele, -1 neither
    void InnerLoopInit();
    uint32_t LoopClose(const char* op, uint8_t enableReg, uint16_t bit, bool close, bool enabled, bool* closed);
    uint32_t OisWriteDrive(int32_t x, int32_t y, bool force);
    float OisFocusCrosstalk(int axis) const;
    void OisPositionDependent(float px, float py, float* ux, float* uy);
    void WriteLoopGroup(uint8_t at, uint32_t gain, uint32_t pole);
    void WriteNotch(uint8_t at, const AD5844NotchConfig& n);
    float LocalSlope(int32_t p) const;
    int32_t SlopePoint() const;
    void SelectAndWrite(int32_t code, float k, uint32_t factor, int32_t* out);

    uint8_t mAddress;
    unsigned long mChannel = 0;
    bool mFocusEnabled = true;
    uint16_t mParkCode = kZeroCurrent;
    uint16_t mInfinity = 0, mMacro = 0x7FF;
    uint16_t mClampLow = 0, mClampHigh = 0x7FF;
    uint16_t mTargetCode = kZeroCurrent, mCurrentCode = kZeroCurrent;
    int32_t mDrive = 0;
    uint16_t mLogical = 0;
    uint8_t mFocusPwm = 2, mOisPwm = 2;
    bool mDriveDirty = false, mOisDirty = false;
    bool mArcModuleEnable = false, mArcOn = false, mArcRequest = false, mFineMove = false;
    uint16_t mArcBase = 0x9F, mArcImage = 0x019F;
    bool mApsBiasOn = true, mOisBiasOn = true;
    uint8_t mRevision = 0;
    uint16_t mAfeGain = 0x06E4, mApsCurrentBias = 0x0C0C, mOisBias = 0x2121, mAfeOffset = 0;
    uint16_t mHallTrim = 0;
    int16_t mOisX = 0, mOisY = 0;
    bool mHallSwap = false;

    sApsCalData mApsCal{};
    uint8_t mBlock[14] = {};
    uint8_t mAsyncBlock[14] = {};
    uint32_t mAsyncWord = 0, mDroppedReads = 0;
    float mApsTemperature = 25;
    float mNeutral = 0, mSag = 0, mSagDrive = 0, mHeight[2] = {};  // 1/256 µm
    mutable uint8_t mOlClamp = 0;                                  // of the last open-loop map
    float mD[4] = {};
    float mIlGain[2] = {};
    int32_t mBz[2] = {-448, 896};
    bool mBNegative = false, mOisXtalkOn = false, mSelfXtalkOn = false, mChipComp = false, mFocusLoopClosed = false;
    uint32_t mSensorGain = 0;
    uint16_t mSelfXtalkImage = 0;
    int32_t mFocusLoopGain = 0;
    int32_t mTempCorrZ256 = 0;
    float mLastPosUm = 0, mTempCorrZ = 0, mEndStopOffset = 0, mBottomStopOffset = 0;
    int32_t mLinearPos = 0, mFeedback = 0;
    float mInterRatio = 0;  // the last crosstalk's blend between heights N and M
    CAutoFocusApsMetaDataSample mApsMeta{};
    float mZOffsetEst = 0, mSystemOffset = 0;  // sensor units
    bool mZOffsetEstInUse = false;
    int32_t mLastReg[3] = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};  // 0x44-0x46 as last queued

    int32_t mLastDrivePos = 0;
    float mG = 0;
    bool mGravityComp = false, mMacroLimiting = false;
    uint16_t mGravLow = 0, mGravHigh = 0x7FF;  // the open-loop limits of the gravity window
    int32_t mPendingVel = 0, mOLTarget = 0;
    int32_t mBottomEndstop = 0, mLinearRange[2] = {}, mGcol[2] = {}, mOLEnds[2] = {};
    int32_t mZMacroUp = 0, mZInfDown = 0, mZInfUp = 0;
    float mFaceUp = 0, mFaceDown = 0, mLinGain[2] = {1, 1};
    struct sHybridZ {
        bool valid = false;
        float zlo = 0, zhi = 0, bot[2] = {}, top[2] = {};  // tangent points (sensor units), intercept and slope
    } mHybrid;
    float mPflCorrection = 0;
    bool mFocusOffsetNew = false, mBottomStopValid = false, mRawOffsetInUse = false;
    int32_t mRelativeOffset = 0;
    int16_t mSysOffset[2] = {};
    float mSysTemperature = 0;
    bool mDriveLimitCheck = false, mInnerEnabled = false;
    float mInnerGain = 3.7738f;
    uint32_t mGainImage = 61830, mPoleImage = (0x80000 - 133562) & 0x7FFFF;  // 3.7738, -0.5095
    AD5844NotchConfig mNotch[2] = {};
    struct sEndStopLearning {
        uint32_t mode = 0;
        int32_t bottom = -25600, top = 115200;
        bool bottomOnce = true, topOnce = true;
        float e = 0, lastMeasured = 0, minErr = 0, maxErr = 0;
        int32_t out[2] = {};  // the last output, the one before it
        uint32_t count = 0, window = 60, retries = 0, retryLimit = 0, retryBase = 60;
        int32_t lastTarget = 0;
    } mLearn;
    void LearnStops(int32_t measured);
    struct sVelocityMode {
        uint32_t count = 0;
        float y = 0, prevTarget = 0, prevMeasured = 0, v = 0, h = 0;
    } mVel;

    sOisCalData mOisCal{};
    bool mOisCalibrated = false, mBoost = false, mOisEnabled = false, mOisClosed = false;
    float mM[4] = {}, mDm[4] = {}, mDinv[4] = {}, mCl[4] = {}, mClInv[4] = {};  // rows (00, 01, 10, 11)
    float mMBase[4] = {}, mDBase[4] = {};             // as calibrated, for the position-dependent ones
    int32_t mOisLimit[4] = {}, mOisMargined[4] = {};  // X+, X-, Y+, Y-
    uint16_t mOisImages[12] = {};                     // 0x1C..0x27
    uint8_t mOisMode = 0;
    int32_t mOisRaw[2] = {}, mOisLastDrive[2] = {}, mOisPos[2] = {}, mOisAverage[2] = {};
    int32_t mOisCoupling[2] = {};  // x 256
    float mOisNeutral[2] = {};
    uint32_t mOisGain[2] = {}, mOisPole[2] = {};
    AD5844NotchConfig mOisNotch[2][2] = {};
};
