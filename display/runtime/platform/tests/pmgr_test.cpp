// The power-manager service over the display's power-manager and clock
// block models, and the display clock manager's table.
#include "display/runtime/platform/display_clock_manager.h"
#include "display/runtime/platform/pmgr_service.h"
#include "display/runtime/platform/tests/platform_fixture.h"
#include "sim/devices/glazon_pmgr.h"

namespace {

using namespace platform_test;

// The tests speak of devices by number, while the map and the power-state calls take an index that
// starts at kPmgrFirstIndex.
constexpr uint32_t idx(uint32_t number) { return number + kPmgrFirstIndex; }

// Map B's power-state offsets by device number.
uint64_t state_b(uint32_t number) {
    // The map has no length: an entry whose index is 0 ends it.
    for (const PmgrMapEntry* e = pmgr_map(); e->index; ++e)
        if (e->index == idx(number)) return e->stateOffset;
    return ~0ull;
}

// The state registers the power-manager model is built with. The ones from 0x10000 to 0x10048 lie
// 8 bytes apart; those used by number in the tests below are among them.
std::set<uint64_t> all_state_offsets() {
    return {0x10000, 0x10008, 0x10010, 0x10018, 0x10020, 0x10028, 0x10030, 0x10038,
            0x10040, 0x10048, 0x370,   0x380,   0x388,   0x390,   0x398,   0x3A0};
}

// A vid-clk-config dictionary.
QumbDictionary* clock(uint64_t pipe, uint64_t source, uint64_t flags, uint64_t frequency = 0, uint64_t divider = 0) {
    QumbDictionary* c = QumbDictionary::create();
    set_number(c, "pipe-idx", pipe);
    set_number(c, "vid-ref-source", source);
    // A zero argument leaves its key out of the dictionary instead of storing 0, so a test can
    // show how a missing entry is read. An explicit zero cannot be made with this helper.
    if (flags) set_number(c, "vid-flags", flags);
    if (frequency) set_number(c, "vid-clk-freq", frequency);
    if (divider) set_number(c, "vid-clk-div", divider);
    return c;
}

// The "timing" entry: one dictionary or an array of them.
QumbData* timing_blob(const std::vector<QumbDictionary*>& configs, bool as_array) {
    QumbArray* array = QumbArray::create();
    for (QumbDictionary* c : configs) {
        QumbDictionary* t = QumbDictionary::create();
        t->setObject("vid-clk-config", c);
        // The caller's reference to each config ends here, which lets tests pass freshly created
        // dictionaries without keeping them.
        c->release();
        array->addObject(t);
        t->release();
    }
    QumbDictionary* link = QumbDictionary::create();
    // With as_array false only the first config is used, so the list must not be empty. The array
    // may be released only once the link holds it or its first element.
    if (as_array) link->setObject("timing", array);
    else link->setObject("timing", array->getObject(0));
    array->release();
    QumbDictionary* root = QumbDictionary::create();
    root->setObject("vid-link-data", link);
    link->release();
    QumbData* blob = blob_of(root);
    root->release();
    return blob;
}

// Set anew by make() on each run. They are globals so that the captureless lambdas given to
// run_to_halt can reach the services too.
LyxExpert* g_expert;
PMGRServiceZ5540* g_pmgr;
DisplayClockManager* g_clocks;

// Builds the provider, the expert on it, and then the clock manager and the power-manager service
// on the expert, in that order. It consumes the reference to blob. A failed ASSERT_TRUE leaves
// only this function, so the calling lambda goes on with whatever pointers are set by then.
void make(const Identity& id, QumbData* blob) {
    // The identity goes in before any service is created, so that a changed stage or role is
    // already in force while they attach.
    patch(id);
    auto* provider = new Provider();
    provider->init(nullptr);
    QumbDictionary* d = named("lyxexpert-service");
    d->setObject("power_enable", QumbFalseValue());
    d->setObject("register_local_power", QumbFalseValue());
    d->setObject("register_remote_power", QumbFalseValue());
    QumbDictionary* targets = QumbDictionary::create();
    // The blob is filed under the tag of the same identity that was patched in above, so the two
    // cannot disagree.
    targets->setObject(id.tag, blob);
    blob->release();
    d->setObject("DisplayTargets", targets);
    targets->release();
    g_expert = new LyxExpertZ5540(d, lyx_comms_table());
    ASSERT_TRUE(provider->attachClient(g_expert, nullptr));
    g_clocks = new DisplayClockManager(named("display-clock-manager"));
    ASSERT_TRUE(g_expert->attachClient(g_clocks, nullptr));
    g_pmgr = new PMGRServiceZ5540(named("pmgr-service"));
    ASSERT_TRUE(g_expert->attachClient(g_pmgr, nullptr));
}

// Pipe 0 takes its clock from the PLL (reference 8); pipe 1's entry is
// another pipe's.
QumbData* default_blob() {
    return timing_blob({clock(0, 8, kDisplayClockFromPll), clock(1, 3, kDisplayClockSourceFlag, 148500000, 2)}, true);
}

class Pmgr : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        // Both models must be on the bus before make() runs, because attaching the services may
        // already touch registers and the boot-stage test checks just that.
        h.soc().bus().map(kDisplayPmgrBase, sim::GlazonPmgrBlock::kWindowBytes, &pm_);
        h.soc().bus().map(kDisplayClockBase, sim::GlazonClockBlock::kWindowBytes, &clk_);
    }
    void TearDown() override {
        // The bus refers to the models by address, so they are taken off it before the fixture's
        // members are destroyed.
        h.soc().bus().unmap(&pm_);
        h.soc().bus().unmap(&clk_);
        PlatformTest::TearDown();
    }
    // The framework builds a new fixture for each test, so register contents and write logs never
    // carry over from one test to the next.
    sim::GlazonPmgrBlock pm_{all_state_offsets()};
    sim::GlazonClockBlock clk_;
};

