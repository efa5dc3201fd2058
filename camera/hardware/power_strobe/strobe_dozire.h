// CStrobeDozire: the laser emitter that lights the scene for the
// time-of-flight sensor, at 0x33 on the sensor's bus, with its
// over-voltage companion at 0x34 and the module's memory at 0x51. It wakes
// through the sensor's register 0x01EA, sets the laser intensity (direct,
// scaled or per bank from its OTP), switches between standby and active,
// keeps the laser off while it is too hot, too cold or its tamper trace is
// broken, and reports its safety state, faults and measurements.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/strobe_driver.h"

struct _ruz_mutex;

class CStrobeDozire : public CStrobeDriver {
public:
    static constexpr uint8_t kEmitter = 0x33, kCompanion = 0x34, kModuleMemory = 0x51, kSensor = 0x10;
    static constexpr uint32_t kLedType = 12;
    static constexpr uint32_t kComponent = 3;     // the emitter, for the status query
    static constexpr uint32_t kNvmBytes = 0x74;   // registers 0x00-0x73
    static constexpr uint32_t kAdcPolls = 1000;   // the busy bit's bound
    static constexpr uint32_t kRecordBytes = 76;  // the compliance record
    static constexpr float kHot = 70.0f, kCooled = 60.0f, kCold = -10.0f, kWarmed = -9.0f, kAbsolute = -273.15f;

    enum eDozireState : uint32_t { eUnarmed = 0, eArmed = 1, eSoftBricked = 2, eHardBricked = 3 };
    enum eDozireAdcCh : uint8_t { eAdcDie = 0, eAdcTamper = 1, eAdcMonitor = 3, eAdcNtc = 4, eAdcLaserSupply = 8 };
    enum eProjectorState : uint32_t { eOff = 0, eStandby = 1, eConstructed = 2, eResetDone = 3, eActive = 4 };
    // Health bits of ValidateConfig.
    enum : uint32_t {
        kActive = 0x400,
        kBricked = 0x1000,
        kFault = 0x8000,
        kTamper = 0x20000,
        kOverheated = 0x40000,
        kNotAllowed = 0x400000,
        kTooCold = 0x800000,
    };

    static CStrobeDozire* IsAttached(CSMBusController* bus, const char* name, CObject* parent, unsigned long channel);
    // Before a driver exists: the sensor's 0x01EA wakes the emitter.
    static uint32_t QuickResetI2C(CSMBusController* bus, uint8_t* address);
    // The companion's protection state logged, then the wake-up.
    static uint32_t ResetI2C(CSMBusController* bus, uint8_t* address);
    static const char* StateName(eDozireState s);
    // Degrees C of an NTC voltage (a 10 kOhm beta thermistor under 15 kOhm from 1.8 V).
    static float NtcTemperature(float volts);

    CStrobeDozire(const char* name, CObject* parent, CSMBusController* bus);
    ~CStrobeDozire() override;

    uint64_t IDGet() const override { return 0xE75; }
    uint32_t Reset() override;
    uint32_t Standby(bool enter) override;
    void PowerOn() override;
    void PowerOff() override;
    uint32_t SetStrobe(uint16_t, uint16_t) override { return 0; }
    void QuickBoot() override;
    uint32_t DurationGet() override { return 0; }
    void LEDTorchControl(uint32_t mode) override;
    uint32_t GetLEDType() const override { return kLedType; }
    uint32_t ISRReady() override { return 1; }
    uint32_t GetProjectorErrors(ProjectorError* e) override;
    uint32_t ProjectorTemperatureReadGet(sProjectorTemperature* t) override;
    uint32_t ValidateConfig() override;
    uint32_t RecoverESDFault() override;
    uint32_t NVMDataGet(uint32_t component, uint8_t* buffer, uint32_t length) override {
        return NVMDataGet(component, 0, buffer, length);
    }
    uint32_t NVMDataGet(uint32_t component, uint32_t offset, uint8_t* buffer, uint32_t length);
    uint32_t GetProjectorStatus() override {
        return static_cast<uint32_t>(GetProjectorStatus(kComponent, false, nullptr));
    }
    // The safety state for the emitter's component, else -1.
    int32_t GetProjectorStatus(uint32_t component, bool cached, uint32_t* out);
    uint32_t ProjectorState() override { return mProjectorState; }
    uint32_t TofSetLaserIntensity(uint32_t intensity) override;
    uint32_t TofGetLaserIntensity(uint32_t* intensity) override;
    uint32_t TofSetLaserIntensityScale(float scale) override;
    uint32_t TofSetBankLaserIntensity(uint8_t bank, uint32_t) override;
    // The 76-byte compliance record (sCIspTofProjectorCompliance): byte 0
    // names the head-room channel wanted (4 none).
    uint32_t TofGetProjectorCompliance(uint32_t* record) override;
    uint32_t MiscOutputParamGet(uint32_t param, float* out, uint8_t) override;
    uint32_t QuickReset() override;
    unsigned long long SpecialFn(unsigned long long op, unsigned long long a, unsigned long long b,
                                 unsigned long long c);

    float ADCMeasurement(eDozireAdcCh channel);
    float HeadRoomSamplerMeasurement(uint8_t channel);
    uint32_t ValidateTamperTrace(float* resistance);
    uint32_t GetSafetyState(eDozireState& state);
    uint32_t LoadPerBankLaserIntensity();

    uint8_t BankCode(uint8_t bank) const { return bank < 4 ? mBank[bank] : 0; }
    float LaserSupply() const { return mLaserSupply; }
    uint8_t ModuleVersion() const { return mModuleVersion; }
    bool Overheated() const { return mOverheated; }
    bool TooCold() const { return mTooCold; }
    bool TamperFault() const { return mTamper; }
    bool InStandby() const { return mStandby; }
    uint32_t Channel() const { return mChannel; }

private:
    uint32_t ReadReg(uint8_t reg, uint8_t* out, uint32_t bytes = 1);
    uint32_t WriteReg(uint8_t reg, uint8_t value);
    // Register 0x55 = 1, active.
    void SwitchOn();
    void ResetWrites();
    float DieTemperature();
    float NtcTemperature() { return NtcTemperature(ADCMeasurement(eAdcNtc)); }
    float TraceReference() const { return mModuleVersion > 0x8F ? 25000.0f : 60400.0f; }
    void ThermalCheck(float ntc, sProjectorTemperature* t);
    void LogFaults(const uint8_t f[4]) const;

    _ruz_mutex* mMutex;
    uint8_t mAddress;
    uint32_t mProjectorState, mSavedState;
    bool mStandby, mOverheated, mTooCold, mOffForCold, mTamper, mBypass, mDebugBypass, mQuickBoot;
    uint32_t mChannel = 0;
    uint8_t mIntensity;
    float mScale;
    uint8_t mBank[4];
    float mLaserSupply;
    float mDieSlope, mDieOffset;
    eDozireState mSafety;
    uint8_t mBootFaults[4];
    uint8_t mModuleVersion;
};
