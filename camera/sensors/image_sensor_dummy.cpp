/*
 * Provides a sensor with no bus, registers or module data behind it: the constructor installs one
 * 640x480 mode from a compile-time table, and the probe returns a new object without using its bus
 * argument.
 */
#include "camera/sensors/image_sensor_dummy.h"

namespace {

constexpr sCImageSensorConfig DummyMode() {
    sCImageSensorConfig c{};
    c.sensorId = static_cast<uint32_t>(CImageSensorDummy::kId);
    c.width = 640;
    c.height = 480;
    c.scale = CImageSensor::kUnity;
    // Rates count 1/256 frame per second, so 7680 is 30 and 256 is 1.
    c.maxFrameRate = 30 * 256;
    c.minFrameRate = 256;
    c.minIntegration = 1;
    c.frameLength = 1000;
    c.pixelClock = 24000000;
    c.pixelFormat = 1;
    return c;
}
const sSensorConfigEntry kDummyModes[] = {{DummyMode(), nullptr, 0, "dummy"}};

}  // namespace

CImageSensorDummy::CImageSensorDummy(const char* name, CObject* parent)
    : CSensorWithoutHardware<CImageSensor>(name, parent, nullptr, nullptr, 0, nullptr, false) {
    ConfigTableSet(kDummyModes, 1, 1);
}

CImageSensor* CImageSensorDummy::IsAttached(CSMBusController*, const char* name, CObject* parent, int) {
    return new CImageSensorDummy(name, parent);
}
