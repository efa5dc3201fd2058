// The flood illuminator's monitor chips. CFloodEFuse::IsAttached finds
// which one answers on the depth camera's bus (or behind the always-on
// processor's relay) and always returns an object: a CMurvane (0x64), a
// CWendar (0x33, on the bus or through the relay) or a CPrink (0x33 through
// the relay; "not available", flag bit 4, when nothing answers).
//
// A monitor reads the emitter's temperature and NTC resistance, keeps the
// limits the projector driver applies (overheat limit and count,
// calibration current, pulse width), reports its chip's safety state and,
// for CMurvane, the projector's parameter map. It never switches an emitter:
// the projector driver polls it. Failures are return values (-1, 1, -999 or
// 0 by operation) and gated log lines; nothing here stops the system. Every
// operation runs in its caller's thread without a lock; waits sleep it.
//
// Slots after CDeviceDriverPeripheral's (0 to 23): 24 WriteByte, 25 SeqRead,
// 26 Status, 27 GetResistance, 28 GetTemperature, 29 SetTempLimit,
// 30 OverheatLimitGet, 31 OverheatCountGet, 32 OverheatCountSet,
// 33 SetCalCurrent, 34 CalCurrentGet, 35 PulseWidthSet, 36 PulseWidthGet,
// 37 SetFloodPrjSN, 38 GetMitigationPulses, 39 CurrentRatioByTemperatureGet,
// 40 DefaultOverheatLimitGet, 41 isSafe, 42 GetProjectorBuild, 43 CalNTC,
// 44 OTPDataGet, 45 SetIROTPParams, 46 GetProjectorSN, 47 SetContext;
// CMurvane adds 48 GetOTPMap.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/device_driver.h"

inline constexpr float kMonitorTempFailed = -999.0f;

enum eMurvOPModes : uint32_t { eMurvModeFlood = 0, eMurvModeDot = 1 };
enum eMurvMainFsm : uint32_t { eMurvSleep = 0, eMurvIdle = 1, eMurvStandby = 2, eMurvActive = 3 };

class CFloodEFuse : public CDeviceDriverPeripheral {
public:
    static constexpr uint8_t kFlagTelmo = 0x01, kFlagAbsent = 0x10;
    static constexpr uint32_t kIdentifierNone = 0xDEAD;
    static constexpr uint32_t kDefaultPulseWidthUs = 9000;
    static constexpr uint8_t kFullCurrent = 255;
    static constexpr uint8_t kDefaultBuild = 97;

    CFloodEFuse(const char* name, CObject* parent, void* registerBase, uint32_t identifier);

    // The chip that answers, as a new object; never null.
    static CFloodEFuse* IsAttached(CSMBusController* bus, const char* name, CObject* parent, unsigned long channel);

    unsigned long long SpecialFn(unsigned long long op, unsigned long long a, unsigned long long b,
                                 unsigned long long c) override;               // 3
    uint32_t Reset() override { return 0; }                                    // 13
    uint32_t Standby(bool) override { return 0; }                              // 14
    virtual int WriteByte(uint16_t reg, uint8_t value) = 0;                    // 24
    virtual int SeqRead(uint16_t reg, uint8_t* buffer, uint8_t length) = 0;    // 25
    virtual int64_t Status(uint32_t* state) = 0;                               // 26
    virtual int64_t GetResistance(bool, uint32_t*) { return 0; }               // 27
    virtual float GetTemperature(bool) = 0;                                    // 28
    virtual int SetTempLimit(unsigned) { return -1; }                          // 29
    virtual uint8_t OverheatLimitGet() const { return mOverheatLimit; }        // 30
    virtual uint16_t OverheatCountGet() const { return mOverheatCount; }       // 31
    virtual void OverheatCountSet(uint16_t count) { mOverheatCount = count; }  // 32
    virtual void SetCalCurrent(unsigned microamps, bool flag) = 0;             // 33
    virtual uint32_t CalCurrentGet() const { return mCalCurrent; }             // 34
    virtual void PulseWidthSet(uint32_t us) { mPulseWidth = us; }              // 35
    virtual uint32_t PulseWidthGet() const { return mPulseWidth; }             // 36
    virtual void SetFloodPrjSN(uint8_t* serial) = 0;                           // 37
    virtual int GetMitigationPulses(int pulses) = 0;                           // 38
    virtual uint8_t CurrentRatioByTemperatureGet() { return kFullCurrent; }    // 39
    virtual uint8_t DefaultOverheatLimitGet() const = 0;                       // 40
    virtual bool isSafe(bool*, bool*) { return false; }                        // 41
    virtual uint8_t GetProjectorBuild() { return kDefaultBuild; }              // 42
    virtual void CalNTC(float*, uint64_t) {}                                   // 43
    virtual uint8_t* OTPDataGet(uint64_t*) { return nullptr; }                 // 44
    virtual void SetIROTPParams(uint8_t*, unsigned) {}                         // 45
    virtual unsigned GetProjectorSN(char*, unsigned) { return 0; }             // 46
    virtual void SetContext(eMurvOPModes) {}                                   // 47

