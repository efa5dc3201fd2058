// CStrobeVozidi: the structured-light projector's controller at 0x55. Its
// five current outputs drive the dot emitter (IOUT0, IOUT1), the flood
// illuminator (IOUT2) and two auxiliaries (IOUT3, IOUT4). It keeps a
// context (currents, delay, pulse width, channel selection) that a
// register script programs before each firing, the OTP's current maxima
// and serial number, the default modes, and the safety side: temperatures
// with thermal protection, interrupts and the latched faults, the
// protection mode, the firing budget and the validation of what the chip
// holds. Its flood monitor and dot companion (camera/foundation/device/) are its own.
// Capture serialises the calls; the driver takes no lock.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/projector_records.h"
#include "camera/foundation/device/strobe_driver.h"

class CFloodEFuse;
class CDotEFuse;

class CStrobeVozidi : public CStrobeDriver {
public:
    static constexpr uint8_t kAddress = 0x55;
    static constexpr uint32_t kLedType = 4;
    static constexpr uint32_t kModes = 7;
    static constexpr uint32_t kOtpBytes = 80;
    static constexpr uint32_t kScriptEnd = 0x8000, kScriptPause = 0x1000;
    static constexpr float kNoTemperature = -999.0f;
    static constexpr float kHot = 70.0f, kCooled = 60.0f;
    static constexpr uint32_t kMaxAuxMicroamps = 163000;
    static constexpr uint32_t kMaxHostPauseMs = 100;
    // The values the host tool and the driver share (placeholders: the
    // chip's own are the maker's); the limit override doubles as the
    // bus-debug code.
    static constexpr uint64_t kLimitOverrideCode = 0x4C494D54, kSpecCode = 0x53504543, kConsistencyCode = 0x434E5354,
                              kTestPatternCode = 0x54505454;
    static constexpr uint8_t kUnlockValue = 0xA5;  // placeholder: the chip's test-mode unlock byte
    static constexpr uint8_t kGenuineState = 0x3C, kGenuineState2 = 0x38;     // placeholders
    static constexpr uint8_t kCompanionCheckBit = 0x20, kGenuineBit2 = 0x01;  // placeholders of the 0x7E status
    static constexpr uint32_t kTrimWrites = 45;

    enum eStrobeType : uint32_t { eTypeFloodOnly = 0, eTypeDot = 1, eTypeFloodLevel = 3, eTypeDotBoth = 4 };
    enum eComponent : uint32_t { eController = 0, eCompanion = 1, eFlood = 2 };
    // Validation bits.
    enum : uint32_t {
        kBadSelectAB = 0x4,
        kBadSelectC = 0x8,
        kBadSelect34 = 0x10,
        kBadIout0 = 0x20,
        kBadIout1 = 0x40,
        kBadIout2 = 0x80,
        kBadIout3 = 0x100,
        kBadIout4 = 0x200,
        kNotActive = 0x400,
        kCompanionOff = 0x800,
        kCompanionBricked = 0x1000,
        kFloodStatus = 0x2000,
        kCCState = 0x4000,
        kLatchedFault = 0x8000,
        kCountStuck = 0x10000,
        kProtected = 0x20000,
        kOverheatEvent = 0x40000,
    };

    static CStrobeVozidi* IsAttached(CSMBusController* bus, const char* name, CObject* parent, unsigned long channel);
    static uint32_t TestModeCheck(CSMBusController* bus, unsigned long channel);
    // The byte of the last table threshold at or below the value; -1 when
    // every threshold lies at or below it.
    static int MasterClockByte(uint32_t hz);
    static int IdleVoltageByte(uint32_t mv);
    static uint8_t GetCurrentCode(uint32_t microamps, uint8_t output);
    static const ProjectorMode& DefaultMode(bool tableB, uint32_t entry);

    CStrobeVozidi(const char* name, CObject* parent, CSMBusController* bus, unsigned long channel, uint32_t version,
                  const sPowerRailInfo* rail);
    ~CStrobeVozidi() override;

