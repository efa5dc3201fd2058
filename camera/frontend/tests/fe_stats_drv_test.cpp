// The statistics block's driver on the ISP window: window and tile
// programming read back into the header, the banks and the swapped banks,
// the element reader and the statistics DMA words.
#include "camera/frontend/fe_stats_drv.h"

#include <vector>

#include "camera/stats/stats_header.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

// Offsets in the ISP window (0x22B800000).
constexpr uint64_t kS0 = 0x120000, kS1 = 0x130000, kD0 = 0x3106AC, kBank1 = 0x8000;

TEST(FEStatsDrv, HeaderReadsBackWindowsTilesAndEnables) {
    Camera c;
    std::vector<uint32_t> sizes;
    std::vector<int> flags;
    uint32_t across = 0, down = 0, tileW = 0, tileH = 0, rowH = 0;
    c.run([&] {
        CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
        // Window 2 is 264 - 8 = 256 wide and 132 - 4 = 128 high. Unequal sides matter here: the
        // expected word 0x01000080 shows the width in the high half and the height in the low
        // half, which the square window 5 could not tell apart.
        drv.AWBAEWindowCongfig(2, 8, 4, 264, 132);
        drv.AWBAECongfig(2, true);
        drv.AWBAEWindowCongfig(5, 10, 10, 50, 50);  // corners round down to 4: 8 .. 48
        drv.AWBAECongfig(5, true);
        drv.AWBAEWindowCongfig(6, 0, 0, 64, 64);  // programmed but not enabled: size 0
        // The header counts a partly covered tile as a whole one: 1000 / 64 = 15.6 gives 16 across
        // and 600 / 64 = 9.4 gives 10 down. Its tile width and height are those of the region,
        // 1000 and 600, not the interval.
        drv.TileRegisonSet(0, 0, 1000, 600);
        drv.TileIntervalSet(64, 64);
        drv.LumaRowSumEnable(true);
        drv.LumaRowSumRegionSet(0, 0, 640, 480);
        static _FE_3A_Stats_Ridez h;
        // Filled with a non-zero pattern so that a field StatsHdrGet fails to write shows up as
        // 0xEE bytes; the zeros expected for window 6 and the disabled flags must really have been
        // stored.
        memset(&h, 0xEE, sizeof h);
        drv.StatsHdrGet(&h);
        for (uint32_t w : {2u, 5u, 6u}) {
            sizes.push_back(h.u32(stathdr::kAEWindowSize + 4 * w));
            sizes.push_back(h.u32(stathdr::kAWBWindowSize + 4 * w));
            flags.push_back(h.u8(stathdr::kAEWindowEnable + w));
            flags.push_back(h.u8(stathdr::kAWBWindowEnable + w));
        }
        flags.push_back(h.u16(stathdr::kHistEnable));       // on by default
        flags.push_back(h.u16(stathdr::kColorHistEnable));  // on by default
        flags.push_back(h.u16(stathdr::kRowSumEnable));
        flags.push_back(h.u16(stathdr::kColSumEnable));
        flags.push_back(h.u16(stathdr::kAEAWBMask));
        across = h.u16(stathdr::kTilesAcross), down = h.u16(stathdr::kTilesDown);
        tileW = h.u16(stathdr::kTileWidth), tileH = h.u16(stathdr::kTileHeight);
        rowH = h.u16(stathdr::kRowSumHeight);
    });
    EXPECT_EQ(sizes, (std::vector<uint32_t>{0x01000080, 0x01000080, 40u << 16 | 40, 40u << 16 | 40, 0, 0}));
    // In order: the AE and AWB enables of windows 2, 5 and 6, then histogram, colour histogram,
    // row sum, column sum and the AE/AWB mask. Only the row sum was switched on by this test, so
    // the column sum stays 0.
    EXPECT_EQ(flags, (std::vector<int>{1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0}));
    EXPECT_EQ((std::vector<uint32_t>{across, down, tileW, tileH, rowH}),
              (std::vector<uint32_t>{16, 10, 1000, 600, 480}));
}

