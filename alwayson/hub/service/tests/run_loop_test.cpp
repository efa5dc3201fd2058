// Run-loop event sources on virtual time: a callout once and periodic, a
// timer source started with interval 0, and the pulse monitor that stops
// the core when "main" stays busy for two periods.
#include "alwayson/hub/service/host_wake.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/tests/hub_fixture.h"
#include "ziv/workloop.h"
#include "ziv/heap.h"
#include "ziv/thread.h"
#include "ziv/vm.h"

namespace {

using namespace hub_test;

// Microseconds from g_start at which each callback ran, one entry per call, so the sizes count the
// calls.
struct Counts {
    std::vector<uint64_t> once, every, immediate;
};
Counts g_counts;
uint64_t g_start;

uint32_t note_once(void*) {
    g_counts.once.push_back(Qel_get_current_timestamp() - g_start);
    return 0;
}
uint32_t note_every(void*) {
    g_counts.every.push_back(Qel_get_current_timestamp() - g_start);
    return 0;
}
uint32_t note_immediate(void*) {
    g_counts.immediate.push_back(Qel_get_current_timestamp() - g_start);
    return 0;
}

TEST_F(Hub, CalloutsFireOnceOrEveryPeriodAndATimerOfIntervalZeroRunsAtOnce) {
    // Static, because the loop still uses them after the setup lambda has returned.
    static Callout once, every;
    static TimerRunLoopEventSource immediate;
    g_counts = {};
    run(
        nullptr, 0,
        [] {
            RunLoop* main = RunLoop::main();
            Callout::init(&once, note_once, nullptr);
            Callout::init(&every, note_every, nullptr);
            TimerRunLoopEventSource::init(&immediate, note_immediate, nullptr);
            main->addEventSource(&once.source);
            main->addEventSource(&every.source);
            main->addEventSource(&immediate.source);
            // Taken before anything is scheduled, so a measured time cannot come out shorter than
            // the delay asked for.
            g_start = Qel_get_current_timestamp();
            // The arguments are the first delay and the period: 5000 with period 0 fires once,
            // while delay 0 with period 20000 first fires after a whole period, not at once.
            Callout::schedule(&once, 5000, 0);
            Callout::schedule(&every, 0, 20000);
            TimerRunLoopEventSource::start(&immediate);
        },
        70000);
    ASSERT_EQ(g_counts.once.size(), 1u);
    EXPECT_GE(g_counts.once[0], 5000u);
    EXPECT_LT(g_counts.once[0], 6000u);
    // Calls at about 20000, 40000 and 60000 fit into the run of 70000; the fourth would come at
    // 80000.
    ASSERT_EQ(g_counts.every.size(), 3u);
    EXPECT_GE(g_counts.every[0], 20000u);
    EXPECT_LT(g_counts.every[0], 21000u);
    ASSERT_EQ(g_counts.immediate.size(), 1u);
    EXPECT_LT(g_counts.immediate[0], 1000u);
}

uint64_t g_busy_us;
uint32_t keep_busy(void*) {
    // Spins on the clock without returning to the run loop, so no other source of that loop is
    // served until the time is up.
    uint64_t until = Qel_get_current_timestamp() + g_busy_us;
    while (Qel_get_current_timestamp() < until) ZIV_delay_ticks(1000);
    return 0;
}

// The parameter is how long one action keeps "main" busy, in microseconds.
class Pulse : public Hub, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(Pulse, MainBusyForTwoPeriodsStopsTheCoreAndForLessThanOneDoesNot) {
    static RunLoopEventSource busy;
    g_busy_us = GetParam();
    // Started with run_as_thread and not run(), which takes a halt as a failure; here a halt is
    // one of the expected results. The body therefore creates "main" and sets it itself.
    h.run_as_thread(
        [] {
            RunLoop* main = RunLoop::create("main", nullptr, 8192, 15);
            RunLoop::setMain(main);
            // Registered before the source is signalled, so the loop is already watched when the
            // long action begins.
            main->registerPulse();
            ZIV_eventsource_init(&busy.source, keep_busy, nullptr);
            main->addEventSource(&busy.source);
            ZIV_eventsource_signal(&busy.source);
        },
        500000);
    bool stalled = g_busy_us >= 2 * kQelPulsePeriodUs;
    EXPECT_EQ(h.halted(), stalled) << h.halt_message();
    if (stalled) {
        EXPECT_NE(h.halt_message().find("No pulse on"), std::string::npos) << h.halt_message();
    }
}
INSTANTIATE_TEST_SUITE_P(BusyTimes, Pulse, ::testing::Values(50000, 250000));

TEST_F(Hub, ASuspendedMonitorStaysSuspendedWhenAnotherRunLoopRegisters) {
    static bool suspended = false;
    run(
        nullptr, 0,
        [] {
            RunLoop::main()->registerPulse();
            RunLoop::suspendPulseMonitor();
            RunLoop* other = RunLoop::create("other", nullptr, 4096, 20);
            // Registering a further loop must not start the monitor again; the flag is read after
            // this call to show it.
            other->registerPulse();
            suspended = RunLoop::pulseMonitorSuspended();
            // With the monitor suspended, a long action stops nothing (run()
            // checks that the core did not halt).
            static RunLoopEventSource busy;
            // Longer than the 250000 that Pulse uses for a stall, so a monitor still at work would
            // halt the core.
            g_busy_us = 300000;
            ZIV_eventsource_init(&busy.source, keep_busy, nullptr);
            RunLoop::main()->addEventSource(&busy.source);
            ZIV_eventsource_signal(&busy.source);
        },
        500000);
    EXPECT_TRUE(suspended);
}

}  // namespace