    uint8_t Flags() const { return mFlags; }
    uint64_t ConversionStartUs() const { return mConversionStart; }

protected:
    bool Absent() const { return (mFlags & kFlagAbsent) != 0; }
    // Records the conversion start on the ISP time base (µs).
    void ConversionStarted();
    uint64_t NowUs() const;
    // A 1 ms step of a polling loop.
    static void PollPause();

    uint8_t mFlags;
    uint64_t mConversionStart;
    uint32_t mPulseWidth;
    uint32_t mCalCurrent;
    uint8_t mOverheatLimit;
    uint16_t mOverheatCount;
};

// Device 0x33 through the relay only; identifier 0x740E is the chip.
class CPrink : public CFloodEFuse {
public:
    static constexpr uint8_t kAddress = 0x33;
    static constexpr uint32_t kChipId = 0x740E;

    CPrink(const char* name, CObject* parent, uint32_t identifier);

    // `length` bytes from register 0 of the chip, through the relay.
    static int GetDeviceID(uint8_t* buffer, uint8_t length);

    unsigned long long SpecialFn(unsigned long long op, unsigned long long a, unsigned long long b,
                                 unsigned long long c) override;
    int WriteByte(uint16_t reg, uint8_t value) override;
    int SeqRead(uint16_t reg, uint8_t* buffer, uint8_t length) override;
    int64_t Status(uint32_t* state) override;
    float GetTemperature(bool fast) override;
    void SetCalCurrent(unsigned microamps, bool flag) override;
    void SetFloodPrjSN(uint8_t* serial) override;
    int GetMitigationPulses(int pulses) override;
    uint8_t CurrentRatioByTemperatureGet() override { return 204; }
    uint8_t DefaultOverheatLimitGet() const override { return 70; }

private:
    bool MakeAccessible();
    int Convert(bool fast, uint8_t* v);
    float ReadTemperature(bool fast);

    uint8_t mAccessible;
    uint8_t mTempReference;
};

// Device 0x33 on its bus, or through the relay when the bus is null.
class CWendar : public CFloodEFuse {
public:
    static constexpr uint8_t kAddress = 0x33;
    static constexpr uint32_t kIdentifier = 0xA0;
    static constexpr uint32_t kMaxTempLimit = 90;
    static constexpr uint64_t kCacheUs = 15000;
    enum eWendarADCKick : uint8_t { eKickResistance = 2, eKickSecond = 1, eKickTemperature = 4, eKickReadAll = 255 };

    CWendar(const char* name, CObject* parent, uint32_t identifier, CSMBusController* bus);

