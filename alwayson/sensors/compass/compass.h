// "compass", the magnetometer service class: a three-axis sensor whose
// driver hands over every sample in 16.16 microtesla (so its own
// calibration starts as the plain identity), with hard-iron offsets
// subtracted first, the three-axis calibration (also as nine signed bytes,
// property 24), an optional soft-iron matrix in the calibrated state, then
// the driver's fixed-point compensation hook, published as record 195.
// Every property and sample runs on the service's run loop.
#pragma once
#include <stdint.h>

#include "alwayson/sensors/axis/axis_sensor.h"

class Compass : public CorvaneAxisSensor {
public:
    // The report descriptor's usage (the class and its driver both give 10).
    static constexpr uint16_t kUsage = 10;

    Compass();

    // 24 calibration as nine signed bytes, 29 the soft iron, 215 the hard
    // iron; the rest to the three-axis class.
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;

protected:
    // A sample from the driver (16.16 microtesla): dropped unless due, then
    // hard iron, calibration, soft iron, the driver's compensation, record 195.
    void handleSample(uint64_t timestamp, uint32_t extra, int32_t x, int32_t y, int32_t z);
    // The driver's fixed-point compensation (16.16 in and out); a copy here.
    virtual void compensate(int32_t x, int32_t y, int32_t z, int32_t* outX, int32_t* outY, int32_t* outZ);

private:
    void applySoftIron(int32_t* x, int32_t* y, int32_t* z) const;
    // Soft iron (property 29): 16.16, row-major, applied in the calibrated
    // state by the matrix (type 2) or its transpose (type 1).
    int32_t softIron_[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000};
    int32_t hardIron_[3] = {};
    uint32_t softIronEnabled_ = 0, softIronType_ = 0;
};
