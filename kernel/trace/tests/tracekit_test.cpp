// Trace kit on the simulated core: the switch and mask-change records real
// switches, interrupts and idle waits leave in the trace buffer, extension
// words, timestamps after flushes, user strings, the time capsules of each
// context, and suspended accounting. "init" (thread 0, priority 30) drives
// each scenario, flushes the buffer into a host-side list and parks.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "arch/cpu.h"
#include "testing/harness.h"
#include "time/time_devices.h"
#include "time/timebase.h"
#include "trace/tests/trace_decode.h"
#include "ziv/interrupts.h"
#include "ziv/thread.h"
#include "ziv/trace.h"

namespace trace_test {
namespace {

using ziv_test::spawn;

constexpr uint32_t kInit = 0;  // the first thread's id
constexpr uint32_t kIdle = ZIV_TRACE_CONTEXT_IDLE;
constexpr uint32_t kSuspended = ZIV_TRACE_CONTEXT_SUSPENDED;
constexpr uint32_t kIrq = ZIV_TRACE_CONTEXT_INTERRUPT;
constexpr uint32_t kSched = ZIV_TRACE_CONTEXT_SCHEDULER;
constexpr uint32_t kBufferWords = 512;
constexpr uint64_t kRunUs = 5000;  // longer than any scenario's pauses

uint32_t g_buffer[kBufferWords];
std::vector<std::vector<uint32_t>> g_blocks;  // what the flush callback received

void collect(uint32_t* words, uint32_t count) { g_blocks.emplace_back(words, words + count); }

std::vector<uint32_t> all_words() {
    std::vector<uint32_t> out;
    for (const auto& block : g_blocks) out.insert(out.end(), block.begin(), block.end());
    return out;
}

void start_trace(uint32_t capacity = kBufferWords) {
    ZIV_tracekit_trace_buffer_init(g_buffer, capacity, collect);
    ZIV_tracekit_trace_buffer_enable(1);
}

void spin_us(uint64_t us) {
    uint64_t end = ZIV_tracekit_get_ticks() + ziv_timebase_us_to_ticks(us);
    while (ZIV_tracekit_get_ticks() < end) {}
}

void suspend_self(void*) { ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_SUSPENDED); }

void set_time(uint64_t ticks) {
    _ziv_device* tb = ZIV_DEV_TIMEBASE;
    ZIV_DEVICE_METHOD(tb, ZIV_TIMEBASE_SET_TIME, ziv_timebase_set_time_t)(tb, ticks);
}

struct Reading {
    ziv_status_t status = 0xFFFFFFFF;
    uint64_t us = 0, count = 0;
};

Reading read_context(uint32_t context, uint32_t half = ZIV_TRACE_HALF_RUNNING) {
    Reading r;
    r.status = ZIV_tracekit_read_context(context, half, &r.us, &r.count);
    return r;
}

class TraceKit : public ::testing::Test {
protected:
    void SetUp() override { g_blocks.clear(); }
    void run(std::function<void()> body) {
        h.boot([body] {
            ziv_test::become_thread("init", 30);
            body();
            ziv_test::park();
        });
        h.run_for(kRunUs);
        ASSERT_FALSE(h.halted()) << h.halt_message();
    }
    // Checked to the tick: the kernel's own code takes no virtual time here.
    ziv_test::KernelHarness h{ziv_test::untimed_config()};
};

// A higher thread preempts init at creation and suspends itself; init then
// sleeps, waits idle, and the timer interrupt wakes it. Each switch record
// names the context that was left, with the time it held the processor.
TEST_F(TraceKit, SwitchRecordsNameEachContextLeftThroughSwitchesIdleAndInterrupt) {
    uint64_t before = 0;
    uint32_t a_id = 0;
    run([&] {
        ZIV_tracekit_trace_buffer_init(g_buffer, kBufferWords, collect);
        before = ZIV_tracekit_get_ticks();
        ZIV_tracekit_trace_buffer_enable(1);
        a_id = spawn("A", suspend_self, 40)->id;
        ZIV_scheduler_pause(100);
        ZIV_tracekit_trace_buffer_flush();
    });
    std::vector<Record> records = decode(all_words());
    ASSERT_FALSE(records.empty());
    ASSERT_EQ(records[0].kind, Record::kTimestamp);
    EXPECT_GE(records[0].value, before);
    EXPECT_LE(records[0].value, before + 4);
    EXPECT_EQ(switch_ids(records),
              (std::vector<uint32_t>{kInit, kSched, a_id, kSched,  // A preempts init, then suspends itself
                                     kInit, kSched,                // init blocks in its pause
                                     kInit, kIdle,                 // the idle wait ends at the interrupt
                                     kInit, kIrq}));               // the timer wakes init
    const uint64_t pause_ticks = 100 * 24;
    for (const Record& r : records) {
        EXPECT_NE(r.kind, Record::kOrphan);
        if (r.kind == Record::kSwitch && r.id == kIdle) {
            EXPECT_GE(r.value, pause_ticks - 100);
            EXPECT_LE(r.value, pause_ticks + 100);
        }
    }
}

// A fast interrupt is interrupt handling too: its time is not the
// interrupted thread's.
TEST_F(TraceKit, AFastInterruptIsTracedAsInterruptHandling) {
    Reading irq;
    run([&] {
        start_trace();
        h.board().intc().inject_failure(0);  // no controller failure: the handler returns
        ziv_cpu_poll_interrupts();
        ZIV_tracekit_trace_buffer_flush();
        irq = read_context(kIrq);
    });
    EXPECT_EQ(switch_ids(decode(all_words())), (std::vector<uint32_t>{kInit, kIrq}));
    EXPECT_EQ(irq.status, ZIV_ST_OK);
    EXPECT_EQ(irq.count, 1u);
}

// Each case: two transitions `gap` ticks apart, placed by setting the
// timebase before each (the same reads follow both settings).
TEST_F(TraceKit, DeltasThatOverflowTheFieldContinueInExtensionWords) {
    struct Case {
        uint64_t gap;
        std::vector<uint32_t> words;
    };
    const uint32_t head = ZIV_TRACE_SWITCH_TAG | kSched << 3;
    const std::vector<Case> cases = {
        {(1ull << 21) - 1, {head | 0x1FFFFFu << 11}},
        {1ull << 21, {head, 1u << 1}},
        {(1ull << 21) + 5, {head | 5u << 11, 1u << 1}},
        {(1ull << 52) | 7, {head | 7u << 11, 0, 1u << 1}},
    };
    run([&] {
        start_trace();
        uint32_t state = ZIV_disable_interrupts();
        uint64_t base = ZIV_tracekit_get_ticks() + 1000;
        for (const Case& c : cases) {
            set_time(base);
            _ziv_tracekit_transition_context(ZIV_TRACE_TO_SCHEDULER, 1, 0);
            set_time(base + c.gap);
            _ziv_tracekit_transition_context(ZIV_TRACE_TO_THREAD, 1, 0);
            base += c.gap + 1000;
        }
        ZIV_restore_interrupts(state);
        ZIV_tracekit_trace_buffer_flush();
    });
    std::vector<std::vector<uint32_t>> leaving_scheduler;
    for (const Record& r : decode(all_words()))
        if (r.kind == Record::kSwitch && r.id == kSched) leaving_scheduler.push_back(r.words);
    ASSERT_EQ(leaving_scheduler.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(leaving_scheduler[i], cases[i].words) << "gap " << cases[i].gap;
}

// A small buffer fills many times over with records of one and two words
// (every other delta needs an extension), so that records meet the end of
// the buffer at every offset. Every flushed block begins with a timestamp
// (with an extension: the time is beyond 26 bits) equal to the time the
// previous block's records reached, and no record is split.
TEST_F(TraceKit, EveryFlushedBlockStartsWithATimestampAndHoldsWholeRecords) {
    const uint64_t start = (1ull << 34) + 12345;
    const uint32_t kSmallBuffer = ZIV_TRACE_BUFFER_MIN_WORDS + 1;
    uint64_t end = 0;
    run([&] {
        uint32_t state = ZIV_disable_interrupts();
        set_time(start);
        start_trace(kSmallBuffer);
        for (int i = 0; i < 20; ++i) {
            _ziv_tracekit_transition_context(ZIV_TRACE_TO_SCHEDULER, 1, 0);
            set_time(ZIV_tracekit_get_ticks() + (1ull << 21));
            _ziv_tracekit_transition_context(ZIV_TRACE_TO_THREAD, 1, 0);
        }
        end = ZIV_tracekit_get_ticks();
        ZIV_restore_interrupts(state);
        ZIV_tracekit_trace_buffer_flush();
    });
    ASSERT_GT(g_blocks.size(), 5u);
    uint64_t reached = 0;
    size_t switches = 0;
    for (size_t b = 0; b < g_blocks.size(); ++b) {
        SCOPED_TRACE("block " + std::to_string(b));
        ASSERT_LE(g_blocks[b].size(), kSmallBuffer);
        std::vector<Record> records = decode(g_blocks[b]);
        ASSERT_EQ(records[0].kind, Record::kTimestamp);
        EXPECT_EQ(records[0].words.size(), 2u);
        if (b == 0) {
            EXPECT_GE(records[0].value, start);
            EXPECT_LE(records[0].value, start + 4);
        } else {
            EXPECT_EQ(records[0].value, reached);
        }
        for (size_t i = 1; i < records.size(); ++i) {
            EXPECT_EQ(records[i].kind, Record::kSwitch);
            EXPECT_EQ(records[i].words.size(), records[i].id == kSched ? 2u : 1u);
            switches++;
        }
        reached = records.back().at;
    }
    EXPECT_EQ(switches, 40u);
    EXPECT_LE(reached, end);
    EXPECT_GE(reached + 4, end);
}

TEST_F(TraceKit, UserStringsSitBetweenRecordsAndNeedAnEnabledBuffer) {
    ziv_status_t before_enable = 0, empty = 0xFFFFFFFF, text = 0xFFFFFFFF, null_text = 0;
    const std::string long_text(300, 'x');
    ziv_status_t too_long = 0xFFFFFFFF;
    run([&] {
        before_enable = ZIV_tracekit_trace_buffer_add_user_string("early");
        start_trace();
        empty = ZIV_tracekit_trace_buffer_add_user_string("");
        text = ZIV_tracekit_trace_buffer_add_user_string("pipeline up");
        null_text = ZIV_tracekit_trace_buffer_add_user_string(nullptr);
        too_long = ZIV_tracekit_trace_buffer_add_user_string(long_text.c_str());
        ZIV_scheduler_pause(10);
        ZIV_tracekit_trace_buffer_flush();
    });
    EXPECT_EQ(before_enable, ZIV_ST_NOT_ACTIVE);
    EXPECT_EQ(empty, ZIV_ST_OK);
    EXPECT_EQ(text, ZIV_ST_OK);
    EXPECT_EQ(null_text, ZIV_ST_INVALID_PARAMETER);
    EXPECT_EQ(too_long, ZIV_ST_OK);
    std::vector<Record> records = decode(all_words());
    std::vector<std::string> strings;
    for (const Record& r : records) {
        EXPECT_NE(r.kind, Record::kOrphan);
        if (r.kind == Record::kString) strings.push_back(r.text);
    }
    EXPECT_EQ(strings, (std::vector<std::string>{"", "pipeline up", std::string(255, 'x')}));
    EXPECT_EQ(switch_ids(records).size(), 6u);  // the pause's records still decode after the strings
}

// Interrupt timing: a masked period, nested, is one masked interval of the
// thread and one pair of mask-change records; restore(0) records nothing.
TEST_F(TraceKit, InterruptTimingRecordsTheOutermostMaskedPeriod) {
    Reading masked, running;
    uint64_t spun_ticks = 0;
    run([&] {
        start_trace();
        ZIV_tracekit_interrupt_timing_enable(1);
        uint64_t t0 = ZIV_tracekit_get_ticks();
        uint32_t outer = ZIV_disable_interrupts();
        uint32_t inner = ZIV_disable_interrupts();
        spin_us(100);
        ZIV_restore_interrupts(inner);
        spin_us(100);
        ZIV_restore_interrupts(outer);
        spun_ticks = ZIV_tracekit_get_ticks() - t0;
        ZIV_tracekit_interrupt_timing_enable(0);
        masked = read_context(kInit, ZIV_TRACE_HALF_MASKED);
        running = read_context(kInit);
        ZIV_tracekit_trace_buffer_flush();
    });
    std::vector<Record> records = decode(all_words());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].kind, Record::kMask);
    EXPECT_TRUE(records[1].masked);
    EXPECT_EQ(records[2].kind, Record::kMask);
    EXPECT_FALSE(records[2].masked);
    EXPECT_GE(records[2].value, 200u * 24);
    EXPECT_LE(records[2].value, spun_ticks);
    EXPECT_EQ(masked.status, ZIV_ST_OK);
    EXPECT_EQ(masked.count, 1u);
    EXPECT_GE(masked.us, 200u);
    EXPECT_LE(masked.us, 201u);
    EXPECT_GE(running.us, masked.us);
}