uint8_t count_of(uint32_t number) {
    PmgrNode* n = pmgr_find(idx(number));
    // A device that is not in the map gives 0xFF, which keeps it apart from a known device whose
    // count is 0.
    return n ? n->refCount : 0xFF;
}

// Device 4 is the parent of device 5. Switching on must write 4 before 5, and switching off must
// write 5 before 4, so the child is never on under a parent that is off.
TEST_F(Pmgr, EnablingSwitchesParentsFirstAndDisablingSwitchesTheChainOff) {
    std::vector<std::pair<uint64_t, uint32_t>> on, again, off, off_again;
    uint8_t c4 = 0, c5 = 0, after4 = 9, after5 = 9;
    // The starting values of 9 match no expected result, so a call that leaves its output
    // untouched fails the checks.
    uint32_t virtual_before = 9, virtual_after = 9, real_mode = 9;
    run([&] {
        make(Identity{}, default_blob());
        // Drops whatever was written while the services attached, so the list holds only what the
        // next call does.
        pm_.clear_writes();
        g_pmgr->pmgrSetPowerState(idx(5), 0xF);
        on = pm_.state_writes();
        c4 = count_of(4), c5 = count_of(5);
        pm_.clear_writes();
        // Mode 4 on a device that is already on is neither written nor stored: the mode read back
        // two lines later is still 0xF, and a single 0 then switches the device off.
        g_pmgr->pmgrSetPowerState(idx(5), 4);
        again = pm_.state_writes();
        g_pmgr->pmgrGetPowerState(idx(5), &real_mode);
        g_pmgr->pmgrSetPowerState(idx(5), 0);
        off = pm_.state_writes();
        after4 = count_of(4), after5 = count_of(5);
        pm_.clear_writes();
        // The count is already 0 here and must not wrap below it, or the next enable would go
        // wrong.
        g_pmgr->pmgrSetPowerState(idx(5), 0);
        off_again = pm_.state_writes();
        // Device 50 has no state register of its own, yet its mode must read back. Device 4 was
        // switched off above, so finding it at 0xF at the end shows that enabling 50 reached its
        // parent.
        g_pmgr->pmgrGetPowerState(idx(50), &virtual_before);
        g_pmgr->pmgrSetPowerState(idx(50), 0xF);
        g_pmgr->pmgrGetPowerState(idx(50), &virtual_after);
    });
    uint64_t s4 = 0x10020, s5 = 0x10028;  // map B
    EXPECT_EQ(on, (std::vector<std::pair<uint64_t, uint32_t>>{{s4, 0xF}, {s5, 0xF}}));
    EXPECT_EQ(c4, 1);
    EXPECT_EQ(c5, 1);
    EXPECT_TRUE(again.empty()) << "a second enable counts nothing";
    EXPECT_EQ(real_mode, 0xFu);
    EXPECT_EQ(off, (std::vector<std::pair<uint64_t, uint32_t>>{{s5, 0}, {s4, 0}}));
    EXPECT_EQ(after4, 0);
    EXPECT_EQ(after5, 0);
    EXPECT_TRUE(off_again.empty()) << "a count of 0 changes nothing";
    EXPECT_EQ(virtual_before, 0u);
    EXPECT_EQ(virtual_after, 0xFu);
    EXPECT_EQ(pm_.state(s4), 0xFu) << "the virtual device's parent is on";
}

