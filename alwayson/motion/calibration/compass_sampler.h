// What the compass calibration collects (plain code): smoothed field
// samples far enough from every stored one, while the device is not still,
// each with the tilt it was taken at; saturated samples ask for a reset.
// The accelerometer side keeps the still flag and the gravity reference
// of the last stationary period.
#pragma once
#include <stdint.h>

#include "alwayson/motion/calibration/compass_fit.h"

class MtqCompassSampler {
public:
    enum Outcome : uint8_t {
        kSkipped,
        kSaturatedFew,   // saturated axes in the last three samples, at most 3
        kSaturatedMany,  // more than 3
        kCollected,      // stored; not yet enough for a fit
        kReady,          // stored; enough samples for a fit
    };

    void start(bool wideRange);
    void gravityStep(MtqVec3 a, uint64_t t);
    Outcome sampleStep(MtqVec3 f, uint64_t t);
    void clearRings();

    float range = 2400;
    uint64_t minimumSamples = 16;
    uint64_t nextSampleTime = 0;
    bool still = false, hasGravity = false, singleOrientation = false;
    MtqVec3 gravity = {0, 0, 0};
    uint64_t gravityTime = 0;
    MtqFieldRing fields, tilts;

private:
    bool duplicate(MtqVec3 s) const;
    bool oneOrientation() const;

    MtqVecSmoother accel_, field_;
    uint32_t decimation_ = 0;
    MtqRing<MtqVec3, 16> accelWindow_;
    MtqRing<uint8_t, 3> saturation_;
};
