// The gyroscope bias estimator: still windows converge it onto the bias,
// moving ones leave it, resets keep or drop what it learnt.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "alwayson/motion/calibration/gyro_bias_estimator.h"

namespace {

// Feeds the gyroscope bias estimator with made-up windows and checks the bias it learns, publishes
// and drops. still() adds process noise and then a window every 20 ms, and returns the next time
// so that runs can follow on. Published collects what the callback delivers; that total is the
// temperature bias plus the learnt part in dynamicBias. The tests set a temperature bias before
// the first window, except the one that watches the noise alone.
constexpr float kDegree = 0.017453292f;

struct Published {
    std::vector<MtqGyroBias> all;
    // A plain function with a context pointer, so context must point to a Published whenever this
    // is the callback; the cast cannot check it.
    static void keep(const MtqGyroBias& b, void* self) { static_cast<Published*>(self)->all.push_back(b); }
};

// Windows of a device at rest whose gyroscope reads `bias` on every axis,
// one every 20 ms from `t`.
uint64_t still(MtqGyroBiasEstimator& e, uint64_t t, float bias, int windows, bool gating = true, float spread = 1e-7f) {
    for (int n = 0; n < windows; ++n, t += 20000) {
        // The noise step comes before the update and takes the same time, so the covariance has
        // grown for the interval before the window is weighed.
        e.addProcessNoise(t);
        MtqStillWindow w = {{bias, bias, bias}, {spread, spread, spread}, {1e-7f, 1e-7f, 1e-7f}};
        e.update(t, w, gating, false);
    }
    return t;
}

TEST(MotionGyroBias, StillWindowsConvergeOnTheBiasGatedOrNot) {
    for (bool gating : {true, false}) {
        SCOPED_TRACE(gating);
        MtqGyroBiasEstimator e;
        Published out;
        e.callback = Published::keep;
        e.context = &out;
        const float zero[3] = {0, 0, 0};
        e.setTemperatureBias(zero, false, 25);
        // 500 windows at 20 ms are 10 s of rest; the bias must come within a tenth of its value.
        still(e, 1'000'000, 0.2f * kDegree, 500, gating);
        ASSERT_FALSE(out.all.empty());
        const MtqGyroBias& last = out.all.back();
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(last.bias[i], 0.2f * kDegree, 0.02f * kDegree) << i;
        EXPECT_EQ(last.converged, 1);
        // Convergence is a matter of covariance: the norm of its three axis values has to fall
        // below the limit.
        EXPECT_LT(sqrtf(e.p[0] * e.p[0] + e.p[1] * e.p[1] + e.p[2] * e.p[2]), kMtqBiasConverged);
    }
}

TEST(MotionGyroBias, TheTemperatureBiasIsPartOfTheTotalAndNotLearnt) {
    MtqGyroBiasEstimator e;
    Published out;
    e.callback = Published::keep;
    e.context = &out;
    const float model[3] = {0.1f * kDegree, -0.1f * kDegree, 0.05f * kDegree};
    e.setTemperatureBias(model, true, 30);
    // Read before any window has been added, so setting the temperature bias must itself publish.
    EXPECT_EQ(out.all.back().converged, 0);
    EXPECT_EQ(e.worstCase, 1);  // uncertain and not converged
    still(e, 1'000'000, 0.1f * kDegree, 400);
    EXPECT_NEAR(e.dynamicBias[0], 0, 0.005f * kDegree);  // the model had it all
    // The gyroscope reads 0.1° and the model says -0.1°, so 0.1 - (-0.1) = 0.2° is left to learn;
    // the published total is 0.2 - 0.1 = 0.1°.
    EXPECT_NEAR(e.dynamicBias[1], 0.2f * kDegree, 0.02f * kDegree);
    EXPECT_NEAR(out.all.back().bias[1], 0.1f * kDegree, 0.02f * kDegree);
    EXPECT_EQ(e.worstCase, 0);
}

TEST(MotionGyroBias, MovingOrOffsetWindowsLeaveTheBias) {
    struct Case {
        const char* what;
        float mean, spread;
    };
    // The first case has the mean that converges elsewhere and differs in a spread 100 times
    // larger; the other two keep the quiet spread and fail on the mean.
    const Case cases[] = {
        {"turning: the rates spread", 0.2f * kDegree, 1e-5f},
        {"a mean past the threshold", 0.07f, 1e-7f},
        {"not a number", NAN, 1e-7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MtqGyroBiasEstimator e;
        const float zero[3] = {0, 0, 0};
        e.setTemperatureBias(zero, false, 25);
        still(e, 1'000'000, c.mean, 100, true, c.spread);
        // Compared exactly with zero: a rejected window may not shift the bias even slightly, and
        // a NaN that got in would fail here.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(e.dynamicBias[i], 0.0f);
        EXPECT_EQ(e.converged, 0);
    }
}

TEST(MotionGyroBias, ResetsAreWarmUnderHalfAnHourAndColdAfter) {
    MtqGyroBiasEstimator e;
    const float zero[3] = {0, 0, 0};
    e.setTemperatureBias(zero, false, 25);
    still(e, 1'000'000, 0.2f * kDegree, 300);
    const float learnt = e.dynamicBias[0], p = e.p[0];
    // Set by hand so that the reset can be seen to clear it. The short gap clears the progress
    // marks but keeps the bias, its covariance and the temperature bias.
    e.ready = 1;
    e.reset(1'500'000);  // a 1.5 s gap
    EXPECT_EQ(e.dynamicBias[0], learnt);
    EXPECT_EQ(e.p[0], p);
    EXPECT_EQ(e.ready, 0);
    EXPECT_EQ(e.temperatureValid, 1);
    EXPECT_EQ(e.axisUpdated[0], 0u);
    // An age exactly at the limit already counts as cold.
    e.reset(kMtqColdStartAgeUs);
    EXPECT_EQ(e.dynamicBias[0], 0.0f);
    EXPECT_EQ(e.p[0], kMtqBiasInitialCovariance);
    EXPECT_EQ(e.temperatureValid, 0);
    // A bias fit reset starts the fit again; subtracting moves the bias.
    still(e, 10'000'000, 0.2f * kDegree, 100);
    const float moved[3] = {0.1f, 0.1f, 0.1f};
    const float before = e.dynamicBias[2];
    e.subtractBias(moved);
    EXPECT_FLOAT_EQ(e.dynamicBias[2], before - 0.1f);
    e.biasFitReset();
    EXPECT_EQ(e.dynamicBias[2], 0.0f);
    EXPECT_EQ(e.converged, 0);
}

TEST(MotionGyroBias, ProcessNoiseGrowsWithTheTimeSinceTheLastUpdate) {
    MtqGyroBiasEstimator e;
    e.addProcessNoise(1'000'000);  // no earlier time: one step
    EXPECT_FLOAT_EQ(e.p[0], kMtqBiasInitialCovariance + 5e-9f);
    // 100,000 µs over steps of 20,000 gives five, six with the first. No update runs in this test,
    // so nothing lowers the covariance in between.
    e.addProcessNoise(1'100'000);  // five steps
    EXPECT_FLOAT_EQ(e.p[0], kMtqBiasInitialCovariance + 6 * 5e-9f);
    // A time before the last one must not shrink the covariance or wrap into a huge interval; it
    // counts as one step, making seven.
    e.addProcessNoise(1'050'000);  // not after the last: one step
    EXPECT_FLOAT_EQ(e.p[0], kMtqBiasInitialCovariance + 7 * 5e-9f);
}

}  // namespace
