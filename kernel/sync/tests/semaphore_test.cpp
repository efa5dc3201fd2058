// Kernel semaphores on the simulated core: lost signals, the wake order of
// several waiters, waits on several semaphores, time-outs, waiters whose
// priority changes, aborted waits, the registry and the nub pool. "init"
// runs below every waiter unless a test says otherwise, so each waiter it
// creates runs at once and blocks before init goes on; threads record what
// they see in a host-side log that the test reads after the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "sched/sched.h"
#include "sync/semaphore_internal.h"
#include "testing/harness.h"
#include "ziv/heap.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

namespace {

using ziv_test::hex;
using ziv_test::spawn;

// Must stay below 10, the lowest priority a waiter has in the tests that use it. Otherwise a new
// or woken waiter would not run before init's next step, and the expected logs would change order.
constexpr uint32_t kInitPriority = 5;

std::vector<std::string> g_log;
_ziv_semaphore g_sem, g_a, g_b;

void note(const std::string& line) { g_log.push_back(line); }

void set_base_priority(_ziv_thread* t, uint32_t priority) {
    ZIV_thread_set_attribute(t, ZIV_THREAD_ATTR_BASE_PRIORITY, priority);
}

uint64_t now_us() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }

// Compares addresses, so it knows only these three globals. A woken_by that is still null comes
// out as "?".
const char* name_of(const _ziv_semaphore* sem) {
    if (sem == &g_a) return "A";
    if (sem == &g_b) return "B";
    if (sem == &g_sem) return "S";
    return "?";
}

// In the expected logs 0x20001 stands for no signal and no waiter, 0x20003 for a pending signal,
// and 0x20004 for at least one sleeping waiter.
void note_status(const char* label, _ziv_semaphore* sem) {
    note(std::string("status ") + label + " " + hex(ZIV_semaphore_status(sem)));
}

// Every nub taken by a wait must be back in the pool once the wait has ended. A pool that never
// grew passes too, since 0 == 0.
bool all_nubs_free() { return _ziv_semaphore_free_nubs.num_free_nubs == _ziv_semaphore_free_nubs.num_nubs; }

void reset_globals() {
    g_log.clear();
    g_sem = g_a = g_b = {};
}

class KernelSemaphore : public ::testing::Test {
protected:
    void SetUp() override { reset_globals(); }
    // Stops at the first idle moment, so it suits only tests whose threads never pause. Those that
    // need virtual time to pass build their own harness and call run_for.
    void run(std::function<void()> body) {
        h.boot(std::move(body));
        h.run_until_idle();
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }
    ziv_test::KernelHarness h;
};

TEST_F(KernelSemaphore, SignalsDoNotAccumulate) {
    run([] {
        ziv_test::become_thread("init", 30);
        ZIV_semaphore_init(&g_sem);
        // A signal that finds no waiter answers 0x20001 and stays pending. The second one changes
        // nothing, so a single wait uses up both and the try after it fails with 0x80000006.
        note("signal " + hex(ZIV_semaphore_signal(&g_sem)));
        note("signal " + hex(ZIV_semaphore_signal(&g_sem)));
        note_status("S", &g_sem);
        note("wait " + hex(ZIV_semaphore_wait(&g_sem)));
        note_status("S", &g_sem);
        note("try " + hex(ZIV_semaphore_try(&g_sem)));
        // At priority 20 against init's 30 the signaller cannot run yet. It gets the core only
        // when init goes to sleep in the wait below.
        spawn(
            "signaller",
            +[](void*) {
                note("signaller runs");
                note("signalled " + hex(ZIV_semaphore_signal(&g_sem)));
                ziv_test::park();
            },
            20);
        // The second signal was lost: this wait sleeps until the signaller runs.
        note("wait " + hex(ZIV_semaphore_wait(&g_sem)));
        // Init was woken inside the signaller's signal and preempted it, so these lines run while
        // that call has still to return. "signalled 0x0" therefore comes last, after init has
        // parked.
        ZIV_semaphore_signal(&g_sem);
        note("try " + hex(ZIV_semaphore_try(&g_sem)));
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"signal 0x20001", "signal 0x20001", "status S 0x20003", "wait 0x0",
                                               "status S 0x20001", "try 0x80000006", "signaller runs", "wait 0x0",
                                               "try 0x0", "signalled 0x0"}));
}

