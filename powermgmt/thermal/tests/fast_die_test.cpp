// Fast-die control against the alarm-block model: limits and thresholds,
// engagement and its notice, stop.
#include "powermgmt/thermal/fast_die.h"
#include "powermgmt/thermal/thermal.h"
#include "thermal_fixture.h"
#include "ziv/thread.h"

namespace thermal_test {
namespace {

constexpr int32_t deg(int32_t d) { return d * 65536; }
constexpr int32_t kHot = 100 * 64, kCool = 20 * 64;  // readings in 1/64 degree

uint64_t limit_word(int32_t limit) { return (7ull << 52) | (4ull << 48) | uint32_t(limit); }

class FastDie : public Fixture {
protected:
    sim::ThermalAlarmBlock& alarms() { return models_->fast_die_alarms(); }
    void all_readings(int32_t v) {
        for (unsigned s = 0; s < thermal_chip::kFastDieSensors; ++s) alarms().set_reading(s, v);
    }
};

TEST_F(FastDie, LimitsKeepHsTargetAndThresholdsNeverGoNegative) {
    static uint64_t answers[3];
    static int32_t targets[3];
    static uint64_t early;
    run([] {
        use_recorders();
        pm_fast_die_host_message(limit_word(deg(60)), &early);  // before the set-up: nothing to limit
        pm_fast_die_host_message((7ull << 52) | 1, &early);
        pm_fast_die_init();
        const int32_t limits[] = {deg(120), deg(80), -deg(50)};
        for (int i = 0; i < 3; ++i) {
            pm_fast_die_host_message(limit_word(limits[i]), &answers[i]);
            targets[i] = pm_config.fast_die->controllers[0].target;
        }
    });
    EXPECT_EQ(early, 0x71000000000001ull);
    EXPECT_EQ(answers[0], 0x75000000000000ull);
    EXPECT_EQ(targets[0], deg(95));  // hs-target, not the host's 120
    EXPECT_EQ(targets[1], deg(80));
    EXPECT_EQ(targets[2], -deg(50));
    // The last limit: -50 - 5 is below zero for every sensor.
    for (unsigned s = 0; s < thermal_chip::kFastDieSensors; ++s) EXPECT_EQ(alarms().threshold(s, 0), 0u) << s;
}

TEST_F(FastDie, ThresholdsFollowTargetOffsetAndEngageDelta) {
    run([] {
        use_recorders();
        pm_fast_die_init();
        pm_fast_die_set_limit(deg(80));
    });
    EXPECT_EQ(alarms().threshold(0, 0), 75u);  // 80 - 5
    EXPECT_EQ(alarms().threshold(3, 0), 74u);  // its offset of one degree
    EXPECT_EQ(alarms().enabled(), 0x55u);      // level 0 of sensors 0-3 armed at start
}

TEST_F(FastDie, EngagesOnAlarmAndNotifiesOnceUntilCleared) {
    static uint32_t engaged_ce, notified_after_clear;
    run(
        [this] {
            use_recorders();
            pm_fast_die_init();
            pm_alarm_driver* alarm = pm_config.fast_die->alarm;
            for (int round = 0; round < 3; ++round) {
                all_readings(kHot);
                pm_alarm_dispatch(alarm);  // the block's interrupt
                ZIV_scheduler_pause(5000);
                if (round == 0) engaged_ce = buffer_word(0xC004);
                all_readings(kCool);
                ZIV_scheduler_pause(5000);
                if (round == 1) {
                    uint64_t none;
                    EXPECT_FALSE(pm_fast_die_host_message((7ull << 52) | (3ull << 48), &none));
                    notified_after_clear = pm_config.fast_die->notified;
                }
            }
        },
        40000);
    EXPECT_LT(engaged_ce, 0x1000000u);
    EXPECT_GE(engaged_ce, 0x400000u);  // never below the lowest clock-enable
    EXPECT_EQ(notified_after_clear, 0u);
    // Rounds 0 and 2 announce; round 1 comes before the host cleared the flag.
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0], 0x72000000000000ull);
    EXPECT_EQ(count_ktr(0x86890000), 3u);  // each round let go again
    EXPECT_EQ(alarms().enabled(), 0x55u);  // and armed the alarms again
    EXPECT_EQ(buffer_word(0xC000), 2u);
    EXPECT_EQ(buffer_word(0xC004), 0x1000000u);
}

TEST_F(FastDie, SensorsWithoutReadingsLetGoAtOnce) {
    run([this] {
        use_recorders();
        pm_fast_die_init();
        all_readings(kHot);
        pm_alarm_dispatch(pm_config.fast_die->alarm);
        for (unsigned s = 0; s < thermal_chip::kFastDieSensors; ++s) alarms().set_reading(s, kHot, false);
        ZIV_scheduler_pause(3000);
    });
    // The first step sees no valid sensor: temperature 0x80000000, nothing
    // engaged, the step timer stops and the alarms are armed again.
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(count_ktr(0x86800000), 1u);
    EXPECT_EQ(count_ktr(0x86890000), 1u);
    EXPECT_EQ(alarms().enabled(), 0x55u);
    EXPECT_EQ(count_ktr(0x86900000), 0u);  // no reading recorded
}

TEST_F(FastDie, StopDisarmsAndRestoresFullSpeed) {
    static uint64_t answer;
    run([this] {
        use_recorders();
        pm_fast_die_init();
        all_readings(kHot);
        pm_alarm_dispatch(pm_config.fast_die->alarm);
        ZIV_scheduler_pause(3000);
        pm_fast_die_host_message(7ull << 52, &answer);
        g_ktr.clear();
        ZIV_scheduler_pause(3000);
    });
    EXPECT_EQ(answer, 0x71000000000000ull);
    EXPECT_EQ(alarms().enabled(), 0u);
    EXPECT_EQ(alarms().pending(), 0u);
    EXPECT_EQ(buffer_word(0xC004), 0x1000000u);
    EXPECT_EQ(buffer_word(0xC008), 0x1000000u);
    EXPECT_EQ(count_ktr(0x86800000), 0u);  // no step after the stop
}

TEST_F(FastDie, PropertiesRetargetAndRefuseBadIds) {
    static uint32_t accepted, bad_sensor, bad_ts, target;
    run([] {
        use_recorders();
        pm_fast_die_init();
        accepted = pm_fast_die_property_set(pm_fast_die_property_id(1, 255, 7), uint32_t(deg(70)));  // hs-target
        target = uint32_t(pm_config.fast_die->controllers[1].target);
        bad_sensor = pm_fast_die_property_set(pm_fast_die_property_id(0, 9, 8), 1);
        bad_ts = pm_fast_die_property_set(pm_fast_die_property_id(255, 255, 2), 0x8000);  // half a microsecond
    });
    EXPECT_EQ(accepted, uint32_t(deg(70)));
    EXPECT_EQ(target, uint32_t(deg(70)));
    EXPECT_EQ(alarms().threshold(2, 0), 65u);
    EXPECT_EQ(bad_sensor, 0xFFFFFFFFu);
    EXPECT_EQ(bad_ts, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace thermal_test
