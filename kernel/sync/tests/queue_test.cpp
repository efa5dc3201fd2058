// Kernel queues on the simulated core: capacity and order, index wrap-around
// near the 32-bit limit, blocking adds and removes, add with a time-out, and
// a producer in the timer interrupt feeding a sleeping consumer.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "testing/harness.h"
#include "ziv/queue.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

namespace {

using ziv_test::hex;
using ziv_test::spawn;

// The thread bodies are captureless lambdas turned into plain function pointers, so they can reach
// the log and the queue only through globals.
std::vector<std::string> g_log;
_ziv_queue g_queue;

void note(const std::string& line) { g_log.push_back(line); }

uint64_t now_us() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }

ziv_status_t add(uint64_t value) { return ZIV_queue_try_add(&g_queue, &value); }

// Puts the outcome of a non-blocking remove into one string, the element in decimal or the status
// in hex, so an element such as 22 cannot be mistaken for 0x80000010, the answer of an empty
// queue.
std::string take() {
    uint64_t value = 0;
    ziv_status_t st = ZIV_queue_try_remove(&g_queue, &value);
    return st == ZIV_ST_OK ? std::to_string(value) : hex(st);
}

class KernelQueue : public ::testing::Test {
protected:
    // Both globals outlive a test, so without this reset a test would start with the previous
    // one's lines and queue contents. The harness needs none, because gtest builds a new fixture
    // for each test.
    void SetUp() override {
        g_log.clear();
        g_queue = {};
    }
    // Runs until idle, or for `us` of virtual time when timers must fire.
    void run(std::function<void()> body, uint64_t us = 0) {
        h.boot(std::move(body));
        if (us) {
            h.run_for(us);
        } else {
            h.run_until_idle();
        }
        // A halt part-way would otherwise show only as a log that ends too early.
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }
    ziv_test::KernelHarness h;
};

TEST_F(KernelQueue, HoldsCapacityElementsInOrder) {
    run([] {
        ziv_test::become_thread("init", 30);
        note("init " + hex(ZIV_queue_init(&g_queue, 4, sizeof(uint64_t))));
        note("empty " + std::to_string(ZIV_queue_empty(&g_queue)));
        note("take " + take());
        std::string adds;
        // Offers 11, 22, 33, 44 and 55 to a capacity of 4: the first four answer 0x0, the fifth is
        // refused with 0x8000000e and the count stays 4.
        for (uint64_t v = 1; v <= 5; ++v) adds += hex(add(v * 11)) + " ";
        note("adds " + adds);
        note("count " + std::to_string(ZIV_queue_count(&g_queue)));
        // A null destination drops the oldest element, here 11, so the takes below begin at 22 and
        // the last of the four finds the queue empty.
        note("drop " + hex(ZIV_queue_try_remove(&g_queue, nullptr)));
        for (int i = 0; i < 4; ++i) note("take " + take());
        note("empty " + std::to_string(ZIV_queue_empty(&g_queue)));
        note("count " + std::to_string(ZIV_queue_count(&g_queue)));
        ZIV_queue_destroy(&g_queue);
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"init 0x0", "empty 1", "take 0x80000010",
                                               "adds 0x0 0x0 0x0 0x0 0x8000000e ", "count 4", "drop 0x0", "take 22",
                                               "take 33", "take 44", "take 0x80000010", "empty 1", "count 0"}));
}

// ---- Index wrap ----

uint32_t g_capacity;
// Both parameters travel in globals because the boot body captures nothing.
uint32_t g_start_index;

