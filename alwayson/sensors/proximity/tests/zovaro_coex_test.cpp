// Projector coexistence: sessions and windows from packets, the scheduling
// step's arithmetic, the overlap test, and scans placed in the test
// driver's windows.
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/sensors/proximity/tests/zovaro_fixture.h"

namespace {

using namespace zovaro_test;

std::vector<uint8_t> packet(uint64_t t, uint8_t kind, uint32_t value, uint8_t type = 0) {
    std::vector<uint8_t> p(16, 0);
    memcpy(p.data(), &t, 8);
    p[10] = type;
    p[11] = kind;
    memcpy(p.data() + 12, &value, 4);
    return p;
}

class ZovaroCoex : public hub_test::Hub {
protected:
    void go(std::function<void(ZovaroZuririCoexManager&, TimerRunLoopEventSource&)> body) {
        auto* rows = new QelServiceTableEntry[1]{qel_row("none", 0, new QelService)};
        run(
            rows, 1,
            [body] {
                static ZovaroZuririCoexManager m;
                static TimerRunLoopEventSource timer;
                m = ZovaroZuririCoexManager();
                TimerRunLoopEventSource::init(
                    &timer, [](void*) -> uint32_t { return 0; }, nullptr);
                RunLoop::main()->addEventSource(&timer.source);
                m.bind(&timer);
                body(m, timer);
            },
            200000);
    }
};

TEST_F(ZovaroCoex, SessionsAndWindowsFollowThePackets) {
    ZovaroSession s1 = {}, s2 = {}, s3 = {};
    ZovaroSchedule before = {}, after = {};
    ZovaroWindow w = {};
    go([&](ZovaroZuririCoexManager& m, TimerRunLoopEventSource&) {
        m.schedule(16667, 2000, 1000);
        auto p = packet(5000, 1, 66666);
        m.packet(231, p.data(), p.size());
        s1 = m.session();
        m.schedule(16667, 2000, 2000);
        m.discard(0, 1);  // closed window, close time set, opened before: overlap
        before = m.scheduleRecord();
        p = packet(6000, 1, 66666);  // the same period: ignored
        m.packet(231, p.data(), p.size());
        s2 = m.session();
        p = packet(7000, 1, 33333);  // another period: restarts the count
        m.packet(231, p.data(), p.size());
        after = m.scheduleRecord();
        p = packet(8000, 3, 20000);
        m.packet(231, p.data(), p.size());
        p = packet(9000, 3, 20000);  // open while open: refused
        m.packet(231, p.data(), p.size());
        w = m.window();
        p = packet(1, 1, 5, 2);       // session type 2 is invalid
        m.packet(231, p.data(), 15);  // and the size is wrong
        m.packet(230, p.data(), 16);  // and the type
        p = packet(9500, 0, 0);
        m.packet(231, p.data(), p.size());
        s3 = m.session();
    });
    EXPECT_EQ(s1.on, 1);
    EXPECT_EQ(s1.onTime, 5000u);
    EXPECT_EQ(s1.sessionPeriod, 66666u);
    EXPECT_EQ(s2.onTime, 5000u);
    EXPECT_EQ(s2.sessionPeriod, 66666u);
    EXPECT_EQ(after.scansDone, 0u);
    EXPECT_EQ(w.open, 1);
    EXPECT_EQ(w.openTime, 8000u);
    EXPECT_EQ(w.windowEnd, 28000u);
    EXPECT_EQ(s3.on, 0);
    EXPECT_EQ(s3.offTime, 9500u);
    (void)before;
}

TEST_F(ZovaroCoex, TheSchedulingStepSpreadsScansOverTheWindow) {
    uint64_t timer = 1;
    go([&](ZovaroZuririCoexManager& m, TimerRunLoopEventSource&) {
        uint64_t now = Qel_get_current_timestamp();
        m.sessionOn(now, 0, 2 * 16667);  // two scans per projector period
        m.schedule(16667, 2000, now);    // the schedule starts now
        m.windowOpen(now, 30000);        // 30000 µs left
        m.schedule(16667, 2000, now);
        timer = m.lastTimerUs();
    });
    // r = 27650 gives k = 3 capped to 2; slack 17700, need 4700: (17700 - 4700) / 3.
    EXPECT_EQ(timer, 4333u);
}

TEST_F(ZovaroCoex, AScanThatStartedBeforeTheWindowOpenedIsDiscardedAndNotCounted) {
    bool early = false, inside = true;
    uint32_t done = 99;
    go([&](ZovaroZuririCoexManager& m, TimerRunLoopEventSource&) {
        m.sessionOn(100, 0, 33333);
        m.windowOpen(1000, 20000);
        early = m.discard(900, 1500);
        inside = m.discard(1200, 2500);
        done = m.scheduleRecord().scansDone;
    });
    EXPECT_TRUE(early);
    EXPECT_FALSE(inside);
    EXPECT_EQ(done, 1u);
}

TEST_F(ZovaroCoex, SessionTimesPastTheThirtyTwoBitWrapStillSchedule) {
    uint64_t timer = 0;
    bool signalled = false;
    go([&](ZovaroZuririCoexManager& m, TimerRunLoopEventSource& t) {
        uint64_t now = Qel_get_current_timestamp();
        m.sessionOn(now, 0, 2 * 16667);
        m.schedule(16667, 2000, now);
        m.windowOpen(now, 100000);
        for (int i = 0; i < 3; ++i) m.discard(now + 1, now + 2);  // three scans done
        m.windowClose(now + 3);
        // A window more than 2^32 µs after the schedule began: cut to 32 bits
        // the count due would be 2, below the 3 done, and scanning would stop.
        uint64_t later = now + (1ull << 32) + 5000;
        m.windowOpen(later, 30000);
        m.schedule(16667, 2000, later);
        timer = m.lastTimerUs();
        signalled = t.intervalUs != 0 || t.source.pending;
    });
    EXPECT_EQ(timer, 4333u);
    EXPECT_TRUE(signalled);
}

TEST_F(Zovaro, ScansStayInsideTheTestDriversWindows) {
    bool ended = false;
    unsigned chipBefore = 0, chipScans = 0;
    size_t reportsBefore = 0, reported = 0;
    start(
        [&] {
            setItem({82, 1});
            setItem({80, 3});
            ZIV_scheduler_pause(100000);
            setItem({96, 1, 0, 30, 50});  // 30 Hz, half the period open
            ZIV_scheduler_pause(50000);
            chipBefore = board_->proximity().scans();
            reportsBefore = g_reports.size();
            ZIV_scheduler_pause(300000);
            chipScans = board_->proximity().scans() - chipBefore;
            reported = g_reports.size() - reportsBefore;
            setItem({96, 0, 0, 30, 50});
            ZIV_scheduler_pause(100000);
            ended = service_->coex().session().on == 0;
        },
        800000);
    auto r = reports(0xA0);
    ASSERT_GT(r.size(), 10u);
    EXPECT_TRUE(ended);
    // Scans are placed inside the open windows: hardly any is discarded for
    // an overlap, and no more than two per projector period are made.
    EXPECT_GE(chipScans, 10u);
    EXPECT_LE(chipScans, 2u * 9 + 2);
    EXPECT_GE(reported, chipScans - 2);
}

}  // namespace
