// The motion scenarios behind the board's motion sensors: readings follow
// their story and its ground truth, recordings hold their last row, and the
// chips quantise what they are given.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/devices/bmi262_chip.h"
#include "sim/devices/bmp284_chip.h"
#include "sim/devices/motion_scenario.h"

namespace sim {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(MotionScenario, AStillDeviceAtATiltReadsGravityInItsAxes) {
    GeneratedMotion::Story story;
    story.start = quat_from_rotation_vector({kPi / 6, 0, 0});  // 30 degrees about x
    GeneratedMotion still(story);
    MotionReading r = still.at(1.0);
    EXPECT_NEAR(r.accel[0], 0, 1e-12);
    EXPECT_NEAR(r.accel[1], 0.5, 1e-12);
    EXPECT_NEAR(r.accel[2], std::sqrt(3) / 2, 1e-12);
    EXPECT_EQ(still.truth(5).steps, 0u);
}

TEST(MotionScenario, TurningIntegratesItsBodyRateAndWalkingCountsItsSteps) {
    GeneratedMotion::Story story;
    story.kind = GeneratedMotion::Kind::kTurning;
    story.bodyRate = {0, 0, kPi / 2};
    story.gyroBias = {0.001, 0, 0};
    GeneratedMotion turning(story);
    Quat q = turning.truth(1.0).attitude;  // a quarter turn about z
    EXPECT_NEAR(q[2], std::sin(kPi / 4), 1e-12);
    EXPECT_NEAR(turning.at(1.0).gyro[0], 0.001, 1e-12);
    EXPECT_NEAR(turning.at(1.0).gyro[2], kPi / 2, 1e-12);
    Vec3 x = rotate_to_device(q, {1, 0, 0});  // the reference x seen from the turned device
    EXPECT_NEAR(x[1], -1, 1e-12);

    story = {};
    story.kind = GeneratedMotion::Kind::kWalking;
    story.cadence = 2;
    story.climbRate = 0.15;
    GeneratedMotion walking(story);
    EXPECT_EQ(walking.truth(10.25).steps, 20u);
    EXPECT_NEAR(walking.truth(10).altitude, 1.5, 1e-12);
    EXPECT_LT(walking.at(10).pressure, 101325 - 15);  // about 12 Pa per metre
    story.climbFrom = 20;                             // level ground until then
    GeneratedMotion later(story);
    EXPECT_EQ(later.truth(19).altitude, 0);
    EXPECT_EQ(later.at(19).pressure, 101325);
    EXPECT_NEAR(later.truth(30).altitude, 1.5, 1e-12);
    EXPECT_NEAR(later.at(30).pressure, walking.at(10).pressure, 1e-9);
    double lowest = 2, highest = 0;
    for (double t = 0; t < 1; t += 0.01) {
        double z = walking.at(t).accel[2];
        lowest = std::min(lowest, z);
        highest = std::max(highest, z);
    }
    EXPECT_GT(highest - lowest, 0.4);  // the bounce
}

// A walk of a known count stands still on both sides of it.
TEST(MotionScenario, AWalkOfAKnownCountStandsBeforeAndAfter) {
    GeneratedMotion::Story story;
    story.kind = GeneratedMotion::Kind::kWalking;
    story.cadence = 2;
    story.walkFrom = 5;
    story.walkSteps = 100;
    GeneratedMotion walk(story);
    EXPECT_EQ(walk.truth(4.9).steps, 0u);
    EXPECT_EQ(walk.truth(30.25).steps, 50u);
    EXPECT_EQ(walk.truth(55).steps, 100u);
    EXPECT_EQ(walk.truth(300).steps, 100u);
    for (double t : {0.0, 4.9, 55.0, 60.3}) {
        Vec3 a = walk.at(t).accel;
        EXPECT_NEAR(a[0], 0, 1e-12);
        EXPECT_NEAR(a[2], 1, 1e-12);
    }
    double lowest = 2, highest = 0;
    for (double t = 40; t < 41; t += 0.01) {
        lowest = std::min(lowest, walk.at(t).accel[2]);
        highest = std::max(highest, walk.at(t).accel[2]);
    }
    EXPECT_GT(highest - lowest, 0.4);
}

// A turn that starts late and stops holds its attitude on both sides, and
// the gyroscope reads the rate only while it lasts.
TEST(MotionScenario, ATurnThatStopsHoldsItsEndAttitude) {
    GeneratedMotion::Story story;
    story.kind = GeneratedMotion::Kind::kTurning;
    story.bodyRate = {kPi / 2, 0, 0};
    story.turnFrom = 10;
    story.turnFor = 1;
    GeneratedMotion lift(story);
    const struct {
        double t, gyro, accelY, accelZ;
    } cases[] = {{9.9, 0, 0, 1}, {10.5, kPi / 2, std::sin(kPi / 4), std::cos(kPi / 4)}, {11.0, 0, 1, 0}, {20, 0, 1, 0}};
    for (const auto& c : cases) {
        MotionReading r = lift.at(c.t);
        EXPECT_NEAR(r.gyro[0], c.gyro, 1e-12) << c.t;
        EXPECT_NEAR(r.accel[1], c.accelY, 1e-9) << c.t;
        EXPECT_NEAR(r.accel[2], c.accelZ, 1e-9) << c.t;
    }
}

TEST(MotionScenario, ARecordingHoldsItsLastRowAndSkipsBadLines) {
    RecordedMotion recording(
        "# t,ax,ay,az,gx,gy,gz,mx,my,mz,p,T\n"
        "0,0,0,1,0,0,0,20,0,-40,101325,25\n"
        "0.5,0.1,0,0.99,0,0,0.2,20,0,-40,101300,25.5\n"
        "bad line\n"
        "0.4,9,9,9,9,9,9,9,9,9,9,9\n"  // out of order
        "1.0,0,0.5,0.8,0,0,0,20,0,-40,101200,26\n");
    EXPECT_EQ(recording.rows(), 3u);
    EXPECT_EQ(recording.skipped(), 2u);
    EXPECT_EQ(recording.at(0.2).accel[2], 1);
    EXPECT_EQ(recording.at(0.7).gyro[2], 0.2);
    EXPECT_EQ(recording.at(2.0).pressure, 101200);
    EXPECT_EQ(recording.at(0.1).temperature, 25);  // an earlier time again
}

// The motion chip makes its frames when they are looked at, in a run:
// each reads the motion at its own frame time, not at the time of the look.
TEST(MotionScenario, TheMotionChipsFramesReadTheirOwnTimes) {
    struct Times : MotionScenario {
        std::vector<double> asked;
        MotionReading at(double s) override {
            asked.push_back(s);
            return {};
        }
        MotionTruth truth(double) const override { return {}; }
    } times;
    Clock clock(24'000'000);
    Bmi262Chip chip(clock);
    chip.set_scenario(&times);
    chip.set_reg(21, 4);           // streaming
    chip.set_reg(23, 1 << 4 | 3);  // the accelerometer at 10 ms
    clock.advance_to(clock.us_to_ticks(50'000));
    chip.start(0);  // a look at the chip
    ASSERT_EQ(times.asked.size(), 6u);
    for (size_t i = 0; i < times.asked.size(); ++i) EXPECT_NEAR(times.asked[i], 0.01 * double(i), 1e-9) << i;
}

// The accelerometer's counts follow the full scale register 25 selects,
// per silicon family: 1 g reads 32768 / full scale.
TEST(MotionScenario, TheMotionChipsAccelerometerCountsFollowItsRange) {
    struct Open : Bmi262Chip {
        using Bmi262Chip::Bmi262Chip;
        using Bmi262Chip::make_record;
    };
    struct OneG : MotionScenario {
        MotionReading at(double) override {
            MotionReading r{};
            r.accel[2] = 1;
            r.accel[0] = -0.5;
            return r;
        }
        MotionTruth truth(double) const override { return {}; }
    } still;
    const struct {
        uint8_t variant, revision, code;
        double full_scale;
    } cases[] = {{8, 33, 2, 8}, {8, 33, 3, 4},  {8, 33, 1, 16}, {8, 49, 0, 32}, {12, 0, 2, 8},
                 {8, 16, 2, 6}, {8, 16, 0, 26}, {8, 16, 1, 13}, {8, 7, 3, 2},   {8, 7, 1, 8}};
    for (const auto& c : cases) {
        Clock clock(24'000'000);
        Open chip(clock);
        chip.set_variant(c.variant);
        chip.set_revision(c.revision);
        chip.set_reg(25, uint8_t(0xF0 | c.code));  // the other bits are not the range
        chip.set_reg(23, 2 << 4 | 3);
        chip.set_scenario(&still);
        const std::vector<uint8_t> f = chip.make_record();
        ASSERT_EQ(f.size(), Bmi262Chip::kFrameBytes);
        const int16_t x = int16_t(f[8] | f[9] << 8), z = int16_t(f[12] | f[13] << 8);
        const std::string which =
            std::to_string(c.variant) + "/" + std::to_string(c.revision) + " code " + std::to_string(c.code);
        EXPECT_EQ(z, std::lround(32768 / c.full_scale)) << which;
        EXPECT_EQ(x, std::lround(-16384 / c.full_scale)) << which;
    }
}

// A climb's pressure reaches the barometer as the readings its own trim
// turns back into that pressure: about 12 Pa for a metre of stairs.
TEST(MotionScenario, TheBarometerReadsAClimbThroughItsTrim) {
    Bmp284Chip chip;
    GeneratedMotion::Story story;
    story.climbRate = 0.15;
    GeneratedMotion stairs(story);
    double previous = 0;
    for (double t : {0.0, 10.0, 20.0}) {
        MotionReading r = stairs.at(t);
        uint32_t adc_p = 0, adc_t = 0;
        chip.readings_for(r.pressure, r.temperature, &adc_p, &adc_t);
        double pa = 0, celsius = 0;
        chip.compensate(adc_p, adc_t, &pa, &celsius);
        EXPECT_NEAR(pa, r.pressure, 0.5) << t;
        EXPECT_NEAR(celsius, 25, 0.01) << t;
        if (t > 0) {
            EXPECT_NEAR(previous - pa, 1.5 * 12.0, 1.5) << t;  // 1.5 m more every 10 s
        }
        previous = pa;
    }
}

}  // namespace
}  // namespace sim