// Fills and drains the queue lap after lap across the 32-bit limit, checking
// order, count and the full answer on the way.
std::vector<std::string> lap_across_the_wrap(uint32_t capacity, uint32_t start_index) {
    g_log.clear();
    g_queue = {};
    g_capacity = capacity;
    g_start_index = start_index;
    ziv_test::KernelHarness h;
    h.boot([] {
        ziv_test::become_thread("init", 30);
        ZIV_queue_init(&g_queue, g_capacity, sizeof(uint64_t));
        // Equal indices mean an empty queue, so moving both together puts it close to the limit
        // without billions of adds.
        g_queue.read_index = g_queue.write_index = g_start_index;
        uint64_t next_in = 0, next_out = 0;
        // With capacity 3 the first lap adds 3 and removes 2, and each later lap adds 2 and
        // removes 2. Four laps so move the read index 8 places, enough to pass the limit from a
        // start only 2 below it.
        for (int lap = 0; lap < 4; ++lap) {
            // Fill until full, never more than the capacity.
            for (uint32_t i = 0; i <= g_capacity && add(next_in) == ZIV_ST_OK; ++i) ++next_in;
            // The fill tries once more than the capacity, so a queue that took an extra element or
            // refused too early is noted here. A correct lap logs nothing.
            if (ZIV_queue_count(&g_queue) != g_capacity) note("count " + std::to_string(ZIV_queue_count(&g_queue)));
            // Leave one element behind so the next lap's fill straddles the wrap differently.
            for (uint32_t i = 0; i + 1 < g_capacity; ++i) {
                if (take() != std::to_string(next_out)) note("order broke at " + std::to_string(next_out));
                ++next_out;
            }
        }
        note("indices moved " + std::to_string(g_queue.write_index != g_start_index));
        // Removes only move the read index forward, so it can end below its start only by having
        // wrapped.
        note("read below start " + std::to_string(g_queue.read_index < g_start_index));
        ziv_test::park();
    });
    h.run_until_idle();
    EXPECT_FALSE(h.halted()) << h.halt_message();
    return g_log;
}

// A wrap at the plain 32-bit limit would break the step from slot to slot: with 7 slots,
// 0xFFFFFFFF falls on slot 3, but the next index, 0, on slot 0 instead of 4. Wrapping at a
// multiple of the slot count keeps the sequence whole.
TEST(KernelQueueWrap, IndicesWrapAtTheLargestMultipleOfTheSlotCountWithoutLosingOrder) {
    struct Case {
        uint32_t capacity;  // slots = capacity + 1
        uint32_t start;
    };
    const Case cases[] = {
        {2, 0xFFFFFFFEu},  // 3 slots: 0xFFFFFFFF is a multiple, the limit itself
        {3, 0xFFFFFFFDu},  // 4 slots: wraps by 0xFFFFFFFC
        {6, 0xFFFFFFF0u},  // 7 slots: wraps by 0xFFFFFFFC
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("capacity " + std::to_string(c.capacity));
        EXPECT_EQ(lap_across_the_wrap(c.capacity, c.start),
                  (std::vector<std::string>{"indices moved 1", "read below start 1"}));
    }
}

// ---- Blocking forms ----

TEST_F(KernelQueue, RemoveSleepsUntilAnAddAndAddSleepsUntilARemove) {
    run([] {
        ziv_test::become_thread("init", 20);
        ZIV_queue_init(&g_queue, 1, sizeof(uint64_t));
        // The consumer outranks init, 30 against 20, so it runs at once and is asleep on the empty
        // queue before the first add.
        spawn(
            "consumer",
            +[](void*) {
                for (int i = 0; i < 2; ++i) {
                    uint64_t value = 0;
                    ziv_status_t st = ZIV_queue_remove(&g_queue, &value);
                    note("consumer " + hex(st) + " " + std::to_string(value));
                }
                ziv_test::park();
            },
            30);
        // The add wakes the consumer, which preempts init inside the call. That is why "consumer
        // 0x0 7" stands before "add 7 0x0" in the log.
        note("add 7 " + hex(add(7)));
        note("add 8 " + hex(add(8)));
        // The consumer has parked after two elements, so 10 stays in the queue and uses up the
        // capacity of 1.
        note("fill " + hex(add(10)));
        spawn(
            "producer",
            +[](void*) {
                uint64_t value = 9;
                note("producer " + hex(ZIV_queue_add(&g_queue, &value)));
                ziv_test::park();
            },
            30);
        note("full " + hex(add(11)));
        // Taking 10 makes room and wakes the producer, whose 9 goes in before init runs on. So
        // "producer 0x0" is logged before "take 10", and the count is 1 again.
        note("take " + take());
        note("count " + std::to_string(ZIV_queue_count(&g_queue)));
        note("take " + take());
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"consumer 0x0 7", "add 7 0x0", "consumer 0x0 8", "add 8 0x0", "fill 0x0",
                                               "full 0x8000000e", "producer 0x0", "take 10", "count 1", "take 9"}));
}

struct AddTimeoutCase {
    const char* name;
    int64_t timeout_us;
    int64_t remove_after_us;  // a consumer makes room then; -1 never
    ziv_status_t expected;
    uint64_t min_elapsed_us;
    uint64_t max_elapsed_us;
};

AddTimeoutCase g_add_case;
uint64_t g_elapsed_us;