    unsigned long long SpecialFn(unsigned long long op, unsigned long long a, unsigned long long b,
                                 unsigned long long c) override;
    uint32_t Reset() override;
    uint32_t Standby(bool on) override;
    int WriteByte(uint16_t reg, uint8_t value) override;
    int SeqRead(uint16_t reg, uint8_t* buffer, uint8_t length) override;
    int64_t Status(uint32_t* state) override;
    int64_t GetResistance(bool cached, uint32_t* out) override;
    float GetTemperature(bool cached) override;
    int SetTempLimit(unsigned celsius) override;
    void SetCalCurrent(unsigned microamps, bool flag) override;
    void SetFloodPrjSN(uint8_t*) override {}
    int GetMitigationPulses(int) override { return 0; }
    uint8_t DefaultOverheatLimitGet() const override { return 74; }
    bool isSafe(bool* first, bool* second) override;

    // 0 with the target's result in the cache, 1 on failure.
    uint32_t GetADCValue(uint8_t kick);
    void ProgramLimits(bool extended);

private:
    bool Refresh(bool cached, uint8_t kick);
    uint32_t Code(unsigned pair) const;
    uint64_t ProbeCheck();
    void RegisterDump(uint8_t reg);
    int64_t TemperatureSpecial(uint64_t how);

    uint8_t mActive;
    uint8_t mLimits[14];
    uint8_t mAdc[6];
};

// Device 0x64 on its bus, with the projector's parameter map.
class CMurvane : public CFloodEFuse {
public:
    static constexpr uint8_t kAddress = 0x64;
    static constexpr uint32_t kMapBytes = 208;
    static constexpr uint32_t kSerialBytes = 18;
    static constexpr uint32_t kStatePolls = 100;

    CMurvane(const char* name, CObject* parent, CSMBusController* bus);

    unsigned long long SpecialFn(unsigned long long op, unsigned long long a, unsigned long long b,
                                 unsigned long long c) override;
    uint32_t Reset() override;
    uint32_t Standby(bool on) override;
    void PowerOn() override { mPowered = 1; }
    void PowerOff() override { mPowered = 0; }
    int WriteByte(uint16_t reg, uint8_t value) override;
    int SeqRead(uint16_t reg, uint8_t* buffer, uint8_t length) override;
    int64_t Status(uint32_t* state) override;
    int64_t GetResistance(bool, uint32_t* nvm) override;
    float GetTemperature(bool) override;
    void SetCalCurrent(unsigned microamps, bool flag) override;
    void SetFloodPrjSN(uint8_t*) override {}
    int GetMitigationPulses(int) override { return 0; }
    uint8_t DefaultOverheatLimitGet() const override { return 70; }
    bool isSafe(bool* first, bool* second) override;
    uint8_t GetProjectorBuild() override;
    void CalNTC(float* out, uint64_t count) override;
    uint8_t* OTPDataGet(uint64_t* length) override;
    void SetIROTPParams(uint8_t* bytes, unsigned length) override;
    unsigned GetProjectorSN(char* buffer, unsigned length) override;
    void SetContext(eMurvOPModes mode) override;
    virtual void GetOTPMap(bool reload);  // 48

    void TransitionState(eMurvMainFsm target);
    // The chip's parameter memory, in 4-byte words; bytes read or -1.
    int EEPRead(uint32_t address, uint8_t* buffer, uint32_t length);
    // 0 with the channel's 12-bit code, 1 on failure.
    uint32_t GetADCValue(uint8_t channel, uint32_t* out);

    uint32_t ContextMode() const { return mContextMode; }
    bool Powered() const { return mPowered != 0; }

private:
    int State();
    int ModifyControl(uint8_t clear, uint8_t set);
    bool PollState(eMurvMainFsm target);
    bool PollStatusBit(uint8_t bit, uint32_t tries, bool pause);
    bool WaitEepIdle();
    void VerifyFactoryConfig();
    void OpenTestAccess();
    void PreCheck();
    void CheckMap() const;
    void DecodeCoefficients();
    uint32_t Code12(uint8_t reg);
    int64_t StatusDump();
    void MapDump(uint64_t a, uint64_t b, uint64_t c);

    uint32_t mContextMode;
    uint8_t mPowered;
    char mSerial[kSerialBytes];
    float mCoefA, mCoefB, mCoefC;
    uint8_t mMap[kMapBytes];
};
