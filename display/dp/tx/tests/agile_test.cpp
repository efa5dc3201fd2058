// Agile link rates: the range, aggressor and agile tables, the PHY port's
// table from the platform's clocking data, and a running link moved to one
// of its rates.
#include "display/dp/tx/agile/lyx_dp_link_rate_tables.h"
#include "display/dp/tx/tests/dptx_fixture.h"
#include "display/dp/tx/wrap/corvane_lyx_dptx_variants.h"
#include "ziv/heap.h"

namespace {

using namespace dptx_test;

// Checks the link rate tables on their own, then a port that builds its agile table from the
// platform's clocking data and moves a link to one of the rows. The fixture supplies a timing
// dictionary with known rates and drive levels, from which the expected rows and register values
// can be worked out. Setting the ranges picks the rows, and updateLinkRate then takes an index
// into that table, so an index has meaning only for the ranges last set. Register writes and log
// lines show what the port did.
class Agile : public DPTXTest {
protected:
    // A width or divisor of 0 leaves its key out altogether, which is how the 9 Gbit/s entry comes
    // to lack both. The caller owns the returned dictionary and releases it once it is in the
    // array.
    static QumbDictionary* entry(uint64_t frequency, uint64_t width, uint64_t divisor) {
        QumbDictionary* e = QumbDictionary::create();
        set_number(e, "frequency", frequency);
        if (width) set_number(e, "noiseWidth", width);
        if (divisor) set_number(e, "sacDivisor", divisor);
        return e;
    }
    // The panel's timing: agile clocking data, a drive table and the boot link rate.
    static QumbDictionary* timing() {
        QumbArray* agile = QumbArray::create();
        // The boards' divisor; 5.5 Gbit/s is a rate the PLL lacks.
        for (QumbDictionary* e : {entry(5400000000ull, 10, 10), entry(5500000000ull, 30, 10),
                                  entry(5616000000ull, 20, 10), entry(9000000000ull, 0, 0)}) {
            agile->addObject(e);
            e->release();
        }
        QumbArray* rows = QumbArray::create();
        for (uint32_t s = 0; s < 4; ++s) {
            QumbArray* row = QumbArray::create();
            for (uint32_t p = 0; p < 4; ++p) {
                QumbDictionary* pair = QumbDictionary::create();
                // Each of the 16 cells gets its own number, s * 4 + p, so a swapped or shifted
                // index shows up in the registers. Row 2, column 1 holds 9: a margin of 9 << 12
                // and a de-emphasis of 109.
                set_number(pair, "margin", uint64_t(s * 4 + p) << 12);
                set_number(pair, "de", 100 + s * 4 + p);
                row->addObject(pair);
                pair->release();
            }
            rows->addObject(row);
            row->release();
        }
        QumbDictionary* link = QumbDictionary::create();
        link->setObject("driveSettings", rows);
        set_number(link, "linkRate", 0x14);
        rows->release();
        QumbDictionary* t = QumbDictionary::create();
        t->setObject("agile-clocking-data", agile);
        t->setObject("dp-link-data", link);
        agile->release();
        link->release();
        return t;
    }
    void buildPanel(bool powered = true) {
        Options o;
        o.powerAtAttach = powered;
        o.internal = true;
        o.lowPowerPort = true;
        o.timing = timing();
        o.makeWrap = [] { return new CorvaneLyxZ554XLPDPTX(named("lyxav-edp-root-service")); };
        build(o);
    }
};

// The midpoints are 150 and 200. For 180 the distances are 30 and 20, so row 1 wins; for 175 both
// are 25 and the earlier row is kept. 300 is in neither range, so the search fails and sets the
// index to 0xFFFFFFFF.
TEST(AgileTables, TheClosestMidpointChoosesTheRange) {
    const LyxDPLinkRateRange rows[] = {{100, 200}, {150, 250}};
    uint32_t index = 7;
    ziv_test::KernelHarness h;
    bool found180 = false, found175 = false, found300 = true, setBeyond = true;
    uint32_t at180 = 9, at175 = 9, at300 = 0;
    h.run_as_thread([&] {
        LyxDPLinkRateRangeTable* t = LyxDPLinkRateRangeTable::withRows(rows, 2);
        found180 = t->findRange(180, &at180);
        found175 = t->findRange(175, &at175);
        found300 = t->findRange(300, &at300);
        // A table of two rows has indices 0 and 1; setting row 2 is refused and the count stays at
        // 2.
        setBeyond = t->setRow(2, 1, 2);
        index = t->getCount();
        t->release();
    });
    EXPECT_TRUE(found180);
    EXPECT_EQ(at180, 1u);
    EXPECT_TRUE(found175);
    EXPECT_EQ(at175, 0u);
    EXPECT_FALSE(found300);
    EXPECT_EQ(at300, 0xFFFFFFFFu);
    EXPECT_FALSE(setBeyond);
    EXPECT_EQ(index, 2u);
}

TEST(AgileTables, CapacityBoundsTheRowsAndEveryColumnCountsForEquality) {
    ziv_test::KernelHarness h;
    bool third = true, sameAll = false, differentRates = true;
    uint64_t count = 0;
    uint32_t rowCount = 0;
    h.run_as_thread([&] {
        LyxDPSACAggressorTable* a = LyxDPSACAggressorTable::withCapacity(2);
        a->addRow(1000, 5);
        a->addRow(2000, 6);
        // The capacity is fixed at 2: the third row is refused, not stored by growing the table,
        // and the dictionary still reports two rows.
        third = a->addRow(3000, 7);
        QumbDictionary* d = a->copyDictionary();
        if (auto* n = qumb_cast<QumbNumber>(d->getObject("Count"))) count = n->getValue();
        if (auto* r = qumb_cast<QumbArray>(d->getObject("Rows"))) rowCount = r->getCount();
        d->release();
        a->release();
        LyxDPAgileLinkRateTable* x = LyxDPAgileLinkRateTable::withCapacity(2);
        LyxDPAgileLinkRateTable* y = LyxDPAgileLinkRateTable::withCapacity(2);
        x->addRow(10, 1000, 5);
        y->addRow(10, 1000, 5);
        sameAll = x->isEqualTo(y);
        LyxDPAgileLinkRateTable* z = LyxDPAgileLinkRateTable::withCapacity(2);
        // Differs from x in the link rate alone, with the same aggressor and width, so equality
        // has to look at the rate column as well.
        z->addRow(11, 1000, 5);
        differentRates = x->isEqualTo(z);
        x->release();
        y->release();
        z->release();
    });
    EXPECT_FALSE(third);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(rowCount, 2u);
    EXPECT_TRUE(sameAll);
    EXPECT_FALSE(differentRates);
}

TEST_F(Agile, ThePortKeepsTheRatesInsideTheRangesAndMovesTheLink) {
    uint32_t first = 1, again = 1, other = 1, beyond = 0, lacking = 0, moved = 1;
    uint32_t rowsAfter = 0;
    std::vector<uint64_t> rates, aggressors;
    std::vector<uint32_t> widths;
    uint64_t rate = 0;
    uint32_t pllInteger = 0;
    size_t warnings = 9, pllWrites = 1, lackingWrites = 1;
    run([&] {
        LyxAVLogSetLevel("VidraController", kLyxAVLogInfo);
        buildPanel();
        // 5.4, 5.5 and 5.616 Gbit/s lie inside this range and 9 Gbit/s does not, which leaves
        // three rows in the order of the data.
        const LyxDPLinkRateRange ranges[] = {{5300000000ull, 5700000000ull}};
        first = lpPort->setAgileLinkRateRanges(ranges, 1, nullptr);
        LyxDPAgileLinkRateTable* t = lpPort->copyAgileLinkRateTable();
        for (uint32_t i = 0; t && i < t->getCount(); ++i) {
            rates.push_back(t->getLinkRateScalar(i));
            aggressors.push_back(t->getAggressors()[i]);
            widths.push_back(t->getNoiseWidths()[i]);
        }
        qumb_release(t);
        // Setting the same ranges again succeeds without the reset warning; only a real change
        // logs it.
        again = lpPort->setAgileLinkRateRanges(ranges, 1, nullptr);
        warnings = qumb_test::lines_with("resetting agile ranges").size();
        const LyxDPLinkRateRange narrower[] = {{5300000000ull, 5500000000ull}};
        // The filter sees link rates: the 5.5 Gbit/s entry is left out.
        other = lpPort->setAgileLinkRateRanges(narrower, 1, [](uint64_t r) { return r != 5500000000ull; });
        t = lpPort->copyAgileLinkRateTable();
        rowsAfter = t ? t->getCount() : 0;
        qumb_release(t);
        // Puts the three rows back, so that the indices used below exist. This is the second
        // change of ranges, hence two reset lines by the end of the test.
        lpPort->setAgileLinkRateRanges(ranges, 1, nullptr);
        phy_.clear_writes();
        // Rows run from 0 to 2, so 3 is the first index refused.
        beyond = lpPort->updateLinkRate(3, &rate);
        pllWrites = phy_.writes().size();
        // Row 1 is the 5.5 Gbit/s entry. The write count still runs from the last clear, so 0 here
        // means that neither refused call touched the PHY.
        lacking = lpPort->updateLinkRate(1, &rate);
        lackingWrites = phy_.writes().size();
        moved = lpPort->updateLinkRate(2, &rate);
        pllInteger = phy_.reg(0x20B0) & 0x3FF;
    });
    EXPECT_EQ(first, 0u);
    // The third entry lies outside, its missing keys unread.
    EXPECT_EQ(rates, (std::vector<uint64_t>{5400000000ull, 5500000000ull, 5616000000ull}));
    // The aggressor is the link rate divided by the entry's divisor: 5400000000 / 10 = 540000000.
    EXPECT_EQ(aggressors, (std::vector<uint64_t>{540000000ull, 550000000ull, 561600000ull}));
    EXPECT_EQ(widths, (std::vector<uint32_t>{10, 30, 20}));
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(warnings, 0u);
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(rowsAfter, 1u);
    EXPECT_EQ(beyond, 0xe00002c2u);
    EXPECT_EQ(pllWrites, 0u);
    // A row the PLL cannot run is refused, not reported as a move.
    EXPECT_EQ(lacking, 0xe00002c2u);
    EXPECT_EQ(lackingWrites, 0u);
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(rate, 5616000000ull);
    EXPECT_EQ(pllInteger, 468u);
    EXPECT_EQ(qumb_test::lines_with("resetting agile ranges").size(), 2u);
}

// The platform's timing is unpacked afresh for each reading: the port
// gives every copy back, so repeated rate changes and bring-ups cost the
// firmware heap nothing.
TEST_F(Agile, ThePortGivesBackEveryTimingItReads) {
    int64_t taken = -1;
    run([&] {
        buildPanel();
        const LyxDPLinkRateRange wide[] = {{5000000000ull, 6000000000ull}}, narrow[] = {{5300000000ull, 5500000000ull}};
        lpPort->setAgileLinkRateRanges(wide, 1, nullptr);
        // One round of setting and activating comes before the baseline, so memory taken on first
        // use is not counted as a loss.
        lpPort->activate(true);
        const size_t before = ZIV_heap_free();
        for (int i = 0; i < 10; ++i) {
            // Alternating the ranges makes every call a real change: the wide one is in force at
            // the start, so i = 0 sets the narrow one and i = 9 ends on the wide one.
            lpPort->setAgileLinkRateRanges(i % 2 ? wide : narrow, 1, nullptr);
            lpPort->activate(true);
        }
        // The wide range is in force again as it was at the baseline, so a table of another size
        // cannot explain a difference.
        lpPort->setAgileLinkRateRanges(wide, 1, nullptr);
        // Both readings are made signed before subtracting, because the heap may have more free
        // space than before and an unsigned difference would wrap.
        taken = int64_t(before) - int64_t(ZIV_heap_free());
    });
    EXPECT_LT(taken, 256) << "firmware heap taken by ten readings of the timing";
}

TEST_F(Agile, TheDriveTableTurnsLevelsIntoMarginAndDeEmphasis) {
    bool valid = false;
    uint32_t margin = 0, de = 0, lanes = 0;
    uint32_t status = 1;
    run([&] {
        // The power-down bits are set before the panel is built, so the port finds them when it
        // attaches and reports two lanes.
        phy_.set_reg(0x7000, 1u << 8);  // lanes 2 and 3 powered down by the boot loader
        phy_.set_reg(0x8000, 1u << 8);
        buildPanel(false);  // the core stays as the boot loader left it
        valid = lpPort->driveTableValid();
        // The first lane's pair picks row 2, column 1 of the drive table, the cell numbered 2 * 4
        // + 1 = 9.
        LyxDPDriveSetting levels[2] = {{2, 1}, {0, 0}};
        lpPort->setDriveSettings(levels, 2);
        margin = phy_.reg(0x5014) & 0xF;
        // The de-emphasis sits in an 18-bit field that starts at bit 7, so it is shifted down
        // before being compared with 109.
        de = (phy_.reg(0x5034) >> 7) & 0x3FFFF;
        status = lpPort->activate(true);
        lanes = lpPort->getLaneCount();
    });
    EXPECT_TRUE(valid);
    EXPECT_EQ(margin, 9u);  // row 2, column 1
    EXPECT_EQ(de, 109u);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(lanes, 2u);
}

}  // namespace
