// The thread layer on the simulated core: mutexes with and without a
// recursion count, the once flag, and thread-specific data keys and slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/harness.h"
#include "ziv/heap.h"
#include "ziv/thread.h"
#include "ziv/thread_mutex.h"

namespace {

using ziv_test::spawn;

// Runs each scenario on a freshly booted harness and checks the results it leaves in a log or in
// static variables, which thread entries can reach without captures. A body begins in the start-up
// context and turns into a thread with become_thread. Interleavings are steered by priority: a
// body at 62 keeps a spawned thread at 40 waiting until it lowers itself to 5, while a body at 30
// is preempted at once. Bodies end by parking, and the checks follow once the core is idle.
std::vector<std::string> g_log;
mtx_t g_mutex;

void note(const std::string& line) { g_log.push_back(line); }

void set_base_priority(uint32_t priority) {
    ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_BASE_PRIORITY, priority);
}

bool owned_by_caller(mtx_t* m) { return ZIV_lock_owner(&m->lock) == _ziv_thread_get_current_thread_pointer(); }

class ThreadLayer : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        g_mutex = {};
    }
    // Leaves the halt check to the tests, since one of them expects the core to stop.
    void run(std::function<void()> body) {
        h.boot(std::move(body));
        h.run_until_idle();
    }
    ziv_test::KernelHarness h;
};

TEST_F(ThreadLayer, NonCountingMutexRefusesReentryAndFreesOnOneUnlock) {
    run([] {
        ziv_test::become_thread("init", 30);
        // Set by hand in place of mtx_init; the zeroed mutex from SetUp would count recursion.
        g_mutex.recursion = ZIV_MTX_NO_RECURSION;
        note("lock " + std::to_string(mtx_lock(&g_mutex)));
        // The kernel lock reports that the caller already owns it. Without a count there is
        // nothing to record, so this is a failure and the first lock stays in force.
        note("again " + std::to_string(mtx_lock(&g_mutex)));
        note("unlock " + std::to_string(mtx_unlock(&g_mutex)));
        note(std::string("free ") + (ZIV_lock_owner(&g_mutex.lock) == nullptr ? "yes" : "no"));
        // A free lock has no owner, so the ownership check refuses this before the kernel lock is
        // touched.
        note("unlock free " + std::to_string(mtx_unlock(&g_mutex)));
        ziv_test::park();
    });
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_log, (std::vector<std::string>{"lock 0", "again 3", "unlock 0", "free yes", "unlock free 3"}));
    EXPECT_EQ(g_mutex.recursion, ZIV_MTX_NO_RECURSION);
}

// init takes a counting mutex three times; a waiter of higher priority gets
// it only on the third unlock, and a non-owner's unlock is refused.
TEST_F(ThreadLayer, CountingMutexNeedsAsManyUnlocksAsLocks) {
    run([] {
        ziv_test::become_thread("init", 62);
        // The zeroed mutex counts from 0, so three locks give 3.
        for (int i = 0; i < 3; ++i) mtx_lock(&g_mutex);
        note("count " + std::to_string(g_mutex.recursion));
        spawn(
            "w40",
            +[](void*) {
                // init still owns the mutex; the refusal leaves the count at 3.
                note("w40 unlock " + std::to_string(mtx_unlock(&g_mutex)));
                int st = mtx_lock(&g_mutex);
                note("w40 lock " + std::to_string(st) + ", count " + std::to_string(g_mutex.recursion));
                mtx_unlock(&g_mutex);
                ziv_test::park();
            },
            40);
        // Dropping below 40 lets w40 run now: it logs its refused unlock, then blocks in mtx_lock.
        set_base_priority(5);  // w40 waits for the mutex
        for (int i = 1; i <= 3; ++i) {
            note("unlock " + std::to_string(i) + (owned_by_caller(&g_mutex) ? " owned" : " not owned"));
            // The count goes 3, 2, 1, 0, and the kernel lock is released on the step from 1 to 0.
            // w40 then runs at once, so its line comes before "after".
            mtx_unlock(&g_mutex);
        }
        note(std::string("after: ") + (owned_by_caller(&g_mutex) ? "owned" : "not owned"));
        ziv_test::park();
    });
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_log, (std::vector<std::string>{"count 3", "w40 unlock 3", "unlock 1 owned", "unlock 2 owned",
                                               "unlock 3 owned", "w40 lock 0, count 1", "after: not owned"}));
    EXPECT_EQ(g_mutex.recursion, 0u);
    EXPECT_EQ(g_mutex.lock.word, 0u);
}

