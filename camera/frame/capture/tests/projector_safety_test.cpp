// The IR projector's safety: hazard counting and protection, the proximity
// input's misses, the debug word's limits, the error filter and the
// over-current tracker, the window protocol's refusals.
#include "camera/frame/capture/projector_safety.h"
#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>
#include <string>
#include <vector>
#include "framework/log/logger.h"
#include "framework/tests/rig.h"

namespace camtest {
namespace {

// What the rig's logger printed (errors and warnings too).
struct SafetyLog {
    static bool has(const std::string& s) { return fwtest::gPrinted.find(s) != std::string::npos; }
    static void clear() { fwtest::gPrinted.clear(); }
};

// A projector that fires while it is not protected and lit, with pulse
// limits per kind, and a proximity function whose answers the case sets.
class FakePort : public CProjectorSafety::IPort {
public:
    bool SafetyProtectionOn() override { return protection; }
    bool SafetyIsFiring(uint32_t, bool second, uint32_t* limit) override {
        *limit = second ? limits[1] : limits[0];
        return lit;
    }
    void SafetyEnterProtection(bool on, uint32_t) override {
        protection = on;
        ++protectionCalls;
    }
    bool SafetyProximity(uint32_t* flags, uint64_t* t) override {
        *flags = proximity;
        *t = now;
        return proximityOk;
    }
    uint64_t SafetyNowUs() override { return now; }
    uint32_t SafetyRateQ8() override { return 30 * 256; }
    void SafetyNotify(uint32_t code, uint32_t value) override { notes.push_back({code, value}); }
    uint32_t SafetyInterruptCheck() override { return interrupt; }
    bool SafetyErrors(ProjectorError* e) override {
        *e = record;
        return true;
    }
    void SafetyShutdown() override { ++shutdowns; }
    int SafetyWindowMessage(uint32_t type, uint32_t state, uint32_t value) override {
        messages.push_back({type, state, value});
        return state == 3 ? windowStartResult : 0;
    }
    bool SafetyTimerStart(uint32_t us) override {
        timerStarts.push_back(us);
        running = timerHeld;
        return timerHeld;
    }
    bool SafetyTimerRunning() override { return running; }
    void SafetyTimerStop() override {
        ++timerStops;
        running = false;
    }
    bool SafetyTimerHeld() override { return timerHeld; }
    void SafetyTimerSignal() override { ++signals; }
    uint64_t SafetyMonitorCapture(uint32_t step) override {
        captures.push_back(step);
        return 0;
    }
    void SafetyHistoryDump() override { ++dumps; }

