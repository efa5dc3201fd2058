// Kernel locks on the simulated core: ownership answers, priority
// inheritance while a higher-priority thread waits, the choice of waiter on
// release, the no-hand-off option and aborted waits. Threads record what they
// see in a host-side log that the test reads after the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sched/sched.h"
#include "testing/harness.h"
#include "ziv/lock.h"
#include "ziv/thread.h"

namespace {

using ziv_test::hex;
using ziv_test::spawn;

std::vector<std::string> g_log;
_ziv_lock g_lock;

void note(const std::string& line) { g_log.push_back(line); }

uint64_t effective_priority(_ziv_thread* t) {
    uint64_t value = 0;
    ZIV_thread_get_attribute(t, ZIV_THREAD_ATTR_EFFECTIVE_PRIORITY, &value);
    return value;
}

// Lowering the caller's base priority lets every higher thread run first.
void set_base_priority(uint32_t priority) {
    ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_BASE_PRIORITY, priority);
}

uint64_t word_of(_ziv_thread* owner, uint64_t flags) { return reinterpret_cast<uintptr_t>(owner) | flags; }

class KernelLock : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        g_lock = {};
    }
    void run(std::function<void()> body) {
        h.boot(std::move(body));
        h.run_until_idle();
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }
    ziv_test::KernelHarness h;
};

TEST_F(KernelLock, OwnerRelockAndForeignUnlockLeaveOwnershipAlone) {
    static _ziv_thread* s_init;
    run([] {
        ziv_test::become_thread("init", 30);
        s_init = _ziv_thread_get_current_thread_pointer();
        ZIV_lock_init(&g_lock);
        note("lock " + hex(ZIV_lock_lock(&g_lock)));
        note("relock " + hex(ZIV_lock_lock(&g_lock)));
        note("try " + hex(ZIV_lock_try(&g_lock)));
        spawn(
            "other",
            +[](void*) {
                note("other try " + hex(ZIV_lock_try(&g_lock)));
                note("other unlock " + hex(ZIV_lock_unlock(&g_lock)));
                note(std::string("still init's ") + (ZIV_lock_owner(&g_lock) == s_init ? "yes" : "no"));
                ziv_test::park();
            },
            40);
        // One unlock frees the lock despite the second take.
        note("unlock " + hex(ZIV_lock_unlock(&g_lock)));
        note("word " + std::to_string(g_lock.word));
        note("unlock free " + hex(ZIV_lock_unlock(&g_lock)));
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"lock 0x0", "relock 0x20002", "try 0x20002", "other try 0x80000006",
                                               "other unlock 0x80000006", "still init's yes", "unlock 0x0", "word 0",
                                               "unlock free 0x80000006"}));
}

TEST_F(KernelLock, OwnerFromStartupContextIsFour) {
    static uint64_t s_owner, s_word;
    run([] {
        ZIV_lock_lock(&g_lock);
        s_owner = reinterpret_cast<uintptr_t>(ZIV_lock_owner(&g_lock));
        s_word = g_lock.word;
        ZIV_lock_unlock(&g_lock);
        ziv_test::become_thread("init", 30);
        ziv_test::park();
    });
    EXPECT_EQ(s_owner, 4u);
    EXPECT_EQ(s_word, 4u);
    EXPECT_EQ(g_lock.word, 0u);
}

// L (10) holds the lock when H (50) asks for it: L runs at 50, ahead of M
// (30), until it unlocks, then falls back to 10 at once and H takes over.
TEST_F(KernelLock, OwnerRunsAtWaiterPriorityUntilItUnlocks) {
    static _ziv_thread* s_low;
    run([] {
        ziv_test::become_thread("init", 62);
        s_low = spawn(
            "L",
            +[](void*) {
                ZIV_lock_lock(&g_lock);
                note("L locked");
                spawn(
                    "H",
                    +[](void*) {
                        note("H asks");
                        ZIV_lock_lock(&g_lock);
                        note("H got it; L at " + std::to_string(effective_priority(s_low)));
                        ZIV_lock_unlock(&g_lock);
                        ziv_test::park();
                    },
                    50);
                note("L at " + std::to_string(effective_priority(s_low)) +
                     (g_lock.word == word_of(s_low, ZIV_LOCK_WAITERS) ? " with waiter bit" : " without"));
                spawn(
                    "M",
                    +[](void*) {
                        note("M runs");
                        ziv_test::park();
                    },
                    30);
                note("L unlocks");
                ZIV_lock_unlock(&g_lock);
                note("L back at " + std::to_string(effective_priority(s_low)));
                ziv_test::park();
            },
            10);
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"L locked", "H asks", "L at 50 with waiter bit", "L unlocks",
                                               "H got it; L at 10", "M runs", "L back at 10"}));
}

// Waiters block in the order 10, first 40, second 40 on a lock that init holds.
void block_waiters_10_40_40(ziv_thread_entry_t waiter) {
    ZIV_lock_lock(&g_lock);
    spawn("w10", waiter, 10, const_cast<char*>("w10"));
    set_base_priority(5);  // w10 runs and blocks
    set_base_priority(62);
    spawn("w40a", waiter, 40, const_cast<char*>("w40a"));
    spawn("w40b", waiter, 40, const_cast<char*>("w40b"));
    set_base_priority(5);  // both 40s run and block, in creation order
}

void waiter_noting_word(void* name) {
    ZIV_lock_lock(&g_lock);
    uint64_t flags = g_lock.word & ZIV_LOCK_FLAGS;
    note(std::string(static_cast<const char*>(name)) + " flags " + std::to_string(flags));
    ZIV_lock_unlock(&g_lock);
    ziv_test::park();
}

