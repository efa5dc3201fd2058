// Optical-stabilisation fusion: nothing before the bias, the attitude of a
// steady turn, the prediction ahead of it, and the record's layout.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "alwayson/motion/ois/ois_fusion.h"

namespace {

constexpr float kPi = 3.14159265f;

TEST(MotionOis, NothingBeforeTheBias) {
    MtqOisFusion f;
    f.start(0.015f, 0.001f);
    EXPECT_FALSE(f.gyro(1'000'000, {10, 0, 0}));
    const float bias[3] = {0, 0, 0};
    f.setBias(bias);
    EXPECT_TRUE(f.gyro(1'001'000, {10, 0, 0}));
}

TEST(MotionOis, ASteadyTurnAndItsPrediction) {
    MtqOisFusion f;
    f.start(0.015f, 0.001f);
    const float bias[3] = {0, 0, 0.1f * kPi / 180};
    f.setBias(bias);
    // 90 deg/s about z (plus the bias) for one second at 1 kHz.
    uint64_t t = 1'000'000;
    for (int i = 0; i <= 1000; ++i, t += 1000) f.gyro(t, {0, 0, 90.1f});
    const float angle = 2 * atan2f(sqrtf(f.q.x * f.q.x + f.q.y * f.q.y + f.q.z * f.q.z), f.q.w) * 180 / kPi;
    EXPECT_NEAR(angle, 90.0f, 0.5f);
    EXPECT_NEAR(f.corrected.z, 90.0f * kPi / 180, 1e-3f);
    // The prediction runs 15 ms ahead: 1.35 degrees further.
    const MtqQuat d = mtq::compose(f.predicted, mtq::conjugate(f.q));
    const float ahead = 2 * atan2f(sqrtf(d.x * d.x + d.y * d.y + d.z * d.z), fabsf(d.w)) * 180 / kPi;
    EXPECT_NEAR(ahead, 1.35f, 0.05f);
}

TEST(MotionOis, TheRecordTakesTheOldestAccelerometerSample) {
    MtqOisFusion f;
    f.start(0.015f, 0.001f);
    const float bias[3] = {0, 0, 0};
    f.setBias(bias);
    f.queueAccel(900, {0, 0, 1});
    f.queueAccel(950, {0.1f, 0, 1});
    f.gyro(1000, {0, 0, 0});
    MtqOisRecord r = f.record(1000, true, 0.7f);
    EXPECT_EQ(r.size, 94);
    EXPECT_EQ(r.kind, 4) << "intensity above 0.6";
    EXPECT_EQ(r.flags & 1, 1);
    EXPECT_EQ(r.accelTime, 900u);
    EXPECT_EQ(f.accelQueue.count, 1u);
    r = f.record(1000, false, 0);
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.flags & 1, 0);
    EXPECT_EQ(r.accelTime, ~0ull);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&r);
    uint64_t time;
    memcpy(&time, b + 2, 8);
    EXPECT_EQ(time, 1000u);
}

}  // namespace
