// The back-end drivers' register fields, read back from a working image at
// the absolute offsets of their blocks.
#include "camera/blocksetup/be_drivers.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "camera/pdaf/pdaf_isp_images.h"
#include "camera/blocksetup/raw_setups.h"
#include "camera/engine/tests/engine_rig.h"
#include "camera/flow/services/noise_model.h"
#include "framework/tests/capture.h"

namespace camtest {
namespace {

// Block bases of the gain stage and the lens shading within the image. The tests add byte offsets
// to them, and a per-channel register lies 4 bytes after the one before, so kWbg + 36 + 12 is
// channel 3 of the group that starts at 36.
constexpr uint32_t kWbg = CISPRawProcDrvRidez::kWbg, kLsc = CISPRawProcDrvRidez::kLsc;

// Results are copied into locals inside the lambda and compared after it has returned. Gains sit
// at +20 + 4n for channels 1 and 2, input offsets at +36 + 4n, output offsets at +52 + 4n, low
// clips at +68 and high clips at +84. Each value is chosen to overflow its field or to show which
// write wins.
TEST(BlockDrivers, GainOffsetClipFieldsOfTheWhiteBalanceStage) {
    Engine e;
    uint32_t shiftFirst = 0, gainFirst = 0, in = 0, out = 0, low = 0, high = 0, ctl = 0;
    int32_t lowBack = 0;
    uint32_t highBack = 0, rect[4] = {};
    uint16_t gains[4] = {};
    e.run([&] {
        auto* img = Engine::image("W");
        CISPRawProcDrvRidez raw("Raw", nullptr, img);
        CISPGOCDrvRidez& wbg = *raw.WBGGet();
        wbg.GainShiftSet(1, 3);
        wbg.GainSet(1, 0x400);  // the gain is the whole word: the shift goes
        shiftFirst = img->ReadRawReg(kWbg + 24);
        // Channel 2 takes the calls in the opposite order to channel 1. GainSet replaces the whole
        // word, so a shift lasts only when it is set after the gain; here 11 modulo 8 leaves 3 in
        // the bits from 20 up, giving 0x400 | 3 << 20.
        wbg.GainSet(2, 0x400);
        wbg.GainShiftSet(2, 11);  // modulo 8
        gainFirst = img->ReadRawReg(kWbg + 28);
        // The offsets are 17-bit two's complement. 0x3FFFF loses its top bit and reads 0x1FFFF,
        // and -8448 becomes 0x20000 - 0x2100 = 0x1DF00. The register holds no sign extension, so a
        // reader must restore it.
        wbg.OffsetsSet(3, 0x3FFFF, static_cast<uint32_t>(-8448));
        in = img->ReadRawReg(kWbg + 36 + 12), out = img->ReadRawReg(kWbg + 52 + 12);
        wbg.ClipsSet(0, static_cast<uint32_t>(-1), 0x1FFFF);
        low = img->ReadRawReg(kWbg + 68), high = img->ReadRawReg(kWbg + 84);
        // ClipsGet undoes the packing: the 17-bit 0x1FFFF comes back as -1 because the low clip is
        // signed, while the high clip comes back unsigned as 65535.
        wbg.ClipsGet(0, lowBack, highBack);
        // Bit 0 of the control word is a bypass, so switching the stage off sets it. The lens
        // shading test shows the same polarity from the other side: Enable(true) reads back 0.
        wbg.Enable(false);
        ctl = img->ReadRawReg(kWbg);
        wbg.RegionSet(10, 20, 8200, 100);  // 13-bit corners
        wbg.RegionGet(rect);
        wbg.GainGet(gains);
        delete img;
    });
    // Checked before the values, because locals that the lambda did not fill would still hold
    // their starting values and the comparisons below would then say nothing about the drivers.
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(shiftFirst, 0x400u);
    EXPECT_EQ(gainFirst, 0x400u | 3u << 20);
    EXPECT_EQ(in, 0x1FFFFu);
    EXPECT_EQ(out, 0x1DF00u);
    EXPECT_EQ(low, 0x1FFFFu);
    EXPECT_EQ(high, 0xFFFFu);
    EXPECT_EQ(lowBack, -1);
    EXPECT_EQ(highBack, 65535u);
    EXPECT_EQ(ctl & 1, 1u);
    EXPECT_EQ(rect[0], 10u);
    // RegionSet takes corners and RegionGet returns origin and size. The right corner 8200 wraps
    // to 8 in 13 bits, left of the start at 10, so the width is the unsigned 8 - 10 = 0xFFFFFFFE.
    // No clamp hides an inverted region.
    EXPECT_EQ(rect[2], (8200u & 0x1FFF) - 10u);
    EXPECT_EQ(gains[1], 0x400u);
    EXPECT_EQ(gains[2], 0x400u);
}

TEST(BlockDrivers, LensShadingGridFields) {
    Engine e;
    uint32_t spacing = 0, offsets[2] = {}, intervals[2] = {}, pix = 0, ctl = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        CISPRawProcDrvRidez raw("Raw", nullptr, img);
        CISPLSCDrvRidez& lsc = *raw.LSCGet();
        // Both arguments are too large for their fields: the low two bits of 5 and 6 are 1 and 2,
        // which gives 1 | 2 << 16 = 0x20001. The first argument lands in the low half.
        lsc.GridSpacingSet(5, 6);
        // The first offset is cut to 29 bits, 0x1FFFFFFF. The interval in the next call,
        // 0x12345678, already fits in 29 bits and so must come back unchanged.
        lsc.GridOffsetSet(0xFFFFFFFF, 7);
        lsc.GridIntervalSet(0x12345678, 9);
        // The first-pixel code is taken modulo 4, so 6 is written as 2. The HRD kernels treat an
        // out-of-range code differently; see the 7 in their test.
        lsc.ConfigFirstPix(6);
        lsc.Enable(true);
        spacing = img->ReadRawReg(kLsc + 32);
        offsets[0] = img->ReadRawReg(kLsc + 36), offsets[1] = img->ReadRawReg(kLsc + 40);
        intervals[0] = img->ReadRawReg(kLsc + 24), intervals[1] = img->ReadRawReg(kLsc + 28);
        pix = img->ReadRawReg(kLsc + 20);
        ctl = img->ReadRawReg(kLsc);
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(spacing, 0x20001u);
    EXPECT_EQ(offsets[0], 0x1FFFFFFFu);
    EXPECT_EQ(offsets[1], 7u);
    EXPECT_EQ(intervals[0], 0x12345678u);
    EXPECT_EQ(intervals[1], 9u);
    EXPECT_EQ(pix, 2u);
    EXPECT_EQ(ctl & 1, 0u);
}

TEST(BlockDrivers, SubDriversSitAtTheirBlocksBases) {
    Engine e;
    std::string names[5];
    uint32_t bases[10] = {};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            // The drivers live in an inner block, so they are destroyed before the image they were
            // given is deleted below. Names and bases are copied out for the same reason: the
            // sub-drivers come from their owners and must not be used after them.
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            CISPFEStatsDrvRidez unit("St", nullptr, img, CISPFEStatsDrvRidez::kUnit1);
            names[0] = raw.RawScaleGet(0)->Name(), names[1] = raw.RawScaleGet(1)->Name();
            names[2] = raw.BLCGet(1)->Name(), names[3] = unit.GetAFIBLCDrv()->Name();
            bases[0] = raw.BLCGet(0)->Base(), bases[1] = raw.BLCGet(1)->Base();
            bases[2] = raw.WBGGet()->Base(), bases[3] = raw.LSCGet()->Base();
            bases[4] = unit.GetBLCDrv()->Base(), bases[5] = unit.GetIBLCDrv()->Base();
            bases[6] = unit.GetAFIBLCDrv()->Base(), bases[7] = unit.GetLSCDrv()->Base();
            bases[8] = unit.GetPDPDrv()->Base();
            CISPVisionStatsDrvRidez vis("VisStatsDrv4", nullptr, img);
            // The hue map's name is built from its owner's, "VisStatsDrv4" plus "HueMap". The
            // other names read here are fixed and do not change with the owner's "Raw" or "St".
            names[4] = vis.GetHueMapDrv()->Name(), bases[9] = vis.GetHueMapDrv()->Base();
            // There is a black level driver for each of the two scalers, and the index past them
            // yields null, so callers that loop over the scalers can test the pointer. A non-fatal
            // EXPECT is fine here since it does not leave the lambda early.
            EXPECT_EQ(raw.BLCGet(2), nullptr);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(names[0], "RSCL0");
    EXPECT_EQ(names[1], "RSCL1");
    EXPECT_EQ(names[2], "BLC");
    EXPECT_EQ(names[3], "AFIBLC");
    EXPECT_EQ(names[4], "VisStatsDrv4HueMap");
    // In the order of the bases array. The two scalers' black level blocks share the offset 0x220
    // and lie 0x10000 apart, the same distance as between the scalers themselves.
    const uint32_t want[] = {0x1A0220, 0x1B0220, 0x1C0608, 0x1C0588, 0x130254,
                             0x130C50, 0x1309A8, 0x130A30, 0x130094, 0x30000};
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(bases[i], want[i]) << i;
}

// A colour driver starts its block from the values after reset: the
// matrix stages bypassed, gamma, CSC and the histograms on, the LTM word
// with its curves off, the families' gains, clips and the BT.601 matrix.
TEST(BlockDrivers, AColourDriverStartsItsBlockAtItsResetValues) {
    Engine e;
    struct Want {
        uint32_t reg, value;
    };
    // Register and value after construction. An entry of 0 or 1 is, bar two registers, a flag
    // compared on its lowest bit; the rest are whole words, so a bit left over from the earlier
    // contents would fail the comparison.
    const Want want[] = {
        {0x240364, 1},       {0x2403C8, 1},      {0x240444, 1},      {0x24048C, 1},      {0x2404F0, 0},
        {0x240604, 0},       {0x240680, 1},      {0x250538, 1},      {0x240148, 0x2CA200}, {0x240310, 0x201},
        {0x2402E4, 0x10201}, {0x2402F8, 0x10001}, {0x240370, 0x1559}, {0x2403A0, 0xFFFF}, {0x24041C, 0xFFFF},
        {0x240424, 0xFFFF},  {0x2403E0, 0},       {0x24061C, 0x04C8}, {0x24063C, 0xFEB3}, {0x240498, 0},
        {0x240058, 0x125E},  {0x2400E4, 0x1000},  {0x240154, 0x02520420}, {0x250584, 0x01E00280},
        {0x2401AC, 0x2AAAAAB}, {0x2401C4, 0x200020}, {0x240228, 0x369D037}, {0x24023C, 0x20000},
        {0x24051C, 0x100},   {0x24034C, 0x200},   {0x240320, 0x600080}, {0x24030C, 0x555555},
        {0x250004, 0x01E00280}, {0x25001C, 5},     {0x250034, 0x12345678},
    };
    std::vector<uint32_t> got;
    e.run([&] {
        auto* img = Engine::image("W");
        // The registers are dirtied before the driver exists because its constructor does the
        // reset. The pattern has bit 0 clear, so a bypass bit that reads 1 afterwards was set by
        // the constructor, and its mixed upper bits show up in a word that was not fully written.
        for (const Want& w : want) img->WriteRawReg(0, w.reg, 0xA5A5A5A4);  // whatever the image held
        CISPCLRProcDrvRidez clr("Clr", nullptr, img);
        for (const Want& w : want) got.push_back(img->ReadRawReg(w.reg));
        delete img;
    });
    ASSERT_TRUE(e.ready);
    ASSERT_EQ(got.size(), sizeof want / sizeof want[0]);
    for (size_t i = 0; i < got.size(); ++i) {
        // Bits: only bit 0 (and 18 of 0x250538) is the driver's.
        const bool bit = want[i].value <= 1 && want[i].reg != 0x2403E0 && want[i].reg != 0x240498;
        // Flags are masked because the pattern written beforehand may survive in the bits above
        // them. The two registers excepted in the condition also want 0, but as a full word, so
        // they go through the unmasked comparison.
        EXPECT_EQ(bit ? got[i] & 1 : got[i], want[i].value) << std::hex << want[i].reg;
    }
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The statistics unit's interval register and aligned corner pairs: a
// horizontal step of 0 or 10 writes 8, 12 writes 12, both rounded down to
// 4; a window start x of 3 writes 0; the bits beside the fields are kept.
TEST(BlockDrivers, StatisticsIntervalAndAlignedCornersKeepTheOtherBits) {
    Engine e;
    std::vector<uint32_t> got;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            constexpr uint32_t base = CISPFEStatsDrvRidez::kUnit1;
            CISPFEStatsDrvRidez s("S", nullptr, img, base);
            // The two interval fields are 12 bits wide, so 0xF000F000 marks the bits beside them.
            // They must survive the three writes that follow, which replace the fields but not
            // these marks.
            img->WriteRawReg(0, base + 0x20480, 0xF000F000u);
            for (uint16_t x : {0, 10, 12}) {
                // The vertical step comes first in the call yet lands in the high half: 14 rounds
                // down to 12, stored as 12 << 16. The horizontal step has a floor of 8, so 0 gives
                // 8, 10 rounds down to 8, and 12 stays 12.
                s.TileIntervalSet(14, x);
                got.push_back(img->ReadRawReg(base + 0x20480));
            }
            img->WriteRawReg(0, base + 0x20434, 0xE000E000u);
            // The corners 3, 7 and 643, 481 round down to multiples of 4: 0, 4 and 640, 480. The
            // start register was marked beforehand and is compared whole; the end register was
            // not, so its bits beside the two 13-bit fields are masked off.
            s.AWBAEWindowCongfig(0, 3, 7, 643, 481);
            got.push_back(img->ReadRawReg(base + 0x20434));
            got.push_back(img->ReadRawReg(base + 0x20454) & 0x1FFF1FFFu);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(got, (std::vector<uint32_t>{0xF000F000u | 8u | 12u << 16, 0xF000F000u | 8u | 12u << 16,
                                          0xF000F000u | 12u | 12u << 16, 0xE000E000u | 0u | 4u << 16,
                                          640u | 480u << 16}));
}

// AF window corners and the plain region pairs (thumbnails, local
// histogram, decimation window) are written unrounded, the AF tile grid and
// the other regions rounded down to 4; the bits beside the fields are kept.
// The AF tile output and integral words are whole words.
TEST(BlockDrivers, StatisticsPlainAndAlignedRegionPairs) {
    struct Case {
        const char* what;
        uint32_t start, end;
        // A pointer to member lets one loop drive seven setters with the same four corner
        // arguments. A new region setter needs one more row here, with its start and end offsets
        // from the unit's base and whether it rounds.
        void (CISPFEStatsDrvRidez::*set)(uint32_t, uint32_t, uint32_t, uint32_t);
        bool rounded;
    };
    const Case cases[] = {
        {"AF tile region", 0x20838, 0x2083C, &CISPFEStatsDrvRidez::AFTileRegisonSet, true},
        {"colour histogram", 0x20190, 0x20194, &CISPFEStatsDrvRidez::ColorHistogramRegionSet, true},
        {"row sums", 0x20488, 0x2048C, &CISPFEStatsDrvRidez::LumaRowSumRegionSet, true},
        {"histogram", 0x207C0, 0x207C4, &CISPFEStatsDrvRidez::HistogramRegionSet, true},
        {"thumbnails", 0x20940, 0x20944, &CISPFEStatsDrvRidez::ThumbnailRegionSet, false},
        {"local histogram", 0x20958, 0x2095C, &CISPFEStatsDrvRidez::LocalHistRegionSet, false},
        {"decimation window", 0x244, 0x248, &CISPFEStatsDrvRidez::SDECRegionSet, false},
    };
    // Corners are 13 bits in each half of the word, so these are the three bits above each of
    // them.
    constexpr uint32_t kKept = 0xE000E000u;
    Engine e;
    std::vector<std::string> wrong;
    uint32_t afStart = 0, afEnd = 0, interval = 0, out = 0, integral = 1;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            constexpr uint32_t base = CISPFEStatsDrvRidez::kUnit1;
            CISPFEStatsDrvRidez s("S", nullptr, img, base);
            for (const Case& c : cases) {
                img->WriteRawReg(0, base + c.start, kKept), img->WriteRawReg(0, base + c.end, kKept);
                (s.*c.set)(3, 7, 643, 481);
                // One input serves both kinds of setter. Rounded, 3, 7 becomes 0, 4 and 643, 481
                // becomes 640, 480; unrounded they arrive as given. The inputs are deliberately
                // not multiples of 4, otherwise the two kinds could not be told apart.
                const uint32_t want0 = kKept | (c.rounded ? 0u | 4u << 16 : 3u | 7u << 16);
                const uint32_t want1 = kKept | (c.rounded ? 640u | 480u << 16 : 643u | 481u << 16);
                if (img->ReadRawReg(base + c.start) != want0 || img->ReadRawReg(base + c.end) != want1)
                    wrong.push_back(c.what);
            }
            img->WriteRawReg(0, base + 0x204D8, kKept);
            s.AFWindowCongfig(2, 3, 7, 8195, 9);  // x and y modulo 8192
            afStart = img->ReadRawReg(base + 0x204D8), afEnd = img->ReadRawReg(base + 0x20518) & 0x1FFF1FFFu;
            // Same argument order and rounding as the other tile interval: the vertical 14 becomes
            // 12 in the high half, the horizontal 10 becomes 8 in the low half.
            s.AFTileIntervalSet(14, 10);
            interval = img->ReadRawReg(base + 0x20840) & 0x0FFF0FFFu;
            s.AFTileOutSelectSet(1);
            s.AFTileIntegralModeSet(1, true);
            s.AFTileIntegralModeSet(2, false);
            // The integral word is read after both mode calls and must be 0, so a mode switched on
            // for one selection does not linger once another is switched off. The local starts at
            // 1 so that this 0 has to come from the register.
            out = img->ReadRawReg(base + 0x20844), integral = img->ReadRawReg(base + 0x20848);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    // The message names the first failing region. The streamed operand is evaluated only when the
    // check fails, which is when the vector has an element to return.
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    EXPECT_EQ(afStart, kKept | 3u | 7u << 16);
    EXPECT_EQ(afEnd, 3u | 9u << 16);
    EXPECT_EQ(interval, 8u | 12u << 16);
    EXPECT_EQ(out, 0x0073FF3Fu);
    EXPECT_EQ(integral, 0u);
}

// The chromatic-aberration grid over a crop: cells across and down, the
// first column and row, the 16-bit start and the weights' row field, on
// the second scaler's registers for RSCL1; the filter-and-scale ratio.
TEST(BlockDrivers, RawScalerCarGridAndFilterScale) {
    struct Case {
        uint32_t rect[4], width, height;
        uint16_t out[4];
        uint32_t startX, grid;
    };
    // The numbers fit cells of 32 pixels, with the crop cut at the frame's edge. Second case: x
    // runs from 40 to 1040, cells 1 to 33, and one more edge gives 33 columns. The outputs count
    // columns double, hence 66 cells and first column 2. Third case: 4000 + 500 is cut to 4032,
    // leaving 125 to 126 and so 2 columns. The start is x times 2048, which is 65536 / 32.
    const Case cases[] = {
        {{0, 0, 4032, 3024}, 4032, 3024, {254, 96, 0, 0}, 0, 127u | 96u << 16},
        {{40, 0, 1000, 64}, 4032, 3024, {66, 3, 2, 0}, 81920, 33u | 3u << 16},
        {{4000, 3000, 500, 500}, 4032, 3024, {4, 3, 250, 93}, 4000u * 2048, 2u | 3u << 16},
    };
    Engine e;
    std::vector<std::vector<uint32_t>> regs;
    std::vector<std::array<uint16_t, 4>> outs;
    uint32_t fhs[3] = {}, second = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            for (const Case& c : cases) {
                std::array<uint16_t, 4> o{};
                raw.RawScaleGet(0)->SetCARConfig(c.rect, c.width, c.height, &o[0], &o[1], &o[2], &o[3]);
                outs.push_back(o);
                regs.push_back({img->ReadRawReg(0x1A0A54), img->ReadRawReg(0x1A0A5C), img->ReadRawReg(0x1A0A4C),
                                img->ReadRawReg(0x1A09BC + 4 * 7), img->ReadRawReg(0x1A0A48)});
            }
            // The four outputs are optional, so null is passed for each. The same crop as the
            // first case must then give the same grid word at the second scaler's address, 0x10000
            // further on.
            raw.RawScaleGet(1)->SetCARConfig(cases[0].rect, 4032, 3024, nullptr, nullptr, nullptr, nullptr);
            second = img->ReadRawReg(0x1B0A5C);
            // The ratio is input over output with 16 fractional bits: 4000 / 2000 is 2.0, or
            // 131072. The later call with an output of 0 must write 0 over it instead of dividing.
            raw.RawScaleGet(0)->FHSConfig(4000, 2000);
            fhs[0] = img->ReadRawReg(0x1A0AD0), fhs[1] = img->ReadRawReg(0x1A0A68 + 0x14 * 3 + 8);
            raw.RawScaleGet(0)->FHSConfig(4000, 0);
            fhs[2] = img->ReadRawReg(0x1A0AD0);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    ASSERT_EQ(outs.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < outs.size(); ++i) {
        const Case& c = cases[i];
        for (int k = 0; k < 4; ++k) EXPECT_EQ(outs[i][k], c.out[k]) << i << " output " << k;
        EXPECT_EQ(regs[i][0], c.startX) << i;
        EXPECT_EQ(regs[i][1], c.grid) << i;
        EXPECT_EQ(regs[i][2], 0x08000000u) << i;
        // Four taps make a phase, so register 7 is phase 1's last. The tap takes the low 14 bits
        // in two's complement, where -113 is 16271, and the grid's row count is repeated from bit
        // 16 up. Weights therefore have to be rewritten when the crop changes the rows.
        EXPECT_EQ(regs[i][3], (static_cast<uint32_t>(-113) & 0x3FFF) | (c.grid >> 16) << 16) << i;  // phase 1's fourth tap
        EXPECT_EQ(regs[i][4], (static_cast<uint32_t>(-256) & 0x3FFF) | (c.grid >> 16) << 16) << i;
    }
    EXPECT_EQ(second, 127u | 96u << 16);
    EXPECT_EQ(fhs[0], 131072u);
    EXPECT_EQ(fhs[1], static_cast<uint16_t>(-1024));
    EXPECT_EQ(fhs[2], 0u);
}

// The vertical IIR's A coefficients take two registers of their group:
// the next group's first B register (and, behind Bayer-Y filter 3, the
// camera-Y group) keep their values; a filter the space lacks writes
// nothing.
TEST(BlockDrivers, StatisticsIirCoefficientsStayInTheirGroup) {
    constexpr uint32_t kUnit = CISPFEStatsDrvRidez::kUnit0, kKept = 0x5A5A;
    Engine e;
    std::vector<uint32_t> after;
    int16_t back[2] = {};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPFEStatsDrvRidez stats("Stats", nullptr, img, kUnit);
            // A filter's group is five registers, 0x14 bytes: three B coefficients, then two A
            // coefficients. Offset 0x14 from a group is therefore the next group's first B, which
            // a third register written for A would overwrite.
            for (uint32_t f = 0; f < 4; ++f) img->WriteRawReg(0, kUnit + 0x20670 + 0x14 * f + 0x14, kKept);
            img->WriteRawReg(0, kUnit + 0x2071C, kKept);
            const int16_t a[2] = {-3, 7}, b[3] = {1, 2, 3};
            for (uint32_t f = 0; f < 4; ++f) stats.SetAFbayerYBPVCoeffA(1, f, a);
            stats.SetAFbayerYBPVCoeffB(0, 2, b);  // camera-Y has filters 0 and 1
            stats.SetAFbayerYBPVCoeffA(2, 0, a);
            for (uint32_t f = 0; f < 4; ++f) after.push_back(img->ReadRawReg(kUnit + 0x20670 + 0x14 * f + 0x14));
            // Filter 3's second A coefficient, at 0x2067C + 0x14 * 3 + 4, just before the marked
            // register. It must hold 7, which shows that the writes did reach the end of the group
            // while leaving its neighbour alone.
            after.push_back(img->ReadRawReg(kUnit + 0x2067C + 0x14 * 3 + 4));
            // Read back through the driver to cover the sign: -3 goes into the register and has to
            // return as -3 in a signed 16-bit value.
            stats.GetAFbayerYBPVCoeffA(1, 2, back);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    ASSERT_EQ(after.size(), 5u);
    // Groups 1-3's first B kept; behind group 3 the camera-Y group's first.
    for (uint32_t f = 0; f < 4; ++f) EXPECT_EQ(after[f], kKept) << f;
    EXPECT_EQ(after[4], 7u);
    EXPECT_EQ(back[0], -3);
    EXPECT_EQ(back[1], 7);
}

// The radial gains' modulation: 256 keeps them (within truncation), 0
// makes them 1.0, and a strength that would take a gain's inverse to 0 or
// below holds it at the largest gain instead of dividing by it.
TEST(BlockDrivers, RawNoiseFilterRadialGainsModulation) {
    struct Case {
        uint16_t base, strength, modulated;
    };
    // The expected gains follow from blending the inverse gain with 1.0 by strength / 256, where
    // 4096 is 1.0. For 2048 at 128 the inverse is 2.0, half of the way is 1.5, and 4096 / 1.5
    // truncates to 2730. For 8192 at 512 the inverse is 1 - 0.5 x 2 = 0, so the gain is held at
    // 0xFFFF.
    const Case cases[] = {{4096, 256, 4096}, {8192, 256, 8192}, {2048, 256, 2048}, {8192, 0, 4096}, {0, 0, 4096},
                          {8192, 512, 0xFFFF}, {8192, 2000, 0xFFFF}, {5000, 384, 5620}, {2048, 128, 2730}};
    Engine e;
    std::vector<uint16_t> got, initial;
    e.run([&] {
        // No image is passed: the gains are kept in the driver itself, and setting and modulating
        // them touches no register.
        CISPRawProcDrvRidez raw("Raw", nullptr, nullptr);
        initial.assign(raw.RNFRadialGains(), raw.RNFRadialGains() + CISPRawProcDrvRidez::kRadialGains);
        for (const Case& c : cases) {
            std::vector<uint16_t> base(CISPRawProcDrvRidez::kRadialGains, c.base);
            // The gains are set afresh for each case so that one case's modulation does not build
            // on the last one's. The table is flat, so a single entry, 256, stands for the rest.
            raw.RNFRadialGainsInit(base.data());
            raw.RNFRadialGainsModulation(c.strength);
            got.push_back(raw.RNFRadialGains()[256]);
        }
    });
    ASSERT_TRUE(e.ready);
    for (uint16_t g : initial) EXPECT_EQ(g, 4096u);
    ASSERT_EQ(got.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], cases[i].modulated) << cases[i].base << " at " << cases[i].strength;
}

// The gain stage's clip counters are 22 bits a channel; the lens shading
// reads its region back as origin and size.
TEST(BlockDrivers, ClipCountersAndTheShadingRegionReadBack) {
    Engine e;
    uint32_t low = 0, high = 0, other = 0, region[4] = {};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            // The top ten bits are set here, and bit 22 alone in the next write, so a mask that is
            // one bit too wide would already show. Channel 0 gets its own value to prove that the
            // channel index moves the address.
            img->WriteRawReg(0, kWbg + 100 + 8, 0xFFC00123);
            img->WriteRawReg(0, kWbg + 116 + 8, 0x00400456);
            img->WriteRawReg(0, kWbg + 100, 7);
            low = raw.WBGGet()->GetLowCount(2), high = raw.WBGGet()->GetHighCount(2);
            other = raw.WBGGet()->GetLowCount(0);
            // Corners go in and a size comes out: 4008 - 8 = 4000 and 3004 - 4 = 3000. Passing the
            // values read back straight into RegionSet would shrink the region.
            raw.LSCGet()->RegionSet(8, 4, 4008, 3004);
            raw.LSCGet()->RegionGet(region);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(low, 0x123u);
    EXPECT_EQ(high, 0x00000456u);
    EXPECT_EQ(other, 7u);
    EXPECT_EQ(region[0], 8u);
    EXPECT_EQ(region[1], 4u);
    EXPECT_EQ(region[2], 4000u);
    EXPECT_EQ(region[3], 3000u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// Both scalers lay out their registers alike, so the tests below add the same offsets to either
// base.
constexpr uint32_t kRscl0 = CISPRawProcDrvRidez::kRscl0, kRscl1 = CISPRawProcDrvRidez::kRscl1;

// The raw scaler's fields over registers that start at zero and at all
// ones: each operation writes its own bits and keeps the rest.
TEST(BlockDrivers, RawScalerFieldsKeepTheOtherBitsFromZeroAndAllOnes) {
    // This order is shared with the expected words further down, which are matched by index; a
    // register added here needs its word at the same place there.
    const uint32_t regs[] = {0x000, 0x00C, 0x2A8, 0x2AC, 0x2B4, 0x2B8, 0x05C, 0x12C + 0x04, 0x12C + 0x08};
    // Two fills are needed: over zeros a field shows the bits that were set, over ones the bits
    // that were cleared, and both show whether the surroundings were kept.
    for (uint32_t fill : {0u, 0xFFFFFFFFu}) {
        Engine e;
        std::vector<uint32_t> got;
        bool fpc = true, dpc = true;
        uint32_t mergeWord = 0, mergeControl = 0;
        e.run([&] {
            auto* img = Engine::image("W");
            {
                CISPRawProcDrvRidez raw("Raw", nullptr, img);
                CISPRawScaleDrvRidez& s = *raw.RawScaleGet(0);
                for (uint32_t r : regs) img->WriteRawReg(0, kRscl0 + r, fill);
                img->WriteRawReg(0, 0x20004, fill);
                s.IOConfig(4032, 3024, 0x1D);
                s.DPCInputStaticTableConfig(0x12345678, 64);
                s.DPCOutputConfig(0);  // bit 3 cleared, the address kept
                s.PDCSetConfigFP(0x7, 0x7FFFFE);
                s.SLINBypass(false);
                // One black level fills two 17-bit registers, the first with its negative, 0x20000
                // - 64 = 0x1FFC0, the second with 64 itself.
                s.GetPDPDrv()->PDPSetBlackLevel(64);
                for (uint32_t r : regs) got.push_back(img->ReadRawReg(kRscl0 + r));
                fpc = s.IsFPCEnabled(), dpc = s.IsDPCEnabled();
                s.MergeConfig(false, 1, 2, 3, 4);
                mergeWord = img->ReadRawReg(0x20004), mergeControl = img->ReadRawReg(0x20000);
            }
            delete img;
        });
        ASSERT_TRUE(e.ready);
        const uint32_t corner = 0x1FFF1FFF;
        // The control word is shared by several of the calls above. Bits 1 and 2 end up set, bit 3
        // is cleared by the output call, the fields at 12..18 and 22..25 are loaded, and the
        // remaining bits keep the fill. Since each call reads and rewrites this word, one that
        // wrote it whole would undo the others.
        const uint32_t pdc = ((fill | 6) & ~8u & ~(0x7F000u | 0x3C00000u)) | 1u << 12 | 1u << 13 | 3u << 14 |
                             7u << 16 | 0xFu << 22;
        const uint32_t want[] = {
            (fill & ~corner) | 4032 | 3024u << 16,
            (fill & ~3u) | 1,
            pdc,
            (fill & ~(0x3u | 0x40u | 0x3FE00u | 0x300000u)) | 3 | 1u << 6 | 1u << 9 | 0xFFu << 10 | 3u << 20,
            (fill & 0x3u) | (0x12345678 & 0xFFFFFFFCu),
            fill,
            fill & ~1u,
            (fill & ~0x1FFFFu) | 0x1FFC0,
            (fill & ~0x1FFFFu) | 64,
        };
        ASSERT_EQ(got.size(), sizeof want / sizeof *want);
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "fill " << fill << " register " << regs[i];
        // All ones has the PDC bypass bit set: neither correction is on.
        EXPECT_EQ(fpc, fill == 0) << fill;
        EXPECT_FALSE(dpc) << fill;
        EXPECT_EQ(mergeWord, fill) << "off writes only the control word";
        EXPECT_EQ(mergeControl, 1u);
    }
}

// Both scalers' crop and merge as the set-up splits a frame: the second
// from W / 2 - 64, the merge over 64 columns, or 32 at half width and
// column while the FHS stage runs; one scaler alone takes 640 x 480
// uncropped; a crop of scaler 1 only resets scaler 0.
TEST(BlockDrivers, RawScalersSplitAndMergeTheFrame) {
    Engine e;
    uint32_t dual[8] = {}, fhs[4] = {}, single[4] = {}, onlySecond[4] = {};
    ridez::sScalerRects dualRects{}, passRects{};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            // The first scaler covers columns 0 to 2080 and the second 1952 to 4032, so each
            // reaches 64 columns past the middle at 2016. The picture is joined at column 2000
            // inside that overlap.
            ridez::sRsclFrame f{4032, 3024, 2080, 3024, 2000, true, false, false};
            dualRects = ridez::RsclCropMergeSetup(raw, f);
            const uint32_t at[] = {kRscl1 + 0x044, kRscl1 + 0x048, kRscl1 + 0x054, kRscl1 + 0x040,
                                   0x20004,        0x2000C,        0x20008,        0x20010};
            for (uint32_t i = 0; i < 8; ++i) dual[i] = img->ReadRawReg(at[i]);
            // Only the FHS flag changes. It halves the merge geometry but not its rows: column
            // 2000 becomes 1000, width 2080 becomes 1040 and the 64 columns become 32, so the
            // second scaler's end is 1000 + 32 = 1032.
            f.fhsOn = true;
            ridez::RsclCropMergeSetup(raw, f);
            const uint32_t fat[] = {0x20004, 0x2000C, 0x20008, 0x20010};
            for (uint32_t i = 0; i < 4; ++i) fhs[i] = img->ReadRawReg(fat[i]);
            // With one scaler the crop flag at 0x054 is cleared and the merge control at 0x20000
            // becomes 1, the same value that MergeConfig writes when it is switched off. The
            // returned rectangles still describe the second scaler, as a full pass-through from
            // column 0.
            f.dual = false, f.secondPassesThrough = true;
            passRects = ridez::RsclCropMergeSetup(raw, f);
            single[0] = img->ReadRawReg(kRscl0 + 0x054), single[1] = img->ReadRawReg(kRscl0 + 0x048);
            single[2] = img->ReadRawReg(0x20000), single[3] = img->ReadRawReg(0x30000);
            const CISPRawProcDrvRidez::sDualCrop crop{4032, 3024, {{1, 2, 3, 4}, {100, 0, 2000, 1000}}};
            // The 2 selects the second scaler alone. Its x of 100 and its crop flag arrive, while
            // the first scaler's rectangle {1, 2, 3, 4} is ignored and that scaler falls back to
            // an uncropped 640 x 480.
            raw.DualRsclCropConfig(2, &crop);
            onlySecond[0] = img->ReadRawReg(kRscl0 + 0x054), onlySecond[1] = img->ReadRawReg(kRscl0 + 0x050);
            onlySecond[2] = img->ReadRawReg(kRscl1 + 0x044), onlySecond[3] = img->ReadRawReg(kRscl1 + 0x054);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(dual[0], 1952u);  // 4032 / 2 - 64
    EXPECT_EQ(dual[1], 2080u);
    EXPECT_EQ(dual[2], 1u);
    EXPECT_EQ(dual[3], 4032u | 3024u << 16);
    EXPECT_EQ(dual[4], 0u | 2000u << 16);        // scaler 0: members 4, 5
    EXPECT_EQ(dual[5], 2080u | 3024u << 16);     // members 0, 1
    EXPECT_EQ(dual[6], 64u | 2064u << 16);       // scaler 1: members 6, 7
    EXPECT_EQ(dual[7], 2080u | 3024u << 16);
    EXPECT_EQ(fhs[0], 0u | 1000u << 16);
    EXPECT_EQ(fhs[1], 1040u | 3024u << 16);
    EXPECT_EQ(fhs[2], 32u | 1032u << 16);
    EXPECT_EQ(dualRects.rect[1][0], 1952u);
    EXPECT_EQ(dualRects.rect[1][2], 2080u);
    EXPECT_EQ(passRects.rect[1][2], 2080u) << "the second scaler passes the frame through";
    EXPECT_EQ(passRects.rect[1][0], 0u);
    EXPECT_EQ(single[0], 0u);
    EXPECT_EQ(single[1], 640u);
    EXPECT_EQ(single[2], 1u);
    EXPECT_EQ(single[3], 0u) << "0x30000 is the hue map's size, not the second scaler's merge control";
    EXPECT_EQ(onlySecond[0], 0u);
    EXPECT_EQ(onlySecond[1], 480u);
    EXPECT_EQ(onlySecond[2], 100u);
    EXPECT_EQ(onlySecond[3], 1u);
}

// The raw section's reset: its listed defaults, the PDC's bits 5..3 over
// what was there, and every black level clipped to -8448 .. 57087.
TEST(BlockDrivers, RawProcessingResetLoadsItsDefaultsAndTheBlackLevelClips) {
    Engine e;
    uint32_t zeroBias = 0, size = 0, pdc = 0, low = 0, high = 0, high1 = 0, section1d = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        // Written before the driver is built, because the constructor performs the reset. Bits
        // 5..3 are 0x38, so 0x80000001 must become 0x80000039, with the top and bottom bits
        // carried over.
        img->WriteRawReg(0, kRscl0 + 0x2A8, 0x80000001);
        {
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            zeroBias = img->ReadRawReg(kRscl0 + 8), size = img->ReadRawReg(0x1E0000), pdc = img->ReadRawReg(kRscl0 + 0x2A8);
            low = img->ReadRawReg(kRscl0 + 0x220 + 68 + 12), high = img->ReadRawReg(kRscl0 + 0x220 + 84);
            high1 = img->ReadRawReg(kRscl1 + 0x220 + 84 + 8), section1d = img->ReadRawReg(0x1D002C);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    // 0x2100 is 8448, the bias whose negative is the low clip: 0x20000 - 0x2100 = 0x1DF00 in 17
    // bits. The high clip is 65535 - 8448 = 57087, so the clipped range is a full 16-bit span
    // moved down by the bias.
    EXPECT_EQ(zeroBias, 0x2100u);
    EXPECT_EQ(size, 640u | 480u << 16);
    EXPECT_EQ(pdc, 0x80000039u);
    EXPECT_EQ(low, 0x1DF00u);
    EXPECT_EQ(high, 57087u);
    EXPECT_EQ(high1, 57087u);
    EXPECT_EQ(section1d, 0x7F80u);
}

TEST(BlockDrivers, PhaseDetectionParamsMoveThePatternAndFillTheTableOfTheirBase) {
    Engine e;
    uint32_t pos[2] = {}, control = 0, word1 = 0, tableAt[2] = {}, last = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            auto* block = new PDAF::ISP::PDP{};
            block->w[0] = 0x11;
            block->w[1] = 0x22;
            for (uint32_t i = 0; i < CISPPDPDrvRidez::kTableWords; ++i) block->w[5 + i] = 1000 + i;
            block->w[1179] = 0x1FFC | 5u << 16;  // x near the 13-bit top
            block->w[1179 + 15] = 7 | 9u << 16;
            block->w[1213] = 0x99;
            CISPPDPDrvRidez pdp("PDP", nullptr, img, 0x1A012C);
            // The two numbers shift the pattern in x and y. Sixteen position words are adjusted on
            // their way to the registers: 0x1FFC + 8 = 0x2004 loses its 13th bit and above and
            // leaves 4, without a carry into the y half, while 7 + 8 = 15. The words from index 5
            // go to the table and are copied unshifted.
            pdp.PDPSetParams(*block, 8, 0);
            pos[0] = img->ReadRawReg(0x1A012C + 0x64), pos[1] = img->ReadRawReg(0x1A012C + 0x64 + 60);
            control = img->ReadRawReg(0x1A012C), word1 = img->ReadRawReg(0x1A0130), last = img->ReadRawReg(0x1A012C + 0xEC);
            uint32_t t[CISPPDPDrvRidez::kTableWords] = {};
            // With false as the last argument AccessTable reads the table into the buffer. The
            // table number 36 belongs to the base this driver was built with; a base that has no
            // table is answered with 0 by TableOf.
            img->AccessTable(36, t, CISPPDPDrvRidez::kTableWords, 0, 0, false);
            tableAt[0] = t[0], tableAt[1] = t[CISPPDPDrvRidez::kTableWords - 1];
            delete block;
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(pos[0], 4u | 5u << 16) << "x wraps within 13 bits, y unchanged";
    EXPECT_EQ(pos[1], 15u | 9u << 16);
    EXPECT_EQ(control, 0x11u);
    EXPECT_EQ(word1, 0x22u);
    EXPECT_EQ(last, 0x99u);
    EXPECT_EQ(tableAt[0], 1000u);
    EXPECT_EQ(tableAt[1], 1000u + CISPPDPDrvRidez::kTableWords - 1);
    EXPECT_EQ(CISPPDPDrvRidez::TableOf(0x28503C), 0u);
}

TEST(BlockDrivers, RasterAndTileWordsFromTheirConfigurationBytes) {
    Engine e;
    uint32_t rastReset = 0, tileReset = 0, rast = 0, tile = 0, rastSize = 0, tileSize = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPRastProcDrvRidez r("Rast", nullptr, img);
            CISPTileProcDrvRidez t("Tile", nullptr, img);
            // Read before the configuration calls, so these are the constructors' own defaults.
            rastReset = img->ReadRawReg(0x210000), tileReset = img->ReadRawReg(0x220000);
            // The bytes have their spare high bits set, so a field that is not masked would spill
            // into its neighbour. In three bits 0xFD leaves 5 and 0xFA leaves 2.
            const uint8_t rc[2] = {0xFD, 0xFF}, tc[5] = {0xFA, 0xFD, 0xFF, 0xFE, 0xFF};
            r.SetRastProcConfig(rc), t.SetTileProcConfig(tc);
            r.SetRastProcSrcFrame(0xFFFF, 0xFFFF), t.SetTileProcSrcFrame(4032, 3024);
            rast = img->ReadRawReg(0x210000), tile = img->ReadRawReg(0x220000);
            rastSize = img->ReadRawReg(0x210004), tileSize = img->ReadRawReg(0x220004);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(rastReset, 0xEu);
    EXPECT_EQ(tileReset, 0x16Du);
    EXPECT_EQ(rast, 5u | 1u << 3);
    EXPECT_EQ(tile, 1u | 2u << 1 | 5u << 4 | 1u << 7);
    // Width and height differ in size: 13 bits for the width, 14 for the height. An oversized
    // frame is cut to these, not saturated or refused.
    EXPECT_EQ(rastSize, 0x1FFFu | 0x3FFFu << 16);
    EXPECT_EQ(tileSize, 4032u | 3024u << 16);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The noise filter's frame: without a strength only the centre weighs and
// every threshold is 0; with one (no tuning: width 1.0) the kernel is
// 23, 38, 63. The structure's gain factor falls 77/256 every 24 of gain
// above 1.0 and a gain below 1.0 wraps to its floor, 179.
TEST(BlockDrivers, RawNoiseFilterKernelsThresholdsAndStructureGain) {
    struct Case {
        uint8_t strength;
        uint16_t gain1;
        uint32_t centre, edge, corner, gainFactor;
    };
    // 256 is a gain of 1.0. For 496 the gain is 240 above it, ten steps of 24, so the factor falls
    // by 770 / 256 and 252.99 truncates to 252. For 200 the unsigned difference wraps to a huge
    // value and the fall stops at 256 - 77 = 179.
    const Case cases[] = {
        {0, 256, 63, 0, 0, 256},
        {10, 496, 63, 38, 23, 252},
        {10, 200, 63, 38, 23, 179},
    };
    for (const Case& k : cases) {
        Engine e;
        // The last two start at 1, so the zeros expected from a driver without a noise model have
        // to be read from it.
        uint32_t regs[3] = {}, gainWord = 0, tail = 0, max = 1, thresholds = 1;
        CISPRawProcDrvRidez::sRNFSTSParam sts{};
        e.run([&] {
            auto* img = Engine::image("W");
            {
                CISPRawProcDrvRidez raw("Raw", nullptr, img);
                CISPRawProcDrvRidez::sRNFFrame f{};
                f.strength = k.strength, f.gain1 = k.gain1, f.gainScale = 256;
                f.wbGains[0] = f.wbGains[1] = f.wbGains[2] = 4096;
                raw.RNFProcess(f);
                regs[0] = img->ReadRawReg(0x1C00D0), regs[1] = img->ReadRawReg(0x1C00D4);
                regs[2] = img->ReadRawReg(0x1C00D8);
                tail = img->ReadRawReg(0x1C011C + 28);
                // The kernel registers were read before this call and depend on RNFProcess alone.
                // The structure's gain word is read after it, and carries the factor from bit 16
                // up.
                raw.RNFApply(false, 0, 0, 0);
                gainWord = img->ReadRawReg(0x1C0270);
                raw.GetSTSParam(&sts);
                max = raw.RNFMaximum();
                thresholds = 0;
                // The four channels' thresholds are ORed together, so one nonzero entry anywhere
                // makes the result nonzero.
                for (uint32_t c = 0; c < 4; ++c)
                    for (uint32_t i = 0; i < CISPRawProcDrvRidez::kThresholds; ++i) thresholds |= raw.RNFThresholds(c)[i];
            }
            delete img;
        });
        ASSERT_TRUE(e.ready);
        const int s = k.strength;
        EXPECT_EQ(regs[0], k.centre) << s;
        EXPECT_EQ(regs[1], k.edge) << s;
        EXPECT_EQ(regs[2], k.corner) << s;
        EXPECT_EQ(tail, k.centre) << s;
        EXPECT_EQ(sts.gainFactor, k.gainFactor) << s;
        EXPECT_EQ(gainWord, k.gainFactor << 16) << s;
        EXPECT_EQ(max, 0u) << "no noise model: no deviations";
        EXPECT_EQ(thresholds, 0u);
        EXPECT_EQ(sts.weight[2], 52u);
        EXPECT_EQ(sts.curveC[13], 0x1FFFu);
    }
}

// The radial tables of the other blocks from the modulated gains: a
// strength of 0 leaves them flat at 4096; 64 over gains of 0.5 gives 3072
// and the noise filter's own 4096 / sqrt(3072 / 4096); a strength past the
// limit floors them at 32. The structure words are the record's.
TEST(BlockDrivers, RawNoiseFilterApplyDerivesTheRadialTablesAndStructureWords) {
    Engine e;
    uint16_t flat[2] = {}, half[3] = {}, floor[2] = {};
    uint32_t weights = 0, clips = 0, gains = 0, control[2] = {};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            uint16_t t[CISPRawProcDrvRidez::kRadialGains];
            // Reads a radial table into the shared buffer and returns entry 100. The gains given
            // are flat, so one entry is enough; the buffer is overwritten by the next read.
            auto read = [&](uint32_t table) {
                img->AccessTable(table, t, CISPRawProcDrvRidez::kRadialGains, 0, 0, false);
                return t[100];
            };
            raw.RNFProcess(CISPRawProcDrvRidez::sRNFFrame{});
            raw.RNFApply(false, 0, 0, 0);
            flat[0] = read(72), flat[1] = read(62);
            uint16_t g[CISPRawProcDrvRidez::kRadialGains];
            for (uint16_t& v : g) v = 2048;
            raw.RNFRadialGainsInit(g);
            // The new gains take effect through RNFApply alone, with no second RNFProcess.
            // Strength 64 takes half of the distance from 4096 to 2048, giving 3072. The filter's
            // own table compensates for it: 4096 / sqrt(0.75) = 4729.6, truncated to 4729.
            raw.RNFApply(false, 64, 64, 255);
            half[0] = read(72), half[1] = read(62), half[2] = read(86);
            floor[0] = read(84), floor[1] = read(81);
            weights = img->ReadRawReg(0x1C026C), clips = img->ReadRawReg(0x1C0278), gains = img->ReadRawReg(0x1C027C);
            raw.RNFConfig(true, false, true, false);
            control[0] = img->ReadRawReg(0x1C003C);
            // The same configuration over all ones shows what it clears: bits 2, 4 and 5. The bits
            // above the low byte are left as they were.
            img->WriteRawReg(0, 0x1C003C, 0xFFFFFFFF);
            raw.RNFConfig(true, false, true, false);
            control[1] = img->ReadRawReg(0x1C003C);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(flat[0], 4096u);
    EXPECT_EQ(flat[1], 4096u);
    EXPECT_EQ(half[0], 3072u);
    EXPECT_EQ(half[1], 4729u);
    EXPECT_EQ(half[2], 3072u);
    EXPECT_EQ(floor[0], 32u);
    EXPECT_EQ(floor[1], 32u);
    EXPECT_EQ(weights, 51u | 51u << 10 | 52u << 20);
    EXPECT_EQ(clips, 256u | 256u << 20);
    EXPECT_EQ(gains, 1024u | 256u << 12 | 256u << 22);
    EXPECT_EQ(control[0] & 0xFFu, 0xCAu);
    EXPECT_EQ(control[1], 0xFFFFFFCBu);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The recovery's tables: the band-pass peak (made, not loaded) 253 at (13, 13), its row and
// column 13 the listed profiles, nothing outside rows and columns 3..24;
// each soft-clip curve through its listed points, rising, each steeper at
// its start than the one before; the in-blend's tail; the control word
// carried into the transfer.
TEST(BlockDrivers, HighlightRecoveryTablesKeepTheirShape) {
    Engine e;
    // The sizes are part of the contract: a 33 x 33 kernel, five curves of 65 points in one table
    // of 325, and blend tables of 129 and 17 entries.
    std::vector<uint16_t> hpbp(33 * 33), clip(325), blend(129), rcv(17);
    uint32_t control = 0;
    std::string printed;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            img->WriteRawReg(0, CISPRawProcDrvRidez::kHrControl, 0x1234);
            // Cleared just before the call so that the search for an error message sees what
            // HRBlockInit printed and nothing from the construction.
            fwtest::gPrinted.clear();
            raw.HRBlockInit();
            printed = fwtest::gPrinted;
            std::copy_n(CISPRawProcDrvRidez::HRHpbp(), 33 * 33, hpbp.begin());
            img->AccessTable(69, clip.data(), 325, 0, 0, false);
            img->AccessTable(66, blend.data(), 129, 0, 0, false);
            img->AccessTable(68, rcv.data(), 17, 0, 0, false);
            control = img->ReadRawReg(CISPRawProcDrvRidez::kHrControl);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    // Entries 3 to 24, with the peak at index 10, which is position 13. The row and the column
    // differ by one in several places, such as 17 against 16, so the kernel is not symmetric and a
    // swap of rows and columns would be caught.
    const uint16_t row13[22] = {1, 3, 7, 17, 33, 60, 98, 144, 193, 232, 253, 249, 221, 178, 129, 85, 50, 27, 13, 6, 2, 1};
    const uint16_t col13[22] = {1, 3, 7, 16, 33, 59, 97, 144, 192, 232, 253, 249, 222, 179, 130, 86, 51, 27, 13, 6, 2, 1};
    uint32_t top = 0, nonZeroOutside = 0;
    for (uint32_t r = 0; r < 33; ++r)
        for (uint32_t c = 0; c < 33; ++c) {
            top = std::max<uint32_t>(top, hpbp[33 * r + c]);
            if ((r < 3 || r > 24 || c < 3 || c > 24) && hpbp[33 * r + c]) ++nonZeroOutside;
        }
    EXPECT_EQ(top, 253u);
    EXPECT_EQ(hpbp[33 * 13 + 13], 253u);
    EXPECT_EQ(nonZeroOutside, 0u);
    for (uint32_t i = 0; i < 22; ++i) {
        EXPECT_EQ(hpbp[33 * 13 + 3 + i], row13[i]) << i;
        EXPECT_EQ(hpbp[33 * (3 + i) + 13], col13[i]) << i;
    }
    const uint16_t known[5][8] = {{0, 19, 41, 64, 1720, 3993, 4045, 4096}, {0, 215, 413, 597, 3086, 4037, 4066, 4096},
                                  {0, 488, 884, 1212, 3698, 4090, 4094, 4096}, {0, 930, 1532, 1954, 3896, 4093, 4095, 4096},
                                  {0, 1554, 2270, 2682, 3995, 4094, 4095, 4096}};
    const uint32_t at[8] = {0, 1, 2, 3, 32, 62, 63, 64};
    for (uint32_t k = 0; k < 5; ++k) {
        const uint16_t* t = &clip[65 * k];
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(t[at[i]], known[k][i]) << k << " " << at[i];
        // Neighbouring points may be equal, so the curve is tested as not falling. The first step
        // is compared strictly with the previous curve's: 19, 215, 488, 930, 1554.
        for (uint32_t i = 1; i < 65; ++i) EXPECT_GE(t[i], t[i - 1]) << k << " " << i;
        if (k) {
            EXPECT_GT(t[1], clip[65 * (k - 1) + 1]) << k;
        }
    }
    EXPECT_EQ(blend[77], 4096u);
    EXPECT_EQ(blend[78], 4092u);
    EXPECT_EQ(blend[128], 0u);
    EXPECT_EQ(rcv[10], 32u);
    EXPECT_EQ(rcv[16], 4096u);
    EXPECT_EQ(control, 0x1234u);
    EXPECT_EQ(printed.find("ERR"), std::string::npos) << "each table at its own length: " << printed;
}

TEST(BlockDrivers, HighlightRecoveryFrameAndHrdKernelsByFirstPixel) {
    Engine e;
    uint32_t bypassOff = 0, clipG = 0, clipR = 0, ratio = 0, cells = 0, stepX = 0, hrControl = 0, gainReg = 0;
    uint32_t kernel[3] = {}, hrdControl = 0, table[2] = {1, 1};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            CISPRawProcDrvRidez::sHRout off{};
            // The record is zeroed and so disabled. In that state the white balance pointer may be
            // null and the sizes 0, since the call just sets the bypass bit.
            raw.HRParamSet(&off, 1, nullptr, 1, 0, 0, 0, 0);  // a disabled record only bypasses
            bypassOff = img->ReadRawReg(CISPRawProcDrvRidez::kHrControl) & 1;
            CISPRawProcDrvRidez::sHRout o{};
            o.enable = 1, o.width = 4032, o.height = 3024;
            const float wb[3] = {1.5f, 0.5f, 0.8f};  // R above 1.0 clips at the white level
            // A channel's clip is its gain times the white level 57087, held at that level:
            // green's 0.5 gives 28543.5, rounded to 28544, while red's 1.5 would pass it and stays
            // at 57087. Green's register comes before red's.
            raw.HRParamSet(&o, 2.0f, wb, 1.25f, 57087, 1.0f, 64, 64);
            clipG = img->ReadRawReg(0x1C069C), clipR = img->ReadRawReg(0x1C06A0);
            ratio = img->ReadRawReg(0x1C06D4), cells = img->ReadRawReg(0x1C06BC), stepX = img->ReadRawReg(0x1C06C0);
            hrControl = img->ReadRawReg(CISPRawProcDrvRidez::kHrControl), gainReg = img->ReadRawReg(0x1C0714);
            const uint16_t gains[3] = {4096, 4096, 4096};
            // A null tuning pointer is accepted. The first-pixel code picks which phase's kernel
            // is stored first; an unknown code such as 7 falls back to phase 0 instead of being
            // reduced modulo 4, which would have given 3.
            raw.HRDConfig(nullptr, 2, false, true, true, gains);
            kernel[0] = img->ReadRawReg(0x1C02C8 + 4 * 10), kernel[1] = img->ReadRawReg(0x1C02C8 + 4 * 20);
            raw.HRDConfig(nullptr, 7, false, true, true, gains);
            kernel[2] = img->ReadRawReg(0x1C02C8);
            hrdControl = img->ReadRawReg(CISPRawProcDrvRidez::kHrdControl);
            raw.HRDProcess(CISPRawProcDrvRidez::sHRDFrame{}, 0);
            // The first entry is preset to 7, so a zero there means that the table was really read
            // back.
            uint16_t t[33] = {7};
            img->AccessTable(CISPRawProcDrvRidez::kHrdTable, t, 33, 0, 0, false);
            table[0] = t[0], table[1] = t[32];
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(bypassOff, 1u);
    EXPECT_EQ(clipG, 28544u);  // round(0.5 x 57087)
    EXPECT_EQ(clipR, 57087u);
    EXPECT_EQ(ratio, 45670u);  // round(57087 / 1.25)
    EXPECT_EQ(cells, 31u | 23u << 16);  // 2016 / 64, 1512 / 64
    // The step spans the gaps between cells, one fewer than the 31 columns, over the full width of
    // 4032: 30 x 2^32 / 4032 = 31956601.9, rounded up.
    EXPECT_EQ(stepX, 31956602u);  // round(30 x 2^32 / 4032)
    EXPECT_EQ(hrControl & 0xFF0007, 4u | 0x9Eu << 16);
    EXPECT_EQ(gainReg, 2560u);  // round(1.25 x 4096 / 2)
    EXPECT_EQ(kernel[0], 7u) << "first pixel 2: phase 2 first";
    EXPECT_EQ(kernel[1], 1u);
    EXPECT_EQ(kernel[2], 1u) << "first pixel 7: phase 0 first";
    EXPECT_EQ(hrdControl & 0x2, 2u);
    EXPECT_EQ(hrdControl & 0x78781C, 0x78781Cu);
    EXPECT_EQ(table[0], 0u) << "strength 0: zeros";
    EXPECT_EQ(table[1], 0u);
}

// Equal sizes without a crop pass the picture through at 1.0; a scale
// sets mode 1, its steps held at 4.0; an output of 0 has no step.
TEST(BlockDrivers, FullResolutionScalerSizeModeAndSteps) {
    struct Case {
        uint16_t in[2], out[2];
        uint32_t cropX;
        bool force;
        uint32_t mode, h, v;
    };
    // Steps are input over output with 16 fractional bits, rounded: 4032 / 1920 = 2.1 gives 137626
    // and 3024 / 1080 gives 183501. 4032 / 640 = 6.3 is beyond the limit and is held at 0x40000.
    // The force flag picks mode 1 even though the sizes match and both steps stay at 1.0.
    const Case cases[] = {
        {{4032, 3024}, {4032, 3024}, 0, false, 0, 0x10000, 0x10000},
        {{4032, 3024}, {4032, 3024}, 0, true, 1, 0x10000, 0x10000},
        {{4032, 3024}, {1920, 1080}, 8, false, 1, 137626, 183501},
        {{4032, 3024}, {640, 0}, 0, false, 1, 0x40000, 0},
    };
    for (const Case& c : cases) {
        Engine e;
        uint32_t mode = 9, h = 0, v = 0, size = 0, crop = 0, demosaic[2] = {};
        e.run([&] {
            auto* img = Engine::image("W");
            {
                CISPRawProcDrvRidez raw("Raw", nullptr, img);
                img->WriteRawReg(0, 0x1E0A60, 0xFFFFFFFF);
                raw.SetPictureSize(c.cropX, 0, c.in[0], c.in[1], c.out[0], c.out[1], c.force);
                mode = img->ReadRawReg(CISPRawProcDrvRidez::kFsclControl) >> 1 & 3;
                h = img->ReadRawReg(0x1E0A6C), v = img->ReadRawReg(0x1E0A70), size = img->ReadRawReg(0x1E0A60);
                crop = img->ReadRawReg(0x1E0A64);
                // Set to ones first so that the result 0xFFE07F80 separates the parts: the low 21
                // bits are replaced with the default 0x7F80, and bits 21 and up are kept.
                img->WriteRawReg(0, 0x1D002C, 0xFFFFFFFF);
                raw.DemosaicInit();
                demosaic[0] = img->ReadRawReg(0x1D002C), demosaic[1] = img->ReadRawReg(0x1D0104);
            }
            delete img;
        });
        ASSERT_TRUE(e.ready);
        EXPECT_EQ(mode, c.mode) << c.out[0];
        EXPECT_EQ(h, c.h) << c.out[0];
        EXPECT_EQ(v, c.v) << c.out[0];
        EXPECT_EQ(size, 0xE000E000u | c.out[0] | uint32_t{c.out[1]} << 16) << c.out[0];
        // The crop word has x in the high half, the reverse of the size word, where the width is
        // in the low half.
        EXPECT_EQ(crop, c.cropX << 16);
        EXPECT_EQ(demosaic[0], 0xFFE07F80u);
        EXPECT_EQ(demosaic[1], 0x800080u);
    }
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The dot-detection table follows the gain (128 at 1.0, 64 at 4.0, a gain
// of 0 as 1/256); the default chroma coefficients go in only while the
// scaler passes the picture through.
TEST(BlockDrivers, FullResolutionScalerFrameTables) {
    Engine e;
    uint32_t dot[3] = {}, decimation = 0, chroma[2] = {9, 9}, selector = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            // The table holds 128 / sqrt(gain), with 256 as a gain of 1.0: 1024 is 4.0 and gives
            // 64. A gain of 0 is taken as 1 / 256, so its square root is 1 / 16 and the entry is
            // 2048, with no division by zero.
            raw.FsclProcess(0, 256);
            dot[0] = raw.FsclDotTable()[32];
            raw.FsclProcess(0, 1024);
            dot[1] = raw.FsclDotTable()[0];
            decimation = img->ReadRawReg(0x1E0A74 + 20);
            raw.FsclApply(true);
            chroma[0] = img->ReadRawReg(0x1E0B10), selector = img->ReadRawReg(0x1E0B8C) & 7;
            // The size has to be set before FsclApply, which looks at whether the scaler passes
            // the picture through. Now that it scales, the same call writes the kept coefficients
            // over the defaults.
            raw.SetPictureSize(0, 0, 4032, 3024, 1920, 1080, false);
            raw.FsclApply(true);
            chroma[1] = img->ReadRawReg(0x1E0B10);
            raw.FsclProcess(0, 0);
            dot[2] = raw.FsclDotTable()[5];
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(dot[0], 128u);
    EXPECT_EQ(dot[1], 64u);
    EXPECT_EQ(dot[2], 2048u);
    EXPECT_EQ(decimation, static_cast<uint16_t>(-131));
    EXPECT_EQ(chroma[0], 8u) << "passed through: the default coefficients";
    EXPECT_EQ(chroma[1], 0u) << "scaling: the kept ones (no tuning: 0)";
    EXPECT_EQ(selector, 3u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The thresholds stand on the noise model's own deviations at its grid:
// green takes them at 1.0, red with four times green's gain at 2.0, each
// stretched by 1.25 x the strength's base (strength 64: 64 x 4 x 128).
TEST(BlockDrivers, RawNoiseFilterThresholdsFollowTheNoiseModel) {
    Engine e;
    std::vector<uint32_t> dev(33), green(33), red(33);
    uint32_t max = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CNoiseModel nm("NoiseModel", nullptr, 6);
            const sSensorNoiseModel model = {{0, 2u << 16, 1u << 16, 2u << 16}};
            // The model is registered under sensor id 0x405. The raw driver is handed no pointer
            // to it and finds it by the frame's sensor id, so this has to happen before
            // RNFProcess; without a model the thresholds come out 0.
            nm.SensorNoiseModelSet(0, 0x405, &model, 0, false);
            CNoiseModel::sRequest q{};
            // The same two gains as in the frame below, so the reference deviations and those the
            // filter looks up are for one and the same exposure.
            q.u[1] = 1024, q.u[2] = 256;
            nm.GetStdTableByID(0x405, q, CNoiseModel::kGrid, 33, dev.data(), false);
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            CISPRawProcDrvRidez::sRNFFrame f{};
            f.sensorId = 0x405, f.strength = 64, f.gain1 = 1024, f.gain2 = 256, f.gainScale = 256;
            // Index 0 is red's gain here, but red's thresholds are channel 1 and green's are
            // channel 0. Red has four times green's 4096, and noise follows the square root of the
            // gain, hence the factor 2 in the check.
            f.wbGains[0] = 16384, f.wbGains[1] = 4096, f.wbGains[2] = 4096;
            raw.RNFProcess(f);
            green.assign(raw.RNFThresholds(0), raw.RNFThresholds(0) + 33);
            red.assign(raw.RNFThresholds(1), raw.RNFThresholds(1) + 33);
            max = raw.RNFMaximum();
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    // With 16 fractional bits, 0x14000 is 1.25 and 64 x 4 x 128 = 32768 is 0.5, so the weight is
    // 40960, or 0.625. A deviation of 1000 in the same format becomes 625.
    const uint64_t w = (uint64_t{0x14000} * (64 * 4 * 128)) >> 16;
    // Rounds twice, first after the product and then down to an integer, and cuts to 32 bits in
    // between. A single rounding could differ by one, so this must match the driver step for step.
    auto stretch = [&](uint64_t v) { return static_cast<uint32_t>(((((w * v + 0x8000) >> 16) & 0xFFFFFFFFu) + 0x8000) >> 16); };
    // A zero table would make the comparisons below pass without testing anything, so a real
    // deviation at the grid's last point is required first.
    ASSERT_GT(dev[32], 0u);
    for (uint32_t i = 0; i < 33; ++i) {
        EXPECT_EQ(green[i], stretch(dev[i])) << i;
        EXPECT_EQ(red[i], stretch(uint64_t{dev[i]} * 2)) << i;
    }
    // The maximum is green's last threshold, even though red's, at twice the deviation, is larger.
    EXPECT_EQ(max, green[32]);
}

}  // namespace
}  // namespace camtest
