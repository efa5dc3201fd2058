// CImageSensorSim: the driver of the simulated CSI-2 sensor, standing in
// for parts the simulated boards do not carry. Its probe attaches it to any
// channel whose control bus answers the part's identification; it knows
// two modes (640 x 480 RAW10 on two lanes at 400 Mbit/s, and 1920 x 1080
// on the same 20 us lines with the lanes at 600 Mbit/s; up to 25 frames a
// second from a 24 MHz clock, a rate its frame length in whole lines),
// starts and stops the frames through the
// mode-select register, and reads the part's frame counter. On a
// serial-link channel, which the part cannot drive, it is made simulated.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/image_sensor_sim_regs.h"

class CImageSensorSim : public CImageSensor {
public:
    static constexpr uint32_t kPixelFormatRaw10 = 1, kFirstPixelGr = 1, kBlackLevel = 64;
    static constexpr uint32_t kMaxRateQ8 = 6400, kMinRateQ8 = 256;  // 25 and 1 frames a second
    static constexpr uint32_t kExposureDelay = 2, kGainDelay = 1;

    CImageSensorSim(const char* name, CObject* parent, CSMBusController* bus, bool simulated = false);

    // The probe: a new driver when the bus answers the part's identification.
    static CImageSensor* IsAttached(CSMBusController* bus, const char* name, CObject* parent, int channel);

    uint64_t IDGet() const override;
    uint32_t InitSettingsSet() override { return 0; }
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo*) override { return 0; }
    uint32_t ConfigSet(int16_t index) override;
    uint32_t ConfigGet(int16_t index, sCImageSensorConfig* config) override;
    uint32_t FrameRateSet(uint32_t rateQ8) override;
    using CImageSensor::AnalogGainUpdate;
    using CImageSensor::DigitalGainUpdate;
    using CImageSensor::ExposureUpdate;
    using CImageSensor::ExposureWithTotalVUpdate;
    using CImageSensor::StreamingStart;
    using CImageSensor::TotalVSizeSet;
    uint32_t AnalogGainUpdate(uint32_t gain) override;
    uint32_t DigitalGainUpdate(uint32_t gain) override;
    // Exposures in main-clock ticks, written as whole lines.
    uint32_t ExposureUpdate(uint32_t ticks) override;
    uint32_t ExposureWithTotalVUpdate(uint32_t ticks, uint32_t totalV) override;
    uint32_t StreamingStart() override;
    uint32_t StreamingStop() override;
    uint32_t OutputSizeSet(uint16_t, uint16_t) override { return 0; }
    uint32_t StartPositionSet(uint16_t, uint16_t) override { return 0; }
    uint32_t TotalVSizeSet(uint32_t lines) override;
    uint32_t InfoGet(void*) override { return 0; }
    uint32_t LatchPointLineCountGet() override { return simsensorreg::kLatchLinesBeforeFrame; }
    uint32_t SensorAnalogGainQuery(uint32_t gain) override { return gain; }
    uint32_t ExposureUpdateDelayGet() const override { return kExposureDelay; }
    uint32_t GainUpdateDelayGet() const override { return kGainDelay; }
    uint32_t MipiFreqGet() const override;
    uint32_t InterfaceType() const override { return 0; }
    uint16_t GetFrameCntRegAddr() const override;

    bool Streaming() const { return mStreaming; }
    bool IsStreaming() const override { return mStreaming; }
    uint32_t VBlankFromFrameStartGet(int32_t) const override { return 1; }
    // The part's GRBG mosaic and its fixed pedestal (64 at ten bits).
    uint32_t FirstPixelTypeGet() const override { return kFirstPixelGr; }
    void ReadBlackLevel(uint32_t* first, uint32_t* second) const override;

private:
    uint32_t Write8(uint16_t reg, uint8_t value);
    // Queued and released as one batch, inside the blanking budget.
    uint32_t Update16(eDeviceI2CUpdateType type, uint16_t reg, uint16_t value, uint16_t reg2 = 0, uint16_t value2 = 0);
    uint16_t LinesOf(uint32_t ticks) const;

    bool mStreaming = false;
};
