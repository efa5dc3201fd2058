// CAutoFocusDevice: the base of the focus actuators: the interface's
// operations in slot order (after the peripheral's 24) with the base's
// answers, moves by steps, the focus limits and the logical scale 0-255
// over the closed-loop search limits, and the absolute-position lens model
// (nominal and temperature-corrected focal length, hyperfocal distance,
// image and object distances, lens positions, the Z offset, field
// curvature, circle of confusion, the estimator's training data), the
// gravity override and the default focus position. COisDevice adds the
// stabiliser's operations. Units: positions and Z in micrometres x 256,
// image distances and focal lengths in millimetres x 65536, object
// distances in centimetres x 256, inverse object distances 2^24 / cm.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "camera/foundation/device/device_driver.h"

enum eLCAbsolutePositionSystemMode : uint32_t { eAPSMode1 = 1, eAPSMode6 = 6 };

struct sSoftwareSlewRateConfig {
    uint32_t words[9];
};

// The lens calibration the actuator drivers fill from the module data.
struct sApsCalibration {
    uint8_t lensSubCode;
    float ddfSlope, ddfOffset, ddfReference;
    float thinLens[2];    // mm; their parallel combination is the focal length
    int32_t baseZ;        // Q8 um
    float positions[4];   // um of the four measured focus points
    float distances[4];   // mm of the same
    float directZOffset;  // mm; when not 0 it is the Z offset
    float cocScale;       // um of Z per unit of circle of confusion
    float distanceB;      // mm of the second field-curvature point
};

class CAutoFocusDevice : public CDeviceDriverPeripheral {
public:
    static constexpr uint32_t kNeutralDefault = 21760;
    static constexpr int kGridColumns = 5, kGridRows = 3;

    CAutoFocusDevice(const char* name, CObject* parent, uint64_t id, CSMBusController* bus);
    using CDeviceDriver::Info;
    void Info() const override;                              // 4
    uint32_t Reset() override { return 0; }                  // 13
    uint32_t Standby(bool) override { return 0; }            // 14
    void BusControllerSet(CSMBusController* bus) override {  // 18
        mBus = mActuatorBus = bus;
    }
    void BusControllerRestore() override { mBus = mActuatorBus = mDefaultBus; }            // 19
    void PowerRailUpdate(const sPowerRailInfo* rail) override { mPowerRail.Store(rail); }  // 21