namespace {

TEST_F(Hub, ResumingTheMonitorRestartsItsCheck) {
    static RunLoopEventSource busy;
    h.run_as_thread(
        [] {
            RunLoop* main = RunLoop::create("main", nullptr, 8192, 15);
            RunLoop::setMain(main);
            main->registerPulse();
            RunLoop::suspendPulseMonitor();
            // This call ends the suspension: the same 300000 us action that stops nothing in the
            // test above now has to halt the core.
            RunLoop::lockPulseMonitor();
            g_busy_us = 300000;
            ZIV_eventsource_init(&busy.source, keep_busy, nullptr);
            main->addEventSource(&busy.source);
            ZIV_eventsource_signal(&busy.source);
        },
        500000);
    EXPECT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find("No pulse on"), std::string::npos) << h.halt_message();
}

}  // namespace

namespace {

TEST_F(Hub, TheDramClientsActionsLeaveItsLockFree) {
    static bool free_after = false;
    run(nullptr, 0, [] {
        Qel_dram_client_init(RunLoop::main());
        // The result is taken inside the run and checked after it, which is why it is kept in a
        // static.
        free_after = Qel_dram_client_exercise();
    });
    EXPECT_TRUE(free_after);
}

// A run loop built on a stack in whole 4 KB pages runs it in a guarded
// window ("main" on the initial stack): its thread's stack has moved and
// the pages on both sides are unmapped. Any other stack is used in place.
TEST_F(Hub, ARunLoopsGivenStackMovesIntoAGuardedWindow) {
    static std::vector<std::string> seen;
    seen.clear();
    run(nullptr, 0, [] {
        // Page-aligned and two whole pages long, so this stack qualifies for the move.
        auto* pages = static_cast<uint8_t*>(_ziv_libc_aligned_alloc(4096, 8192));
        auto* other = static_cast<uint8_t*>(_ziv_libc_aligned_alloc(4096, 8192));
        _ziv_thread* guarded = RunLoop::create("guarded", pages, 8192, 20)->workloop()->thread;
        // The offset of 16 breaks the page alignment, though the length is a whole page; 16 + 4096
        // still fits into the 8192 bytes allocated.
        _ziv_thread* inPlace = RunLoop::create("in_place", other + 16, 4096, 20)->workloop()->thread;
        uint8_t* base = guarded->stack_base;
        // base - 1 lies in the page below the stack and base + 8192 in the page above it;
        // attributes of 0 count as unmapped.
        bool unmappedAround = _ziv_mmu_get_attributes(ZIV_mmu_page_for_ptr(base - 1), nullptr) == 0 &&
                              _ziv_mmu_get_attributes(ZIV_mmu_page_for_ptr(base + 8192), nullptr) == 0;
        seen.push_back(base != pages && unmappedAround ? "guarded" : "not guarded");
        seen.push_back(inPlace->stack_base == other + 16 ? "in place" : "moved");
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"guarded", "in place"}));
}

}  // namespace