TEST(FEStatsDrv, BanksAndBlocksWriteTheirOwnWindows) {
    Camera c;
    c.run([&] {
        // The third argument picks the block (kS0 or kS1) and the fourth swaps the banks. For b,
        // bank 0 therefore lies at kBank1 and the lower window is the one that must stay
        // untouched.
        CFEStatsDrvRidez a("StatsA", nullptr, 0, 0), b("StatsB", nullptr, 1, 1);
        a.RegisterBankSelect(1);
        a.HistogramEnable(false);
        a.AWBAEWindowCongfig(0, 4, 8, 12, 16);
        b.RegisterBankSelect(0);  // swapped: the upper window
        b.AWBAEWindowCongfig(0, 20, 24, 28, 32);
    });
    auto& isp = c.board.isp();
    EXPECT_EQ(isp.reg(kS0 + kBank1 + 0x20774) & 1, 0u);
    EXPECT_EQ(isp.reg(kS0 + 0x20774) & 1, 1u);  // bank 0 keeps its default
    // The histogram setting is held twice, in the statistics window and in the DMA window; the two
    // copies must agree within the same bank.
    EXPECT_EQ(isp.reg(kD0 + kBank1 + 0x22C), isp.reg(kS0 + kBank1 + 0x20774));
    // Corner words hold y in the high half and x in the low half: the corner (4, 8) becomes 8 <<
    // 16 | 4.
    EXPECT_EQ(isp.reg(kS0 + kBank1 + 0x20434), 8u << 16 | 4);
    EXPECT_EQ(isp.reg(kS1 + kBank1 + 0x20434), 24u << 16 | 20);
    EXPECT_EQ(isp.reg(kS1 + 0x20434), 0u);
}

TEST(FEStatsDrv, ElementReaderAndStatisticsDma) {
    Camera c;
    auto& isp = c.board.isp();
    const uint64_t memories[6] = {0x20A00, 0x20A80, 0x20B00, 0x20B80, 0x20D80, 0x20E00};
    // Each of the six memories holds 16 bytes per window, so window 3 starts 48 bytes in. The
    // value 100 * m + k names its memory and word, so a swapped memory or a wrong stride gives a
    // mismatch that can be read directly: 203 is memory 2, word 3.
    for (uint32_t m = 0; m < 6; ++m)
        for (uint32_t k = 0; k < 4; ++k) isp.poke(kS0 + memories[m] + 16 * 3 + 4 * k, 100 * m + k);
    std::vector<uint32_t> words;
    c.run([&] {
        CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
        _AEAWB_Stat_Elem e{};
        drv.AWBAEStatsGet(&e, 3);
        words.assign(e.words, e.words + 24);
        drv.AWBAEStatsGet(&e, 8);  // no window 8: nothing read
        // The first base is deliberately unaligned: 0x9000047 must land in the register as
        // 0x9000040, its low bits dropped.
        drv.StatsDMATransfer(reinterpret_cast<void*>(0x9000047), reinterpret_cast<void*>(0x9100000), 4928, 640, 64,
                             128);
        drv.TileMiscStatDMAOutputEnable(true);
    });
    ASSERT_EQ(words.size(), 24u);
    for (uint32_t i = 0; i < 24; ++i) EXPECT_EQ(words[i], 100 * (i / 4) + i % 4) << i;
    EXPECT_EQ(isp.reg(kD0 + 0x0FC), 0x9000040u);
    EXPECT_EQ(isp.reg(kD0 + 0x118), 0x9100000u);
    // Lengths are programmed in 32-bit words, not bytes: 4928 / 4 = 1232 and 640 / 4 = 160. The
    // last two arguments are scaled the same way and share one word, 128 / 4 = 32 above 64 / 4 =
    // 16.
    EXPECT_EQ(isp.reg(kD0 + 0x100), 1232u);
    EXPECT_EQ(isp.reg(kD0 + 0x11C), 160u);
    EXPECT_EQ(isp.reg(kD0 + 0x224), 32u << 16 | 16);
    EXPECT_EQ(isp.reg(kD0 + 0x0EC) & 1, 1u);
    EXPECT_EQ(isp.reg(kD0 + 0x108) & 1, 1u);
}

