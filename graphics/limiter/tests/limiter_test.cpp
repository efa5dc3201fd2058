// The limiter step (catch-up, engagement, result), the multi-window and
// thermal limiters on a power state object, and the utilisation cap.
#include "graphics/limiter/limiter.h"

#include <string.h>

#include "grafel_fixture.h"
#include "graphics/limiter/thermal.h"
#include "graphics/power/power_state.h"

namespace {

using namespace grafel_test;

// Four states at 0, 40, 70 and 100 percent of maximum power.
vrez_power_tables tables() {
    vrez_power_tables t{};
    t.states = 4;
    uint32_t share[4] = {0, 40, 70, 100};
    memcpy(t.share, share, sizeof share);
    return t;
}
// A power limiter: target 1000 mW, integral and output in [0, 100].
vrez_limiter limiter() {
    vrez_limiter l{};
    l.step_limit = 8;
    l.alpha = 0.5f, l.beta = 0.5f, l.ki = 0.05f, l.kp = 0.1f;
    l.lower = 0.0f, l.upper = 100.0f;
    l.result_lower = 0, l.result_upper = 300;
    l.target = 1000;
    return l;
}

TEST(LimiterStep, CatchUpOfTwoPeriodsIsOneStepPlusTheCurrent) {
    vrez_power_tables t = tables();
    vrez_limiter two = limiter(), twice = limiter();
    vrezLimiterStep(two, 2, 800, t, 300);
    vrezLimiterStep(twice, 1, 800, t, 300);
    vrezLimiterStep(twice, 1, 800, t, 300);
    EXPECT_FLOAT_EQ(two.filtered, twice.filtered);  // 0.5·800, then 0.5·800 + 0.5·400
    EXPECT_FLOAT_EQ(two.filtered, 600.0f);
}

TEST(LimiterStep, PowerAboveTargetLowersTheCapAndBelowReleasesIt) {
    vrez_power_tables t = tables();
    vrez_limiter l = limiter();
    vrezLimiterStep(l, 1, 500, t, 300);
    EXPECT_EQ(l.result, 300u);  // under target: no limit (top state, clamped to the upper bound)
    for (int i = 0; i < 6; ++i) vrezLimiterStep(l, 1, 3000, t, 300);
    uint32_t capped = l.result;
    EXPECT_LT(capped, 300u);
    EXPECT_GT(l.integral, 0.0f);
    for (int i = 0; i < 60; ++i) vrezLimiterStep(l, 1, 0, t, capped);
    EXPECT_EQ(l.result, 300u);
    EXPECT_FLOAT_EQ(l.output, 0.0f);
}

TEST(LimiterStep, ResultMapsTheOutputOntoThePowerShares) {
    vrez_power_tables t = tables();
    struct Case {
        float output;
        uint32_t override_result, expected;
    } cases[] = {
        {0.0f, 0, 300},   // 100 %: the top state
        {45.0f, 0, 150},  // 55 %: between 40 and 70, halfway
        {60.0f, 0, 100},  // 40 % exactly: state 1
        {100.0f, 0, 0},   // 0 %: state 0
        {45.0f, 7, 7},    // an override is taken as it is
    };
    for (const Case& c : cases) {
        vrez_limiter l = limiter();
        l.output = c.output;
        l.result_override = c.override_result;
        EXPECT_EQ(vrezLimiterResult(l, t), c.expected) << c.output;
    }
}

TEST(UtilizationCap, StateZeroUsesItsOwnValueAndStateOneIsNeverCapped) {
    vrez_power_tables t = tables();
    struct Case {
        bool enabled;
        uint32_t state, ratio, expected;
    } cases[] = {
        {true, 3, 80, 400},                   // state 2's value 70 < 80: no limit
        {true, 3, 60, 200},                   // 70 ≥ 60: capped at state 2
        {true, 1, 0, 400},  {true, 0, 0, 0},  // state 0: its own value (0) ≥ 0 caps at 0, no underflow
        {true, 0, 5, 400},  {false, 3, 0, 400},
    };
    for (const Case& c : cases) EXPECT_EQ(vrezUtilizationCap(c.enabled, c.state, c.ratio, t), c.expected) << c.state;
}

class Limiters : public PartFixture {};

uint8_t* s_state;
void second_u32(uint32_t offset, uint32_t v) { *vrezSecondField<uint32_t>(offset) = v; }
void second_i32(uint32_t offset, int32_t v) { *vrezSecondField<int32_t>(offset) = v; }

TEST_F(Limiters, WindowFilterAtItsThresholdDoesNotLimitAndAboveItDoes) {
    static uint32_t limiting[2], cap[2];
    run_fw([] {
        s_state = vrezPowerStateObject();
        vrezPowerTables = tables();
        uint32_t one = 1, default_cap = 5000;
        memcpy(s_state + vrez_ps::kLimitingEnable, &one, 4);
        memcpy(s_state + vrez_ps::kWindowBlock + 4, &default_cap, 4);
        second_u32(35080, 10000);  // host target input
        second_u32(35108, 1);      // one filter: cap 2000 mW above 1500 mW, length 1
        second_u32(35132, 2000);
        second_u32(35136, 1500);
        second_i32(35140, 1);
        second_i32(35112, 1);
        second_i32(35128, 1);
        second_u32(35104, 1);
        for (int i = 0; i < 2; ++i) {
            uint32_t power = i == 0 ? 1500 : 1501;
            memcpy(s_state + vrez_ps::kMeasuredPower, &power, 4);
            VrezPowerWindowLimiterRun(s_state, 1);
            memcpy(&limiting[i], s_state + vrez_ps::kWindowBlock + 16, 4);
            memcpy(&cap[i], s_state + vrez_ps::kWindowBlock + 8, 4);
        }
    });
    EXPECT_EQ(limiting[0], 0u);
    EXPECT_EQ(cap[0], 5000u);
    EXPECT_EQ(limiting[1], 1u);
    EXPECT_EQ(cap[1], 2000u);
    EXPECT_EQ(word(gh::kSecond + 98), 1501u);  // the final filter's power reported
}

TEST_F(Limiters, ThermalLimiterEngagesAtItsTargetAndReleasesWhenCool) {
    static uint32_t active[3], result_hot;
    run_fw([] {
        s_state = vrezPowerStateObject();
        vrezPowerTables = tables();
        vrez_limiter l = limiter();
        l.target = 9000;  // 90 °C
        memcpy(s_state + vrez_ps::kThermalLimiter, &l, sizeof l);
        uint64_t mask = 1;
        memcpy(s_state + vrez_ps::kThermalLimiter + 4, &mask, 8);
        uint32_t release = 8000;
        memcpy(s_state + vrez_ps::kThermalLimiter + 12, &release, 4);
        // No sensor window: the fallback 60 °C plus the input offset.
        int32_t offsets[3] = {4000, 4000, -2000};  // 100 °C, 100 °C, 40 °C
        for (int i = 0; i < 3; ++i) {
            memcpy(s_state + vrez_ps::kThermalLimiter + 16, &offsets[i], 4);
            for (int k = 0; k < (i == 0 ? 1 : i == 1 ? 10 : 80); ++k) VrezThermalLimiterRun(s_state);
            memcpy(&active[i], s_state + vrez_ps::kThermalLimiter, 4);
            if (i == 1) memcpy(&result_hot, s_state + vrez_ps::kThermalLimiter + 120, 4);
        }
    });
    EXPECT_EQ(active[0], 1u);
    EXPECT_EQ(active[1], 1u);
    EXPECT_LT(result_hot, 300u);
    EXPECT_EQ(active[2], 0u);
}

TEST_F(Limiters, SocHotStopsTheFirmwareWithTheAlarmRecord) {
    std::string halt = run_fw_halting([] {
        vrez_soc_hot_alarm alarm{0x5, 105, 2};
        VrezSoCHotAlarm(vrezPowerStateObject(), &alarm);
    });
    EXPECT_NE(halt.find("!!! GPU SoCHot interrupt received. Enabled sensor mask = 0x5. Alarm2 Threshold = 105 celcius"),
              std::string::npos)
        << halt;
    EXPECT_EQ(board.holvo().states_requested(), (std::vector<uint32_t>{1}));  // dropped to level 1 first
}

}  // namespace
