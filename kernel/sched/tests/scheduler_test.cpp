// The scheduler on the simulated core: who runs when several threads are
// runnable, when a woken or re-prioritised thread takes over, pauses,
// preemption disabling, and the stop on a reschedule that cannot be honoured.
#include <climits>

#include "sched/sched.h"
#include "sched/tests/sched_test_util.h"
#include "ziv/interrupts.h"
#include "ziv/timer.h"

namespace sched_test {
namespace {

// Runs small thread bodies on the simulated core and checks scheduling through the order of the
// lines they add to g_log. A body begins in the boot context, becomes a thread with become_thread,
// spawns others at chosen priorities, then lowers its own priority or waits so that they run.
// Larger numbers are higher priorities. SetUp empties the log and a test compares it once run()
// returns; the stop tests compare the message from run_to_stop() instead. Thread entries are plain
// function pointers and cannot capture, so shared data sits in globals and statics.
int g_object;

uint64_t now_us() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }

using Scheduler = Fixture;

// A, B and C share priority 20: A keeps the processor through creating C and
// an explicit reschedule, and B then C run only once A blocks.
TEST_F(Scheduler, EqualPriorityThreadRunsOnlyWhenTheRunningOneBlocks) {
    // A's pause needs the timer, so the body gets 1000 microseconds of virtual time instead of
    // running only until the core is idle.
    run(
        [] {
            ziv_test::become_thread("init", 62);
            // At 62 init stays above A and B, so both are queued, A first, before either starts.
            spawn(
                "A",
                +[](void*) {
                    note("A starts");
                    spawn(
                        "C",
                        +[](void*) {
                            note("C runs");
                            ziv_test::park();
                        },
                        20);
                    note("A created C");
                    // C is queued behind B and neither outranks A, so this call leaves A running.
                    _ziv_scheduler_reschedule();
                    note("A rescheduled");
                    ZIV_scheduler_pause(100);
                    note("A resumes");
                    ziv_test::park();
                },
                20);
            spawn(
                "B",
                +[](void*) {
                    note("B runs");
                    ziv_test::park();
                },
                20);
            // init falls below 20 here, so the call returns only after A, B and C have all
            // blocked.
            set_base_priority(5);
            note("init runs");
            ziv_test::park();
        },
        1000);
    EXPECT_EQ(g_log, (std::vector<std::string>{"A starts", "A created C", "A rescheduled", "B runs", "C runs",
                                               "init runs", "A resumes"}));
}

// `order` is the whole expected log; the cases differ in whether "W woken" comes before or after
// "M after wake".
struct WakeCase {
    uint32_t woken_priority;
    std::vector<std::string> order;
};

class WokenThread : public Fixture, public ::testing::WithParamInterface<WakeCase> {};

// The waker runs at 20; only a woken thread above it takes over at once.
TEST_P(WokenThread, RunsAtOnceOnlyWhenAboveTheWaker) {
    // The body captures nothing and reads the parameter through this static. It is assigned
    // separately because an initialiser would run for the first case only.
    static uint32_t s_priority;
    s_priority = GetParam().woken_priority;
    run([] {
        ziv_test::become_thread("init", 62);
        spawn(
            "W",
            +[](void*) {
                note("W blocks");
                // Only the address of g_object matters: it is the key W waits on and M wakes.
                // Nothing here reads its value.
                block_on(&g_object);
                note("W woken");
                ziv_test::park();
            },
            s_priority);
        set_base_priority(1);  // W runs and blocks
        // Back at 62, init can create M without losing the processor; at 1, M would start inside
        // spawn.
        set_base_priority(62);
        spawn(
            "M",
            +[](void*) {
                note("M wakes");
                // With W at 40 the switch happens inside this call, so M logs the status only
                // after W parks. With W at 20 or 10 the call returns first and W runs once M
                // parks.
                ziv_status_t st = _ziv_thread_wake_waiters(&g_object);
                note("M after wake " + hex(st));
                ziv_test::park();
            },
            20);
        set_base_priority(1);
        ziv_test::park();
    });
    EXPECT_EQ(g_log, GetParam().order);
}

// The values lie above, at and below the waker's 20; the middle one shows that an equal priority
// does not preempt.
INSTANTIATE_TEST_SUITE_P(Priorities, WokenThread,
                         ::testing::Values(WakeCase{40, {"W blocks", "M wakes", "W woken", "M after wake 0x0"}},
                                           WakeCase{20, {"W blocks", "M wakes", "M after wake 0x0", "W woken"}},
                                           WakeCase{10, {"W blocks", "M wakes", "M after wake 0x0", "W woken"}}));

// Raising another thread above the caller hands it the processor at once;
// lowering the caller below a runnable thread does the same.
TEST_F(Scheduler, PriorityChangesTakeEffectAtOnce) {
    run([] {
        ziv_test::become_thread("init", 30);
        _ziv_thread* t = spawn(
            "T",
            +[](void*) {
                note("T runs at " + std::to_string(attribute(nullptr, ZIV_THREAD_ATTR_EFFECTIVE_PRIORITY)));
                ziv_test::park();
            },
            20);
        note("T created");
        // T has not run yet, being at 20 under init's 30. At 40 it outranks the caller, so it logs
        // and parks before this call returns.
        ZIV_thread_set_attribute(t, ZIV_THREAD_ATTR_BASE_PRIORITY, 40);
        note("init after raising T");
        spawn(
            "U",
            +[](void*) {
                note("U runs");
                ziv_test::park();
            },
            20);
        // Falling from 30 to 10 puts init below U at 20, so U logs before init reads its new
        // priority.
        set_base_priority(10);
        note("init at " + std::to_string(attribute(nullptr, ZIV_THREAD_ATTR_EFFECTIVE_PRIORITY)));
        ziv_test::park();
    });
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"T created", "T runs at 40", "init after raising T", "U runs", "init at 10"}));
}

