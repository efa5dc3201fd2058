// The ISP timers on the board's timer block (period limits, counted
// expiries through their interrupt lines, the report).
#include "camera/foundation/device/isp_timer.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

constexpr uint64_t kTimer0 = 0x22C1040E0ull, kTimerStride = 0x18;
constexpr uint32_t kTimerHz = 24000000, kLine0 = 8;

void count(uint64_t n, void* calls) { static_cast<std::vector<uint64_t>*>(calls)->push_back(n); }

TEST(IspTimer, PeriodLimitsAndTicks) {
    EXPECT_EQ(CISPTimer::TicksFor(1000000, kTimerHz), 24000u);
    EXPECT_EQ(CISPTimer::TicksFor(1ull << 40, kTimerHz), 0xFFFFFFFFu);  // past 2^32 ticks
    EXPECT_EQ(CISPTimer::TicksFor(0xFFFFFFFFull, kTimerHz), 103079215u);
    Camera c;
    uint32_t lo = 0, hi = 0, enables = 9;
    c.run([&] {
        CISPTimerRidez t("ISPTimer0", nullptr, reinterpret_cast<void*>(kTimer0), kLine0, kTimerHz);
        lo = t.MinPeriodNs();
        hi = t.MaxPeriodNs();
        t.InterruptEnable(5);  // no such source: unchanged
        enables = c.board.timers().reg(0, CISPTimerRidez::kIntEnable);
    });
    EXPECT_EQ(lo, 42u);
    EXPECT_EQ(hi, 0xFFFFFFFFu);
    EXPECT_EQ(enables, 0u);
}

TEST(IspTimer, ACountedStartCallsBackThatOftenAndStops) {
    Camera c;
    std::vector<uint64_t> calls;
    uint32_t refused = 0, target = 0;
    bool stopped = false, endless = false;
    c.run([&] {
        auto* t = new CISPTimerRidez("ISPTimer1", nullptr, reinterpret_cast<void*>(kTimer0 + kTimerStride), kLine0 + 1,
                                     kTimerHz);
        refused = t->Start(1000000, 0, &count, &calls);  // a count of 0
        EXPECT_EQ(t->Start(1000000, 3, &count, &calls), 0u);
        refused += t->Start(1000000, 3, &count, &calls);  // already running
        target = c.board.timers().reg(1, CISPTimerRidez::kTarget);
        ZIV_scheduler_pause(10000);
        stopped = !t->Running();
        EXPECT_EQ(t->Start(500000, -1, nullptr, nullptr), 0u);
        ZIV_scheduler_pause(3000);
        endless = t->Running();
        t->Info();
        t->Stop();
        delete t;
    });
    EXPECT_EQ(refused, 0xFFFFFFFFu * 2);
    EXPECT_EQ(target, 24000u);
    EXPECT_EQ(calls, (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(endless);
    EXPECT_EQ(Camera::count("  started = YES [indefinite]\n"), 1u);
    EXPECT_GE(c.board.timers().expiries(1), 3u + 5u);
}

// A one-shot timer started again from its own expiry, as the task the
// callback wakes does (at once, on another core): every new run expires,
// none is stopped by the service of the expiry that woke it.
struct sRestart {
    CISPTimer* timer;
    int left;
    int calls;
};
void restart(uint64_t, void* p) {
    auto* r = static_cast<sRestart*>(p);
    ++r->calls;
    if (r->left-- <= 0) return;
    r->timer->Stop();  // the step timer's way: stop, then start
    r->timer->Start(1000000, 1, &restart, r);
}

TEST(IspTimer, AOneShotStartedAgainFromItsExpiryRunsAgain) {
    Camera c;
    sRestart r{nullptr, 3, 0};
    bool running = true;
    c.run([&] {
        auto* t = new CISPTimerRidez("ISPTimer3", nullptr, reinterpret_cast<void*>(kTimer0 + 3 * kTimerStride),
                                     kLine0 + 3, kTimerHz);
        r.timer = t;
        EXPECT_EQ(t->Start(1000000, 1, &restart, &r), 0u);
        ZIV_scheduler_pause(10000);
        running = t->Running();
        delete t;
    });
    EXPECT_EQ(r.calls, 4);
    EXPECT_FALSE(running);
}

TEST(IspTimer, AnExternallyTriggeredTimerCountsFromItsEdge) {
    Camera c;
    std::vector<uint64_t> calls;
    size_t beforeEdge = 9;
    uint32_t config = 0, fields[5] = {};
    c.run([&] {
        auto* t = new CISPTimerRidez("ISPTimer2", nullptr, reinterpret_cast<void*>(kTimer0 + 2 * kTimerStride),
                                     kLine0 + 2, kTimerHz);
        // The trigger sources' fields; another source or edge leaves them.
        const uint32_t sources[5] = {0x200000, 0x300000, 0x300001, 0x300002, 0x123};
        for (int i = 0; i < 5; ++i) {
            t->TriggerSelect(sources[i], 2);
            fields[i] = (c.board.timers().reg(2, CISPTimerRidez::kConfig) >> 20) & 0x1F;
        }
        EXPECT_EQ(t->Start(1000000, 2, &count, &calls, 1, 0x300001, 1), 0u);
        config = c.board.timers().reg(2, CISPTimerRidez::kConfig);
        ZIV_scheduler_pause(5000);
        beforeEdge = calls.size();
        c.board.timers().set_trigger_input(1, true);  // another input
        c.board.timers().set_trigger_input(2, true);
        ZIV_scheduler_pause(5000);
        delete t;
    });
    EXPECT_EQ(fields[0], 1u);
    EXPECT_EQ(fields[1], 0u);
    EXPECT_EQ(fields[2], 2u);
    EXPECT_EQ(fields[3], 3u);
    EXPECT_EQ(fields[4], 3u);
    EXPECT_EQ(config & (1u << 16 | 1u << 8 | 1u << 25), 1u << 16 | 1u << 8 | 1u << 25);
    EXPECT_EQ(beforeEdge, 0u);
    EXPECT_EQ(calls, (std::vector<uint64_t>{1, 2}));
}

}  // namespace
}  // namespace camtest
