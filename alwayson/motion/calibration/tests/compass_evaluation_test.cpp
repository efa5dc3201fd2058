// A fit of the collected samples: a sphere with a known offset becomes a
// candidate, a poor fit empties the rings, a failed fit never posts.
#include <gtest/gtest.h>
#include <math.h>

#include "alwayson/motion/calibration/compass_evaluation.h"

namespace {

// Runs the compass evaluation on rings filled by hand and checks both its verdict and what it
// leaves in the ring. The samples go straight into the sampler's fields, past the checks of
// sampleStep, so each case controls its sphere, noise and count exactly. A candidate or an
// implausible fit leaves the samples in place, while a fit with too high an rms empties them.
void fill(MtqCompassSampler& s, MtqVec3 centre, float radius, float ripple, int count) {
    for (int i = 0; i < count; ++i) {
        float polar = 3.1f * (float(i) + 0.5f) / float(count), azimuth = 2.399963f * float(i);
        // The sign alternates from sample to sample, so about the true sphere the rms error equals
        // the ripple: 48 ± 4.5 gives 4.5.
        float r = radius + ripple * ((i % 2) ? 1.0f : -1.0f);
        s.fields.push({centre.x + r * sinf(polar) * cosf(azimuth), centre.y + r * sinf(polar) * sinf(azimuth),
                       centre.z + r * cosf(polar)});
    }
}

TEST(MotionCompassEvaluation, KnownOffsetBecomesACandidate) {
    MtqCompassSampler s;
    s.start(false);
    fill(s, {10, -20, 30}, 48, 0.2f, 120);
    MtqSphereFit fit;
    MtqCompassEvaluation e = mtqEvaluateCompassFit(s, fit, 4.0f, 48.0f);
    ASSERT_EQ(e.result, MtqCompassEvaluation::kCandidate);
    MtqVec3 o = mtqcompass::offset(e.scored);
    EXPECT_NEAR(o.x, 10, 1.0f);
    EXPECT_NEAR(o.y, -20, 1.0f);
    EXPECT_NEAR(o.z, 30, 1.0f);
    EXPECT_EQ(e.scored.kind, kMtqCompassCandidate);
    EXPECT_EQ(e.scored.referenceMagnitude, 48.0f);
    EXPECT_GT(e.scored.quality, 0.9f);
    EXPECT_EQ(s.fields.count, 120u);
}

TEST(MotionCompassEvaluation, PoorOrImplausibleFitsPostNothing) {
    struct Case {
        MtqVec3 centre;
        float radius, ripple, rmsLimit;
        MtqCompassEvaluation::Result result;
    };
    // The ripple of 3 would pass the usual limit of 4, so the second case shows that the limit
    // handed in decides. The last three fit well and fail on radius or offset.
    const Case cases[] = {
        {{0, 0, 0}, 48, 4.5f, 4.0f, MtqCompassEvaluation::kEmptied},  // rms 4.5
        {{0, 0, 0}, 48, 3.0f, 2.0f, MtqCompassEvaluation::kEmptied},  // tightened limit
        {{0, 0, 0}, 95, 0.1f, 4.0f, MtqCompassEvaluation::kImplausible},
        {{0, 0, 0}, 7, 0.1f, 4.0f, MtqCompassEvaluation::kImplausible},
        {{2350, 0, 0}, 40, 0.1f, 4.0f, MtqCompassEvaluation::kImplausible},  // offset past range - 60
    };
    for (const Case& c : cases) {
        MtqCompassSampler s;
        s.start(false);
        fill(s, c.centre, c.radius, c.ripple, 100);
        MtqSphereFit fit;
        MtqCompassEvaluation e = mtqEvaluateCompassFit(s, fit, c.rmsLimit, 48.0f);
        EXPECT_EQ(e.result, c.result) << c.radius << " " << c.ripple;
        // The count tells the two refusals apart: an emptied ring has to collect afresh, an
        // implausible one still holds its 100 samples.
        EXPECT_EQ(s.fields.count, c.result == MtqCompassEvaluation::kEmptied ? 0u : 100u);
    }
    // Four samples on one line: the first failure meets the initial cost.
    MtqCompassSampler s;
    s.start(false);
    // Points at 0, 10, 20 and 30 on the x axis determine no sphere. Which refusal results is left
    // open; it must not be a candidate.
    for (int i = 0; i < 4; ++i) s.fields.push({10.0f * float(i), 0, 0});
    MtqSphereFit fit;
    MtqCompassEvaluation e = mtqEvaluateCompassFit(s, fit, 4.0f, 48.0f);
    EXPECT_NE(e.result, MtqCompassEvaluation::kCandidate);
}

}  // namespace
