// CImageSensorDummy "DummySensor": the sensor every capture filter keeps
// beside the real one. It has no hardware and answers every operation
// with success; its identification is 0xBEEF. A host command can make it
// the channel's image sensor when a channel must run without one.
#pragma once
#include <stdint.h>

#include "camera/device/image_sensor.h"

class CImageSensorDummy : public CSensorWithoutHardware<CImageSensor> {
public:
    static constexpr uint64_t kId = 0xBEEF;
    CImageSensorDummy(const char* name, CObject* parent);
    uint64_t IDGet() const override { return kId; }
    // The probe: always answers.
    static CImageSensor* IsAttached(CSMBusController* bus, const char* name, CObject* parent, int channel);
};
