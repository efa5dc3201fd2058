// Device motion's shared input context (plain code): the rotation
// integrator with the vehicular-mount state and the magnetic-field trust,
// and the magnetometer's consistency check that decides whether the field
// is steady enough to be trusted for north.
#pragma once
#include <stdint.h>

#include "alwayson/motion/calibration/compass_record.h"
#include "alwayson/motion/core/mtq_math.h"
#include "alwayson/motion/fusion/rotation_integrator.h"

class MtqDMSharedState : public MtqRotationIntegrator {
public:
    // The activity record without its leading timestamp: bytes 8, 5, 6
    // (vehicular, mounted, its quality) and 4 (confidence) give the
    // vehicular mount; the u64 at 48 whether average gravity is valid.
    void activityInput(const uint8_t* summary) override;

    uint8_t magneticFieldTrusted = 1;
    uint8_t vehicularMounted = 0;
    uint64_t vehicularMountTime = 0;
    // The north-referenced filters' inputs: the newest low-passed fields,
    // the compass calibration last received (with its published bytes up
    // to 111) and the field's strength error under it.
    MtqRing<MtqVec3, 16> fields;
    MtqCompassRecord calibration = {};
    float magnitudeError = 0;
};

class MtqFieldConsistency {
public:
    MtqFieldConsistency() { reset(); }
    void reset();
    // One raw sample: false for a field of zero magnitude (logged; nothing
    // changes). Else `field` is the low-passed raw field and `trusted`
    // whether north may rely on it.
    bool step(MtqVec3 m, uint64_t t, const float transform[12], float quality, uint8_t kind, float stillness,
              MtqVec3* field, uint8_t* trusted, float* magnitudeError = nullptr);

    float range = 2400;
    float threshold = 0.1f;
    bool rotating = false, latched = false;

private:
    float lowPass(float r);

    MtqVecSmoother raw_;
    MtqRing<float, 5> inputs_;
    MtqRing<float, 4> outputs_;
    MtqRing<float, 10> short_, long_;
    uint32_t longCounter_ = 0;
    uint64_t lowErrorTime_ = 0, previousTime_ = 0;
    float baseline_ = 0;
};
