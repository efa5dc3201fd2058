// CAutoFocusROHM64293: a voice-coil focus actuator with no position
// sensor at 7-bit address 12 on the module's control bus. Every command is
// one 16-bit word, high byte first, queued and triggered without waiting:
// the 10-bit drive code with the slew-rate mode bits (0xD000), the standby
// at a reference position (0x5000), the resonance setting (0xE002), the
// reference position (0xD800) and the wake word (0xF821). The lens
// positions it offers (gravity-compensated open loop only) come from the
// module calibration's face-up and face-down cubics, interpolated by the
// gravity component along the optical axis. Positions in 1/256 µm, codes
// 0..1023 with zero current at 512 and 8.525 codes a milliampere.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/focus_device.h"
#include "camera/foundation/device/nv_storage.h"
#include "camera/foundation/calibration/calibration_records.h"

// Where the probe finds its data in the module information record (the
// sensor's `InfoGet`, 196 bytes: 24 bytes of sensor words, then the module
// record).
struct sRohm64293ModuleData {
    static constexpr uint32_t kInfoBytes = 196;
    static constexpr uint32_t kModuleAt = 24;
    static constexpr uint32_t kFocusCodeAt = kModuleAt + offsetof(sCImageSensorModuleInfo, focusId);
    static constexpr uint32_t kActuatorDataAt = kModuleAt + offsetof(sCImageSensorModuleInfo, actuator);
};

class CAutoFocusROHM64293 : public CAutoFocusDevice {
public:
    static constexpr uint8_t kAddress = 12;
    static constexpr uint8_t kIdentityByte = 12;  // the probe's second byte
    static constexpr uint16_t kModuleCode = 87, kModuleCodeOld = 71;
    static constexpr uint32_t kId = 0x64293;
    static constexpr uint16_t kCodeMax = 1023, kZeroCurrentCode = 512;
    static constexpr float kCodesPerMa = 8.525f;
    static constexpr uint16_t kNativeLow = 132, kNativeHigh = 732;
    static constexpr uint16_t kRampStep = 2;
    enum : uint16_t {
        kWordDrive = 0xD000,
        kWordStandby = 0x5000,
        kWordResonance = 0xE002,
        kWordReference = 0xD800,
        kWordWake = 0xF821
    };
    enum : uint8_t { kStateStandby = 1, kStateAwake = 2 };

