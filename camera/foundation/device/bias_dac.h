// CCD3710: the projector's bias DAC at 0x40 on a camera control bus. It
// makes a positive bias (VPOS = 4750 + 50 x code mV) and a negative one
// (VNEG = -16250 - 20 x code mV, a 9-bit code). Codes never exceed the
// limits the chip reports at reset; an output is enabled by its first
// successful level set and nothing here disables it.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/device_driver.h"

class CSMBusController;

class CCD3710 : public CDeviceDriverPeripheral {
public:
    static constexpr uint8_t kAddress = 0x40;
    enum eOutput : uint32_t { eVPOS = 4, eVNEG = 5 };

    CCD3710(const char* name, CObject* parent, CSMBusController* bus);
    unsigned long long SpecialFn(unsigned long long code, unsigned long long a, unsigned long long b,
                                 unsigned long long c) override;
    // Probes and initialises: 0 when the chip answered, 1 when not.
    uint32_t Reset() override;
    uint32_t Standby(bool) override { return 0; }
    // True when the level was written (or VPOS is already at it).
    bool SetVoutLevel(uint32_t output, float mV);
    // 0: the three fault bytes from 0x43; 1: bits 5-7 of 0x55; 2: the VPOS code.
    bool MiscOutputParamGet(uint32_t param, uint32_t* out);

    uint8_t VposMaxGet() const { return mVposMax; }
    uint16_t VnegMaxGet() const { return mVnegMax; }

private:
    bool Read(uint8_t reg, uint8_t* data, size_t n);
    bool Write(uint8_t reg, const uint8_t* data, size_t n);
    bool WriteNegCode(uint16_t code);
    bool EnableOutput(uint8_t bit);
    void Status();
    void Ramp(uint64_t code, uint64_t target, uint64_t step, uint64_t start);

    uint8_t mVposMax;
    uint8_t mVposCode;
    float mVposLevel;
    uint16_t mVnegMax;
    uint8_t mVnegImage[2];
    float mVnegLevel;
    uint8_t mEnables;
};
