// The gyro bias objects in "zma" on the kernel copy beside the board's
// motion chip: a still device with a known bias, the packets read from
// their own layouts.
#include <gtest/gtest.h>

#include "alwayson/motion/calibration/gyro_bias_objects.h"
#include "alwayson/motion/service/gyro_streams.h"
#include "alwayson/motion/service/tests/motion_fixture.h"
#include "sim/devices/motion_scenario.h"

namespace {

using namespace motion_test;

constexpr double kDegrees = 3.14159265358979 / 180;

float f32_at(const std::vector<uint8_t>& b, size_t at) {
    float v;
    memcpy(&v, &b[at], 4);
    return v;
}

// Model A: no slope, the intercept in deg/s, fitted `hours` ago.
std::vector<uint8_t> model_a(float intercept, uint8_t hours) {
    std::vector<uint8_t> r(28, 0);
    r[0] = 10;
    r[1] = hours;
    for (int i = 0; i < 3; ++i) memcpy(&r[16 + 4 * i], &intercept, 4);
    return r;
}

class GyroBias : public MotionZma {
protected:
    void play(const sim::GeneratedMotion::Story& story, double seconds, std::function<void(QelServiceTableEntry*)> body) {
        sim::GeneratedMotion scenario(story);
        board_->motion().set_scenario(&scenario);
        prepare_ = [this] {
            new MtqGyroBiasReporter;
            linear_ = new MtqGyroBiasLinear;
            new MtqGyroBiasTable;
            new MtqGyroConditioner;
        };
        start(uint64_t(seconds * 1e6) + 100000, [&](QelServiceTableEntry* row) {
            body(row);
            wait_us(uint64_t(seconds * 1e6));
        });
        board_->motion().set_scenario(nullptr);
    }
    MtqGyroBiasLinear* linear_ = nullptr;
};

// Still at 25 °C with 0.2°/s on every axis and a model that knows none of
// it: the dynamic bias learns it, the bias report (at most once a second)
// carries it, ready and converged; the one-second report says converged.
TEST_F(GyroBias, AStillDeviceLearnsItsBiasAndReportsIt) {
    sim::GeneratedMotion::Story story;
    story.gyroBias = {0.2 * kDegrees, 0.2 * kDegrees, 0.2 * kDegrees};
    story.gyroNoise = 0.001;  // dithers the chip's steps, so the mean is the bias
    play(story, 12, [](QelServiceTableEntry* row) {
        EXPECT_EQ(motion(row, configure({})), 0u);  // log level 0: the one-second report goes
        EXPECT_EQ(motion(row, model_a(0, 1)), 0u);
        EXPECT_EQ(motion(row, {21, 1}), 0u);
    });
    std::vector<Packet> reports = of_kind(29);
    ASSERT_GE(reports.size(), 8u);
    ASSERT_LE(reports.size(), 13u);
    const Packet& last = reports.back();
    ASSERT_EQ(last.bytes.size(), 32u);
    EXPECT_EQ(last.bytes[1], 1);  // ready
    EXPECT_EQ(last.bytes[3], 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(f32_at(last.bytes, 4 + 4 * i) / kDegrees, 0.2, 0.02) << i;
        EXPECT_LT(f32_at(last.bytes, 16 + 4 * i), 7e-06f) << i;
    }
    EXPECT_GT(f32_at(last.bytes, 28), 20.0f);
    EXPECT_LT(f32_at(last.bytes, 28), 30.0f);
    std::vector<Packet> seconds = of_kind(17);
    ASSERT_GE(seconds.size(), 10u);
    ASSERT_EQ(seconds.back().bytes.size(), 36u);
    EXPECT_EQ(seconds.back().bytes[3], 1);  // converged
    EXPECT_NEAR(f32_at(seconds.back().bytes, 8) / kDegrees, 0.2, 0.02);
    EXPECT_EQ(linear_->estimation.estimator.converged, 1);
}

// Without a subscriber and no rest reported, nothing drives the gyroscope:
// no bias report at all; the one-second report still goes.
TEST_F(GyroBias, TheReporterSendsNothingWhileTheBiasIsNotWanted) {
    play({}, 3, [](QelServiceTableEntry* row) {
        EXPECT_EQ(motion(row, configure({})), 0u);
        EXPECT_EQ(motion(row, model_a(0, 1)), 0u);
    });
    EXPECT_TRUE(of_kind(29).empty());
    EXPECT_GE(of_kind(17).size(), 2u);
}

}  // namespace
