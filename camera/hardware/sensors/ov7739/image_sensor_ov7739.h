// The OV7739 at 0x3C: a VGA-class sensor with two modes, a 16-byte OTP and
// no rails or link of its own. Every register goes out at once or queued
// for the trigger.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"

class CImageSensorOV7739 : public CImageSensor {
public:
    static constexpr uint16_t kAddress = 0x3C;
    static constexpr uint32_t kId = 0x7739, kModes = 2, kOtpBytes = 16, kMaxGain = 4092;

    // A module record naming another sensor gives null without bus traffic;
    // else the identity 77 39 at 0x300A.
    static CImageSensorOV7739* IsAttached(CSMBusController* bus, const char* name, CObject* parent, const void* module,
                                          uint8_t config, unsigned long channel);
    static CImageSensor* Probe(CSMBusController* bus, const char* name, CObject* parent, int channel);

    CImageSensorOV7739(const char* name, CObject* parent, CSMBusController* bus, const void* module);

    uint64_t IDGet() const override { return kId; }
    uint32_t Reset() override;
    // true: the OTP's reload and the standby settings; false: streaming.
    uint32_t Standby(bool on) override;
    uint32_t InitSettingsSet() override { return InitSettingsSet(0); }
    uint32_t InitSettingsSet(uint32_t index);
    uint32_t NVMDataLoadFromSensor(uint32_t offset, uint32_t length) override;
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo* info) override;
    const uint8_t* Otp() const { return mOtp; }
    // Modes 0 and 1; another index refused with 1, the mode kept.
    uint32_t ConfigSet(int16_t index) override;
    uint32_t ConfigGet(int16_t index, sCImageSensorConfig* config) override;
    uint32_t FrameRateSet(uint32_t fps256) override;
    static uint32_t GainCode(uint32_t gain, uint32_t* applied);
    uint32_t SensorAnalogGainQuery(uint32_t gain) override;
    using CImageSensor::AnalogGainUpdate;
    uint32_t AnalogGainUpdate(uint32_t gain) override;
    using CImageSensor::DigitalGainUpdate;
    uint32_t DigitalGainUpdate(uint32_t) override { return 0; }
    using CImageSensor::ExposureUpdate;
    uint32_t ExposureUpdate(uint32_t clocks) override;
    using CImageSensor::ExposureWithTotalVUpdate;
    uint32_t ExposureWithTotalVUpdate(uint32_t clocks, uint32_t frameLength) override;
    using CImageSensor::TotalVSizeSet;
    uint32_t TotalVSizeSet(uint32_t frameLength) override;
    // Exposure in sixteenths of a line: n lines of the line length, kept 4
    // inside the frame, at least 1, at most 0xFFFFF.
    static uint32_t ExposureValue(uint32_t clocks, uint32_t lineLength, uint32_t frameLength);
    using CImageSensor::StreamingStart;
    uint32_t StreamingStart() override;
    uint32_t StreamingStop() override { return Standby(true); }
    uint32_t OutputSizeSet(uint16_t width, uint16_t height) override;
    uint32_t StartPositionSet(uint16_t x, uint16_t y) override;
    void TestPatternSet(uint32_t pattern, bool on) override;
    uint32_t InfoGet(void* record) override;
    uint32_t LatchPointLineCountGet() override { return 9; }
    uint32_t Reserved118() override { return 1; }
    bool InStandby() const { return mStandby; }

private:
    bool mStandby;
    uint8_t mOtp[kOtpBytes];
    float mLineTime;
};