// At stage 2 the service takes its counts from the registers as it finds them. The states are
// therefore set before run(), and the write log is not cleared after make(), so it covers the
// whole start.
TEST_F(Pmgr, BootStageTwoCountsTheDevicesTheBootLoaderLeftOn) {
    std::map<uint32_t, int> counts;
    size_t writes = 1;
    // The conditional pairs each device number with its register in map B, for example 5 with
    // 0x10028 and 8 with 0x10048.
    for (uint32_t number : {4u, 5u, 6u, 7u, 8u})
        pm_.set_state(number == 4   ? 0x10020
                      : number == 5 ? 0x10028
                      : number == 6 ? 0x10000
                      : number == 7 ? 0x10008
                                    : 0x10048,
                      0xF);
    run([&] {
        Identity id;
        id.stage = 2;
        make(id, default_blob());
        for (uint32_t number : {4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 50u, 51u, 52u})
            counts[number] = count_of(number);
        writes = pm_.writes().size();
    });
    // Device 4 is the parent of both 5 and the virtual device 50, which are on with a count of 1
    // each, so it holds 2. Devices whose registers were left at 0 stay at 0.
    std::map<uint32_t, int> expected = {{4, 2},  {5, 1},  {6, 1},  {7, 1},  {8, 1},  {9, 0},
                                        {10, 0}, {11, 0}, {12, 0}, {50, 1}, {51, 0}, {52, 1}};
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(writes, 0u) << "the synchronisation only reads";
}

TEST_F(Pmgr, ResetDevice) {
    uint32_t too_big = 0, inactive = 0, ok = 1;
    std::vector<uint32_t> values;
    run([&] {
        make(Identity{}, default_blob());
        // reset_device takes the plain device number, not the index that the power-state calls
        // take. 54 is refused as out of range, and device 6 is refused while it is still off.
        too_big = g_pmgr->reset_device(54);
        inactive = g_pmgr->reset_device(6);
        g_pmgr->pmgrSetPowerState(idx(6), 0xF);  // on, automatic gating on
        pm_.clear_writes();
        ok = g_pmgr->reset_device(6);
        // Only device 6's register is followed, and the mask keeps bit 31 (the pulse), bit 28
        // (automatic gating) and bit 10 (the reset request). The mode bits are left out so that
        // the list shows just the order of the steps.
        for (auto& [offset, value] : pm_.writes())
            if (offset == 0x10000) values.push_back(value & 0x90000400u);
    });
    EXPECT_EQ(too_big, 0xe00002c0u);
    EXPECT_EQ(inactive, 0xe00002bcu);
    EXPECT_EQ(ok, 0u);
    // Gating off, reset request, pulse up and down, request off, gating on.
    EXPECT_EQ(values, (std::vector<uint32_t>{0x0, 0x400, 0x80000400, 0x400, 0x0, 0x10000000}));
}

// One request and what it must leave in the clock block. integer, post and numerator are compared
// only when pll_written is set, and nothing but an empty write log is checked for a check-only
// case. Where a request fails, source and divider of 0 mean that the clock select was not written.
struct ClockCase {
    const char* what;
    uint32_t frequency;
    uint32_t check_only;
    uint32_t status;
    bool pll_written;
    uint32_t integer, post, numerator;  // programmed when the PLL is written
    uint32_t source, divider;           // the final clock select
};

