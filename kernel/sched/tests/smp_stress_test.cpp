// Seeded stress of the two-CPU kernel: a queue between the CPUs, a kernel
// lock contended from both, a semaphore ping-pong across them and a
// workloop fed from the other CPU, all at once, over many interleavings.
// ZIV_STRESS_SEEDS sets how many seeds run (default 50); a failure names
// its seed, which replays exactly.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sched/tests/smp_fixture.h"
#include "ziv/lock.h"
#include "ziv/queue.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"
#include "ziv/timer.h"
#include "ziv/workloop.h"

namespace smp_test {
namespace {

// Boots a fresh two-CPU kernel for each seed, runs four workloads together and checks the totals
// they leave in g_results. stress_body initialises the shared objects, then starts the threads
// that use the queue, lock and semaphores or feed the workloop. A thread counts itself finished
// after its loop and parks, so a lost item or wake-up shows up as a short count when the virtual
// time runs out.
constexpr int kItems = 40;
constexpr int kLockRounds = 30;
constexpr int kPingPongs = 30;
// Affinity masks with one bit per CPU: 1 is CPU 0, 2 is CPU 1, 3 allows both.
constexpr uint64_t kCpu0 = 1, kCpu1 = 2, kEither = 3;
constexpr uint64_t kRunUs = 200000;

// Threads on both CPUs update `finished`, so it is atomic. `locked_counter` is written under
// g_lock, and the other fields have one writer each while the threads run.
struct Results {
    uint64_t queue_sum;
    bool queue_in_order;
    uint64_t locked_counter;
    int pongs;
    uint64_t workloop_sum;
    int workloop_calls;
    int finished;
};
Results g_results;

_ziv_queue g_queue;
_ziv_lock g_lock;
_ziv_semaphore g_ping, g_pong;
_ziv_workloop g_loop;
_ziv_eventsource_queue g_source;

uint64_t now_us() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }
void finished() { __atomic_fetch_add(&g_results.finished, 1, __ATOMIC_ACQ_REL); }

_ziv_thread* spawn_on(const char* name, ziv_thread_entry_t entry, uint32_t priority, uint64_t cpus) {
    const uint32_t indices[] = {ZIV_THREAD_ATTR_AFFINITY};
    const uintptr_t values[] = {static_cast<uintptr_t>(cpus)};
    return ZIV_thread_create_with_attributes(name, entry, nullptr, nullptr, ziv_test::kTestStackBytes, priority, 1,
                                             indices, values);
}

void producer(void*) {
    for (uint64_t i = 1; i <= kItems; ++i) ZIV_queue_add(&g_queue, &i);
    finished();
    ziv_test::park();
}

void consumer(void*) {
    uint64_t expected = 1;
    g_results.queue_in_order = true;
    for (int i = 0; i < kItems; ++i) {
        uint64_t v = 0;
        ZIV_queue_remove(&g_queue, &v);
        // After a mismatch the flag stays false and `expected` stops advancing, while the sum
        // still takes in every value.
        g_results.queue_in_order = g_results.queue_in_order && v == expected++;
        g_results.queue_sum += v;
    }
    finished();
    ziv_test::park();
}

void lock_incrementer(void*) {
    for (int i = 0; i < kLockRounds; ++i) {
        ZIV_lock_lock(&g_lock);
        uint64_t v = g_results.locked_counter;
        (void)now_us();
        // Other threads may run between the read and the write. Without exclusion two could both
        // read 7 and both write 8, leaving the total below 90.
        ziv_cpu_poll_interrupts();
        g_results.locked_counter = v + 1;
        ZIV_lock_unlock(&g_lock);
        // Rounds 0, 7, 14, 21 and 28 pause, after the unlock, so the lock is not held while
        // sleeping.
        if (i % 7 == 0) ZIV_scheduler_pause(20);
    }
    finished();
    ziv_test::park();
}

// The semaphore is two-state: each side signals only after the other's
// signal arrived, so no signal is given to a signalled semaphore.
void pinger(void*) {
    for (int i = 0; i < kPingPongs; ++i) {
        ZIV_semaphore_signal(&g_ping);
        ZIV_semaphore_wait(&g_pong);
    }
    finished();
    ziv_test::park();
}

// Waits first because pinger signals first; if both began by waiting, neither would move.
void ponger(void*) {
    for (int i = 0; i < kPingPongs; ++i) {
        ZIV_semaphore_wait(&g_ping);
        g_results.pongs++;
        ZIV_semaphore_signal(&g_pong);
    }
    finished();
    ziv_test::park();
}

void on_element(void* element, void*) {
    // These plain updates rely on the workloop handling one element at a time.
    g_results.workloop_sum += *static_cast<uint64_t*>(element);
    g_results.workloop_calls++;
}

void feeder(void*) {
    for (uint64_t i = 1; i <= kItems; ++i) ZIV_eventsource_queue_add(&g_source, &i);
    finished();
    ziv_test::park();
}

// Must match the spawn_on calls in stress_body. The workloop is not counted here; workloop_calls
// covers it.
constexpr int kThreads = 8;

void stress_body() {
    // Initialisation comes before the first spawn because a new thread may use these objects at
    // once, possibly on the other CPU.
    ZIV_queue_init(&g_queue, 4, sizeof(uint64_t));
    ZIV_lock_init(&g_lock);
    ZIV_semaphore_init(&g_ping);
    ZIV_semaphore_init(&g_pong);
    ZIV_workloop_init(&g_loop, "stress", nullptr, 4096, 25);
    ZIV_eventsource_queue_init(&g_source, 4, sizeof(uint64_t), on_element, nullptr);
    ZIV_workloop_add(&g_loop, &g_source.source);
    spawn_on("producer", producer, 20, kCpu0);
    spawn_on("consumer", consumer, 21, kCpu1);
    spawn_on("lock0", lock_incrementer, 22, kCpu0);
    spawn_on("lock1", lock_incrementer, 18, kCpu1);
    spawn_on("lockx", lock_incrementer, 20, kEither);
    spawn_on("ping", pinger, 23, kCpu0);
    spawn_on("pong", ponger, 23, kCpu1);
    spawn_on("feeder", feeder, 19, kCpu1);
}

uint64_t seed_count() {
    const char* text = std::getenv("ZIV_STRESS_SEEDS");
    // Base 0 also accepts hexadecimal, so "0x20" gives 32. Unset, zero or non-numeric text gives
    // 50.
    uint64_t n = text ? std::strtoull(text, nullptr, 0) : 0;
    return n ? n : 50;
}

TEST(SmpStress, QueuesLocksSemaphoresAndWorkloopsHoldOverManyInterleavings) {
    // 40 * 41 / 2 = 820, the sum of the values 1 to 40.
    constexpr uint64_t kSum = uint64_t(kItems) * (kItems + 1) / 2;
    for (uint64_t seed = 1; seed <= seed_count(); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        g_results = {};
        TwoCpus smp(seed);
        smp.h.run_as_thread(stress_body, kRunUs);
        // No CPU stopped (the harness's own check looks at CPU 0 only).
        ASSERT_TRUE(smp.h.soc().halts().empty()) << smp.h.soc().halts().front().message;
        EXPECT_EQ(g_results.finished, kThreads);
        EXPECT_TRUE(g_results.queue_in_order);
        EXPECT_EQ(g_results.queue_sum, kSum);
        EXPECT_EQ(g_results.locked_counter, 3u * kLockRounds);
        EXPECT_EQ(g_results.pongs, kPingPongs);
        EXPECT_EQ(g_results.workloop_calls, kItems);
        EXPECT_EQ(g_results.workloop_sum, kSum);
        // Stops at the first failing seed. Seeds count up from 1, so replaying seed 37 takes a
        // ZIV_STRESS_SEEDS of at least 37.
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace smp_test