    virtual void ApsGetZOffsetEstBesc(int32_t* a, int32_t* b, int32_t* c) const;  // 24
    virtual uint32_t Start() { return 0; }                                        // 25
    virtual uint32_t ControlRegSet(uint32_t) { return 0; }                        // 26
    virtual uint32_t GetThermalShutdownStatus() { return 0; }                     // 27
    virtual uint32_t SetAPSRunMode(uint32_t) { return 1; }                        // 28
    virtual uint32_t SetRunMode(uint32_t) { return 1; }                           // 29
    virtual uint32_t IsDeviceActive() const { return 0; }                         // 30
    virtual void MakeOnChipControllerGainUpdate() {}                              // 31
    virtual float GetLensTemperture() { return 25.0f; }                           // 32
    virtual float GetLensTemperture(uint32_t) { return 25.0f; }                   // 33
    // The asynchronous position read: started by the lens controller's
    // tick; its completion signals the semaphore kept here (1: none to start).
    virtual uint32_t ApsTriggerPositionRead() { return 1; }                              // 34
    virtual void AsyncEventSemaphoreSet(volatile unsigned long* s) { mAsyncEvent = s; }  // 35
    virtual int32_t APSGetLastOpenLoopValue() const { return 0; }                        // 36
    virtual uint32_t StandbySkipMove(bool);                                              // 37
    virtual uint16_t CurrentPositionGet() const { return mPosition; }                    // 38
    virtual void CurrentPositionSet(uint16_t p) { mPosition = p; }                       // 39
    virtual uint32_t MoveToPosition(uint16_t position) = 0;                              // 40
    virtual uint32_t GetLogicalOLPosFromCurrentDAC() { return 0; }                       // 41
    virtual int32_t DoZtoOLMapping(int32_t z) { return z; }                              // 42
    virtual void MoveToPosition(uint16_t, uint32_t) {}                                   // 43
    virtual void MoveToPositionVelOL(uint16_t, uint32_t) {}                              // 44
    virtual void GetOLTargetPosition(uint16_t*) {}                                       // 45
    virtual uint32_t GetZGCOLTarget() { return 0; }                                      // 46
    virtual void StepSizeSet(uint16_t s) { mStep = s; }                                  // 47
    virtual uint16_t StepSizeGet() const { return mStep; }                               // 48
    virtual void FocusLimitsSet(uint16_t minimum, uint16_t maximum) {                    // 49
        mLimitMin = minimum;
        mLimitMax = maximum;
    }
    virtual void FocusLimitsGet(uint16_t* minimum, uint16_t* maximum) const;                                     // 50
    virtual void NativeFocusLimitsSet(uint16_t minimum, uint16_t maximum) { FocusLimitsSet(minimum, maximum); }  // 51
    virtual void ClosedLoopFocusSearchLimitsSet(int32_t maximum, int32_t minimum);                               // 52
    void ClosedLoopFocusSearchLimitsGet(int32_t* maximum, int32_t* minimum) const {
        if (maximum) *maximum = mSearch1[1];
        if (minimum) *minimum = mSearch1[0];
    }
    virtual uint32_t NativeFocusLimitsGet(uint16_t* minimum, uint16_t* maximum) const {  // 53
        FocusLimitsGet(minimum, maximum);
        return NativeDacUnitsGet();
    }
    virtual uint32_t NativeDacUnitsGet() const { return 10; }                                            // 54
    virtual uint32_t MoveForward();                                                                      // 55
    virtual uint32_t MoveBackward();                                                                     // 56
    virtual uint32_t SettlingTimeGet() const { return 25000; }                                           // 57: us
    virtual void SlewRateControlSet(bool on) { mSlewRate = on; }                                         // 58
    virtual void SoftwareSlewRateControlConfigGet(sSoftwareSlewRateConfig* config, bool enabled) const;  // 59
    virtual uint32_t InfinityToStandby(uint32_t* delay);                                                 // 60
    virtual uint32_t InfinityToStandbyDelayGet() const { return 0; }                                     // 61
    virtual uint32_t StandbyToInfinity(uint32_t* delay) {                                                // 62
        if (delay) *delay = 0;
        return 1;
    }
    virtual uint32_t StandbyToInfinityDelayGet() const { return 0; }    // 63
    virtual uint16_t PositionWordGet() const { return mPositionWord; }  // 64
    virtual uint32_t UpdateZGravity() {                                 // 65
        mGravityUpdate = false;
        return 0;
    }
    // The gravity component along the optical axis of a motion sample;
    // `apply` moves the lens to what it changes (no move under way).
    virtual uint32_t UpdateZGravity(float, bool) { return UpdateZGravity(); }
    virtual void FocusDACLimitingEnable(bool on) { mDacLimiting = on; }                        // 66
    virtual uint16_t FocusDACPositionGet() const { return mDacPosition; }                      // 67
    virtual float FloatParameterGet() const { return mFloatParameter; }                        // 68
    virtual void FloatParameterSet(float v) { mFloatParameter = v; }                           // 69
    virtual uint32_t FocusARCControlSet(bool) { return 1; }                                    // 70
    virtual uint32_t FocusISRCEnableSet(bool) { return 1; }                                    // 71
    virtual uint32_t ARCOnOff(bool) { return 1; }                                              // 72
    virtual uint32_t ARCModeSet(uint32_t) { return 1; }                                        // 73
    virtual uint32_t FocusEnable(bool, uint16_t park) { return 1; }                            // 74
    virtual uint32_t FocusGravityZOverride(bool enable, int32_t z);                            // 75
    virtual void SetPWM(uint32_t) {}                                                           // 76
    virtual void SetOISBias(uint32_t) {}                                                       // 77
    virtual void SetAPSBias(uint32_t) {}                                                       // 78
    virtual void ParseReadAsyncData(bool) {}                                                   // 79
    virtual void ApsGetRawSensorMeasurement(int16_t* w, int16_t* e, int32_t* t, bool) const {  // 80
        if (w) *w = 0;
        if (e) *e = 0;
        if (t) *t = 0;
    }
    virtual void ApsGetCoilTemp(float*) {}                                     // 81
    virtual void ApsGetValueAtStops(int32_t*, int32_t*) {}                     // 82
    virtual void ApsGetGravitySag(float*) {}                                   // 83
    virtual void ApsSetZOffsetEst(int32_t) {}                                  // 84
    virtual void ApsGetZOffsetEst(int32_t* a, int32_t* b, int32_t* c) const {  // 85
        ApsGetZOffsetEstBesc(a, b, c);
    }
    virtual uint32_t StateValueGet() const { return mStateValue; }  // 86
    // The drive codes near and at the end stop; bit 0: gravity known.
    virtual uint32_t ApsGetBzNearEndStop(int16_t*, int16_t*, bool) { return 0; }        // 87
    virtual void APSGetRawActuatorValue(int32_t*) {}                                    // 88
    virtual void APSGetLastDriveValue(int32_t*) {}                                      // 89
    virtual uint32_t ClosedLoopValue1() const { return mClosedLoop[0]; }                // 90
    virtual uint32_t ClosedLoopValue2() const { return mClosedLoop[1]; }                // 91
    virtual uint32_t ClosedLoopValue3() const { return mClosedLoop[2]; }                // 92
    virtual int16_t ClosedLoopValue4() const { return mClosedLoopShort[0]; }            // 93
    virtual int16_t ClosedLoopValue5() const { return mClosedLoopShort[1]; }            // 94
    virtual int32_t LastZFeedbackGet() const { return mLastZFeedback; }                 // 95
    virtual void APSGetLastOISZEstimatedValue(int32_t*) {}                              // 96
    virtual int32_t APSGetLastZFeedbackValue() const { return mLastZFeedback; }         // 97
    virtual void APSDeltaGetPosition(int32_t*, int32_t, int32_t, float, bool, bool) {}  // 98
    virtual void APSDeltaGetPosition(int32_t*) {}                                       // 99
    // The closed-loop move: the drive applied back through `drive`.
    virtual void APSMoveToPosition(int32_t, int32_t* drive) {  // 100
        if (drive) *drive = 0;
    }
    virtual void APSMoveToPosition(int32_t z, int32_t* drive, int32_t) { APSMoveToPosition(z, drive); }  // 101
    virtual void APSEndStopClampCompute(int32_t target, int32_t, int32_t* out) {                         // 102
        if (out) *out = target;
    }
    virtual uint32_t IsShortErrorDetected() { return 0; }                          // 103
    virtual uint32_t ClearShortErrorAndDisableOutputDrive() { return 1; }          // 104
    virtual uint32_t ReEnableOutputDrive() { return 1; }                           // 105
    virtual void APSMoveToPosition(int32_t) {}                                     // 106
    virtual void APSMoveToPosition(int32_t z, uint32_t) { APSMoveToPosition(z); }  // 107
    virtual void APSPositionToDAC(int32_t, uint16_t*) {}                           // 108
    // The drive that moves the lens from zRef to z (Q8 µm); none here.
    virtual void APSPositionToDAC(int32_t, int32_t, int16_t* dac) const {
        if (dac) *dac = 0;
    }
    virtual void APSMoveToPositionOL(int32_t) {}                    // 109
    virtual void APSMoveToPositionVelOL(int32_t, int32_t* drive) {  // 110
        if (drive) *drive = 0;
    }
    virtual void APSMaintainDACVelOL() {}                                                       // 111
    virtual void ApsSetRawActuatorValue(int32_t) {}                                             // 112
    virtual int32_t APSGetOpticalFocusPosition(int32_t z);                                      // 113
    virtual int32_t APSGetZEstimateFromDi(int32_t v) const;                                     // 114
    virtual int32_t APSGetObjectDistance(int32_t v);                                            // 115
    virtual int32_t APSGetPositionFromObjectDistance(int32_t q);                                // 116
    virtual void ApsSetZOffsetBottomStop(int32_t) {}                                            // 117
    virtual uint16_t AFDeviceInfoGet() const { return mDeviceInfo; }                            // 118
    virtual int32_t GetNominalEFL() const;                                                      // 119
    virtual void GetHyperFocalObjectDistance(int32_t efl, float* nc, int32_t* distance) const;  // 120
    virtual int32_t ApsGetEFL();                                                                // 121
    virtual int32_t ApsGetDDF() const;                                                          // 122
    virtual void Value64Set(uint64_t v) { mValue64 = v; }                                       // 123
    virtual void APSCalibrationDataSet(const void*) {}                                          // 124
    virtual void APSInternalDataGet(void*) {}                                                   // 125
    virtual int32_t APSGetZOffset() const { return mZOffset; }                                  // 126
    virtual void Flag127Set(uint8_t f) { mFlag127 = f; }
    virtual uint32_t IsLongFocalLengthLens() const;  // 128
    virtual int32_t APSGetFocusOffset();             // 129
    virtual void Float130Set(float v) { mFloat130 = v; }
    virtual void APSMoveToPositionOL(int32_t, int32_t* drive) {  // 131
        if (drive) *drive = 0;
    }
    virtual void SetAPSRaw(int32_t) {}  // 132
    // The raw sensor pair (and the sensor temperature) the next position
    // estimate takes in place of a read. The drivers' own is final: their
    // hot loops call it and must not pay for a dispatch.
    virtual void SetAPSRaw(int16_t, int16_t, float) {}
    virtual void ApsSetRawActuatorValueManual(int32_t) {}                // 133
    virtual void SetRecalibratedOffsetValue(int32_t) {}                  // 134
    virtual void SetEFLTemperatureCoe(float c) { mEFLCoefficient = c; }  // 135
    virtual void UseNominalEFL(bool) {}                                  // 136
    virtual void SetRecalibratedApsRawOffsetValue(int32_t) {}            // 137
    virtual void Reserved138() {}
    virtual float GetAFCurrent() { return 0.0f; }  // 139
    virtual void FocusMacroLimitingMode(bool) {}   // 140
    virtual void Flag141Set(uint8_t f) { mFlag141 = f; }
    virtual void APSEndStopClampCompute() {}   // 142
    virtual void setEndStopClampFlag(bool) {}  // 143
    virtual uint32_t Value144Get() const { return mValue144; }
    virtual uint32_t Reserved145() { return 0; }
    virtual uint32_t Reserved146() { return 0; }
    virtual float ApsBzCorrection(float) { return 0.0f; }  // 147
    virtual void APSDeltaGetTempCorrZ(int32_t*) {}         // 148
    virtual void APSCalibrationDataGet(void*) {}           // 149
    virtual void APSVskCalibrationDataGet(void*) {}        // 150
    virtual void APSGainGet(float* gain) const {           // 151
        if (gain) *gain = 0;
    }
    virtual void ApsInnerLoopParamSet(const void*) {}               // 152
    virtual void ApsInnerLoopGainSet(float) {}                      // 153
    virtual void ApsSetVEModel(const void*) {}                      // 154
    virtual void ApsOnChipControllerParamSet(const void*) {}        // 155
    virtual uint32_t ApsInnerLoopEnable(bool) { return 1; }         // 156
    virtual uint32_t ApsInnerLoopSettled(uint32_t) { return 1; }    // 157: bit 0 settled
    virtual uint32_t ApsInnerLoopClose(bool) { return 1; }          // 158: close, or open
    virtual uint32_t EnableAFRingingControlSet(bool) { return 1; }  // 159
    virtual void EnableAFRingingControlGet(uint8_t* on) const {     // 160
        if (on) *on = 0;
    }
    virtual void ContextSet(void* context) { mContext = context; }  // 161
    virtual void* ContextGet() const { return mContext; }           // 162
    virtual void OisEnable(bool) {}                                 // 163
    virtual void ApsTopEndDynamicBufferAdj() {}                     // 164
    virtual void SetMaskShortDetection(bool) {}                     // 165
    // The host's recalibration, in the forms the actuators take it: the
    // focus offset (with whether it also sets the system offset) and the
    // raw sensor offsets with their temperature, drive and OIS position.
    virtual void SetRecalibratedOffsetValue(int32_t v, bool) { SetRecalibratedOffsetValue(v); }
    virtual void SetRecalibratedApsRawOffsetValue(int16_t, int16_t, float, int16_t, int32_t, int32_t, bool) {}
    // The gravity-compensated open loop's linear ends (Q8 µm); both 0 for
    // an actuator without that range.
    virtual void APSGetGCOLLinearEnds(int32_t* high, int32_t* low) const { *high = *low = 0; }

