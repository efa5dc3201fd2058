// Condition variables, mutex initialisation, the one-waiter wake and the
// timed workloop sleep, on the simulated core.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/harness.h"
#include "ziv/thread.h"
#include "ziv/thread_cond.h"
#include "ziv/timer.h"
#include "ziv/workloop_wait.h"

namespace {

using ziv_test::hex;
using ziv_test::spawn;

// Checks blocking and waking by letting threads of different priority append lines to one log and
// comparing the whole log, so the order of execution is asserted along with the results. Thread
// entries are plain function pointers that capture nothing, so the log, mutex, condition, wait
// word and workloop are globals, reset by SetUp before each test. Larger priority numbers run
// first: a thread spawned above the body's 30 runs until it blocks, one spawned below it waits
// until the body pauses or parks.
std::vector<std::string> g_log;
mtx_t g_mutex;
cnd_t g_cond;
// The tests use its address as a wait object; its value plays no part.
int g_word;
_ziv_workloop g_loop;

void note(const std::string& line) { g_log.push_back(line); }
bool owned_by_caller(mtx_t* m) { return ZIV_lock_owner(&m->lock) == _ziv_thread_get_current_thread_pointer(); }
uint64_t now_us() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }

class ThreadCond : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        g_mutex = {};
        g_cond = {};
        g_word = 0;
        g_loop = {};
    }
    // A halt fails the test here, so a test that expects one calls the harness directly. The times
    // passed exceed the body's own pauses: 1000 against 4 x 10, and 3000 against 700 + 1000.
    void run(std::function<void()> body, uint64_t us = 0) {
        h.run_as_thread(std::move(body), us, 30);
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }
    ziv_test::KernelHarness h;
};

// The waiter holds a recursive mutex three times: the wait gives it up
// entirely (the signaller, below it, takes it with one lock) and the waiter
// holds it three times again afterwards.
TEST_F(ThreadCond, WaitUnderARecursiveMutexHeldThreeTimes) {
    run([] {
        mtx_init(&g_mutex, ZIV_MTX_PLAIN | ZIV_MTX_RECURSIVE);
        spawn(
            "waiter",
            +[](void*) {
                for (int i = 0; i < 3; ++i) mtx_lock(&g_mutex);
                // cnd_wait saves the count 3 and zeroes it, so its single mtx_unlock frees the
                // lock. Relocking makes the count 1, and the saved 3 then replaces it.
                note("wait " + std::to_string(cnd_wait(&g_cond, &g_mutex)) + " recursion " +
                     std::to_string(g_mutex.recursion) + (owned_by_caller(&g_mutex) ? " owned" : " free"));
                for (int i = 0; i < 3; ++i) mtx_unlock(&g_mutex);
                note(std::string("after three unlocks ") + (ZIV_lock_owner(&g_mutex.lock) ? "held" : "free"));
                ziv_test::park();
            },
            40);
        // Would block if the waiter had kept any of its three levels.
        note("signaller lock " + std::to_string(mtx_lock(&g_mutex)));
        cnd_signal(&g_cond);
        // The woken waiter now blocks on the mutex still held here, so this line precedes its
        // result in the log.
        note("signalled");
        mtx_unlock(&g_mutex);
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"signaller lock 0", "signalled", "wait 0 recursion 3 owned",
                                               "after three unlocks free"}));
}

TEST_F(ThreadCond, WaitWithoutOwningTheMutexFailsAtOnce) {
    run([] {
        mtx_init(&g_mutex, ZIV_MTX_PLAIN);
        // The ownership check comes before a wait object is named, so the caller neither blocks
        // nor touches the mutex.
        note("wait " + std::to_string(cnd_wait(&g_cond, &g_mutex)));
        note(std::string("plain recursion marker ") + (g_mutex.recursion == ZIV_MTX_NO_RECURSION ? "yes" : "no"));
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"wait 3", "plain recursion marker yes"}));
}

TEST_F(ThreadCond, TimedMutexTypeStopsTheCore) {
    h.run_as_thread([] { mtx_init(&g_mutex, ZIV_MTX_PLAIN | ZIV_MTX_TIMED); });
    ASSERT_TRUE(h.halted());
    // The timed bit is inside the mask of known types, so the known-type check would accept this
    // combination. Matching the text ties the halt to the separate timed assertion.
    EXPECT_NE(h.halt_message().find("(type & ZIV_MTX_TIMED) == 0"), std::string::npos) << h.halt_message();
}

