#include "alwayson/sensors/axis/axis_sensor.h"

#include <string.h>

#include "alwayson/hub/service/hub_log.h"

CorvaneAxisSensor::CorvaneAxisSensor(int32_t diagonal) : calibration_(AxisCalibration::diagonal(diagonal)) {}

uint32_t CorvaneAxisSensor::getProperty(uint32_t id, void* out, uint64_t* length, uint64_t client) {
    switch (id) {
    case 11:
        if (!out || *length < sizeof calibration_.m) return QEL_REPORT(kQelBadArgument);
        memcpy(out, calibration_.m, sizeof calibration_.m);
        *length = sizeof calibration_.m;
        return 0;
    case 26:
        if (!out || *length < sizeof calibration_.offset) return QEL_REPORT(kQelBadArgument);
        memcpy(out, calibration_.offset, sizeof calibration_.offset);
        *length = sizeof calibration_.offset;
        return 0;
    case 24:
    case 29: return kQelUnsupported;
    default: return RuvinSensor::getProperty(id, out, length, client);
    }
}

uint32_t CorvaneAxisSensor::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    switch (id) {
    case 10:
    case 24:
    case 29: return kQelUnsupported;
    case 11:
        if (!data || length < sizeof calibration_.m) return QEL_REPORT(kQelBadArgument);
        // A level-1 calibration is taken once: a second one (index 0, not
        // above the one in force) is ignored.
        if (calLevel_ > 1 || calIndex_ >= 0) return 0;
        memcpy(calibration_.m, data, sizeof calibration_.m);
        calLevel_ = 1;
        calIndex_ = 0;
        return 0;
    case 26:
        if (!data || length < 20) return QEL_REPORT(kQelBadArgument);
        memcpy(calibration_.offset, static_cast<const uint8_t*>(data) + 8, sizeof calibration_.offset);
        return 0;
    case 13: {
        uint32_t status = RuvinSensor::setProperty(id, data, length, client);
        if (status == 0) calibration_.mode = enableState_;
        return status;
    }
    default: return RuvinSensor::setProperty(id, data, length, client);
    }
}

uint32_t CorvaneAxisSensor::testCommand(uint32_t currentMode, uint32_t newMode, const uint8_t* data, uint64_t size) {
    if (newMode != 7) return RuvinSensor::testCommand(currentMode, newMode, data, size);
    if (!data || size < 73) return QEL_REPORT(kQelBadArgument);
    if (data[4]) {
        uint32_t seed;
        memcpy(&seed, data + 5, 4);
        generator_.seed(seed);
    }
    for (int i = 0; i < 4; ++i) SensorNoise::parseSpec(data + 9 + 16 * i, &noise_[i]);
    return 0;
}

void CorvaneAxisSensor::sendSample(uint16_t type, uint64_t timestamp, uint32_t extra, int32_t x, int32_t y, int32_t z,
                                   uint32_t index) {
    index = index ? 1 : 0;
    if (testMode_ == 7) {
        x = generator_.applyFixed(noise_[1], x);
        y = generator_.applyFixed(noise_[2], y);
        z = generator_.applyFixed(noise_[3], z);
        float shift = generator_.apply(noise_[0], 0.0f);
        if (shift > 0) timestamp += uint64_t(shift);
    }
    uint8_t payload[kAxisRecordBytes];
    axis_record_payload(uint16_t(sequence_[index]++), index, x, y, z, extra, payload);
    publish(type, timestamp, payload, sizeof payload, index == 1);
}
