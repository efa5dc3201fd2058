// The temperature models: their bias and error at a temperature, and a
// new model leaving the total bias where it was.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "alwayson/motion/calibration/gyro_temperature_models.h"
#include "alwayson/motion/core/binary_log.h"

extern "C" const char __start___zma_log_string[];

namespace {

constexpr float kDegree = 0.017453292f;

void put(uint8_t* r, uint32_t at, float v) { memcpy(r + at, &v, 4); }

// Axis i's fit is (i + 1) times the given one.
std::vector<uint8_t> modelA(float slope, float intercept, uint8_t hours) {
    std::vector<uint8_t> r(kMtqModelARecordBytes, 0);
    r[0] = 10;
    r[1] = hours;
    for (int i = 0; i < 3; ++i) {
        put(r.data(), 4 + 4 * i, slope * float(i + 1));
        put(r.data(), 16 + 4 * i, intercept * float(i + 1));
    }
    return r;
}

// Segment k: offset k deg/s, no slope; edges at 10, 20, ... 60 degrees.
std::vector<uint8_t> modelB(float halfWidth) {
    std::vector<uint8_t> r(kMtqModelBRecordBytes, 0);
    r[0] = 22;
    for (int k = 0; k < 7; ++k)
        for (int i = 0; i < 3; ++i) put(r.data(), 4 + 24 * k + 12 + 4 * i, float(k));
    for (int e = 0; e < 6; ++e) put(r.data(), 196 + 4 * e, 10.0f * float(e + 1));
    put(r.data(), 220, 70);
    put(r.data(), 224, halfWidth);
    for (int i = 0; i < 18; ++i) r[228 + i] = uint8_t(10 * i);
    return r;
}

TEST(MotionGyroTemperature, TheLinearFitAndWhenItIsUncertain) {
    struct Case {
        uint8_t hours;
        float celsius;
        uint8_t uncertain;
    };
    const Case cases[] = {{10, 25, 0}, {97, 25, 1}, {96, 25, 0}, {10, 19.9f, 1}};
    for (const Case& c : cases) {
        MtqGyroBiasEstimator e;
        MtqLinearTemperatureModel a(&e);
        a.temperatureInput(c.celsius);
        EXPECT_EQ(e.temperatureValid, 0);  // no model yet
        a.load(modelA(0.01f, 0.1f, c.hours).data());
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(e.temperatureBias[i], float(i + 1) * (0.01f * c.celsius + 0.1f) * kDegree, 1e-7f) << i;
        EXPECT_EQ(e.temperatureUncertain, c.uncertain) << int(c.hours) << " " << c.celsius;
        EXPECT_EQ(e.worstCase, c.uncertain);
    }
}

TEST(MotionGyroTemperature, TheTableBlendsAcrossItsEdges) {
    struct Case {
        float celsius;
        float bias;  // deg/s
    };
    const Case cases[] = {
        {5, 0},                                // below the first blend zone
        {10, 0.5f},                            // on an edge: the mean of its two segments
        {12, 1},                               // past it
        {9, 0.25f * 0.25f * (3 - 2 * 0.25f)},  // x = 0.25 in the zone
        {65, 6},                               // past the last edge
    };
    for (const Case& c : cases) {
        MtqGyroBiasEstimator e;
        MtqTableTemperatureModel b(&e);
        b.temperatureInput(c.celsius);
        b.load(modelB(2).data());
        EXPECT_NEAR(e.temperatureBias[0], c.bias * kDegree, 1e-6f) << c.celsius;
    }
    // The error table: one byte per 4 degrees from 2, in 0.01 deg/s.
    MtqGyroBiasEstimator e;
    MtqTableTemperatureModel b(&e);
    b.load(modelB(2).data());
    const float errors[][2] = {{0, 0}, {2, 0}, {8, 15}, {100, 170}};
    for (auto [celsius, hundredths] : errors) {
        b.temperatureInput(celsius);
        EXPECT_NEAR(b.error, hundredths * 0.00017453292f, 1e-7f) << celsius;
    }
}

TEST(MotionGyroTemperature, ANewModelKeepsTheTotalAndTheSameTableChangesNothing) {
    MtqGyroBiasEstimator e;
    MtqTableTemperatureModel b(&e);
    b.temperatureInput(25);
    b.load(modelB(2).data());
    e.dynamicBias[0] = 0.01f;
    const float total = e.dynamicBias[0] + e.temperatureBias[0];
    b.load(modelB(2).data());  // the same table again
    EXPECT_EQ(e.dynamicBias[0], 0.01f);
    b.load(modelB(6).data());  // a wider blend: 25 degrees now inside one
    EXPECT_NE(e.temperatureBias[0], total - 0.01f);
    EXPECT_NEAR(e.dynamicBias[0] + e.temperatureBias[0], total, 1e-6f);

    MtqLinearTemperatureModel a(&e);
    a.temperatureInput(30);
    a.load(modelA(0.01f, 0.1f, 1).data());
    float totalA[3];
    for (int i = 0; i < 3; ++i) totalA[i] = e.dynamicBias[i] + e.temperatureBias[i];
    a.load(modelA(0.02f, 0.3f, 1).data());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(e.dynamicBias[i] + e.temperatureBias[i], totalA[i], 1e-6f) << i;
}

TEST(MotionGyroTemperature, AModelWithANumberThatIsNotFiniteIsRefused) {
    MtqGyroBiasEstimator e;
    MtqLinearTemperatureModel a(&e);
    a.temperatureInput(25);
    std::vector<uint8_t> bad = modelA(0.01f, 0.1f, 1);
    put(bad.data(), 20, NAN);
    a.load(bad.data());
    EXPECT_EQ(a.present, 0);
    EXPECT_EQ(e.temperatureValid, 0);
    MtqTableTemperatureModel b(&e);
    b.temperatureInput(25);
    std::vector<uint8_t> badTable = modelB(2);
    put(badTable.data(), 224, INFINITY);
    b.load(badTable.data());
    EXPECT_EQ(b.present, 0);
    for (float d : e.dynamicBias) EXPECT_EQ(d, 0.0f);
}

// Bytes 172..195 lie between the segment models and the edges and mean
// nothing: filler there (here all ones, a NaN pattern) is no reason to
// refuse the table.
TEST(MotionGyroTemperature, FillerBetweenModelsAndEdgesIsIgnored) {
    MtqGyroBiasEstimator e;
    MtqTableTemperatureModel b(&e);
    b.temperatureInput(25);
    std::vector<uint8_t> filled = modelB(2);
    memset(filled.data() + 172, 0xFF, 24);
    b.load(filled.data());
    ASSERT_EQ(b.present, 1);
    EXPECT_NEAR(e.temperatureBias[0], 2 * kDegree, 1e-7f);
}

TEST(MotionGyroTemperature, TheBiasErrorShrinksWithTheCovariance) {
    MtqGyroBiasEstimator e;
    MtqTableTemperatureModel b(&e);
    b.error = 0.5f * kDegree;
    e.p[0] = e.p[1] = e.p[2] = 1e-9f;  // converged: under 0.00174 rad/s
    EXPECT_FLOAT_EQ(b.biasError(), 0.099694654f);
    e.p[0] = 0.004f;
    e.p[1] = e.p[2] = 0;  // sqrt(0.004) past the top: the model's error
    EXPECT_NEAR(b.biasError(), 0.5f, 1e-5f);
}

// The log's records as they stand, newest first: format and arguments.
struct Record {
    std::string format;
    std::vector<uint32_t> args;
};
std::vector<Record> records() {
    const MtqLogRing& ring = MtqBinaryLog::ring();
    std::vector<Record> out;
    for (uint32_t end = ring.write; end > 0;) {
        const uint32_t header = ring.words[end - 1], argc = header >> 24;
        out.push_back({__start___zma_log_string + (header & kMtqLogOffsetMask),
                       std::vector<uint32_t>(ring.words + end - 1 - argc, ring.words + end - 1)});
        end -= argc + 1;
    }
    return out;
}
const Record* find(const std::vector<Record>& all, const char* prefix) {
    for (const Record& r : all)
        if (r.format.rfind(prefix, 0) == 0) return &r;
    return nullptr;
}
float asFloat(uint32_t w) {
    float f;
    memcpy(&f, &w, 4);
    return f;
}

// At log level 2 each model records its fit, every evaluation, and (the
// table) every bias error it answers.
TEST(MotionGyroTemperature, FitsEvaluationsAndErrorsAreLoggedAtLevelTwo) {
    MtqBinaryLog::resetForTest();
    MtqBinaryLog::setThreshold(2);
    MtqGyroBiasEstimator e;
    MtqLinearTemperatureModel a(&e);
    a.temperatureInput(25);
    a.load(modelA(0.01f, 0.1f, 97).data());
    auto all = records();
    const Record* fit = find(all, "SENSOR,GyroBiasEstimator,slope.x,");
    ASSERT_NE(fit, nullptr);
    ASSERT_EQ(fit->args.size(), 7u);
    EXPECT_FLOAT_EQ(asFloat(fit->args[1]), 0.02f);
    EXPECT_FLOAT_EQ(asFloat(fit->args[5]), 0.3f);
    EXPECT_EQ(fit->args[6], 97u);
    const Record* evalA = find(all, "SENSOR,GyroBiasEstimator,temperature,");
    ASSERT_NE(evalA, nullptr);
    ASSERT_EQ(evalA->args.size(), 4u);
    EXPECT_FLOAT_EQ(asFloat(evalA->args[0]), 25);
    EXPECT_NEAR(asFloat(evalA->args[1]), (0.01f * 25 + 0.1f) * kDegree, 1e-7f);

    MtqBinaryLog::resetForTest();
    MtqBinaryLog::setThreshold(2);
    MtqGyroBiasEstimator eb;
    MtqTableTemperatureModel b(&eb);
    b.temperatureInput(10);
    b.load(modelB(2).data());
    b.biasError();
    all = records();
    const Record* evalB = find(all, "SENSOR,GyroBiasEstimator,temperature,");
    ASSERT_NE(evalB, nullptr);
    ASSERT_EQ(evalB->args.size(), 5u);
    EXPECT_NEAR(asFloat(evalB->args[1]), 0.5f * kDegree, 1e-7f);       // on the edge: the mean of segments 0 and 1
    EXPECT_NEAR(asFloat(evalB->args[4]), 20 * 0.00017453292f, 1e-9f);  // error byte 2 at (10 - 2) / 4
    const Record* err = find(all, "SENSOR,GyroBiasEstimatorError,");
    ASSERT_NE(err, nullptr);
    ASSERT_EQ(err->args.size(), 8u);
    EXPECT_FLOAT_EQ(asFloat(err->args[4]), 10);
    EXPECT_NEAR(asFloat(err->args[5]), 0.2f, 1e-5f);  // the initial covariance: the model's whole error, in deg/s
    MtqBinaryLog::resetForTest();
}

}  // namespace