// The idle wait runs with interrupts masked: the thread's masked interval
// pauses while it is idle and resumes after, so that the unmask that lets
// the interrupt in is still recorded and the records keep alternating.
TEST_F(TraceKit, InterruptTimingFollowsTheThreadThroughItsIdleWait) {
    Reading masked;
    run([&] {
        start_trace();
        ZIV_tracekit_interrupt_timing_enable(1);
        ZIV_scheduler_pause(100);
        ZIV_tracekit_interrupt_timing_enable(0);
        masked = read_context(kInit, ZIV_TRACE_HALF_MASKED);
        ZIV_tracekit_trace_buffer_flush();
    });
    std::vector<bool> states;
    for (const Record& r : decode(all_words()))
        if (r.kind == Record::kMask) states.push_back(r.masked);
    ASSERT_GE(states.size(), 4u);
    for (size_t i = 0; i < states.size(); ++i) EXPECT_EQ(states[i], i % 2 == 0) << "mask record " << i;
    EXPECT_EQ(masked.count, states.size() / 2);
    EXPECT_LT(masked.us, 10u);  // the 100 µs spent idle are not the thread's
}

// Accounting per context: a thread that computes for 500 µs, init's pause
// of 1000 µs spent idle, one timer interrupt, three scheduler passes (A's
// creation, A's suspension, init's pause). Reading init's own, open record
// includes the time since it was last dispatched.
TEST_F(TraceKit, TimeCapsulesAccumulateRunningTimeAndRunsPerContext) {
    Reading a, idle, irq, sched, suspended, own_first, own_second;
    uint32_t a_id = 0;
    run([&] {
        a_id = spawn(
                   "A",
                   +[](void*) {
                       spin_us(500);
                       suspend_self(nullptr);
                   },
                   40)
                   ->id;
        ZIV_scheduler_pause(1000);
        a = read_context(a_id);
        idle = read_context(kIdle);
        irq = read_context(kIrq);
        sched = read_context(kSched);
        suspended = read_context(kSuspended);
        own_first = read_context(ZIV_TRACE_CONTEXT_CURRENT);
        spin_us(100);
        own_second = read_context(ZIV_TRACE_CONTEXT_CURRENT);
    });
    EXPECT_EQ(a.status, ZIV_ST_OK);
    EXPECT_EQ(a.count, 1u);
    EXPECT_GE(a.us, 500u);
    EXPECT_LE(a.us, 502u);
    EXPECT_EQ(idle.count, 1u);
    EXPECT_GE(idle.us, 998u);
    EXPECT_LE(idle.us, 1002u);
    EXPECT_EQ(irq.count, 1u);
    EXPECT_EQ(sched.count, 3u);
    EXPECT_EQ(suspended.count, 0u);
    EXPECT_EQ(suspended.us, 0u);
    EXPECT_EQ(own_first.status, ZIV_ST_OK);
    EXPECT_GE(own_second.us, own_first.us + 100);
    EXPECT_EQ(own_second.count, own_first.count);
}

