// CImageSensorIMX248: K704's RGB camera at 0x36, one mode (1296 x 736 at
// 29.97 fps at most), two register contexts, a temperature sensor and no
// NVM of its own: its lens shading comes from the module's storage chip
// (the serial section's configuration byte 38 scales it by the factor
// tables). Every register goes out at once or queued for the trigger.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/power_supply.h"

class CImageSensorIMX248 : public CImageSensor {
public:
    static constexpr uint16_t kAddress = 0x36;
    static constexpr uint32_t kId = 0x248, kModes = 1, kPatterns = 7;
    static constexpr uint32_t kLineLength = 1428, kFrameLength = 896, kPixelClock = 38400000, kInputClock = 12000000;
    static constexpr uint32_t kLinkRate = 180000000, kMaxRate = 7672, kMinRate = 256, kMargin = 8;
    static constexpr uint32_t kLscColumns = 13, kLscRows = 9, kLscPlane = kLscColumns * kLscRows;
    static constexpr uint8_t kScaledLscConfig = 38;
    static constexpr float kNoTemperature = -999.0f;

    CImageSensorIMX248(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                       unsigned long channel);

    // moduleConfig 0 reads the identity (02 48) with the rails up and
    // powers down again; 1, 16, 39, 42 or 69 give the driver at once, any
    // other byte null; a module record naming another sensor null.
    static CImageSensorIMX248* IsAttached(CSMBusController* bus, const char* name, CObject* parent, const void* module,
                                          uint8_t moduleConfig, unsigned long channel);
    static CImageSensor* Probe(CSMBusController* bus, const char* name, CObject* parent, int channel);
    static void PowerOnSequence(const sPowerRailInfo& rail);
    static void PowerOffSequence(const sPowerRailInfo& rail);

    uint64_t IDGet() const override { return kId; }
    void PowerOn() override { PowerOnSequence(mRails); }
    void PowerOff() override { PowerOffSequence(mRails); }
    void PowerRailUpdate(const sPowerRailInfo* rail) override;
    uint32_t Reset() override;
    uint32_t Standby(bool) override;

    uint32_t InitSettingsSet() override { return InitSettingsSet(0); }
    uint32_t InitSettingsSet(uint32_t index);
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo*) override { return 0; }  // no NVM
    // Mode 0 only: another index is refused with 1, the mode kept.
    uint32_t ConfigSet(int16_t index) override;
    uint32_t ConfigUpdate(int16_t index);
    uint32_t ConfigGet(int16_t index, sCImageSensorConfig* config) override;
    uint32_t StreamingStart() override;
    uint32_t StreamingStop() override;
    using CImageSensor::StreamingStart;
    uint32_t OutputSizeSet(uint16_t, uint16_t) override { return 0; }
    uint32_t StartPositionSet(uint16_t, uint16_t) override { return 0; }
    bool IsStreaming() const override { return mStreaming; }

    // Exposure in pixel clocks to lines of the line length, kept 8 lines
    // inside the frame, at least 1.
    using CImageSensor::ExposureUpdate;
    uint32_t ExposureUpdate(uint32_t clocks) override;
    using CImageSensor::ExposureWithTotalVUpdate;
    // Nothing queued (0) while not streaming.
    uint32_t ExposureWithTotalVUpdate(uint32_t clocks, uint32_t frameLength) override;
    using CImageSensor::TotalVSizeSet;
    uint32_t TotalVSizeSet(uint32_t frameLength) override;
    // The rate clamped to 256..7672, the frame length from it (written at
    // once, even); the clamped rate.
    uint32_t FrameRateSet(uint32_t fps256) override;
    uint32_t IntegrationLines() const { return mIntegrationLines; }

    // The gain the sensor applies for `gain` (8.8): code 256 - 65536/gain,
    // at most 224, one step down when it would exceed the request.
    uint32_t SensorAnalogGainQuery(uint32_t gain) override;
    static uint32_t GainCode(uint32_t gain, uint32_t* applied);
    using CImageSensor::AnalogGainUpdate;
    uint32_t AnalogGainUpdate(uint32_t gain) override;
    using CImageSensor::DigitalGainUpdate;
    uint32_t DigitalGainUpdate(uint32_t gain) override;

    // Patterns 0-6 on (0x0600 = 2, 4, 1, 3, 5, 6, 7), a larger one 0.
    void TestPatternSet(uint32_t pattern, bool on) override;
    // Degrees Celsius; -999.0 for an invalid reading or one above 80.
    float SensorTemperatureReadTrigger() override;
    using CImageSensor::SensorTemperatureReadTrigger;
    uint32_t InfoGet(void* record) override;
    // The part has no optical-black registers: both readings are its
    // mode's fixed pedestal (64 at ten bits), without bus traffic, so the
    // capture's record gives the black-level stages what its frames carry.
    void ReadBlackLevel(uint32_t* first, uint32_t* second) const override;
    uint32_t LatchPointLineCountGet() override { return 1; }
    uint32_t MipiFreqGet() const override { return kLinkRate; }
    uint32_t PixFreqGet() const override { return kPixelClock; }

    // 13 x 9 nodes, 468 bytes: the module storage's four planes, scaled
    // by the factor tables when the serial section's configuration byte is
    // 38; `valid` the storage's presence (0 without storage).
    void PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const override;
    using CImageSensor::PerModuleLSCGet;
    void PerModuleLSCGet(uint8_t* valid, uint8_t* table, float* xs, float* ys) const override;

    // The other context keeps mode 0 (the one-row table has no other).
    void ContextSwitchStreamingSuspend() override { StreamingStop(); }
    void ContextSwitchStreamingResume() override { StreamingStart(); }
    void ContextSwitch(int16_t config) override;
    uint32_t ContextActive() const { return mContextActive; }

    // The factor tables, one per plane (green-red, red, blue, green-blue).
    static float LscFactor(uint32_t plane, uint32_t node);

private:
    sPowerRailInfo mRails;
    bool mStreaming;
    uint32_t mContextActive;
    uint32_t mIntegrationLines;
};
