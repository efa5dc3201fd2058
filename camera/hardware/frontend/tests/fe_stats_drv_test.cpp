// The statistics block's driver on the ISP window: window and tile
// programming read back into the header, the banks and the swapped banks,
// the element reader and the statistics DMA words, the AF filter and noise
// filter fields.
#include "camera/hardware/frontend/fe_stats_drv.h"

#include <string.h>

#include <functional>
#include <vector>

#include "camera/foundation/records/stats_header.h"
#include "camera/tests/camera_rig.h"
#include "ziv/device.h"

namespace camtest {
namespace {

// Offsets in the ISP window (0x22B800000).
constexpr uint64_t kS0 = 0x120000, kS1 = 0x130000, kD0 = 0x3106AC, kBank1 = 0x8000;

// Writes settings through the driver's setters, then has StatsHdrGet rebuild them from the
// registers, so each expected value reflects what the block kept and not what was passed in.
// Windows 2 and 5 are programmed and enabled, while window 6 is programmed only, which separates
// the size a window was given from the size the header reports for it.
TEST(FEStatsDrv, HeaderReadsBackWindowsTilesAndEnables) {
    Camera c;
    // These locals are filled inside the run callback and checked after it returns, so they must
    // outlive the driver and the header.
    std::vector<uint32_t> sizes;
    std::vector<int> flags;
    uint32_t across = 0, down = 0, tileW = 0, tileH = 0, rowH = 0;
    c.run([&] {
        CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
        drv.AWBAEWindowCongfig(2, 8, 4, 264, 132);
        drv.AWBAECongfig(2, true);
        drv.AWBAEWindowCongfig(5, 10, 10, 50, 50);  // corners round down to 4: 8 .. 48
        drv.AWBAECongfig(5, true);
        drv.AWBAEWindowCongfig(6, 0, 0, 64, 64);  // programmed but not enabled: size 0
        // A 1000 x 600 region cut into 64 x 64 tiles gives 16 across and 10 down: 1000 / 64 is
        // 15.6 and 600 / 64 is 9.4, and a partial tile counts as a whole one.
        drv.TileRegisonSet(0, 0, 1000, 600);
        drv.TileIntervalSet(64, 64);
        drv.LumaRowSumEnable(true);
        drv.LumaRowSumRegionSet(0, 0, 640, 480);
        static _FE_3A_Stats_Ridez h;
        // The 0xEE fill makes a header field that StatsHdrGet leaves unwritten show up as 0xEE
        // bytes. The zeros expected for window 6, the column sum and the mask must therefore
        // really be stored by the call.
        memset(&h, 0xEE, sizeof h);
        drv.StatsHdrGet(&h);
        for (uint32_t w : {2u, 5u, 6u}) {
            // Sizes are one 32-bit word per window, hence the offset of 4 * w, while the enables
            // below are one byte per window and are indexed by w alone.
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
        // The width and height fields hold the extent of the whole tile region, 1000 and 600 here,
        // not the 64 x 64 interval.
        across = h.u16(stathdr::kTilesAcross), down = h.u16(stathdr::kTilesDown);
        tileW = h.u16(stathdr::kTileWidth), tileH = h.u16(stathdr::kTileHeight);
        rowH = h.u16(stathdr::kRowSumHeight);
    });
    // A size word has the width in the high half and the height in the low half: window 2 spans
    // 264 - 8 = 256 by 132 - 4 = 128, which is 0x01000080. The values come in pairs, AE then AWB,
    // for windows 2, 5 and 6, and the two of a pair are equal because one call programs both.
    EXPECT_EQ(sizes, (std::vector<uint32_t>{0x01000080, 0x01000080, 40u << 16 | 40, 40u << 16 | 40, 0, 0}));
    // The first six flags are the AE and AWB enables of windows 2, 5 and 6. The other five are
    // histogram, colour histogram, row sum, column sum and the AE/AWB mask, in the order they were
    // pushed.
    EXPECT_EQ(flags, (std::vector<int>{1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0}));
    EXPECT_EQ((std::vector<uint32_t>{across, down, tileW, tileH, rowH}),
              (std::vector<uint32_t>{16, 10, 1000, 600, 480}));
}

// The colour histogram's record round the registers: the thresholds and
// bins, then u16 at 46, u32 at 48, u16 at 52 and u32 at 56 (17 bits).
TEST(FEStatsDrv, ColourHistogramRecordReadsBackAtItsPlaces) {
    Camera c;
    uint8_t in[CFEStatsDrvRidez::kColorHistRecord] = {}, out[CFEStatsDrvRidez::kColorHistRecord] = {};
    // Only the even bytes are set, so the first 30 bytes read as little-endian u16 values 1, 3, 5
    // up to 29, all different, and two swapped entries would show.
    for (uint32_t k = 0; k < 30; k += 2) in[k] = static_cast<uint8_t>(k + 1);
    // Sixteen one-byte entries, each below 16: byte 30 gets 14, byte 31 gets 15, byte 32 gets 0,
    // and so on to 13 in byte 45.
    for (uint32_t k = 30; k < 46; ++k) in[k] = static_cast<uint8_t>(k & 0xF);
    const uint16_t at46 = 0x1234, at52 = 0x5678;
    // 0x10000 has only bit 16 set, the top bit of the 17-bit field, so a driver that kept just 16
    // bits would read back 0.
    const uint32_t at48 = 32, at56 = 0x10000;
    // memcpy places the wider values because a byte array promises no alignment for u16 or u32
    // access. Bytes 54 and 55 lie between two fields and stay zero.
    memcpy(in + 46, &at46, 2), memcpy(in + 48, &at48, 4), memcpy(in + 52, &at52, 2), memcpy(in + 56, &at56, 4);
    c.run([&] {
        CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
        drv.SetColorHistConfig(in);
        memset(out, 0xEE, sizeof out);
        drv.GetColorHistConfig(out);
    });
    // The whole record is compared, gaps included. Since out was filled with 0xEE,
    // GetColorHistConfig has to write zeros to the bytes between the fields as well.
    EXPECT_EQ(std::vector<uint8_t>(in, in + sizeof in), std::vector<uint8_t>(out, out + sizeof out));
}

// Two drivers run side by side on different blocks, and one of them has its banks swapped. The raw
// registers are then read to show that each write landed in the window of its own block and bank
// and that the neighbouring windows kept their values.
TEST(FEStatsDrv, BanksAndBlocksWriteTheirOwnWindows) {
    Camera c;
    c.run([&] {
        // The third constructor argument picks the block, which moves the base from kS0 to kS1.
        // The fourth swaps the banks, so that bank 0 of driver b is the window at kBank1.
        CFEStatsDrvRidez a("StatsA", nullptr, 0, 0), b("StatsB", nullptr, 1, 1);
        a.RegisterBankSelect(1);
        a.HistogramEnable(false);
        a.AWBAEWindowCongfig(0, 4, 8, 12, 16);
        b.RegisterBankSelect(0);  // swapped: the upper window
        b.AWBAEWindowCongfig(0, 20, 24, 28, 32);
    });
    auto& isp = c.board.isp();
    // Bit 0 at 0x20774 is the histogram enable. Driver a cleared it after selecting bank 1, so
    // only the copy kBank1 higher may change.
    EXPECT_EQ(isp.reg(kS0 + kBank1 + 0x20774) & 1, 0u);
    EXPECT_EQ(isp.reg(kS0 + 0x20774) & 1, 1u);  // bank 0 keeps its default
    // The histogram enable is kept in two places, the statistics window and the DMA window at
    // 0x22C. HistogramEnable has to update both in the selected bank, or the two would disagree
    // here.
    EXPECT_EQ(isp.reg(kD0 + kBank1 + 0x22C), isp.reg(kS0 + kBank1 + 0x20774));
    // A corner register packs y in the high half and x in the low half, so the start corner (4, 8)
    // becomes 8 << 16 | 4.
    EXPECT_EQ(isp.reg(kS0 + kBank1 + 0x20434), 8u << 16 | 4);
    EXPECT_EQ(isp.reg(kS1 + kBank1 + 0x20434), 24u << 16 | 20);
    // Bank 0 of the swapped driver went to the upper window, so the lower window of block 1 must
    // still hold zero.
    EXPECT_EQ(isp.reg(kS1 + 0x20434), 0u);
}

// Seeds the statistics memories directly, reads one window's element through the driver, and then
// checks how the DMA call turns byte addresses and byte sizes into register values.
TEST(FEStatsDrv, ElementReaderAndStatisticsDma) {
    Camera c;
    auto& isp = c.board.isp();
    // The six memories that make up one element. Each holds four words per window, which gives the
    // 24 words checked below.
    const uint64_t memories[6] = {0x20A00, 0x20A80, 0x20B00, 0x20B80, 0x20D80, 0x20E00};
    // The seeds sit at the slot of window 3, which starts 16 * 3 bytes into each memory. The value
    // 100 * m + k names its own memory and word, so a wrong order or stride can be read off the
    // mismatch.
    for (uint32_t m = 0; m < 6; ++m)
        for (uint32_t k = 0; k < 4; ++k) isp.poke(kS0 + memories[m] + 16 * 3 + 4 * k, 100 * m + k);
    std::vector<uint32_t> words;
    c.run([&] {
        CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
        _AEAWB_Stat_Elem e{};
        drv.AWBAEStatsGet(&e, 3);
        words.assign(e.words, e.words + 24);
        drv.AWBAEStatsGet(&e, 8);  // no window 8: nothing read
        // The first address ends in 0x47 on purpose: the register must hold 0x9000040, the low
        // bits dropped. The second is already aligned and has to pass through unchanged.
        drv.StatsDMATransfer(reinterpret_cast<void*>(0x9000047), reinterpret_cast<void*>(0x9100000), 4928, 640, 64,
                             128);
        drv.TileMiscStatDMAOutputEnable(true);
    });
    ASSERT_EQ(words.size(), 24u);
    // Word i comes from memory i / 4, word i % 4. Word 9, for example, is word 1 of the third
    // memory and must be 201.
    for (uint32_t i = 0; i < 24; ++i) EXPECT_EQ(words[i], 100 * (i / 4) + i % 4) << i;
    EXPECT_EQ(isp.reg(kD0 + 0x0FC), 0x9000040u);
    EXPECT_EQ(isp.reg(kD0 + 0x118), 0x9100000u);
    // Lengths are programmed in 32-bit words, not bytes: 4928 / 4 = 1232 and 640 / 4 = 160.
    EXPECT_EQ(isp.reg(kD0 + 0x100), 1232u);
    EXPECT_EQ(isp.reg(kD0 + 0x11C), 160u);
    // The last two byte counts share one register, also in words: 64 / 4 = 16 in the low half and
    // 128 / 4 = 32 in the high half.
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
    // One source memory: its offset in the statistics window, the bytes from one window's slot to
    // the next, the words read per window, and a tag that marks the values seeded there.
    struct Bank {
        uint64_t at;
        uint32_t stride, words, tag;
    };
    const Bank banks[] = {{0x21000, 16, 4, 0x100}, {0x21200, 16, 4, 0x200}, {0x21400, 32, 6, 0x300},
                          {0x21600, 32, 6, 0x400}, {0x21800, 32, 6, 0x500}, {0x21A00, 32, 6, 0x600},
                          {0x21C00, 32, 6, 0x700}, {0x21E00, 32, 6, 0x800}, {0x22000, 8, 2, 0x900},
                          {0x22080, 8, 2, 0xA00},  {0x22200, 32, 7, 0xB00}};
    // Seeds the slot of window 5 only, at the memory's own stride. With stride 16 the slot begins
    // 80 bytes in, with stride 32 it begins 160 bytes in, so a reader using one stride for all
    // memories would pick up unseeded words.
    for (const Bank& b : banks)
        for (uint32_t k = 0; k < b.words; ++k) isp.poke(kS0 + b.at + b.stride * 5 + 4 * k, b.tag + k);
    uint8_t bytes[236];
    c.run([&] {
        CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
        _AF_Stat_Elem_Ridez e;
        // The fill lets the checks tell the words the reader stores from those it has to leave
        // alone, which must still read 0xEEEEEEEE.
        memset(&e, 0xEE, sizeof e);
        drv.AFStatsGet(&e, 5);
        drv.AFStatsGet(&e, 16);  // no window 16: nothing read
        // Copied after both calls, so a read for window 16 that wrote into the element would show
        // in the checks too. The 236 bytes end with the last of the seven words at 208: 208 + 7 *
        // 4 = 236.
        memcpy(bytes, &e, sizeof bytes);
    });
    // Loads a word by byte offset with memcpy, which avoids aliasing and alignment trouble on the
    // byte copy.
    auto word = [&](uint32_t off) {
        uint32_t v;
        memcpy(&v, bytes + off, 4);
        return v;
    };
    // The low and high words of one 64-bit sum come from different memories: sum k has its low
    // word from 0x21000 and its high word from 0x21200, interleaved in the element.
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(word(8 * k), 0x100 + k);
        EXPECT_EQ(word(8 * k + 4), 0x200 + k);
    }
    // The element does not follow the order of the memories. The pair at 0x21C00 and 0x21E00 fills
    // bytes 32 to 79, ahead of the pairs at 0x21400 and 0x21800, which start at 112 and 160.
    for (uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(word(32 + 8 * k), 0x700 + k);
        EXPECT_EQ(word(36 + 8 * k), 0x800 + k);
        EXPECT_EQ(word(112 + 8 * k), 0x300 + k);
        EXPECT_EQ(word(116 + 8 * k), 0x400 + k);
        EXPECT_EQ(word(160 + 8 * k), 0x500 + k);
        EXPECT_EQ(word(164 + 8 * k), 0x600 + k);
    }
    EXPECT_EQ(
        (std::vector<uint32_t>{word(80), word(84), word(88), word(92), word(96), word(100), word(104), word(108)}),
        (std::vector<uint32_t>{0x900, 0xEEEEEEEE, 0x901, 0xEEEEEEEE, 0xA00, 0xEEEEEEEE, 0xA01, 0xEEEEEEEE}));
    for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(word(208 + 4 * k), 0xB00 + k);
}

// Covers three kinds of state: the shared control register pulsed by a block reset, the AF enables
// and sizes as the header reports them, and what Reset puts back as against what it keeps.
TEST(FEStatsDrv, BlockResetAFMasksAndResetKeepsTheBank) {
    Camera c;
    // Bits 0 and 2 are set beforehand so that the reset pulse can be seen to keep them. Block
    // resets share this register, and a plain write of the block's own bit would wipe the others.
    c.board.control().poke(0x41A0, 0x00000005);
    std::vector<uint32_t> masks;
    // 9 is neither a bank number nor an enable value, so a result that was not assigned cannot
    // pass.
    uint32_t bankAfterReset = 9, windowAfterReset = 9;
    c.run([&] {
        CFEStatsDrvRidez drv("Stats", nullptr, 1, 0);
        drv.ProcBlockReset();  // block 1: bit 17, set then cleared
        drv.AFWindowCongfig(3, 0, 0, 64, 64);
        drv.AFCongfig(3, true);
        // Window 9 is enabled without being given corners. The header must then report it as
        // enabled with size 0, which shows that the enable and the size are read independently.
        drv.AFCongfig(9, true);
        static _FE_3A_Stats_Ridez h;
        memset(&h, 0, sizeof h);
        drv.StatsHdrGet(&h);
        // Per-window sizes are 32-bit words, so +12 is window 3 and +36 is window 9, while the
        // enables are single bytes.
        masks = {h.u16(stathdr::kAFMaskA), h.u8(stathdr::kAFWindowEnable + 3), h.u8(stathdr::kAFWindowEnable + 9),
                 h.u32(stathdr::kAFWindowSize + 12), h.u32(stathdr::kAFWindowSize + 36)};
        // Window 1 is set up in bank 1 so that Reset has something to undo in the bank that is not
        // the default one.
        drv.RegisterBankSelect(1);
        drv.AWBAEWindowCongfig(1, 16, 16, 32, 32);
        drv.AWBAECongfig(1, true);
        drv.Reset();  // both banks back to their defaults, bank 1 still selected
        bankAfterReset = drv.BankInUse();
        // This reads through the bank still in use, so a zero shows that Reset reloaded bank 1
        // itself and did not merely switch back to bank 0.
        windowAfterReset = drv.IsAWBAEWindowEnable(1);
    });
    // The log holds two writes: bit 17 added to the existing 5, then 5 again. Block 1 uses bit 17,
    // and the bits already set survive both writes.
    EXPECT_EQ(c.board.control().writes(0x41A0), (std::vector<uint32_t>{0x00020005, 0x00000005}));
    EXPECT_EQ(masks, (std::vector<uint32_t>{0, 1, 1, 64u << 16 | 64, 0}));
    EXPECT_EQ(bankAfterReset, 1u);
    EXPECT_EQ(windowAfterReset, 0u);
}

// The camera's resume restores the blocks through the hook the driver
// sets: both blocks and both banks of each, not only the driver's own.
TEST(FEStatsDrv, ResumeHookReloadsEveryBlockAndBank) {
    Camera c;
    std::vector<uint32_t> before, after;
    bool hooked = false;
    c.run([&] {
        CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
        // The hook is a static member, so it is looked up through the class. It is sampled after
        // the constructor has run.
        hooked = CFEStatsDrv::resumeFunc != nullptr;
        const uint64_t interval = 0x22B800000ull + 0x20480;
        // The tile interval register in its four copies, two blocks by two banks, as absolute
        // addresses for the raw register calls.
        const uint64_t at[4] = {interval + kS0, interval + kS0 + kBank1, interval + kS1, interval + kS1 + kBank1};
        // 16 x 16 tiles go in behind the driver's back. The value differs from the default, so a
        // copy that the hook skips keeps it and fails the last check.
        for (uint64_t a : at) ZIV_reg_write32(a, 0x00100010);
        for (uint64_t a : at) before.push_back(ZIV_reg_read32(a));
        // A missing hook is skipped here and reported by the hooked check, so the test fails with
        // a message in place of a call through null.
        if (CFEStatsDrv::resumeFunc) CFEStatsDrv::resumeFunc();
        for (uint64_t a : at) after.push_back(ZIV_reg_read32(a));
    });
    EXPECT_TRUE(hooked);
    // Confirms that the four writes took effect, without which the later match with the default
    // would prove nothing about the hook.
    EXPECT_EQ(before, std::vector<uint32_t>(4, 0x00100010));
    EXPECT_EQ(after, std::vector<uint32_t>(4, 0x00400040));  // the 64 x 64 tile grid of the default image
}

// The thumbnail cell in its two encodings and the reciprocal of its area
// (odd sizes count as the even one below, the smallest cells saturate);
// the thumbnail and local-histogram transfers in half-words, off with a
// null base; a thumbnail index past 5 leaves the region register alone.
TEST(FEStatsDrv, ThumbnailAndLocalHistogramSettingsAndTransfers) {
    // One cell size with the three registers expected from it: down packs half the height and half
    // the width, down2 the full even sizes, and recip is 2^32 divided by the area of the half-size
    // cell.
    struct Case {
        uint16_t a, b;
        uint32_t down, down2, recip;
    };
    // For 16 x 8 the half cell is 8 x 4 = 32, and 2^32 / 32 is 1 << 27. For 640 x 480 it is 320 x
    // 240 = 76800, which gives 55924 rounded down. For 2 x 2 the area is 1 and 2^32 does not fit
    // in 32 bits, hence all ones; its halves are also held at 2, not 1. A zero size yields zero in
    // all three and must not divide.
    const Case cases[] = {
        {16, 8, 0x00040008, 0x00080010, 1u << 27},  {17, 9, 0x00040008, 0x00080010, 1u << 27}, {0, 0, 0, 0, 0},
        {2, 2, 0x00020002, 0x00020002, 0xFFFFFFFF}, {640, 480, 0x00F00140, 0x01E00280, 55924},
    };
    for (const Case& k : cases) {
        // A new camera for each case, so no register value carries over from the previous size.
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
    // Snapshots both transfers, three registers each: the enable, the base address and the length.
    // It is taken twice because the second pair of calls overwrites what the first pair
    // programmed.
    auto dma = [&] {
        return std::vector<uint32_t>{isp.reg(kD0 + 0x178), isp.reg(kD0 + 0x188), isp.reg(kD0 + 0x18C),
                                     isp.reg(kD0 + 0x194), isp.reg(kD0 + 0x1A4), isp.reg(kD0 + 0x1A8)};
    };
    c.run([&] {
        CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
        drv.ThumbnailEnable(2, true);
        drv.ThumbnailConfig(2, 1, 5);
        // The per-thumbnail registers are 4 bytes apart from 0x20928, so index 6 would fall on
        // 0x20940, which holds the start corner of the region.
        drv.ThumbnailEnable(6, true);
        drv.ThumbnailRegionSet(8, 4, 72, 68);
        drv.LocalHistogramEnable(true);
        drv.LocalHistogramConfig(3);
        drv.LocalHistogramBlockSizeSet(80, 60);
        drv.ThumbnailDMATransfer(reinterpret_cast<void*>(0x9000040), 4800);
        drv.LocalHistogramDMATransfer(reinterpret_cast<void*>(0x9001300), 6144);
        on = dma();
        // A null base has to clear the address and the length along with the enable, so that
        // nothing of the earlier transfer remains.
        drv.ThumbnailDMATransfer(nullptr, 0);
        drv.LocalHistogramDMATransfer(nullptr, 0);
        off = dma();
    });
    // Thumbnail 2 lies 8 bytes into the array. The value combines the enable in bit 0, the 5 at
    // bit 8 and the 1 at bit 16, so ThumbnailConfig must keep the enable set before it.
    EXPECT_EQ(isp.reg(kS0 + 0x20928 + 8), 0x10501u);
    EXPECT_EQ(isp.reg(kS0 + 0x20940), 4u << 16 | 8);
    EXPECT_EQ(isp.reg(kS0 + 0x20944), 68u << 16 | 72);
    // The same pattern for the local histogram: enable in bit 0 and the configured 3 at bit 8.
    EXPECT_EQ(isp.reg(kS0 + 0x20954), 0x301u);
    EXPECT_EQ(isp.reg(kS0 + 0x20960), 60u << 16 | 80);
    // Lengths are counted in 16-bit units: 4800 / 2 = 2400 and 6144 / 2 = 3072.
    EXPECT_EQ(on, (std::vector<uint32_t>{1, 0x9000040, 2400, 1, 0x9001300, 3072}));
    EXPECT_EQ(off, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0}));
}

// The AF and noise-filter setters, each from a register image where every
// bit is set (or clear): the fields they own, the bits they keep, whole
// words, bypass bits, and the indices the block does not have (colour space
// 2, camera-Y filter 2, Bayer-Y threshold 4) writing nothing. The third A
// register of a vertical IIR group is the next group's first B (for Bayer-Y
// filter 3 the camera-Y band-pass options): only two A registers are written.
TEST(FEStatsDrv, AFAndNoiseFilterFieldsTable) {
    using Regs = std::vector<std::pair<uint32_t, uint32_t>>;
    // One call with the registers to look at afterwards. Every register listed in want is first
    // set to fill, so listing a neighbour with the fill as its expected value checks that the call
    // left it alone.
    struct Row {
        const char* name;
        uint32_t fill;
        std::function<void(CFEStatsDrvRidez&)> call;
        Regs want;
    };
    constexpr uint32_t kOnes = 0xFFFFFFFF;
    // The negative coefficients check the width of the store: -1 must arrive as 0xFFFF and -2 as
    // 0xFFFE, not sign-extended into the upper half of the register.
    const int16_t h8[8] = {-1, 2, -3, 4, -5, 6, -7, 8}, v3[3] = {1, -2, 3}, a2[2] = {5, 6}, b3[3] = {7, 8, 9};
    // The 5 checks that an entry is cut to one bit. camY sets bits 2, 3 and 7, which is 0x8C. In
    // bayerY and viir the third and sixth entries are 1 yet have no bit in the result.
    const uint8_t camY[4] = {1, 1, 0, 5}, bayerY[6] = {1, 0, 1, 0, 1, 1}, viir[6] = {0, 1, 1, 1, 0, 1};
    // Per-window sum registers start at 0x20490, 4 bytes apart, so window 4 is 0x204A0 and window
    // 15 is 0x204CC. Mask 0x8001 must therefore change those of windows 0 and 15 and leave 0x20494
    // at zero. Rows filled with ones show field widths: the tile region row keeps 0xE000 in each
    // half, as the fields are 13 bits wide, and the corners 3, 5, 103 and 205 become 0, 4, 100 and
    // 204.
    const Row rows[] = {
        {"AFInSelSet(1)", 0, [](auto& d) { d.AFInSelSet(1); }, {{0x20050, 0x100}}},
        {"AFInSelSet(0) keeps", kOnes, [](auto& d) { d.AFInSelSet(0); }, {{0x20050, 0xFFFFFEFF}}},
        {"AFThdModeSet all", 0, [](auto& d) { d.AFThdModeSet(1, 1, 1, 1, 1, 1); }, {{0x20558, 0x45}}},
        {"AFThdModeSet b, d, e unused", 0, [](auto& d) { d.AFThdModeSet(0, 1, 0, 1, 1, 0); }, {{0x20558, 0}}},
        {"AFHorzFiltEnableSet", 0, [](auto& d) { d.AFHorzFiltEnableSet(1, 0, 1, 0); }, {{0x2055C, 0x50}}},
        {"AFBayerYBPFiltEnableSet", 0, [](auto& d) { d.AFBayerYBPFiltEnableSet(1, 1); }, {{0x2055C, 0x3000}}},
        {"AFBayerYFiltEnableSet", 0, [](auto& d) { d.AFBayerYFiltEnableSet(0, 1); }, {{0x2055C, 0x8000}}},
        {"AFCamYFiltEnableSet", 0, [](auto& d) { d.AFCamYFiltEnableSet(1, 0); }, {{0x2055C, 0x10000}}},
        {"AFLutEnable(1) clears the bypass", 1, [](auto& d) { d.AFLutEnable(true); }, {{0x20560, 0}}},
        {"AFLutEnable(0) sets it", 0, [](auto& d) { d.AFLutEnable(false); }, {{0x20560, 1}}},
        {"AFVNFConfig whole word", kOnes, [](auto& d) { d.AFVNFConfig(1, 0); }, {{0x205B8, 2}}},
        {"AFYBPConfigSet3", 0, [](auto& d) { d.AFYBPConfigSet3(3, 2, 1, 1); }, {{0x205BC, 0x3B}}},
        {"AFYBPConfigSet", 0, [](auto& d) { d.AFYBPConfigSet(1, 3, 1, 2); }, {{0x205BC, 0x2F00}}},
        {"AFYBPConfigSet2", 0, [](auto& d) { d.AFYBPConfigSet2(1, 2, 0, 3); }, {{0x205BC, 0xD4000}}},
        {"AFCamYBPConfigSet2", 0, [](auto& d) { d.AFCamYBPConfigSet2(2, 1); }, {{0x206C0, 6}}},
        {"AFCamYBPConfigSet", 0, [](auto& d) { d.AFCamYBPConfigSet(1, 0, 1, 0); }, {{0x206C0, 0x900}}},
        {"AFCamYOutputFunctionSet", 0, [&](auto& d) { d.AFCamYOutputFunctionSet(camY); }, {{0x20744, 0x8C}}},
        {"AFBayerYOutputFunctionSet", 0, [&](auto& d) { d.AFBayerYOutputFunctionSet(bayerY); }, {{0x20748, 0x200010}}},
        {"FIRBP_VIIR output function",
         0,
         [&](auto& d) { d.AFBayerY_FIRBP_VIIR_OutputFunctionSet(viir); },
         {{0x20748, 0x40008}}},
        {"AFHorzClipThresSet",
         0,
         [](auto& d) { d.AFHorzClipThresSet(10, 20, 30); },
         {{0x2081C, 20}, {0x20820, 10}, {0x20824, 30}, {0x20828, 20}}},
        {"AFHorzFiltThdSet",
         0,
         [](auto& d) { d.AFHorzFiltThdSet(1, 2, 3, 0x12345); },
         {{0x2074C, 1}, {0x20758, 0x12345}}},
        {"AFbayerYBPThdSet(3)", 0, [](auto& d) { d.AFbayerYBPThdSet(3, 77); }, {{0x20768, 77}, {0x2076C, 0}}},
        {"AFbayerYBPThdSet(4) writes nothing", 0, [](auto& d) { d.AFbayerYBPThdSet(4, 77); }, {{0x2076C, 0}}},
        {"AFcamYThdF0Set/F1Set",
         0,
         [](auto& d) { d.AFcamYThdF0Set(5), d.AFcamYThdF1Set(6); },
         {{0x2076C, 5}, {0x20770, 6}}},
        {"SetAFYBPHorizCoeff(1, 3)",
         0,
         [&](auto& d) { d.SetAFYBPHorizCoeff(1, 3, h8); },
         {{0x20644, 0xFFFF}, {0x20648, 2}, {0x20660, 8}}},
        {"SetAFYBPHorizCoeff(0, 1)",
         0,
         [&](auto& d) { d.SetAFYBPHorizCoeff(0, 1, h8); },
         {{0x206F0, 0xFFFF}, {0x2070C, 8}}},
        {"SetAFYBPHorizCoeff(2, 0) writes nothing",
         kOnes,
         [&](auto& d) { d.SetAFYBPHorizCoeff(2, 0, h8); },
         {{0x205C0, kOnes}, {0x206C4, kOnes}}},
        {"SetAFYBPHorizCoeff(0, 2) writes nothing",
         kOnes,
         [&](auto& d) { d.SetAFYBPHorizCoeff(0, 2, h8); },
         {{0x2071C, kOnes}, {0x20738, kOnes}}},
        {"SetAFYBPVertCoeff(1, 0)",
         0,
         [&](auto& d) { d.SetAFYBPVertCoeff(1, 0, v3); },
         {{0x205E0, 1}, {0x205E4, 0xFFFE}, {0x205E8, 3}}},
        {"SetAFYBPVertCoeff(0, 2) writes nothing",
         kOnes,
         [&](auto& d) { d.SetAFYBPVertCoeff(0, 2, v3); },
         {{0x2073C, kOnes}}},
        {"SetAFbayerYBPVCoeffA(1, 3): two registers",
         kOnes,
         [&](auto& d) { d.SetAFbayerYBPVCoeffA(1, 3, a2); },
         {{0x206B8, 5}, {0x206BC, 6}, {0x206C0, kOnes}}},
        {"SetAFbayerYBPVCoeffA(0, 1): two registers",
         kOnes,
         [&](auto& d) { d.SetAFbayerYBPVCoeffA(0, 1, a2); },
         {{0x2073C, 5}, {0x20740, 6}, {0x20744, kOnes}}},
        {"SetAFbayerYBPVCoeffB(0, 1)",
         0,
         [&](auto& d) { d.SetAFbayerYBPVCoeffB(0, 1, b3); },
         {{0x20730, 7}, {0x20734, 8}, {0x20738, 9}}},
        {"AFBayerYSumModeSet(4) keeps",
         kOnes,
         [](auto& d) { d.AFBayerYSumModeSet(4, 0, 2); },
         {{0x204A0, ~(3u << 12)}}},
        {"FIRBP sum mode(4)",
         0,
         [](auto& d) { d.AFBayerY_FIRBP_HIIR_VIIR_SumModeSet(4, 1, 1, 1, 0); },
         {{0x204A0, 1u << 10}}},
        {"AFCamYSumModeSet(15)", 0, [](auto& d) { d.AFCamYSumModeSet(15, 0, 1); }, {{0x204CC, 1u << 15}}},
        {"AFSumEnableSet: every window",
         0,
         [](auto& d) { d.AFSumEnableSet(true), d.AFCountCamYValidPixEnableSet(true); },
         {{0x20490, 0x9000000}, {0x204CC, 0x9000000}}},
        {"AFHorzFiltSumModeSet mask 0x8001",
         0,
         [](auto& d) { d.AFHorzFiltSumModeSet(0x8001, 1, 0, 0, 1); },
         {{0x20490, 9}, {0x20494, 0}, {0x204CC, 9}}},
        {"AF tile sum modes",
         0,
         [](auto& d) {
             // These five calls share one register, so each must keep the bits of those before it:
             // 0x2, then 0x1800, then 0x8000, then bits 24 and 25, together 0x3009802.
             d.AFTileConfigHorizSumModeSet(0, 1, 0, 0);
             d.AFTileConfigBayerYSumModeSet(1, 0, 1, 1, 0, 1);
             d.AFTileConfigCamYSumModeSet(0, 1);
             d.AFTileCountValidPixEnableSet(true);
             d.AFTileCountCamYValidPixEnableSet(true);
         },
         {{0x20834, 0x3009802}}},
        {"AFTileIntervalSet(16, 10): width at least 8",
         kOnes,
         [](auto& d) { d.AFTileIntervalSet(16, 10); },
         {{0x20840, 0xF000F000 | 16u << 16 | 8}}},
        {"AFTileIntervalSet(13, 13)", 0, [](auto& d) { d.AFTileIntervalSet(13, 13); }, {{0x20840, 12u << 16 | 12}}},
        {"AFTileRegisonSet rounds to 4, keeps",
         kOnes,
         [](auto& d) { d.AFTileRegisonSet(3, 5, 103, 205); },
         {{0x20838, 0xE004E000}, {0x2083C, 0xE0CCE064}}},
        {"AFTileOutSelectSet(2) / IntegralMode(0, on)",
         0,
         [](auto& d) { d.AFTileOutSelectSet(2), d.AFTileIntegralModeSet(0, true); },
         {{0x20844, 0x0073FF3F}, {0x20848, 0x0073FF3F}}},
        {"AFTileOutSelectSet(3) / IntegralMode(0, off)",
         kOnes,
         [](auto& d) { d.AFTileOutSelectSet(3), d.AFTileIntegralModeSet(0, false); },
         {{0x20844, 0}, {0x20848, 0}}},
        {"StatsBeVNFConfig on", kOnes, [](auto& d) { d.StatsBeVNFConfig(1, 1, 0, 1, 0); }, {{0x22C30, 0xA}}},
        {"StatsBeVNFConfig off: bypass", 0, [](auto& d) { d.StatsBeVNFConfig(0, 0, 0, 0, 0); }, {{0x22C30, 1}}},
        {"VNF max deviation, phi, denominator, clips",
         0,
         [](auto& d) {
             // Most of these arguments are too wide for their fields and must be cut: 14 keeps its
             // low three bits and becomes 6, 0x7FF becomes 0x3FF, 9 becomes 1 at bit 16, and
             // 0xFFFF becomes 0x7FFF.
             d.StatsBeVNFSetMemMaxStdY(14);
             d.StatsBeVNFSetPhiParam(0x7FF, 9);
             d.StatsBeVNFSetMinDenom(0xFFFF);
             d.StatsBeVNFSetClipMin(5);
             // 4096 is one past the largest 12-bit value and comes out as 0: the setter cuts the
             // argument and does not clamp it to 4095.
             d.StatsBeVNFSetClipMax(4096);
         },
         {{0x22C3C, 6}, {0x22DAC, 0x103FF}, {0x22DB0, 0x7FFF}, {0x22DB4, 5}, {0x22DB8, 0}}},
        {"StatsBeVNFSetCoeff keeps bits 8-30",
         0x12345600,
         [](auto& d) {
             uint8_t c[25] = {}, f[25] = {};
             // Entry 24 is the last one, at 0x22D48 + 4 * 24 = 0x22DA8. The coefficient goes in
             // the low byte and the low bit of the flag in bit 31, so 0x12345600 turns into
             // 0x923456AB.
             c[24] = 0xAB, f[24] = 3;
             d.StatsBeVNFSetCoeff(c, f);
         },
         {{0x22D48, 0x12345600}, {0x22DA8, 0x923456AB}}},
        {"VNF tables: 33 12-bit entries",
         kOnes,
         [](auto& d) {
             uint16_t t[33] = {};
             // The last entry, 32, sits 128 bytes after the first. The first table ends at
             // 0x22CC0, directly before the second at 0x22CC4, and the second ends directly before
             // the coefficients at 0x22D48, so one entry too many would overwrite a neighbour.
             t[0] = 0x1FFF, t[32] = 7;
             d.StatsBeVNFSetLUTStdY(t);
             d.StatsBeVNFSetLUTDotDetect(t);
         },
         {{0x22C40, 0xFFFFFFFF},
          {0x22CC0, 0xFFFFF007},
          {0x22CC4, 0xFFFFFFFF},
          {0x22D44, 0xFFFFF007},
          {0x22D48, kOnes}}},
    };
    Camera c;
    auto& isp = c.board.isp();
    c.run([&] {
        CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
        for (const Row& r : rows) {
            // Filled again for each row because the rows share one camera and one driver, and
            // several of them touch the same registers.
            for (const auto& [reg, v] : r.want) isp.poke(kS0 + reg, r.fill);
            r.call(drv);
            for (const auto& [reg, v] : r.want) EXPECT_EQ(isp.reg(kS0 + reg), v) << r.name << " at " << std::hex << reg;
        }
    });
}

// The AF setters whose arguments are fields of one register, each argument
// at the bits the block's register table gives it (bit -1: not used). Each
// runs from an all-zeros and an all-ones register with argument patterns
// in which every two arguments differ at least once and two-bit fields take
// 1, 2 and 3, so a moved, swapped, dropped or unmasked field shows.
TEST(FEStatsDrv, AFFieldSettersPlaceEveryArgument) {
    using V = const uint8_t*;
    // Where one argument belongs in the register: its lowest bit and its width in bits.
    struct F {
        int bit;
        unsigned width;
    };
    // One setter with the place of each of its arguments, in call order. whole marks a setter that
    // replaces the entire register, so none of the fill may survive.
    struct Setter {
        const char* name;
        uint32_t reg;
        bool whole;
        std::vector<F> fields;
        std::function<void(CFEStatsDrvRidez&, V)> call;
    };
    // Window 5 stands in for the per-window registers. Setters that take a mask are given only
    // that window's bit, and setters without a window argument are checked on this register too.
    constexpr uint32_t kWin5 = 0x20490 + 4 * 5;
    // An unused argument still receives pattern values, so a setter that let it reach the register
    // would fail.
    const F u = {-1, 1};
    const Setter setters[] = {
        {"AFInSelSet", 0x20050, false, {{8, 1}}, [](auto& d, V v) { d.AFInSelSet(v[0]); }},
        {"AFThdModeSet",
         0x20558,
         false,
         {{0, 1}, u, {2, 1}, u, u, {6, 1}},
         [](auto& d, V v) { d.AFThdModeSet(v[0], v[1], v[2], v[3], v[4], v[5]); }},
        {"AFHorzFiltEnableSet",
         0x2055C,
         false,
         {{4, 1}, {5, 1}, {6, 1}, {7, 1}},
         [](auto& d, V v) { d.AFHorzFiltEnableSet(v[0], v[1], v[2], v[3]); }},
        {"AFBayerYBPFiltEnableSet",
         0x2055C,
         false,
         {{12, 1}, {13, 1}},
         [](auto& d, V v) { d.AFBayerYBPFiltEnableSet(v[0], v[1]); }},
        {"AFBayerYFiltEnableSet",
         0x2055C,
         false,
         {{14, 1}, {15, 1}},
         [](auto& d, V v) { d.AFBayerYFiltEnableSet(v[0], v[1]); }},
        {"AFCamYFiltEnableSet",
         0x2055C,
         false,
         {{16, 1}, {17, 1}},
         [](auto& d, V v) { d.AFCamYFiltEnableSet(v[0], v[1]); }},
        {"AFVNFConfig", 0x205B8, true, {{1, 1}, {0, 1}}, [](auto& d, V v) { d.AFVNFConfig(v[0], v[1]); }},
        {"AFYBPConfigSet3",
         0x205BC,
         false,
         {{0, 2}, {2, 2}, {4, 1}, {5, 1}},
         [](auto& d, V v) { d.AFYBPConfigSet3(v[0], v[1], v[2], v[3]); }},
        {"AFYBPConfigSet",
         0x205BC,
         false,
         {{8, 1}, {9, 2}, {11, 1}, {12, 2}},
         [](auto& d, V v) { d.AFYBPConfigSet(v[0], v[1], v[2], v[3]); }},
        {"AFYBPConfigSet2",
         0x205BC,
         false,
         {{14, 1}, {15, 2}, {17, 1}, {18, 2}},
         [](auto& d, V v) { d.AFYBPConfigSet2(v[0], v[1], v[2], v[3]); }},
        {"AFCamYBPConfigSet2",
         0x206C0,
         false,
         {{0, 2}, {2, 1}},
         [](auto& d, V v) { d.AFCamYBPConfigSet2(v[0], v[1]); }},
        {"AFCamYBPConfigSet",
         0x206C0,
         false,
         {{8, 1}, {9, 2}, {11, 1}, {12, 2}},
         [](auto& d, V v) { d.AFCamYBPConfigSet(v[0], v[1], v[2], v[3]); }},
        {"AFCamYOutputFunctionSet",
         0x20744,
         false,
         {{2, 1}, {3, 1}, {6, 1}, {7, 1}},
         [](auto& d, V v) { d.AFCamYOutputFunctionSet(v); }},
        {"AFBayerY_FIRBP_VIIR_OutputFunctionSet",
         0x20748,
         false,
         {{2, 1}, {3, 1}, u, {18, 1}, {19, 1}, u},
         [](auto& d, V v) { d.AFBayerY_FIRBP_VIIR_OutputFunctionSet(v); }},
        {"AFBayerYOutputFunctionSet",
         0x20748,
         false,
         {{4, 1}, {5, 1}, u, {20, 1}, {21, 1}, u},
         [](auto& d, V v) { d.AFBayerYOutputFunctionSet(v); }},
        {"AFHorzFiltSumModeSet(window 5)",
         kWin5,
         false,
         {{0, 1}, {1, 1}, {2, 1}, {3, 1}},
         [](auto& d, V v) { d.AFHorzFiltSumModeSet(1u << 5, v[0], v[1], v[2], v[3]); }},
        {"AFBayerY_FIRBP_HIIR_VIIR_SumModeSet(5)",
         kWin5,
         false,
         {u, u, {10, 1}, {11, 1}},
         [](auto& d, V v) { d.AFBayerY_FIRBP_HIIR_VIIR_SumModeSet(5, v[0], v[1], v[2], v[3]); }},
        {"AFBayerYSumModeSet(5)",
         kWin5,
         false,
         {{12, 1}, {13, 1}},
         [](auto& d, V v) { d.AFBayerYSumModeSet(5, v[0], v[1]); }},
        {"AFCamYSumModeSet(5)",
         kWin5,
         false,
         {{14, 1}, {15, 1}},
         [](auto& d, V v) { d.AFCamYSumModeSet(5, v[0], v[1]); }},
        {"AFSumEnableSet(window 5)", kWin5, false, {{24, 1}}, [](auto& d, V v) { d.AFSumEnableSet(v[0]); }},
        {"AFSum2EnableSet(window 5)", kWin5, false, {{25, 1}}, [](auto& d, V v) { d.AFSum2EnableSet(v[0]); }},
        {"AFCountValidPixEnableSet(window 5)",
         kWin5,
         false,
         {{26, 1}},
         [](auto& d, V v) { d.AFCountValidPixEnableSet(v[0]); }},
        {"AFCountCamYValidPixEnableSet(window 5)",
         kWin5,
         false,
         {{27, 1}},
         [](auto& d, V v) { d.AFCountCamYValidPixEnableSet(v[0]); }},
        {"AFTileCountValidPixEnableSet",
         0x20834,
         false,
         {{24, 1}},
         [](auto& d, V v) { d.AFTileCountValidPixEnableSet(v[0]); }},
        {"AFTileCountCamYValidPixEnableSet",
         0x20834,
         false,
         {{25, 1}},
         [](auto& d, V v) { d.AFTileCountCamYValidPixEnableSet(v[0]); }},
        {"AFTileConfigHorizSumModeSet",
         0x20834,
         false,
         {{0, 1}, {1, 1}, {2, 1}, {3, 1}},
         [](auto& d, V v) { d.AFTileConfigHorizSumModeSet(v[0], v[1], v[2], v[3]); }},
        {"AFTileConfigBayerYSumModeSet",
         0x20834,
         false,
         {{12, 1}, {13, 1}, u, u, {10, 1}, {11, 1}},
         [](auto& d, V v) { d.AFTileConfigBayerYSumModeSet(v[0], v[1], v[2], v[3], v[4], v[5]); }},
        {"AFTileConfigCamYSumModeSet",
         0x20834,
         false,
         {{14, 1}, {15, 1}},
         [](auto& d, V v) { d.AFTileConfigCamYSumModeSet(v[0], v[1]); }},
    };
    // Pattern p < 3: argument i is all ones where bit p of i + 1 is set;
    // pattern 3: argument i is i + 1 cut to its width.
    auto argument = [](uint32_t p, uint32_t i, unsigned width) {
        const uint32_t ones = (1u << width) - 1;
        // Taking i + 1 gives six arguments the codes 1 to 6, no two alike in binary, so any two
        // differ in at least one of patterns 0 to 2. Arguments 0 and 2, for instance, are 001 and
        // 011 and differ in pattern 1. In pattern 3 the first three two-bit positions would get 1,
        // 2 and 3, and the fourth 4 & 3 = 0.
        return p < 3 ? ((i + 1) >> p & 1) * ones : (i + 1) & ones;
    };
    Camera c;
    auto& isp = c.board.isp();
    c.run([&] {
        CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
        for (const Setter& s : setters)
            for (uint32_t p = 0; p < 4; ++p)
                for (uint32_t fill : {0u, 0xFFFFFFFFu}) {
                    // Six entries is the longest argument list in the table. Setters that take an
                    // array get this buffer itself, the others its single values.
                    uint8_t v[6] = {};
                    uint32_t mask = 0, value = 0;
                    for (uint32_t i = 0; i < s.fields.size(); ++i) {
                        const F& f = s.fields[i];
                        v[i] = static_cast<uint8_t>(argument(p, i, f.width));
                        // Skipped only after v[i] has been set: the setter sees the value, but the
                        // expected register does not include it.
                        if (f.bit < 0) continue;
                        mask |= ((1u << f.width) - 1) << f.bit;
                        value |= uint32_t{v[i]} << f.bit;
                    }
                    isp.poke(kS0 + s.reg, fill);
                    s.call(drv, v);
                    // Bits outside the fields must keep the fill. For AFThdModeSet with pattern 0
                    // the value is 0x5 and the mask 0x45, so starting from all ones the register
                    // must read 0xFFFFFFBF.
                    const uint32_t want = s.whole ? value : (fill & ~mask) | value;
                    EXPECT_EQ(isp.reg(kS0 + s.reg), want) << s.name << " pattern " << p << " from " << std::hex << fill;
                }
    });
}

// The AF look-up table through its table port (12 for block 0, 19 for
// block 1): entries from the first, never past entry 256, read back the
// same way.
TEST(FEStatsDrv, AFLutGoesThroughItsTablePort) {
    Camera c;
    auto& ports = c.board.table_ports();
    uint32_t back[3] = {};
    c.run([&] {
        CFEStatsDrvRidez a("StatsA", nullptr, 0, 0), b("StatsB", nullptr, 1, 0);
        // Entry 2 is all ones to show that the port carries the full 32 bits.
        uint32_t t[5] = {1, 2, 0xFFFFFFFF, 4, 5};
        a.AFLutMemAccess(t, 0, 3, true);
        // Five entries are asked for, but 256 is the last, so only t[0] and t[1] are written.
        a.AFLutMemAccess(t, 255, 5, true);  // entries 255 and 256 only
        // The start is already past the end, so the call must write nothing at all.
        a.AFLutMemAccess(t, 257, 1, true);
        b.AFLutMemAccess(t + 3, 10, 2, true);
        // The final argument chooses the direction: false reads into the buffer. Entries 1 and 2
        // were written above, while entry 3 was not and reads as zero.
        a.AFLutMemAccess(back, 1, 3, false);
    });
    EXPECT_EQ(ports.entry(0, 12, 0, 0), 1u);
    EXPECT_EQ(ports.entry(0, 12, 0, 2), 0xFFFFFFFFu);
    EXPECT_EQ(ports.entry(0, 12, 0, 255), 1u);
    EXPECT_EQ(ports.entry(0, 12, 0, 256), 2u);
    EXPECT_EQ(ports.entry(0, 12, 0, 3), 0u);
    // Three writes from the first call and two from the second make five. The count shows that
    // entries past the end are dropped before they reach the port.
    EXPECT_EQ(ports.data_writes(0, 12), 5u);
    EXPECT_EQ((std::vector<uint32_t>{ports.entry(0, 19, 0, 10), ports.entry(0, 19, 0, 11)}),
              (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ((std::vector<uint32_t>(back, back + 3)), (std::vector<uint32_t>{2, 0xFFFFFFFF, 0}));
}

}  // namespace
}  // namespace camtest