TEST_F(ThreadLayer, NullMutexStopsWithAssertion) {
    run([] {
        ziv_test::become_thread("init", 30);
        mtx_lock(nullptr);
        ziv_test::park();
    });
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), 4u);
    EXPECT_NE(h.halt_message().find("ASSERTION FAILED: thread_mutex:"), std::string::npos) << h.halt_message();
    // The failed expression stands on a line of its own in the message, which shows that the null
    // check stopped the call before the lock was used.
    EXPECT_NE(h.halt_message().find("\n\tmtx != NULL\n"), std::string::npos) << h.halt_message();
}

// Two threads race through the same once flag; the function runs once, and
// the second caller returns only after it has finished.
TEST_F(ThreadLayer, CallOnceRunsTheFunctionOnce) {
    static once_flag s_flag;
    static int s_calls;
    // Statics outlive the test, so the flag is cleared in case the test is repeated in one
    // process.
    s_flag = {};
    s_calls = 0;
    run([] {
        ziv_test::become_thread("init", 62);
        spawn(
            "second",
            +[](void*) {
                note("second calls");
                // Sees the flag unset and blocks on its mutex. Once it has the mutex it tests the
                // flag again and skips this function, which would have made the count 2.
                call_once(
                    &s_flag, +[] { ++s_calls; });
                note("second done, calls " + std::to_string(s_calls));
                ziv_test::park();
            },
            40);
        call_once(
            &s_flag, +[] {
                // Runs with the flag's mutex held and the flag still unset, so the second caller
                // has to wait rather than return early.
                set_base_priority(5);  // the second caller arrives while the function runs
                ++s_calls;
                note("function ran");
            });
        note("init done");
        ziv_test::park();
    });
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_log, (std::vector<std::string>{"second calls", "function ran", "second done, calls 1", "init done"}));
    EXPECT_EQ(s_flag.called, 1);
}

