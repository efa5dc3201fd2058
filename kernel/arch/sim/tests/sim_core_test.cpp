// The simulated core under the kernel: time that passes while code only
// computes (and the timer deadline that preempts it), the real resume point
// of a thread switched out by an interrupt or a kernel call, thread stacks
// measured against their firmware size, and the execution profile. This file is compiled with
// the execution hook, as firmware is, so its loops take virtual time.
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "irq/exception.h"
#include "sim/core/host_context.h"
#include "testing/harness.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

extern "C" void _ziv_thread_trampoline_entry(void* argument, ziv_thread_entry_t entry);

namespace {

using ziv_test::KernelHarness;

uint64_t now_us() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }

bool contains(const uint64_t* words, uint32_t count, uint64_t word) {
    return std::find(words, words + count, word) != words + count;
}

// ---- computation preempted at its deadline -------------------------------

constexpr uint64_t kIterations = 5'000'000;
constexpr uint64_t kPauseUs = 1000;

struct Race {
    uint64_t start_us;
    uint64_t woke_us;
    uint64_t progress_at_wake;
    uint64_t done_us;
    uint64_t elr_at_wake;  // where the computing thread's frame says it stopped
    _ziv_thread* computer;
};
Race g_race;
volatile uint64_t g_progress;

// Touches no register, counter or kernel call: only the hook sees it run.
__attribute__((noinline)) uint64_t compute(uint64_t n) {
    uint64_t x = 1;
    for (uint64_t i = 0; i < n; ++i) {
        x = x * 6364136223846793005ull + i;
        g_progress = i + 1;
    }
    return x;
}

void waker(void*) {
    ZIV_scheduler_pause(kPauseUs);
    g_race.woke_us = now_us();
    g_race.progress_at_wake = g_progress;
    g_race.elr_at_wake = g_race.computer->context->elr;
    ziv_test::park();
}

Race run_race() {
    g_race = {};
    g_progress = 0;
    KernelHarness h;
    h.run_as_thread([] {
        g_race.computer = _ziv_thread_get_current_thread_pointer();
        g_race.start_us = now_us();
        ziv_test::spawn("waker", waker, 40);
        volatile uint64_t sink = compute(kIterations);
        (void)sink;
        g_race.done_us = now_us();
    });
    EXPECT_FALSE(h.halted()) << h.halt_message();
    return g_race;
}

TEST(SimCore, ComputationIsPreemptedByATimerDeadlineAndReplaysExactly) {
    Race first = run_race();
    // The waker's pause ends while the loop runs: it runs then, not after.
    EXPECT_GE(first.woke_us, first.start_us + kPauseUs);
    EXPECT_LE(first.woke_us, first.start_us + kPauseUs + 20);
    EXPECT_GT(first.progress_at_wake, 0u);
    EXPECT_LT(first.progress_at_wake, kIterations);
    EXPECT_GT(first.done_us, first.woke_us);
    // The interrupted thread's frame resumes inside the loop.
    auto begin = reinterpret_cast<uint64_t>(&compute);
    EXPECT_GT(first.elr_at_wake, begin);
    EXPECT_LT(first.elr_at_wake, begin + 512);

    Race again = run_race();
    EXPECT_EQ(again.woke_us, first.woke_us);
    EXPECT_EQ(again.progress_at_wake, first.progress_at_wake);
    EXPECT_EQ(again.done_us, first.done_us);
}

// With the execution profile on, every point calls out, yet the run keeps
// its times to the tick; the computing loop's turns are charged to it and
// to its thread, and the rows by what ran add up to the core's blocks.
TEST(SimCore, AProfiledRunKeepsItsTimesAndChargesTheLoopToItsFunctionAndThread) {
    Race plain = run_race();
    std::string path = testing::TempDir() + "sim_core_profile.txt";
    std::remove(path.c_str());
    setenv("ZIV_SIM_PROFILE", path.c_str(), 1);
    Race profiled = run_race();
    unsetenv("ZIV_SIM_PROFILE");
    EXPECT_EQ(profiled.woke_us, plain.woke_us);
    EXPECT_EQ(profiled.progress_at_wake, plain.progress_at_wake);
    EXPECT_EQ(profiled.done_us, plain.done_us);

    uint64_t base = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            *static_cast<uint64_t*>(out) = info->dlpi_addr;
            return 1;
        },
        &base);
    const uint64_t begin = reinterpret_cast<uint64_t>(&compute) - base;
    std::ifstream in(path);
    uint64_t in_compute = 0, cpu_blocks = 0, rows = 0, irq = 0;
    std::map<std::string, uint64_t> thread_blocks;
    bool soc = false;
    for (std::string kind; in >> kind;) {
        if (kind == "soc") soc = true;
        if (kind == "thread" || kind == "handler" || kind == "core") {
            std::string core, what, name;
            uint64_t blocks = 0;
            uint64_t steps = 0;
            if (kind == "thread") in >> core >> blocks >> steps >> name;
            else if (kind == "handler") in >> core >> what >> blocks >> steps;
            else in >> core >> what >> blocks;
            EXPECT_EQ(core, "0");
            rows += blocks;
            if (kind == "thread") thread_blocks[name] += blocks;
            if (what == "irq") irq += blocks;
        }
        if (kind == "cpu") {
            std::string index, word;
            in >> index >> word >> cpu_blocks;
        }
        if (kind == "pc") {
            uint64_t pc = 0, blocks = 0;
            in >> std::hex >> pc >> std::dec >> blocks;
            if (pc > begin && pc < begin + 512) in_compute += blocks;
        }
        in.ignore(1 << 20, '\n');
    }
    std::remove(path.c_str());
    ASSERT_TRUE(soc) << "no record in " << path;
    EXPECT_GE(in_compute, kIterations);  // a block a turn at least
    EXPECT_LT(in_compute, cpu_blocks);
    EXPECT_GE(thread_blocks["init"], in_compute);
    EXPECT_GT(thread_blocks["waker"], 0u);
    EXPECT_LT(thread_blocks["waker"], thread_blocks["init"] / 100);
    EXPECT_GT(irq, 0u);  // the timer's deadline
    EXPECT_EQ(rows, cpu_blocks);
}