// ---- Wake order ----

struct Waiter {
    const char* tag;
    uint32_t priority;
};

struct WakeCase {
    const char* name;
    std::vector<Waiter> arrivals;  // in the order they start waiting
    std::vector<std::string> wakes;
};

std::vector<Waiter> g_waiters;

std::vector<std::string> wake_order(const std::vector<Waiter>& arrivals) {
    reset_globals();
    // Each thread gets a pointer to its element of this vector, so the vector must not be resized
    // or assigned again while the threads run.
    g_waiters = arrivals;
    ziv_test::KernelHarness h;
    h.boot([] {
        ziv_test::become_thread("init", kInitPriority);
        ZIV_semaphore_init(&g_sem);
        for (Waiter& w : g_waiters) {
            spawn(
                w.tag,
                +[](void* arg) {
                    // The thread logs its tag only after the wait returns, so the log records the
                    // order of wakes, not of arrivals.
                    ZIV_semaphore_wait(&g_sem);
                    note(static_cast<Waiter*>(arg)->tag);
                    ziv_test::park();
                },
                w.priority, &w);
        }
        // Sends one signal per waiter. Init has the lowest priority, so each woken thread logs its
        // tag and parks before the next signal goes out, and the log order is the wake order.
        for (size_t i = 0; i < g_waiters.size(); ++i) ZIV_semaphore_signal(&g_sem);
        // With as many signals as waiters nothing may be left over: a waiter missed would show as
        // 0x20004, a signal too many as 0x20003.
        note_status("S", &g_sem);
        note(all_nubs_free() ? "nubs back" : "nubs missing");
        ziv_test::park();
    });
    h.run_until_idle();
    EXPECT_FALSE(h.halted()) << h.halt_message();
    return g_log;
}

TEST(KernelSemaphoreWakeOrder, EachSignalWakesTheHighestPriorityWaiterFirstComeAmongEquals) {
    // In the mixed case b and d share the top priority and wake in order of arrival, then c at 20,
    // then a and e at 10. So a, the first to arrive, is only fourth to wake.
    const WakeCase cases[] = {
        {"lone waiter", {{"a", 20}}, {"a"}},
        {"higher priority arrives later", {{"a", 20}, {"b", 30}}, {"b", "a"}},
        {"equal priorities", {{"a", 25}, {"b", 25}, {"c", 25}}, {"a", "b", "c"}},
        {"mixed", {{"a", 10}, {"b", 30}, {"c", 20}, {"d", 30}, {"e", 10}}, {"b", "d", "c", "a", "e"}},
    };
    for (const WakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> expected = c.wakes;
        expected.push_back("status S 0x20001");
        expected.push_back("nubs back");
        EXPECT_EQ(wake_order(c.arrivals), expected);
    }
}

