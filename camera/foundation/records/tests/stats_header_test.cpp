// The statistics buffer's layout from the header's enables, and the
// statistic groups a frame waits for.
#include "camera/foundation/records/stats_header.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "camera/hardware/frontend/interrupt_table.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/fe_stats_block.h"

namespace camtest {
namespace {

using namespace stathdr;

// The member order is relied on by the braces in layoutOf and in each case's expected value.
struct Layout {
    uint32_t miscSize, miscArea, thumbOffset, thumbBytes, localOffset, localBytes, fpnsOffset, total;
    bool operator==(const Layout&) const = default;
};

Layout layoutOf(const std::function<void(_FE_3A_Stats_Ridez&)>& setUp) {
    Camera c;
    Layout l{};
    c.run([&] {
        static _FE_3A_Stats_Ridez h;
        // The static header keeps the previous case's words; without clearing, a leftover enable
        // would widen the next layout.
        memset(&h, 0, sizeof h);
        setUp(h);
        const uint32_t total = StatsLayoutFill(h);
        l = {h.u32(kMiscSize),        h.u32(kMiscAreaSize),   h.u32(kThumbnailOffset), h.u32(kThumbnailBytes),
             h.u32(kLocalHistOffset), h.u32(kLocalHistBytes), h.u32(kFPNSOffset),      total};
        // A total that differs from the stored one, or a moved tile or misc offset, blanks the
        // result. No case expects all zeros, so the comparison then fails.
        if (total != h.u32(kTotalSize) || h.u32(kTileOffset) != 16512 || h.u32(kMiscOffset) != 82048) l = {};
    });
    return l;
}

void U8(_FE_3A_Stats_Ridez& h, uint32_t at, uint8_t v) { h.u8(at, v); }

TEST(StatsLayout, AreasFollowTheEnabledStatistics) {
    struct Case {
        const char* what;
        std::function<void(_FE_3A_Stats_Ridez&)> setUp;
        Layout want;
    };
    // With everything off, 82048 + 4928 + 4607 = 91583 rounds down to 91520, and the empty areas
    // all start there. Window records change the first number but move no offset, since the misc
    // area size leaves them out.
    const Case cases[] = {
        {"everything off", [](_FE_3A_Stats_Ridez&) {}, {0, 4928, 91520, 0, 91520, 0, 91520, 91520}},
        {"window 3 as AWB window",
         [](auto& h) { U8(h, kAWBWindowEnable + 3, 1); },
         {64, 4928, 91520, 0, 91520, 0, 91520, 91520}},
        {"window 3 as AE and AWB window, large record",
         [](auto& h) {
             U8(h, kAWBWindowEnable + 3, 1);
             U8(h, kAEWindowEnable + 3, 1);
             h.u16(kAEAWBMask, 1 << 3);
         },
         {96, 4928, 91520, 0, 91520, 0, 91520, 91520}},
        {"AF windows with their extensions",
         [](auto& h) {
             // Window 0 takes 112 + 28 bytes and window 5 takes 160 + 48, 348 in all.
             U8(h, kAFWindowEnable + 0, 1);
             U8(h, kAFWindowEnable + 5, 1);
             h.u16(kAFMaskA, 1 << 5);
             h.u16(kAFMaskB, 1 << 5);
             h.u16(kAFMaskC, 1 << 0 | 1 << 9);  // window 9 is off: nothing
         },
         {112 + 28 + 160 + 48, 4928, 91520, 0, 91520, 0, 91520, 91520}},
        {"histograms and sums widen the misc area",
         [](auto& h) {
             // The parts sum to 480 + 640 + 16384 + 3072 + 3072 + 4096 = 27744, and the base makes
             // the area 32672. The next offset is 82048 + 32672 + 4607 = 119327, rounded down to
             // 119296.
             h.u16(kRowSumEnable, 1);
             h.u16(kRowSumHeight, 480);
             h.u16(kColSumEnable, 1);
             h.u16(kColSumWidth, 640);
             h.u16(kColorHistEnable, 1);
             h.u16(kHistEnable, 1);
             h.u16(kHist0BEnable, 1);
             h.u16(kHist1Enable, 1);
         },
         {27744, 32672, 119296, 0, 119296, 0, 119296, 119296}},
        {"thumbnails and local histogram",
         [](auto& h) {
             // The thumbnails' 19200 bytes move the local histogram from 91520 to 110720. Its 20 *
             // 15 blocks of 64 two-byte bins take 38400 bytes, so the buffer ends at 149120.
             h.u32(kThumbnailCount, 2);
             h.u32(kThumbnailSize, 640 << 16 | 480);
             h.u16(kThumbnailDownX, 8);
             h.u16(kThumbnailDownY, 8);
             h.u16(kLocalHistEnable, 1);
             h.u32(kLocalHistSize, 640 << 16 | 480);
             h.u16(kLocalHistBins, 64);
             h.u16(kLocalHistBlockW, 32);
             h.u16(kLocalHistBlockH, 32);
         },
         {0, 4928, 91520, 19200, 110720, 38400, 149120, 149120}},
        {"no down-sampling or block size yet: no area, no division by 0",
         [](auto& h) {
             // Each area has one divisor set and the other left at 0 (the vertical down-sampling,
             // the block width), so testing just one of the two would not be enough.
             h.u32(kThumbnailCount, 2);
             h.u32(kThumbnailSize, 640 << 16 | 480);
             h.u16(kThumbnailDownX, 8);
             h.u16(kLocalHistEnable, 1);
             h.u32(kLocalHistSize, 640 << 16 | 480);
             h.u16(kLocalHistBins, 64);
             h.u16(kLocalHistBlockH, 32);
         },
         {0, 4928, 91520, 0, 91520, 0, 91520, 91520}},
        {"settings no buffer could hold are held at 1 GiB, the offsets in 32 bits",
         [](auto& h) {
             // 2 * 6 * 65535 * 65535 is about 51.5 billion bytes; held at 1073741824, it puts the
             // next offset at 91520 + 1073741824 = 1073833344.
             h.u32(kThumbnailCount, 6);
             h.u32(kThumbnailSize, 0xFFFFFFFF);
             h.u16(kThumbnailDownX, 1);
             h.u16(kThumbnailDownY, 1);
         },
         {0, 4928, 91520, 1u << 30, 1073833344, 0, 1073833344, 1073833344}},
    };
    for (const Case& t : cases) EXPECT_EQ(layoutOf(t.setUp), t.want) << t.what;
}

TEST(StatsGroups, FrameWaitsForTheGroupsItsSetUpAsks) {
    struct Case {
        const char* what;
        std::function<void(_FE_3A_Stats_Ridez&)> setUp;
        bool bankMode1;
        sStatGroups want;
        uint8_t aeActive, awbActive, afActive;
    };
    constexpr uint64_t kDone = 0x2000ull << 32;
    // Size words are four bytes apart, so window 2's is at + 8; without it the window would not
    // count as active.
    auto awb2 = [](_FE_3A_Stats_Ridez& h) {
        U8(h, kAWBWindowEnable + 2, 1);
        h.u32(kAWBWindowSize + 8, 256 << 16 | 128);
    };
    const Case cases[] = {
        {"no windows: the DMA bit still completes AE and AWB",
         [](auto&) {},
         false,
         {kDone, kDone, 0, 0, 0, 0x23},
         0,
         0,
         0},
        {"AWB window 2 sets interrupt bit 3", awb2, false, {kDone, kDone | 1 << 3, 0, 0, 0, 0x23}, 0, 1, 0},
        {"enabled without a size: not active",
         [](auto& h) { U8(h, kAEWindowEnable + 1, 1); },
         false,
         {kDone, kDone, 0, 0, 0, 0x23},
         0,
         0,
         0},
        {"bank mode 1 adds the compacted bit to active groups",
         awb2,
         true,
         {kDone, (0x3000ull << 32) | 1 << 3, 0, 0, 0, 0x23},
         0,
         1,
         0},
        {"an AF window adds the AF group",
         [](auto& h) {
             // Window 7's size word is at 4 * 7 = 28. Whichever AF window is on, the expected word
             // is 1, and the control word gains 0x4.
             U8(h, kAFWindowEnable + 7, 1);
             h.u32(kAFWindowSize + 28, 64 << 16 | 64);
         },
         false,
         {kDone, kDone, 1, 0, 0, 0x27},
         0,
         0,
         1},
        {"row sums, histograms, dense AF tiles",
         [](auto& h) {
             // AE expects 0x2000 | 0x4000 | 0x200 = 0x6200 and AWB 0x2000 | 0x800 = 0x2800. The
             // dense tiles, with both counts nonzero, bring in the AF group through DMA bits
             // alone, so the AF-active byte stays 0.
             h.u16(kRowSumEnable, 1);
             h.u16(kHistEnable, 1);
             h.u16(kColorHistEnable, 1);
             h.u16(kDenseAFTiles, 4);
             h.u16(kDenseAFTiles + 2, 4);
         },
         false,
         {0x6200ull << 32, 0x2800ull << 32, 0xFull << 32, 0, 0, 0x27},
         0,
         0,
         0},
        {"thumbnails and local histogram: LTM and HR",
         [](auto& h) {
             // 0x100 for the thumbnails and 0x80 for the local histogram make 0x180 in both words,
             // kept in the low half unlike the other groups' DMA bits.
             h.u32(kThumbnailCount, 1);
             h.u16(kLocalHistEnable, 1);
         },
         false,
         {kDone, kDone, 0, 0x180, 0x180, 0x3B},
         0,
         0,
         0},
    };
    for (const Case& t : cases) {
        Camera c;
        sStatGroups g;
        // 9 is no value the selection writes, so a run that did not reach the copy below shows up
        // as a mismatch.
        uint8_t active[3] = {9, 9, 9};
        c.run([&] {
            static _FE_3A_Stats_Ridez h;
            memset(&h, 0, sizeof h);
            h.u8(kAEActive, 1);  // cleared per frame
            t.setUp(h);
            g = StatGroupsSelect(h, t.bankMode1);
            active[0] = h.u8(kAEActive), active[1] = h.u8(kAWBActive), active[2] = h.u8(kAFActive);
        });
        EXPECT_EQ((std::vector<uint64_t>{g.ae, g.awb, g.af, g.ltm, g.hr, g.control}),
                  (std::vector<uint64_t>{t.want.ae, t.want.awb, t.want.af, t.want.ltm, t.want.hr, t.want.control}))
            << t.what;
        EXPECT_EQ((std::vector<int>{active[0], active[1], active[2]}),
                  (std::vector<int>{t.aeActive, t.awbActive, t.afActive}))
            << t.what;
    }
}

TEST(StatsLayout, StatisticsGoInsideTheHostMetadataOnlyWhereTheyFit) {
    Camera c;
    std::vector<uint32_t> got;
    c.run([&] {
        // In the second call 0x1000 + 4096 ends right at 0x2000 and is accepted. In the third the
        // offset becomes 0x1040 and the end 0x2040, which fits only the fourth call's larger
        // buffer. The last offset rounds up to 2^32, beyond what any 32-bit buffer size can hold.
        got = {HostStatsOffset(0, 1u << 20, 4096),     // no section
               HostStatsOffset(0x1000, 0x2000, 4096),  // exactly fits
               HostStatsOffset(0x1001, 0x2000, 4096),  // rounded up to 0x1040: past the end
               HostStatsOffset(0x1001, 0x2040, 4096),
               HostStatsOffset(0x1F00, 0x2000, 4096),  // larger buffer than statistics, yet no room behind
               HostStatsOffset(0xFFFFFFF0u, 0xFFFFFFFFu, 64)};
    });
    EXPECT_EQ(got, (std::vector<uint32_t>{0, 0x1000, 0, 0x1040, 0, 0}));
}

// The statistics unit's sources as the configuration block's line table
// lists them, and the status registers the block model reports through.
TEST(StatsSources, AgreeWithTheLineTableAndTheBlockModel) {
    auto entryOf = [](uint32_t source) {
        for (const sAispInterruptLine& l : kAispInterruptLineTable)
            for (const sAispInterruptEntry& e : l.entries)
                if (e.source == source) return e;
        return sAispInterruptEntry{kAispRowEnd, 0, 0, 0};
    };
    for (uint32_t unit = 0; unit < 2; ++unit) {
        for (const sStatSource& src : kStatSources) {
            const sAispInterruptEntry e = entryOf(src.unit0 + unit);
            const bool pipe = src.routine == sStatSource::kPipeIrq;
            // The stride applies to the statistics and DMA status registers, one per unit; the
            // pipe status is a single register that both units share.
            const uint64_t status = pipe ? sim::FeStatsBlock::kPipeStatus
                                         : (src.routine == sStatSource::kStatIrq ? sim::FeStatsBlock::kIrqStatus
                                                                                 : sim::FeStatsBlock::kDmaStatus) +
                                               unit * sim::FeStatsBlock::kBlockStride;
            // Sharing that register, unit 1's pipe bits sit one higher: 0x2800 becomes 0x5000,
            // which holds the bit 14 that StatPipeDone tests for unit 1.
            EXPECT_EQ(e.mask, pipe && unit ? src.bits << 1 : src.bits) << "source " << src.unit0 + unit;
            EXPECT_EQ(e.status, status) << "source " << src.unit0 + unit;
        }
    }
    std::vector<uint32_t> order(std::begin(kStatMaskOrder), std::end(kStatMaskOrder)), registered;
    for (const sStatSource& src : kStatSources) registered.push_back(src.unit0);
    // Both lists are sorted because their orders differ by design: masking takes 45 before 47 and
    // leaves 25 to the end. Only the set of sources must agree.
    std::sort(order.begin(), order.end());
    std::sort(registered.begin(), registered.end());
    EXPECT_EQ(order, registered);  // the mask order names the same nine sources
}

}  // namespace
}  // namespace camtest
