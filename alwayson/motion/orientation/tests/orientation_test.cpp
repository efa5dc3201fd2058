// How the device is held: each edge and face, the first undecided
// evaluation, the landscape delay of small form factors, the magic angle,
// the sample gaps and the gyroscope's duty cycle.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "alwayson/motion/orientation/orientation_core.h"

namespace {

struct Device {
    MtqOrientationCore core;
    std::vector<uint8_t> notified;
    std::vector<uint64_t> times;
    std::vector<bool> gyro;
    uint64_t t = 10'000'000;
    Device(uint8_t formFactor = 2) {
        core.formFactor = formFactor;
        core.sinks = {[](void* s, uint8_t code, uint64_t at) {
                          static_cast<Device*>(s)->notified.push_back(code);
                          static_cast<Device*>(s)->times.push_back(at);
                      },
                      [](void* s, bool on) { static_cast<Device*>(s)->gyro.push_back(on); }, this};
    }
    // Gravity's direction held for `n` 25 Hz samples.
    void hold(MtqVec3 g, int n) {
        for (int i = 0; i < n; ++i, t += 40'000) core.accelSample(g, t);
    }
};

TEST(MotionOrientation, EachEdgeAndFace) {
    const struct {
        MtqVec3 g;
        uint8_t code;
    } cases[] = {{{0, -1, 0}, 1},
                 {{0, 1, 0}, 2},
                 {{-1, 0, 0}, 3},
                 {{1, 0, 0}, 4},
                 {{0, 0, -1}, 5},
                 {{0, 0, 1}, 6},
                 {{0, -0.7071f, -0.7071f}, 1},
                 {{0.42f, -0.42f, -0.8044f}, 0}};
    for (const auto& c : cases) {
        Device d;
        d.hold(c.g, 10);
        EXPECT_EQ(d.core.current, c.code) << c.g.x << " " << c.g.y << " " << c.g.z;
        ASSERT_FALSE(d.notified.empty());
        EXPECT_EQ(d.notified.back(), c.code);
    }
}

TEST(MotionOrientation, TheFirstUndecidedEvaluationNotifiesNoneOnce) {
    Device d;
    d.hold({0.42f, -0.42f, -0.8044f}, 20);  // between two edges and the face
    EXPECT_EQ(d.notified, (std::vector<uint8_t>{0}));
    EXPECT_EQ(d.core.current, 0);
}

TEST(MotionOrientation, SmallFormFactorsWaitForTheSeventhLandscapeEvaluation) {
    Device small(1), large(2);
    small.hold({1, 0, 0}, 5);
    large.hold({1, 0, 0}, 5);
    EXPECT_EQ(large.core.current, 4);
    EXPECT_NE(small.core.current, 4);
    small.hold({1, 0, 0}, 10);
    EXPECT_EQ(small.core.current, 4);
}

TEST(MotionOrientation, TheMagicAngleAfterItsDwell) {
    Device d(7);
    d.core.seenCover = 1;
    const MtqVec3 stand = {0.2075f, 0, -sqrtf(1 - 0.2075f * 0.2075f)};
    d.hold(stand, 40);
    ASSERT_FALSE(d.notified.empty());
    EXPECT_EQ(d.notified.back(), 4);
    // Without the cover seen it is only face up.
    Device plain(7);
    plain.hold(stand, 40);
    EXPECT_EQ(plain.core.current, 5);
}

TEST(MotionOrientation, AccelerometerGaps) {
    Device d;
    d.hold({0, -1, 0}, 6);
    const uint32_t held = d.core.g4.x.count();
    d.t += 80'000 - 40'000;  // next sample 80,000 us later: accepted
    d.hold({0, -1, 0}, 1);
    EXPECT_EQ(d.core.g4.x.count(), held);
    d.t += 80'001 - 40'000;  // 80,001 us: dropped, the window emptied
    d.hold({0, -1, 0}, 1);
    EXPECT_EQ(d.core.g4.x.count(), 0u);
    EXPECT_EQ(d.core.previousAccelTime, 0u);
}

TEST(MotionOrientation, TheGyroscopeRunsOnlyWhileEnabledAndMoving) {
    Device d;
    d.hold({0, -1, 0}, 10);
    EXPECT_TRUE(d.gyro.empty()) << "not enabled";
    d.core.enabled = 1;
    // A shake: large variance.
    for (int i = 0; i < 10; ++i, d.t += 40'000) d.core.accelSample({0.3f * float(i % 2), -1, 0}, d.t);
    ASSERT_FALSE(d.gyro.empty());
    EXPECT_TRUE(d.gyro.back());
    // Still for more than 10 s: off.
    d.hold({0, -1, 0}, 300);
    EXPECT_FALSE(d.gyro.back());
    EXPECT_EQ(d.core.gyroOn, 0);
}

TEST(MotionOrientation, GyroscopeGaps) {
    Device d;
    d.core.gyroOn = 1;
    d.core.gyroSample({0, 0, 0}, 1'000'000);
    d.core.gyroSample({0, 0, 0}, 1'125'000);
    EXPECT_EQ(d.core.g1.x.count(), 2u);
    d.core.gyroSample({0, 0, 0}, 1'250'001);
    EXPECT_EQ(d.core.g1.x.count(), 0u);
    EXPECT_EQ(d.core.previousGyroTime, 0u);
}

}  // namespace
