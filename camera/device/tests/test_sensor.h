// A sensor driver for the base's tests: every driver operation answers 0
// (ExposureUpdate records its lines, ConfigSet selects the mode, ConfigGet
// reads the base's table), so what a test sees is the base's own doing.
#pragma once
#include <string.h>

#include "camera/device/image_sensor.h"

namespace camtest {

template <class Base>
class TestSensorOf : public Base {
public:
    using Base::Base;
    using Base::AnalogGainUpdate;
    using Base::DigitalGainUpdate;
    using Base::ExposureUpdate;
    using Base::ExposureWithTotalVUpdate;
    using Base::StreamingStart;
    using Base::TotalVSizeSet;
    uint32_t InitSettingsSet() override { return 0; }
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo*) override { return 0; }
    uint32_t ConfigSet(int16_t index) override {
        this->mCurrentConfig = index;
        return 0;
    }
    uint32_t ConfigGet(int16_t index, sCImageSensorConfig* config) override {
        const sCImageSensorConfig* c = this->ConfigAt(index);
        if (!c || !config) return 1;
        *config = *c;
        return 0;
    }
    uint32_t FrameRateSet(uint32_t) override { return 0; }
    uint32_t AnalogGainUpdate(uint32_t gain) override { return step(1, gain); }
    uint32_t DigitalGainUpdate(uint32_t gain) override { return step(3, gain); }
    uint32_t ExposureUpdate(uint32_t lines) override {
        lastLines = lines;
        return step(2, lines);
    }
    uint32_t ExposureWithTotalVUpdate(uint32_t, uint32_t) override { return 0; }
    uint32_t StreamingStart() override { return 0; }
    uint32_t StreamingStop() override { return 0; }
    uint32_t OutputSizeSet(uint16_t, uint16_t) override { return 0; }
    uint32_t StartPositionSet(uint16_t, uint16_t) override { return 0; }
    uint32_t TotalVSizeSet(uint32_t) override { return 0; }
    uint32_t InfoGet(void*) override { return 0; }
    uint32_t LatchPointLineCountGet() override { return 0; }
    uint32_t SensorAnalogGainQuery(uint32_t gain) override { return gain; }

    uint32_t lastLines = 0;
    uint32_t calls[4] = {};  // per step: analog gain 1, exposure 2, digital gain 3
    uint32_t failAt = 0;     // the step that answers 5

private:
    uint32_t step(int n, uint32_t) {
        ++calls[n];
        return failAt == static_cast<uint32_t>(n) ? 5 : 0;
    }
};

using CTestSensor = TestSensorOf<CImageSensor>;

}  // namespace camtest