    // The logical scale of a mode: 0-255 onto the mode's search limits.
    int32_t LogicalToZ(float p, uint32_t mode) const;
    float ZToLogical(int32_t z, uint32_t mode) const;
    uint32_t ApsGetNeutralPositionValue() const;
    // The conversions below log "Invalid NULL param" and write nothing when
    // an output is missing.
    void APSGetZObjectDistFromZPos(int32_t z, int32_t* distance, int32_t* image);
    void APSGetZObjectDistFromLogicalFocusPos(float p, uint32_t mode, int32_t* distance, int32_t* image);
    // -1 while the lens is uncalibrated (a Z offset of 0).
    void APSGetZLogicalFocusPosFromObjectDist(int32_t distance, uint32_t mode, float* p);
    void APSGetZLogicalFocusPosFromObjectDist(int32_t distance, uint32_t mode, int32_t* p);
    void APSGetFieldCurvatureCorrectedZLogicalFocusPosFromObjectDist(int32_t distance, uint32_t mode, float a, float b,
                                                                     float* p, float* correction);
    void APSGetFocusOffsetFromLogPosObjDist(float p, int32_t distance, uint32_t mode, float* offset, float* z);
    void APSGetAPETrainingData(float p, uint32_t mode, int32_t* distance, int32_t* image, float* dt, int32_t* eflT,
                               float* position);
    // 1 with the circle of confusion written; 0 without an output or a scale.
    uint32_t APSGetCoCFromDeltaZ(uint32_t mode, float p1, float p2, float* coc) const;
    void APSGetZRelativePeakOffsetInMicronsFromFieldCurvatureCal(float x, float y, float* o1, float* o2, float* grid1,
                                                                 float* grid2) const;
    float GetAFSensitivityUmPerFwDac(uint32_t mode) const;
    // With no gravity sample the position is left as it is.
    void GetDefaultFocusPositionInfo(int32_t efl, float a, float b, float* offset, float* p1, float* p2,
                                     int32_t* position);
    float CorrectForTempTo25(float x, float t) const { return x - (t - 25.0f) * mEFLCoefficient; }
    float CorrectForTempFrom25(float x, float t) const { return x + (t - 25.0f) * mEFLCoefficient; }
    void zeroEndStopOffsetEst();
    // The object distance (Q8 cm) as an inverse distance, saturated.
    static int32_t InverseObjectDistance(int32_t distance);

