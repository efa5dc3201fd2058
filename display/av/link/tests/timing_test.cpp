// Timing arithmetic: clocks, rates, codes. Expected values are worked by
// hand from the definitions (clock = totals x refresh, and so on).
#include "display/av/link/lyx_av_timing.h"

#include <gtest/gtest.h>
#include <string.h>

namespace {

// Fills just what the clock and rate arithmetic reads. Porches, sync and rates stay zero, and a
// clock of 0 asks LyxAVGetPixelClock to derive one from the totals and the vertical rate.
LyxAVVideoTimingData timing(uint32_t ht, uint32_t hact, uint32_t vt, uint32_t vact, uint32_t clock) {
    LyxAVVideoTimingData t{};
    t.horizontal.Total = ht;
    t.horizontal.Active = hact;
    t.vertical.Total = vt;
    t.vertical.Active = vact;
    t.pixelClock = clock;
    return t;
}

TEST(AVTimingArithmetic, PixelClockAndTolerance) {
    LyxAVVideoTimingData t = timing(2200, 1920, 1125, 1080, 0);
    t.flags = kLyxAVTimingInterlaced;
    t.vertical.SyncRate = 0x3BF0A4;  // 59.94 fields per second
    uint32_t tolerance = 0;
    // 2200 x 1125 x 0x3BF0A4 >> 16 = 148351506, halved for the two fields.
    EXPECT_EQ(LyxAVGetPixelClock(t, &tolerance), 74175753u);
    // The tolerance is half a percent of the clock, rounded down: 74175753 / 200 = 370878.
    EXPECT_EQ(tolerance, 370878u);

    // No sync rate is set here, so the result can come only from the stored clock. A clock that is
    // present wins over the derived one.
    LyxAVVideoTimingData big = timing(6096, 6016, 3516, 3384, 1286010000);
    EXPECT_EQ(LyxAVGetPixelClock(big, &tolerance), 1286010000u);
    EXPECT_EQ(tolerance, 6430050u);

    // A repeated pixel halves the derived clock.
    LyxAVVideoTimingData repeated = timing(1716, 1440, 525, 480, 0);
    repeated.vertical.SyncRate = 60u << 16;
    repeated.horizontal.PixelRepetition = 1;
    EXPECT_EQ(LyxAVGetPixelClock(repeated), 1716u * 525 * 60 / 2);
}

TEST(AVTimingArithmetic, BitsPerPixelAndCharacterRate) {
    struct Case {
        // Encodings 0, 3 and 11 take three components per pixel and encoding 1 takes one and a
        // half, so 10 bits give 30 and 15. Encodings 2, 4, 7, 13 and 14 stay at 24 bits at depths
        // where three full components would need 30, 36 or 48.
        uint32_t bpc, encoding, bits;
    } cases[] = {{8, 0, 24},  {10, 3, 30}, {12, 11, 36}, {8, 12, 24},  {10, 1, 15}, {12, 2, 24},
                 {12, 4, 24}, {10, 7, 24}, {8, 10, 24},  {16, 13, 24}, {16, 14, 24}};
    for (const Case& c : cases) EXPECT_EQ(LyxAVGetBitsPerPixel(c.bpc, c.encoding), c.bits) << c.encoding;

    LyxAVVideoLinkData link{};
    link.timing = timing(4400, 3840, 2250, 2160, 594000000);
    link.color.Depth = 10;
    link.color.PixelEncoding = 0;
    EXPECT_EQ(LyxAVGetCharacterRate(link), 742500000u);  // 594 MHz x 30 / 24
    link.color.PixelEncoding = 1;
    EXPECT_EQ(LyxAVGetCharacterRate(link), 371250000u);  // 4:2:0 at 10 bits: 15 bits per pixel
}

TEST(AVTimingArithmetic, DepthSampleRateAndAspectCodes) {
    // The argument is a mask of supported depths and the highest known bit wins: 0x30 has bits 4
    // and 5 set and gives 10. Bits beyond the known ones count for nothing, so 0x400 gives 0.
    EXPECT_EQ(LyxAVGetMaxBitsPerComponent(0), 0u);
    EXPECT_EQ(LyxAVGetMaxBitsPerComponent(0x1), 1u);
    EXPECT_EQ(LyxAVGetMaxBitsPerComponent(0x30), 10u);
    EXPECT_EQ(LyxAVGetMaxBitsPerComponent(0x7f), 12u);
    EXPECT_EQ(LyxAVGetMaxBitsPerComponent(0x200), 24u);
    EXPECT_EQ(LyxAVGetMaxBitsPerComponent(0x400), 0u);

    EXPECT_EQ(LyxAVSampleRateCode(32000), 1u);
    EXPECT_EQ(LyxAVSampleRateCode(48000), 3u);
    EXPECT_EQ(LyxAVSampleRateCode(192000), 9u);
    EXPECT_EQ(LyxAVSampleRateCode(1536000), 18u);
    // A rate that is not in the list gives 0, so 0 means no code and not the lowest rate.
    EXPECT_EQ(LyxAVSampleRateCode(22050), 0u);

    // Converts to 16.16 fixed point, rounded to nearest; 16:9 becomes 116508.
    auto ratio = [](double r) { return uint32_t(r * 65536 + 0.5); };
    EXPECT_EQ(LyxAVAspectRatioCode(ratio(3.0)), 0u);
    EXPECT_EQ(LyxAVAspectRatioCode(ratio(2.37)), 17u);
    EXPECT_EQ(LyxAVAspectRatioCode(ratio(16.0 / 9)), 15u);
    EXPECT_EQ(LyxAVAspectRatioCode(ratio(4.0 / 3)), 11u);
    EXPECT_EQ(LyxAVAspectRatioCode(ratio(1.0)), 9u);
    // A ratio of zero has a code of its own, 1, distinct from the 0 returned for ratios that match
    // nothing, such as 3.0 and 10.0.
    EXPECT_EQ(LyxAVAspectRatioCode(0), 1u);
    EXPECT_EQ(LyxAVAspectRatioCode(ratio(10.0)), 0u);
}

TEST(AVTimingArithmetic, RatesFromClockAndClockFromRates) {
    // 1920x1080 at 148.5 MHz: 67.5 kHz lines, 60 Hz frames.
    LyxAVVideoTimingData t = timing(2200, 1920, 1125, 1080, 148500000);
    LyxAVComputeTimingRates(t);
    EXPECT_EQ(t.horizontal.SyncRate, 4423680u);  // 67.5 x 65536
    EXPECT_EQ(t.vertical.SyncRate, 60u << 16);

    // Half the clock halves the line rate, but the vertical rate counts fields, two per frame, and
    // so stays at 60.
    t.flags = kLyxAVTimingInterlaced;
    t.pixelClock = 74250000;
    LyxAVComputeTimingRates(t);
    EXPECT_EQ(t.horizontal.SyncRate, 2211840u);  // 33.75 kHz
    EXPECT_EQ(t.vertical.SyncRate, 60u << 16);   // 60 fields of a 30 Hz frame

    LyxAVVideoTimingData s = timing(2200, 1920, 1125, 1080, 0);
    // Setting one axis recomputes the clock first and then the other axis from it: 2200 x 1125 x
    // 50 = 123750000, and divided by 2200 that is 56250 lines per second.
    LyxAVSetTimingSyncRate(s, kLyxAVAxisVertical, 50u << 16);
    EXPECT_EQ(s.pixelClock, 123750000u);
    EXPECT_EQ(s.horizontal.SyncRate, 3686400u);  // 56.25 kHz
    LyxAVSetTimingSyncRate(s, kLyxAVAxisHorizontal, 4423680u);
    EXPECT_EQ(s.pixelClock, 148500000u);
    EXPECT_EQ(s.vertical.SyncRate, 60u << 16);
    LyxAVVideoTimingData before = s;
    // 2 names neither axis. The call must leave the record as it was, which the byte comparison
    // checks over the whole struct.
    LyxAVSetTimingSyncRate(s, 2, 1);
    EXPECT_EQ(memcmp(&before, &s, sizeof s), 0);

    // Zero totals must not be divided by; both rates come out as zero.
    LyxAVVideoTimingData zero{};
    LyxAVComputeTimingRates(zero);
    EXPECT_EQ(zero.horizontal.SyncRate, 0u);
    EXPECT_EQ(zero.vertical.SyncRate, 0u);

    LyxAVVideoTimingData parts{};
    parts.horizontal = {0, 1280, 40, 220, 110, 0, 1, 0};
    parts.vertical = {0, 720, 5, 20, 5, 0, 1, 0};
    parts.pixelClock = 74250000;
    // Sums the parts of each axis, 1280 + 40 + 220 + 110 = 1650 and 720 + 5 + 20 + 5 = 750, and
    // then refreshes the rates: 74250000 / 1650 / 750 = 60.
    LyxAVUpdateTimingTotals(parts);
    EXPECT_EQ(parts.horizontal.Total, 1650u);
    EXPECT_EQ(parts.vertical.Total, 750u);
    EXPECT_EQ(parts.vertical.SyncRate, 60u << 16);
}

TEST(AVTimingArithmetic, BlankingClassFromPolaritiesAndVerticalSync) {
    // Equal polarities give class 1 in both rows that have them. With horizontal 1 and vertical 0,
    // the sync width decides: 4 to 7 lines is class 2, exactly 8 is class 3, and 3 or 9 is 0,
    // unclassified. The widths sit on both sides of these limits to pin them down.
    struct Case {
        uint32_t h, v, width;
        int32_t blanking;
    } cases[] = {{1, 1, 10, 1}, {0, 0, 3, 1}, {0, 1, 7, 1}, {0, 1, 8, 0}, {1, 0, 2, 1},
                 {1, 0, 3, 0},  {1, 0, 4, 2}, {1, 0, 7, 2}, {1, 0, 8, 3}, {1, 0, 9, 0}};
    for (const Case& c : cases) {
        LyxAVVideoTimingData t{};
        t.horizontal.SyncPolarity = c.h;
        t.vertical.SyncPolarity = c.v;
        t.vertical.SyncWidth = c.width;
        EXPECT_EQ(LyxAVBlankingClass(t), c.blanking) << c.h << c.v << " " << c.width;
    }
}

}  // namespace
