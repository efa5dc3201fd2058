// The attitude filter: an error-state Kalman filter of three attitude
// errors (covariance as U-D factors). The gyroscope propagates the attitude
// (device to reference); the accelerometer's gravity corrects roll and
// pitch when the device is quiet enough (a fast gate on the last 16
// samples) or has stayed steady for a while (a slow gate on smoothed
// directions). Heading is not observed here: the north-referenced filter
// overrides the heading hooks. The filter reads its inputs from the shared
// rotation integrator and runs on its owner's run loop only.
#pragma once
#include <stdint.h>

#include "alwayson/motion/core/mtq_math.h"
#include "alwayson/motion/fusion/rotation_integrator.h"

class MtqAttitudeFilter {
public:
    explicit MtqAttitudeFilter(MtqRotationIntegrator* inputs);
    virtual ~MtqAttitudeFilter() = default;

    virtual bool feedAccel(MtqVec3 sample, uint64_t timestamp);
    virtual void feedGyro(MtqVec3 rate, uint64_t timestamp);
    virtual void feedQuiescent(uint32_t state, uint64_t timestamp);
    virtual const MtqQuat* attitude() { return &q_; }
    virtual const MtqVec3* rotationRate() { return &inputs_->rotationRate; }
    virtual MtqVec3 userAcceleration();
    virtual bool isReady();
    virtual void reset();
    virtual bool feedHeadingAid(MtqVec3, uint64_t) { return false; }
    virtual bool feedVisualLocalization(float, const MtqQuat*) { return false; }
    virtual bool hasVisualLocalization() { return false; }
    virtual bool headingAccuracy(float*, float*) { return false; }
    virtual int32_t compassCalibrationLevel() { return 0; }
    virtual void onCalibration(const uint8_t*) {}
    virtual void feedActivity(const uint8_t*, uint32_t) {}
    virtual bool feedCourse(float, float, float, float) { return false; }
    virtual bool isInCourseMode() { return false; }
    virtual void initialize();

    // The owner's shared context, when the filter is built before it.
    void bindInputs(MtqRotationIntegrator* inputs) { inputs_ = inputs; }
    bool initialized() const { return initialized_; }
    const MtqUD3& covariance() const { return covariance_; }
    float stillness() const { return stillness_.value; }

    static constexpr uint32_t kInMotion = 0;

protected:
    bool initializeState(MtqVec3 north, float northVariance, MtqVec3 northReference);
    void measurementUpdate(MtqVec3 measured, MtqVec3 predicted, float variance, bool minimumStep);
    void timeUpdate(MtqVec3 theta, MtqVec3 noise);
    // The gravity to initialise from; `smoothed` says whether the average
    // gravity was used.
    MtqVec3 initialGravity(bool* smoothed);
    float timeStep(uint64_t timestamp);
    // The attitude that takes reference vectors r1, r2 to body vectors b1,
    // b2 (weights w1, w2); false when they are (nearly) parallel.
    static bool twoVectorAttitude(float w1, float w2, MtqVec3 b1, MtqVec3 b2, MtqVec3 r1, MtqVec3 r2, MtqQuat* q);

    MtqWindowStats<8> disagreement_;
    MtqWindowStats<8> tiltChange_;
    MtqVec3 previousGravity_ = {0, 0, 0};
    bool initialized_ = false;
    MtqQuat q_ = {0, 0, 0, 1};
    MtqUD3 covariance_{};
    MtqRotationIntegrator* inputs_;
    const MtqClampedLine* gates_;
    MtqVecSmoother predictedDown_;
    MtqSmoother stillness_;
    uint32_t cadence_ = 0;

private:
    void installDefaultCovariance();
    void configureSmoothers();
    bool quietTest(float* variance, float* meanRate);
    bool slowUpdate(float meanRate);
};

// The six gate lines {lo, hi, slope, offset} the filters share.
extern const MtqClampedLine kMtqQuiescenceGates[6];