TEST_F(Pmgr, VideoClocksComeFromTheTableTheFixedSourceOrAComputedPll) {
    // The order matters: 13.5 MHz expects the numerator 1 that the 594 MHz case left behind. Its
    // own figures are 54 x 24 MHz = 1296 MHz, over post code 23 + 1 = 54 MHz, over 4 = 13.5 MHz,
    // and the clock select gets twice 4, which is 8.
    const std::vector<ClockCase> cases = {
        {"a table row", 594000000, 0, 0, true, 74, 2, 1, 8, 2},
        // A numerator of 0 leaves the field as the previous row set it.
        {"the later of two rows", 13500000, 0, 0, true, 54, 23, 1, 8, 8},
        {"check only", 594000000, 1, 0, false, 0, 0, 0, 0, 0},
        // 200 kHz: output divider 188 and post code 31 put the VCO at
        // (50 + 2/15) x 24 MHz; the clock select halves twice 188.
        {"a slow computed clock", 200000, 0, 0, true, 50, 31, 2, 8, 376},
        // 100 kHz would need an output divider of 375, past its 8 bits.
        {"a clock too slow for the output divider", 100000, 0, kQumbError, false, 0, 0, 0, 0, 0},
    };
    std::vector<std::vector<std::pair<uint64_t, uint32_t>>> writes;
    std::vector<uint32_t> statuses, frequencies;
    run([&] {
        make(Identity{}, default_blob());
        for (const ClockCase& c : cases) {
            clk_.clear_writes();
            // The frequency is passed by pointer, so a copy goes in. It must come back unchanged,
            // also when the request is refused.
            uint32_t f = c.frequency, check = c.check_only;
            statuses.push_back(g_pmgr->pmgrConfigVideoClock(0, &f, nullptr, &check));
            frequencies.push_back(f);
            writes.push_back(clk_.writes());
        }
    });
    for (size_t i = 0; i < cases.size(); ++i) {
        const ClockCase& c = cases[i];
        EXPECT_EQ(statuses[i], c.status) << c.what;
        EXPECT_EQ(frequencies[i], c.frequency) << c.what;
        if (c.check_only) {
            EXPECT_TRUE(writes[i].empty()) << c.what;
            continue;
        }
        bool pll = false;
        uint32_t last_source = 0, last_divider = 0, feedback = 0, numerator = 0;
        // Later writes replace earlier ones, so what remains is the final clock select, whatever
        // source was selected on the way.
        for (auto& [offset, value] : writes[i]) {
            // The word holds the numerator in bits 0 to 13, the post code from bit 14 and the
            // integer part from bit 20. For 594 MHz, 74, 2 and 1 make 0x04A08001.
            if (offset == 0x8010) pll = true, feedback = value, numerator = value & 0x3FFF;
            if (offset == 0x40088) last_source = value >> 24 & 0xF;
            if (offset == 0x4008C) last_divider = value & 0x3FF;
        }
        EXPECT_EQ(pll, c.pll_written) << c.what;
        if (c.pll_written) {
            EXPECT_EQ(feedback >> 20 & 0x1FF, c.integer) << c.what;
            EXPECT_EQ(feedback >> 14 & 0x1F, c.post) << c.what;
            EXPECT_EQ(numerator, c.numerator) << c.what;
        }
        EXPECT_EQ(last_source, c.source) << c.what;
        EXPECT_EQ(last_divider, c.divider) << c.what;
    }
}

// Here pipe 0 has only a fixed-source entry and no PLL entry. The 594 MHz that succeeds with the
// default blob must therefore fail, without falling back to the PLL.
TEST_F(Pmgr, AFixedSourceEntryServesItsOwnFrequencyAndNothingElse) {
    uint32_t own = 1, other = 1, f_own = 148500000, f_other = 594000000;
    uint32_t source = 0, divider = 0;
    bool pll = false;
    run([&] {
        make(Identity{}, timing_blob({clock(0, 3, kDisplayClockSourceFlag, 148500000, 2)}, true));
        own = g_pmgr->pmgrConfigVideoClock(0, &f_own, nullptr, nullptr);
        // The log is read before the second request, then cleared, so that any write by the
        // refused request would show.
        for (auto& [offset, value] : clk_.writes()) {
            if (offset == 0x40088) source = value >> 24 & 0xF;
            if (offset == 0x4008C) divider = value & 0x3FF;
            if (offset == 0x8010) pll = true;
        }
        clk_.clear_writes();
        other = g_pmgr->pmgrConfigVideoClock(0, &f_other, nullptr, nullptr);
        EXPECT_TRUE(clk_.writes().empty()) << "nothing programmed";
    });
    EXPECT_EQ(own, 0u);
    EXPECT_EQ(source, 3u);
    EXPECT_EQ(divider, 2u);
    EXPECT_FALSE(pll);
    EXPECT_EQ(other, kQumbError);
}

