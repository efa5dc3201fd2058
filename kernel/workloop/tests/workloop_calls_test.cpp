// Sleeping inside a workloop's gate and timer event sources, on the
// simulated core.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/harness.h"
#include "ziv/thread.h"
#include "ziv/timer.h"
#include "ziv/workloop.h"

namespace {

using ziv_test::hex;
using ziv_test::spawn;

constexpr size_t kStackBytes = 4096;
constexpr uint32_t kLoopPriority = 20;

std::vector<std::string> g_log;
_ziv_workloop g_loop;
int g_word;
_ziv_eventsource_timer g_timer_source;
uint64_t g_armed_at;

void note(const std::string& line) { g_log.push_back(line); }
uint64_t now_us() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }

class WorkloopCalls : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        g_loop = {};
        g_word = 0;
        g_timer_source = {};
    }
    void run(std::function<void()> body, uint64_t us = 0) {
        h.run_as_thread(body, us, 62);
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }
    ziv_test::KernelHarness h;
};

void start_loop() { ASSERT_EQ(ZIV_workloop_init(&g_loop, "loop", nullptr, kStackBytes, kLoopPriority), ZIV_ST_OK); }

uint32_t waker_in_gate(void*) {
    note("W in the gate");
    note("W wakes " + hex(_ziv_thread_wake_waiters(&g_word)));
    return 0;
}

uint32_t sleeper_nested(void*) {
    note("S sleeps at count " + std::to_string(g_loop.gate_count));
    ziv_status_t st = ZIV_workloop_sleep(&g_loop, &g_word);
    note("S woke " + hex(st) + " at count " + std::to_string(g_loop.gate_count));
    return 0;
}

uint32_t sleeper_outer(void*) {
    // W, above S, blocks on the gate S holds: it gets the gate the moment S
    // opens it for the sleep and wakes S at once.
    spawn(
        "W",
        +[](void*) {
            ZIV_workloop_run_gated(&g_loop, waker_in_gate, nullptr);
            note("W left the gate");
            ziv_test::park();
        },
        40);
    return ZIV_workloop_run_gated(&g_loop, sleeper_nested, nullptr);
}

// W gets the gate the moment S opens it and wakes S before S could block:
// S, still runnable, finds its wait object cleared (0x20001: nobody was on
// the wait list) and does not block, so the wake is not lost; it then gets
// the gate back with its nesting count.
TEST_F(WorkloopCalls, SleepGivesTheGateToTheWakerAndTakesItBack) {
    run([] {
        start_loop();
        spawn(
            "S",
            +[](void*) {
                ZIV_workloop_run_gated(&g_loop, sleeper_outer, nullptr);
                note("S left the gate, owner " + std::string(ZIV_lock_owner(&g_loop.gate) ? "set" : "none"));
                ziv_test::park();
            },
            30);
    });
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"S sleeps at count 2", "W in the gate", "W wakes 0x20001", "W left the gate",
                                        "S woke 0x0 at count 2", "S left the gate, owner none"}));
}

// Without the gate it is a plain wait; the woken S, above W, runs at once.
TEST_F(WorkloopCalls, SleepOutsideTheGateAndRefusedArguments) {
    run([] {
        start_loop();
        note("null loop " + hex(ZIV_workloop_sleep(nullptr, &g_word)) + ", null object " +
             hex(ZIV_workloop_sleep(&g_loop, nullptr)));
        spawn(
            "S",
            +[](void*) {
                note("S woke " + hex(ZIV_workloop_sleep(&g_loop, &g_word)));
                ziv_test::park();
            },
            30);
        spawn(
            "W",
            +[](void*) {
                note("W wakes " + hex(_ziv_thread_wake_waiters(&g_word)));
                ziv_test::park();
            },
            10);
    });
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"null loop 0x80000001, null object 0x80000001", "S woke 0x0", "W wakes 0x0"}));
}

uint32_t timer_action(void*) {
    note("fired after " + std::to_string(now_us() - g_armed_at));
    return 0;
}

// The action runs on the workloop once the time is up; arming again while
// pending moves the deadline (one run); a disabled source's expiry is lost.
TEST_F(WorkloopCalls, TimerSourceSignalsItsSourceWhenDue) {
    run(
        [] {
            start_loop();
            ZIV_eventsource_timer_init(&g_timer_source, timer_action, nullptr);
            ZIV_workloop_add(&g_loop, &g_timer_source.source);
            g_armed_at = now_us();
            ZIV_eventsource_timer_arm(&g_timer_source, 100);
            ZIV_eventsource_timer_arm(&g_timer_source, 300);
            ZIV_scheduler_pause(1000);
            note("paused");
            ZIV_eventsource_set_enabled(&g_timer_source.source, 0);
            ZIV_eventsource_timer_arm(&g_timer_source, 100);
            ZIV_scheduler_pause(1000);
            note("disabled source pending " + std::to_string(g_timer_source.source.pending));
        },
        5000);
    ASSERT_EQ(g_log.size(), 3u);
    EXPECT_EQ(g_log[0].rfind("fired after 30", 0), 0u) << g_log[0];
    EXPECT_EQ(g_log[1], "paused");
    EXPECT_EQ(g_log[2], "disabled source pending 0");
}

}  // namespace
