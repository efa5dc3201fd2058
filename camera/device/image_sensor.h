// CImageSensor: the base every image-sensor driver implements, as far as
// it is built: the register-table writes in bursts, the exposure in time,
// custom settings, module data, the lens-shading grid, shutter and
// integration limits, the event log and the serial-number text and CRC-8
// helpers. The drivers supply the configuration table and the operations
// the base leaves pure.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/device/device_driver.h"

struct sCImageSensorConfig {
    uint32_t sensorId;
    uint16_t width, height;
    uint8_t binH, binV;
    uint16_t scale;
    uint32_t maxFrameRate, minFrameRate;  // frames per second x 256
    uint32_t minIntegration;
    uint32_t frameLength;
    uint32_t pixelClock;
    uint32_t index;
    uint16_t hdr[2];
    uint32_t word;
    uint16_t readout[2];
    uint16_t link[2];
    uint32_t pixelFormat;
    uint32_t mode;
};
static_assert(sizeof(sCImageSensorConfig) == 60, "a configuration record is 60 bytes");

struct sSensorRegister {
    uint16_t reg;
    uint16_t value;  // only the low byte is sent
};

class CImageSensor : public CDeviceDriverPeripheral {
public:
    static constexpr uint32_t kEventLogRecords = 150;
    static constexpr uint32_t kCustomSettings = 64;
    static constexpr uint32_t kBurst = 200, kSyncBurst = 49, kQueuedBurst = 50;

    struct sEvent {
        uint32_t type;
        uint32_t a, b, c, d, e;
    };

    CImageSensor(const char* name, CObject* parent, void* registerBase, CSMBusController* bus, uint16_t address,
                 const void* moduleData, bool simulated);
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }

    virtual uint32_t sendSensorConfig(size_t count, const sSensorRegister* list);
    virtual uint32_t ExposureUpdate(uint32_t lines) = 0;
    virtual uint32_t ExposureTimeUpdate(uint32_t microseconds);
    virtual void PixelClockSet(uint32_t hz) { mPixelClock = hz; }
    virtual uint32_t PixelClockGet() const { return mPixelClock; }
    // 0 when stored; 1 (nothing stored) once the 64 pairs are taken.
    virtual uint32_t CustomSettingsSet(uint16_t reg, uint16_t value);
    virtual void CustomSettingsProgram();
    virtual uint32_t NVMDataLoadFromSensor(uint32_t, uint32_t) { return 0; }
    virtual uint32_t NVMDataGet(uint32_t offset, uint8_t* destination, uint32_t length, bool reload);
    virtual void PerModuleComputeUniformLSCGridPos(uint32_t nx, uint32_t ny, float x0, float x1, float y0, float y1,
                                                   float* xs, float* ys);
    virtual uint32_t SensorShutterValueQuery(uint32_t value) const;
    uint32_t MaxIntegrationTimeGet(const sCImageSensorConfig& config) const;
    void LineLengthSet(uint32_t pixelClocks) { mLineLength = pixelClocks; }
    void ModuleDataSet(uint8_t* data, uint32_t size) {
        mModuleData = data;
        mModuleDataSize = size;
    }

    void EventLog(uint32_t type, uint32_t value, uint32_t frame, uint32_t value2, uint32_t value3);
    uint32_t EventCount() const { return mEventCount; }
    const sEvent& Event(uint32_t i) const { return mEvents[i % kEventLogRecords]; }
    uint32_t CustomSettingCount() const { return mCustomCount; }

    // CRC-8, initial value 0, most significant bit first.
    static uint8_t ComputeCRC8(const uint8_t* bytes, size_t length, uint8_t polynomial);
    // 17 characters over "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ" from three
    // words; 0 when the check character matches.
    static uint32_t getSensorSerialNumString(char* text, size_t size, uint32_t a, uint32_t b, uint32_t c);
    static uint32_t getSensorSerialNumString(char* text, size_t size, const uint8_t* bytes);

protected:
    uint16_t mAddress;
    const void* mModuleDevice;
    bool mSimulated;
    uint32_t mPixelClock;
    uint32_t mLineLength;
    uint32_t mFrameLength;
    bool mModuleLoaded;
    sSensorRegister mCustom[kCustomSettings];
    uint32_t mCustomCount;
    sEvent mEvents[kEventLogRecords];
    uint32_t mEventCount;
};