    // Calibration the actuator drivers fill.
    void LensTypeSet(uint8_t type) { mLensType = type; }
    void EFLSet(int32_t efl) { mEFL = efl; }
    void ZOffsetSet(int32_t z) { mZOffset = mZOffsetTraining = z; }
    void FieldCurvatureGridsSet(const float* g1, const float* g2);
    void DefaultPositionsSet(uint16_t p1, uint16_t p2, float distanceA) {
        mDefault[0] = p1;
        mDefault[1] = p2;
        mCalDistanceA = distanceA;
    }
    void NeutralPositionSet(uint32_t n) { mNeutral = n; }
    void TemperatureReferenceSet(float reference, float offset) {
        mRefTemperature = reference;
        mTemperatureOffset = offset;
    }
    void ClosedLoopValueSet(uint32_t v) { mClosedLoop[0] = v; }
    sApsCalibration& Calibration() { return mCal; }
    bool GravityUpdatePending() const { return mGravityUpdate; }
    float GravityOverride() const { return mGravityValue; }
    bool SlewRateControl() const { return mSlewRate; }
    CSMBusController* ActuatorBus() const { return mActuatorBus; }
    // What the lens controller may run: a position sensor (APS), the chip's
    // own position loop, gravity-compensated open loop. The drivers set
    // them; the controller clears the first or the last when no
    // calibration loads.
    // The optical offset the AF assist corrects (1/256 µm), the module
    // memory's, and the factory data's position error.
    int32_t OpticalOffset() const { return mOpticalOffset; }
    void OpticalOffsetSet(int32_t v) { mOpticalOffset = v; }
    int32_t OpticalOffsetNvm() const { return mOpticalOffsetNvm; }
    void OpticalOffsetNvmSet(int32_t v) { mOpticalOffsetNvm = v; }
    float PflErrorFdr() const { return mPflErrorFdr; }
    void PflErrorFdrSet(float v) { mPflErrorFdr = v; }
    void GetEFLTemperatureCoe(float* first, float* second) const {
        if (first) *first = mEFLCoefficient;
        if (second) *second = mEFLCoefficient2;
    }
    void EFLTemperatureCoeSet(float first, float second) { mEFLCoefficient = first, mEFLCoefficient2 = second; }
    // The two reference positions of the position sensor (Q8 µm) the
    // driver computes from its calibration.
    void ApsReferencePositionsGet(int32_t* a, int32_t* b) const {
        if (a) *a = mApsReference[0];
        if (b) *b = mApsReference[1];
    }
    void ApsReferencePositionsSet(int32_t a, int32_t b) { mApsReference[0] = a, mApsReference[1] = b; }
    // A module whose phase-detection confidence gates the AF assist.
    bool IsAPEModule() const { return mApeModule; }
    void APEModuleSet(bool on) { mApeModule = on; }
    bool ApsAvailable() const { return mCapabilities[0]; }
    bool ApsInnerLoopAvailable() const { return mCapabilities[1]; }
    void ApsInnerLoopAvailableSet(bool on) { mCapabilities[1] = on; }
    bool GcolAvailable() const { return mCapabilities[2]; }
    void ApsAvailableSet(bool on) { mCapabilities[0] = on; }
    void GcolAvailableSet(bool on) { mCapabilities[2] = on; }

protected:
    // The mode's search limits {minimum, maximum}; null for other modes.
    const int32_t* SearchLimits(uint32_t mode) const;
    float DeltaTemperature() { return GetLensTemperture() - mRefTemperature - mTemperatureOffset; }
    int32_t ClampedObjectDistance(int32_t v, int32_t efl) const;
    bool NullParam(const char* function, bool missing) const;

