#include "alwayson/sensors/support/sensor_noise.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(SensorNoise, ReplaceAddAndMultiplyWithAConstantGaussian) {
    SensorNoise n;
    n.seed(1);
    const NoiseSpec replace{2, 0, 5.0f, 0.0f, 0}, add{2, 1, 1.5f, 0.0f, 0}, times{2, 2, 2.0f, 0.0f, 0};
    EXPECT_EQ(n.applyFixed(replace, 123), 5 * 65536);
    EXPECT_EQ(n.applyFixed(add, 65536), int32_t(2.5 * 65536));
    EXPECT_EQ(n.applyFixed(times, -65536), -2 * 65536);
    EXPECT_EQ(n.applyFixed(NoiseSpec{}, 77), 77);
}

TEST(SensorNoise, UniformStaysWithinHalfItsRangeOfTheOffset) {
    SensorNoise n;
    n.seed(29);
    const NoiseSpec u{1, 0, 1.0f, 0.0f, 65536};  // range one unit
    for (int i = 0; i < 1000; ++i) {
        float v = n.apply(u, 0);
        ASSERT_GE(v, 0.5f);
        ASSERT_LT(v, 1.5f);
    }
    EXPECT_EQ(n.apply(NoiseSpec{1, 0, 3.0f, 0, 0}, 9.0f), 9.0f);  // no range: unchanged
}

TEST(SensorNoise, GaussianHasItsMeanAndDeviation) {
    SensorNoise n;
    n.seed(7);
    const NoiseSpec g{2, 0, 10.0f, 2.0f, 0};
    double sum = 0, sq = 0;
    const int count = 20000;
    for (int i = 0; i < count; ++i) {
        double v = n.apply(g, 0);
        sum += v;
        sq += v * v;
    }
    double mean = sum / count, sd = std::sqrt(sq / count - mean * mean);
    EXPECT_NEAR(mean, 10.0, 0.1);
    EXPECT_NEAR(sd, 2.0, 0.1);
}

TEST(SensorNoise, SpecsFromTheTestCommand) {
    const uint8_t gaussian[16] = {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1, 0};  // mean 5, deviation 1
    NoiseSpec s{};
    SensorNoise::parseSpec(gaussian, &s);
    EXPECT_EQ(s.kind, 2u);
    EXPECT_FLOAT_EQ(s.p1, 5.0f);
    EXPECT_FLOAT_EQ(s.p2, 1.0f);
    const uint8_t other[16] = {9};
    SensorNoise::parseSpec(other, &s);  // unknown kind: unchanged
    EXPECT_EQ(s.kind, 2u);
    const uint8_t none[16] = {2};
    SensorNoise::parseSpec(none, &s);
    EXPECT_EQ(s.kind, 0u);
}

}  // namespace