// A woken waiter of higher priority than the signaller runs before the
// signal returns; one of equal or lower priority waits for the signaller to
// block (here, its pause), the equal one behind it at its priority.
TEST(KernelSemaphoreWakeOrder, OnlyAHigherPriorityWaiterPreemptsTheSignaller) {
    struct Case {
        const char* name;
        uint32_t waiter_priority;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"higher", 30, {"woken", "signal returned 0x0"}},
        {"equal", 20, {"signal returned 0x0", "woken"}},
        {"lower", 10, {"signal returned 0x0", "woken"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_globals();
        // Static, so that the captureless boot body can read it. It is assigned on a line of its
        // own because an initialiser would run only for the first case.
        static uint32_t waiter_priority;
        waiter_priority = c.waiter_priority;
        ziv_test::KernelHarness h;
        h.boot([] {
            ziv_test::become_thread("signaller", 20);
            ZIV_semaphore_init(&g_sem);
            spawn(
                "waiter",
                +[](void*) {
                    ZIV_semaphore_wait(&g_sem);
                    note("woken");
                    ziv_test::park();
                },
                waiter_priority);
            ZIV_scheduler_pause(100);  // the waiter blocks in its wait
            ziv_status_t st = ZIV_semaphore_signal(&g_sem);
            note("signal returned " + hex(st));
            ZIV_scheduler_pause(100);
            ziv_test::park();
        });
        h.run_for(1000);  // the pauses leave the core idle before the end
        EXPECT_FALSE(h.halted()) << h.halt_message();
        EXPECT_EQ(g_log, c.log);
    }
}

// ---- Several semaphores ----

TEST_F(KernelSemaphore, SignalOfOneSemaphoreWakesAMultiWaiterAndTakesItOffTheOthers) {
    run([] {
        ziv_test::become_thread("init", kInitPriority);
        ZIV_semaphore_init(&g_a);
        ZIV_semaphore_init(&g_b);
        // The waiter w sleeps on A alone. It is there to show whether the signals of A below reach
        // it or go to the multi-waiter, which also queues on A.
        spawn(
            "w",
            +[](void*) {
                ZIV_semaphore_wait(&g_a);
                note("w woke");
                ziv_test::park();
            },
            20);
        spawn(
            "t",
            +[](void*) {
                // The list ends with a null pointer, and woken_by receives the semaphore whose
                // signal ended the wait.
                _ziv_semaphore* list[] = {&g_a, &g_b, nullptr};
                _ziv_semaphore* woken_by = nullptr;
                ziv_status_t st = ZIV_semaphore_wait_multiple(&woken_by, list);
                note("t " + hex(st) + " by " + name_of(woken_by));
                ziv_test::park();
            },
            30);
        note_status("A", &g_a);
        note_status("B", &g_b);
        // Wakes t, which outranks init and logs before the signal returns. A still reports 0x20004
        // because w sleeps there, while B is back to 0x20001.
        note("signal B " + hex(ZIV_semaphore_signal(&g_b)));
        note_status("A", &g_a);
        note_status("B", &g_b);
        // Had t stayed queued on A, its priority of 30 would put it ahead of w and it would
        // swallow this signal. Instead w wakes, and the second signal finds nobody and stays
        // pending.
        note("signal A " + hex(ZIV_semaphore_signal(&g_a)));
        note("signal A " + hex(ZIV_semaphore_signal(&g_a)));
        note_status("A", &g_a);
        note(all_nubs_free() ? "nubs back" : "nubs missing");
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"status A 0x20004", "status B 0x20004", "t 0x0 by B", "signal B 0x0",
                                               "status A 0x20004", "status B 0x20001", "w woke", "signal A 0x0",
                                               "signal A 0x20001", "status A 0x20003", "nubs back"}));
}