    uint64_t IDGet() const override { return mVersion >> 16; }
    uint32_t Reset() override;
    uint32_t Standby(bool enter) override;
    void PowerOn() override;
    void PowerOff() override;
    uint32_t SetStrobe(uint16_t, uint16_t) override { return 0; }
    uint32_t DurationGet() override { return 350; }
    void LEDTorchControl(uint32_t command) override;
    uint32_t GetLEDType() const override { return kLedType; }
    CStrobeVozidi* StructuredLightProjector() override { return this; }
    // The seven modes of the current table (72 bytes each); 7.
    uint32_t GetProjectorDefaultLUT(void* modes) override;
    uint32_t ProjectorModeControl(const uint8_t* mode) override;
    uint32_t ProjectorModeControl(uint32_t type, uint32_t sub, uint32_t level, uint32_t pw, void* out) override;
    uint32_t ApplyMode(const ProjectorMode& mode);
    uint32_t TorchOnGet() const override { return mPowerOn; }
    uint32_t ISRReady() override { return mDot ? 1 : 0; }
    uint32_t InterruptCheck() override { return InterruptCheck(this); }
    uint32_t InterruptCheck(CStrobeDriver* driver);
    uint32_t GetProjectorErrors(ProjectorError* e) override;
    uint32_t GetPrimaryPulseWidth() override { return GetPrimaryPulseWidth(mMode); }
    static uint32_t GetPrimaryPulseWidth(const ProjectorMode& mode);
    uint32_t GetProjectorSpec(void* spec) override;
    uint32_t IsPDECompatible(const ProjectorMode& mode, uint32_t* type, uint16_t* subMode, uint16_t* aux) const;
    uint32_t ProjectorTemperatureReadGet(sProjectorTemperature* t) override;
    void SetDebugEntry(uint32_t x, uint32_t) override { SetDebugEntry(x); }
    void SetDebugEntry(uint32_t x);
    uint32_t DebugEntryGet() const override { return mDebugEntry; }
    uint32_t ValidateConfig() override { return ValidateConfig(1); }
    uint32_t ValidateConfig(int countCheck);
    uint32_t ValidateGenuine() override;
    uint32_t NVMDataGet(uint32_t component, uint8_t* buffer, uint32_t length) override {
        return NVMDataGet(component, 0, buffer, length);
    }
    uint32_t NVMDataGet(uint32_t component, uint32_t offset, uint8_t* buffer, uint32_t length);
    void SetCalCurrents(const void* values) override;
    void SetDirizSN(const void* bytes) override;
    void SetRivaraParams(const void* bytes, uint32_t length) override;
    void LockDown() override;
    void AllowOn() override;
    uint32_t GetSerialNumberString(char* buffer, size_t size) override;
    void SetErrorRecovery(bool on) override { mErrorRecovery = on; }
    uint32_t GetProjectorStatus() override {
        return static_cast<uint32_t>(GetProjectorStatus(eCompanion, false, nullptr));
    }
    int64_t GetProjectorStatus(uint32_t component, bool flag, uint32_t* extra);
    uint32_t ProjectorHWVersionGet() const { return mHwVersion; }
    uint32_t ProjectorIsFiring() override { return ProjectorIsFiring(0, nullptr, nullptr); }
    uint32_t ProjectorIsFiring(uint32_t n, bool* isFlood, uint32_t* pulses);
    uint32_t EnterProtectionMode() override { return EnterProtectionMode(true, 0); }
    uint32_t EnterProtectionMode(bool on, uint32_t);
    bool ProtectionModeGet() const { return mProtection; }
    const ProjectorMode& ProjectorModeGet() const { return mMode; }
    uint32_t ProjectorState() override { return ProjectorState(false, nullptr); }
    uint32_t ProjectorState(bool verbose, uint8_t* state);
    uint32_t StrobePulseCountGet() override { return StrobePulseCountGet(true); }
    uint32_t StrobePulseCountGet(bool refresh);
    uint32_t ChangeOTPPage(uint32_t page) override;
    uint32_t EnableTestMode(bool on) override;
    void ReloadStrobeSN() override;
    void Resume() override;
    uint32_t GetFloodCurrentRatioByTemperature(float) override;
    uint32_t SetFloodTempLimit(float limit) override;
    uint32_t GetFloodTempLimit(float* limit) override;
    uint32_t GetProjectorRes() override;
    unsigned long long SpecialFn(unsigned long long command, unsigned long long sub, unsigned long long value,
                                 unsigned long long extra);

