// Duty cycle and the wait hooks: 100 percent until an idle period has been
// accounted, busy over busy plus idle afterwards; the deep wait counts a
// sleep per wait only on cores whose AIDR offers the retention state.
#include "arch/sim/retention.h"
#include "platform/duty_cycle.h"
#include "platform/tests/platform_test_util.h"
#include "ziv/platform.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

namespace platform_test {
namespace {

using DutyCycle = Fixture;

_ziv_timer_call g_wake = {nullptr, nullptr, 0, 0, [](void*) {}, nullptr};

TEST_F(DutyCycle, FullBeforeAnyIdlePeriodThenBusyShare) {
    run(
        [] {
            ziv_test::become_thread("init", 30);
            ZIV_scheduler_pause(500);
            note("before " + std::to_string(ZIV_power_get_duty_cycle()) + ", sleeps " +
                 std::to_string(ZIV_power_get_sleep_count(0)) + ", wakes " +
                 std::to_string(ZIV_power_get_wake_count(0)) + ", other cpu " +
                 std::to_string(ZIV_power_get_sleep_count(7)));
            ZIV_scheduler_pause(2600);  // about 3100 us busy since boot against 1000 idle: 75.6 percent
            ziv_duty_enter_idle();
            ZIV_scheduler_pause(1000);
            ziv_duty_enter_busy();
            note("after " + std::to_string(ZIV_power_get_duty_cycle()));
            ziv_test::park();
        },
        5000);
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
    run(
        [] {
            ziv_test::become_thread("init", 30);
            _ziv_arch_wait_for_interrupt = _ziv_arch_wait_for_interrupt_deep;
            for (int i = 0; i < 3; ++i) ZIV_scheduler_pause(100);
            note("sleeps " + std::to_string(ZIV_power_get_sleep_count(0)) + ", wakes " +
                 std::to_string(ZIV_power_get_wake_count(0)));
            ziv_test::park();
        },
        1000);
    bool retention = (GetParam() >> 2) & 3;
    EXPECT_EQ(g_log, (std::vector<std::string>{retention ? "sleeps 3, wakes 0" : "sleeps 0, wakes 0"}));
}

INSTANTIATE_TEST_SUITE_P(Aidr, DeepWait, ::testing::Values(0x0, 0x3, 0x4, 0x8, 0xC));

// A core that loses its state in retention comes back through the saved
// context: each such wait answers 1 and counts a wake, and the kernel runs
// on with its registers back (its vectors, tables and stacks), taking the
// timer interrupts that end the pauses. A core without retention never
// enters it, whatever the machine would do.
class LossyRetention : public DeepWait {};

TEST_P(LossyRetention, EveryWaitRestoresTheContextAndCountsAWake) {
    static uint64_t vbar_before, vbar_after;
    ziv_sim_retention_loses_state(0, 1);
    run(
        [] {
            ziv_test::become_thread("init", 30);
            _ziv_arch_wait_for_interrupt = _ziv_arch_wait_for_interrupt_deep;
            vbar_before = ziv_cpu_sysreg_read(ZIV_SYSREG_VBAR_EL1);
            for (int i = 0; i < 3; ++i) ZIV_scheduler_pause(100);
            vbar_after = ziv_cpu_sysreg_read(ZIV_SYSREG_VBAR_EL1);
            note("sleeps " + std::to_string(ZIV_power_get_sleep_count(0)) + ", wakes " +
                 std::to_string(ZIV_power_get_wake_count(0)));
            ziv_test::park();
        },
        1000);
    ziv_sim_retention_loses_state(0, 0);
    bool retention = (GetParam() >> 2) & 3;
    EXPECT_EQ(g_log, (std::vector<std::string>{retention ? "sleeps 3, wakes 3" : "sleeps 0, wakes 0"}));
    EXPECT_EQ(vbar_after, vbar_before);
}

INSTANTIATE_TEST_SUITE_P(Aidr, LossyRetention, ::testing::Values(0x0, 0x4, 0xC));

// The wait on its own: 0 when the core kept its state, 1 when it lost it.
TEST_F(DutyCycle, TheRetentionWaitAnswersWhetherTheContextWasRestored) {
    run(
        [] {
            ziv_test::become_thread("init", 30);
            uint32_t state = ZIV_disable_interrupts();
            ZIV_timer_call_after(&g_wake, 50);
            uint32_t kept = _ziv_arch_wait_for_interrupt_retention();
            ZIV_restore_interrupts(state);
            ZIV_scheduler_pause(10);
            ziv_sim_retention_loses_state(0, 1);
            state = ZIV_disable_interrupts();
            ZIV_timer_call_after(&g_wake, 50);
            uint32_t lost = _ziv_arch_wait_for_interrupt_retention();
            ZIV_restore_interrupts(state);
            ziv_sim_retention_loses_state(0, 0);
            note("kept " + std::to_string(kept) + ", lost " + std::to_string(lost));
            ziv_test::park();
        },
        1000);
    EXPECT_EQ(g_log, (std::vector<std::string>{"kept 0, lost 1"}));
}

}  // namespace
}  // namespace platform_test
