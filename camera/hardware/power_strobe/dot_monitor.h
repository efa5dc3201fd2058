// The dot projector's monitor. CDotEFuse::IsAttached returns a CTollUp
// when that chip (0x66) answers with an arming state it supports; else a
// plain CDotEFuse forwarding to the flood monitor when there is one; else
// null. The monitor reads the projector's capacitance and NTC temperature
// and its parameter map, and reports the arming state and a genuineness
// code the projector driver hands to the host. It never switches the
// projector. Failures are return values (-1, 1, -1000 or 0) and gated log
// lines; operations run in the caller's thread without a lock.
//
// CTollUp registers take 2-byte addresses (high first) and 4-byte
// big-endian words; every write is followed by the bus's Trigger. An
// unarmed chip gets the power, enable and measurement commands; an armed
// one skips them, except for the capacitance path when status bit 3 is set.
//
// Slots after CDeviceDriverPeripheral's (0 to 23): 24 Status,
// 25 GetProjectorSN, 26 GetProjectorBuild, 27 SetRivaraParams,
// 28 OTPDataGet, 29 Capacitance, 30 TemperatureCal(float),
// 31 TemperatureCal(int), 32 GetOTPMap, 33 ValidateGenuine.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/device_driver.h"

class CFloodEFuse;

inline constexpr float kNtcUnusable = -1000.0f;

enum eMeasureTUCap : uint32_t { eTUCapMeasure = 0, eTUCapStart = 1, eTUCapResult = 2 };

class CDotEFuse : public CDeviceDriverPeripheral {
public:
    // Status answers of the forwarding monitor.
    static constexpr int kFloodSafe = 21, kFloodArmedUnsafe = 28, kFloodUnsafe = 17;

    CDotEFuse(const char* name, CObject* parent, void* registerBase, CFloodEFuse* flood);

    static CDotEFuse* IsAttached(CSMBusController* bus, const char* name, CObject* parent, CFloodEFuse* flood);

    uint32_t Reset() override { return 0; }                          // 13
    uint32_t Standby(bool) override { return 0; }                    // 14
    virtual int Status();                                            // 24
    virtual unsigned GetProjectorSN(char* buffer, unsigned length);  // 25
    virtual uint8_t GetProjectorBuild();                             // 26
    virtual void SetRivaraParams(uint8_t* bytes, unsigned length);   // 27
    virtual uint8_t* OTPDataGet(uint64_t* length);                   // 28
    virtual int64_t Capacitance(eMeasureTUCap mode);                 // 29
    virtual float TemperatureCal(float celsius);                     // 30
    virtual float TemperatureCal(int reading);                       // 31
    virtual void GetOTPMap(bool) {}                                  // 32
    virtual int ValidateGenuine() { return 0; }                      // 33

    void CoefficientsGet(float* a, float* b, float* c) const;

protected:
    // Whether a serial text is held (the map was decoded once).
    virtual bool HasSerial() const { return true; }

    CFloodEFuse* mFlood;
    float mCoefA, mCoefB, mCoefC;
};

class CTollUp : public CDotEFuse {
public:
    static constexpr uint8_t kAddress = 0x66;
    static constexpr uint32_t kMapBytes = 216;
    static constexpr uint32_t kSerialBytes = 18;
    static constexpr uint32_t kStatusError = 1u << 0, kStatusValidated = 1u << 2, kStatusFailed = 1u << 3;
    static constexpr uint32_t kIdentity = 0x015952A0;

    CTollUp(const char* name, CObject* parent, void* registerBase, CSMBusController* bus, uint32_t status);

    // The chip's 10-bit status; 0 when read, 1 when two reads failed.
    static uint32_t GetTollUpStatus(CSMBusController* bus, uint32_t* status);
    static bool Armed(uint32_t status) { return ((status >> 1) & 7) != 0; }

    unsigned long long SpecialFn(unsigned long long op, unsigned long long a, unsigned long long b,
                                 unsigned long long c) override;
    uint32_t Reset() override;
    void PowerOn() override;
    void PowerOff() override;
    int Status() override { return static_cast<int>(mStatus); }
    unsigned GetProjectorSN(char* buffer, unsigned length) override;
    uint8_t GetProjectorBuild() override;
    void SetRivaraParams(uint8_t* bytes, unsigned length) override;
    uint8_t* OTPDataGet(uint64_t* length) override;
    int64_t Capacitance(eMeasureTUCap mode) override;
    void GetOTPMap(bool reload) override;
    int ValidateGenuine() override;

    uint32_t Threshold(unsigned n) const { return n < 4 ? mThresholds[n] : 0; }
    bool Powered() const { return mPowered != 0; }
    const char* Serial() const { return mSerial; }

protected:
    bool HasSerial() const override { return mSerial[0] != 0; }

private:
    int ReadWord(uint16_t reg, uint32_t* value);
    int WriteWord(uint16_t reg, uint32_t value);
    int ReadBytes(uint16_t reg, uint8_t* buffer, size_t length);
    bool IsArmed() const { return Armed(mStatus); }
    int64_t CapacitanceResult();
    void ReadThresholds();
    void DecodeMap();
    void Report() const;
    void ReportFactoryLot() const;
    void ReportZones() const;
    unsigned long long Diagnostics(unsigned long long a, unsigned long long b, unsigned long long c);

    char mSerial[kSerialBytes];
    uint8_t mPowered;
    uint32_t mStatus;
    uint32_t mThresholds[4];
    uint8_t mMap[kMapBytes];
};
