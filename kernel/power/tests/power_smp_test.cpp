// The power machine on two CPUs: the start-up context registers a callback
// while the power thread, made by the enable, already walks its list on
// the other CPU.
#include <gtest/gtest.h>

#include "sched/tests/smp_fixture.h"
#include "testing/harness.h"
#include "ziv/power.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

namespace {

constexpr uint64_t kWalkUs = 2000;

volatile bool g_registered;
volatile bool g_walk_started;
volatile bool g_seen_during_walk;
volatile uint32_t g_walk_cpu;
volatile uint32_t g_late_calls;

uint64_t now_us() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }

// The first rise's callback stays in the walk a while, watching for a
// registration that should not land before it returns.
void slow_walker(void*, uint32_t, uint32_t to) {
    if (to != ZIV_POWER_ON || g_walk_started) return;
    g_walk_started = true;
    g_walk_cpu = smp_test::this_cpu();
    const uint64_t until = now_us() + kWalkUs;
    while (now_us() < until)
        if (g_registered) g_seen_during_walk = true;
}

void late(void*, uint32_t, uint32_t) { g_late_calls = g_late_calls + 1; }

class PowerTwoCpus : public ::testing::TestWithParam<uint64_t> {};

TEST_P(PowerTwoCpus, AStartUpRegistrationWaitsForTheWalkOnTheOtherCpu) {
    g_registered = false;
    g_walk_started = false;
    g_seen_during_walk = false;
    g_walk_cpu = ~0u;
    g_late_calls = 0;
    smp_test::TwoCpus smp(GetParam());
    smp.h.boot([] {
        ZIV_power_register_callback(slow_walker, nullptr);
        ZIV_power_enable(false);
        while (!g_walk_started) (void)now_us();
        // Past the array's first growth, so an unlocked add would move it.
        for (int i = 0; i < 12; ++i) ZIV_power_register_callback(late, nullptr);
        g_registered = true;
        ziv_test::become_thread("init", 30);
        ziv_test::park();
    });
    smp.h.run_for(50 * kWalkUs);
    ASSERT_TRUE(smp.h.soc().halts().empty()) << smp.h.soc().halts().front().message;
    ASSERT_TRUE(g_walk_started);
    ASSERT_NE(g_walk_cpu, 0u) << "the power thread's first walk ran on the start-up CPU";
    EXPECT_FALSE(g_seen_during_walk);
    EXPECT_EQ(g_late_calls, 0u) << "a callback registered after the rise began was told of it";
}

INSTANTIATE_TEST_SUITE_P(Seeds, PowerTwoCpus, ::testing::Values(1, 2, 3, 4));

}  // namespace