TEST_F(KernelSemaphore, MultiWaitTakesTheFirstPendingSignalAndLeavesNoClaimBehind) {
    run([] {
        ziv_test::become_thread("init", 30);
        ZIV_semaphore_init(&g_a);
        ZIV_semaphore_init(&g_b);
        ZIV_semaphore_init(&g_sem);
        _ziv_semaphore* list[] = {&g_sem, &g_a, &g_b, nullptr};
        _ziv_semaphore* woken_by = nullptr;

        // Only the last semaphore in the list is signalled, so the wait has to pass S and A before
        // it finds the signal on B.
        ZIV_semaphore_signal(&g_b);
        ziv_status_t st = ZIV_semaphore_wait_multiple(&woken_by, list);
        note("wait " + hex(st) + " by " + name_of(woken_by));
        // Reads the raw words, where a claim left on S or A would show as a nonzero value. All
        // three must be 0, because the wait also took B's signal.
        note("words " + std::to_string(g_sem.value) + std::to_string(g_a.value) + std::to_string(g_b.value));

        ZIV_semaphore_signal(&g_a);
        ZIV_semaphore_signal(&g_b);
        // A and B are both pending, and A stands earlier in the list. The wait takes A only, so
        // B's word keeps its 1 and the three words read 001.
        st = ZIV_semaphore_wait_multiple(&woken_by, list);
        note("wait " + hex(st) + " by " + name_of(woken_by));
        note("words " + std::to_string(g_sem.value) + std::to_string(g_a.value) + std::to_string(g_b.value));
        // A list that holds nothing but its terminator is refused with 0x80000001 and does not put
        // the caller to sleep.
        _ziv_semaphore* empty[] = {nullptr};
        note("empty list " + hex(ZIV_semaphore_wait_multiple(&woken_by, empty)));
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"wait 0x0 by B", "words 000", "wait 0x0 by A", "words 001",
                                               "empty list 0x80000001"}));
}

// ---- Time-outs ----

struct TimeoutCase {
    const char* name;
    bool signalled_before;
    int64_t timeout_us;
    int64_t signal_after_us;  // another thread signals then; -1 never
    ziv_status_t expected;
    uint64_t min_elapsed_us;
    uint64_t max_elapsed_us;
};

TimeoutCase g_timeout_case;
uint64_t g_elapsed_us;

TEST(KernelSemaphoreTimeout, WaitsEndBySignalOrTimeOut) {
    // A negative time is refused before any wait, but a zero time still takes a pending signal.
    // The upper bounds leave up to 100 us beyond the nominal time for the kernel's own work.
    const TimeoutCase cases[] = {
        {"negative time", false, -1, -1, ZIV_ST_INVALID_PARAMETER, 0, 5},
        {"zero on a pending signal", true, 0, -1, ZIV_ST_OK, 0, 5},
        {"zero on an empty semaphore", false, 0, -1, ZIV_ST_TIMEOUT, 0, 50},
        {"nobody signals", false, 1000, -1, ZIV_ST_TIMEOUT, 1000, 1100},
        {"signal before the time-out", false, 1000, 300, ZIV_ST_OK, 300, 400},
    };
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_globals();
        g_timeout_case = c;
        g_elapsed_us = 0;
        ziv_test::KernelHarness h;
        h.boot([] {
            ziv_test::become_thread("init", 30);
            ZIV_semaphore_init(&g_sem);
            if (g_timeout_case.signalled_before) ZIV_semaphore_signal(&g_sem);
            // The signaller has a lower priority than init, so its pause starts only when init is
            // asleep in the wait. The elapsed time is then close to signal_after_us.
            if (g_timeout_case.signal_after_us >= 0) {
                spawn(
                    "signaller",
                    +[](void*) {
                        ZIV_scheduler_pause(g_timeout_case.signal_after_us);
                        ZIV_semaphore_signal(&g_sem);
                        ziv_test::park();
                    },
                    20);
            }
            uint64_t start = now_us();
            note(hex(ZIV_semaphore_wait_timeout(&g_sem, g_timeout_case.timeout_us)));
            g_elapsed_us = now_us() - start;
            note_status("S", &g_sem);
            // The private time-out semaphore died with the call: a timer
            // left armed would signal a dead frame.
            uint64_t deadline = 0;
            // Checked before the pause below, because by the end of that pause a timer left armed
            // would have fired and would no longer be found.
            note(ZIV_timer_next_deadline(&deadline) == ZIV_ST_EMPTY ? "no timer left" : "timer left");
            // Three times the longest time-out, so any stale timer fires while the kernel still
            // runs and its effects can show up before the test ends.
            ZIV_scheduler_pause(3000);
            note(all_nubs_free() ? "nubs back" : "nubs missing");
            ziv_test::park();
        });
        h.run_for(10000);
        EXPECT_FALSE(h.halted()) << h.halt_message();
        // The semaphore ends at 0x20001 in every row: either its one signal was taken by the wait,
        // or there never was one.
        EXPECT_EQ(g_log, (std::vector<std::string>{hex(c.expected), "status S 0x20001", "no timer left", "nubs back"}));
        EXPECT_GE(g_elapsed_us, c.min_elapsed_us);
        EXPECT_LE(g_elapsed_us, c.max_elapsed_us);
    }
}

