// The north-referenced attitude filter (plain code): the attitude filter
// with heading. Its reference frame's x axis is magnetic north (z up); the
// calibrated magnetometer, visual localisation and, in a vehicle, the
// course over ground correct the heading. It also gives the heading of the
// device's forward axis and its accuracy for the records.
#pragma once
#include <stdint.h>

#include "alwayson/motion/devicemotion/dm_shared_state.h"
#include "alwayson/motion/fusion/attitude_filter.h"

class MtqNorthFilter final : public MtqAttitudeFilter {
public:
    explicit MtqNorthFilter(MtqDMSharedState* context);
    void bindContext(MtqDMSharedState* context) {
        context_ = context;
        bindInputs(context);
    }

    void reset() override;
    bool feedHeadingAid(MtqVec3 field, uint64_t t) override;
    bool feedVisualLocalization(float variance, const MtqQuat* measured) override;
    bool hasVisualLocalization() override { return visualActive != 0; }
    bool headingAccuracy(float* heading, float* accuracy) override;
    int32_t compassCalibrationLevel() override { return int8_t(context_->calibration.kind); }
    void onCalibration(const uint8_t* record) override;
    void feedActivity(const uint8_t* summary, uint32_t kind) override;
    bool feedCourse(float course, float courseUncertainty, float speed, float speedUncertainty) override;
    bool isInCourseMode() override { return courseMode != 0; }
    void initialize() override;

    // The calibration's trust, as the magnetometer step asks for it.
    bool calibrationTrusted();
    // The calibrated field, scaled to unit length at the reference strength.
    MtqVec3 calibrated(MtqVec3 raw) const;
    float northVariance(float magnitudeError) const;
    // The device's y axis made horizontal, in device axes.
    MtqVec3 forwardAxis() const;

    uint8_t northInitialized = 0, visualActive = 0, magnetometerAiding = 1;
    float headingTerm = 0.7853982f;
    int8_t lastKind = 0;
    uint64_t visualTime = 0;
    uint64_t courseTime = 0;
    float courseHeading = -1, courseUncertainty = -1;  // radians
    uint8_t courseMode = 0, firstCourse = 0, stationary = 0, calibrationChanged = 0;

private:
    bool magnetometerStep(MtqVec3 field, uint64_t t);
    bool courseStep(uint64_t t);
    bool courseUpdate(float heading, float sigma);
    void headingUpdate(const MtqMat3& h, float r, MtqVec3 z, float angle, bool minimumStep);
    bool heading(float* degrees, float* accuracy);
    float forwardHeading() const;  // radians, [0, 2π)
    float calibrationQuality() const { return context_->calibration.quality; }

    MtqDMSharedState* context_;
};
