// Duty cycle and the wait hooks: 100 percent until an idle period has been
// accounted, busy over busy plus idle afterwards; the deep wait counts a
// sleep per wait only on cores whose AIDR offers the retention state.
#include "platform/duty_cycle.h"
#include "platform/tests/platform_test_util.h"
#include "ziv/platform.h"
#include "ziv/thread.h"

namespace platform_test {
namespace {

using DutyCycle = Fixture;

TEST_F(DutyCycle, FullBeforeAnyIdlePeriodThenBusyShare) {
    run([] {
        ziv_test::become_thread("init", 30);
        ZIV_scheduler_pause(500);
        note("before " + std::to_string(ZIV_power_get_duty_cycle()) + ", sleeps " +
             std::to_string(ZIV_power_get_sleep_count(0)) + ", wakes " + std::to_string(ZIV_power_get_wake_count(0)) +
             ", other cpu " + std::to_string(ZIV_power_get_sleep_count(7)));
        ZIV_scheduler_pause(2600);  // about 3100 us busy since boot against 1000 idle: 75.6 percent
        ziv_duty_enter_idle();
        ZIV_scheduler_pause(1000);
        ziv_duty_enter_busy();
        note("after " + std::to_string(ZIV_power_get_duty_cycle()));
        ziv_test::park();
    }, 5000);
    EXPECT_EQ(g_log, (std::vector<std::string>{"before 100, sleeps 0, wakes 0, other cpu 0", "after 75"}));
}

class DeepWait : public Fixture, public ::testing::WithParamInterface<uint64_t> {
protected:
    DeepWait() : Fixture(config()) {}
    static sim::SocConfig config() {
        sim::SocConfig c;
        c.cpu.aidr = GetParam();
        return c;
    }
};

// Three pauses with nothing else runnable: three waits in the hook.
TEST_P(DeepWait, CountsSleepsOnlyWithRetention) {
    run([] {
        ziv_test::become_thread("init", 30);
        _ziv_arch_wait_for_interrupt = _ziv_arch_wait_for_interrupt_deep;
        for (int i = 0; i < 3; ++i) ZIV_scheduler_pause(100);
        note("sleeps " + std::to_string(ZIV_power_get_sleep_count(0)) + ", wakes " +
             std::to_string(ZIV_power_get_wake_count(0)));
        ziv_test::park();
    }, 1000);
    bool retention = (GetParam() >> 2) & 3;
    EXPECT_EQ(g_log, (std::vector<std::string>{retention ? "sleeps 3, wakes 0" : "sleeps 0, wakes 0"}));
}

INSTANTIATE_TEST_SUITE_P(Aidr, DeepWait, ::testing::Values(0x0, 0x3, 0x4, 0x8, 0xC));

}  // namespace
}  // namespace platform_test