// The kernel's own priority change reaches run lists 63 and 0, which the
// attribute refuses: at 63 nothing preempts, at 0 everything runs first.
TEST_F(Scheduler, KernelPriorityChangeUsesRunListsSixtyThreeAndZero) {
    run([] {
        ziv_test::become_thread("init", 62);
        spawn(
            "P",
            +[](void*) {
                _ziv_thread_set_priority_and_yield(nullptr, 63);
                note("P at " + std::to_string(attribute(nullptr, ZIV_THREAD_ATTR_EFFECTIVE_PRIORITY)));
                // P is at 63 now, so creating X at 62 only queues it.
                spawn(
                    "X",
                    +[](void*) {
                        note("X runs");
                        ziv_test::park();
                    },
                    62);
                note("P created X");
                // At 0, P is below both X at 62 and init at 1. Both run and park before this call
                // returns, which makes "P at 0" the last line.
                _ziv_thread_set_priority_and_yield(nullptr, 0);
                note("P at " + std::to_string(attribute(nullptr, ZIV_THREAD_ATTR_EFFECTIVE_PRIORITY)));
                ziv_test::park();
            },
            30);
        set_base_priority(1);
        note("init runs");
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"P at 63", "P created X", "X runs", "init runs", "P at 0"}));
}

// Pauses below one microsecond neither block nor let time pass; a real pause
// lets a lower thread run and, once everything waits, the core waits in place
// until the timer readies the sleeper.
TEST_F(Scheduler, PauseBelowOneReturnsAtOnceAndAPauseSleepsItsTime) {
    run(
        [] {
            ziv_test::become_thread("init", 62);
            spawn(
                "T",
                +[](void*) {
                    uint64_t start = now_us();
                    // If any of these three calls blocked, L would run and log ahead of "T back at
                    // once".
                    ZIV_scheduler_pause(0);
                    ZIV_scheduler_pause(-1);
                    // INT64_MIN has no positive counterpart in 64 bits, so it covers the extreme
                    // where negating the argument would overflow.
                    ZIV_scheduler_pause(INT64_MIN);
                    uint64_t back = now_us() - start;  // the calls' own code takes a little time
                    note(back < 5 ? "T back at once" : "T back after " + std::to_string(back) + "us");
                    start = now_us();
                    // L and then init run and park during this wait. Results from 250 to 259 pass:
                    // waking early fails, and so does a delay of 10 microseconds or more.
                    ZIV_scheduler_pause(250);
                    uint64_t slept = now_us() - start;
                    note(slept >= 250 && slept < 260 ? "T slept 250us" : "T slept " + std::to_string(slept) + "us");
                    ziv_test::park();
                },
                40);
            spawn(
                "L",
                +[](void*) {
                    note("L runs");
                    ziv_test::park();
                },
                30);
            set_base_priority(1);
            ziv_test::park();
        },
        1000);
    EXPECT_EQ(g_log, (std::vector<std::string>{"T back at once", "L runs", "T slept 250us"}));
}