    CSMBusController* mActuatorBus;
    bool mSlewRate;
    uint16_t mPositionWord;
    uint16_t mPosition;
    uint16_t mResetPosition;
    uint16_t mStep;
    uint16_t mLimitMin, mLimitMax;
    uint16_t mDacPosition;
    uint32_t mWord3;
    bool mDacLimiting;
    bool mGravityEnable, mGravityUpdate;
    float mGravityValue;
    uint32_t mNeutral;
    uint32_t mClosedLoop[3];
    int16_t mClosedLoopShort[2];
    int32_t mLastZFeedback;
    uint32_t mStateValue;
    uint32_t mWord12800;
    int32_t mSearch1[2], mSearch6[2];  // minimum, maximum
    float mSensitivity[2];
    float mCalDistanceA;
    uint16_t mDefault[2];
    float mLensBackDistance;
    int32_t mZOffset, mZOffsetTraining;
    float mEFLCoefficient, mEFLCoefficient2;
    float mFloatParameter;
    uint8_t mLensType;
    float mRefTemperature, mTemperatureOffset;
    int32_t mEFL;
    sApsCalibration mCal;
    int32_t mBaseZWork;
    int32_t mLastObject, mLastImage;
    struct {
        int32_t current, last, value;
        bool valid;
        uint32_t counter;
    } mEndStop;
    float mGrid[2][kGridColumns * kGridRows];
    uint16_t mDeviceInfo;
    void* mContext;
    sPowerRailRecord mPowerRail;
    uint64_t mValue64;
    uint8_t mFlag127, mFlag141;
    float mFloat130;
    uint32_t mValue144;
    volatile unsigned long* mAsyncEvent = nullptr;
    bool mCapabilities[3] = {};
    int32_t mOpticalOffset = 0, mOpticalOffsetNvm = 0, mApsReference[2] = {};
    float mPflErrorFdr = 0;
    bool mApeModule = false;
};

