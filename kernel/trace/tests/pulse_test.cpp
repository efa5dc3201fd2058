// Pulse monitor on the simulated core: a workloop that keeps serving its
// sources pulses every period and the monitor stays quiet; one whose thread
// is stuck in another source's action stalls, and the next check stops the
// system naming it, unless the tolerance callback answers bit 0. Stopping
// the monitor ends the checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "testing/harness.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"
#include "ziv/trace.h"
#include "ziv/workloop.h"

namespace {

constexpr uint64_t kPeriodUs = 1000;
constexpr uint32_t kLoopPriority = 20;

_ziv_pulse_monitor g_monitor;
_ziv_workloop g_loops[2];
_ziv_pulse_source g_pulses[2];
_ziv_eventsource g_blocker;  // its action never returns: the workloop stalls
_ziv_semaphore g_never;
uint32_t g_answer;
std::vector<_ziv_workloop*> g_asked;

uint32_t block_forever(void*) {
    ZIV_semaphore_wait(&g_never);
    return 0;
}

uint32_t answer(_ziv_pulse_monitor* monitor, _ziv_workloop* workloop) {
    EXPECT_EQ(monitor, &g_monitor);
    g_asked.push_back(workloop);
    return g_answer;
}

std::string no_pulse_message(const _ziv_workloop* workloop) {
    return "No pulse on " + ziv_test::firmware_pointer_text(workloop);
}

// Monitors `loops` workloops, each with a pulse source.
void start_monitor(int loops, ziv_pulse_tolerance_t tolerance) {
    ZIV_semaphore_init(&g_never);
    ZIV_pulse_monitor_init(&g_monitor, kPeriodUs, tolerance);
    for (int i = 0; i < loops; ++i) {
        ZIV_workloop_init(&g_loops[i], "monitored", nullptr, 4096, kLoopPriority);
        ZIV_pulse_source_init(&g_pulses[i]);
        ZIV_workloop_add(&g_loops[i], &g_pulses[i].source);
        ZIV_pulse_monitor_add(&g_monitor, &g_pulses[i]);
    }
    _ziv_pulse_reset(&g_monitor);
}

// The second workloop takes its blocker after `after_us`.
void stall_second_loop_after(uint64_t after_us) {
    ZIV_eventsource_init(&g_blocker, block_forever, nullptr);
    ZIV_workloop_add(&g_loops[1], &g_blocker);
    ZIV_scheduler_pause(static_cast<int64_t>(after_us));
    ZIV_eventsource_signal(&g_blocker);
}

class PulseMonitor : public ::testing::Test {
protected:
    void SetUp() override {
        g_asked.clear();
        g_answer = 0;
    }
    void boot(std::function<void()> body) {
        h.boot([body] {
            ziv_test::become_thread("init", 62);
            body();
            ziv_test::park();
        });
    }
    ziv_test::KernelHarness h;
};

TEST_F(PulseMonitor, StaysQuietWhileEveryWorkloopPulses) {
    boot([] { start_monitor(2, nullptr); });
    h.run_for(20 * kPeriodUs);
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_monitor.stopped, 0);
}

TEST_F(PulseMonitor, StalledWorkloopStopsTheSystemAtTheNextCheck) {
    boot([] {
        start_monitor(2, nullptr);
        stall_second_loop_after(5 * kPeriodUs + kPeriodUs / 2);
    });
    h.run_for(6 * kPeriodUs + kPeriodUs / 4);
    EXPECT_FALSE(h.halted()) << "a stall of less than a period went unnoticed";
    h.run_for(kPeriodUs);
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), 4u);
    EXPECT_EQ(h.halt_message(), no_pulse_message(&g_loops[1]));
}

// The answer's bit 0 alone decides: other bits do not tolerate. One boot
// per case.
TEST(PulseMonitorTolerance, CallbackDecidesByBitZero) {
    struct Case {
        uint32_t answer;
        bool stops;
    };
    for (const Case& c : {Case{0, true}, Case{2, true}, Case{1, false}, Case{3, false}}) {
        SCOPED_TRACE("answer " + std::to_string(c.answer));
        g_asked.clear();
        g_answer = c.answer;
        ziv_test::KernelHarness run;
        run.boot([] {
            ziv_test::become_thread("init", 62);
            start_monitor(2, answer);
            stall_second_loop_after(kPeriodUs / 2);
            ziv_test::park();
        });
        run.run_for(10 * kPeriodUs);
        EXPECT_EQ(run.halted(), c.stops) << run.halt_message();
        ASSERT_FALSE(g_asked.empty());
        EXPECT_EQ(g_asked.front(), &g_loops[1]);
        if (c.stops) {
            EXPECT_EQ(g_asked.size(), 1u);
            EXPECT_EQ(run.halt_message(), no_pulse_message(&g_loops[1]));
        } else {
            EXPECT_GE(g_asked.size(), 8u);  // asked again at every check
        }
    }
}

// Two stalled workloops, the first tolerated: the second is still caught.
TEST_F(PulseMonitor, ToleratedStallDoesNotHideAnotherWorkloopsStall) {
    static _ziv_eventsource first_blocker;
    boot([] {
        start_monitor(
            2,
            +[](_ziv_pulse_monitor*, _ziv_workloop* workloop) -> uint32_t { return workloop == &g_loops[0] ? 1 : 0; });
        ZIV_eventsource_init(&first_blocker, block_forever, nullptr);
        ZIV_workloop_add(&g_loops[0], &first_blocker);
        ZIV_eventsource_signal(&first_blocker);
        stall_second_loop_after(3 * kPeriodUs + kPeriodUs / 2);
    });
    h.run_for(4 * kPeriodUs + kPeriodUs / 4);
    EXPECT_FALSE(h.halted()) << h.halt_message();
    h.run_for(2 * kPeriodUs);
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_message(), no_pulse_message(&g_loops[1]));
}

TEST_F(PulseMonitor, StopEndsTheChecksAndAnswersWhetherItWasStoppedAlready) {
    uint32_t before_start = 0, first = 9, second = 9;
    boot([&] {
        ZIV_pulse_monitor_init(&g_monitor, kPeriodUs, nullptr);
        before_start = _ziv_pulse_monitor_stop(&g_monitor);
        start_monitor(2, nullptr);
        first = _ziv_pulse_monitor_stop(&g_monitor);
        second = _ziv_pulse_monitor_stop(&g_monitor);
        stall_second_loop_after(kPeriodUs / 2);
    });
    h.run_for(10 * kPeriodUs);
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(before_start, 1u);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 1u);
}

}  // namespace