// ---- backtraces of blocked threads ---------------------------------------

_ziv_semaphore g_gate;
uint64_t g_return_into_outer, g_return_into_entry;
uint64_t g_words[32];
uint32_t g_word_count;

__attribute__((noinline)) int blocked_inner(int x) {
    g_return_into_outer = reinterpret_cast<uint64_t>(__builtin_return_address(0));
    ZIV_semaphore_wait(&g_gate);
    return x + 1;
}

__attribute__((noinline)) int blocked_outer(int x) {
    g_return_into_entry = reinterpret_cast<uint64_t>(__builtin_return_address(0));
    return blocked_inner(x) * 2;  // not a tail call: the frame stays
}

void blocked_entry(void*) {
    volatile int r = blocked_outer(1);
    (void)r;
    ziv_test::park();
}

TEST(SimCore, BacktraceOfABlockedThreadWalksItsOwnCalls) {
    g_word_count = 0;
    KernelHarness h;
    h.run_as_thread([] {
        ZIV_semaphore_init(&g_gate);
        _ziv_thread* t = ziv_test::spawn("blocked", blocked_entry, 40);  // runs until it waits
        _ziv_arch_backtrace(t->context, g_words, 32, &g_word_count);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    ASSERT_GT(g_word_count, 2u);
    EXPECT_NE(g_words[0], reinterpret_cast<uint64_t>(&_ziv_thread_trampoline_entry)) << "the frame as created";
    // The walk gives call sites: each return address less one instruction.
    EXPECT_TRUE(contains(g_words, g_word_count, g_return_into_outer - 4));
    EXPECT_TRUE(contains(g_words, g_word_count, g_return_into_entry - 4));
}

// ---- stacks measured against their firmware size -------------------------

constexpr size_t kRoomyStack = 16384, kArrayBytes = 4096, kSmallStack = 2048;
uint64_t g_unused_fresh, g_unused_after;
const ziv_exception_frame* g_array_frame;

__attribute__((noinline)) uint64_t use_array() {
    volatile uint8_t bytes[kArrayBytes];
    for (size_t i = 0; i < kArrayBytes; i += 64) bytes[i] = static_cast<uint8_t>(i);
    return bytes[0] + bytes[kArrayBytes - 64];
}

void array_user(void*) {
    volatile uint64_t r = use_array();
    (void)r;
    ZIV_semaphore_wait(&g_gate);
}

__attribute__((noinline)) uint64_t dig(uint32_t depth) {
    volatile uint8_t pad[96];
    pad[0] = static_cast<uint8_t>(depth);
    if (depth == 0) return pad[0];
    return dig(depth - 1) + pad[0];
}

void digger(void*) {
    volatile uint64_t r = dig(100);  // about 12 KiB deep
    (void)r;
    ziv_test::park();
}

uint64_t unused_stack(_ziv_thread* t) {
    uint64_t value = 0;
    ZIV_thread_get_attribute(t, ZIV_THREAD_ATTR_STACK_UNUSED, &value);
    return value;
}

TEST(SimCore, UnusedStackIsTheFirmwareSizeLessTheMeasuredUse) {
    KernelHarness h;
    h.run_as_thread(
        [] {
            ZIV_semaphore_init(&g_gate);
            _ziv_thread* t = ZIV_thread_create("array", array_user, nullptr, nullptr, kRoomyStack, 20);
            g_array_frame = t->context;
            g_unused_fresh = unused_stack(t);
            ZIV_scheduler_pause(100);  // the thread runs and waits
            g_unused_after = unused_stack(t);
        },
        1000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_unused_fresh, kRoomyStack);
    EXPECT_LT(g_unused_after, kRoomyStack - kArrayBytes);
    EXPECT_GT(g_unused_after, kRoomyStack - kArrayBytes - 2048);
    // The painted host stack went at least as deep (it also holds the
    // exception entries the chip runs on its exception stack).
    const sim::HostContext* ctx = h.soc().frame_contexts().at(g_array_frame);
    EXPECT_GE(sim::context_stack_used(ctx), kRoomyStack - g_unused_after);
    EXPECT_LT(sim::context_stack_used(ctx), ctx->stack_size);
}

TEST(SimCore, AThreadThatOverflowsItsStackIsCaught) {
    KernelHarness h;
    h.run_as_thread([] {
        ZIV_thread_create("digger", digger, nullptr, nullptr, kSmallStack, 40);
        ziv_test::park();
    });
    ASSERT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find("stack overflow"), std::string::npos) << h.halt_message();
    EXPECT_NE(h.halt_message().find("of its 2048-byte stack"), std::string::npos) << h.halt_message();
}

}  // namespace