    // The actuator when the module's focus-actuator code is 71 or 87 and
    // the chip answers; else null.
    static CAutoFocusROHM64293* IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                           const void* sensorInfo, unsigned long channel);
    CAutoFocusROHM64293(const char* name, CObject* parent, CSMBusController* bus);
    ~CAutoFocusROHM64293() override;

    uint64_t IDGet() const override { return kId; }
    using CAutoFocusDevice::Info;
    void Info() const override;
    void InfoFieldCurvature(const sFieldCurveData& f) const;
    uint32_t Standby(bool on) override;
    uint32_t StandbySkipMove(bool on) override;
    float GetLensTemperture() override { return mLensTemperature; }
    uint32_t MoveToPosition(uint16_t position) override;
    void MoveToPosition(uint16_t position, uint32_t) override { MoveToPosition(position); }
    uint32_t GetLogicalOLPosFromCurrentDAC() override;
    void NativeFocusLimitsSet(uint16_t low, uint16_t high) override;
    void SoftwareSlewRateControlConfigGet(sSoftwareSlewRateConfig* config, bool up) const override;
    uint32_t InfinityToStandby(uint32_t* delay) override;
    uint32_t InfinityToStandbyDelayGet() const override;
    uint32_t StandbyToInfinity(uint32_t* delay) override;
    uint32_t StandbyToInfinityDelayGet() const override;
    uint32_t UpdateZGravity() override { return UpdateZGravity(mGravity); }
    uint32_t UpdateZGravity(float g);
    // No move follows: the next position takes the new model.
    uint32_t UpdateZGravity(float g, bool) override { return UpdateZGravity(g); }
    uint32_t FocusISRCEnableSet(bool on) override;
    void ApsGetRawSensorMeasurement(int16_t* w, int16_t* e, int32_t* t, bool) const override;
    void APSGetRawActuatorValue(int32_t* value) override {
        if (value) *value = mLastCode;
    }
    void APSDeltaGetPosition(int32_t* z, int32_t, int32_t, float, bool, bool) override;
    void APSDeltaGetPosition(int32_t* z) override { APSDeltaGetPosition(z, 0, 0, 0.0f, false, false); }
    void APSMoveToPositionOL(int32_t z, int32_t* achieved) override {
        MoveToPositionInternal(static_cast<float>(z), achieved, false);
    }
    void APSMoveToPositionOL(int32_t z) override { APSMoveToPositionOL(z, nullptr); }
    void ApsSetRawActuatorValue(int32_t value) override;
    void APSCalibrationDataSet(const void* cal) override;
    void APSInternalDataGet(void* sample) override;

    // The position (Q8) of a drive code less 512, by the interpolated model;
    // outside the linear range extrapolated, clamped to the end stops.
    int32_t GetOLTargetPosition(int16_t codeMinus512) const;
    void CalculateSearchRange();
    void GetInterpolatedVCMGravity(float g);
    // The code for a position (Q8), written when it changed or `force`;
    // `achieved` the position that code gives.
    void MoveToPositionInternal(float z, int32_t* achieved, bool force);
    void LensTemperatureSet(float t) { mLensTemperature = t; }

    // For the driver's tests and Info.
    static uint16_t ResonanceWord(float hz);
    uint16_t LastCode() const { return mLastCode; }
    uint16_t CurrentDac() const { return mDacPosition; }
    uint16_t ReferencePos() const { return mReferencePos; }
    float ResonanceHz() const { return mVcmResFreq; }
    uint8_t StandbyState() const { return static_cast<uint8_t>(mStandbyState); }
    uint32_t ModeSelect() const { return mModeSelect; }
    uint8_t CameraProject() const { return mCameraProject; }
    int32_t NeutralPosition() const { return static_cast<int32_t>(mNeutral); }
    int32_t GravitySag() const { return mGravitySag; }
    int32_t PflOffset() const { return mPflOffset; }
    const sApsCalData& CalibrationCopy() const { return mCalCopy; }

private:
    struct sModel {
        float pfc[4];      // µm from mA
        float cfp[4];      // mA from µm
        float linCode[2];  // codes less 512: low, high
        float linPos[2];   // Q8
        float endStop[2];  // µm: low, high
    };
    void Send(uint16_t word);
    uint16_t DriveWord(uint16_t code) const {
        return static_cast<uint16_t>(kWordDrive | ((mModeSelect << 8) & 0xFF00) | (code & 0x3FF));
    }
    void TakeModuleData(uint16_t code, const uint8_t* info);

    uint8_t mCameraProject = 0;
    bool mIsrcEnable = false;
    uint32_t mModeSelect = 0;
    uint16_t mReferencePos = 96;
    float mVcmResFreq = 80.0f;
    uint16_t mLastCode = 0;
    uint16_t mSearchLow = kNativeLow, mSearchHigh = kNativeHigh;
    float mGravity = 0.0f;
    float mLensTemperature = 25.0f;
    uint16_t mInfDownCode = 2112, mMacroUpCode = 1023;
    uint16_t mPeakInfDown = kNativeLow, mPeakMacroUp = kNativeHigh;
    float mSfrInf = 2700.0f, mSfrMacro = 120.0f;
    float mSensitivityUmPerMa = 3.2f;
    float mCircleOfConfusion = 0.0f;
    float mEflVariation = 0.0f;
    int32_t mPflOffset = 0, mGravitySag = 0;
    int32_t mInfDownPos = 0, mMacroUpPos = 0, mPeakInfDownPos = 0, mPeakMacroUpPos = 0;
    int32_t mEndStopCalc[2] = {};
    sModel mUp{}, mDown{}, mNow{};
    sApsCalData mCalCopy{};
    int32_t mSample[20] = {};  // the APS sample block (80 bytes)
};