void waiter(void* name) {
    // The same two steps as in cnd_wait, without a mutex: the object has to be named before the
    // state change that blocks.
    ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_WAIT_OBJECT, reinterpret_cast<uintptr_t>(&g_word));
    ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_WAIT_OBJECT);
    note(std::string(static_cast<const char*>(name)) + " woke");
    ziv_test::park();
}

// Wake-one takes the best waiter; equals go in waiting order; with nobody
// left it answers 0x20001. Broadcast wakes the rest.
TEST_F(ThreadCond, WakeOneTakesTheHighestPriorityWaiterFirst) {
    run(
        [] {
            spawn("a", waiter, 20, const_cast<char*>("a20"));
            spawn("b", waiter, 25, const_cast<char*>("b25"));
            spawn("c", waiter, 25, const_cast<char*>("c25"));
            spawn("d", waiter, 22, const_cast<char*>("d22"));
            ZIV_scheduler_pause(10);  // all four block
            // The body at 30 outranks the woken thread, so the result is logged first and "b25
            // woke" follows during the next pause.
            note("one " + hex(_ziv_thread_wake_one(&g_word)));
            ZIV_scheduler_pause(10);
            note("one " + hex(_ziv_thread_wake_one(&g_word)));
            ZIV_scheduler_pause(10);
            // a20 and d22 are left; both become ready, and d22 runs first by priority.
            note("all " + hex(_ziv_thread_wake_all(&g_word)));
            ZIV_scheduler_pause(10);
            note("one " + hex(_ziv_thread_wake_one(&g_word)));
            ziv_test::park();
        },
        1000);
    EXPECT_EQ(g_log, (std::vector<std::string>{"one 0x0", "b25 woke", "one 0x0", "c25 woke", "all 0x0", "d22 woke",
                                               "a20 woke", "one 0x20001"}));
}

uint32_t sleep_in_gate(void*) {
    uint64_t start = now_us();
    ziv_status_t st = ZIV_workloop_sleep_timeout(&g_loop, &g_word, 500);
    // Rounding down to whole hundreds absorbs small delays: 537 would be logged as 500.
    note("timed " + hex(st) + " after " + std::to_string((now_us() - start) / 100 * 100) + " in gate " +
         std::to_string(ZIV_workloop_in_gate(&g_loop)) + " count " + std::to_string(g_loop.gate_count));
    // Starts at about 500 and would expire at about 1000; the body's wake at about 700 comes
    // first.
    st = ZIV_workloop_sleep_timeout(&g_loop, &g_word, 500);
    note("woken " + hex(st));
    return 0;
}

// A sleep whose time runs out answers 0x8000000F with the gate back; one
// woken in time answers 0, and its cancelled timer does not fire later.
TEST_F(ThreadCond, TimedWorkloopSleepEndsByTimeOutOrWake) {
    run(
        [] {
            ASSERT_EQ(ZIV_workloop_init(&g_loop, "loop", nullptr, 4096, 20), ZIV_ST_OK);
            spawn(
                "sleeper",
                +[](void*) {
                    note("current " + std::to_string(ZIV_workloop_is_current_thread(&g_loop)));
                    ZIV_workloop_run_gated(&g_loop, sleep_in_gate, nullptr);
                    ziv_test::park();
                },
                40);
            ZIV_scheduler_pause(700);  // the first sleep has timed out
            // The sleeper at 40 preempts the body inside this call, so "woken 0x0" is logged
            // before "wake 0x0".
            note("wake " + hex(_ziv_thread_wake_one(&g_word)));
            // Runs to about 1700, past the 1000 at which the second sleep's timer would have
            // expired.
            ZIV_scheduler_pause(1000);
            note("in gate here " + std::to_string(ZIV_workloop_in_gate(&g_loop)));
            ziv_test::park();
        },
        3000);
    EXPECT_EQ(g_log, (std::vector<std::string>{"current 0", "timed 0x8000000f after 500 in gate 1 count 1", "woken 0x0",
                                               "wake 0x0", "in gate here 0"}));
}

}  // namespace
