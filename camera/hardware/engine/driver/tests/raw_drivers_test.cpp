// The raw side's drivers (raw processing, raw scalers, phase detection,
// raster and tile): their register fields read back from a working image at
// the absolute offsets of their blocks.
#include "camera/hardware/engine/driver/Ridez/raw_proc_drv.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "camera/hardware/engine/driver/Ridez/pdp_drv.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "camera/foundation/services/noise_model.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/hardware/phase_layouts/pdaf_isp_images.h"
#include "framework/tests/capture.h"

namespace camtest {
namespace {

// Pushes settings through the raw-side driver classes and checks the register words and tables
// that result. Work on the drivers runs in the lambda given to Engine::run, which copies what it
// reads into locals declared outside it; the expectations follow once the run is over, behind an
// assertion on e.ready. Where an image is used, the driver lives in an inner block so that it is
// destroyed before the image it points at is deleted. Order matters inside the lambda:
// constructing the raw driver already writes defaults, so registers are prefilled before or after
// that step depending on what a test is proving.
constexpr uint32_t kRscl0 = CISPRawProcDrvRidez::kRscl0, kRscl1 = CISPRawProcDrvRidez::kRscl1;

// The chromatic-aberration grid over a crop: cells across and down, the
// first column and row, the 16-bit start and the weights' row field, on
// the second scaler's registers for RSCL1; the filter-and-scale ratio.
TEST(RawDrivers, RawScalerCarGridAndFilterScale) {
    // rect is x, y, width and height; out is cells across, cells down, first column and first row.
    // Columns are counted double in out and single in grid. For the second case x runs from 40 to
    // 1039: the first cell is 40 / 32 = 1, the end is ceil(1039 / 32) = 33, so 33 - 1 + 1 = 33
    // cells, given as 66 with first column 2. startX is 40 / 32 = 1.25 in 16 fractional bits,
    // 81920. The third case runs past the picture and its numbers fit an end held at pixel 4031.
    struct Case {
        uint32_t rect[4], width, height;
        uint16_t out[4];
        uint32_t startX, grid;
    };
    const Case cases[] = {
        {{0, 0, 4032, 3024}, 4032, 3024, {254, 96, 0, 0}, 0, 127u | 96u << 16},
        {{40, 0, 1000, 64}, 4032, 3024, {66, 3, 2, 0}, 81920, 33u | 3u << 16},
        {{4000, 3000, 500, 500}, 4032, 3024, {4, 3, 250, 93}, 4000u * 2048, 2u | 3u << 16},
        // A crop ending one pixel into a cell takes that cell: ceil(33 / 32).
        {{0, 0, 34, 34}, 640, 480, {6, 3, 0, 0}, 0, 3u | 3u << 16},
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
                // The order here is what the indices below rely on: 0 is the start, 1 the grid, 2
                // a word expected to be the same for every crop, 3 and 4 the weight words that
                // carry the row count in their upper half. They must be read inside the loop
                // because the next case overwrites them.
                regs.push_back({img->ReadRawReg(0x1A0A54), img->ReadRawReg(0x1A0A5C), img->ReadRawReg(0x1A0A4C),
                                img->ReadRawReg(0x1A09BC + 4 * 7), img->ReadRawReg(0x1A0A48)});
            }
            // The four outputs may be null when the caller wants just the registers. The second
            // scaler's grid word sits 0x10000 above the first one's.
            raw.RawScaleGet(1)->SetCARConfig(cases[0].rect, 4032, 3024, nullptr, nullptr, nullptr, nullptr);
            second = img->ReadRawReg(0x1B0A5C);
            // The ratio is input over output in 16 fractional bits: 4000 / 2000 = 2.0, or 131072.
            // An output of 0 must give a ratio of 0 and not a division by zero, which the second
            // call covers; the first result is read before that call replaces it.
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
        // A weight is a signed value cut to 14 bits, so -113 is stored as 0x3F8F. The mask
        // matters: without it the sign bits would run into the row count in the upper half.
        EXPECT_EQ(regs[i][3], (static_cast<uint32_t>(-113) & 0x3FFF) | (c.grid >> 16) << 16)
            << i;  // phase 1's fourth tap
        EXPECT_EQ(regs[i][4], (static_cast<uint32_t>(-256) & 0x3FFF) | (c.grid >> 16) << 16) << i;
    }
    EXPECT_EQ(second, 127u | 96u << 16);
    EXPECT_EQ(fhs[0], 131072u);
    EXPECT_EQ(fhs[1], static_cast<uint16_t>(-1024));
    EXPECT_EQ(fhs[2], 0u);
}

// The radial gains' modulation: 256 keeps them (within truncation), 0
// makes them 1.0, and a strength that would take a gain's inverse to 0 or
// below holds it at the largest gain instead of dividing by it.
TEST(RawDrivers, RawNoiseFilterRadialGainsModulation) {
    // The expected values fit an inverse gain, 4096 x 4096 / base, whose distance from 4096 is
    // scaled by strength / 256 and then inverted again. For 5000 at 384 the inverse is 3355, the
    // distance 741 becomes 1111, and 16777216 / (4096 - 1111) = 5620. For 8192 at 512 the distance
    // 2048 doubles to 4096, the inverse reaches 0 and the gain is held at 0xFFFF. A base of 0 also
    // has to survive the division.
    struct Case {
        uint16_t base, strength, modulated;
    };
    const Case cases[] = {{4096, 256, 4096},   {8192, 256, 8192},    {2048, 256, 2048}, {8192, 0, 4096},  {0, 0, 4096},
                          {8192, 512, 0xFFFF}, {8192, 2000, 0xFFFF}, {5000, 384, 5620}, {2048, 128, 2730}};
    Engine e;
    std::vector<uint16_t> got, initial;
    e.run([&] {
        // No image is given, as these gains live in the driver's own memory and the calls made
        // here need no registers.
        CISPRawProcDrvRidez raw("Raw", nullptr, nullptr);
        // Taken before the first init, so it shows the unity gains the constructor leaves behind.
        initial.assign(raw.RNFRadialGains(), raw.RNFRadialGains() + CISPRawProcDrvRidez::kRadialGains);
        for (const Case& c : cases) {
            std::vector<uint16_t> base(CISPRawProcDrvRidez::kRadialGains, c.base);
            raw.RNFRadialGainsInit(base.data());
            raw.RNFRadialGainsModulation(c.strength);
            // The base table is filled with one value, so a single entry stands for the whole
            // table.
            got.push_back(raw.RNFRadialGains()[256]);
        }
    });
    ASSERT_TRUE(e.ready);
    for (uint16_t g : initial) EXPECT_EQ(g, 4096u);
    ASSERT_EQ(got.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], cases[i].modulated) << cases[i].base << " at " << cases[i].strength;
}

