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

// Model B: every segment a constant `offset` deg/s, edges every 10 degrees
// from 0, a blend half-width of 1 degree.
std::vector<uint8_t> model_b(float offset) {
    std::vector<uint8_t> r(282, 0);
    r[0] = 22;
    for (int k = 0; k < 7; ++k)
        for (int i = 0; i < 3; ++i) memcpy(&r[4 + 24 * k + 12 + 4 * i], &offset, 4);
    for (int k = 0; k < 6; ++k) {
        const float edge = 10.0f * float(k);
        memcpy(&r[196 + 4 * k], &edge, 4);
    }
    const float fallback = 60, halfWidth = 1;
    memcpy(&r[220], &fallback, 4);
    memcpy(&r[224], &halfWidth, 4);
    return r;
}

class GyroBias : public MotionZma {
protected:
    void play(const sim::GeneratedMotion::Story& story, double seconds,
              std::function<void(QelServiceTableEntry*)> body) {
        sim::GeneratedMotion scenario(story);
        board_->motion().set_scenario(&scenario);
        prepare_ = [this] {
            new MtqGyroBiasReporter;
            linear_ = new MtqGyroBiasLinear;
            table_ = new MtqGyroBiasTable;
            new MtqGyroConditioner;
        };
        start(uint64_t(seconds * 1e6) + 100000, [&](QelServiceTableEntry* row) {
            body(row);
            wait_us(uint64_t(seconds * 1e6));
        });
        board_->motion().set_scenario(nullptr);
    }
    void proactive(uint32_t code, uint64_t after, uint8_t status);
    MtqGyroBiasLinear* linear_ = nullptr;
    MtqGyroBiasTable* table_ = nullptr;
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

// Command 22 reaches the table's estimation alone: its bias is the table's
// 0.1°/s plus what it learns, the report the device's 0.2°/s in total.
TEST_F(GyroBias, TheTableModelsEstimationTakesCommand22) {
    sim::GeneratedMotion::Story story;
    story.gyroBias = {0.2 * kDegrees, 0.2 * kDegrees, 0.2 * kDegrees};
    story.gyroNoise = 0.001;
    play(story, 6, [](QelServiceTableEntry* row) {
        EXPECT_EQ(motion(row, configure({})), 0u);
        EXPECT_EQ(motion(row, model_b(0.1f)), 0u);
        EXPECT_EQ(motion(row, {21, 1}), 0u);
    });
    EXPECT_EQ(linear_->model.present, 0);
    ASSERT_EQ(table_->model.present, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(table_->estimation.estimator.temperatureBias[i] / kDegrees, 0.1, 1e-4) << i;
        EXPECT_NEAR(table_->estimation.estimator.dynamicBias[i] / kDegrees, 0.1, 0.02) << i;
    }
    std::vector<Packet> reports = of_kind(29);
    ASSERT_FALSE(reports.empty());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(f32_at(reports.back().bytes, 4 + 4 * i) / kDegrees, 0.2, 0.02) << i;
}

// Without a subscriber and no rest reported, nothing drives the gyroscope:
// no bias report at all; the one-second report goes once a second (from
// the estimation with the model alone) unless the log level is -1.
void expect_quiet_reports(uint8_t level, size_t seconds) {
    EXPECT_TRUE(of_kind(29).empty()) << int(level);
    EXPECT_EQ(of_kind(17).size(), seconds) << int(level);
    for (const Packet& p : of_kind(17)) EXPECT_EQ(p.bytes[3], 2) << "not converged";
}

TEST_F(GyroBias, NoBiasReportWhileTheBiasIsNotWanted) {
    play({}, 3, [](QelServiceTableEntry* row) {
        EXPECT_EQ(motion(row, configure({})), 0u);
        EXPECT_EQ(motion(row, model_a(0, 1)), 0u);
    });
    expect_quiet_reports(0, 3);
}

TEST_F(GyroBias, NoSecondReportAtLogLevelMinusOne) {
    play({}, 3, [](QelServiceTableEntry* row) {
        EXPECT_EQ(motion(row, configure({{10, 0xFF}})), 0u);
        EXPECT_EQ(motion(row, model_a(0, 1)), 0u);
    });
    expect_quiet_reports(0xFF, 0);
}

// The host hears one estimation: none before a model is loaded, then the
// one whose model came last; one packet 17 a second, one 53 when tracking
// ends and one 54 each 600 s, whichever models are loaded.
TEST_F(GyroBias, OnlyTheLastLoadedModelsEstimationReports) {
    play({}, 602, [](QelServiceTableEntry* row) {
        EXPECT_EQ(motion(row, configure({{8, 1}})), 0u);
        wait_us(2'000'000);
        EXPECT_TRUE(of_kind(17).empty());
        EXPECT_EQ(motion(row, model_a(0, 1)), 0u);
        wait_us(2'000'000);
        EXPECT_EQ(motion(row, model_b(0.1f)), 0u);
        uint32_t off = 0;
        EXPECT_EQ(Qel_service_set_property(row, 212, &off, 4, 0), 0u);
    });
    // Seconds 3..602, one report each.
    const std::vector<Packet> seconds = of_kind(17);
    EXPECT_GE(seconds.size(), 598u);
    EXPECT_LE(seconds.size(), 600u);
    EXPECT_EQ(of_kind(53).size(), 1u);
    const std::vector<Packet> periods = of_kind(54);
    ASSERT_EQ(periods.size(), 1u);
    ASSERT_EQ(periods[0].bytes.size(), 12u);
    EXPECT_EQ(linear_->model.present, 1);
    EXPECT_EQ(table_->model.present, 1);
}

bool logged(const char* format) {
    for (const LogRecord& r : decoded_log())
        if (r.format == format) return true;
    return false;
}

// A gyroscope period past the report's 16 bits drops the one-second report
// with a log line rather than sending a wrapped period; the longest that
// fits still goes.
TEST_F(GyroBias, AGyroPeriodPastSixteenBitsDropsTheSecondReport) {
    size_t before = 0;
    play({}, 4, [&](QelServiceTableEntry* row) {
        EXPECT_EQ(motion(row, configure({})), 0u);
        EXPECT_EQ(motion(row, model_a(0, 1)), 0u);
        linear_->estimation.gyroPeriod = 0xFFFF;
        wait_us(1'500'000);
        before = of_kind(17).size();
        linear_->estimation.gyroPeriod = 0x10000;
    });
    ASSERT_GE(before, 1u);
    const std::vector<Packet> seconds = of_kind(17);
    EXPECT_EQ(seconds.size(), before);
    EXPECT_EQ(seconds.back().bytes[4] | seconds.back().bytes[5] << 8, 0xFFFF);
    EXPECT_TRUE(logged("[GBE] gyro period %u us does not fit the one-second report; dropped"));
}

// Configure byte 25: the dynamic bias is left out for good; the report
// carries the model's bias alone and the covariance stays at its start.
TEST_F(GyroBias, IgnoringTheDynamicBiasReportsTheModelsBiasAlone) {
    sim::GeneratedMotion::Story story;
    story.gyroBias = {0.2 * kDegrees, 0.2 * kDegrees, 0.2 * kDegrees};
    play(story, 4, [](QelServiceTableEntry* row) {
        EXPECT_EQ(motion(row, configure({{25, 1}})), 0u);
        EXPECT_EQ(motion(row, model_a(0.1f, 1)), 0u);
        EXPECT_EQ(motion(row, {21, 1}), 0u);
    });
    std::vector<Packet> reports = of_kind(29);
    ASSERT_GE(reports.size(), 2u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(f32_at(reports.back().bytes, 4 + 4 * i) / kDegrees, 0.1, 1e-4) << i;
        EXPECT_FLOAT_EQ(f32_at(reports.back().bytes, 16 + 4 * i), kMtqBiasInitialCovariance) << i;
    }
    EXPECT_TRUE(logged("disabling dynamic bias estimation!"));
}

// The battery makes coexistence possible (gate bit 0 in the report); its
// loss restarts the estimate cold; a gap of 2 s in the samples restarts it
// warm.
TEST_F(GyroBias, CoexistenceLostRestartsColdAndASampleGapWarm) {
    std::vector<uint8_t> gates;
    play({}, 7, [&](QelServiceTableEntry* row) {
        EXPECT_EQ(motion(row, configure({})), 0u);
        EXPECT_EQ(motion(row, model_a(0, 1)), 0u);
        EXPECT_EQ(motion(row, {4, 0, 0, 1}), 0u);
        EXPECT_EQ(motion(row, {21, 1}), 0u);
        wait_us(2'500'000);
        EXPECT_EQ(motion(row, {4, 0, 0, 0}), 0u);
        wait_us(100'000);
        EXPECT_EQ(motion(row, {21, 0}), 0u);
        wait_us(2'000'000);
        EXPECT_EQ(motion(row, {21, 1}), 0u);
    });
    for (const Packet& p : of_kind(29)) gates.push_back(p.bytes[2]);
    ASSERT_GE(gates.size(), 4u);
    EXPECT_EQ(gates.front(), kMtqGateCoexistence);
    EXPECT_EQ(gates.back(), 0);
    // In order: coexistence gained, lost, then a cold restart; later a warm one.
    std::vector<std::string> order;
    for (const LogRecord& r : decoded_log())
        if (r.format == "[GBE] coex possible %d") order.push_back("possible " + std::to_string(r.args[0]));
        else if (r.format.rfind("MtqGyroBiasEstimator::reset: ", 0) == 0 && r.format.find("dbias") == std::string::npos)
            order.push_back(r.format.substr(29, 10));
    const std::vector<std::string> expected = {"possible 1", "possible 1", "possible 0", "cold start",
                                               "possible 0", "cold start", "warm start", "warm start"};
    std::vector<std::string> tail(order.end() - std::min(order.size(), expected.size()), order.end());
    EXPECT_EQ(tail, expected);
}

// Range tracking from configure byte 8 ends with property 212 off: one
// range report (packet 53) with the tracked errors and whole degrees; a
// second switch-off sends nothing.
TEST_F(GyroBias, RangeTrackingEndsInOneRangeReport) {
    play({}, 3, [](QelServiceTableEntry* row) {
        EXPECT_EQ(motion(row, configure({{8, 1}})), 0u);
        EXPECT_EQ(motion(row, model_a(0, 1)), 0u);
        EXPECT_EQ(motion(row, {21, 1}), 0u);
        wait_us(2'000'000);
        uint32_t off = 0;
        EXPECT_EQ(Qel_service_set_property(row, 212, &off, 4, 0), 0u);
        wait_us(100'000);
        EXPECT_EQ(Qel_service_set_property(row, 212, &off, 4, 0), 0u);
    });
    // From the estimation with the model, which tracked its errors.
    std::vector<Packet> ranges = of_kind(53);
    ASSERT_EQ(ranges.size(), 1u);
    ASSERT_EQ(ranges[0].bytes.size(), 20u);
    const std::vector<uint8_t>& r = ranges[0].bytes;
    const float lo = f32_at(r, 4), hi = f32_at(r, 8);
    int32_t cold, warm;
    memcpy(&cold, &r[12], 4);
    memcpy(&warm, &r[16], 4);
    EXPECT_GT(lo, 0.0f);
    EXPECT_LE(lo, hi);
    EXPECT_LT(hi, 2.0f);  // deg/s
    EXPECT_LE(cold, warm);
    EXPECT_GE(cold, 15);
    EXPECT_LE(warm, 35);
}

// Rest reported with nobody wanting the bias starts a proactive run; how it
// ends is the next one-second report's status: moved (4) or too long (5).
// Rest for 900 s enters the relaxed mean mode; any other activity leaves it.
void GyroBias::proactive(uint32_t code, uint64_t after, uint8_t status) {
    uint8_t relaxed[3] = {};
    play({}, 3, [&](QelServiceTableEntry* row) {
        EXPECT_EQ(motion(row, configure({})), 0u);
        EXPECT_EQ(motion(row, model_a(0, 1)), 0u);
        auto activity = [](uint32_t c, uint64_t t) {
            uint8_t r[120] = {};
            memcpy(r + 8, &c, 4);
            memcpy(r + 24, &t, 8);
            mtq_channels::activity.publish(r);
            wait_us(30'000);
        };
        activity(1, 5'000'000);
        activity(code, 5'000'000 + after);
        wait_us(1'100'000);
        activity(1, 2'000'000'000);
        activity(1, 2'900'000'000);
        relaxed[0] = linear_->estimation.relaxedMean;
        activity(1, 2'900'000'001);
        relaxed[1] = linear_->estimation.relaxedMean;
        activity(3, 2'900'000'002);
        relaxed[2] = linear_->estimation.relaxedMean;
    });
    // The first run's end (later runs follow the long rest).
    std::vector<uint8_t> ends;
    for (const Packet& p : of_kind(17)) {
        ASSERT_EQ(p.bytes.size(), 36u);
        EXPECT_EQ(p.bytes[2], p.bytes[3] >= 3);
        if (p.bytes[3] >= 3) ends.push_back(p.bytes[3]);
    }
    ASSERT_GE(ends.size(), 1u);
    EXPECT_EQ(ends[0], status);
    EXPECT_EQ(relaxed[0], 1);
    EXPECT_EQ(relaxed[1], 1);
    EXPECT_EQ(relaxed[2], 0);
}

TEST_F(GyroBias, AProactiveRunEndsWhenTheDeviceMoves) { proactive(2, 1'000'000, 4); }
TEST_F(GyroBias, AProactiveRunEndsAfterTenSeconds) { proactive(1, 11'000'000, 5); }

}  // namespace