class COisDevice : public CAutoFocusDevice {
public:
    using CAutoFocusDevice::CAutoFocusDevice;
    virtual uint32_t Reserved166() const { return 30; }
    virtual uint32_t Reserved167() const { return 30; }
    virtual uint32_t OisMoveToPosition(int32_t x, int32_t y) = 0;            // 168
    virtual uint32_t OisTriggerPositionRead() = 0;                           // 169
    virtual uint32_t OisGetPosition(int32_t* x, int32_t* y) = 0;             // 170
    virtual uint32_t OisGetLastDriveValue(int32_t* x, int32_t* y) = 0;       // 171
    virtual uint32_t OisGetLastPostionFromCurrent(int32_t* x, int32_t* y) {  // 172
        return OisGetLastDriveValue(x, y);
    }
    virtual void OisGetLastPositionWoFudge(int32_t*, int32_t*) {}             // 173
    virtual void OisGetPositionWoFudge(int32_t*, int32_t*) {}                 // 174
    virtual uint32_t OisGetRawActuatorValue(int32_t* x, int32_t* y) = 0;      // 175
    virtual uint32_t OisGetActuatorIsSaturated() = 0;                         // 176
    virtual float OisGetMeanVaskelCurrent() = 0;                              // 177
    virtual uint32_t OisStandby(bool on) = 0;                                 // 178
    virtual uint32_t OisSetRawActuatorValue(int32_t x, int32_t y) = 0;        // 179
    virtual uint32_t OisGetRawSensorMeasurement(int32_t* x, int32_t* y) = 0;  // 180
    virtual float OisTemperatureGet() = 0;                                    // 181
    virtual int16_t OisValueGet() const { return mOisValue; }                 // 182
    virtual uint32_t OisWordGet() const { return mOisWord; }                  // 183
    virtual uint32_t OisCalibrationDataGet(void* data) = 0;                   // 184
    virtual uint32_t OisCalibrationDataSet(const void* data) = 0;             // 185
    virtual uint32_t OisReserved186() = 0;
    virtual void VaskelBoostEnable(bool) {}                    // 187
    virtual void GetNeutralOisPosition(int32_t*, int32_t*) {}  // 188
    virtual uint32_t OisReserved189() = 0;
    virtual void OisInternalDataGet(void*) {}                       // 190
    virtual void OisInnerLoopParamSet(const void*, const void*) {}  // 191
    virtual uint32_t OisInnerLoopEnable(bool) { return 1; }         // 192
    virtual uint32_t OisInnerLoopSettled() { return 1; }            // 193
    virtual void OisOnChipControllerParamSet(const void*) {}        // 194
    virtual uint32_t SetOISRunMode(uint32_t) { return 1; }          // 195
    virtual uint32_t OisInnerLoopClose() { return 1; }              // 196
    // The two coils' currents (mA) where given, and the OIS current.
    virtual float OisGetCurrentValue(float*, float*) { return 0.0f; }  // 197
    float OisGetCurrentValue() { return OisGetCurrentValue(nullptr, nullptr); }
    // The position from the read the bus event completed, none of its own.
    virtual uint32_t OisGetPositionNoRead(int32_t* x, int32_t* y) { return OisGetPosition(x, y); }

protected:
    int16_t mOisValue = 0;
    uint32_t mOisWord = 0;
};