// The raw scaler's fields over registers that start at zero and at all
// ones: each operation writes its own bits and keeps the rest.
TEST(RawDrivers, RawScalerFieldsKeepTheOtherBitsFromZeroAndAllOnes) {
    // The entries of want further down follow this order, so a register added here needs its
    // expected word at the same position there.
    const uint32_t regs[] = {0x000, 0x00C, 0x2A8, 0x2AC, 0x2B4, 0x2B8, 0x05C, 0x12C + 0x04, 0x12C + 0x08};
    for (uint32_t fill : {0u, 0xFFFFFFFFu}) {
        Engine e;
        std::vector<uint32_t> got;
        // Both start as true so that a false result can only have come from the driver.
        bool fpc = true, dpc = true;
        uint32_t mergeWord = 0, mergeControl = 0;
        e.run([&] {
            auto* img = Engine::image("W");
            {
                CISPRawProcDrvRidez raw("Raw", nullptr, img);
                CISPRawScaleDrvRidez& s = *raw.RawScaleGet(0);
                // The fill has to come after the constructor, which loads defaults of its own and
                // would overwrite part of it.
                for (uint32_t r : regs) img->WriteRawReg(0, kRscl0 + r, fill);
                img->WriteRawReg(0, 0x20004, fill);
                s.IOConfig(4032, 3024, 0x1D);
                s.DPCInputStaticTableConfig(0x12345678, 64);
                s.DPCOutputConfig(0);  // bit 3 cleared, the address kept
                // From a zero fill the control word at 0x2A8 ends as 0x3C7F006: bits 1 and 2 set,
                // bit 3 clear, then the fields at bits 12 to 18 and 22 to 25 filled. From all ones
                // the bits outside those fields, bit 0 among them, stay set.
                s.PDCSetConfigFP(0x7, 0x7FFFFE);
                s.SLINBypass(false);
                // The level is stored twice, negated at 0x130 and as given at 0x134. The fields
                // are 17 bits wide in two's complement, so -64 becomes 0x20000 - 64 = 0x1FFC0, and
                // bits 17 and up keep the fill.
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
        const uint32_t pdc =
            ((fill | 6) & ~8u & ~(0x7F000u | 0x3C00000u)) | 1u << 12 | 1u << 13 | 3u << 14 | 7u << 16 | 0xFu << 22;
        // Each entry clears just the field being written and then ors in the new value, so the
        // same formula serves both fills. The size word has two 13-bit fields, leaving the top
        // three bits of each half alone. The input address replaces bits 31 to 2 and keeps the low
        // two: from all ones it reads 0x1234567B.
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
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], want[i]) << "fill " << fill << " register " << regs[i];
        // All ones has the PDC bypass bit set: neither correction is on.
        EXPECT_EQ(fpc, fill == 0) << fill;
        EXPECT_FALSE(dpc) << fill;
        EXPECT_EQ(mergeWord, fill) << "off writes only the control word";
        EXPECT_EQ(mergeControl, 1u);
    }
}

// The raw section's reset: its listed defaults, the PDC's bits 5..3 over
// what was there, and every black level clipped to -8448 .. 57087.
TEST(RawDrivers, RawProcessingResetLoadsItsDefaultsAndTheBlackLevelClips) {
    Engine e;
    uint32_t zeroBias = 0, size = 0, pdc = 0, low = 0, high = 0, high1 = 0, section1d = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        // Written before the driver exists, because construction alone runs the reset. The two
        // outer bits must survive it while bits 5 to 3 are set: 0x80000001 | 0x38 = 0x80000039.
        img->WriteRawReg(0, kRscl0 + 0x2A8, 0x80000001);
        {
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            zeroBias = img->ReadRawReg(kRscl0 + 8), size = img->ReadRawReg(0x1E0000),
            pdc = img->ReadRawReg(kRscl0 + 0x2A8);
            low = img->ReadRawReg(kRscl0 + 0x220 + 68 + 12), high = img->ReadRawReg(kRscl0 + 0x220 + 84);
            high1 = img->ReadRawReg(kRscl1 + 0x220 + 84 + 8), section1d = img->ReadRawReg(0x1D002C);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(zeroBias, 0x2100u);
    EXPECT_EQ(size, 640u | 480u << 16);
    EXPECT_EQ(pdc, 0x80000039u);
    // The lower limit -8448 in 17-bit two's complement is 0x20000 - 0x2100 = 0x1DF00. The upper
    // limit is 65535 - 8448 = 57087, so the two limits span exactly 65536 values.
    EXPECT_EQ(low, 0x1DF00u);
    EXPECT_EQ(high, 57087u);
    EXPECT_EQ(high1, 57087u);
    EXPECT_EQ(section1d, 0x7F80u);
}

// PDPSetParams spreads one parameter record over the block: leading words to the control
// registers, the table words to the table that belongs to the block's base address, and the
// pattern positions to consecutive registers after adding the given x and y offset. A base address
// with no table of its own yields table 0.
TEST(RawDrivers, PhaseDetectionParamsMoveThePatternAndFillTheTableOfTheirBase) {
    Engine e;
    uint32_t pos[2] = {}, control = 0, word1 = 0, tableAt[2] = {}, last = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            // The braces zero the record, so words the test does not set go out as 0. The record
            // is freed by hand before the image is deleted.
            auto* block = new PDAF::ISP::PDP{};
            block->w[0] = 0x11;
            block->w[1] = 0x22;
            for (uint32_t i = 0; i < CISPPDPDrvRidez::kTableWords; ++i) block->w[5 + i] = 1000 + i;
            // Positions pack x in the low half and y in the high half. With the offset of 8,
            // 0x1FFC + 8 = 8196, which wraps at 8192 to 4; a carry out of the 13 bits must not
            // reach y. The position 15 words later lands 60 bytes further on.
            block->w[1179] = 0x1FFC | 5u << 16;  // x near the 13-bit top
            block->w[1179 + 15] = 7 | 9u << 16;
            block->w[1213] = 0x99;
            CISPPDPDrvRidez pdp("PDP", nullptr, img, 0x1A012C);
            pdp.PDPSetParams(*block, 8, 0);
            pos[0] = img->ReadRawReg(0x1A012C + 0x64), pos[1] = img->ReadRawReg(0x1A012C + 0x64 + 60);
            control = img->ReadRawReg(0x1A012C), word1 = img->ReadRawReg(0x1A0130),
            last = img->ReadRawReg(0x1A012C + 0xEC);
            uint32_t t[CISPPDPDrvRidez::kTableWords] = {};
            // Table 36 is the one expected for a block at 0x1A012C. A last argument of false makes
            // this call read the table into t, and the first and last word together show that the
            // full length was loaded.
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

// Configuration bytes are cut to the width of their fields before being packed, so stray upper
// bits cannot spill into neighbours. The bytes here have those upper bits set on purpose: 0xFD
// counts as 5 in a 3-bit field, 0xFA as 2, and 0xFF as 1 in a single bit.
TEST(RawDrivers, RasterAndTileWordsFromTheirConfigurationBytes) {
    Engine e;
    uint32_t rastReset = 0, tileReset = 0, rast = 0, tile = 0, rastSize = 0, tileSize = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPRastProcDrvRidez r("Rast", nullptr, img);
            CISPTileProcDrvRidez t("Tile", nullptr, img);
            // The defaults must be read before the configuration calls, which replace both words.
            rastReset = img->ReadRawReg(0x210000), tileReset = img->ReadRawReg(0x220000);
            const uint8_t rc[2] = {0xFD, 0xFF}, tc[5] = {0xFA, 0xFD, 0xFF, 0xFE, 0xFF};
            r.SetRastProcConfig(rc), t.SetTileProcConfig(tc);
            // Oversized dimensions are masked and not clamped to the picture: 0xFFFF leaves 0x1FFF
            // in the 13-bit width and 0x3FFF in the 14-bit height. The tile call uses a size that
            // fits, so it passes unchanged.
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
    EXPECT_EQ(rastSize, 0x1FFFu | 0x3FFFu << 16);
    EXPECT_EQ(tileSize, 4032u | 3024u << 16);
}

// The noise filter's frame: without a strength only the centre weighs and
// every threshold is 0; with one (no tuning: width 1.0) the kernel is
// 23, 38, 63. The structure's gain factor falls 77/256 every 24 of gain
// above 1.0 and a gain below 1.0 wraps to its floor, 179.
TEST(RawDrivers, RawNoiseFilterKernelsThresholdsAndStructureGain) {
    // The gain factor is in 256ths and truncated last. For gain 496 the excess over 256 is 240,
    // the drop is 240 x 77 / 24 = 770 in 1/256 steps, about 3.01, and 256 - 3.01 gives 252, not
    // 253. The floor of 179 is 256 - 77, one full drop.
    struct Case {
        uint8_t strength;
        uint16_t gain1;
        uint32_t centre, edge, corner, gainFactor;
    };
    const Case cases[] = {
        {0, 256, 63, 0, 0, 256},
        {10, 496, 63, 38, 23, 252},
        {10, 200, 63, 38, 23, 179},
    };
    for (const Case& k : cases) {
        Engine e;
        // max and thresholds start at 1 so that the zeros expected later prove the driver was
        // really asked.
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
                // The kernel is already in the registers after RNFProcess, but the gain word is
                // read after RNFApply, so the two calls must keep this order.
                raw.RNFApply(false, 0, 0, 0);
                gainWord = img->ReadRawReg(0x1C0270);
                raw.GetSTSParam(&sts);
                max = raw.RNFMaximum();
                thresholds = 0;
                for (uint32_t c = 0; c < 4; ++c)
                    for (uint32_t i = 0; i < CISPRawProcDrvRidez::kThresholds; ++i)
                        thresholds |= raw.RNFThresholds(c)[i];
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
TEST(RawDrivers, RawNoiseFilterApplyDerivesTheRadialTablesAndStructureWords) {
    Engine e;
    uint16_t flat[2] = {}, half[3] = {}, floor[2] = {};
    uint32_t weights = 0, clips = 0, gains = 0, control[2] = {};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            uint16_t t[CISPRawProcDrvRidez::kRadialGains];
            auto read = [&](uint32_t table) {
                img->AccessTable(table, t, CISPRawProcDrvRidez::kRadialGains, 0, 0, false);
                // The gains are uniform in this test, so one entry in the middle represents the
                // table.
                return t[100];
            };
            raw.RNFProcess(CISPRawProcDrvRidez::sRNFFrame{});
            raw.RNFApply(false, 0, 0, 0);
            flat[0] = read(72), flat[1] = read(62);
            uint16_t g[CISPRawProcDrvRidez::kRadialGains];
            for (uint16_t& v : g) v = 2048;
            raw.RNFRadialGainsInit(g);
            // Here the gain's inverse is 8192, which is 4096 above unity, and that distance scaled
            // by strength / 256 is taken off 4096. At 64 it removes 1024 and leaves 3072; at 255
            // it removes 4080, and the remaining 16 is raised to the floor of 32. The first two
            // strengths feed tables 72, 62 and 86, the last one tables 84 and 81.
            raw.RNFApply(false, 64, 64, 255);
            half[0] = read(72), half[1] = read(62), half[2] = read(86);
            floor[0] = read(84), floor[1] = read(81);
            weights = img->ReadRawReg(0x1C026C), clips = img->ReadRawReg(0x1C0278), gains = img->ReadRawReg(0x1C027C);
            raw.RNFConfig(true, false, true, false);
            control[0] = img->ReadRawReg(0x1C003C);
            // The same call is repeated over all ones to show which bits it owns. Bits 2, 4 and 5
            // are cleared and bits 1, 3, 6 and 7 set in both runs, while bit 0 and everything from
            // bit 8 up keep what was there.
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

// The recovery's tables: the band-pass peak (made, not loaded) 253 at (13, 13), its row and
// column 13 the listed profiles, nothing outside rows and columns 3..24;
// each soft-clip curve through its listed points, rising, each steeper at
// its start than the one before; the in-blend's tail; the control word
// carried into the transfer.
TEST(RawDrivers, HighlightRecoveryTablesKeepTheirShape) {
    Engine e;
    std::vector<uint16_t> hpbp(33 * 33), clip(325), blend(129), rcv(17);
    uint32_t control = 0;
    bool loadedAsMade = false;
    std::string printed;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            // This must precede HRBlockInit, since the point is that loading the tables leaves the
            // existing control word in place.
            img->WriteRawReg(0, CISPRawProcDrvRidez::kHrControl, 0x1234);
            // Clearing the captured output first, and copying it right after the init, ties the
            // later search for ERR to the init's own table loads and not to the reads below.
            fwtest::gPrinted.clear();
            raw.HRBlockInit();
            printed = fwtest::gPrinted;
            img->AccessTable(70, hpbp.data(), 33 * 33, 0, 0, false);  // loaded, as generated
            loadedAsMade = std::equal(hpbp.begin(), hpbp.end(), CISPRawProcDrvRidez::HRHpbp());
            img->AccessTable(69, clip.data(), 325, 0, 0, false);
            img->AccessTable(66, blend.data(), 129, 0, 0, false);
            img->AccessTable(68, rcv.data(), 17, 0, 0, false);
            control = img->ReadRawReg(CISPRawProcDrvRidez::kHrControl);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    // The 22 values cover indices 3 to 24, so the peak at position 10 is index 13. Row and column
    // differ by one in several places, which means a table loaded transposed would fail here.
    const uint16_t row13[22] = {1,   3,   7,   17,  33, 60, 98, 144, 193, 232, 253,
                                249, 221, 178, 129, 85, 50, 27, 13,  6,   2,   1};
    const uint16_t col13[22] = {1,   3,   7,   16,  33, 59, 97, 144, 192, 232, 253,
                                249, 222, 179, 130, 86, 51, 27, 13,  6,   2,   1};
    uint32_t top = 0, nonZeroOutside = 0;
    for (uint32_t r = 0; r < 33; ++r)
        for (uint32_t c = 0; c < 33; ++c) {
            top = std::max<uint32_t>(top, hpbp[33 * r + c]);
            if ((r < 3 || r > 24 || c < 3 || c > 24) && hpbp[33 * r + c]) ++nonZeroOutside;
        }
    EXPECT_TRUE(loadedAsMade);
    EXPECT_EQ(top, 253u);
    EXPECT_EQ(hpbp[33 * 13 + 13], 253u);
    EXPECT_EQ(nonZeroOutside, 0u);
    for (uint32_t i = 0; i < 22; ++i) {
        EXPECT_EQ(hpbp[33 * 13 + 3 + i], row13[i]) << i;
        EXPECT_EQ(hpbp[33 * (3 + i) + 13], col13[i]) << i;
    }
    const uint16_t known[5][8] = {{0, 19, 41, 64, 1720, 3993, 4045, 4096},
                                  {0, 215, 413, 597, 3086, 4037, 4066, 4096},
                                  {0, 488, 884, 1212, 3698, 4090, 4094, 4096},
                                  {0, 930, 1532, 1954, 3896, 4093, 4095, 4096},
                                  {0, 1554, 2270, 2682, 3995, 4094, 4095, 4096}};
    // The sampled points are the steep start, the middle and the flat end. The five curves lie
    // back to back, 65 entries apiece, hence the offset 65 * k below.
    const uint32_t at[8] = {0, 1, 2, 3, 32, 62, 63, 64};
    for (uint32_t k = 0; k < 5; ++k) {
        const uint16_t* t = &clip[65 * k];
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(t[at[i]], known[k][i]) << k << " " << at[i];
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

// Covers the recovery's per-frame registers for a disabled and an enabled record, then the other
// kernels, whose phase order depends on the first pixel, and finally the table at strength 0. A
// disabled record sets the bypass bit without needing white balance gains, so null is accepted
// there.
TEST(RawDrivers, HighlightRecoveryFrameAndHrdKernelsByFirstPixel) {
    Engine e;
    uint32_t bypassOff = 0, clipG = 0, clipR = 0, ratio = 0, cells = 0, stepX = 0, hrControl = 0, gainReg = 0;
    uint32_t kernel[3] = {}, hrdControl = 0, table[2] = {1, 1};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            CISPRawProcDrvRidez::sHRout off{};
            raw.HRParamSet(&off, 1, nullptr, 1, 0, 0, 0, 0);  // a disabled record only bypasses
            bypassOff = img->ReadRawReg(CISPRawProcDrvRidez::kHrControl) & 1;
            CISPRawProcDrvRidez::sHRout o{};
            o.enable = 1, o.width = 4032, o.height = 3024;
            const float wb[3] = {1.5f, 0.5f, 0.8f};  // R above 1.0 clips at the white level
            // Each clip is the channel's gain times the white level 57087, held at that level:
            // red's 1.5 would give about 85630 and is limited to 57087. The grid has 31 cells
            // across, and the step spreads its 30 intervals over the 4032 pixels.
            raw.HRParamSet(&o, 2.0f, wb, 1.25f, 57087, 1.0f, 64, 64);
            clipG = img->ReadRawReg(0x1C069C), clipR = img->ReadRawReg(0x1C06A0);
            ratio = img->ReadRawReg(0x1C06D4), cells = img->ReadRawReg(0x1C06BC), stepX = img->ReadRawReg(0x1C06C0);
            hrControl = img->ReadRawReg(CISPRawProcDrvRidez::kHrControl), gainReg = img->ReadRawReg(0x1C0714);
            const uint16_t gains[3] = {4096, 4096, 4096};
            raw.HRDConfig(nullptr, 2, false, true, true, gains);
            // These two have to be read before the call for first pixel 7 rewrites the same kernel
            // registers.
            kernel[0] = img->ReadRawReg(0x1C02C8 + 4 * 10), kernel[1] = img->ReadRawReg(0x1C02C8 + 4 * 20);
            raw.HRDConfig(nullptr, 7, false, true, true, gains);
            kernel[2] = img->ReadRawReg(0x1C02C8);
            hrdControl = img->ReadRawReg(CISPRawProcDrvRidez::kHrdControl);
            raw.HRDProcess(CISPRawProcDrvRidez::sHRDFrame{}, 0);
            // The first entry starts at 7, so reading 0 back shows that the table was really
            // fetched.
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
    EXPECT_EQ(ratio, 45670u);           // round(57087 / 1.25)
    EXPECT_EQ(cells, 31u | 23u << 16);  // 2016 / 64, 1512 / 64
    EXPECT_EQ(stepX, 31956602u);        // round(30 x 2^32 / 4032)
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
TEST(RawDrivers, FullResolutionScalerSizeModeAndSteps) {
    // A step is input over output in 16 fractional bits, rounded: 4032 / 1920 = 2.1 gives 137626
    // and 3024 / 1080 = 2.8 gives 183501. 4032 / 640 = 6.3 exceeds the limit and becomes 0x40000.
    // The force flag selects mode 1 even at equal sizes, with the steps still at 1.0.
    struct Case {
        uint16_t in[2], out[2];
        uint32_t cropX;
        bool force;
        uint32_t mode, h, v;
    };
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
                // With all ones underneath, the size word must come back with the top three bits
                // of each half still set, as both sizes are 13-bit fields.
                img->WriteRawReg(0, 0x1E0A60, 0xFFFFFFFF);
                raw.SetPictureSize(c.cropX, 0, c.in[0], c.in[1], c.out[0], c.out[1], c.force);
                // The shift binds before the mask, so this takes bits 2 and 1 of the control word.
                // Starting mode at 9 rules out a stale match, since the mask cannot produce it.
                mode = img->ReadRawReg(CISPRawProcDrvRidez::kFsclControl) >> 1 & 3;
                h = img->ReadRawReg(0x1E0A6C), v = img->ReadRawReg(0x1E0A70), size = img->ReadRawReg(0x1E0A60);
                crop = img->ReadRawReg(0x1E0A64);
                // DemosaicInit rewrites the low 21 bits of this word to 0x7F80 and keeps the 11
                // above them, so all ones turn into 0xFFE07F80.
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
        EXPECT_EQ(crop, c.cropX << 16);
        EXPECT_EQ(demosaic[0], 0xFFE07F80u);
        EXPECT_EQ(demosaic[1], 0x800080u);
    }
}

// The dot-detection table follows the gain (128 at 1.0, 64 at 4.0, a gain
// of 0 as 1/256); the default chroma coefficients go in only while the
// scaler passes the picture through.
TEST(RawDrivers, FullResolutionScalerFrameTables) {
    Engine e;
    uint32_t dot[3] = {}, decimation = 0, chroma[2] = {9, 9}, selector = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            // The expected entries fit 128 divided by the square root of the gain, with 256 as
            // 1.0: gain 1024 is 4.0 and gives 64. Gain 0 is treated as 1, that is 1/256, whose
            // root is 1/16, giving 2048 and avoiding a division by zero.
            raw.FsclProcess(0, 0, 0, 0, 0, 0, 256);
            dot[0] = raw.FsclDotTable()[32];
            raw.FsclProcess(0, 0, 0, 0, 0, 0, 1024);
            dot[1] = raw.FsclDotTable()[0];
            decimation = img->ReadRawReg(0x1E0A74 + 20);
            raw.FsclApply(true);
            chroma[0] = img->ReadRawReg(0x1E0B10), selector = img->ReadRawReg(0x1E0B8C) & 7;
            // Switching to a smaller output makes the scaler scale, so the next apply writes the
            // kept coefficients over the default 8 seen before.
            raw.SetPictureSize(0, 0, 4032, 3024, 1920, 1080, false);
            raw.FsclApply(true);
            chroma[1] = img->ReadRawReg(0x1E0B10);
            raw.FsclProcess(0, 0, 0, 0, 0, 0, 0);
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

// The sensor's tuning gives, for the frame's mode and level, the chroma
// coefficients and the 129-entry high-frequency table the scaler keeps
// and writes (selector 3) with its next apply.
TEST(RawDrivers, FullResolutionScalerTakesTheTuningsHighFrequencyTable) {
    // Stands in for a sensor's tuning under ID 0x514. It records the mode and level it is asked
    // for, so the test can check that FsclProcess passes them on, and it fills both tables with
    // values that differ by index so a shifted copy would show. The returned pointer refers to its
    // own member and is valid as long as the object.
    struct Tuned : CSensorTuningParam {
        Tuned() : CSensorTuningParam("Tuned", nullptr) {}
        uint32_t IDGet() const override { return 0x514; }
        const sFsclSetting* FSCLSetting(uint32_t m, uint16_t l) override {
            mode = m, level = l;
            for (uint32_t i = 0; i < sFsclSetting::kChroma; ++i) s.chroma[i] = static_cast<uint8_t>(i + 1);
            for (uint32_t i = 0; i < sFsclSetting::kHighFrequency; ++i)
                s.highFrequency[i] = static_cast<uint16_t>(7 * i);
            return &s;
        }
        sFsclSetting s{};
        uint32_t mode = 0, level = 0;
    };
    Engine e;
    std::vector<uint16_t> hf;
    uint32_t chroma = 0, mode = 0, level = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        CTuningParamService service{"tuning", nullptr};
        Tuned tuned;
        // Registration must come before FsclProcess, which finds the tuning by sensor ID. It is
        // undone after the driver is gone and before tuned goes out of scope, so the service is
        // not left with a dangling pointer.
        service.TuningParamRegister(1, &tuned);
        {
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            // A scaling size is set because in pass-through the scaler may load default chroma
            // coefficients instead of the tuning's.
            raw.SetPictureSize(0, 0, 4032, 3024, 1920, 1080, false);
            raw.FsclProcess(0x514, 3, 0, 0, 0, 700, 256);
            raw.FsclApply(false);
            uint16_t back[129] = {};
            raw.FsclHFMemAccess(back, 3, false);
            hf.assign(back, back + 129);
            // The last coefficient checked is index 15, which the tuning set to 15 + 1 = 16.
            chroma = img->ReadRawReg(0x1E0B10 + 4 * 15);
            mode = tuned.mode, level = tuned.level;
        }
        service.TuningParamUnregister(1);
        delete img;
    });
    ASSERT_TRUE(e.ready);
    ASSERT_EQ(hf.size(), 129u);
    for (uint32_t i = 0; i < 129; ++i) EXPECT_EQ(hf[i], 7 * i) << i;
    EXPECT_EQ(chroma, 16u);
    EXPECT_EQ(mode, 3u);
    EXPECT_EQ(level, 700u);
}

// The thresholds stand on the noise model's own deviations at its grid:
// green takes them at 1.0, red with four times green's gain at 2.0, each
// stretched by 1.25 x the strength's base (strength 64: 64 x 4 x 128).
TEST(RawDrivers, RawNoiseFilterThresholdsFollowTheNoiseModel) {
    Engine e;
    std::vector<uint32_t> dev(33), green(33), red(33);
    uint32_t max = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CNoiseModel nm("NoiseModel", nullptr, 6);
            const sSensorNoiseModel model = {{0, 2u << 16, 1u << 16, 2u << 16}};
            nm.SensorNoiseModelSet(0, 0x405, &model, 0, false);
            CNoiseModel::sRequest q{};
            // The request's two gains must equal gain1 and gain2 of the frame below, and the
            // sensor ID must match too; otherwise the reference deviations describe another noise
            // level than the one the driver looks up.
            q.u[1] = 1024, q.u[2] = 256;
            nm.GetStdTableByID(0x405, q, CNoiseModel::kGrid, 33, dev.data(), false);
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            CISPRawProcDrvRidez::sRNFFrame f{};
            f.sensorId = 0x405, f.strength = 64, f.gain1 = 1024, f.gain2 = 256, f.gainScale = 256;
            // White balance gains are ordered red, green, blue, while threshold channel 0 is green
            // and channel 1 red. Red's gain is 4 times green's, and the deviation scales with the
            // square root, hence the factor 2 in the check.
            f.wbGains[0] = 16384, f.wbGains[1] = 4096, f.wbGains[2] = 4096;
            raw.RNFProcess(f);
            green.assign(raw.RNFThresholds(0), raw.RNFThresholds(0) + 33);
            red.assign(raw.RNFThresholds(1), raw.RNFThresholds(1) + 33);
            max = raw.RNFMaximum();
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    // Computes 1.25 in 16 fractional bits times 32768, shifted down to 40960. The stretch then
    // rounds twice and cuts to 32 bits in between, so both steps are needed for an exact match: a
    // deviation of 1048576 becomes 655360 and then 10. The products need 64 bits.
    const uint64_t w = (uint64_t{0x14000} * (64 * 4 * 128)) >> 16;
    auto stretch = [&](uint64_t v) {
        return static_cast<uint32_t>(((((w * v + 0x8000) >> 16) & 0xFFFFFFFFu) + 0x8000) >> 16);
    };
    // If the model returned zeros, every comparison below would hold trivially, so this stops the
    // test first.
    ASSERT_GT(dev[32], 0u);
    for (uint32_t i = 0; i < 33; ++i) {
        EXPECT_EQ(green[i], stretch(dev[i])) << i;
        EXPECT_EQ(red[i], stretch(uint64_t{dev[i]} * 2)) << i;
    }
    // The reported maximum is green's last threshold, although red's values are about twice as
    // large.
    EXPECT_EQ(max, green[32]);
}
}  // namespace
}  // namespace camtest