// Suspended accounting: A's creation and suspension, init's pause and its
// timer interrupt leave no records and no time anywhere; the suspended
// period collects the time instead, and only the current context's record
// is handed out meanwhile.
TEST_F(TraceKit, SuspendedAccountingWritesNoRecordsAndLeavesTimeRecordsAlone) {
    Reading a, sched_before, sched_after, suspended;
    bool thread_hidden = false, current_given = false;
    uint32_t a_id = 0;
    run([&] {
        start_trace();
        sched_before = read_context(kSched);
        uint32_t state = ZIV_disable_interrupts();
        _ziv_tracekit_transition_context(ZIV_TRACE_SUSPEND_RESUME, 1, 0);
        ZIV_restore_interrupts(state);
        thread_hidden = _ziv_tracekit_get_capsule(kInit, ZIV_TRACE_HALF_RUNNING) == nullptr;
        current_given = _ziv_tracekit_get_capsule(ZIV_TRACE_CONTEXT_CURRENT, ZIV_TRACE_HALF_RUNNING) != nullptr;
        a_id = spawn("A", suspend_self, 40)->id;
        ZIV_scheduler_pause(300);
        state = ZIV_disable_interrupts();
        _ziv_tracekit_transition_context(ZIV_TRACE_SUSPEND_RESUME, 1, 0);
        ZIV_restore_interrupts(state);
        a = read_context(a_id);
        sched_after = read_context(kSched);
        suspended = read_context(kSuspended);
        ZIV_tracekit_trace_buffer_flush();
    });
    EXPECT_TRUE(thread_hidden);
    EXPECT_TRUE(current_given);
    EXPECT_EQ(a.status, ZIV_ST_OK);
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(a.us, 0u);
    EXPECT_EQ(sched_after.count, sched_before.count);
    EXPECT_EQ(sched_after.us, sched_before.us);
    EXPECT_EQ(suspended.count, 1u);
    EXPECT_GE(suspended.us, 300u);
    std::vector<Record> records = decode(all_words());
    EXPECT_EQ(switch_ids(records), (std::vector<uint32_t>{kInit, kSuspended}));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_GE(records[2].value, 300u * 24);
}

