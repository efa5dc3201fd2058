// The gyroscope's own properties: the chip's range and bandwidth, their
// lists, and the request mask of property 208.
#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/sensors/motion/bmi262.h"
#include "alwayson/sensors/motion/motion_answers.h"

int32_t GyroSensor::rawToFixed(uint32_t count) {
    const int64_t k = currentRange_ == 250 ? 499 : currentRange_ == 500 ? 999 : currentRange_ == 1000 ? 1998 : 3997;
    return int32_t((k * count) >> 16);
}

uint32_t GyroSensor::applyCalibrationRange(uint32_t word) {
    uint32_t status = chip_->setGyroRange(word);
    if (status) return QEL_REPORT(status);
    calRange_ = word;
    return 0;
}

uint32_t GyroSensor::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    uint32_t value = 0, count = 0, status = 0;
    switch (id) {
        case 4:
            if ((status = chip_->getGyroBandwidth(&value)) != 0) return QEL_REPORT(status);
            return motion_put_u32(out, length, value);
        case 6:
            if ((status = chip_->getGyroRange(&value)) != 0) return QEL_REPORT(status);
            return motion_put_u32(out, length, value);
        case 54: {
            const MotionRange* ranges = Bmi262::gyroRanges(&count);
            return motion_put_list(out, length, ranges, count);
        }
        case 55: {
            const MotionRange* bandwidths = Bmi262::bandwidths(&count);
            return motion_put_list(out, length, bandwidths, count);
        }
        default: return CorvaneAxisSensor::getProperty(id, out, length, client);
    }
}

uint32_t GyroSensor::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    if (setRefused(id)) return kQelNotReady;
    uint32_t value = 0, status = 0;
    const bool has4 = data && length >= 4;
    if (has4) memcpy(&value, data, 4);
    switch (id) {
        case 4:
            if (!has4) return QEL_REPORT(kQelBadArgument);
            return (status = chip_->setGyroBandwidth(value)) ? QEL_REPORT(status) : 0;
        case 6:
            if (!has4) return QEL_REPORT(kQelBadArgument);
            return (status = chip_->setGyroRange(value)) ? QEL_REPORT(status) : 0;
        case 25: return 0;  // the combination keeps the clock trim
        case 208:
            if (!has4) return QEL_REPORT(kQelBadArgument);
            requestMask_ = value ? (requestMask_ | 1u) : (requestMask_ & ~1u);
            return 0;
        default: return CorvaneAxisSensor::setProperty(id, data, length, client);
    }
}