TEST_F(ThreadLayer, SeventeenthKeyIsRefused) {
    static std::vector<int> s_keys;
    static int s_seventeenth, s_null;
    s_keys.clear();
    run([] {
        ziv_test::become_thread("init", 30);
        for (int i = 0; i < 16; ++i) {
            // Not a valid key, so a success that failed to write the output would show up as 65535
            // in the list.
            uint16_t key = 0xFFFF;
            if (tsd_key_create(&key) == 0) s_keys.push_back(key);
        }
        uint16_t key = 0xFFFF;
        // The scan finds all 16 entries in use and gives the key lock back before failing.
        s_seventeenth = tsd_key_create(&key);
        s_null = tsd_key_create(nullptr);
        ziv_test::park();
    });
    EXPECT_FALSE(h.halted()) << h.halt_message();
    // Keys are handed out lowest free first, so this order relies on an empty key table at the
    // start.
    EXPECT_EQ(s_keys, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(s_seventeenth, 3);
    EXPECT_EQ(s_null, 3);
}

struct SlotCase {
    uint16_t key;
    uint64_t value;
};
// Edges of the storage: 0 and 3 are the first and last inline slots, 4 and 7 the ends of block 1,
// 8 opens block 2. Key 15 is the last slot of block 3 (15 / 4 = 3, 15 % 4 = 3).
constexpr SlotCase kSlotCases[] = {{0, 0x1111}, {3, 0x3333}, {4, 0x4444}, {7, 0x7777}, {8, 0x8888}, {15, 0xFFFF}};

// Every key keeps a value per thread: inline slots and each lazily made block,
// while another thread reads 0 for all of them.
TEST_F(ThreadLayer, SlotsAreKeptPerThread) {
    static std::vector<std::string> s_errors;
    s_errors.clear();
    run([] {
        ziv_test::become_thread("init", 30);
        for (int i = 0; i < 16; ++i) {
            uint16_t key;
            tsd_key_create(&key);
        }
        for (const SlotCase& c : kSlotCases)
            if (tsd_set(c.key, c.value) != 0) s_errors.push_back("set " + std::to_string(c.key));
        // Reads start after every store is done, so two keys sharing a slot would be noticed.
        for (const SlotCase& c : kSlotCases)
            if (tsd_get(c.key) != c.value) s_errors.push_back("get " + std::to_string(c.key));
        // Runs at once, above init's 30, while init's values are in place.
        spawn(
            "other",
            +[](void*) {
                for (const SlotCase& c : kSlotCases)
                    if (tsd_get(c.key) != 0) s_errors.push_back("other sees " + std::to_string(c.key));
                // Storing 0 where no block exists yet allocates nothing.
                tsd_set(9, 0);
                tsd_set(12, 0);
                _ziv_thread* self = _ziv_thread_get_current_thread_pointer();
                // Keys 9 and 12 belong to blocks 2 and 3 (9 / 4 = 2, 12 / 4 = 3).
                if (self->tsd_blocks[2] || self->tsd_blocks[3]) s_errors.push_back("zero store allocated a block");
                if (self->tsd_blocks[0] != self->tsd_inline) s_errors.push_back("block 0 is not the inline slots");
                ziv_test::park();
            },
            40);
        for (const SlotCase& c : kSlotCases)
            if (tsd_get(c.key) != c.value) s_errors.push_back("get after other " + std::to_string(c.key));
        ziv_test::park();
    });
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_TRUE(s_errors.empty()) << ::testing::PrintToString(s_errors);
}

TEST_F(ThreadLayer, SlotCallsRefuseBadKeysAndTheStartupContext) {
    static std::vector<uint64_t> s_seen;
    s_seen.clear();
    run([] {
        uint16_t key;
        tsd_key_create(&key);  // key 0, made before any thread exists
        // The key exists, but the start-up context has no slots: the store is refused and the read
        // gives 0.
        s_seen.push_back(tsd_set(0, 5));
        s_seen.push_back(tsd_get(0));
        ziv_test::become_thread("init", 30);
        s_seen.push_back(tsd_set(1, 5));  // not allocated
        s_seen.push_back(tsd_get(1));
        // The range check comes before the key table is read, because the table has just 16
        // entries.
        s_seen.push_back(tsd_set(16, 5));  // beyond the 16 keys
        s_seen.push_back(tsd_get(16));
        // The key made before the thread existed works now, as keys belong to the process and not
        // to a thread.
        s_seen.push_back(tsd_set(0, 5));
        s_seen.push_back(tsd_get(0));
        ziv_test::park();
    });
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(s_seen, (std::vector<uint64_t>{0x80000001, 0, 0x80000012, 0, 0x80000001, 0, 0, 5}));
}

// With the kernel heap exhausted the block for keys 4-7 cannot be made: the
// store is refused and nothing is kept.
TEST_F(ThreadLayer, SlotBlockAllocationFailureStoresNothing) {
    static uint64_t s_status, s_value, s_inline_status;
    run([] {
        ziv_test::become_thread("init", 30);
        // Five keys, 0 to 4, so that key 4 is the first one outside the inline slots.
        for (int i = 0; i < 5; ++i) {
            uint16_t key;
            tsd_key_create(&key);
        }
        std::vector<void*> held;
        // Takes blocks of 16 MiB until that fails, then of half the size, and so on down to 8
        // bytes. Not even the smallest gap is left for the 32-byte block.
        for (size_t size = size_t{1} << 24; size >= 8; size /= 2)
            while (void* p = _ziv_libc_malloc(size)) held.push_back(p);
        s_status = tsd_set(4, 42);
        // The block pointer is still null after the failed store, so the read gives 0.
        s_value = tsd_get(4);
        s_inline_status = tsd_set(2, 42);  // inline slots need no memory
        for (void* p : held) _ziv_libc_free(p);
        ziv_test::park();
    });
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(s_status, 0x80000005u);
    EXPECT_EQ(s_value, 0u);
    EXPECT_EQ(s_inline_status, 0u);
}

}  // namespace