// Preemption disabling nests: only the outermost unlock runs the deferred
// switch, and masking interrupts inside the section is allowed.
TEST_F(Scheduler, PreemptionLockDefersTheSwitchToTheOutermostUnlock) {
    run([] {
        ziv_test::become_thread("init", 30);
        // Each lock call returns the state before it, and unlock puts that value back. Returning 1
        // keeps preemption disabled and returning 0 enables it, so the values must go back in
        // reverse order.
        uint32_t outer = _ziv_scheduler_lock();
        uint32_t inner = _ziv_scheduler_lock();
        note("previous " + std::to_string(outer) + " then " + std::to_string(inner));
        uint32_t irq = ZIV_disable_interrupts();
        // H at 40 outranks init at 30 and would otherwise run inside spawn. With interrupts masked
        // and no preemption lock this spawn would stop the system, as the PreemptWhileMasked case
        // shows.
        spawn(
            "H",
            +[](void*) {
                note("H runs");
                ziv_test::park();
            },
            40);
        // Unmasking does not release the pending switch, because both preemption locks are still
        // held.
        ZIV_restore_interrupts(irq);
        note("H created");
        _ziv_scheduler_unlock(inner);
        note("inner unlock");
        _ziv_scheduler_unlock(outer);
        note("outer unlock");
        ziv_test::park();
    });
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"previous 0 then 1", "H created", "inner unlock", "H runs", "outer unlock"}));
}

// A thread readied by an interrupt while preemption is disabled waits for
// the unlock, not for the interrupt's exit.
TEST_F(Scheduler, InterruptWakeDuringPreemptionLockRunsAtTheUnlock) {
    run(
        [] {
            ziv_test::become_thread("init", 30);
            // H outranks init, so it starts inside spawn and its 100 microsecond pause has begun
            // before init takes the lock.
            spawn(
                "H",
                +[](void*) {
                    ZIV_scheduler_pause(100);
                    note("H wakes");
                    ziv_test::park();
                },
                40);
            uint32_t previous = _ziv_scheduler_lock();
            uint64_t start = now_us();
            // Interrupts stay enabled while this spins for 200 microseconds, so the timer can end
            // H's pause and ready it with the lock still held.
            while (now_us() - start < 200) {}
            note("spun past the wake");
            _ziv_scheduler_unlock(previous);
            note("unlocked");
            ziv_test::park();
        },
        1000);
    EXPECT_EQ(g_log, (std::vector<std::string>{"spun past the wake", "H wakes", "unlocked"}));
}

// Start-up code answers 0 because it is not a thread yet. Interrupts are restored before the
// preemption lock is taken, so each later 0 has a single cause.
TEST_F(Scheduler, MayBlockOnlyInAThreadWithInterruptsAndPreemptionEnabled) {
    run([] {
        note("start-up " + std::to_string(_ziv_thread_may_block()));
        ziv_test::become_thread("init", 30);
        note("thread " + std::to_string(_ziv_thread_may_block()));
        uint32_t irq = ZIV_disable_interrupts();
        note("masked " + std::to_string(_ziv_thread_may_block()));
        ZIV_restore_interrupts(irq);
        uint32_t previous = _ziv_scheduler_lock();
        note("preemption off " + std::to_string(_ziv_thread_may_block()));
        _ziv_scheduler_unlock(previous);
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"start-up 0", "thread 1", "masked 0", "preemption off 0"}));
}

// `body` is the action that must stop the system, and `message` is compared whole.
// "ThIntr:0,1,0,1" reads as thread 0, interrupts masked, preemption enabled, blocked.
struct StopCase {
    const char* name;
    void (*body)();
    const char* message;  // thread id, masked, preemption disabled, blocked
};

class RescheduleStop : public Fixture, public ::testing::WithParamInterface<StopCase> {};

TEST_P(RescheduleStop, NamesThreadAndFlags) {
    static void (*s_body)();
    s_body = GetParam().body;
    std::string message = run_to_stop([] {
        ziv_test::become_thread("init", 30);
        s_body();
        // Reached only if the body came back without stopping the system; the empty-log check then
        // fails.
        note("returned");
        ziv_test::park();
    });
    EXPECT_EQ(message, GetParam().message);
    EXPECT_TRUE(g_log.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RescheduleStop,
                         ::testing::Values(StopCase{"PreemptWhileMasked",
                                                    [] {
                                                        ZIV_disable_interrupts();
                                                        // H at 40 calls for a switch away from init, which
                                                        // is still runnable, so the last flag is 0.
                                                        spawn(
                                                            "H", +[](void*) { ziv_test::park(); }, 40);
                                                    },
                                                    "ThIntr:0,1,0,0"},
                                           StopCase{"BlockWhileMasked",
                                                    [] {
                                                        ZIV_disable_interrupts();
                                                        // Here the caller itself blocks, so the last flag is
                                                        // 1.
                                                        block_on(&g_object);
                                                    },
                                                    "ThIntr:0,1,0,1"},
                                           StopCase{"BlockWithPreemptionDisabled",
                                                    [] {
                                                        _ziv_scheduler_lock();
                                                        // A preemption lock can postpone a switch to a
                                                        // higher thread, but not one away from a caller that
                                                        // can no longer continue, so this stops instead of
                                                        // being deferred.
                                                        block_on(&g_object);
                                                    },
                                                    "ThIntr:0,0,1,1"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sched_test
