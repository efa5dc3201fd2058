// The agile panel's slow adaptive clocking on the eDP transmitter: the
// probe, the tables built from the panel's registers and the board, and
// the selections the controller makes.
#include "display/dp/tx/agile/lyx_dp_link_rate_tables.h"
#include "display/dp/tx/tests/panel_fixture.h"

namespace {

using namespace panel_test;

// Starts the agile display on a simulated panel whose DPCD registers and board keys the tests
// adjust first, then checks the tap, eDP and CDI tables it built and how row selections reach the
// link and the panel. Register changes have to come after buildPanel and before startOn, because
// the tables are built during start. Selections return a status at once, while their effect is
// read after a short sleep. As ASSERT leaves only the run lambda, results go into locals that
// begin at values the final checks mostly reject.
class AgileDisplay : public PanelTest {
protected:
    // Little-endian words into the panel's registers.
    void setWord(uint32_t address, uint32_t value) {
        // The low byte goes to the lowest address: 300000000 is 0x11E1A300 and is stored as 00,
        // A3, E1, 11.
        for (uint32_t i = 0; i < 4; ++i) panel_.set_dpcd(address + i, uint8_t(value >> (8 * i)));
    }
    // A group is spread over two areas: 16-bit counts from 0x4A8 and pairs of base and step from
    // 0x4B0. The counts of groups 0 to 3 fill 0x4A8 to 0x4AF exactly, so g must stay below 4 or a
    // count would land on group 0's base. Group 2, for example, has its count at 0x4AC, its base
    // at 0x4C0 and its step at 0x4C4.
    void setCdiGroup(uint32_t g, uint16_t count, uint32_t base, uint32_t step) {
        panel_.set_dpcd(0x4A8 + 2 * g, uint8_t(count));
        panel_.set_dpcd(0x4A9 + 2 * g, uint8_t(count >> 8));
        setWord(0x4B0 + 8 * g, base);
        setWord(0x4B4 + 8 * g, step);
    }
    // Copies the column out, so the result stays usable after the table is released; a null table
    // gives an empty vector.
    static std::vector<uint64_t> aggressors(const LyxDPSACAggressorTable* t) {
        return t ? std::vector<uint64_t>(t->getAggressors(), t->getAggressors() + t->getCount())
                 : std::vector<uint64_t>{};
    }
};

class AgileProbe : public AgileDisplay, public ::testing::WithParamInterface<uint32_t> {};

// With sacEnable 1 the agile probe scores 10000 against the plain display's 100; with 0 it scores
// 0, which leaves the plain display ahead. The plain score does not depend on the key.
TEST_P(AgileProbe, PrefersTheAgileDisplayWhereTheBoardEnablesSlowAdaptiveClocking) {
    uint32_t agile = 9, plain = 9;
    run([&] {
        Board b;
        b.sacEnable = GetParam();
        LyxDPDevice* device = buildPanel(b);
        ASSERT_NE(device, nullptr);
        agile = CorvaneLyxAgileDPDisplayProbe(device, nullptr);
        plain = CorvaneLyxDPDisplayProbe(device, nullptr);
    });
    EXPECT_EQ(agile, GetParam() ? 10000u : 0u);
    EXPECT_EQ(plain, 100u);
}

INSTANTIATE_TEST_SUITE_P(SacEnable, AgileProbe, ::testing::Values(1u, 0u));

TEST_F(AgileDisplay, StartBuildsTheTapEdpAndCdiTables) {
    uint32_t taps = 0, edpRows = 0, index = 0, cdiWidth = 0;
    uint64_t rate = 0, aggressor = 0, baseTap = 0, tap = 0;
    bool tap45HoldsTheLink = false, edpEnabled = false;
    std::vector<uint64_t> cdi;
    uint64_t stateIndex = 9;
    bool stateTable = false;
    run([&] {
        auto* s = startOn<CorvaneLyxAgileDPDisplay>(buildPanel());
        ASSERT_NE(s, nullptr);
        edpEnabled = s->edpSACEnabled() && s->cdiSACEnabled();
        taps = s->agileTapTable() ? s->agileTapTable()->getCount() : 0;
        // Rows are indexed by tap number less the base tap, so tap 45 is row 2. The count is
        // checked first, since a shorter table might not have that row.
        if (taps == 8) {
            const LyxDPLinkRateRange& r = s->agileTapTable()->getRows()[45 - 43];
            tap45HoldsTheLink = r.min <= 2430000000ull && 2430000000ull <= r.max;
        }
        // The copy belongs to the caller: the first row's values have to be read before the
        // release.
        LyxDPAgileLinkRateTable* edp = s->copyEDPAggressorTable();
        if (edp) {
            edpRows = edp->getCount();
            rate = edp->getLinkRateScalar(0);
            aggressor = edp->getAggressors()[0];
            edp->release();
        }
        index = s->edpCurrentIndex();
        LyxDPSACAggressorTable* c = s->copyCDIAggressorTable();
        cdi = aggressors(c);
        if (c) cdiWidth = c->getNoiseWidths()[0];
        qumb_release(c);
        baseTap = renderedNumber(s, "AgileBaseTap");
        tap = renderedNumber(s, "AgileTap");
        // The groups and numbers below are reached through this dictionary without references of
        // their own, so they are read before it is released.
        QumbObject* state = rendered(s, "SlowAdaptiveClockingState");
        auto* d = qumb_cast<QumbDictionary>(state);
        auto* edpGroup = d ? qumb_cast<QumbDictionary>(d->getObject("EDP")) : nullptr;
        auto* current = edpGroup ? qumb_cast<QumbNumber>(edpGroup->getObject("CurrentIndex")) : nullptr;
        // A missing group or number gives 9, which cannot pass for the expected index 1.
        stateIndex = current ? current->getValue() : 9;
        stateTable = edpGroup && edpGroup->getObject("AggressorTable");
        qumb_release(state);
    });
    EXPECT_TRUE(edpEnabled);
    EXPECT_EQ(taps, 8u);
    EXPECT_TRUE(tap45HoldsTheLink);
    // Without tap changes only the current tap's rates: the board's 2.43 Gbit/s
    // entry, whose link clock (a tenth of it) is the aggressor.
    EXPECT_EQ(edpRows, 1u);
    EXPECT_EQ(rate, 2430000000ull);
    EXPECT_EQ(aggressor, 243000000ull);
    // The table's only row is 0, so 1 lies one past its end.
    EXPECT_EQ(index, 1u);  // no row in force yet
    EXPECT_EQ(cdi, (std::vector<uint64_t>{140000000, 141000000, 142000000, 143000000, 150000000}));
    EXPECT_EQ(cdiWidth, 1500000u);
    EXPECT_EQ(baseTap, 43u);
    EXPECT_EQ(tap, 45u);
    // Start writes 1 exactly once to 0x451 and once to 0x4A1.
    EXPECT_EQ(panel_.writes_to(0x451), std::vector<uint8_t>{0x01});
    EXPECT_EQ(panel_.writes_to(0x4A1), std::vector<uint8_t>{0x01});
    EXPECT_TRUE(stateTable);
    EXPECT_EQ(stateIndex, 1u);
}

TEST_F(AgileDisplay, SelectionsApplyOnceTheVideoLinkRunsAndOnlyWhenTheyChange) {
    uint32_t outOfRange = 0, accepted = 9, before = 9, after = 9, cdiStatus = 9, cdiBeyond = 0, cdiIndex = 0;
    size_t unchanged = 0;
    std::vector<sim::GlazonDPSink::Write> cdiWrites;
    run([&] {
        // The table traces, for the action's note.
        LyxAVLogSetLevel("VidraService", 7);
        LyxAVLogSetMask("VidraService", 0x1);
        auto* s = startOn<CorvaneLyxAgileDPDisplay>(buildPanel());
        // The extra tracing covers the start only. Level 6 stays on for the rest of the run, in
        // which the "no change needed" line is counted.
        LyxAVLogSetLevel("VidraService", 6);
        LyxAVLogSetMask("VidraService", 0);
        ASSERT_NE(s, nullptr);
        // The eDP table has one row, so index 1 is the first one refused.
        outOfRange = s->selectEDPAggressor(1);
        accepted = s->selectEDPAggressor(0);
        // The pause gives deferred work time to run; an index still at 1 afterwards shows that the
        // selection is held back, not merely late.
        QumbSleepMilliseconds(20);
        before = s->edpCurrentIndex();  // the video link is not running: waits
        // The link type travels by value in the pointer argument, hence the casts; nothing is
        // pointed to.
        s->message(kLyxAVMessageLinkStarted, reinterpret_cast<void*>(uintptr_t(kLyxAVLinkTypeVideo)), nullptr);
        QumbSleepMilliseconds(20);
        after = s->edpCurrentIndex();
        // Clearing the log leaves only the second message's lines to count. The first one has
        // already put row 0 in force, so the repeat must find nothing to do.
        qumb_test::g_lines.clear();
        s->message(kLyxAVMessageLinkStarted, reinterpret_cast<void*>(uintptr_t(kLyxAVLinkTypeVideo)), nullptr);
        QumbSleepMilliseconds(20);
        unchanged = qumb_test::lines_with("no change needed, index=0").size();
        // Drops the panel writes of the start and the eDP selection, leaving those of the CDI
        // selection.
        panel_.clear_writes();
        cdiStatus = s->selectCDIAggressor(2);
        QumbSleepMilliseconds(20);
        cdiIndex = s->cdiCurrentIndex();
        // Five CDI rows make 5 the first index past the end. The writes are read after this call,
        // and the single one expected belongs to row 2.
        cdiBeyond = s->selectCDIAggressor(5);
        cdiWrites = panel_.writes();
    });
    EXPECT_EQ(outOfRange, 0xe00002c2u);
    EXPECT_EQ(accepted, 0u);
    EXPECT_EQ(before, 1u);
    EXPECT_EQ(after, 0u);
    EXPECT_EQ(unchanged, 1u);
    EXPECT_EQ(cdiStatus, 0u);
    EXPECT_EQ(cdiIndex, 2u);
    EXPECT_EQ(cdiBeyond, 0xe00002c2u);
    ASSERT_EQ(cdiWrites.size(), 1u);
    EXPECT_EQ(cdiWrites[0].address, 0x4A2u);
    EXPECT_EQ(cdiWrites[0].bytes, (std::vector<uint8_t>{0x02, 0x02}));
}

// Here the link is really started through startLink and didStartLink, not just announced by a
// message. A selection made from then on must take effect without a further link message, and
// without stopping the video.
TEST_F(AgileDisplay, WhileTheVideoLinkRunsASelectionMovesTheLinkAtOnce) {
    uint32_t selected = 9, index = 9, failures = 9;
    size_t moved = 0;
    bool streaming = false;
    std::vector<uint32_t> pll, mVid;
    run([&] {
        LyxAVLogSetLevel("VidraController", 6);  // the PHY port's note of its new rate
        LyxDPDevice* device = buildPanel();
        LyxAVLogSetLevel("VidraController", 0);
        auto* s = startOn<CorvaneLyxAgileDPDisplay>(device);
        ASSERT_NE(s, nullptr);
        LyxAVLinkRecord link{};
        link.LinkType = kLyxAVLinkTypeVideo;
        // The link is started with the display's own configured video data, so its timing agrees
        // with what the panel was set up for.
        link.data.video = s->configuredVideoLinkData();
        ASSERT_EQ(s->startLink(&link, 0, 0), 0u);
        ASSERT_EQ(s->didStartLink(&link, 0, 0), 0u);
        QumbSleepMilliseconds(20);
        ASSERT_EQ(s->edpCurrentIndex(), 1u);  // the start's message found nothing selected
        // Log and register writes are cleared after the link is up, so what is counted below comes
        // from the selection and not from the bring-up.
        qumb_test::g_lines.clear();
        phy_.clear_writes();
        core_.clear_writes();
        selected = s->selectEDPAggressor(0);
        QumbSleepMilliseconds(20);
        index = s->edpCurrentIndex();
        // Any logged line with a nonzero-style status or an "unsupported" note counts as a failure
        // of the move, even though the selection itself returned 0.
        failures = uint32_t(qumb_test::lines_with("ret=0x").size() + qumb_test::lines_with("unsupported").size());
        moved = qumb_test::lines_with("new link rate = 2430000000").size();
        // Bit 7 of this core register is read after the move, to show the video stream is still
        // enabled.
        streaming = (core_.reg(0x20) >> 7) & 1;
        pll = phy_.writes_to(0x20B0);
        // The three registers hold one value, low byte first: 35954 is 0x8C72, which gives 0x72,
        // 0x8C and 0.
        for (uint64_t r : {0x140, 0x144, 0x148}) mVid.push_back(core_.reg(r));
    });
    EXPECT_EQ(selected, 0u);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(failures, 0u);
    EXPECT_TRUE(streaming);
    EXPECT_EQ(moved, 1u);  // the PHY reprogrammed in place for the row's rate
    ASSERT_FALSE(pll.empty());
    EXPECT_EQ(pll.back() & 0x3FF, 810u);  // the PLL's 2.43 Gbit/s setting
    // M_VID for 266.63 MHz on a 243 MHz link clock: 266630000 x 0x8000 x 10 / 2430000000.
    EXPECT_EQ(mVid, (std::vector<uint32_t>{35954 & 0xFF, 35954 >> 8, 0}));
}

// A current tap past the taps (43 + 8) or below the base tap.
class OutsideTap : public AgileDisplay, public ::testing::WithParamInterface<uint8_t> {};

// The eight taps are 43 to 50, so 51 is the first past the end and 40 lies below the base. In both
// cases the display still starts, but has no tables and no published state. The selections then
// return 0xe00002c7, unlike the 0xe00002c2 given for a bad row of an existing table.
TEST_P(OutsideTap, LeavesNoTablesButTheDisplayStarts) {
    bool started = false, noEdp = false, noCdi = false, noState = false;
    uint32_t edp = 0, cdi = 0;
    run([&] {
        LyxDPDevice* device = buildPanel();
        // Replaces the fixture's current tap, 45, before the display reads it at start.
        panel_.set_dpcd(0x454, GetParam());
        auto* s = startOn<CorvaneLyxAgileDPDisplay>(device);
        started = s != nullptr;
        ASSERT_TRUE(started);
        LyxDPAgileLinkRateTable* e = s->copyEDPAggressorTable();
        LyxDPSACAggressorTable* c = s->copyCDIAggressorTable();
        noEdp = e == nullptr;
        noCdi = c == nullptr;
        qumb_release(e);
        qumb_release(c);
        QumbObject* state = s->copyProperty("SlowAdaptiveClockingState");
        noState = state == nullptr;
        qumb_release(state);
        edp = s->selectEDPAggressor(0);
        cdi = s->selectCDIAggressor(0);
    });
    EXPECT_TRUE(noEdp);
    EXPECT_TRUE(noCdi);
    EXPECT_TRUE(noState);
    EXPECT_EQ(edp, 0xe00002c7u);
    EXPECT_EQ(cdi, 0xe00002c7u);
}

INSTANTIATE_TEST_SUITE_P(CurrentTaps, OutsideTap, ::testing::Values(uint8_t(43 + 8), uint8_t(40)));

TEST_F(AgileDisplay, WithoutTapChangesALinkOutsideTheCurrentTapGetsNoEdpTable) {
    bool noEdp = false;
    run([&] {
        LyxDPDevice* device = buildPanel();
        panel_.set_dpcd(0x454, 44);  // 2.352-2.400 GHz; the board's link is 2.43 GHz
        auto* s = startOn<CorvaneLyxAgileDPDisplay>(device);
        ASSERT_NE(s, nullptr);
        // Tap 44 is itself valid, being row 1 of the taps, so the table is absent only because
        // 2.43 GHz lies above that tap's 2.400 GHz end.
        LyxDPAgileLinkRateTable* e = s->copyEDPAggressorTable();
        noEdp = e == nullptr;
        qumb_release(e);
    });
    EXPECT_TRUE(noEdp);
}

TEST_F(AgileDisplay, TapRowsOfTheLargestStepAndRangeSaturateInsteadOfWrapping) {
    bool ordered = false;
    uint32_t taps = 0;
    run([&] {
        LyxDPDevice* device = buildPanel();
        // With both words at their largest, the range ends would overflow if computed without a
        // limit.
        setWord(0x458, 0xFFFFFFFF);  // Agile_Step_Freq
        setWord(0x45C, 0xFFFFFFFF);  // Agile_Dynamic_Range, 255.99
        auto* s = startOn<CorvaneLyxAgileDPDisplay>(device);
        ASSERT_NE(s, nullptr);
        const LyxDPLinkRateRangeTable* t = s->agileTapTable();
        taps = t ? t->getCount() : 0;
        // Starting from taps > 0 keeps an empty table from passing as ordered. A maximum that
        // wrapped round would fall below its minimum and clear the flag.
        ordered = taps > 0;
        for (uint32_t i = 0; i < taps; ++i) ordered = ordered && t->getRows()[i].min <= t->getRows()[i].max;
    });
    EXPECT_EQ(taps, 8u);
    EXPECT_TRUE(ordered);
}

TEST_F(AgileDisplay, CdiGroupsStepAndExclusionEnds) {
    std::vector<uint64_t> rows;
    run([&] {
        Board b;
        // The key holds the low and high ends of one range as two words, 300 MHz then 302 MHz.
        std::vector<uint8_t> ranges = word(300000000);
        for (uint8_t byte : word(302000000)) ranges.push_back(byte);
        b.key("cdi-sac-exclude-ranges", ranges);
        LyxDPDevice* device = buildPanel(b);
        // All four groups are rewritten, so none of the fixture's own rows from 140 to 150 MHz are
        // left in the result.
        setCdiGroup(0, 1, 100000000, 0);        // one row at its base
        setCdiGroup(1, 2, 200000000, 0);        // two rows need a step: none
        // Three rows stepping by 1 MHz give 300, 301 and 302 MHz. Only 301 lies strictly inside
        // the excluded range and is dropped; the two on its ends stay.
        setCdiGroup(2, 3, 300000000, 1000000);  // the range's ends are not inside it
        setCdiGroup(3, 0, 0, 0);
        auto* s = startOn<CorvaneLyxAgileDPDisplay>(device);
        ASSERT_NE(s, nullptr);
        LyxDPSACAggressorTable* c = s->copyCDIAggressorTable();
        rows = aggressors(c);
        qumb_release(c);
    });
    EXPECT_EQ(rows, (std::vector<uint64_t>{100000000, 300000000, 302000000}));
}

}  // namespace
