// CImageSensorDummy "DummySensor": the sensor every capture filter keeps
// beside the real one, and the last row of the boards' probe lists that
// end with it. It has no hardware and answers every operation with
// success; its identification is 0xBEEF. It carries the simulated core, so
// a channel it stands in on still gets frames.
#pragma once
#include <stdint.h>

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
    // The probe: always answers, named "DummySensor" whatever it is asked.
    static CImageSensor* IsAttached(CSMBusController* bus, const char* name, CObject* parent, int channel);

private:
    bool mStreaming = false;
};
