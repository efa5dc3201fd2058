// The two-CPU kernel copy: secondary start-up, affinity, a wake-up on one
// CPU that preempts the other, time slicing of equal priorities, and the
// spinlock's stops and mutual exclusion across CPUs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sched/sched.h"
#include "sched/tests/smp_fixture.h"
#include "time/time_devices.h"
#include "ziv/interrupts.h"
#include "ziv/lock.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

namespace smp_test {
namespace {

uint64_t now_us() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }

_ziv_thread* spawn_on(const char* name, ziv_thread_entry_t entry, uint32_t priority, uint64_t cpus,
                      void* argument = nullptr) {
    const uint32_t indices[] = {ZIV_THREAD_ATTR_AFFINITY};
    const uintptr_t values[] = {static_cast<uintptr_t>(cpus)};
    return ZIV_thread_create_with_attributes(name, entry, argument, nullptr, ziv_test::kTestStackBytes, priority, 1,
                                             indices, values);
}

constexpr uint64_t kCpu0 = 1, kCpu1 = 2;

// ---- affinity ----

struct CpuLog {
    std::vector<uint32_t> cpus;
};
CpuLog g_logs[3];

void record_cpus(void* argument) {
    auto* log = static_cast<CpuLog*>(argument);
    for (int i = 0; i < 20; ++i) {
        log->cpus.push_back(this_cpu());
        ZIV_scheduler_pause(50 + 10 * i);
    }
    ziv_test::park();
}

class Affinity : public ::testing::TestWithParam<uint64_t> {};

TEST_P(Affinity, PinsEachThreadToItsCpuWhileAnUnpinnedOneMayRunOnEither) {
    for (auto& log : g_logs) log.cpus.clear();
    TwoCpus smp(GetParam());
    smp.h.run_as_thread(
        [] {
            spawn_on("on0", record_cpus, 20, kCpu0, &g_logs[0]);
            spawn_on("on1", record_cpus, 20, kCpu1, &g_logs[1]);
            spawn_on("on1too", record_cpus, 25, kCpu1, &g_logs[2]);
        },
        20000);
    ASSERT_FALSE(smp.h.halted()) << smp.h.halt_message();
    EXPECT_EQ(g_logs[0].cpus, std::vector<uint32_t>(20, 0));
    EXPECT_EQ(g_logs[1].cpus, std::vector<uint32_t>(20, 1));
    EXPECT_EQ(g_logs[2].cpus, std::vector<uint32_t>(20, 1));
}

INSTANTIATE_TEST_SUITE_P(Seeds, Affinity, ::testing::Values(1, 2, 3, 4));

// ---- a wake-up on one CPU preempts the other ----

volatile bool g_stop_low;
volatile uint64_t g_low_spins;
struct HighRun {
    bool ran;
    uint32_t cpu;
    uint64_t low_spins_seen;
} g_high;
_ziv_semaphore g_wake;

void low_spinner(void*) {
    while (!g_stop_low) {
        g_low_spins = g_low_spins + 1;
        ziv_cpu_poll_interrupts();
    }
    ziv_test::park();
}

void high_waiter(void*) {
    ZIV_semaphore_wait(&g_wake);
    g_high.ran = true;
    g_high.cpu = this_cpu();
    g_high.low_spins_seen = g_low_spins;
    g_stop_low = true;
    ziv_test::park();
}

class Preemption : public ::testing::TestWithParam<uint64_t> {};

TEST_P(Preemption, SignalOnCpu0RunsTheHigherThreadOnCpu1AtOnce) {
    g_stop_low = false;
    g_low_spins = 0;
    g_high = {};
    TwoCpus smp(GetParam());
    static uint64_t spins_at_signal, spins_after;
    static bool ran_before_return;
    smp.h.run_as_thread(
        [] {
            ZIV_semaphore_init(&g_wake);
            spawn_on("high", high_waiter, 40, kCpu1);
            spawn_on("low", low_spinner, 10, kCpu1);
            while (g_low_spins < 1000) ziv_cpu_poll_interrupts();  // low owns CPU 1
            spins_at_signal = g_low_spins;
            ZIV_semaphore_signal(&g_wake);
            // CPU 0 keeps running its own thread; CPU 1 switches on its doorbell.
            for (int i = 0; i < 100000 && !g_high.ran; ++i) ziv_cpu_poll_interrupts();
            ran_before_return = g_high.ran;
            spins_after = g_low_spins;
        },
        5000);
    ASSERT_FALSE(smp.h.halted()) << smp.h.halt_message();
    EXPECT_TRUE(ran_before_return);
    EXPECT_EQ(g_high.cpu, 1u);
    // The low thread had its turn before, and not for long after the signal.
    EXPECT_GE(g_high.low_spins_seen, spins_at_signal);
    EXPECT_LT(g_high.low_spins_seen - spins_at_signal, 200u);
    EXPECT_GE(spins_after, g_high.low_spins_seen);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Preemption, ::testing::Values(1, 5, 9));

// ---- time slicing ----

struct Turn {
    int who;
    uint64_t at_us;
};
std::vector<Turn> g_turns;
volatile int g_last_runner;
constexpr uint64_t kQuantumUs = 10000;

void busy(void* argument) {
    int me = static_cast<int>(reinterpret_cast<uintptr_t>(argument));
    for (;;) {
        (void)now_us();  // time passes while the thread is busy
        if (g_last_runner != me) {
            g_last_runner = me;
            g_turns.push_back({me, now_us()});
        }
    }
}

TEST(TimeSlicing, TwoBusyThreadsOfEqualPriorityAlternateOncePerQuantum) {
    g_turns.clear();
    g_last_runner = -1;
    TwoCpus smp;
    smp.h.run_as_thread(
        [] {
            _ziv_scheduler_init_quantum(0, kQuantumUs);
            spawn_on("A", busy, 20, kCpu1, reinterpret_cast<void*>(1));
            spawn_on("B", busy, 20, kCpu1, reinterpret_cast<void*>(2));
        },
        55000);
    ASSERT_FALSE(smp.h.halted()) << smp.h.halt_message();
    ASSERT_GE(g_turns.size(), 5u);
    for (size_t i = 1; i < g_turns.size(); ++i) {
        EXPECT_NE(g_turns[i].who, g_turns[i - 1].who) << i;
        if (i >= 2) {
            uint64_t slice = g_turns[i].at_us - g_turns[i - 1].at_us;
            EXPECT_GE(slice, kQuantumUs) << i;
            EXPECT_LE(slice, kQuantumUs + 200) << i;
        }
    }
}

TEST(TimeSlicing, AThreadAloneAtItsPriorityKeepsRunningPastItsQuantum) {
    g_turns.clear();
    g_last_runner = -1;
    TwoCpus smp;
    smp.h.run_as_thread(
        [] {
            _ziv_scheduler_init_quantum(0, kQuantumUs);
            spawn_on("alone", busy, 20, kCpu1, reinterpret_cast<void*>(1));
            spawn_on("lower", busy, 19, kCpu1, reinterpret_cast<void*>(2));
        },
        35000);
    ASSERT_FALSE(smp.h.halted()) << smp.h.halt_message();
    ASSERT_EQ(g_turns.size(), 1u);
    EXPECT_EQ(g_turns[0].who, 1);
}

// A fresh quantum is armed at each switch, and arming takes the timer list,
// which CPU 0's timer interrupt may hold for long (a fast periodic timer
// keeps it nearly all the time). The switch arms only once it has let go of
// the scheduler spinlock, so that it never holds the other CPU's wake-ups
// behind the list. The decrementer's arm, watched: whether CPU 1 held the
// scheduler spinlock when its quantum reached the timer.
ziv_method_t g_watched_methods[ZIV_TIMER_SLOTS];
const ziv_method_t* g_timer_methods;
int g_arms_on_cpu1, g_arms_under_scheduler_lock;
_ziv_semaphore g_ping, g_pong;

bool scheduler_lock_held_here() {
    constexpr uint64_t kHeldTag = 0xFFFF0000ull, kHolderMask = 0xFFFF00FFull;
    uint64_t word = __atomic_load_n(&_ziv_scheduler_spinlock.word, __ATOMIC_RELAXED);
    return (word & kHolderMask) == (kHeldTag | this_cpu());
}

void watched_arm(_ziv_device* device, uint64_t ticks) {
    if (this_cpu() == 1) {
        ++g_arms_on_cpu1;
        if (scheduler_lock_held_here()) ++g_arms_under_scheduler_lock;
    }
    reinterpret_cast<ziv_timer_arm_t>(g_timer_methods[ZIV_TIMER_ARM])(device, ticks);
}

void watch_the_decrementer() {
    g_timer_methods = ZIV_dev_armv8_decrementer->methods;
    for (unsigned i = 0; i < ZIV_TIMER_SLOTS; ++i) g_watched_methods[i] = g_timer_methods[i];
    g_watched_methods[ZIV_TIMER_ARM] = reinterpret_cast<ziv_method_t>(&watched_arm);
    ZIV_dev_armv8_decrementer->methods = g_watched_methods;
}

void hand_over(_ziv_semaphore* mine, _ziv_semaphore* theirs) {
    for (;;) {
        ZIV_semaphore_signal(theirs);
        ZIV_semaphore_wait(mine);
    }
}
void ping(void*) { hand_over(&g_ping, &g_pong); }
void pong(void*) { hand_over(&g_pong, &g_ping); }

TEST(TimeSlicing, ASwitchArmsItsQuantumOnceItHasLetGoOfTheSchedulerSpinlock) {
    g_arms_on_cpu1 = g_arms_under_scheduler_lock = 0;
    TwoCpus smp;
    smp.h.run_as_thread(
        [] {
            watch_the_decrementer();
            ZIV_semaphore_init(&g_ping);
            ZIV_semaphore_init(&g_pong);
            _ziv_scheduler_init_quantum(0, kQuantumUs);
            spawn_on("ping", ping, 20, kCpu1);
            spawn_on("pong", pong, 20, kCpu1);
        },
        5000);
    ASSERT_FALSE(smp.h.halted()) << smp.h.halt_message();
    EXPECT_GT(g_arms_on_cpu1, 100);
    EXPECT_EQ(g_arms_under_scheduler_lock, 0) << "of " << g_arms_on_cpu1;
}

// Without time slicing (no quantum set) equal priorities run first come
// first served on a CPU: the second never runs while the first is busy.
TEST(TimeSlicing, OffUntilAQuantumIsSet) {
    g_turns.clear();
    g_last_runner = -1;
    TwoCpus smp;
    smp.h.run_as_thread(
        [] {
            spawn_on("A", busy, 20, kCpu1, reinterpret_cast<void*>(1));
            spawn_on("B", busy, 20, kCpu1, reinterpret_cast<void*>(2));
        },
        35000);
    ASSERT_EQ(g_turns.size(), 1u);
}

// ---- spinlocks ----

_ziv_spinlock g_lock = ZIV_SPINLOCK_INITIALIZER;

struct SpinlockStop {
    const char* name;
    void (*body)();
    const char* message_start;
};

void lock_twice_with_interrupts_enabled() {
    ZIV_spinlock_lock(&g_lock);
    ZIV_restore_interrupts(1);
    ZIV_spinlock_lock(&g_lock);
}

void unlock_free() { ZIV_spinlock_unlock(&g_lock); }

void unlock_with_interrupts_enabled() {
    ZIV_spinlock_lock(&g_lock);
    ZIV_restore_interrupts(1);
    ZIV_spinlock_unlock(&g_lock);
}

bool g_held_by_other;
void unlock_held_by_the_other_cpu() {
    spawn_on(
        "holder",
        +[](void*) {
            ZIV_spinlock_lock(&g_lock);
            __atomic_store_n(&g_held_by_other, true, __ATOMIC_RELEASE);
            for (;;) (void)now_us();
        },
        20, kCpu1);
    while (!__atomic_load_n(&g_held_by_other, __ATOMIC_ACQUIRE)) ziv_cpu_poll_interrupts();
    uint32_t state = ZIV_disable_interrupts();
    ZIV_spinlock_unlock(&g_lock);
    ZIV_restore_interrupts(state);
}

class SpinlockStops : public ::testing::TestWithParam<SpinlockStop> {};

TEST_P(SpinlockStops, StopWithTheirMessage) {
    ZIV_spinlock_init(&g_lock);
    g_held_by_other = false;
    TwoCpus smp;
    static void (*body)();
    body = GetParam().body;
    smp.h.run_as_thread([] { body(); }, 2000);
    ASSERT_TRUE(smp.h.halted());
    EXPECT_EQ(smp.h.halt_reason(), 4u);
    EXPECT_EQ(smp.h.halt_message().rfind(GetParam().message_start, 0), 0u) << smp.h.halt_message();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpinlockStops,
    ::testing::Values(SpinlockStop{"ReentryFromAThread", lock_twice_with_interrupts_enabled, "SpLckInt"},
                      SpinlockStop{"UnlockOfAFreeLock", unlock_free, "SpUlck!Own ("},
                      SpinlockStop{"UnlockOfTheOtherCpusLock", unlock_held_by_the_other_cpu, "SpUlck!Own ("},
                      SpinlockStop{"UnlockWithInterruptsEnabled", unlock_with_interrupts_enabled, "SpUlckInt"}),
    [](const ::testing::TestParamInfo<SpinlockStop>& info) { return std::string(info.param.name); });

TEST(Spinlock, HeldWordNamesTheCpuAndTheSavedStateAndANestedTakeAnswersAlreadyOwned) {
    static uint64_t held_word, free_word;
    static ziv_status_t first, nested;
    TwoCpus smp;
    smp.h.run_as_thread(
        [] {
            ZIV_spinlock_init(&g_lock);
            spawn_on(
                "taker",
                +[](void*) {
                    first = ZIV_spinlock_lock(&g_lock);
                    held_word = g_lock.word;
                    nested = ZIV_spinlock_lock(&g_lock);
                    ZIV_spinlock_unlock(&g_lock);
                    free_word = g_lock.word;
                    ziv_test::park();
                },
                40, kCpu1);
        },
        2000);
    ASSERT_FALSE(smp.h.halted()) << smp.h.halt_message();
    EXPECT_EQ(first, ZIV_ST_OK);
    EXPECT_EQ(held_word, 0xFFFF0101u);
    EXPECT_EQ(nested, ZIV_ST_ALREADY_OWNED);
    EXPECT_EQ(free_word, 0u);
}

// Two CPUs increment one counter under the lock, with delivery points
// (where the other core may run) between the read and the write. The
// interleaving draws once a core ran a stretch of code or passed many
// points, so the loop runs long enough for dozens of turns.
uint64_t g_counter;
volatile int g_done;
constexpr int kIncrements = 3000;

void increment_under_lock(void*) {
    for (int i = 0; i < kIncrements; ++i) {
        ziv_status_t token = ZIV_spinlock_lock(&g_lock);
        uint64_t v = g_counter;
        ziv_cpu_poll_interrupts();
        ziv_cpu_poll_interrupts();
        g_counter = v + 1;
        if (token == ZIV_ST_OK) ZIV_spinlock_unlock(&g_lock);
    }
    __atomic_fetch_add(&g_done, 1, __ATOMIC_ACQ_REL);
    ziv_test::park();
}

class SpinlockExclusion : public ::testing::TestWithParam<uint64_t> {};

TEST_P(SpinlockExclusion, NoIncrementIsLostAcrossCpus) {
    g_counter = 0;
    g_done = 0;
    TwoCpus smp(GetParam());
    smp.h.run_as_thread(
        [] {
            ZIV_spinlock_init(&g_lock);
            spawn_on("inc0", increment_under_lock, 20, kCpu0);
            spawn_on("inc1", increment_under_lock, 20, kCpu1);
        },
        5000);
    ASSERT_FALSE(smp.h.halted()) << smp.h.halt_message();
    EXPECT_EQ(g_done, 2);
    EXPECT_EQ(g_counter, 2u * kIncrements);
    if (!kParallel) {
        EXPECT_GT(smp.h.soc().core_switches(), 10u);  // the parallel mode passes no baton
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SpinlockExclusion, ::testing::Values(1, 2, 3, 4, 5, 6));

}  // namespace
}  // namespace smp_test

