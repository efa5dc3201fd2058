// CImageSensorDummy "DummySensor": the sensor every capture filter keeps
// beside the real one, and the last row of the boards' probe lists that
// end with it. It has no hardware and answers every operation with
// success; its identification is 0xBEEF. It carries the simulated core, so
// a channel it stands in on still gets frames.
#pragma once
#include <stdint.h>
#include <string.h>

#include "camera/foundation/calibration/calibration_records.h"
#include "camera/foundation/device/placeholder_sensor.h"

class CImageSensorDummy : public placeholder::CSensor<CImageSensor> {
public:
    static constexpr uint64_t kId = placeholder::kId;
    CImageSensorDummy(const char* name, CObject* parent);
    uint32_t FrameRateSet(uint32_t rateQ8) override { return rateQ8; }
    uint32_t StreamingStart() override {
        mStreaming = true;
        return 0;
    }
    using CImageSensor::StreamingStart;
    bool Streaming() const { return mStreaming; }
    uint32_t InterfaceType() const override { return 1; }
    // No module, no lens record: the answer is a record of zeros, not a
    // failure (1 only without a record to clear).
    uint32_t DistCalDataGet(void* record) override { return ZeroRecord(record); }
    uint32_t DistOverlayCalDataGet(void* record) override { return ZeroRecord(record); }
    // The probe: always answers, named "DummySensor" whatever it is asked.
    static CImageSensor* IsAttached(CSMBusController* bus, const char* name, CObject* parent, int channel);

private:
    static uint32_t ZeroRecord(void* record) {
        if (!record) return 1;
        memset(record, 0, sizeof(sDistortionCalData));
        return 0;
    }
    bool mStreaming = false;
};