TEST_F(TraceKit, CapsulesAreRefusedForUnknownContextsHalvesAndTheStartupContext) {
    struct Case {
        const char* what;
        uint32_t context, half;
        bool given;
    };
    const std::vector<Case> cases = {
        {"init running", kInit, ZIV_TRACE_HALF_RUNNING, true},
        {"init masked", kInit, ZIV_TRACE_HALF_MASKED, true},
        {"idle", kIdle, ZIV_TRACE_HALF_RUNNING, true},
        {"interrupt", kIrq, ZIV_TRACE_HALF_MASKED, true},
        {"current", ZIV_TRACE_CONTEXT_CURRENT, ZIV_TRACE_HALF_RUNNING, true},
        {"thread not in the table", 200, ZIV_TRACE_HALF_RUNNING, false},
        {"identifier 256", 256, ZIV_TRACE_HALF_RUNNING, false},
        {"half 0", kInit, 0, false},
        {"half 3", kIdle, 3, false},
    };
    std::vector<bool> given;
    bool from_startup = true;
    h.boot([&] {
        from_startup = _ziv_tracekit_get_capsule(kIdle, ZIV_TRACE_HALF_RUNNING) != nullptr;
        ziv_test::become_thread("init", 30);
        for (const Case& c : cases) given.push_back(_ziv_tracekit_get_capsule(c.context, c.half) != nullptr);
        ziv_test::park();
    });
    h.run_until_idle();
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_FALSE(from_startup);
    ASSERT_EQ(given.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(given[i], cases[i].given) << cases[i].what;
}

TEST(TraceReport, IndicesNameInterruptSchedulerAndSuspendedLastThenThreads) {
    EXPECT_EQ(ZIV_tracekit_report_context(9, 10), kIrq);
    EXPECT_EQ(ZIV_tracekit_report_context(8, 10), kSched);
    EXPECT_EQ(ZIV_tracekit_report_context(7, 10), kSuspended);
    EXPECT_EQ(ZIV_tracekit_report_context(6, 10), 6u);
    EXPECT_EQ(ZIV_tracekit_report_context(0, 10), 0u);
    EXPECT_EQ(ZIV_tracekit_report_context(10, 10), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace trace_test
