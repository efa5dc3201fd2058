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

// The same at the gyroscope's rate (56 bytes).
struct __attribute__((packed)) MtqGyroAttitudeRecord {
    MtqQuat attitude;
    MtqVec3 rate;
    MtqVec3 userAcceleration;
    uint8_t zero[8];
    uint64_t timestamp;
};
static_assert(sizeof(MtqGyroAttitudeRecord) == 56, "the gyroscope-rate attitude record is 56 bytes");