// A signal racing the time-out: a timer posts the semaphore about when the
// wait's time-out falls due. Whichever comes first ends the wait, and the
// other is kept: a post after the time-out leaves the semaphore signalled,
// never lost, and a time-out after the post leaves nothing armed.
_ziv_timer_call g_post;
// Offset of the post from the wait's time-out, negative for earlier. With -1 the post is set for
// 999 us, with 1 for 1001 us.
int64_t g_post_offset_us;
// Kept out of the log because at offset 0 either status is valid, and the log to expect depends on
// which one came.
ziv_status_t g_race_status;

TEST(KernelSemaphoreTimeout, ASignalRacingTheTimeOutIsNeitherLostNorTakenTwice) {
    // The boot body can use this local without capturing it because it is a constexpr integer
    // whose value alone is needed.
    constexpr int64_t kTimeoutUs = 1000;
    for (int64_t offset : {-1, 0, 1}) {
        SCOPED_TRACE("post " + std::to_string(offset) + " us from the time-out");
        reset_globals();
        g_post = {};
        g_post_offset_us = offset;
        ziv_test::KernelHarness h;
        h.boot([] {
            ziv_test::become_thread("init", 30);
            ZIV_semaphore_init(&g_sem);
            g_post.callback = +[](void*) { ZIV_semaphore_signal(&g_sem); };
            // The post must be armed before the wait, as init is asleep from then on and cannot
            // start it. The signal then comes from the timer callback, with no second thread
            // involved.
            ZIV_timer_call_after(&g_post, static_cast<uint64_t>(kTimeoutUs + g_post_offset_us));
            g_race_status = ZIV_semaphore_wait_timeout(&g_sem, kTimeoutUs);
            ZIV_scheduler_pause(3000);  // both timers are past
            note_status("S", &g_sem);
            uint64_t deadline = 0;
            // Here the check has to follow the pause: with offset 1 the post is still armed when
            // the wait times out, and an earlier look would report it as a timer left over.
            note(ZIV_timer_next_deadline(&deadline) == ZIV_ST_EMPTY ? "no timer left" : "timer left");
            note(all_nubs_free() ? "nubs back" : "nubs missing");
            ziv_test::park();
        });
        h.run_for(10000);
        EXPECT_FALSE(h.halted()) << h.halt_message();
        // The two allowed ends: the wait took the post and nothing is pending, or the wait timed
        // out first and the later post is still there to be taken.
        const std::vector<std::string> taken{"status S 0x20001", "no timer left", "nubs back"};
        const std::vector<std::string> kept{"status S 0x20003", "no timer left", "nubs back"};
        if (offset < 0) {
            EXPECT_EQ(g_race_status, ZIV_ST_OK);
            EXPECT_EQ(g_log, taken);
        } else if (offset > 0) {
            EXPECT_EQ(g_race_status, ZIV_ST_TIMEOUT);
            EXPECT_EQ(g_log, kept);
        } else {
            // The same instant: either order, but the post is consumed once.
            ASSERT_TRUE(g_race_status == ZIV_ST_OK || g_race_status == ZIV_ST_TIMEOUT) << hex(g_race_status);
            // A status of OK with the signal still pending would mean the post counted twice, and
            // a time-out without a pending signal would mean it was lost. Tying the log to the
            // status rules out both.
            EXPECT_EQ(g_log, g_race_status == ZIV_ST_OK ? taken : kept);
        }
    }
}

// ---- Priority changes and aborted waits ----

_ziv_thread* g_threads[3];

