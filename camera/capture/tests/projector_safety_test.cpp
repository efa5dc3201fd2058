// The IR projector's safety: hazard counting and protection, the proximity
// input's misses, the debug word's limits, the error filter and the
// over-current tracker, the window protocol's refusals.
#include "camera/capture/projector_safety.h"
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
    // The search covers everything printed since the last clear(), so a match can come from an
    // earlier step. Code that needs to know when a message first appeared must clear first.
    static bool has(const std::string& s) { return fwtest::gPrinted.find(s) != std::string::npos; }
    static void clear() { fwtest::gPrinted.clear(); }
};

// A projector that fires while it is not protected and lit, with pulse
// limits per kind, and a proximity function whose answers the case sets.
class FakePort : public CProjectorSafety::IPort {
public:
    bool SafetyProtectionOn() override { return protection; }
    // The limit is written even when the projector is dark. The caller picks one of two limits
    // through `second`, 3 or 5 pulses by default.
    bool SafetyIsFiring(uint32_t, bool second, uint32_t* limit) override {
        *limit = second ? limits[1] : limits[0];
        return lit;
    }
    // The request is stored and handed back by SafetyProtectionOn(), so the next check sees the
    // state that the class itself asked for.
    void SafetyEnterProtection(bool on, uint32_t) override {
        protection = on;
        ++protectionCalls;
    }
    // Flags and time are filled in even when the answer is a failure, so a miss is signalled by
    // the return value alone.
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
    // The port accepts every message, so a nonzero result in the window test is the safety class's
    // own refusal.
    int SafetyWindowMessage(uint32_t type, uint32_t state, uint32_t value) override {
        messages.push_back({type, state, value});
        return 0;
    }
    void SafetyTimerStop() override { ++timerStops; }

    bool protection = false, lit = true, proximityOk = true;
    uint32_t limits[2] = {3, 5};
    // The all-ones interrupt value stands for "no interrupt word": with it the error filter leaves
    // the record unread, so a case must set another value to have errors reported.
    uint32_t proximity = 0, interrupt = 0xFFFFFFFF;
    uint64_t now = 1000;
    ProjectorError record{};
    std::vector<std::pair<uint32_t, uint32_t>> notes;
    std::vector<std::vector<uint32_t>> messages;
    int protectionCalls = 0, shutdowns = 0, timerStops = 0;
};

constexpr uint32_t kTooClose = 1u << 16;

class ProjectorSafetyTest : public ::testing::Test {
protected:
    fwtest::Rig rig;
    // One frame of the projector's control; whether the projector may fire.
    uint32_t frame() {
        // Time moves on before the check, by about one frame at the 30 frames per second that
        // SafetyRateQ8() reports (30 in Q8 is 7680). The first frame runs at 34333 us.
        port.now += 33333;
        safety.NewFrame();
        return safety.ProjectorSafetyCheck();
    }
    SafetyLog log;
    // Must stay declared before `safety`, which is built from a reference to it. Members are
    // constructed in this order and destroyed in reverse, so the port outlives its user.
    FakePort port;
    CProjectorSafety safety{port};
};

TEST_F(ProjectorSafetyTest, LimitOfThreeSwitchesOffInTheThirdFiringFrameAndBackOnAfter) {
    rig.run([&] {
        EXPECT_EQ(1u, frame());
        // The hazard is reported after the first frame, which therefore counts nothing. The next
        // three frames are pulses 1, 2 and 3, and the third meets the limit of 3 and returns 0.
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
        // The 0 result marks just the frame that switches off. The following check returns 1 again
        // although protection is still on, so the result alone does not tell whether the projector
        // is protected.
        EXPECT_EQ(3u, safety.PulseCount());
        // Zero flags remove the hazard, but protection is lifted by the next frame's check and not
        // by this update. SwitchOffs() keeps its 1 after the state has returned to idle.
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
        // Five frames exceed the limit of 3, so if dark frames were counted, the third would
        // return 0. The count below starts at 1 once the projector is lit, not at 6.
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
        // The detail bit travels in the same word as the hazard flag and selects the limit of 5:
        // four frames pass and the fifth returns 0. Under the first limit the third would already
        // fail.
        safety.PDESafetyUpdate(kTooClose | CProjectorSafety::kSecondLimitDetail, 1, port.now);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(1u, frame()) << i;
        EXPECT_EQ(0u, frame());
    });
}