    bool protection = false, lit = true, proximityOk = true;
    uint32_t limits[2] = {3, 5};
    uint32_t proximity = 0, interrupt = 0xFFFFFFFF;
    uint64_t now = 1000;
    ProjectorError record{};
    std::vector<std::pair<uint32_t, uint32_t>> notes;
    std::vector<std::vector<uint32_t>> messages;
    int protectionCalls = 0, shutdowns = 0, timerStops = 0, signals = 0, dumps = 0;
    std::vector<uint32_t> captures;
    std::vector<uint32_t> timerStarts;
    bool timerHeld = true, running = false;
    int windowStartResult = 0;
};

constexpr uint32_t kTooClose = 1u << 16;

class ProjectorSafetyTest : public ::testing::Test {
protected:
    fwtest::Rig rig;
    // One frame of the projector's control; whether the projector may fire.
    uint32_t frame() {
        port.now += 33333;
        safety.NewFrame();
        return safety.ProjectorSafetyCheck();
    }
    SafetyLog log;
    FakePort port;
    CProjectorSafety safety{port};
};

TEST_F(ProjectorSafetyTest, LimitOfThreeSwitchesOffInTheThirdFiringFrameAndBackOnAfter) {
    rig.run([&] {
        EXPECT_EQ(1u, frame());
        safety.PDESafetyUpdate(kTooClose | 0x20, 1, port.now);
        EXPECT_TRUE(log.has("Object too close (no depth) detected #1"));
        EXPECT_EQ(1u, frame());
        EXPECT_EQ(1u, frame());
        EXPECT_EQ(CProjectorSafety::kCounting, safety.State());
        EXPECT_EQ(0u, frame());
        EXPECT_TRUE(port.protection);
        EXPECT_EQ(CProjectorSafety::kSwitchedOff, safety.State());
        EXPECT_TRUE(log.has("Pulses exceed limit. Projector Off."));
        // Still too close: protected frames count nothing.
        EXPECT_EQ(1u, frame());
        EXPECT_EQ(3u, safety.PulseCount());
        safety.PDESafetyUpdate(0, 2, port.now);
        EXPECT_EQ(1u, frame());
        EXPECT_FALSE(port.protection);
        EXPECT_TRUE(log.has("Pulses resumed. Projector Back On."));
        EXPECT_EQ(CProjectorSafety::kIdle, safety.State());
        EXPECT_EQ(1u, safety.SwitchOffs());
    });
}

TEST_F(ProjectorSafetyTest, HazardWhileDarkCountsNothing) {
    rig.run([&] {
        port.lit = false;
        port.proximity = CProjectorSafety::kInPocketBit;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(1u, frame());
        EXPECT_EQ(0u, safety.PulseCount());
        EXPECT_TRUE(safety.HistoryFlags() & CProjectorSafety::kHistNotCounted);
        EXPECT_TRUE(log.has("Zovaro in pocket state detected"));
        port.lit = true;
        EXPECT_EQ(1u, frame());
        EXPECT_EQ(1u, safety.PulseCount());
    });
}

TEST_F(ProjectorSafetyTest, DetailSelectsTheSecondLimit) {
    rig.run([&] {
        safety.PDESafetyUpdate(kTooClose | CProjectorSafety::kSecondLimitDetail, 1, port.now);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(1u, frame()) << i;
        EXPECT_EQ(0u, frame());
    });
}

TEST_F(ProjectorSafetyTest, MissedProximityUpdatesCountAsInPocket) {
    rig.run([&] {
        port.proximityOk = false;
        EXPECT_EQ(1u, frame());
        EXPECT_EQ(1u, frame());
        EXPECT_FALSE(safety.InPocket());
        EXPECT_EQ(1u, frame());  // the third miss: a hazard, the first pulse counted
        EXPECT_TRUE(safety.InPocket());
        EXPECT_EQ(1u, safety.PulseCount());
        port.proximityOk = true;
        EXPECT_EQ(1u, frame());
        EXPECT_FALSE(safety.InPocket());
    });
}

TEST_F(ProjectorSafetyTest, NoDebugBitLiftsTheHazards) {
    rig.run([&] {
        const uint32_t words[] = {CProjectorSafety::kDbgIgnoreDepth, CProjectorSafety::kDbgNoProximity,
                                  CProjectorSafety::kDbgNoWindow, 1u << 19, 0xFFFFFFFF};
        for (uint32_t w : words) {
            FakePort p;
            CProjectorSafety s(p);
            s.SetDebug(w);
            s.PDESafetyUpdate(kTooClose, 1, 0);
            p.proximity = CProjectorSafety::kInPocketBit;
            EXPECT_EQ(1u, s.ProjectorSafetyCheck());
            EXPECT_EQ(1u, s.ProjectorSafetyCheck());
            EXPECT_EQ(0u, s.ProjectorSafetyCheck()) << std::hex << w;
            EXPECT_TRUE(p.protection) << std::hex << w;
        }
    });
}

// The debug tool's window switch blocks every window through the gap word
// and warns, once when set and once at each hazard's onset; the depth and
// proximity hazards, the pulse limit and the over-current shutdown stay in
// force whatever the host sends.
TEST_F(ProjectorSafetyTest, WindowSwitchLeavesEveryHazardInForce) {
    rig.run([&] {
        using S = CProjectorSafety;
        safety.WindowSwitch(true);
        EXPECT_EQ(safety.Debug() & S::kDbgWindowOff, S::kDbgWindowOff);
        EXPECT_EQ(safety.Gap(), S::kGapUs | S::kGapSuppress);
        EXPECT_TRUE(log.has("WARNING: safety window switched off by debug request"));
        // Too close: the limit of three switches the projector off.
        safety.PDESafetyUpdate(kTooClose, 1, port.now);
        EXPECT_TRUE(safety.TooClose());
        EXPECT_EQ(1u, frame());
        EXPECT_EQ(1u, frame());
        EXPECT_EQ(0u, frame());
        EXPECT_TRUE(port.protection);
        EXPECT_TRUE(log.has("object too close with the safety window off: still in force"));
        safety.PDESafetyUpdate(kTooClose, 2, port.now);
        EXPECT_EQ(fwtest::gPrinted.find("object too close with"), fwtest::gPrinted.rfind("object too close with"));
        safety.PDESafetyUpdate(0, 3, port.now);
        EXPECT_EQ(1u, frame());
        EXPECT_FALSE(port.protection);
        // In the pocket: the same.
        port.proximity = S::kInPocketBit;
        EXPECT_EQ(1u, frame());
        EXPECT_TRUE(safety.InPocket());
        EXPECT_EQ(1u, frame());
        EXPECT_EQ(0u, frame());
        EXPECT_TRUE(port.protection);
        EXPECT_TRUE(log.has("in pocket state with the safety window off: still in force"));
        port.proximity = 0;
        EXPECT_EQ(1u, frame());
        EXPECT_EQ(safety.ProjectorUpdateZovaroWindow({true, false, 33333, 1000, 0, 1000}), -1);
        for (int i = 0; i < 12; ++i) {
            safety.OverCurrentFrame();
            safety.ProjectorErrorFilter(0x7C01);
        }
        EXPECT_EQ(1, port.shutdowns);
        safety.WindowSwitch(false);
        EXPECT_EQ(safety.Debug() & S::kDbgWindowOff, 0u);
        EXPECT_EQ(safety.Gap(), S::kGapUs);
        safety.PDESafetyUpdate(kTooClose, 7, port.now);
        EXPECT_EQ(1u, frame());
        EXPECT_EQ(1u, frame());
        EXPECT_EQ(0u, frame());
        EXPECT_TRUE(port.protection);
    });
}

// One over-current error (register 0x7C, bit 0) is tracked for 60 frames,
// then cleared; other registers' codes start nothing.
TEST_F(ProjectorSafetyTest, OneOverCurrentErrorIsTrackedSixtyFrames) {
    rig.run([&] {
        safety.ProjectorErrorFilter(0x7E01);
        safety.ProjectorErrorFilter(0x7C00);
        EXPECT_FALSE(safety.Tracking());
        safety.ProjectorErrorFilter(0x7C01);
        ASSERT_TRUE(safety.Tracking());
        EXPECT_TRUE(log.has("OVERCURRENT ERROR DETECTED! START TRACKING. 01"));
        for (int f = 1; f < 60; ++f) {
            safety.OverCurrentFrame();
            ASSERT_TRUE(safety.Tracking()) << f;
        }
        safety.OverCurrentFrame();
        EXPECT_FALSE(safety.Tracking());
        EXPECT_TRUE(log.has("0 falses over 60 frames. OVERCURRENT TRACKING CLEARED."));
        EXPECT_EQ(port.shutdowns, 0);
    });
}

TEST_F(ProjectorSafetyTest, OverCurrentTracking) {
    rig.run([&] {
        struct Case {
            unsigned every;
            int tooManyFrom;  // -1 never
        } cases[] = {{5, -1}, {3, 10}, {11, -1}};
        for (const auto& k : cases) {
            FakePort p;
            CProjectorSafety s(p);
            SafetyLog::clear();
            int firstTooMany = -1;
            bool trackedAll = true;
            for (unsigned f = 0; f <= 60; ++f) {
                s.OverCurrentFrame();
                if (firstTooMany < 0 && SafetyLog::has("TOO MANY PROJECTOR ERRORS!"))
                    firstTooMany = static_cast<int>(f);
                if (f > 0 && f < 60 && !s.Tracking() && firstTooMany < 0) trackedAll = false;
                if (f % k.every == 0) s.ProjectorErrorFilter(0x7C01);
            }
            EXPECT_EQ(k.tooManyFrom, firstTooMany) << "every " << k.every;
            if (k.tooManyFrom < 0) {
                EXPECT_EQ(0, p.shutdowns);
                if (k.every == 5) {
                    EXPECT_TRUE(trackedAll);
                    EXPECT_TRUE(SafetyLog::has("OVERCURRENT TRACKING CLEARED"));
                }
            } else {
                // Persistent errors switch the projector off and stop its stream, once.
                EXPECT_EQ(1, p.shutdowns);
                EXPECT_TRUE(SafetyLog::has("STREAMING SHUTTING DOWN.\n"));
            }
        }
    });
}

TEST_F(ProjectorSafetyTest, ErrorRecordBecomesWordsAndNotifications) {
    rig.run([&] {
        port.record.latched[0] = 0x11;
        port.record.latched[1] = 0x40 | 0x04;
        port.record.latched[2] = 0x33;
        port.record.latched[3] = 0x44;
        port.record.latched[4] = 0x55;
        port.record.companionStatus = 0x0201;
        port.record.lvtCount = 7;
        port.record.throttleCount = 2;
        port.interrupt = 0x0100;
        safety.ProjectorErrorFilter(0xFFFFFFFF);
        EXPECT_EQ(0x11443344u, safety.ErrorWord1());
        EXPECT_EQ(0x55010200u, safety.ErrorWord2());
        EXPECT_EQ(0x80000009u, safety.Throttle());
        ASSERT_GE(port.notes.size(), 3u);
        EXPECT_EQ(3u, port.notes[0].first);
        EXPECT_EQ(0x11443344u, port.notes[0].second);
        EXPECT_EQ(6u, port.notes[2].first);
        EXPECT_TRUE(log.has("MB ERROR DETECTED! 0201"));
        EXPECT_TRUE(log.has("THROTTLE DETECTED!"));
        EXPECT_EQ(port.dumps, 1);  // the pulse history, to see what led to it
        // No interrupt word: nothing read, nothing notified, nothing dumped.
        port.notes.clear();
        port.interrupt = 0xFFFFFFFF;
        safety.ProjectorErrorFilter(0xFFFFFFFF);
        EXPECT_TRUE(port.notes.empty());
        EXPECT_EQ(port.dumps, 1);
    });
}

// A DC error names where the last checked pulse stood; before any check
// (no latch yet) it can only have come with the first frame.
TEST_F(ProjectorSafetyTest, DcErrorNamesTheLastCheckedPulse) {
    rig.run([&] {
        port.record.latched[3] = 0x01;
        port.interrupt = 0x0100;
        safety.ProjectorErrorFilter(0xFFFFFFFF);
        EXPECT_TRUE(log.has("STRANGE! DC error at the 1st frame !"));
        EXPECT_FALSE(log.has("ERR: DC error"));
        safety.PulseContext(12, 215666, 200000, 300);
        safety.ProjectorErrorFilter(0xFFFFFFFF);
        EXPECT_TRUE(log.has("ERR: DC error: fc 12, fr 100, {ls 215666 rv 200000 cs 300}"));
        safety.Clear();  // a new stream: no latch again
        log.clear();
        safety.ProjectorErrorFilter(0xFFFFFFFF);
        EXPECT_TRUE(log.has("STRANGE! DC error"));
    });
}

TEST_F(ProjectorSafetyTest, WindowProtocol) {
    rig.run([&] {
        EXPECT_EQ(-1, safety.ProjectorZovaroSignal(1, 3, 100));  // no open window
        EXPECT_EQ(0, safety.ProjectorZovaroSignal(1, 1, 100));
        EXPECT_EQ(1u, port.messages.size());
        EXPECT_EQ(0, safety.ProjectorZovaroSignal(1, 1, 100));  // not repeated
        EXPECT_EQ(1u, port.messages.size());
        EXPECT_EQ(0, safety.ProjectorZovaroSignal(1, 3, 200));
        EXPECT_EQ(0, safety.ProjectorZovaroSignal(1, 3, 300));  // the first's stop missed: said, and sent on
        EXPECT_TRUE(log.has("1 vinwin stop skipped {stop 0 rv 0 @ 1000}"));
        EXPECT_EQ(3u, port.messages.size());
        // A stop more than a millisecond past the window's end (1000 + 300)
        // is said; one within it is not.
        port.now = 2300;
        EXPECT_EQ(0, safety.ProjectorZovaroSignal(1, 2, 0));
        EXPECT_FALSE(log.has("Big delay"));
        EXPECT_EQ(0, safety.ProjectorZovaroSignal(1, 3, 300));
        port.now = 4601;
        EXPECT_EQ(0, safety.ProjectorZovaroSignal(1, 2, 0));
        EXPECT_TRUE(log.has("1 Big delay while response win stop! {2600 4601}"));
        EXPECT_EQ(0, safety.ProjectorZovaroSignal(1, 3, 300));
        EXPECT_EQ(0, safety.ProjectorZovaroSignal(1, 2, 0));
        EXPECT_EQ(0, safety.ProjectorZovaroSignal(1, 0, 0));
        EXPECT_EQ(CProjectorSafety::kNoWindow, safety.WindowType());
        EXPECT_EQ(1, port.timerStops);
        // Silenced messages keep the bookkeeping.
        safety.SetDebug(CProjectorSafety::kDbgNoWindow);
        EXPECT_EQ(0, safety.ProjectorZovaroSignal(2, 0xFE, 5));
        EXPECT_EQ(9u, port.messages.size());
        EXPECT_EQ(1u, safety.WindowState());
        EXPECT_EQ(2u, safety.WindowType());
    });
}

// The window runs from now to the lead before the next pulse: a frame at
// 30 fps with a 1 ms pulse, 10 ms after its sync, leaves 22,333 us to the
// next pulse; the first frame 7 ms less. A time to the next pulse below the
// gap (2020) opens none, and the gap's high bits forbid every window.
TEST_F(ProjectorSafetyTest, TheProximityWindowOpensUpToTheLeadBeforeTheNextPulse) {
    rig.run([&] {
        using S = CProjectorSafety;
        auto frame = [](uint64_t sync, uint64_t now, bool first = false) {
            return S::sWindowFrame{true, first, 33333, 1000, sync, now};
        };
        EXPECT_EQ(safety.ProjectorUpdateZovaroWindow(frame(0, 10000, true)), 33333 - 1000 - 10000 - 7000 - 1020);
        // The first frame told the period (start), then opened the window.
        ASSERT_EQ(port.messages.size(), 2u);
        EXPECT_EQ(port.messages[0], (std::vector<uint32_t>{1, 1, 33333}));
        EXPECT_EQ(port.messages[1], (std::vector<uint32_t>{1, 3, 33333 - 1000 - 10000 - 7000 - 1020}));
        EXPECT_EQ(port.timerStarts, (std::vector<uint32_t>{14313}));
        safety.WindowTimerExpired();
        EXPECT_EQ(port.messages.back(), (std::vector<uint32_t>{1, 2, 0}));
        // 2,019 us to the next pulse: none; 2,020: one of a millisecond.
        const size_t sent = port.messages.size();
        EXPECT_EQ(safety.ProjectorUpdateZovaroWindow(frame(100000, 100000 + 33333 - 1000 - 2019)), -1);
        EXPECT_EQ(port.messages.size(), sent);
        EXPECT_EQ(safety.ProjectorUpdateZovaroWindow(frame(200000, 200000 + 33333 - 1000 - 2020)), 1000);
        // The first window's timer still ran: said with this frame's sync,
        // the window, the gap and lead, and the window before.
        EXPECT_TRUE(log.has("ProjectorSafety vinwin overlapped: rv0 200000 1000 {2020 1020}, st 1000 rv1 0"));
        safety.WindowTimerExpired();
        // A new period is told before the window.
        S::sWindowFrame f = frame(300000, 300000 + 5000);
        f.periodUs = 16666;
        EXPECT_EQ(safety.ProjectorUpdateZovaroWindow(f), 16666 - 1000 - 5000 - 1020);
        EXPECT_EQ(port.messages[port.messages.size() - 2], (std::vector<uint32_t>{1, 1, 16666}));
        safety.WindowTimerExpired();
        // A sync time ahead of now opens no window longer than a period.
        EXPECT_EQ(safety.ProjectorUpdateZovaroWindow(frame(350000, 300000)), 33333 - 1020);
        safety.WindowTimerExpired();
        // The host's margin is the lead.
        safety.LeadSet(300);
        EXPECT_EQ(safety.ProjectorUpdateZovaroWindow(frame(360000, 360000 + 5000)), 33333 - 1000 - 5000 - 300);
        safety.WindowTimerExpired();
        safety.LeadSet(S::kLeadUs);
        // The gap's high bits suppress the window however long the time.
        safety.GapSet(S::kGapUs | S::kGapSuppress);
        EXPECT_EQ(safety.ProjectorUpdateZovaroWindow(frame(400000, 400001)), -1);
        safety.GapSet(S::kGapUs);
        // Not firing, or the window's debug bit: nothing told at all.
        const size_t before = port.messages.size();
        S::sWindowFrame dark = frame(500000, 500001);
        dark.firing = false;
        EXPECT_EQ(safety.ProjectorUpdateZovaroWindow(dark), -1);
        EXPECT_EQ(port.messages.size(), before);
        // No timer to close it: the window is closed at once, none counted.
        port.timerHeld = false;
        const uint32_t windows = safety.Windows();
        EXPECT_EQ(safety.ProjectorUpdateZovaroWindow(frame(600000, 600001)), -1);
        EXPECT_EQ(port.messages.back(), (std::vector<uint32_t>{1, 2, 0}));
        EXPECT_EQ(safety.Windows(), windows);
        // A window start the proximity side refuses opens none: no timer, and
        // the next start finds no window left open.
        port.timerHeld = true;
        port.windowStartResult = -1;
        const size_t starts = port.timerStarts.size();
        EXPECT_EQ(safety.ProjectorUpdateZovaroWindow(frame(700000, 700001)), -1);
        EXPECT_EQ(port.timerStarts.size(), starts);
        port.windowStartResult = 0;
        log.clear();
        EXPECT_GT(safety.ProjectorUpdateZovaroWindow(frame(800000, 800001)), 0);
        EXPECT_FALSE(log.has("stop skipped"));
        safety.WindowTimerExpired();
        // The stop tells the proximity side; a window start then has no signal.
        safety.WindowStop();
        EXPECT_EQ(port.messages.back(), (std::vector<uint32_t>{1, 0, 0}));
        EXPECT_EQ(-1, safety.ProjectorZovaroSignal(1, 3, 5000));
    });
}

// The on-demand monitor capture replaces the window while bit 28 and the
// gap's suppress bits are set and the threshold is at least 200 us: each
// frame reads the capture the last one started, then starts the next at
// the threshold after the rising sync (timer) or at once when that is
// within 100 us or past; nothing goes to the proximity side.
TEST_F(ProjectorSafetyTest, OnDemandMonitorCaptureFollowsTheThreshold) {
    rig.run([&] {
        using S = CProjectorSafety;
        auto frame = [](uint64_t sync, uint64_t now) { return S::sWindowFrame{true, false, 33333, 1000, sync, now}; };
        // A quiet window open at the switch is closed before its timer
        // serves the request.
        ASSERT_GT(safety.ProjectorUpdateZovaroWindow(frame(0, 5000)), 0);
        port.messages.clear();
        port.timerStarts.clear();
        const uint32_t onDemand = S::kDbgTimedWindow | S::kDbgWindowOff;
        safety.SetDebug(onDemand);
        safety.GapSet(S::kGapUs | S::kGapSuppress);
        safety.OnDemandSet(8000);
        EXPECT_EQ(safety.ProjectorUpdateZovaroWindow(frame(100000, 103000)), -1);
        EXPECT_EQ(port.messages, (std::vector<std::vector<uint32_t>>{{1, 2, 0}}));
        EXPECT_EQ(port.timerStarts, (std::vector<uint32_t>{5000}));
        EXPECT_TRUE(port.captures.empty());  // nothing started yet to read
        port.now = 108000;
        safety.WindowTimerExpired();
        EXPECT_TRUE(log.has("MBCAP req @ 108000 - 100000"));
        EXPECT_EQ(port.captures, (std::vector<uint32_t>{1}));
        // 7,900 us after the sync is within the margin: at once, no timer.
        EXPECT_EQ(safety.ProjectorUpdateZovaroWindow(frame(200000, 207900)), -1);
        EXPECT_TRUE(log.has("Late MB req @ 7900 + 200000"));
        EXPECT_EQ(port.signals, 1);
        EXPECT_EQ(port.timerStarts.size(), 1u);
        EXPECT_EQ(port.captures, (std::vector<uint32_t>{1, 2}));
        safety.WindowTimerExpired();
        // 7,899 us is still timed, for the 101 us left.
        safety.ProjectorUpdateZovaroWindow(frame(300000, 307899));
        EXPECT_EQ(port.timerStarts.back(), 101u);
        EXPECT_EQ(port.captures, (std::vector<uint32_t>{1, 2, 1, 2}));
        EXPECT_EQ(safety.Windows(), 4u);  // the quiet window and three requests
        // Not firing still measures; the proximity side heard nothing.
        S::sWindowFrame dark = frame(400000, 401000);
        dark.firing = false;
        safety.ProjectorUpdateZovaroWindow(dark);
        EXPECT_EQ(port.timerStarts.back(), 7000u);
        EXPECT_EQ(port.messages.size(), 1u);
        // Switched back before the timer ran out: no capture, no window stop.
        safety.SetDebug(0x400);
        safety.GapSet(S::kGapUs);
        safety.WindowTimerExpired();
        EXPECT_EQ(port.captures.size(), 4u);
        EXPECT_EQ(port.messages.size(), 1u);
        // Off unless all of it holds: the threshold's floor, bit 28, every
        // suppress bit, a timer.
        struct Case {
            uint32_t debug, gap, threshold;
            bool timer;
        };
        for (const Case& c : {Case{onDemand, S::kGapUs | S::kGapSuppress, 199, true},
                              Case{S::kDbgWindowOff, S::kGapUs | S::kGapSuppress, 8000, true},
                              Case{onDemand, S::kGapUs | 0x30000000, 8000, true},
                              Case{onDemand, S::kGapUs | S::kGapSuppress, 8000, false}}) {
            safety.SetDebug(c.debug);
            safety.GapSet(c.gap);
            safety.OnDemandSet(c.threshold);
            port.timerHeld = c.timer;
            const size_t starts = port.timerStarts.size(), captures = port.captures.size();
            safety.ProjectorUpdateZovaroWindow(frame(500000, 501000));
            safety.WindowTimerExpired();
            EXPECT_EQ(port.timerStarts.size(), starts) << c.debug << " " << c.gap << " " << c.threshold;
            EXPECT_EQ(port.captures.size(), captures) << c.debug << " " << c.gap << " " << c.threshold;
        }
    });
}

}  // namespace
}  // namespace camtest
