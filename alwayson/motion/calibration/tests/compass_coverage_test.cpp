// The compass fit's coverage: a device turned through every direction
// covers the sphere, one pose covers almost nothing, a flat turn covers
// the horizontal arc it walked and not the sphere; implausible radii and offsets are not
// offered.
#include <gtest/gtest.h>
#include <math.h>

#include "alwayson/motion/calibration/compass_coverage.h"

namespace {

constexpr float kPi = 3.14159265f;

MtqFieldRing cap(MtqVec3 centre, float radius, float maxPolar, int count) {
    MtqFieldRing ring;
    for (int i = 0; i < count; ++i) {
        float polar = maxPolar * (float(i) + 0.5f) / float(count);
        float azimuth = 2.399963f * float(i);
        ring.push({centre.x + radius * sinf(polar) * cosf(azimuth), centre.y + radius * sinf(polar) * sinf(azimuth),
                   centre.z + radius * cosf(polar)});
    }
    return ring;
}

// A flat turn through `arc` radians in a field tilted 60° below horizontal.
MtqFieldRing flatTurn(MtqVec3 centre, float radius, float arc, int count) {
    MtqFieldRing ring;
    float horizontal = radius * 0.5f, vertical = -radius * 0.8660254f;
    for (int i = 0; i < count; ++i) {
        float a = arc * float(i) / float(count - 1);
        ring.push({centre.x + horizontal * cosf(a), centre.y + horizontal * sinf(a), centre.z + vertical});
    }
    return ring;
}

MtqSphereFit truth(const MtqFieldRing& ring, MtqVec3 centre, float radius) {
    MtqSphereFit fit;
    fit.mean = mtq::ringMean(ring);
    fit.offset = mtq::difference(centre, fit.mean);
    fit.radius = radius;
    fit.cost = mtqSphereCost(ring, centre, radius);
    return fit;
}

TEST(MotionCompassCoverage, CandidateOfAWholeTurnCoversTheSphere) {
    const MtqVec3 centre = {25, -40, 12};
    MtqFieldRing ring = cap(centre, 45, kPi, 200);
    MtqSphereFit fit;
    mtqFitSphere(ring, fit);
    MtqCompassRecord r = mtqcompass::candidate(ring, fit, {0, 0, 1});
    EXPECT_EQ(r.kind, kMtqCompassCandidate);
    EXPECT_GT(r.directionCoverage, 0.95f);
    EXPECT_LE(r.directionCoverage, 1.0f);
    EXPECT_EQ(r.horizontalCoverage, 1.0f);
    EXPECT_LT(r.meanError, 0.01f);
    EXPECT_LT(r.rms, 0.05f);
    MtqVec3 o = mtqcompass::offset(r);
    EXPECT_NEAR(o.x, 25, 0.1f);
    EXPECT_NEAR(o.y, -40, 0.1f);
    EXPECT_NEAR(o.z, 12, 0.1f);
    EXPECT_NEAR(mtqcompass::radius(r), 45, 0.1f);
    MtqVec3 c = mtqcompass::calibrate(r.transform, ring[7]);
    EXPECT_NEAR(mtq::norm(c), 1.0f, 0.01f);
}

TEST(MotionCompassCoverage, OnePoseAndFlatTurnsCoverLittleOfTheSphere) {
    MtqFieldRing pose = cap({0, 0, 0}, 50, 0.15f, 40);
    float variance;
    float t[12];
    mtqcompass::fitTransform(truth(pose, {0, 0, 0}, 50), t);
    EXPECT_LT(mtqcompass::directionCoverage(pose, t, variance), 0.1f);
    // Its field lies along gravity: no horizontal part to walk.
    EXPECT_EQ(mtqcompass::horizontalCoverage(pose, t, {0, 0, 1}), 0.0f);

    for (float arc : {kPi / 2, kPi, 2 * kPi}) {
        MtqFieldRing turn = flatTurn({5, 5, 5}, 48, arc, 90);
        mtqcompass::fitTransform(truth(turn, {5, 5, 5}, 48), t);
        EXPECT_NEAR(mtqcompass::horizontalCoverage(turn, t, {0, 0, 1}), arc / (2 * kPi), 0.01f) << arc;
        // One circle of directions is far from the sphere.
        EXPECT_LT(mtqcompass::directionCoverage(turn, t, variance), 0.5f) << arc;
    }
    // A whole flat turn: the field's mean is the main axis, the turn sweeps
    // ±30° about it and ±0.5 along the third axis, so 2(π/6)·1 / 4π.
    MtqFieldRing whole = flatTurn({5, 5, 5}, 48, 2 * kPi, 91);
    mtqcompass::fitTransform(truth(whole, {5, 5, 5}, 48), t);
    EXPECT_NEAR(mtqcompass::directionCoverage(whole, t, variance), 1.0f / 12.0f, 0.003f);
    EXPECT_NEAR(variance, 0.125f, 0.01f);
}

TEST(MotionCompassCoverage, OnlyPlausibleCandidatesAreOffered) {
    struct Case {
        float radius, offsetX;
        bool offered;
    };
    const Case cases[] = {
        {48, 10, true}, {8, 0, true},     {90, 0, true},      {95, 0, false},
        {7, 0, false},  {48, 2340, true}, {48, -2341, false}, {0, 0, false},
    };
    for (const Case& c : cases) {
        MtqSphereFit fit;
        fit.radius = c.radius;
        fit.offset = {c.offsetX, 0, 0};
        MtqCompassRecord r = {};
        mtqcompass::fitTransform(fit, r.transform);
        EXPECT_EQ(mtqcompass::plausible(r, 2400 - 60), c.offered) << c.radius << " " << c.offsetX;
    }
}

}  // namespace