TEST(KernelQueueTimeout, AddWithTimeOutWaitsForRoomOrGivesUp) {
    const AddTimeoutCase cases[] = {
        {"negative time", -5, -1, ZIV_ST_INVALID_PARAMETER, 0, 5},
        {"zero on a full queue", 0, -1, ZIV_ST_TIMEOUT, 0, 5},
        {"nobody makes room", 800, -1, ZIV_ST_TIMEOUT, 800, 900},
        {"room before the time-out", 800, 250, ZIV_ST_OK, 250, 350},
    };
    for (const AddTimeoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        g_queue = {};
        g_add_case = c;
        g_elapsed_us = 0;
        ziv_test::KernelHarness h;
        h.boot([] {
            ziv_test::become_thread("init", 30);
            ZIV_queue_init(&g_queue, 2, sizeof(uint64_t));
            add(1);
            add(2);
            // The consumer's priority is below init's, so its pause starts only when init sleeps
            // in the add, shortly after the clock is read.
            if (g_add_case.remove_after_us >= 0) {
                spawn(
                    "consumer",
                    +[](void*) {
                        ZIV_scheduler_pause(g_add_case.remove_after_us);
                        ZIV_queue_try_remove(&g_queue, nullptr);
                        ziv_test::park();
                    },
                    20);
            }
            uint64_t value = 3;
            uint64_t start = now_us();
            note(hex(ZIV_queue_add_timeout(&g_queue, &value, g_add_case.timeout_us)));
            g_elapsed_us = now_us() - start;
            note("count " + std::to_string(ZIV_queue_count(&g_queue)));
            ziv_test::park();
        });
        h.run_for(5000);
        EXPECT_FALSE(h.halted()) << h.halt_message();
        // The count is 2 in all cases: a failed add leaves 1 and 2 in place, and the successful
        // one puts 3 in the room left by the dropped 1.
        EXPECT_EQ(g_log, (std::vector<std::string>{hex(c.expected), "count 2"}));
        EXPECT_GE(g_elapsed_us, c.min_elapsed_us);
        EXPECT_LE(g_elapsed_us, c.max_elapsed_us);
    }
}

// ---- Interrupt producer ----

constexpr uint64_t kInterruptElements = 50;
_ziv_timer_call g_producer_timer;
uint64_t g_produced;
uint32_t g_full_answers;

TEST_F(KernelQueue, TimerInterruptProducerFeedsASleepingConsumerInOrder) {
    g_produced = 0;
    g_full_answers = 0;
    run(
        [] {
            ziv_test::become_thread("init", 10);
            ZIV_queue_init(&g_queue, 4, sizeof(uint64_t));
            g_producer_timer = {};
            g_producer_timer.callback = +[](void*) {
                // The callback runs in an interrupt, which cannot sleep, so it uses the
                // non-blocking add. A refused value is not counted as produced, and the next tick
                // would offer the same one again.
                if (add(g_produced) == ZIV_ST_OK) {
                    ++g_produced;
                } else {
                    ++g_full_answers;
                }
                if (g_produced == kInterruptElements) ZIV_timer_cancel(&g_producer_timer);
            };
            // Fifty elements at one per 10 us need about 500 us, well inside the 2000 us the test
            // runs.
            ZIV_timer_call_every(&g_producer_timer, 10);
            uint64_t expected = 0;
            bool in_order = true;
            while (expected < kInterruptElements) {
                // This start value is outside 0 to 49, so a remove that answered OK without
                // storing an element would count as out of order.
                uint64_t value = ~0ull;
                if (ZIV_queue_remove(&g_queue, &value) != ZIV_ST_OK) break;
                in_order &= value == expected;
                ++expected;
            }
            note("received " + std::to_string(expected) + " in order " + std::to_string(in_order));
            ziv_test::park();
        },
        2000);
    EXPECT_EQ(g_log, (std::vector<std::string>{"received 50 in order 1"}));
    EXPECT_EQ(g_full_answers, 0u);
}

// ---- Contract violations ----

TEST_F(KernelQueue, ZeroCapacityStopsTheSystem) {
    // Boots the harness directly, because run() would report the expected halt as a failure.
    h.boot([] {
        ziv_test::become_thread("init", 30);
        ZIV_queue_init(&g_queue, 0, sizeof(uint64_t));
        ziv_test::park();
    });
    h.run_until_idle();
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), 4u);
    // The prefix and the condition are searched for separately, so the rest of the message may
    // change without breaking the test.
    EXPECT_NE(h.halt_message().find("ASSERTION FAILED: fifo:"), std::string::npos) << h.halt_message();
    EXPECT_NE(h.halt_message().find("capacity > 0"), std::string::npos) << h.halt_message();
}

}  // namespace
