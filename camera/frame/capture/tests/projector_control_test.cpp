// The IR projector's control: LUT entries and their currents against the
// calibration, the pattern map's sequence with spacers, scripts and their
// loops, the per-frame step with the sensor exposure, section 0x1C.
#include "camera/frame/capture/projector_control.h"
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <memory>
#include <string>
#include <vector>
#include "camera/foundation/device/le_bytes.h"
#include "framework/heap/ruz_heap.h"
#include "framework/tests/rig.h"

namespace camtest {
namespace {

using namespace projector_layout;
using camera_bytes::get16;
using camera_bytes::get32;

struct Log {
    static bool has(const std::string& s) { return fwtest::gPrinted.find(s) != std::string::npos; }
};

class FakeProjector : public CProjectorControl::IPort {
public:
    bool ProjSpec(CProjectorControl::sSpec* s) override {
        *s = spec;
        return true;
    }
    // The pulse the driver reads from a mode: group 1's third word.
    uint32_t ProjPulseWidth(const ProjectorMode& m) override { return m.w[Current(0) + 2]; }
    uint32_t ProjModeApply(const ProjectorMode& m) override {
        applied.push_back(m);
        return 0;
    }
    bool ProjSensorExposure(uint32_t us) override {
        exposures.push_back(us);
        return exposureOk;
    }
    void ProjDeviceOn() override { ++ons; }
    bool ProjHostRead(uint32_t address, uint32_t length, char* out) override {
        if (address != kScriptAddress || length > script.size()) return false;
        memcpy(out, script.data(), length);
        return true;
    }
    static constexpr uint32_t kScriptAddress = 0x1000;
    CProjectorControl::sSpec spec = {{300, 300, 500, 100, 100}, {1000, 1000, 1500, 400, 400}, 100, 2000};
    std::vector<ProjectorMode> applied;
    std::vector<uint32_t> exposures;
    std::string script;
    bool exposureOk = true;
    int ons = 0;
};

ProjectorMode lutMode(uint32_t type, uint32_t slot, uint32_t c1, uint32_t pulse) {
    ProjectorMode m{};
    for (unsigned g = 0; g < kGroups; ++g)
        for (unsigned w = 0; w < 3; ++w) m.w[Current(g) + w] = CProjectorControl::kKeep;
    m.w[kFlagsWord] = type | kMapFlag;
    m.w[kIndexWord] = slot;
    m.w[Current(0)] = c1;
    m.w[Current(0) + 2] = pulse;
    return m;
}

class ProjectorControlTest : public ::testing::Test {
protected:
    void SetUp() override { ctl = std::make_unique<CProjectorControl>(port); }
    // Runs the script text through the command; its result.
    int script(const std::string& text) {
        port.script = text;
        return ctl->CmdProjectorScriptSet(static_cast<uint32_t>(text.size()), FakeProjector::kScriptAddress);
    }
    // The pulses of the next n frames' applied steps (0 for a dark frame).
    std::vector<uint32_t> run(unsigned n) {
        std::vector<uint32_t> pulses;
        for (unsigned i = 0; i < n; ++i) {
            const auto* e = ctl->ProjectorControl(2000);
            pulses.push_back(e ? e->pulseUs : 0);
        }
        return pulses;
    }
    fwtest::Rig rig;
    FakeProjector port;
    std::unique_ptr<CProjectorControl> ctl;
};

TEST_F(ProjectorControlTest, LutCurrentsHoldToTheCalibration) {
    rig.run([&] {
        struct Case {
            uint32_t word;
            int result;
            uint32_t current;
        } cases[] = {
            {800, 0, 800},
            {1000, 0, 1000},
            {1001, CProjectorControl::kInvalid, 0},
            {CProjectorControl::kDefaultCurrent, 0, 300},
            {CProjectorControl::kCalibratedMax, 0, 1000},
            {51739, 0, 1000},  // the host's code for the calibrated maximum
        };
        unsigned i = 1;
        for (const auto& k : cases) {
            EXPECT_EQ(k.result, ctl->ProjectorLUTUpdate(lutMode(0x1000, i, k.word, 2000), i, 1)) << k.word;
            if (k.result == 0) {
                EXPECT_EQ(k.current, ctl->Mode(i).mode.w[Current(0)]) << k.word;
            }
            ++i;
        }
        EXPECT_TRUE(Log::has("above its calibrated maximum 1000, refused"));
        EXPECT_EQ(CProjectorControl::kInvalid, ctl->ProjectorLUTUpdate(lutMode(0x1000, 0, 10, 10), 64, 1));
        EXPECT_TRUE(Log::has("Invalid projector mode index 64"));
        // Without a calibration every current is 0, whatever was asked.
        memset(port.spec.calibratedMax, 0, sizeof port.spec.calibratedMax);
        EXPECT_EQ(0, ctl->ProjectorLUTUpdate(lutMode(0x1000, 9, 800, 2000), 9, 1));
        EXPECT_EQ(0u, ctl->Mode(9).mode.w[Current(0)]);
        EXPECT_EQ(0, ctl->ProjectorLUTUpdate(lutMode(0x1000, 10, CProjectorControl::kCalibratedMax, 2000), 10, 1));
        EXPECT_EQ(0u, ctl->Mode(10).mode.w[Current(0)]);
        EXPECT_TRUE(Log::has("Diriz max current unavailable. Set as ZERO.\n"));
    });
}

// The host's sequence names each position's pair and leaves the entries'
// currents as the LUT gave them, but resets their types (a loop start
// becomes a plain step); an index of 64 ends the map there.
TEST_F(ProjectorControlTest, ASequenceNamesThePairsAndResetsTheEntriesTypes) {
    rig.run([&] {
        ASSERT_EQ(0, ctl->ProjectorLUTUpdate(lutMode(0x4000, 70, 800, 2000), 1, 1));  // a loop start, no map slot
        ASSERT_EQ(0, ctl->ProjectorLUTUpdate(lutMode(0x1000, 70, 600, 2000), 2, 1));
        const uint16_t order[64] = {1, 2, 2, 64, 1}, counts[64] = {2, 1, 3, 0, 9};
        ctl->SequenceSet(order, counts);
        EXPECT_EQ(800u, ctl->Mode(1).mode.w[Current(0)]);
        EXPECT_EQ(600u, ctl->Mode(2).mode.w[Current(0)]);
        EXPECT_EQ(0u, ctl->Mode(1).Type());
        EXPECT_EQ(0u, ctl->Mode(2).Type());
        EXPECT_EQ(6u, ctl->ProjectorBuildCtrlTbl()) << "2 + 1 + 3 steps, none after the end";
    });
}

TEST_F(ProjectorControlTest, PatternMapBuildsStepsWithSpacers) {
    rig.run([&] {
        ASSERT_EQ(0, ctl->ProjectorLUTUpdate(lutMode(0, 64, 0, 500), 0, 0));  // the idle mode, not in the map
        ASSERT_EQ(0, ctl->ProjectorLUTUpdate(lutMode(0x1000, 0, 900, 2000), 1, 2));
        ASSERT_EQ(0, ctl->ProjectorLUTUpdate(lutMode(0x2, 1, 700, 3000), 2, 1));
        ctl->SetSpacers(1);
        EXPECT_EQ(6u, ctl->ProjectorBuildCtrlTbl());
        const uint32_t spacer = CProjectorControl::kEntrySpacer;
        const struct {
            bool spacer;
            uint32_t pulse, index;
        } want[] = {{true, 500, 0},   {false, 2000, 0}, {true, 500, 0},
                    {false, 2000, 1}, {true, 500, 0},   {false, 3000, 0}};
        for (unsigned i = 0; i < 6; ++i) {
            EXPECT_EQ(want[i].spacer, (ctl->Step(i).flags & spacer) != 0) << i;
            EXPECT_EQ(want[i].pulse, ctl->Step(i).pulseUs) << i;
            EXPECT_EQ(want[i].index, ctl->Step(i).index) << i;
        }
        // A map whose first pair is free builds nothing.
        ctl->PatternMapReset();
        EXPECT_EQ(0u, ctl->ProjectorBuildCtrlTbl());
        EXPECT_FALSE(ctl->Active());
    });
}

TEST_F(ProjectorControlTest, ScriptLoopsRunTheirCountThenGoOn) {
    rig.run([&] {
        ASSERT_EQ(0, script("# a loop of two steps, three times\n0xF0\n0x1000 900 0 0 0 2000\n"
                            "0x2 0 700 0 0 3000\r\n0xF1 3\n0x1000 100 0 0 0 1000\n"));
        ASSERT_TRUE(ctl->PendingScript());
        ctl->ProjectorScriptEnable();
        ctl->SetActive(true);
        ASSERT_EQ(4u, ctl->StepCount());
        // The pulse of a step applies only when the sensor's exposure equals it:
        // each frame programs the next step's.
        const std::vector<uint32_t> pulses = run(9);
        const std::vector<uint32_t> exposures(port.exposures.begin(), port.exposures.end());
        const std::vector<uint32_t> wantExposure = {3000, 2000, 3000, 2000, 3000, 1000, 2000, 3000, 2000};
        EXPECT_EQ(wantExposure, exposures);
        EXPECT_EQ(2000u, pulses[0]);
        EXPECT_EQ(1000u, pulses[6]);
        // A loop end of 0xFFFFFF loops for ever.
        ASSERT_EQ(0, script("0xF0\n0x1000 900 0 0 0 2000\n0xF1 0xFFFFFF\n0x2 0 700 0 0 3000\n"));
        ctl->Stop();
        ctl->ProjectorScriptEnable();
        ctl->SetActive(true);
        port.exposures.clear();
        run(6);
        for (uint32_t us : port.exposures) EXPECT_NE(3000u, us);
        // So does a loop end of count 0: it never runs down.
        ASSERT_EQ(0, script("0xF0\n0x1000 900 0 0 0 2000\n0xF1 0\n0x2 0 700 0 0 3000\n"));
        ctl->Stop();
        ctl->ProjectorScriptEnable();
        ctl->SetActive(true);
        EXPECT_EQ(run(6), std::vector<uint32_t>(6, 2000));
    });
}

// A loop opens at bit 14 or 15 of an entry's control word and closes at
// bit 13 (also the controller's 0xC000 / 0xA000 pair); the pairs' slots
// the loop does not fill stay dark at the end of the table.
TEST_F(ProjectorControlTest, PatternMapLoopsAndLeavesItsSpareSlotsDark) {
    rig.run([&] {
        const std::vector<uint32_t> want = {2000, 2000, 2000, 3000, 0, 0, 0, 2000, 2000, 2000, 3000, 0};
        const struct { uint32_t start, end; } marks[] = {{0x4000, 0x2000}, {0x8000, 0x2000}, {0xC000, 0xA000}};
        for (const auto& k : marks) {
            ctl = std::make_unique<CProjectorControl>(port);  // no exposure programmed yet
            ASSERT_EQ(0, ctl->ProjectorLUTUpdate(lutMode(k.start, 0, 0, 0), 3, 1));
            ASSERT_EQ(0, ctl->ProjectorLUTUpdate(lutMode(0x1000, 1, 900, 2000), 4, 1));
            ASSERT_EQ(0, ctl->ProjectorLUTUpdate(lutMode(k.end, 2, 0, 0), 5, 3));
            ASSERT_EQ(0, ctl->ProjectorLUTUpdate(lutMode(0x2, 3, 700, 3000), 6, 1));
            ASSERT_EQ(6u, ctl->ProjectorBuildCtrlTbl()) << k.start;
            ctl->SetActive(true);
            EXPECT_EQ(want, run(12)) << std::hex << k.start << " " << k.end;
        }
        // With a spacer every pair counts two slots a repeat, a loop's too:
        // spacer and step, the loop-back, spacer and step, seven dark slots.
        ctl->SetSpacers(1);
        ASSERT_EQ(12u, ctl->ProjectorBuildCtrlTbl());
        EXPECT_TRUE(ctl->Step(0).flags & CProjectorControl::kEntrySpacer);
        EXPECT_EQ(kLoopType, ctl->Step(2).Type());
        EXPECT_EQ(3, ctl->Step(2).repeat);
        EXPECT_EQ(3000u, ctl->Step(4).pulseUs);
        for (unsigned i = 5; i < 12; ++i) EXPECT_EQ(0u, ctl->Step(i).flags | ctl->Step(i).pulseUs) << i;
        ctl->SetSpacers(0);
        // Without an open loop a bit-13 entry fires like any other.
        ctl->PatternMapReset();
        ASSERT_EQ(0, ctl->ProjectorLUTUpdate(lutMode(0x2000, 0, 900, 2000), 5, 2));
        ASSERT_EQ(2u, ctl->ProjectorBuildCtrlTbl());
        EXPECT_EQ(2000u, ctl->Step(1).pulseUs);
    });
}

// A guard's hold keeps every step dark while the sequence goes on, so the
// projector comes back on the step it would have reached; a pattern map
// whose first index is above 63 builds no step and stops the sequence.
TEST_F(ProjectorControlTest, AHoldKeepsTheStepsDarkAndAnEmptyMapStops) {
    rig.run([&] {
        ASSERT_EQ(0, script("0x1000 900 0 0 0 2000\n0x1000 800 0 0 0 2000\n0x1000 700 0 0 0 2000\n"));
        ctl->ProjectorScriptEnable();
        ctl->SetActive(true);
        ctl->Hold(true);
        EXPECT_EQ(run(2), (std::vector<uint32_t>{0, 0}));
        EXPECT_TRUE(port.applied.empty());
        EXPECT_EQ(port.ons, 0);
        ctl->Hold(false);
        EXPECT_EQ(run(1), (std::vector<uint32_t>{2000}));
        ASSERT_EQ(port.applied.size(), 1u);
        EXPECT_EQ(port.applied[0].w[Current(0)], 700u);
        EXPECT_TRUE(ctl->Live().flags & 1u);
        ctl->PatternMapReset();
        EXPECT_EQ(ctl->ProjectorBuildCtrlTbl(), 0u);
        EXPECT_FALSE(ctl->Live().flags & 1u);  // the section no longer reports a step
        EXPECT_FALSE(ctl->Active());
        EXPECT_EQ(ctl->StepCount(), 0u);
        EXPECT_EQ(run(2), (std::vector<uint32_t>{0, 0}));
        EXPECT_EQ(port.applied.size(), 1u);
    });
}

TEST_F(ProjectorControlTest, ScriptsAreCheckedBeforeUse) {
    rig.run([&] {
        struct Case {
            std::string text;
            uint32_t length, address;
            int result;
            const char* line;
        } cases[] = {
            {"0x1000 900 0 0 0 2000\n", 0, FakeProjector::kScriptAddress, CProjectorControl::kInvalid,
             "script parameters invalid"},
            {"0x1000 900 0 0 0 2000\n", 22, 0, CProjectorControl::kInvalid, "script parameters invalid"},
            {"0x1000 900 0 0 0 2000\n", 22, 0x2000, CProjectorControl::kInvalid, "outside the shared region"},
            {"0x1000 900 0 0 0 2000\n", 40, FakeProjector::kScriptAddress, CProjectorControl::kInvalid,
             "outside the shared region"},
            {"0x1000 1600 0 0 0 2000\n", 23, FakeProjector::kScriptAddress, CProjectorControl::kInvalid,
             "above its calibrated maximum"},
            {"0x1000 0xFFFF 0 0 0 2000\n", 25, FakeProjector::kScriptAddress, 0, nullptr},
        };
        for (const auto& k : cases) {
            port.script = k.text;
            EXPECT_EQ(k.result, ctl->CmdProjectorScriptSet(k.length, k.address)) << k.text;
            if (k.line) {
                EXPECT_TRUE(Log::has(k.line)) << k.line;
            }
        }
        ASSERT_TRUE(ctl->PendingScript());
        ctl->ProjectorScriptEnable();
        EXPECT_EQ(0u, ctl->Step(0).mode.w[Current(0)]);  // 0xFFFF and above: no current
    });
}

TEST_F(ProjectorControlTest, AStepOfTheProgrammedPulseLeavesTheSensorAlone) {
    rig.run([&] {
        ASSERT_EQ(0, script("0x1000 900 0 0 0 2000\n0x1000 800 0 0 0 2000\n"));
        ctl->ProjectorScriptEnable();
        ctl->SetActive(true);
        run(5);
        EXPECT_EQ(std::vector<uint32_t>{2000}, port.exposures);
        EXPECT_EQ(5u, port.applied.size());
        EXPECT_EQ(kAppliedFlags, port.applied[0].w[kFlagsWord]);
        EXPECT_EQ(2000u, port.applied[0].w[kIndexWord]);
        // A failed exposure update is retried at the next step change.
        ASSERT_EQ(0, script("0x1000 900 0 0 0 1500\n"));
        port.exposureOk = false;
        ctl->ProjectorScriptEnable();
        run(2);
        EXPECT_TRUE(Log::has("ProjectorControl ExposureTimeUpdate FAILed.\n"));
        EXPECT_EQ(2000u, ctl->ProgrammedExposureUs());
    });
}

TEST(ProjectorSection, CarriesTheTagTheFiveCurrentsAndTheTemperatures) {
    CProjectorControl::sMetaInputs in{};
    in.pulseUs = 2000;
    const uint32_t currents[kGroups] = {900, 800, 1200, 300, 200};
    memcpy(in.currents, currents, sizeof currents);
    in.pdeType = kFloodType;
    in.temp.standbyNtc = 25.5f;
    in.temp.die = -4.25f;
    in.temp.flood = NAN;
    in.throttle = 0x80000009;
    in.error1 = 0x11223344;
    CProjectorControl::sEntry step{};
    step.index = 3;
    std::vector<uint8_t> s(kSectionBytes + 4, 0xEE);
    CProjectorControl::SectionWrite(s.data(), s.size(), in, &step, true, 2);
    EXPECT_EQ(kTag, get16(&s[kTagAt]));
    EXPECT_EQ(1, get16(&s[kOnAt]));
    EXPECT_EQ(kKindFlood, get16(&s[kKindAt]));
    EXPECT_EQ(3, get16(&s[kRepeatAt]));
    EXPECT_EQ(2000u, get32(&s[kPulseAt]));
    const size_t at[kGroups] = {kGroup1At, kGroup2At, kGroup3At, kGroup4At, kGroup5At};
    for (unsigned g = 0; g < kGroups; ++g) EXPECT_EQ(currents[g], get32(&s[at[g]])) << g;
    EXPECT_EQ(816u, get32(&s[kTempAAt]));
    EXPECT_EQ(static_cast<uint32_t>(-136), get32(&s[kTempFAt]));
    EXPECT_EQ(0u, get32(&s[kTempGAt]));
    EXPECT_EQ(1, get16(&s[kFlagBitAt]));
    EXPECT_EQ(0x80000009u, get32(&s[kThrottleAt]));
    EXPECT_EQ(0x11223344u, get32(&s[kError1At]));
    EXPECT_EQ(0xEE, s[kSectionBytes]);  // nothing past the section
    // A section too small for the layout is left alone; no step, no strobe: off.
    std::vector<uint8_t> small(kSectionBytes - 1, 0xEE);
    CProjectorControl::SectionWrite(small.data(), small.size(), in, &step, true, 0);
    EXPECT_EQ(0xEE, small[0]);
    in.throttle = 9;
    in.pdeType = 0;
    CProjectorControl::SectionWrite(s.data(), s.size(), in, nullptr, false, 0);
    EXPECT_EQ(0, get16(&s[kOnAt]));
    EXPECT_EQ(kKindNone, get16(&s[kKindAt]));
    EXPECT_EQ(0u, get32(&s[kThrottleAt]));
}

// A misc script takes each line's second, fourth ... fields (the others
// name them; a missing one reads 0, a 16-bit one above 0xFFFF saturates),
// skips comments, leaves the projector's steps alone, and a new one
// replaces the last; one of no lines ends it.
TEST_F(ProjectorControlTest, MiscScriptLinesBecomeFrames) {
    rig.run([&] {
        ASSERT_EQ(0, script("0x1000 900 0 0 0 2000\n"));
        ctl->ProjectorScriptEnable();
        const unsigned steps = ctl->StepCount();
        ASSERT_EQ(0, script("#!framelength\nfr 0x1E00 ex 1000 a 1 b 2 c 3 d 4\n# comment\r\n"
                            "\tfr 0x3C00 ex 70000 a 5\n"));
        ASSERT_EQ(2u, ctl->MiscCount());
        EXPECT_EQ(0x1E00u, ctl->Misc(0).rateQ8);
        EXPECT_EQ(1000u, ctl->Misc(0).exposureUs);
        EXPECT_EQ((std::vector<uint16_t>{1, 2, 3, 4}),
                  std::vector<uint16_t>(ctl->Misc(0).values, ctl->Misc(0).values + 4));
        EXPECT_EQ(0x3C00u, ctl->Misc(1).rateQ8);
        EXPECT_EQ(0xFFFFu, ctl->Misc(1).exposureUs);
        EXPECT_EQ(5u, ctl->Misc(1).values[0]);
        EXPECT_EQ(0u, ctl->Misc(1).values[1]);
        EXPECT_EQ(steps, ctl->StepCount());
        ASSERT_EQ(0, script("#!framelength only\n"));
        EXPECT_EQ(0u, ctl->MiscCount());
    });
}

}  // namespace
}  // namespace camtest
