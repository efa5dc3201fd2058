// Optical-stabilisation fusion (plain code): the bias-corrected rotation
// rate integrated into an attitude at every gyroscope sample, its
// smoothed rate extrapolated to predict the attitude a short time ahead,
// and the 94-byte sample record for the camera; the attitude filter's down
// direction is the record's gravity frame.
#pragma once
#include <stdint.h>

#include "alwayson/motion/core/mtq_math.h"
#include "alwayson/motion/fusion/attitude_filter.h"
#include "alwayson/motion/fusion/rotation_integrator.h"

inline constexpr uint32_t kMtqOisRecordBytes = 94;

struct __attribute__((packed)) MtqOisRecord {
    uint8_t kind;
    uint8_t size;
    uint64_t time;
    MtqQuat attitude;
    MtqQuat predicted;
    MtqVec3 gravity;
    uint8_t zero[3];
    uint8_t flags;  // bit 0 an accelerometer sample, bit 1 a full-rate record
    uint64_t accelTime;
    MtqVec3 accel;
    float intensity;
    MtqVec3 rate;
};
static_assert(sizeof(MtqOisRecord) == kMtqOisRecordBytes, "the sample record is 94 bytes");

struct MtqOisAccel {
    uint64_t time;
    MtqVec3 value;
};

class MtqOisFusion {
public:
    MtqOisFusion() : filter_(&integrator_) {}
    // A start: the filter and integrator afresh, the bias to come.
    void start(float predictionSeconds, float gyroIntervalSeconds);
    void setBias(const float radians[3]);
    void queueAccel(uint64_t t, MtqVec3 g);
    // One gyroscope sample (deg/s): the attitude and prediction; false
    // before the first bias.
    bool gyro(uint64_t t, MtqVec3 degrees);
    // The record of the newest sample; with `takeAccel` the oldest queued
    // accelerometer sample goes with it.
    MtqOisRecord record(uint64_t t, bool takeAccel, float intensityOffset);

    uint8_t biasReady = 0, initialised = 0, haveSmoothed = 0;
    uint64_t lastGyroTime = 0;
    float dt = 0, horizon = 0.015f;
    MtqVec3 bias = {0, 0, 0}, corrected = {0, 0, 0}, smoothed = {0, 0, 0}, previousSmoothed = {0, 0, 0};
    MtqQuat q = {0, 0, 0, 1}, predicted = {0, 0, 0, 1};
    MtqRing<MtqOisAccel, 16> accelQueue;

private:
    void feedFilter(MtqVec3 rate, uint64_t t);

    MtqRotationIntegrator integrator_;
    MtqAttitudeFilter filter_;
    uint64_t lastFed_ = 0;
};
