// The standard-timing tables. GTF and CVT rows are checked against the
// formulas worked by hand for a few modes; DMT and CEA-861 rows against
// the standards' published numbers.
#include <gtest/gtest.h>

#include "display/av/link/lyx_av_timing.h"
#include "display/av/link/lyx_av_timing_formula.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

// The tables are built on first use, under the run time's one-time guard:
// on the core.
class AVStandardTimings : public qumb_test::QumbTest {};

// Per axis the order is total, front porch, sync width, back porch, polarity, then the clock at
// the end. This is not the order of the timing struct, where sync width and back porch come before
// the front porch, so the rows cannot be copied across. The active size is left out; it follows
// from the rest, as in 2576 - 120 - 208 - 328 = 1920.
struct Expect {
    uint32_t ht, hf, hs, hb, hp;
    uint32_t vt, vf, vs, vb, vp;
    uint32_t clock;
};

// Uses EXPECT throughout so that one wrong row reports all its differing fields, with `what`
// naming the row. Sync rates are not compared, since the formulas leave the vertical rate to the
// caller.
void expectTiming(const LyxAVVideoTimingData& t, const Expect& e, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(t.horizontal.Total, e.ht);
    EXPECT_EQ(t.horizontal.FrontPorch, e.hf);
    EXPECT_EQ(t.horizontal.SyncWidth, e.hs);
    EXPECT_EQ(t.horizontal.BackPorch, e.hb);
    EXPECT_EQ(t.horizontal.SyncPolarity, e.hp);
    EXPECT_EQ(t.vertical.Total, e.vt);
    EXPECT_EQ(t.vertical.FrontPorch, e.vf);
    EXPECT_EQ(t.vertical.SyncWidth, e.vs);
    EXPECT_EQ(t.vertical.BackPorch, e.vb);
    EXPECT_EQ(t.vertical.SyncPolarity, e.vp);
    EXPECT_EQ(t.pixelClock, e.clock);
}

TEST(AVTimingFormulas, MatchHandWorkedModes) {
    // GTF 1920x1080@60: h period 14.908 us, 656 blanking pixels, 37 lines of sync and back porch.
    expectTiming(LyxAVMakeGTFTiming(1920, 1080, 60), {2576, 120, 208, 328, 0, 1118, 1, 3, 34, 1, 172800000}, "GTF");
    // CVT 1920x1080@60: 173.00 MHz; 16:9 gives five lines of sync.
    expectTiming(LyxAVMakeCVTTiming(1920, 1080, 60, kLyxAVCVTStandard, false),
                 {2576, 128, 200, 328, 0, 1120, 3, 5, 32, 1, 173000000}, "CVT");
    // CVT 1024x768@60: 63.50 MHz, four lines of sync for 4:3.
    expectTiming(LyxAVMakeCVTTiming(1024, 768, 60, kLyxAVCVTStandard, false),
                 {1328, 48, 104, 152, 0, 798, 3, 4, 23, 1, 63500000}, "CVT 4:3");
    // Reduced blanking fixes the horizontal blanking at 48 + 32 + 80 = 160 pixels and swaps the
    // polarities. 2080 x 1111 x 60 = 138652800 is then cut down to a multiple of 250 kHz, which
    // gives 138500000.
    expectTiming(LyxAVMakeCVTTiming(1920, 1080, 60, kLyxAVCVTReduced, false),
                 {2080, 48, 32, 80, 1, 1111, 3, 5, 23, 0, 138500000}, "CVT-RB");
    // Version 2 halves the horizontal blanking to 80 pixels and fixes sync at 8 lines and back
    // porch at 6, so the front porch takes the remaining 17 of the 31 blank lines. Its clock step
    // is 1 kHz, so 2000 x 1111 x 60 = 133320000 stays exact.
    expectTiming(LyxAVMakeCVTTiming(1920, 1080, 60, kLyxAVCVTReduced2, false),
                 {2000, 8, 32, 40, 1, 1111, 17, 8, 6, 0, 133320000}, "CVT-RB2");
    // 133320000 x 1000 / 1001 is about 133186813, cut down to the 1 kHz step. The geometry is the
    // same as in the nominal mode.
    expectTiming(LyxAVMakeCVTTiming(1920, 1080, 60, kLyxAVCVTReduced2, true),
                 {2000, 8, 32, 40, 1, 1111, 17, 8, 6, 0, 133186000}, "CVT-RB2 1000/1001");
    // 1360 is 16:9 of 768 to the cell: five lines of sync, not ten.
    EXPECT_EQ(LyxAVMakeCVTTiming(1360, 768, 60, kLyxAVCVTStandard, false).vertical.SyncWidth, 5u);
}