TEST_F(KernelSemaphore, PriorityChangeRepositionsTheWaiterOnEverySemaphore) {
    run([] {
        ziv_test::become_thread("init", kInitPriority);
        ZIV_semaphore_init(&g_sem);
        ZIV_semaphore_init(&g_b);
        // Shared by a and b, which differ only in the tag passed as their argument. The tags are
        // string literals, so they stay valid for as long as the threads run.
        auto waiter = +[](void* tag) {
            ZIV_semaphore_wait(&g_sem);
            note(static_cast<const char*>(tag));
            ziv_test::park();
        };
        // The const_cast only fits the tag to the void pointer argument. The thread casts it back
        // to const and never writes through it.
        g_threads[0] = spawn("a", waiter, 20, const_cast<char*>("a"));
        g_threads[1] = spawn("b", waiter, 30, const_cast<char*>("b"));
        g_threads[2] = spawn(
            "m",
            +[](void*) {
                _ziv_semaphore* list[] = {&g_b, &g_sem, nullptr};
                _ziv_semaphore* woken_by = nullptr;
                ZIV_semaphore_wait_multiple(&woken_by, list);
                note(std::string("m by ") + name_of(woken_by));
                ziv_test::park();
            },
            25);
        // Queue on S was b, m, a; a moves to the top, b to the end. On B, m
        // is alone and stays where it is.
        set_base_priority(g_threads[0], 40);
        // The new priorities are a 40, m 26 and b 10, so S must now wake a, m, b instead of b, m,
        // a. Even the lowest stays above init's 5, and each woken thread still logs at once.
        set_base_priority(g_threads[1], 10);
        set_base_priority(g_threads[2], 26);
        for (int i = 0; i < 3; ++i) ZIV_semaphore_signal(&g_sem);
        // The answer 0x20001 shows that m, woken through S, is no longer queued on B.
        note("signal B " + hex(ZIV_semaphore_signal(&g_b)));
        note(all_nubs_free() ? "nubs back" : "nubs missing");
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"a", "m by S", "b", "signal B 0x20001", "nubs back"}));
}

TEST_F(KernelSemaphore, AbortedWaitAnswersWaitAbortedAndLeavesEverySemaphore) {
    run([] {
        ziv_test::become_thread("init", kInitPriority);
        ZIV_semaphore_init(&g_a);
        ZIV_semaphore_init(&g_b);
        spawn(
            "w",
            +[](void*) {
                note("w " + hex(ZIV_semaphore_wait(&g_a)));
                ziv_test::park();
            },
            20);
        g_threads[0] = spawn(
            "t",
            +[](void*) {
                _ziv_semaphore* list[] = {&g_a, &g_b, nullptr};
                _ziv_semaphore* woken_by = nullptr;
                note("t " + hex(ZIV_semaphore_wait_multiple(&woken_by, list)));
                note("t again " + hex(ZIV_semaphore_try(&g_b)));
                ziv_test::park();
            },
            30);
        // The abort is made with the scheduler lock held. It only reports whether a switch is due,
        // and the reschedule follows after the lock has been given back.
        ziv_status_t token = ziv_sched_lock();
        bool preempt = ziv_semaphore_abort_wait(g_threads[0]);
        ziv_sched_unlock(token);
        // The aborted thread t outranks init, so it runs here and logs both its lines before init
        // reads the status of A and B.
        if (preempt) _ziv_scheduler_reschedule();
        note_status("A", &g_a);
        note_status("B", &g_b);
        // The wait of w on A must survive the abort of t, so this signal has to reach w, which
        // then returns 0x0.
        ZIV_semaphore_signal(&g_a);
        note(all_nubs_free() ? "nubs back" : "nubs missing");
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"t 0x80020011", "t again 0x80000006", "status A 0x20004",
                                               "status B 0x20001", "w 0x0", "nubs back"}));
}

// ---- Registry and nub pool ----

_ziv_semaphore g_many[20];

