// CImageSensorIMX3x4: what the IMX314 and IMX364 drivers share at bus
// address 0x10: exposure in lines of the line length, the gain code, the
// frame timing, the readout crop tables, the link PLL, the test patterns,
// the (absent) HDR and context-switch answers, the black-level clamp and
// readout and the temperature. Each sensor supplies its mode rows, its
// crop table and its PLL settings.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"

class CImageSensorIMX3x4 : public CImageSensor {
public:
    static constexpr uint16_t kAddress = 0x10;
    static constexpr uint32_t kPixelClock = 349714284, kInputClock = 12000000, kNvmSize = 2176, kPatterns = 7;
    static constexpr uint32_t kMargin = 8;
    static constexpr uint16_t kNoGainCode = 0xFFFF, kNoSavedIndex = 0xFFFF;
    // One readout crop entry: the analog window and the digital crop.
    struct Crop {
        uint16_t xStart, xEnd, yStart, yEnd, cropX, cropY;
    };
    // A PLL setting: link rate = input clock x multiplier / divider.
    struct Pll {
        uint8_t divider;
        uint16_t multiplier;
    };

    CImageSensorIMX3x4(const char* name, CObject* parent, CSMBusController* bus, const void* module, bool simulated);

    uint32_t Reset() override;
    uint32_t Standby(bool) override;
    uint32_t StreamingStart() override;
    uint32_t StreamingStop() override;
    using CImageSensor::StreamingStart;
    bool IsStreaming() const override { return mStreaming; }
    // The queued sync registers by the sync mode (0x012C, 0x40D5, 0x40D6).
    void MultiDeviceSyncConfig();

    using CImageSensor::ExposureUpdate;
    uint32_t ExposureUpdate(uint32_t clocks) override;
    using CImageSensor::ExposureWithTotalVUpdate;
    uint32_t ExposureWithTotalVUpdate(uint32_t clocks, uint32_t frameLength) override;
    using CImageSensor::TotalVSizeSet;
    uint32_t TotalVSizeSet(uint32_t frameLength) override;
    uint32_t FrameRateSet(uint32_t fps256) override;

    // The realised gain (8.8) for `gain`; GainCode gives the code as well.
    uint32_t SensorAnalogGainQuery(uint32_t gain) override;
    static uint32_t GainCode(uint32_t gain, uint32_t* realised);
    using CImageSensor::AnalogGainUpdate;
    uint32_t AnalogGainUpdate(uint32_t gain) override;
    using CImageSensor::DigitalGainUpdate;
    uint32_t DigitalGainUpdate(uint32_t gain) override;
    uint16_t LastAnalogGainCode() const { return mLastGainCode; }

    uint32_t OutputSizeSet(uint16_t width, uint16_t height) override;
    uint32_t StartPositionSet(uint16_t x, uint16_t y) override;
    void SensorDigitalCropGet(uint16_t* x, uint16_t* y) const override;
    uint32_t InverseBinningGainFactorSet(uint16_t factor) override;
    uint32_t BinningFactor() const { return mBinningFactor; }
    uint32_t SetBinningMode(uint32_t type) override { return type == 1 || type == 2 ? 0 : 1; }
    void BinningModeSupportGet(uint32_t* supported) const override {
        if (supported) *supported = 0;
    }
    using CImageSensor::HDRUpdateDelayGet;
    uint32_t HDRUpdateDelayGet(uint16_t a, uint16_t b) const { return b == kUnity && a != kUnity ? 2 : 0; }

    // No context rows: a switch between kinds 0 and 4 names the active
    // mode, which stays (see docs/camera.md).
    uint16_t IsContextSwitchRequired(uint32_t current, uint32_t next, uint32_t* out) const;
    using CImageSensor::IsContextSwitchRequired;
    void ContextSwitchStreamingSuspend() override { StreamingStop(); }
    void ContextSwitchStreamingResume() override { StreamingStart(); }
    void ContextSwitch(int16_t mode) override;
    uint32_t ContextActive() const { return mContextActive; }
    uint32_t MipiFreqSavedGet() const { return mMipiSaved; }

    uint32_t MipiFreqConfigSet(uint32_t index) override;
    uint32_t BlackLevelClampEnable(bool on) override;
    // Five big-endian signed values each, as the three flags select.
    void ReadBlackLevel(int32_t* first, int32_t* second, bool readOne, bool readFour, bool readSecond);
    // All five values of both readings, each a signed word.
    void ReadBlackLevel(uint32_t* first, uint32_t* second) const override;
    // While streaming: whole degrees from 0x4101, a new conversion asked.
    float SensorTemperatureReadTrigger() override;
    // The capture's per-frame form: the same read, done before it returns,
    // so `done` is signalled at once.
    float SensorTemperatureReadTrigger(volatile unsigned long* done) override;
    void TestPatternSet(uint32_t pattern, bool on) override;
    uint32_t InfoGet(void* record) override;
    uint32_t LatchPointLineCountGet() override { return 1; }
    uint32_t PixFreqGet() const override { return kPixelClock; }
    void GetBasicModuleInfo(uint32_t* a, uint32_t* b, uint32_t* type, uint32_t* d) const override;
    uint32_t ConfigGet(int16_t index, sCImageSensorConfig* config) override;

protected:
    // The maker's access code opens the manufacturer registers.
    void AccessCode();
    // The active revision's mode row (null past the table).
    virtual const sCImageSensorConfig* Row(int32_t index) const = 0;
    virtual uint32_t RowCount() const = 0;
    virtual const Crop* CropTable(uint32_t* count) const = 0;
    // The PLL of a link-rate index for the current mode.
    virtual Pll PllOf(uint32_t index) const = 0;
    // Before the pattern registers: the window writes of each sensor.
    virtual void TestPatternWindow() = 0;
    uint8_t RevisionByte() const { return mRevision; }
    void WritePll(const Pll& p);
    // Copies the module record's copy to the information record (the
    // IMX314 puts its serial text in first).
    virtual void ModuleInfoForRecord(sCImageSensorModuleInfo* info) const { *info = mModuleInfo; }

    bool mStreaming;
    uint32_t mContextActive;
    uint16_t mLastGainCode;
    uint32_t mMipiSaved;
    uint32_t mBinningFactor;
    uint8_t mRevision;  // 0 until an IMX314's module information reads it
    int16_t mTemperatureDegrees;
};