TEST_F(ProjectorSafetyTest, MissedProximityUpdatesCountAsInPocket) {
    rig.run([&] {
        // The proximity flags stay 0 throughout, so the in-pocket state can come only from the
        // misses. Two misses are tolerated, and one good answer at the end clears the state at
        // once.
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
            // Each word gets a new port and safety object, because protection and the pulse count
            // left by one word would spoil the frame count of the next.
            FakePort p;
            CProjectorSafety s(p);
            s.SetDebug(w);
            s.PDESafetyUpdate(kTooClose, 1, 0);
            // Depth and proximity hazards are both present here, yet each check counts one pulse:
            // the switch-off comes in the third check, as with a single hazard.
            p.proximity = CProjectorSafety::kInPocketBit;
            EXPECT_EQ(1u, s.ProjectorSafetyCheck());
            EXPECT_EQ(1u, s.ProjectorSafetyCheck());
            EXPECT_EQ(0u, s.ProjectorSafetyCheck()) << std::hex << w;
            EXPECT_TRUE(p.protection) << std::hex << w;
        }
    });
}

// Errors arrive every 5, 3 or 11 frames, starting in frame 0. With one every 3 frames, those of
// frames 0, 3, 6 and 9 lead to the warning in frame 10; the other two spacings must never shut the
// projector down.
TEST_F(ProjectorSafetyTest, OverCurrentTracking) {
    rig.run([&] {
        struct Case {
            unsigned every;
            int tooManyFrom;  // -1 never
        } cases[] = {{5, -1}, {3, 10}, {11, -1}};
        for (const auto& k : cases) {
            FakePort p;
            CProjectorSafety s(p);
            // The printed text is shared by all cases. Without this, the warning from the second
            // case would be found in frame 0 of the third.
            SafetyLog::clear();
            int firstTooMany = -1;
            bool trackedAll = true;
            for (unsigned f = 0; f <= 60; ++f) {
                // The tracker runs before the frame's own error is filed, so an error from frame 0
                // is first seen by it in frame 1. That is why tracking is checked from frame 1 on.
                s.OverCurrentFrame();
                if (firstTooMany < 0 && SafetyLog::has("TOO MANY PROJECTOR ERRORS!")) firstTooMany = static_cast<int>(f);
                if (f > 0 && f < 60 && !s.Tracking() && firstTooMany < 0) trackedAll = false;
                // In the every-3 case errors go on from frame 12 to frame 60, after the warning,
                // so the single shutdown expected below also proves that it is not repeated.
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
        // The first word packs latched bytes 0 to 3 from the top down: 0x11, 0x40 | 0x04 = 0x44,
        // 0x33, 0x44.
        EXPECT_EQ(0x11443344u, safety.ErrorWord1());
        // Latched byte 4 comes on top, then the companion status with its low byte first: 0x0201
        // gives 01 02. The lowest byte stays 0.
        EXPECT_EQ(0x55010200u, safety.ErrorWord2());
        // The low bits hold the sum of both counts, 7 + 2 = 9, under a set top bit.
        EXPECT_EQ(0x80000009u, safety.Throttle());
        // An ASSERT, since the lines below index up to notes[2]; on failure it leaves the lambda
        // before they run.
        ASSERT_GE(port.notes.size(), 3u);
        EXPECT_EQ(3u, port.notes[0].first);
        EXPECT_EQ(0x11443344u, port.notes[0].second);
        EXPECT_EQ(6u, port.notes[2].first);
        EXPECT_TRUE(log.has("MB ERROR DETECTED! 0201"));
        EXPECT_TRUE(log.has("THROTTLE DETECTED!"));
        // No interrupt word: nothing read, nothing notified.
        port.notes.clear();
        port.interrupt = 0xFFFFFFFF;
        safety.ProjectorErrorFilter(0xFFFFFFFF);
        EXPECT_TRUE(port.notes.empty());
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
        EXPECT_EQ(0, safety.ProjectorZovaroSignal(1, 3, 300));  // a second stop waits for the first
        EXPECT_TRUE(log.has("zovarowin stop skipped"));
        EXPECT_EQ(2u, port.messages.size());
        // Two messages have gone out so far. This signal and the closing 0 bring the total to the
        // 4 checked at the end, to which the silenced call adds nothing.
        EXPECT_EQ(0, safety.ProjectorZovaroSignal(1, 2, 0));
        EXPECT_EQ(0, safety.ProjectorZovaroSignal(1, 0, 0));
        EXPECT_EQ(CProjectorSafety::kNoWindow, safety.WindowType());
        EXPECT_EQ(1, port.timerStops);
        // Silenced messages keep the bookkeeping.
        safety.SetDebug(CProjectorSafety::kDbgNoWindow);
        EXPECT_EQ(0, safety.ProjectorZovaroSignal(2, 0xFE, 5));
        EXPECT_EQ(4u, port.messages.size());
        // The state 0xFE passed in is not what gets stored: the window reads as state 1, with the
        // new type 2.
        EXPECT_EQ(1u, safety.WindowState());
        EXPECT_EQ(2u, safety.WindowType());
    });
}

}  // namespace
}  // namespace camtest
