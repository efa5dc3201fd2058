// The input context the attitude filters share: recent accelerometer
// samples and their slow average (gravity), the gyroscope bias and noise,
// the bias-corrected rate and a window of its magnitudes, and an integrated
// rotation whose last 300 ms give a stillness measure. Owners feed every
// client filter a gyroscope sample before the context takes it, since the
// filters use the context's previous rate and time.
#pragma once
#include <stdint.h>

#include "alwayson/motion/core/mtq_math.h"

class MtqRotationIntegrator {
public:
    MtqRotationIntegrator();
    virtual ~MtqRotationIntegrator() = default;
    // The activity record (120 bytes): its u64 at 48 says whether the
    // average gravity is to be used.
    virtual void activityInput(const uint8_t* record);

    void reset();
    void resetRotation();
    void feedAccel(MtqVec3 sample);
    void feedGyro(MtqVec3 rate, uint64_t timestamp);

    MtqRing<MtqVec3, 16> accel;
    MtqVecSmoother averageGravity;
    MtqWindowStats<32> gyroMagnitudes;
    uint64_t lastGyroTime = 0;
    uint8_t contextReady = 0;
    uint8_t averageGravityValid = 0;
    MtqVec3 gyroNoiseVariance = {kNoise, kNoise, kNoise};
    MtqVec3 rotationRate = {0, 0, 0};
    MtqVec3 gyroBias = {0, 0, 0};
    MtqVec3 previousRawRate = {0, 0, 0};
    uint32_t gyroIntervalUs = 0;
    uint32_t rotationDecimation = 1;
    uint32_t decimationCounter = 0;
    uint32_t partialSamples = 32;
    MtqQuat rotation = {0, 0, 0, 1};
    uint8_t historyCounter = 0;
    MtqRing<MtqQuat, 10> history;
    float stillness = 1.0f;
    float reserved = 0.02f;
    uint8_t gyroRestart = 0;

    static constexpr float kNoise = 0.0005f;
    static constexpr float kGravityTau = 1.5915494f, kStep = 0.01f;
};
