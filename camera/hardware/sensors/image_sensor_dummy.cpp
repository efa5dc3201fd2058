#include "camera/hardware/sensors/image_sensor_dummy.h"

CImageSensorDummy::CImageSensorDummy(const char* name, CObject* parent)
    : CSensor(name, parent, nullptr, nullptr, placeholder::kId, nullptr, true) {}

CImageSensor* CImageSensorDummy::IsAttached(CSMBusController*, const char*, CObject* parent, int) {
    return new CImageSensorDummy("DummySensor", parent);
}