TEST_F(Pmgr, AComputedPllStaysUnderTwoPpm) {
    std::vector<uint32_t> requested = {123456789, 100000000, 333333333, 47000000};
    std::vector<PmgrPllSetting> settings;
    run([&] {
        make(Identity{}, default_blob());
        for (uint32_t f : requested) {
            uint32_t frequency = f;
            EXPECT_EQ(g_pmgr->pmgrConfigVideoClock(0, &frequency, nullptr, nullptr), 0u);
            // The setting is copied for each request, since the service's state holds only the
            // latest one.
            settings.push_back(g_pmgr->videoClockState().pll);
        }
    });
    ASSERT_EQ(settings.size(), requested.size());
    for (size_t i = 0; i < requested.size(); ++i) {
        const PmgrPllSetting& s = settings[i];
        // Recomputes the output from the programmed fields rather than trusting the reported
        // frequency. The cast keeps the fraction, which integer division would cut to 0. At 47 MHz
        // the limit of 2 ppm allows an error of just under 94 Hz.
        double vco = 24e6 * (s.feedbackInteger + double(s.numerator) / s.denominator);
        double f = vco / (s.postCode + 1) / s.outputDivider;
        EXPECT_LT(std::abs(f - requested[i]) * 1e6 / requested[i], 2.0) << requested[i];
        EXPECT_NE(s.frequency, 0u);
        EXPECT_GE(vco, 1.2e9);
    }
}

TEST(PmgrPll, TheComputedSettingsLimitIsTwoPpm) {
    struct Case {
        uint32_t achieved;
        bool accepted;
    };
    // Against 10 MHz: 1 ppm is 10 Hz.
    const std::vector<Case> cases = {{10000000, true},  {10000010, true}, {10000019, true},
                                     {10000020, false}, {9999981, true},  {9999980, false}};
    // The limit itself is refused on both sides: 19 Hz off 10 MHz is 1.9 ppm and passes, 20 Hz is
    // exactly 2 ppm and does not.
    for (const Case& c : cases) EXPECT_EQ(pmgr_ppm_accepts(c.achieved, 10000000), c.accepted) << c.achieved;
}

TEST_F(Pmgr, APllRequestForDisplayTwoStops) {
    std::string halt = run_to_halt([] {
        make(Identity{}, default_blob());
        uint32_t f = 594000000;
        // The same frequency succeeds for display 0, so it is the display number 2 that stops the
        // firmware, not the rate.
        g_pmgr->pmgrConfigVideoClock(2, &f, nullptr, nullptr);
    });
    EXPECT_NE(halt.find("NVXPMGR_config_video_clock: PLL config failed"), std::string::npos) << halt;
}

TEST_F(Pmgr, TheClockTableTakesThisPipesEntriesInOrder) {
    std::vector<DisplayClockConfig> table;
    run([&] {
        Identity id;
        id.role = 0x00100100;  // pipe 1
        make(id,
             timing_blob({clock(1, 8, kDisplayClockFromPll, 0, 0), clock(0, 5, 0, 1000), clock(0x10001, 3, 0, 2000, 7)},
                         true));
        // Entries are copied out inside the run, and the checks afterwards work on the copies. The
        // entry for pipe 0 must be skipped without leaving a gap in the table.
        for (uint32_t i = 0; i < g_clocks->tableSize(); ++i) table.push_back(g_clocks->table()[i]);
    });
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].referenceSource, 8);
    EXPECT_EQ(table[0].flags, kDisplayClockFromPll);
    EXPECT_EQ(table[1].referenceSource, 3) << "pipe-idx 0x10001 is pipe 1";
    EXPECT_EQ(table[1].frequency, 2000u);
    EXPECT_EQ(table[1].divider, 7u);
    EXPECT_EQ(table[1].flags, 0u) << "no vid-flags: a fixed source";
}

// In an array another pipe's entries are passed over, but a lone timing leaves nothing to choose
// from, so a mismatch halts.
TEST_F(Pmgr, ASingleTimingOfAnotherPipeStopsTheClockManager) {
    std::string halt = run_to_halt([] { make(Identity{}, timing_blob({clock(1, 8, 0)}, false)); });
    EXPECT_NE(halt.find("vid-clk-config pipe-idx not match"), std::string::npos) << halt;
}

}  // namespace
