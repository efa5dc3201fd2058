// The motion record every decoded sample becomes and the proximity state:
// what the motion capture posts to its consumers and gives the motion
// service.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The record posted to consumers and the motion service (176 bytes).
struct sMotionDataMeta {
    uint64_t receivedTime;
    uint64_t radezTime;
    uint32_t packetType;  // 2 decoded, 0 raw
    uint32_t pad0;
    uint64_t ispTime;
    uint16_t temperature;
    uint16_t type;
    uint32_t pad1;
    double quat[4];  // d, a, b, c
    float gravity[3];
    uint32_t pad2;
    double predQuat[4];
    uint8_t flags;
    uint8_t pad3[7];
    uint64_t accelTime;
    float accel[3];
    float biasErrEst;
    float rotateRates[3];
    uint8_t leadTime;
    uint8_t pad4[3];
    uint32_t packetErrors;
    uint32_t pad5;
};
static_assert(sizeof(sMotionDataMeta) == 176);
static_assert(offsetof(sMotionDataMeta, ispTime) == 24 && offsetof(sMotionDataMeta, quat) == 40);
static_assert(offsetof(sMotionDataMeta, gravity) == 72 && offsetof(sMotionDataMeta, predQuat) == 88);
static_assert(offsetof(sMotionDataMeta, flags) == 120 && offsetof(sMotionDataMeta, accel) == 136);
static_assert(offsetof(sMotionDataMeta, rotateRates) == 152 && offsetof(sMotionDataMeta, leadTime) == 164);
static_assert(offsetof(sMotionDataMeta, packetErrors) == 168);

// The proximity state: a time stamp, the pocket byte (bit 4) at 8 and the
// message type at 14; the rest carried as it came.
struct sZovaroState {
    uint8_t bytes[24];
    uint8_t Pocket() const { return bytes[8]; }
    uint8_t MessageType() const { return bytes[14]; }
    void MessageTypeSet(uint8_t t) { bytes[14] = t; }
};
static_assert(sizeof(sZovaroState) == 24);