// Window 5's AF element by byte offset: the 64-bit sums as low word then
// high word, the single words of C0/C1 at 80, 88, 96, 104 (84, 92, 100
// and 108 left alone), the last seven words at 208.
TEST(FEStatsDrv, AFElementReaderWidensTheSums) {
    Camera c;
    auto& isp = c.board.isp();
    // One result memory: its offset in the block, the bytes from one window to the next, the words
    // used per window, and the tag its test values start from. Tags are 0x100 apart and no memory
    // uses more than 7 words, so no two poked values are equal.
    struct Bank {
        uint64_t at;
        uint32_t stride, words, tag;
    };
    const Bank banks[] = {{0x21000, 16, 4, 0x100}, {0x21200, 16, 4, 0x200}, {0x21400, 32, 6, 0x300},
                          {0x21600, 32, 6, 0x400}, {0x21800, 32, 6, 0x500}, {0x21A00, 32, 6, 0x600},
                          {0x21C00, 32, 6, 0x700}, {0x21E00, 32, 6, 0x800}, {0x22000, 8, 2, 0x900},
                          {0x22080, 8, 2, 0xA00},  {0x22200, 32, 7, 0xB00}};
    for (const Bank& b : banks)
        for (uint32_t k = 0; k < b.words; ++k) isp.poke(kS0 + b.at + b.stride * 5 + 4 * k, b.tag + k);
    uint8_t bytes[236];
    c.run([&] {
        CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
        _AF_Stat_Elem_Ridez e;
        // The pattern marks the bytes the reader leaves alone; the gaps after the single words are
        // checked against it below.
        memset(&e, 0xEE, sizeof e);
        drv.AFStatsGet(&e, 5);
        // Runs before the element is copied out, so anything this call stored in it would disturb
        // the checks below.
        drv.AFStatsGet(&e, 16);  // no window 16: nothing read
        memcpy(bytes, &e, sizeof bytes);
    });
    // Reads the element by byte offset through memcpy, so the test pins the layout itself and does
    // not lean on the structure's member names.
    auto word = [&](uint32_t off) {
        uint32_t v;
        memcpy(&v, bytes + off, 4);
        return v;
    };
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(word(8 * k), 0x100 + k);
        EXPECT_EQ(word(8 * k + 4), 0x200 + k);
    }
    // The element's order is not the memories' order: the sums at byte 32 come from 0x21C00 and
    // 0x21E00, those at 112 from 0x21400 and 0x21600, those at 160 from 0x21800 and 0x21A00. In
    // each pair the first memory gives the low word and the second the high word.
    for (uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(word(32 + 8 * k), 0x700 + k);
        EXPECT_EQ(word(36 + 8 * k), 0x800 + k);
        EXPECT_EQ(word(112 + 8 * k), 0x300 + k);
        EXPECT_EQ(word(116 + 8 * k), 0x400 + k);
        EXPECT_EQ(word(160 + 8 * k), 0x500 + k);
        EXPECT_EQ(word(164 + 8 * k), 0x600 + k);
    }
    EXPECT_EQ((std::vector<uint32_t>{word(80), word(84), word(88), word(92), word(96), word(100), word(104),
                                     word(108)}),
              (std::vector<uint32_t>{0x900, 0xEEEEEEEE, 0x901, 0xEEEEEEEE, 0xA00, 0xEEEEEEEE, 0xA01, 0xEEEEEEEE}));
    // Seven words from byte 208 end at 236, the size of the copied buffer.
    for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(word(208 + 4 * k), 0xB00 + k);
}

TEST(FEStatsDrv, BlockResetAFMasksAndResetKeepsTheBank) {
    Camera c;
    // Non-zero bits are put in the reset register beforehand, so the two writes expected below
    // prove that ProcBlockReset changes bit 17 alone and keeps its neighbours: 0x00020005, then
    // 0x00000005.
    c.board.control().poke(0x41A0, 0x00000005);
    std::vector<uint32_t> masks;
    // Starts at 9, a value neither query should return, so a result that was never assigned cannot
    // pass.
    uint32_t bankAfterReset = 9, windowAfterReset = 9;
    c.run([&] {
        CFEStatsDrvRidez drv("Stats", nullptr, 1, 0);
        drv.ProcBlockReset();  // block 1: bit 17, set then cleared
        drv.AFWindowCongfig(3, 0, 0, 64, 64);
        drv.AFCongfig(3, true);
        drv.AFCongfig(9, true);
        static _FE_3A_Stats_Ridez h;
        memset(&h, 0, sizeof h);
        drv.StatsHdrGet(&h);
        // Windows 3 and 9 are both enabled, but only 3 was given corners: window 9 reports its
        // enable with size 0, and the AF mask stays 0 for both. Size words are four bytes apart,
        // hence + 12 and + 36.
        masks = {h.u16(stathdr::kAFMaskA), h.u8(stathdr::kAFWindowEnable + 3), h.u8(stathdr::kAFWindowEnable + 9),
                 h.u32(stathdr::kAFWindowSize + 12), h.u32(stathdr::kAFWindowSize + 36)};
        drv.RegisterBankSelect(1);
        drv.AWBAEWindowCongfig(1, 16, 16, 32, 32);
        drv.AWBAECongfig(1, true);
        drv.Reset();  // both banks back to their defaults, bank 1 still selected
        bankAfterReset = drv.BankInUse();
        windowAfterReset = drv.IsAWBAEWindowEnable(1);
    });
    EXPECT_EQ(c.board.control().writes(0x41A0), (std::vector<uint32_t>{0x00020005, 0x00000005}));
    EXPECT_EQ(masks, (std::vector<uint32_t>{0, 1, 1, 64u << 16 | 64, 0}));
    EXPECT_EQ(bankAfterReset, 1u);
    EXPECT_EQ(windowAfterReset, 0u);
}

