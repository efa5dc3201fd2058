// What the compass calibration collects: saturation asks for a reset,
// near samples and samples while still add nothing, a fit waits for the
// minimum count, and the gravity reference comes from a quiet window.
#include <gtest/gtest.h>
#include <math.h>

#include "alwayson/motion/calibration/compass_sampler.h"

namespace {

using Outcome = MtqCompassSampler::Outcome;

// Accelerometer samples of a device lying flat, 10 ms apart, from `t`.
uint64_t lieFlat(MtqCompassSampler& s, uint64_t t, int count) {
    // The returned time is that of the next sample, so calls can be chained without a gap or a
    // repeated timestamp.
    for (int i = 0; i < count; ++i, t += 10000) s.gravityStep({0, 0, 1}, t);
    return t;
}

// Points on a sphere of radius 45 about (10, -20, 30). The polar angle starts over every 40
// samples, moved by 0.01 each round: 0.0375 at i = 0 and 0.0475 at i = 40, so later rounds do not
// repeat earlier points.
MtqVec3 onSphere(int i) {
    float polar = 3.0f * float(i % 40 + 0.5f) / 40.0f + 0.01f * float(i / 40), azimuth = 2.399963f * float(i);
    return {10 + 45 * sinf(polar) * cosf(azimuth), -20 + 45 * sinf(polar) * sinf(azimuth), 30 + 45 * cosf(polar)};
}

TEST(MotionCompassSampler, SaturationAsksForAResetOnceThreeSamplesAreCounted) {
    struct Case {
        MtqVec3 samples[3];
        Outcome last;
    };
    // One saturated sample among three gives kSaturatedFew, two give kSaturatedMany. A component
    // of 2400 counts as saturated and 2399 does not.
    const Case cases[] = {
        {{{2400, 0, 0}, {50, 0, 0}, {60, 0, 0}}, Outcome::kSaturatedFew},
        {{{2400, -2400, 0}, {2400, 0, 2400}, {60, 0, 0}}, Outcome::kSaturatedMany},
        {{{2399, 0, 0}, {50, 0, 0}, {60, 0, 0}}, Outcome::kCollected},
    };
    for (const Case& c : cases) {
        MtqCompassSampler s;
        s.start(false);
        EXPECT_NE(s.sampleStep(c.samples[0], 1), Outcome::kSaturatedFew);  // not yet three counted
        s.sampleStep(c.samples[1], 2);
        EXPECT_EQ(s.sampleStep(c.samples[2], 3), c.last);
    }
    MtqCompassSampler wide;
    // Starting with true widens the range, so 2400, 2500 and 2600 no longer count as saturated.
    wide.start(true);
    for (int i = 0; i < 3; ++i) EXPECT_NE(wide.sampleStep({2400.0f + 100 * i, 0, 0}, i), Outcome::kSaturatedFew);
}

TEST(MotionCompassSampler, NearSamplesStillnessAndResetsAddNothing) {
    MtqCompassSampler s;
    s.start(false);
    EXPECT_EQ(s.sampleStep({40, 0, 0}, 1), Outcome::kCollected);
    // The field moves 0.15 at a time and ends at 43, still only 3 from the one stored sample.
    for (int i = 1; i <= 20; ++i) s.sampleStep({40.0f + 0.15f * float(i), 0, 0}, 1 + i);  // drifts within 4
    EXPECT_EQ(s.fields.count, 1u);
    MtqCompassSampler outside;
    outside.start(false);
    EXPECT_EQ(outside.sampleStep({2345, 0, 0}, 1), Outcome::kSkipped);  // beyond range - 60
    s.nextSampleTime = 100;
    // The field is 80 away from the stored sample, so it is the time, one before nextSampleTime,
    // that holds it back.
    EXPECT_EQ(s.sampleStep({-40, 0, 0}, 99), Outcome::kSkipped);

    MtqCompassSampler quiet;
    quiet.start(false);
    lieFlat(quiet, 0, 20 * 16);
    EXPECT_TRUE(quiet.still);
    EXPECT_TRUE(quiet.hasGravity);
    // The same field was collected by s above; here the stillness found by gravityStep blocks it.
    EXPECT_EQ(quiet.sampleStep({40, 0, 0}, 1), Outcome::kSkipped);
}

TEST(MotionCompassSampler, AFitWaitsForTheMinimumSamples) {
    MtqCompassSampler s;
    s.start(false);
    int i = 0;
    for (; s.fields.count < 15; ++i) EXPECT_NE(s.sampleStep(onSphere(i), uint64_t(i)), Outcome::kReady) << i;
    Outcome o = Outcome::kSkipped;
    // Skipped samples are passed over, so o is the outcome of the first sample that did something,
    // the sixteenth stored.
    for (; o == Outcome::kSkipped; ++i) o = s.sampleStep(onSphere(i), uint64_t(i));
    EXPECT_EQ(o, Outcome::kReady);
    EXPECT_EQ(s.fields.count, 16u);
    // With the minimum raised to 32, the seventeenth sample is stored without asking for a fit.
    s.minimumSamples = 32;
    for (o = Outcome::kSkipped; o == Outcome::kSkipped; ++i) o = s.sampleStep(onSphere(i), uint64_t(i));
    EXPECT_EQ(o, Outcome::kCollected);
    s.clearRings();
    EXPECT_EQ(s.fields.count, 0u);
    EXPECT_EQ(s.tilts.count, 0u);
}

TEST(MotionCompassSampler, GravityReferenceComesFromAQuietWindowAndExpires) {
    MtqCompassSampler s;
    s.start(false);
    // 300 samples leave the window short; the 20 that follow bring it to 320, or 3.2 s.
    uint64_t t = lieFlat(s, 0, 20 * 15);
    EXPECT_FALSE(s.hasGravity);  // the window is not full yet
    t = lieFlat(s, t, 20);
    ASSERT_TRUE(s.hasGravity);
    EXPECT_NEAR(s.gravity.z, 1.0f, 1e-5f);
    // Shaken: no new reference, and the old one goes after 80 s.
    uint64_t at = s.gravityTime;
    // The y axis flips between -0.5 and 0.5 every 20 samples. 9000 samples at 10 ms make 90 s,
    // enough to outlast the 80 s.
    for (int i = 0; i < 20 * 450; ++i, t += 10000) s.gravityStep({0, (i / 20) % 2 ? 0.5f : -0.5f, 1}, t);
    EXPECT_FALSE(s.still);
    EXPECT_FALSE(s.hasGravity);
    EXPECT_GE(t - at, 80000001u);
}

TEST(MotionCompassSampler, OnePoseTurnedFlatIsOneOrientation) {
    MtqCompassSampler s;
    s.start(false);
    uint64_t t = lieFlat(s, 0, 20 * 16);
    s.still = false;  // the turn itself moves the device
    for (int i = 0; i < 20; ++i) {
        // Steps of 0.3 rad put neighbours about 7.5 apart, and the last angle, 5.7, stops short of
        // a full circle, so no sample comes back near an earlier one. The angle to gravity stays
        // the same throughout.
        float a = 0.3f * float(i);
        s.sampleStep({25 * cosf(a), 25 * sinf(a), -40}, t + uint64_t(i));
    }
    EXPECT_GE(s.tilts.count, 16u);
    EXPECT_TRUE(s.singleOrientation);
    // These fields meet the same gravity at many different angles, which ends the single
    // orientation.
    for (int i = 0; i < 20; ++i) s.sampleStep(onSphere(i), t + 100 + uint64_t(i));
    EXPECT_FALSE(s.singleOrientation);
}

}  // namespace