TEST_F(AVStandardTimings, TablesHoldTheirListedModes) {
    run([&] {
        EXPECT_EQ(LyxAVStandardTimingCount(kLyxAVTimingTableOwn), 57u);
        // This table is indexed by DMT ID, so its count is the highest ID, 0x58, plus one, and
        // includes slots that hold no mode.
        EXPECT_EQ(LyxAVStandardTimingCount(kLyxAVTimingTableDMT), 0x59u);
        EXPECT_EQ(LyxAVStandardTimingCount(kLyxAVTimingTableGTF), 50u);
        EXPECT_EQ(LyxAVStandardTimingCount(kLyxAVTimingTableCVT), 114u);
        EXPECT_EQ(LyxAVStandardTimingCount(kLyxAVTimingTableCEA), 127u);
        EXPECT_EQ(LyxAVStandardTimingCount(5), 0u);
        // An ID without a mode, such as 0 or 0x0F, returns a row with zero totals, whereas an
        // index past the end returns null. Callers need to check for both.
        EXPECT_EQ(LyxAVStandardTiming(kLyxAVTimingTableDMT, 0)->horizontal.Total, 0u);
        EXPECT_EQ(LyxAVStandardTiming(kLyxAVTimingTableDMT, 0x0F)->horizontal.Total, 0u);
        EXPECT_EQ(LyxAVStandardTiming(kLyxAVTimingTableDMT, 0x59), nullptr);

        // DMT 1024x768@60 (ID 10h) and 4096x2160@59.94 reduced blanking 2 (ID 58h).
        expectTiming(*LyxAVStandardTiming(kLyxAVTimingTableDMT, 0x10),
                     {1344, 24, 136, 160, 0, 806, 3, 6, 29, 0, 65000000}, "DMT 10h");
        // 4176 x 2222 x 60 x 1000 / 1001 is about 556188131, held to the kilohertz as 556188000.
        expectTiming(*LyxAVStandardTiming(kLyxAVTimingTableDMT, 0x58),
                     {4176, 8, 32, 40, 1, 2222, 48, 8, 6, 0, 556188000}, "DMT 58h");
        // The firmware's own rows keep their totals.
        expectTiming(*LyxAVStandardTiming(kLyxAVTimingTableOwn, 56),
                     {6096, 8, 32, 40, 1, 4395, 997, 8, 6, 0, 1286010000}, "own 56");
        // Every row adds up and has no line rate of its own.
        for (uint32_t table = 0; table <= kLyxAVTimingTableCEA; ++table) {
            for (uint32_t i = 0; i < LyxAVStandardTimingCount(table); ++i) {
                const LyxAVVideoTimingData& t = *LyxAVStandardTiming(table, i);
                // Skips the empty slots, which have nothing to add up.
                if (!t.horizontal.Total) continue;
                for (const LyxAVTimingAttributes* a : {&t.horizontal, &t.vertical})
                    EXPECT_EQ(a->Total, a->Active + a->FrontPorch + a->SyncWidth + a->BackPorch) << table << "/" << i;
                EXPECT_EQ(t.horizontal.SyncRate, 0u);
            }
        }
    });
}

