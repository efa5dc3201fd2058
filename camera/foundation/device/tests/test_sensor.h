// A sensor driver for the base's tests: a sensor without hardware whose
// gain and exposure updates count their calls and can be made to fail,
// so what a test sees is the base's own doing.
#pragma once
#include "camera/foundation/device/image_sensor.h"

namespace camtest {

template <class Base>
class TestSensorOf : public CSensorWithoutHardware<Base> {
public:
    using CSensorWithoutHardware<Base>::CSensorWithoutHardware;
    using Base::AnalogGainUpdate;
    using Base::DigitalGainUpdate;
    using Base::ExposureUpdate;
    uint32_t AnalogGainUpdate(uint32_t gain) override { return step(1); }
    uint32_t DigitalGainUpdate(uint32_t gain) override { return step(3); }
    uint32_t ExposureUpdate(uint32_t lines) override {
        lastLines = lines;
        return step(2);
    }

    uint32_t lastLines = 0;
    uint32_t calls[4] = {};  // per step: analog gain 1, exposure 2, digital gain 3
    uint32_t failAt = 0;     // the step that answers 5

private:
    uint32_t step(uint32_t n) {
        ++calls[n];
        return failAt == n ? 5 : 0;
    }
};

using CTestSensor = TestSensorOf<CImageSensor>;

}  // namespace camtest