    void OneByteUpdateQueue(uint8_t reg, uint8_t value);
    void RegDump(const char* title, const uint32_t* registers);
    void LoadOTPfromRegs();
    uint32_t GetADCValue(bool ntc, uint8_t* buffer, uint8_t length);
    uint32_t GetTemperature(bool ntc, float* idle, float* active, float* standby);
    void SetContext();
    void ChipInit();
    void ContinuityCheck(bool readBack);

    bool Armed() const { return mArmed; }
    bool ThermallyProtected() const { return mThermal; }
    uint32_t MaxCurrent(unsigned output) const { return output < 3 ? mMax[output] : 0; }
    const uint8_t* Serial() const { return mSerial; }
    const uint8_t* Otp() const { return mOtp; }
    CFloodEFuse* Flood() const { return mFlood; }
    CDotEFuse* Companion() const { return mDot; }
    uint32_t ContextMicroamps(unsigned output) const { return output < 5 ? mCtx.iout[output] : 0; }
    uint32_t ChannelSelection() const { return mCtx.select; }

private:
    struct Context {
        bool enabled;
        uint32_t delayUs;
        uint32_t iout[5];  // µA
        uint32_t select;   // bit 0 IOUT2, bit 1 IOUT1, bit 2 IOUT0
        uint32_t pulseUs;
    };
    struct ScriptEntry {
        uint16_t reg, value;
    };
    static constexpr uint32_t kScriptEntries = 24;

    uint32_t Read(uint8_t reg, uint8_t* out, uint32_t bytes, uint32_t timeout = 2);
    unsigned long long DebugOne(unsigned long long sub, unsigned long long value, unsigned long long extra);
    void ErrorSummaryPrint() const;
    unsigned long long DebugDump(unsigned long long sub, unsigned long long value, unsigned long long extra);
    uint16_t ScriptValue(uint16_t reg) const;
    void ScriptSet(uint16_t reg, uint16_t value);
    void RunScript();
    bool Cached(uint8_t reg) const;
    void Lines(bool up);
    void Arm();
    void Disarm();
    void ProtectionSubstitute(ProjectorMode& mode);
    bool AnyLatched() const;
    void ResetFloodSamples();
    float ReadNtcAverage(float sample);

    CFloodEFuse* mFlood;
    CDotEFuse* mDot;
    CSMBusController* mRealBus;
    unsigned long mChannel;
    uint32_t mVersion, mHwVersion;
    sPowerRailInfo mRail;
    ScriptEntry mScript[kScriptEntries];
    uint8_t mCache[256];
    bool mCacheValid[256];
    Context mCtx;
    uint32_t mRequested[3];  // IOUT0-IOUT2 as the last mode asked, µA (0xFFFF x 1000 kept)
    ProjectorMode mMode;
    uint32_t mClockHz, mIdleMv;
    uint8_t mClockByte, mIdleByte, mAux;
    bool mBusy, mSkipCCDisable, mTrace, mErrorRecovery, mArmed;
    float mNtc[3], mDie[3];  // standby, idle, active
    float mNtcHistory[2];
    float mFloodTemp;
    uint32_t mFloodR, mFloodDR;
    uint8_t mDiePhase;
    uint8_t mLatched[5];
    uint8_t mSafetyCC, mCCStatus, mDeviceState;
    uint16_t mCompanionStatus, mLvt, mThrottle;
    uint32_t mCapacitance, mFloodStatus;
    bool mThermal, mOverheatEvent, mProtection;
    uint32_t mProtectionCount;
    uint32_t mFloodSamples, mFloodSampleLimit;
    uint8_t mStrobeCount[2];
    uint8_t mBuild;
    uint32_t mSpec[7];
    uint32_t mMaxPulse[2];
    bool mResetSinceResume;
    bool mTableB;
    uint8_t mOtp[kOtpBytes];
    uint32_t mMax[3];
    uint8_t mSerial[10];
    uint32_t mSelectAB, mSelect34;
    uint32_t mDebugEntry = 0;
};