TEST_F(AVStandardTimings, FindMatchesWholeHertzAndBlankingClass) {
    run([&] {
        LyxAVVideoTimingData t{};
        // 0x100 is 1/256 Hz in 16.16 fixed point, so the request is not exactly 60 Hz but rounds
        // to it.
        uint32_t refresh = (60u << 16) + 0x100;
        ASSERT_TRUE(LyxAVFindStandardTiming(kLyxAVTimingTableCVT, 1920, 1080, refresh, &t, 3));
        EXPECT_EQ(t.pixelClock, 133320000u);  // the 60 Hz row, not the 59.94 Hz one
        // The result carries the rate that was asked for, not the nominal one of the row, although
        // the clock is the row's own.
        EXPECT_EQ(t.vertical.SyncRate, refresh);
        // A blanking class of -1 accepts any class, and here the standard-blanking row is the one
        // returned. Classes 1, 2 and 3 match the CVT blanking values, so the same mode gives 173
        // MHz with -1, 138.5 MHz with 2 and 133.32 MHz with 3.
        ASSERT_TRUE(LyxAVFindStandardTiming(kLyxAVTimingTableCVT, 1920, 1080, 60u << 16, &t, -1));
        EXPECT_EQ(t.pixelClock, 173000000u);
        ASSERT_TRUE(LyxAVFindStandardTiming(kLyxAVTimingTableCVT, 1920, 1080, 60u << 16, &t, 2));
        EXPECT_EQ(t.pixelClock, 138500000u);
        ASSERT_TRUE(LyxAVFindStandardTiming(kLyxAVTimingTableDMT, 1024, 768, 60u << 16, &t, -1));
        EXPECT_EQ(t.pixelClock, 65000000u);
        ASSERT_TRUE(LyxAVFindStandardTiming(kLyxAVTimingTableGTF, 1920, 1080, 60u << 16, &t, 1));
        EXPECT_EQ(t.pixelClock, 172800000u);

        // Passed through five refusals in turn: a class that no row has, a zero width, a zero
        // rate, an unknown table and a width off by one pixel. The output must still be zero
        // afterwards, so a caller can keep a default in it.
        LyxAVVideoTimingData untouched{};
        EXPECT_FALSE(LyxAVFindStandardTiming(kLyxAVTimingTableCVT, 1920, 1080, 60u << 16, &untouched, 0));
        EXPECT_FALSE(LyxAVFindStandardTiming(kLyxAVTimingTableCVT, 0, 1080, 60u << 16, &untouched, -1));
        EXPECT_FALSE(LyxAVFindStandardTiming(kLyxAVTimingTableCVT, 1920, 1080, 0, &untouched, -1));
        EXPECT_FALSE(LyxAVFindStandardTiming(5, 1920, 1080, 60u << 16, &untouched, -1));
        EXPECT_FALSE(LyxAVFindStandardTiming(kLyxAVTimingTableCVT, 1921, 1080, 60u << 16, &untouched, -1));
        EXPECT_EQ(untouched.pixelClock, 0u);
        // Interlaced rows are never found.
        EXPECT_FALSE(LyxAVFindStandardTiming(kLyxAVTimingTableCEA, 1920, 1080, 50u << 16, &untouched, -1) &&
                     (untouched.flags & kLyxAVTimingInterlaced));
    });
}

TEST_F(AVStandardTimings, CEAShortIDsCompareWholeHertz) {
    run([&] {
        // Only the active size, field rate, aspect code and flags are filled in. Totals and clock
        // stay zero, so the lookup cannot depend on them.
        LyxAVVideoTimingData t{};
        t.horizontal.Active = 3840;
        t.vertical.Active = 2160;
        // The row for code 97 has a clock of 593406593 over 4400 x 2250, about 59.94 Hz. It
        // matches exactly 60 Hz because both sides are rounded to whole hertz.
        t.vertical.SyncRate = 60u << 16;
        t.aspectRatio = 15;
        EXPECT_EQ(LyxAVGetCEAShortID(t), 97u);
        // Aspect is part of the key: the same picture is 97 with code 15 (16:9) and 107 with code
        // 17 (64:27). Code 0 is no wildcard and finds nothing.
        t.aspectRatio = 17;
        EXPECT_EQ(LyxAVGetCEAShortID(t), 107u);
        t.aspectRatio = 0;
        EXPECT_EQ(LyxAVGetCEAShortID(t), 0u);
        t.aspectRatio = 15;
        t.vertical.SyncRate = 50u << 16;
        EXPECT_EQ(LyxAVGetCEAShortID(t), 96u);
        // The interlaced flag has to match as well, and no interlaced 3840x2160 row exists. The
        // 1920x1080 case below shows the flag selecting code 5.
        t.flags = kLyxAVTimingInterlaced;
        EXPECT_EQ(LyxAVGetCEAShortID(t), 0u);
        LyxAVVideoTimingData i{};
        i.flags = kLyxAVTimingInterlaced;
        i.horizontal.Active = 1920;
        i.vertical.Active = 1080;
        i.vertical.SyncRate = 60u << 16;
        i.aspectRatio = 15;
        EXPECT_EQ(LyxAVGetCEAShortID(i), 5u);
    });
}