TEST_F(KernelLock, UnlockHandsToEarliestOfHighestWaitersAndKeepsWaiterBit) {
    static uint64_t s_priority_while_waited;
    run([] {
        ziv_test::become_thread("init", 62);
        block_waiters_10_40_40(waiter_noting_word);
        s_priority_while_waited = effective_priority(nullptr);
        note("init unlocks");
        ZIV_lock_unlock(&g_lock);
        note("init at " + std::to_string(effective_priority(nullptr)));
        ziv_test::park();
    });
    EXPECT_EQ(s_priority_while_waited, 40u);
    // Each release hands over directly; bit 0 stays while two or more waited.
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"init unlocks", "w40a flags 1", "w40b flags 1", "w10 flags 0", "init at 5"}));
    EXPECT_EQ(g_lock.word, 0u);
}

// A waiter raised above the owner after it blocked lends nothing more (the
// owner is only re-evaluated on contention), yet it still takes over as soon
// as the lock is handed to it.
TEST_F(KernelLock, WokenWaiterAboveReleaserRunsAtOnce) {
    run([] {
        ziv_test::become_thread("init", 62);
        ZIV_lock_lock(&g_lock);
        _ziv_thread* waiter = spawn(
            "w10",
            +[](void*) {
                ZIV_lock_lock(&g_lock);
                note("w10 got it");
                ZIV_lock_unlock(&g_lock);
                ziv_test::park();
            },
            10);
        set_base_priority(5);  // w10 blocks
        set_base_priority(10);
        ZIV_thread_set_attribute(waiter, ZIV_THREAD_ATTR_BASE_PRIORITY, 50);
        note("init at " + std::to_string(effective_priority(nullptr)) + ", waiter at " +
             std::to_string(effective_priority(waiter)));
        ZIV_lock_unlock(&g_lock);
        note("init after unlock");
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"init at 10, waiter at 50", "w10 got it", "init after unlock"}));
}

// With bit 1 the lock is left free on release: the woken waiter competes
// again, so a releaser of higher priority can take the lock straight back.
TEST_F(KernelLock, NoHandOffLockLetsReleaserRetake) {
    static _ziv_thread* s_waiter;
    run([] {
        ziv_test::become_thread("init", 62);
        g_lock.word = ZIV_LOCK_NO_HANDOFF;
        ZIV_lock_lock(&g_lock);
        s_waiter = spawn(
            "w40",
            +[](void*) {
                note("w40 asks");
                ZIV_lock_lock(&g_lock);
                note(std::string("w40 got it, word ") +
                     (g_lock.word == word_of(s_waiter, ZIV_LOCK_NO_HANDOFF) ? "owner|2" : "other"));
                ZIV_lock_unlock(&g_lock);
                ziv_test::park();
            },
            40);
        set_base_priority(5);  // w40 blocks
        set_base_priority(62);
        ZIV_lock_unlock(&g_lock);
        note(std::string("released, word ") + (g_lock.word == ZIV_LOCK_NO_HANDOFF ? "2" : "other"));
        note("retake " + hex(ZIV_lock_try(&g_lock)));
        set_base_priority(5);  // w40 finds it taken and waits again
        note("init unlocks");
        ZIV_lock_unlock(&g_lock);
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"w40 asks", "released, word 2", "retake 0x0", "init unlocks",
                                               "w40 got it, word owner|2"}));
    EXPECT_EQ(g_lock.word, ZIV_LOCK_NO_HANDOFF);
}

// What an aborting party does: take the waiter off the lock-wait list, mark
// the wait aborted and make it runnable.
void abort_lock_wait(_ziv_thread* t) {
    ziv_status_t token = ziv_sched_lock();
    ziv_tq_remove(&_ziv_sched.lock_waiters, t);
    t->rt_wait_aborted = 1;
    bool preempt = ziv_thread_make_runnable(t);
    ziv_sched_unlock(token);
    if (preempt) _ziv_scheduler_reschedule();
}

// The waiter, woken by the abort, still finds init owning the lock: it gives
// up with 0x80020011 and init stops borrowing its priority.
TEST_F(KernelLock, AbortedWaitAnswersWaitAbortedAndReturnsBorrowedPriority) {
    static _ziv_thread* s_init;
    run([] {
        ziv_test::become_thread("init", 62);
        s_init = _ziv_thread_get_current_thread_pointer();
        ZIV_lock_lock(&g_lock);
        _ziv_thread* waiter = spawn(
            "w40",
            +[](void*) {
                note("w40 lock " + hex(ZIV_lock_lock(&g_lock)));
                note(std::string("owner ") + (ZIV_lock_owner(&g_lock) == s_init ? "init" : "other") + ", init at " +
                     std::to_string(effective_priority(s_init)));
                ZIV_thread_set_attribute(s_init, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_RUNNABLE);
                ziv_test::park();
            },
            40);
        set_base_priority(5);  // w40 blocks
        note("init at " + std::to_string(effective_priority(nullptr)));
        abort_lock_wait(waiter);
        ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_SUSPENDED);
        note("unlock " + hex(ZIV_lock_unlock(&g_lock)));
        ziv_test::park();
    });
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"init at 40", "w40 lock 0x80020011", "owner init, init at 5", "unlock 0x0"}));
    EXPECT_EQ(g_lock.word, 0u);
}

}  // namespace