TEST_F(KernelSemaphore, RegistryGrowsAndForgetsUninitialisedSemaphores) {
    // Static so that the captureless body can fill them, and cleared because statics keep their
    // contents if the test is repeated in one process.
    static std::vector<ziv_status_t> s_inits, s_uninits;
    s_inits.clear();
    s_uninits.clear();
    run([] {
        ziv_test::become_thread("init", 30);
        for (auto& sem : g_many) s_inits.push_back(ZIV_semaphore_init(&sem));
        // Takes out every second entry, indices 0 to 18, which is ten removals spread through the
        // registry rather than at one end.
        for (int i = 0; i < 20; i += 2) s_uninits.push_back(ZIV_semaphore_uninit(&g_many[i]));
        // A semaphore already removed and one never initialised both get 0x8000000c, so uninit
        // reports an unknown semaphore instead of stopping the system.
        note("again " + hex(ZIV_semaphore_uninit(&g_many[0])));
        note("never " + hex(ZIV_semaphore_uninit(&g_sem)));
        note("reinit " + hex(ZIV_semaphore_init(&g_many[0])));
        note("reinit " + hex(ZIV_semaphore_init(&g_sem)));
        // Mixes an entry present since the first round with two added after the removals, to show
        // that old and new entries can both still be found.
        for (_ziv_semaphore* sem : {&g_many[19], &g_sem, &g_many[0]}) note("uninit " + hex(ZIV_semaphore_uninit(sem)));
        ziv_test::park();
    });
    EXPECT_EQ(s_inits, std::vector<ziv_status_t>(20, ZIV_ST_OK));
    EXPECT_EQ(s_uninits, std::vector<ziv_status_t>(10, ZIV_ST_OK));
    EXPECT_EQ(g_log, (std::vector<std::string>{"again 0x8000000c", "never 0x8000000c", "reinit 0x0", "reinit 0x0",
                                               "uninit 0x0", "uninit 0x0", "uninit 0x0"}));
}

TEST_F(KernelSemaphore, PreallocateGrowsThePoolByWholeChunks) {
    // One array holds both statuses and pool counts. The comparisons after the run tell which
    // entry is which.
    static uint32_t s_counts[6];
    run([] {
        ziv_test::become_thread("init", 30);
        // The two arguments are multiplied, so 0 times 5 asks for no nubs. The call succeeds and
        // the pool stays empty.
        s_counts[0] = ZIV_semaphore_preallocate(0, 5);
        s_counts[1] = _ziv_semaphore_free_nubs.num_nubs;
        // Three times three asks for 9 nubs, and the pool grows by a whole chunk to 16.
        s_counts[2] = ZIV_semaphore_preallocate(3, 3);
        s_counts[3] = _ziv_semaphore_free_nubs.num_nubs;
        // Four times four asks for exactly the 16 nubs already free, so the pool must not grow. A
        // needless second chunk would raise the free count to 32.
        ZIV_semaphore_preallocate(4, 4);
        s_counts[4] = _ziv_semaphore_free_nubs.num_free_nubs;
        // More than the whole heap holds.
        s_counts[5] = ZIV_semaphore_preallocate(1u << 24, 1);
        ziv_test::park();
    });
    EXPECT_EQ(s_counts[0], ZIV_ST_OK);
    EXPECT_EQ(s_counts[1], 0u);
    EXPECT_EQ(s_counts[2], ZIV_ST_OK);
    EXPECT_EQ(s_counts[3], 16u);
    EXPECT_EQ(s_counts[4], 16u);
    // The last request is for 16,777,216 nubs, and it must fail with a status instead of stopping
    // the system.
    EXPECT_EQ(s_counts[5], ZIV_ST_NO_MEMORY);
}

// Takes the whole kernel heap in blocks the size of a nub chunk.
void exhaust_kernel_heap() {
    // The blocks are never given back, so the kernel heap stays exhausted for the rest of the run.
    // Smaller pieces may remain, but none that can hold 256 bytes.
    while (_ziv_libc_malloc(256) != nullptr) {}
}