namespace smp_test {
namespace {

// ---- a secondary whose thread blocks goes back to its idle context ----

volatile bool g_joined;
volatile uint64_t g_spins;
volatile bool g_spinner_started;

// Over many interleavings: the joiner on CPU 0 once held the thread table's
// lock while switched away blocked, so the terminator never got it (seed
// 62, ending at once); the reclaim on CPU 0 once freed the ended thread's
// host stack while CPU 1, its baton passed, was still leaving it (seed 687).
struct JoinCase {
    uint64_t seed;
    int64_t ender_pause_us;  // 0: the ender ends at once
};
void PrintTo(const JoinCase& c, std::ostream* os) { *os << "seed " << c.seed << ", pause " << c.ender_pause_us; }
class JoinAcrossCpus : public ::testing::TestWithParam<JoinCase> {};
JoinCase g_join;

TEST_P(JoinAcrossCpus, AThreadEndingOnCpu1IsReclaimedAndJoined) {
    g_joined = false;
    g_join = GetParam();
    TwoCpus smp(g_join.seed);
    smp.h.run_as_thread(
        [] {
            ziv_test::attach_terminator();
            _ziv_thread* t = spawn_on(
                "ender", +[](void*) { ZIV_scheduler_pause(g_join.ender_pause_us); }, 20, kCpu1);
            g_joined = ZIV_thread_join(t) == ZIV_ST_OK;
        },
        20000);
    ASSERT_TRUE(smp.h.soc().halts().empty()) << smp.h.soc().halts().front().message;
    EXPECT_TRUE(g_joined);
}

std::vector<JoinCase> join_cases() {
    std::vector<JoinCase> cases{{62, 0}, {687, 1}, {687, 100}};
    for (uint64_t seed = 1; seed <= 60; ++seed)
        for (int64_t pause : {0, 1, 100}) cases.push_back({seed, pause});
    return cases;
}
INSTANTIATE_TEST_SUITE_P(Seeds, JoinAcrossCpus, ::testing::ValuesIn(join_cases()));

TEST(SecondaryIdle, ASuspendFromCpu0StopsTheThreadRunningOnCpu1) {
    g_spins = 0;
    g_spinner_started = false;
    static uint64_t at_suspend, later;
    TwoCpus smp(4);
    smp.h.run_as_thread(
        [] {
            _ziv_thread* t = spawn_on(
                "spinner",
                +[](void*) {
                    g_spinner_started = true;
                    for (;;) {
                        g_spins = g_spins + 1;
                        (void)now_us();
                    }
                },
                20, kCpu1);
            while (!g_spinner_started) (void)now_us();
            ZIV_thread_set_attribute(t, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_SUSPENDED);
            ZIV_scheduler_pause(50);
            at_suspend = g_spins;
            ZIV_scheduler_pause(500);
            later = g_spins;
        },
        5000);
    ASSERT_TRUE(smp.h.soc().halts().empty()) << smp.h.soc().halts().front().message;
    EXPECT_GT(at_suspend, 0u);
    EXPECT_EQ(later, at_suspend);
}

}  // namespace
}  // namespace smp_test