TEST_F(AVStandardTimings, CEATimingsAndTheirWholeRates) {
    run([&] {
        // Clocks are stored at the 1000/1001 rate where the mode has one, rounded to the nearest
        // hertz: 742500000 / 1.001 = 741758241.76 gives 741758242 for code 126. Code 6 repeats
        // pixels, so its 1440 active pixels are 720 sent twice. Codes 31 and 39 are 50 Hz modes
        // and keep round clocks.
        struct Case {
            uint32_t vic;
            uint32_t flags, ht, hact, vt, vact, rep, aspect, clock;
        } cases[] = {
            {1, 0, 800, 640, 525, 480, 0, 11, 25174825},  // 25.2 MHz x 1000/1001
            {4, 0, 1650, 1280, 750, 720, 0, 15, 74175824},      {5, 1, 2200, 1920, 1125, 1080, 0, 15, 74175824},
            {6, 1, 1716, 1440, 525, 480, 1, 11, 27000000},      {16, 0, 2200, 1920, 1125, 1080, 0, 15, 148351648},
            {31, 0, 2640, 1920, 1125, 1080, 0, 15, 148500000},  {39, 1, 2304, 1920, 1250, 1080, 0, 15, 72000000},
            {97, 0, 4400, 3840, 2250, 2160, 0, 15, 593406593},  {102, 0, 4400, 4096, 2250, 2160, 0, 16, 593406593},
            {126, 0, 5500, 5120, 2250, 2160, 0, 17, 741758242},
        };
        for (const Case& c : cases) {
            LyxAVVideoTimingData t{};
            ASSERT_TRUE(LyxAVGetCEATiming(c.vic, false, &t)) << c.vic;
            EXPECT_EQ(t.flags, c.flags) << c.vic;
            EXPECT_EQ(t.horizontal.Total, c.ht) << c.vic;
            EXPECT_EQ(t.horizontal.Active, c.hact) << c.vic;
            EXPECT_EQ(t.vertical.Total, c.vt) << c.vic;
            EXPECT_EQ(t.vertical.Active, c.vact) << c.vic;
            EXPECT_EQ(t.horizontal.PixelRepetition, c.rep) << c.vic;
            EXPECT_EQ(t.aspectRatio, c.aspect) << c.vic;
            EXPECT_EQ(t.pixelClock, c.clock) << c.vic;
        }
        LyxAVVideoTimingData t{};
        // With true the rate is raised to whole hertz and the clock is scaled along with it, from
        // 148351648 to 148500000. Changing one without the other would break clock = totals x
        // rate.
        ASSERT_TRUE(LyxAVGetCEATiming(16, true, &t));
        EXPECT_EQ(t.vertical.SyncRate, 60u << 16);
        EXPECT_EQ(t.pixelClock, 148500000u);
        ASSERT_TRUE(LyxAVGetCEATiming(16, false, &t));
        EXPECT_EQ(t.vertical.SyncRate, 3928232u);  // 60000/1001 Hz from the clock
        // Already a whole 50 Hz, so asking for the whole rate changes neither number.
        ASSERT_TRUE(LyxAVGetCEATiming(31, true, &t));
        EXPECT_EQ(t.vertical.SyncRate, 50u << 16);
        EXPECT_EQ(t.pixelClock, 148500000u);
        ASSERT_TRUE(LyxAVGetCEATiming(39, true, &t));
        EXPECT_EQ(t.vertical.SyncRate, 50u << 16);  // 50 fields of 25 Hz frames
        // Codes without a timing must return false, both the gaps below 126, such as 0 and 108,
        // and the values above it, 127 and 255.
        for (uint32_t empty : {0u, 108u, 114u, 120u, 124u, 127u, 255u})
            EXPECT_FALSE(LyxAVGetCEATiming(empty, true, &t));
    });
}

}  // namespace
