// The VD6286 driver of the ambient-light service: probe, gain and
// integration time, the sample sequence the sensor controller runs on
// every sensor interrupt (write 0x42, read 16 bytes), compensated channels,
// illuminance and colour temperature from the host's calibration, and the
// automatic ranging of gain and integration time.
#pragma once
#include <stdint.h>

#include "alwayson/sensors/light/als_calibration.h"
#include "alwayson/sensors/light/als_color_driver.h"
#include "alwayson/sensors/light/als_ranging.h"

class ALSVD6286 : public ALSRadezColorDriver {
public:
    static constexpr uint8_t kEnableOn = 0x23, kEnableSync = 0x27, kAsien = 0x20;
    static constexpr uint8_t kStartIntegration = 0xDC;
    static constexpr uint8_t kShortIntegration = 0xDD;
    // `bus` "i2cm0" or "i2cm1", `address` 7-bit; the register and sample
    // sequences' channels on that bus.
    ALSVD6286(uint32_t instance, const char* bus, uint8_t address, uint8_t registerChannel, uint8_t sampleChannel);

    uint32_t priority(uint32_t* prio) override;  // probe
    uint32_t init(RunLoop* runLoop, QelServiceTableEntry* row) override;
    uint32_t start(RunLoop* runLoop) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;

    uint32_t handleInterrupt() override;
    uint32_t getIntegrationTime() override { return als_integration_us(integTimeReg_); }
    void setDeviceInfo(uint32_t identifier, const char* codename, const char* part, const char* revision) override;
    uint32_t loadALSCalibrationData(const void* data, uint64_t length) override;
    uint32_t setSensorEnabled(bool on) override;
    uint32_t setALSReportInterval(uint32_t intervalUs) override;
    void updateGain() override;
    void alsWakeUpCallback() override;
    void updateIntegrationTime();
    void updateDynamicGainThresholds();
    // One sample's ranging, logged and applied; true when a setting changed.
    bool updateDynamicIntegrationParameters(const uint16_t channels[kAlsChannels], bool saturated);

    bool found() const { return found_; }
    const AlsCalibration& calibration() const { return calibration_; }
    const AlsRanging& ranging() const { return ranging_; }
    uint8_t integrationRegister() const { return integTimeReg_; }
    uint8_t gainRegister() const { return analogGainReg_; }
    uint8_t enableRegister() const { return enableReg_; }

private:
    uint32_t writeReg(uint8_t reg, uint8_t value) { return device_->writeRegister(reg, &value, 1); }
    uint32_t probe();
    void resetFields();
    // Applies the gain of a mode to the ranging state and the gain register.
    void selectGain(uint8_t index);
    void logRanging(const AlsRangingNote& n);
    // The integration time a boost level gives at the report interval.
    uint32_t boostedIntegrationUs(int32_t level) const;
    void handleSample(const uint8_t* block, uint64_t timestamp, bool* stop, uint32_t* result);
    uint32_t setAsien(bool on);
    void readOffsets();
    // Compensated channels and illuminance of one sample, logged.
    float luxCalculation(const uint32_t raw[kAlsChannels], uint8_t gain, float v[kAlsChannels]);
    static void onSampleCompletion(void* argument, uint32_t status);
    static uint32_t onSamples(void* argument, RunLoopEventSource* source);

    I2CSCMDevice bus_;
    RunLoopEventSource sampleSource_{};
    ScmSegment sampleSegments_[2] = {};
    uint8_t sampleBlock_[16] = {};
    bool sampling_ = false;
    bool found_ = false;
    uint8_t enableReg_ = 0, integTimeReg_ = kStartIntegration, analogGainReg_ = 8;
    uint32_t reportInterval_ = 0;
    uint8_t syncMode_ = 0, autoZero_ = 0;
    int16_t autoZeroOffsets_[kAlsChannels] = {};
    AlsCalibration calibration_;
    AlsRanging ranging_;
    uint16_t overrideValueTable_[kAlsChannels] = {};
    uint8_t overrideFlagTable_[kAlsChannels] = {};
};