// The thumbnail cell in its two encodings and the reciprocal of its area
// (odd sizes count as the even one below, the smallest cells saturate);
// the thumbnail and local-histogram transfers in half-words, off with a
// null base; a thumbnail index past 5 leaves the region register alone.
TEST(FEStatsDrv, ThumbnailAndLocalHistogramSettingsAndTransfers) {
    struct Case {
        uint16_t a, b;
        uint32_t down, down2, recip;
    };
    // The first word holds the halved sides and the second the full even sides, b above a: 16 x 8
    // gives 4 << 16 | 8 and 8 << 16 | 16. A halved side does not go below 2 unless it is 0. The
    // reciprocal is 2^34 / area: 2^34 / 128 = 2^27, and 2^34 / 307200 = 55924. For 2 x 2 it would
    // be 2^32, one more than the register holds.
    const Case cases[] = {
        {16, 8, 0x00040008, 0x00080010, 1u << 27},
        {17, 9, 0x00040008, 0x00080010, 1u << 27},
        {0, 0, 0, 0, 0},
        {2, 2, 0x00020002, 0x00020002, 0xFFFFFFFF},
        {640, 480, 0x00F00140, 0x01E00280, 55924},
    };
    for (const Case& k : cases) {
        // A new rig for each case, so a word left by the previous size cannot satisfy this one.
        Camera c;
        auto& isp = c.board.isp();
        c.run([&] {
            CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
            drv.ThumbnailDownsampleFactorSet(k.a, k.b);
        });
        EXPECT_EQ(isp.reg(kS0 + 0x20948), k.down) << k.a << "x" << k.b;
        EXPECT_EQ(isp.reg(kS0 + 0x2094C), k.down2) << k.a << "x" << k.b;
        EXPECT_EQ(isp.reg(kS0 + 0x20950), k.recip) << k.a << "x" << k.b;
    }
    Camera c;
    auto& isp = c.board.isp();
    std::vector<uint32_t> on, off;
    // Takes enable, base and length of the thumbnail transfer, then the same three of the
    // local-histogram transfer. It has to run inside the sequence, because the null transfers
    // overwrite the first state.
    auto dma = [&] {
        return std::vector<uint32_t>{isp.reg(kD0 + 0x178), isp.reg(kD0 + 0x188), isp.reg(kD0 + 0x18C),
                                     isp.reg(kD0 + 0x194), isp.reg(kD0 + 0x1A4), isp.reg(kD0 + 0x1A8)};
    };
    c.run([&] {
        CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
        drv.ThumbnailEnable(2, true);
        drv.ThumbnailConfig(2, 1, 5);
        // The thumbnail words lie four bytes apart from 0x20928, so index 6 would fall on 0x20940,
        // which holds the region's first corner.
        drv.ThumbnailEnable(6, true);
        drv.ThumbnailRegionSet(8, 4, 72, 68);
        drv.LocalHistogramEnable(true);
        drv.LocalHistogramConfig(3);
        drv.LocalHistogramBlockSizeSet(80, 60);
        drv.ThumbnailDMATransfer(reinterpret_cast<void*>(0x9000040), 4800);
        drv.LocalHistogramDMATransfer(reinterpret_cast<void*>(0x9001300), 6144);
        on = dma();
        drv.ThumbnailDMATransfer(nullptr, 0);
        drv.LocalHistogramDMATransfer(nullptr, 0);
        off = dma();
    });
    // Enable and configuration share a word and must not erase each other: 0x10501 carries the 5
    // from bit 8 up beside the two single bits, and the local histogram's 0x301 carries its 3 in
    // the same place.
    EXPECT_EQ(isp.reg(kS0 + 0x20928 + 8), 0x10501u);
    EXPECT_EQ(isp.reg(kS0 + 0x20940), 4u << 16 | 8);
    EXPECT_EQ(isp.reg(kS0 + 0x20944), 68u << 16 | 72);
    EXPECT_EQ(isp.reg(kS0 + 0x20954), 0x301u);
    EXPECT_EQ(isp.reg(kS0 + 0x20960), 60u << 16 | 80);
    EXPECT_EQ(on, (std::vector<uint32_t>{1, 0x9000040, 2400, 1, 0x9001300, 3072}));
    EXPECT_EQ(off, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace camtest
