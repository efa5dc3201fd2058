// The projector's pulse history and configuration check: the ring, its
// dump's findings, the flood faults that force the projector off.
#include "camera/frame/capture/projector_config_check.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "framework/tests/rig.h"

namespace camtest {
namespace {

class CheckPort : public CProjectorConfigCheck::IPort {
public:
    void CheckForceOff(uint32_t pulseUs) override {
        ++forcedOff;
        forcedPulse = pulseUs;
    }
    uint32_t CheckExpectedUs() override { return 1000; }
    void CheckDriverMode(uint32_t mode) override { modes.push_back(mode); }
    void CheckPowerOff() override { ++powerOffs; }
    void CheckStop() override { ++stops; }
    void CheckPause(uint32_t ms) override { pausedMs += ms; }
    int forcedOff = 0, powerOffs = 0, stops = 0;
    uint32_t forcedPulse = 0, pausedMs = 0;
    std::vector<uint32_t> modes;
};

bool printed(const std::string& s) { return fwtest::gPrinted.find(s) != std::string::npos; }
size_t times(const std::string& s) {
    size_t n = 0;
    for (size_t at = fwtest::gPrinted.find(s); at != std::string::npos; at = fwtest::gPrinted.find(s, at + 1)) ++n;
    return n;
}

class ProjectorConfigCheckTest : public ::testing::Test {
protected:
    using C = CProjectorConfigCheck;
    // A 60 fps frame: its sync `frame` periods in, the pulse of 1 ms the
    // sensor expected, a pattern (mode 1) or flood (0x1000) pulse.
    C::sPulse pulse(uint16_t frame, uint16_t mode = 1, uint32_t periodUs = 16666) const {
        C::sPulse p{};
        p.syncUs = 100000 + uint64_t{frame} * periodUs;
        p.nowUs = p.syncUs + 11000;
        p.pulseUs = p.expectedUs = 1000;
        p.periodUs = periodUs;
        p.currents[0] = 100;
        p.frame = frame;
        p.mode = mode;
        p.firing = true;
        p.run = C::kRunning;
        return p;
    }
    void frame(const C::sPulse& p, C::sLimits limits = {}) {
        check.ProjectorConfigCheck(0, p, limits);
        check.ProjectorConfigCheck(1, p, limits);
    }
    fwtest::Rig rig;
    CheckPort port;
    CProjectorConfigCheck check{port};
};

// Twenty frames keep the newest sixteen; the dump lists them newest first,
// names a lost pulse (a start more than a period and 8 ms after the one
// before) and a width the sensor did not expect.
TEST_F(ProjectorConfigCheckTest, HistoryKeepsTheNewestSixteenAndTheDumpNamesWhatWentWrong) {
    rig.run([&] {
        for (uint16_t f = 0; f < 18; ++f) frame(pulse(f));
        frame(pulse(20));  // two frames' pulses never seen
        C::sPulse odd = pulse(21);
        odd.pulseUs = 1050;  // 50 us off what the sensor expected
        frame(odd);
        EXPECT_EQ(check.Count(), 16u);
        EXPECT_EQ(check.Newest().frame, 21);
        EXPECT_EQ(check.Newest().startUs, 100000u + 21 * 16666 - 1050);
        EXPECT_EQ(check.Newest().syncUs, 100000u + 20 * 16666);  // the sync noted at the record before
        EXPECT_TRUE(printed("frm 21: Proj config may missed! PW & exp not match! {1050 vs 1000}"));
        fwtest::gPrinted.clear();
        check.ProjectorConfigCheck(3, pulse(21), {});
        EXPECT_EQ(times("    -"), 16u);
        EXPECT_TRUE(printed("    -00: st 448936, pw 1050, fl 1, nexp 1000, {100, 0, 0}, fc 21"));
        EXPECT_TRUE(printed("    -15: st "));
        EXPECT_FALSE(printed("    -16: "));
        EXPECT_EQ(times("missing track of strobes!"), 1u);
        EXPECT_TRUE(printed("missing track of strobes! " + std::to_string(100000 + 20 * 16666 - 1000)));
        EXPECT_EQ(times("pulse width unexpected! 1050 vs 1000"), 1u);
        // The next record says where the runs stood after the dump, once.
        frame(pulse(22));
        frame(pulse(23));
        EXPECT_EQ(times("pr 16666, fr 22 - "), 1u);
        EXPECT_EQ(times("pr 16666, fr 23 - "), 0u);
        // A pulse unlike the last one's expected exposure is named at record.
        C::sPulse wide = pulse(24);
        wide.pulseUs = 2000;
        check.ProjectorConfigCheck(0, wide, {});
        EXPECT_TRUE(printed("PW & Exp not the same! frm #23 - 2000 vs 1000"));
        // Pulses of 50 us or less are not compared.
        for (uint32_t us : {50u, 51u}) {
            C::sPulse shortPulse = pulse(25);
            shortPulse.pulseUs = us;
            check.ProjectorConfigCheck(0, shortPulse, {});
            EXPECT_EQ(printed("PW & Exp not the same! frm #24 - " + std::to_string(us) + " vs"), us == 51u);
        }
    });
}

// A flood run reaching the driver's maximum (a possible PC error), or a
// flood latch closer than its minimum interval to the one before (DC),
// forces the projector off and dumps the history; frames at a period of
// 17,650 us or more are not flood frames, and the checks need bit 10.
TEST_F(ProjectorConfigCheckTest, FloodFaultsForceTheProjectorOff) {
    rig.run([&] {
        struct Case {
            const char* name;
            C::sLimits limits;
            uint32_t debug, periodUs;
            int offAtFrame;  // -1 never
            uint32_t flag;
        };
        const Case cases[] = {
            {"run of 4", {4, 0}, C::kDbgFloodChecks, 16666, 3, C::kFlagPcError},
            {"interval", {0, 16667}, C::kDbgFloodChecks, 16666, 1, C::kFlagDcError},
            {"interval met", {0, 16666}, C::kDbgFloodChecks, 16666, -1, 0},
            {"slow frames", {4, 20000}, C::kDbgFloodChecks, 17650, -1, 0},
            {"checks off", {4, 20000}, 0, 16666, -1, 0},
        };
        for (const Case& c : cases) {
            CheckPort p;
            CProjectorConfigCheck k{p};
            k.SetDebug(c.debug);
            fwtest::gPrinted.clear();
            int offAt = -1;
            for (uint16_t f = 0; f < 6 && offAt < 0; ++f) {
                k.ProjectorConfigCheck(0, pulse(f, C::kFloodWord, c.periodUs), c.limits);
                k.ProjectorConfigCheck(1, pulse(f, C::kFloodWord, c.periodUs), c.limits);
                if (p.forcedOff) offAt = f;
            }
            EXPECT_EQ(offAt, c.offAtFrame) << c.name;
            EXPECT_EQ(k.ErrorFlags(), c.flag) << c.name;
            EXPECT_EQ(printed("Frm("), c.offAtFrame >= 0) << c.name;  // the dump
            EXPECT_EQ(p.forcedPulse, c.offAtFrame >= 0 ? 1000u : 0u) << c.name;
        }
        // A pattern frame ends the flood run; a dark frame is not checked.
        C::sLimits run{2, 0};
        frame(pulse(0, C::kFloodWord), run);
        frame(pulse(1, 1), run);
        frame(pulse(2, C::kFloodWord), run);
        EXPECT_EQ(port.forcedOff, 0);
        C::sPulse dark = pulse(3, C::kFloodWord);
        dark.firing = false;
        frame(dark, run);
        EXPECT_EQ(port.forcedOff, 0);
        frame(pulse(4, C::kFloodWord), run);
        EXPECT_EQ(port.forcedOff, 1);
    });
}

// The usage: on-time by channel (channels 0 and 1 split at 1,250 us),
// pulses, the idle time between firing frames, the flood temperature's
// lowest and sum of readings in -50..85 C. It outlives a stream's clear.
TEST_F(ProjectorConfigCheckTest, UsageSumsOnTimeIdleAndFloodTemperature) {
    rig.run([&] {
        EXPECT_EQ(check.Usage().tempMinC, -1.0f);  // none read yet
        struct Frame {
            uint32_t pulseUs;
            uint16_t currents[3];
            bool firing;
            float tempC;
        };
        const Frame frames[] = {
            {1000, {100, 0, 50}, true, 30.0f},
            {2000, {100, 80, 0}, true, -60.0f},  // too cold: a bad reading
            {2000, {100, 80, 0}, false, 90.0f},  // dark, too hot
            {1250, {0, 80, 50}, true, 40.0f},
        };
        for (uint16_t f = 0; f < 4; ++f) {
            C::sPulse p = pulse(f);
            p.pulseUs = frames[f].pulseUs;
            for (unsigned c = 0; c < 3; ++c) p.currents[c] = frames[f].currents[c];
            p.firing = frames[f].firing;
            p.tempValid = true;
            p.floodTempC = frames[f].tempC;
            frame(p);
        }
        C::sPulse unread = pulse(4);  // a dark frame that came without a reading
        unread.firing = false;
        unread.floodTempC = 10.0f;
        frame(unread);
        check.Clear();
        const C::sUsage& u = check.Usage();
        EXPECT_EQ(u.longUs[0], 2000u);
        EXPECT_EQ(u.shortUs[0], 1000u);
        EXPECT_EQ(u.longUs[1], 2000u);
        EXPECT_EQ(u.shortUs[1], 1250u);  // 1,250 is a short pulse
        EXPECT_EQ(u.onUs[2], 2250u);
        EXPECT_EQ(u.pulses[0], 2u);
        EXPECT_EQ(u.pulses[2], 2u);
        EXPECT_EQ(u.idleUs, 16666u);  // dark at frame 2's check, firing at frame 3's
        EXPECT_EQ(u.tempCount, 2u);
        EXPECT_EQ(u.tempMinC, 30.0f);
        EXPECT_EQ(u.tempSumC, 70.0f);
    });
}

// Checked at the rising sync the frame is on time; more than 3 ms after it
// (at debug level 20, the projector running) it is reported late, and a
// next pulse's configuration handed in less than 100 us before that pulse
// starts is named. Driver mode 3 is selected at each check unless bit 19.
TEST_F(ProjectorConfigCheckTest, LateChecksAreNamedAndModeThreeSelected) {
    rig.run([&] {
        struct Case {
            const char* name;
            uint32_t afterSyncUs;
            uint8_t run;
            bool jitter, latch;
        };
        // The next pulse (1 ms at 60 fps) starts 15,666 us after the sync.
        const Case cases[] = {
            {"at the sync", 200, C::kRunning, false, false},
            {"3 ms in", 3000, C::kRunning, false, false},
            {"late", 3001, C::kRunning, true, false},
            {"late, stopped", 3001, C::kStopped, false, false},
            {"at the frame end", 15567, C::kRunning, true, true},
            {"just in time", 15566, C::kRunning, true, false},
        };
        for (const Case& c : cases) {
            CheckPort p;
            CProjectorConfigCheck k{p};
            k.SetDebug(C::kDbgFloodChecks, C::kJitterLevel);
            C::sPulse f = pulse(5);
            f.nowUs = f.syncUs + c.afterSyncUs;
            f.run = c.run;
            fwtest::gPrinted.clear();
            k.ProjectorConfigCheck(0, f, {});
            k.ProjectorConfigCheck(1, f, {});
            EXPECT_EQ(printed("A big jitter detected frm 5 @"), c.jitter) << c.name;
            EXPECT_EQ(printed("Strobe Latch Time too close to next pulse start! " + std::to_string(f.syncUs + 15666)),
                      c.latch)
                << c.name;
            EXPECT_EQ(p.modes, std::vector<uint32_t>{3}) << c.name;
        }
        // Below level 20 lateness is not reported; bit 19 keeps mode 3 out.
        C::sPulse late = pulse(6);
        late.nowUs = late.syncUs + 5000;
        check.SetDebug(C::kDbgNoMode3, C::kJitterLevel - 1);
        fwtest::gPrinted.clear();
        frame(late);
        EXPECT_FALSE(printed("A big jitter"));
        EXPECT_TRUE(port.modes.empty());
    });
}

// A power-off or stop asked for is carried out at the next record, once
// per ask, a dark frame's too; a running projector needs nothing.
TEST_F(ProjectorConfigCheckTest, RunStateAsksAreCarriedOutAtTheRecord) {
    rig.run([&] {
        C::sPulse p = pulse(1);
        check.ProjectorConfigCheck(0, p, {});
        EXPECT_EQ(port.powerOffs + port.stops, 0);
        p.firing = false;  // held dark by a guard: the ask holds all the same
        p.run = C::kPowerOffAsked;
        check.ProjectorConfigCheck(0, p, {});
        EXPECT_EQ(port.powerOffs, 1);
        p.run = C::kStopAsked;
        check.ProjectorConfigCheck(0, p, {});
        EXPECT_EQ(port.stops, 1);
        EXPECT_EQ(port.powerOffs, 1);
    });
}

// The dump of mode 2 lets the log drain 8 ms after every fourth entry;
// mode 3 and a short history do not wait.
TEST_F(ProjectorConfigCheckTest, PacedDumpPausesEveryFourEntries) {
    rig.run([&] {
        for (uint16_t f = 0; f < 3; ++f) frame(pulse(f));
        check.ProjectorConfigCheck(2, pulse(3), {});
        EXPECT_EQ(port.pausedMs, 0u);
        for (uint16_t f = 3; f < 20; ++f) frame(pulse(f));
        check.ProjectorConfigCheck(3, pulse(20), {});
        EXPECT_EQ(port.pausedMs, 0u);
        check.ProjectorConfigCheck(2, pulse(20), {});
        EXPECT_EQ(port.pausedMs, 32u);
    });
}

}  // namespace
}  // namespace camtest
