// CStrobeDuvo: a flash module fired by a GPIO line, no bus traffic: ISP
// line 6, or the board's rear-camera strobe line while the external flash
// is enabled. CStrobeDisplay: the display as the flash, signalled through
// the rear-camera strobe line only.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/strobe_driver.h"

class CGPIODriver;

class CStrobeDuvo : public CStrobeDriver {
public:
    static constexpr uint32_t kFlashCurrent = 80, kLine = 6;
    static constexpr uint16_t kMinCCT = 2500, kMaxCCT = 7000;

    // Only on the platforms that carry the module.
    static CStrobeDuvo* IsAttached(CSMBusController* bus, const char* name, CObject* parent, unsigned long channel);
    CStrobeDuvo(const char* name, CObject* parent, CSMBusController* bus);

    uint64_t IDGet() const override { return 0xFFC0; }
    uint32_t Reset() override;
    uint32_t Standby(bool enter) override;
    void PowerOff() override { Reset(); }
    void SetCCT(uint16_t cct, uint32_t blend) override;
    virtual uint32_t gStrLookup(uint32_t pre, uint32_t strobe);
    uint32_t AdjustMainFlash(uint16_t, uint32_t) { return 0; }
    virtual uint32_t SetStrobeRegister(uint32_t reg);
    uint32_t SetStrobe(uint16_t led1, uint16_t led2) override { return SetStrobeRegister(uint32_t{led1} << 8 | led2); }
    uint32_t DurationGet() override { return Durations().first; }
    struct sDurations {
        uint32_t first, second;
    };
    virtual sDurations Durations() const { return {220, 10}; }
    void LEDConvertStrobeRegisterToCurrents(uint32_t, uint16_t* total, uint16_t* cool) const override;
    void SetLEDType(uint32_t type, uint16_t) override { mLedType = type; }
    uint32_t GetLEDType() const override { return mLedType; }
    // 1.0, the warm share of the colour temperature over 2500-7000 K, the
    // LED type and a cleared calibration record.
    void GetWhitePointProjector(uint32_t reg, float* fraction, float* warmShare, uint32_t* type,
                                sPerModuleLEDCalibData* calib) const;

protected:
    bool ExternalFlashOn();
    uint16_t AuxRatio();
    // The rear-camera strobe line low, `pauseUs`, then released.
    void ReleaseStrobeLine(uint32_t pauseUs);

    CGPIODriver* mGpio;
    uint16_t mCCT;
    uint32_t mLedType;
};

class CStrobeDisplay : public CStrobeDuvo {
public:
    static CStrobeDisplay* IsAttached(CSMBusController* bus, const char* name, CObject* parent, unsigned long channel);
    using CStrobeDuvo::CStrobeDuvo;
    uint64_t IDGet() const override { return 0xD5FA; }
    uint32_t Reset() override { return Standby(true); }
    uint32_t Standby(bool) override;
    void PowerOff() override { Standby(true); }
    uint32_t gStrLookup(uint32_t pre, uint32_t strobe) override;
    uint32_t SetStrobeRegister(uint32_t reg) override;
    sDurations Durations() const override { return {0xFFFFFFFFu, 10}; }
};
