// The motion library's shared streams: one static dispatcher per stream and
// the global pointer naming each sampled stream's current buffer. Samples
// are {x, y, z, timestamp} in g, rad/s or µT; the magnetometer's carries a
// fourth value.
#pragma once
#include <stdint.h>

#include "alwayson/motion/core/attitude_record.h"
#include "alwayson/motion/core/dispatcher.h"

struct __attribute__((packed)) MtqAxisSample {
    float x, y, z;
    uint64_t timestamp;
};
static_assert(sizeof(MtqAxisSample) == 20, "an axis sample is 20 bytes");

struct __attribute__((packed)) MtqFieldSample {
    float x, y, z, w;
    uint64_t timestamp;
};

struct __attribute__((packed)) MtqPressureSample {
    float pressure;
    float temperature;
    uint64_t timestamp;
};
static_assert(sizeof(MtqPressureSample) == 16, "a pressure sample is 16 bytes");

// A gyroscope sample: rates in degrees a second and the sensor's
// temperature.
struct __attribute__((packed)) MtqGyroSample {
    float x, y, z;
    float temperature;
    uint64_t timestamp;
};
static_assert(sizeof(MtqGyroSample) == 24, "a gyroscope sample is 24 bytes");

inline constexpr uint32_t kMtqGyroFullRing = 256, kMtqGyroConditionedRing = 128, kMtqAttitudeRing = 64;
inline constexpr uint32_t kMtqAccelRing = 128, kMtqFieldRing = 128, kMtqPressureRing = 32, kMtqWakeRing = 32;
using MtqAccelBuffer = MtqSampleBuffer<MtqAxisSample, kMtqAccelRing>;
using MtqFieldBuffer = MtqSampleBuffer<MtqFieldSample, kMtqFieldRing>;
using MtqPressureBuffer = MtqSampleBuffer<MtqPressureSample, kMtqPressureRing>;
using MtqWakeBuffer = MtqSampleBuffer<uint8_t, kMtqWakeRing>;
using MtqGyroFullBuffer = MtqSampleBuffer<MtqGyroSample, kMtqGyroFullRing>;
using MtqGyroConditionedBuffer = MtqSampleBuffer<MtqGyroSample, kMtqGyroConditionedRing>;
using MtqAttitudeBuffer = MtqSampleBuffer<MtqAttitudeRecord, kMtqAttitudeRing>;
using MtqGyroAttitudeBuffer = MtqSampleBuffer<MtqGyroAttitudeRecord, kMtqAttitudeRing>;

namespace mtq_channels {
// Sampled streams and their current buffers.
extern MtqDispatcher accel, magnetometer, pressureA, pressureB, wakeRequest;
extern MtqAccelBuffer* accelBuffer;
extern MtqFieldBuffer* magnetometerBuffer;
extern MtqPressureBuffer* pressureABuffer;
extern MtqPressureBuffer* pressureBBuffer;
extern MtqWakeBuffer* wakeBuffer;
// The gyroscope at its own rate and conditioned to 50 Hz.
extern MtqDispatcher gyroFullRate, gyroConditioned;
extern MtqGyroFullBuffer* gyroFullRateBuffer;
extern MtqGyroConditionedBuffer* gyroConditionedBuffer;
// Device motion's attitude records at the accelerometer's and the
// gyroscope's rate (no buffers before "devmotion6" starts).
extern MtqDispatcher attitudeAccelRate, attitudeGyroRate;
extern MtqAttitudeBuffer* attitudeAccelRateBuffer;
extern MtqGyroAttitudeBuffer* attitudeGyroRateBuffer;
// Records of the motion state, step, elevation, calibration and on-body
// producers, relayed to the host by the motion service.
extern MtqDispatcher activity, stepCount, classifierByte, elevation, classifierTriple, compassCalibration, onBody,
    command5;
// The motion state's side streams: every batch's verdict and step state,
// the decision points' accelerometer variances and tick, and the placement
// notices it reads.
extern MtqDispatcher activityStream, stepState, accelVariance, classificationTick, placementNotice;
}  // namespace mtq_channels
