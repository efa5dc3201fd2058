// The monitor's controllers: the filter settles on the power, the PI output
// stays in 0..65536.
#include <gtest/gtest.h>

#include "powermgmt/telemetry/telemetry_internal.h"

namespace {

// Steps the monitor's controller arithmetic directly with a constant power, without rows or a
// scheduler. The helper retunes after setting the gains, because divisor and ki_t are derived from
// tau, ki and the period. The cases cover the filter's settling, the output's limits in both
// directions and a zero period or divisor.
pm_pmon_controller controller(uint32_t tau, uint32_t target, uint32_t kp, uint32_t ki, uint32_t period_us) {
    pm_pmon_controller c{};
    c.tau = tau;
    c.target = target;
    c.kp = kp;
    c.ki = ki;
    pm_pmon_retune(&c, pm_pmon_period_fixed(period_us));
    return c;
}

TEST(PmonControl, FilterSettlesOnThePowerWithItsTimeConstant) {
    // tau 10 ms at 1 ms samples: about 63 % after ten samples.
    pm_pmon_controller c = controller(655, 100 << 16, 0, 0, 1000);
    for (int i = 0; i < 10; ++i) pm_pmon_step(&c, 4000);
    // Tau 655 over T 65 gives a divisor of about 11; ten steps then leave (10/11)^10, about 39 %,
    // of the gap, so the filter stands near 61 %.
    EXPECT_GT(c.filtered, (4 << 16) * 55 / 100);
    EXPECT_LT(c.filtered, (4 << 16) * 70 / 100);
    for (int i = 0; i < 200; ++i) pm_pmon_step(&c, 4000);
    EXPECT_NEAR(double(c.filtered), double(4 << 16), 0.01 * (4 << 16));
    EXPECT_EQ(c.output, 0u);  // far below target
}

TEST(PmonControl, OutputRisesAboveTargetAndSaturates) {
    pm_pmon_controller c = controller(655, 8 << 16, 0x8000, 4096u << 16, 1000);
    uint32_t last = 0;
    bool rose = false;
    for (int i = 0; i < 20000; ++i) {
        pm_pmon_step(&c, 20000);
        // 20 W stays above the 8 W target, so the output may hold or rise but not fall.
        EXPECT_GE(c.output, last);
        EXPECT_LE(c.output, 65536u);
        rose |= c.output > last;
        last = c.output;
    }
    EXPECT_TRUE(rose);
    EXPECT_EQ(c.output, 65536u);
    // The integrator stops at its ceiling of 2^32 instead of winding up, which lets 5000 steps
    // without power bring it back to 0.
    EXPECT_EQ(c.integrator, int64_t(1) << 32);
    for (int i = 0; i < 5000; ++i) pm_pmon_step(&c, 0);
    EXPECT_EQ(c.output, 0u);
    EXPECT_EQ(c.integrator, 0);
}

TEST(PmonControl, ZeroPeriodNeverDividesByZero) {
    // T is a divisor in the retuning, so a zero period becomes the smallest nonzero value.
    EXPECT_EQ(pm_pmon_period_fixed(0), 1u);
    pm_pmon_controller c{};
    c.tau = 1 << 16;
    pm_pmon_retune(&c, 0);
    EXPECT_GT(c.divisor, 0);
    c.divisor = 0;
    pm_pmon_step(&c, 1000);  // a divisor never set falls back to 1
    EXPECT_EQ(c.divisor, 65536);
}

}  // namespace