TEST_F(KernelSemaphore, WithoutNubMemoryMultiWaitsFailAtOnceAndLoneWaitsStillSleep) {
    run([] {
        ziv_test::become_thread("init", 30);
        ZIV_semaphore_init(&g_a);
        ZIV_semaphore_init(&g_b);
        ZIV_semaphore_init(&g_sem);
        // Created while the heap still has room, but at a priority below init's, so it does not
        // signal before init sleeps in the lone wait at the end.
        spawn(
            "signaller",
            +[](void*) {
                ZIV_semaphore_signal(&g_sem);
                ziv_test::park();
            },
            20);
        exhaust_kernel_heap();
        _ziv_semaphore* list[] = {&g_a, &g_b, nullptr};
        _ziv_semaphore* woken_by = nullptr;
        // This wait fails with 0x80000005 instead of sleeping, and both semaphores must then read
        // 0x20001, with no trace of a half-made wait.
        note("multi " + hex(ZIV_semaphore_wait_multiple(&woken_by, list)));
        note_status("A", &g_a);
        note_status("B", &g_b);
        // A single thread waiting on a single semaphore needs no nub from the pool, so it can
        // still sleep and be woken with the heap exhausted.
        note("lone " + hex(ZIV_semaphore_wait(&g_sem)));
        ziv_test::park();
    });
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"multi 0x80000005", "status A 0x20001", "status B 0x20001", "lone 0x0"}));
}

// ---- Contract violations ----

struct StopCase {
    const char* name;
    void (*body)();
    // Part of the asserted condition as it appears in the halt message. It ties each case to its
    // own check, so a halt for another reason does not pass.
    const char* assertion;
};

TEST(KernelSemaphoreStops, ContractViolationsStopTheSystem) {
    const StopCase cases[] = {
        {"init of a registered semaphore",
         [] {
             ZIV_semaphore_init(&g_sem);
             ZIV_semaphore_init(&g_sem);
         },
         "ZIV_ST_NOT_FOUND == result"},
        {"uninit with a waiter",
         [] {
             ZIV_semaphore_init(&g_sem);
             // The waiter outranks init, 30 against 20, so it is already asleep on the semaphore
             // when init reaches the uninit. It needs no park after the wait, since the system
             // stops before anything wakes it.
             spawn(
                 "w", +[](void*) { ZIV_semaphore_wait(&g_sem); }, 30);
             ZIV_semaphore_uninit(&g_sem);
         },
         "0 == _ziv_semaphore_value_get_waiter(value)"},
        {"uninit with several waiters",
         [] {
             ZIV_semaphore_init(&g_sem);
             spawn(
                 "w1", +[](void*) { ZIV_semaphore_wait(&g_sem); }, 30);
             spawn(
                 "w2", +[](void*) { ZIV_semaphore_wait(&g_sem); }, 30);
             ZIV_semaphore_uninit(&g_sem);
         },
         "0 == _ziv_semaphore_value_get_waiter(value)"},
    };
    // Carries the case's function to the boot body, which captures nothing. It is set anew for
    // each case before the boot.
    static void (*s_body)();
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_globals();
        s_body = c.body;
        ziv_test::KernelHarness h;
        h.boot([] {
            ziv_test::become_thread("init", 20);
            s_body();
            ziv_test::park();
        });
        h.run_until_idle();
        // Uses ASSERT, not EXPECT, because the reason and message checked next mean nothing if the
        // kernel did not halt.
        ASSERT_TRUE(h.halted());
        EXPECT_EQ(h.halt_reason(), 4u);
        EXPECT_NE(h.halt_message().find("ASSERTION FAILED: semaphore:"), std::string::npos) << h.halt_message();
        EXPECT_NE(h.halt_message().find(c.assertion), std::string::npos) << h.halt_message();
    }
}

}  // namespace
