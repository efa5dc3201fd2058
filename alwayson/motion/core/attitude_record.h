// The device-motion service's accelerometer-rate attitude record (50
// bytes), which other motion objects read from its sample stream.
#pragma once
#include <stdint.h>

#include "alwayson/motion/core/mtq_math.h"

struct __attribute__((packed)) MtqAttitudeRecord {
    MtqQuat attitude;
    MtqVec3 rate;              // rad/s
    MtqVec3 userAcceleration;  // g
    uint64_t timestamp;        // µs
    uint8_t awaitingGyro;      // the rotation integrator waits for a gyroscope restart
    uint8_t moving;            // the motion hold is on
};
static_assert(sizeof(MtqAttitudeRecord) == 50, "the attitude record is 50 bytes");
