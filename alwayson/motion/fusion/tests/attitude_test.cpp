// The attitude filter and its input context at their edges: initialisation
// from the accelerometer ring, refused gravity, the time update's guards,
// the quiescent update, the least correction step, and the integrator's
// history and restart.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/fusion/attitude_filter.h"

extern "C" const char __start___zma_log_string[];

namespace {

std::string last_format() {
    const MtqLogRing& ring = MtqBinaryLog::ring();
    if (ring.write == 0) return "";
    return __start___zma_log_string + (ring.words[ring.write - 1] & kMtqLogOffsetMask);
}

class Filter : public MtqAttitudeFilter {
public:
    using MtqAttitudeFilter::measurementUpdate;
    using MtqAttitudeFilter::MtqAttitudeFilter;
    void setCovariance(const MtqUD3& ud) { covariance_ = ud; }
};

struct Fixture : ::testing::Test {
    MtqRotationIntegrator context;
    Filter filter{&context};
    void SetUp() override { MtqBinaryLog::resetForTest(); }
    void fill(MtqVec3 a, int n = 16) {
        for (int i = 0; i < n; ++i) context.feedAccel(a);
    }
};

using MotionAttitudeFilter = Fixture;

TEST_F(MotionAttitudeFilter, ARingNotYetFullLeavesItUninitialisedAndSilent) {
    fill({0, 0, -1}, 15);
    filter.initialize();
    EXPECT_FALSE(filter.initialized());
    EXPECT_EQ(MtqBinaryLog::ring().write, 0u);
}

TEST_F(MotionAttitudeFilter, AFlatDeviceInitialisesLookingDownWithItsXAxisAsReferenceX) {
    fill({0, 0, -1});
    EXPECT_FALSE(filter.feedAccel({0, 0, -1}, 0));  // the first call initialises only
    ASSERT_TRUE(filter.initialized());
    EXPECT_EQ(last_format(), "initialized down,%u,q.x,%f,q.y,%f,q.z,%f,q.w,%f, withAvgGrav, %d");
    MtqVec3 d = mtq::downInDevice(*filter.attitude()), x = mtq::referenceXInDevice(*filter.attitude());
    EXPECT_NEAR(d.z, -1, 1e-6);
    EXPECT_NEAR(x.x, 1, 1e-6);
    MtqVec3 user = filter.userAcceleration();
    EXPECT_NEAR(mtq::norm(user), 0, 1e-6);
}

TEST_F(MotionAttitudeFilter, GravityAlongXTakesTheHintFromDownCrossedWithTheVertical) {
    fill({1, 0, 0});
    filter.initialize();
    ASSERT_TRUE(filter.initialized());
    MtqVec3 d = mtq::downInDevice(*filter.attitude());
    EXPECT_NEAR(d.x, 1, 1e-5);
    // The hint (1,0,0) x (0,0,-1) = (0,1,0) keeps the body's y axis on the
    // reference's y, so reference x lies along the body's z.
    MtqVec3 y = mtq::rotate(*filter.attitude(), {0, 1, 0});
    EXPECT_NEAR(y.y, 1, 1e-5);
    EXPECT_NEAR(mtq::referenceXInDevice(*filter.attitude()).z, 1, 1e-5);
}

TEST_F(MotionAttitudeFilter, GravityTooStrongOrAbsentIsRefused) {
    fill({0, 0, -2.5f});
    filter.initialize();
    EXPECT_FALSE(filter.initialized());
    EXPECT_EQ(MtqBinaryLog::ring().words[MtqBinaryLog::ring().write - 1] >> 24, 6u);  // only the summary
    MtqRotationIntegrator zeroContext;
    Filter zero(&zeroContext);
    for (int i = 0; i < 16; ++i) zeroContext.feedAccel({0, 0, 0});
    MtqBinaryLog::resetForTest();
    zero.initialize();
    EXPECT_FALSE(zero.initialized());
    const MtqLogRing& ring = MtqBinaryLog::ring();
    ASSERT_EQ(ring.write, 8u);  // "initializeState failed", then the summary
    EXPECT_STREQ(__start___zma_log_string + (ring.words[0] & kMtqLogOffsetMask), "initializeState failed");
}

TEST_F(MotionAttitudeFilter, TheGyroscopeChangesNothingBeforeReadyOrWithoutTimeMoving) {
    fill({0, 0, -1});
    filter.feedGyro({1, 0, 0}, 1000);  // not initialised
    EXPECT_EQ(filter.attitude()->w, 1);
    filter.feedAccel({0, 0, -1}, 0);
    context.feedGyro({0, 0, 0}, 1000);
    MtqQuat before = *filter.attitude();
    filter.feedGyro({1, 0, 0}, 1000);  // not later than the context's time
    filter.feedGyro({1, 0, 0}, 500);
    EXPECT_EQ(memcmp(&before, filter.attitude(), sizeof before), 0);
    filter.feedGyro({1, 0, 0}, 11000);  // 10 ms at a mean of 0.5 rad/s
    MtqQuat q = *filter.attitude();
    EXPECT_NEAR(2 * std::asin(q.x), 0.005, 1e-5);
    EXPECT_GT(mtq::trace(filter.covariance()), 0.0109f * 2 + 0.0005f);  // noise was added
}

TEST_F(MotionAttitudeFilter, AQuiescentUpdateInMotionIsRefused) {
    fill({0, 0, -1});
    filter.feedAccel({0, 0, -1}, 0);
    context.feedGyro({0, 0, 0}, 1000);
    float before = mtq::trace(filter.covariance());
    filter.feedQuiescent(0, 2000);
    EXPECT_EQ(last_format(), "invalid quiescentState kInMotion, ignoring quiescent");
    EXPECT_EQ(mtq::trace(filter.covariance()), before);
    filter.feedQuiescent(2, 2000);
    EXPECT_GT(mtq::trace(filter.covariance()), before);
    EXPECT_NEAR(mtq::trace(filter.covariance()), before + 1.5e-8f, 5e-9);
}

TEST_F(MotionAttitudeFilter, AFastCorrectionIsAtLeastOnePercentOfTheAngle) {
    fill({0, 0, -1});
    filter.feedAccel({0, 0, -1}, 0);
    // A confident filter would move a thousandth of the way towards a
    // 10-degree error.
    MtqMat3 tight = {{1e-6f, 0, 0, 0, 1e-6f, 0, 0, 0, 1e-6f}};
    MtqUD3 ud{};
    ASSERT_TRUE(mtq::factorize(ud, tight));
    filter.setCovariance(ud);
    float angle = 10 * float(M_PI) / 180;
    MtqVec3 measured = {0, std::sin(angle), -std::cos(angle)};
    MtqVec3 predicted = mtq::downInDevice(*filter.attitude());
    filter.measurementUpdate(measured, predicted, 0.01f, true);
    MtqVec3 after = mtq::downInDevice(*filter.attitude());
    float moved = std::asin(mtq::norm(mtq::cross(after, predicted)));
    EXPECT_NEAR(moved, 0.01f * angle, 1e-4);
}

// Right after a gyroscope restart the eighth sample of the ring corrects
// the tilt even while the device moves, at a measurement variance of 0.1.
TEST_F(MotionAttitudeFilter, AfterAGyroscopeRestartTheEighthSampleCorrectsTheTilt) {
    fill({0, 0, -1});
    filter.feedAccel({0, 0, -1}, 0);
    ASSERT_TRUE(filter.initialized());
    const float angle = 10 * float(M_PI) / 180;
    const MtqVec3 tilted = {0, std::sin(angle), -std::cos(angle)};
    for (int i = 0; i < 16; ++i) context.feedAccel(i == 7 ? tilted : mtq::sum(tilted, {i % 2 ? 0.3f : -0.3f, 0, 0}));
    const MtqQuat flat = *filter.attitude();
    EXPECT_FALSE(filter.feedAccel({}, 0));  // shaken: no correction
    EXPECT_EQ(memcmp(&flat, filter.attitude(), sizeof flat), 0);
    const MtqVec3 before = mtq::downInDevice(flat);
    context.gyroRestart = 1;
    EXPECT_TRUE(filter.feedAccel({}, 0));
    const MtqVec3 after = mtq::downInDevice(*filter.attitude());
    const float moved = std::acos(std::fmin(mtq::dot(before, after), 1.0f));
    // The default roll variance 0.0109 against 0.1: a tenth of the way.
    EXPECT_NEAR(moved / angle, 0.0109f / (0.0109f + 0.1f), 0.01f);
    EXPECT_GT(mtq::dot(after, tilted), mtq::dot(before, tilted));
    EXPECT_NEAR(after.x, 0, 1e-4);  // the eighth sample, which has no x part
}

// A device that keeps shaking never passes the fast gate, but while its
// average gravity holds steady the slow update pulls the tilt onto it.
TEST_F(MotionAttitudeFilter, AShakenDeviceWithASteadyAverageIsCorrectedSlowly) {
    fill({0, 0, -1});
    filter.feedAccel({0, 0, -1}, 0);
    const float angle = 3 * float(M_PI) / 180;
    const MtqVec3 tilted = {0, std::sin(angle), -std::cos(angle)};
    auto error = [&] { return std::acos(std::fmin(mtq::dot(mtq::downInDevice(*filter.attitude()), tilted), 1.0f)); };
    int corrected = 0;
    for (int i = 1; i <= 600; ++i) {  // 6 s at 100 Hz, the gyroscope still
        const uint64_t t = uint64_t(i) * 10000;
        filter.feedGyro({0, 0, 0}, t);
        context.feedGyro({0, 0, 0}, t);
        context.feedAccel(mtq::sum(tilted, {i % 2 ? 0.3f : -0.3f, 0, 0}));
        corrected += filter.feedAccel({}, t);
        if (i == 30) {
            EXPECT_EQ(corrected, 0);  // the windows are not yet full
        }
    }
    EXPECT_GT(corrected, 10);
    EXPECT_LT(error(), 0.2f * angle);
    EXPECT_LT(filter.stillness(), 0.1f);
}

TEST(MotionRotationIntegrator, GyroscopeSamplesBeforeTheAccelerometerChangeNothing) {
    MtqRotationIntegrator c;
    c.feedGyro({1, 2, 3}, 5000);
    EXPECT_EQ(c.lastGyroTime, 0u);
    EXPECT_EQ(c.rotationRate.x, 0);
    EXPECT_EQ(c.gyroMagnitudes.ring.count, 0);
}

TEST(MotionRotationIntegrator, HistoryEverySixthSampleAtFiveMillisecondsAndStillnessAfterTen) {
    MtqRotationIntegrator c;
    c.gyroIntervalUs = 5000;
    c.feedAccel({0, 0, -1});
    uint64_t t = 1000;
    for (int i = 1; i <= 5; ++i) c.feedGyro({0, 0, 1}, t += 5000);
    EXPECT_EQ(c.history.count, 0);
    c.feedGyro({0, 0, 1}, t += 5000);
    EXPECT_EQ(c.history.count, 1);
    for (int i = 0; i < 53; ++i) c.feedGyro({0, 0, 1}, t += 5000);
    EXPECT_EQ(c.history.count, 9);
    EXPECT_EQ(c.stillness, 1.0f);
    c.feedGyro({0, 0, 1}, t += 5000);
    ASSERT_EQ(c.history.count, 10);
    // The oldest entry is 270 ms back at 1 rad/s: cos(0.135).
    EXPECT_NEAR(c.stillness, std::cos(0.135), 1e-3);
}

TEST(MotionRotationIntegrator, ARestartDropsTheHistoryAndDoesNotIntegrateTheGap) {
    MtqRotationIntegrator c;
    c.gyroIntervalUs = 5000;
    c.feedAccel({0, 0, -1});
    uint64_t t = 1000;
    for (int i = 0; i < 12; ++i) c.feedGyro({0, 0, 1}, t += 5000);
    ASSERT_EQ(c.history.count, 2);
    c.gyroRestart = 2;
    c.feedGyro({0, 0, 1}, t += 1000000);  // a second off: not a second of turning
    EXPECT_EQ(c.history.count, 0);
    EXPECT_EQ(c.rotation.w, 1);
    EXPECT_EQ(c.gyroRestart, 0);
    EXPECT_EQ(c.gyroMagnitudes.ring.count, 1);
}

}  // namespace
