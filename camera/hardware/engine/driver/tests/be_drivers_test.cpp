// The back-end drivers' register fields, read back from a working image at
// the absolute offsets of their blocks.
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "camera/hardware/phase_layouts/pdaf_isp_images.h"
#include "camera/frame/blocksetup/raw_setups.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "camera/foundation/services/noise_model.h"
#include "framework/tests/capture.h"

namespace camtest {
namespace {

constexpr uint32_t kWbg = CISPRawProcDrvRidez::kWbg, kLsc = CISPRawProcDrvRidez::kLsc;

// Register values are copied into locals during the run, because the image is deleted there, and
// are judged afterwards.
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
        // Channel 1 takes the two calls in the wrong order on purpose: the gain replaces the whole
        // word, so the shift of 3 is lost and 0x400 remains.
        wbg.GainShiftSet(1, 3);
        wbg.GainSet(1, 0x400);  // the gain is the whole word: the shift goes
        shiftFirst = img->ReadRawReg(kWbg + 24);
        wbg.GainSet(2, 0x400);
        // 11 modulo 8 is 3, which lands at bit 20 and leaves the gain below it in place.
        wbg.GainShiftSet(2, 11);  // modulo 8
        gainFirst = img->ReadRawReg(kWbg + 28);
        // Both offsets are cut to 17 bits: 0x3FFFF becomes 0x1FFFF, and -8448, which is -0x2100,
        // becomes 0x20000 - 0x2100 = 0x1DF00. Channel 3 sits 12 bytes into each group of four
        // registers.
        wbg.OffsetsSet(3, 0x3FFFF, static_cast<uint32_t>(-8448));
        in = img->ReadRawReg(kWbg + 36 + 12), out = img->ReadRawReg(kWbg + 52 + 12);
        // The low clip keeps 17 bits and is signed, the high clip keeps 16 and is unsigned. So -1
        // is stored as 0x1FFFF and has to be sign-extended on the way back, while 0x1FFFF is
        // stored as 0xFFFF.
        wbg.ClipsSet(0, static_cast<uint32_t>(-1), 0x1FFFF);
        low = img->ReadRawReg(kWbg + 68), high = img->ReadRawReg(kWbg + 84);
        wbg.ClipsGet(0, lowBack, highBack);
        // Bit 0 of the control word works as a bypass: turning the stage off sets it, which is why
        // 1 is expected below.
        wbg.Enable(false);
        ctl = img->ReadRawReg(kWbg);
        // 8200 is stored as 8, which is left of the start column 10. The width read back is
        // therefore the unsigned difference 8 - 10, or 4294967294.
        wbg.RegionSet(10, 20, 8200, 100);  // 13-bit corners
        wbg.RegionGet(rect);
        wbg.GainGet(gains);
        delete img;
    });
    // Ends the test before the zero-filled locals are compared when the engine did not come up.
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
    EXPECT_EQ(rect[2], (8200u & 0x1FFF) - 10u);
    EXPECT_EQ(gains[1], 0x400u);
    // The word of channel 2 also holds the shift at bit 20; GainGet returns the gain without it.
    EXPECT_EQ(gains[2], 0x400u);
}

TEST(BlockDrivers, LensShadingGridFields) {
    Engine e;
    uint32_t spacing = 0, offsets[2] = {}, intervals[2] = {}, pix = 0, ctl = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        CISPRawProcDrvRidez raw("Raw", nullptr, img);
        CISPLSCDrvRidez& lsc = *raw.LSCGet();
        // The spacings 5 and 6 are stored as their low two bits, 1 and 2, with the horizontal one
        // in the low half: 0x20001. The first-pixel type 6 below becomes 2 in the same way.
        lsc.GridSpacingSet(5, 6);
        // An all-ones offset shows the field's width: 29 bits survive, 0x1FFFFFFF. The interval
        // 0x12345678 already fits in 29 bits and comes back whole.
        lsc.GridOffsetSet(0xFFFFFFFF, 7);
        lsc.GridIntervalSet(0x12345678, 9);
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
    // As in the gain stage, the enabled state is a clear bit 0.
    EXPECT_EQ(ctl & 1, 0u);
}

TEST(BlockDrivers, SubDriversSitAtTheirBlocksBases) {
    Engine e;
    std::string names[5];
    uint32_t bases[10] = {};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            // The inner braces end the drivers' lives before the image they were given is deleted.
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            CISPFEStatsDrvRidez unit("St", nullptr, img, CISPFEStatsDrvRidez::kUnit1);
            // The sub-drivers of the raw and statistics blocks carry fixed names, whatever name
            // their owner was given; the vision block's hue map instead extends its owner's name.
            names[0] = raw.RawScaleGet(0)->Name(), names[1] = raw.RawScaleGet(1)->Name();
            names[2] = raw.BLCGet(1)->Name(), names[3] = unit.GetAFIBLCDrv()->Name();
            // The order of these ten entries must match the table of expected bases below, which
            // is compared by index.
            bases[0] = raw.BLCGet(0)->Base(), bases[1] = raw.BLCGet(1)->Base();
            bases[2] = raw.WBGGet()->Base(), bases[3] = raw.LSCGet()->Base();
            bases[4] = unit.GetBLCDrv()->Base(), bases[5] = unit.GetIBLCDrv()->Base();
            bases[6] = unit.GetAFIBLCDrv()->Base(), bases[7] = unit.GetLSCDrv()->Base();
            bases[8] = unit.GetPDPDrv()->Base();
            CISPVisionStatsDrvRidez vis("VisStatsDrv4", nullptr, img);
            names[4] = vis.GetHueMapDrv()->Name(), bases[9] = vis.GetHueMapDrv()->Base();
            EXPECT_EQ(raw.BLCGet(2), raw.BLCGet(1)) << "any non-zero selector: the second scaler";
            EXPECT_EQ(raw.RawScaleGet(7), raw.RawScaleGet(1));
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(names[0], "RSCL0");
    EXPECT_EQ(names[1], "RSCL1");
    EXPECT_EQ(names[2], "BLC");
    EXPECT_EQ(names[3], "AFIBLC");
    EXPECT_EQ(names[4], "VisStatsDrv4HueMap");
    // These are absolute offsets into the image. A sub-driver adds its base to each relative
    // register offset, so a wrong base would send all of its writes to another block.
    const uint32_t want[] = {0x1A0220, 0x1B0220, 0x1C0608, 0x1C0588, 0x130254,
                             0x130C50, 0x1309A8, 0x130A30, 0x130094, 0x30000};
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(bases[i], want[i]) << i;
}

// A colour driver starts its block from the values after reset: the
// matrix stages bypassed, gamma, CSC and the histograms on, the LTM word
// with its curves off, the families' gains, clips and the BT.601 matrix.
TEST(BlockDrivers, AColourDriverStartsItsBlockAtItsResetValues) {
    Engine e;
    // An absolute register offset and the value expected there once the driver has been
    // constructed.
    struct Want {
        uint32_t reg, value;
    };
    const Want want[] = {
        {0x240364, 1},          {0x2403C8, 1},        {0x240444, 1},          {0x24048C, 1},
        {0x2404F0, 0},          {0x240604, 0},        {0x240680, 1},          {0x250538, 1},
        {0x240148, 0x2CA200},   {0x240310, 0x201},    {0x2402E4, 0x10201},    {0x2402F8, 0x10001},
        {0x240370, 0x1559},     {0x2403A0, 0xFFFF},   {0x24041C, 0xFFFF},     {0x240424, 0xFFFF},
        {0x2403E0, 0},          {0x24061C, 0x04C8},   {0x24063C, 0xFEB3},     {0x240498, 0},
        {0x240058, 0x125E},     {0x2400E4, 0x1000},   {0x240154, 0x02520420}, {0x250584, 0x01E00280},
        {0x2401AC, 0x2AAAAAB},  {0x2401C4, 0x200020}, {0x240228, 0x369D037},  {0x24023C, 0x20000},
        {0x24051C, 0x100},      {0x24034C, 0x200},    {0x240320, 0x600080},   {0x24030C, 0x555555},
        {0x250004, 0x01E00280}, {0x25001C, 5},        {0x250034, 0x12345678},
    };
    std::vector<uint32_t> got;
    e.run([&] {
        auto* img = Engine::image("W");
        // The fill has bit 0 clear and differs from each whole word in the table, so an expected 1
        // or an expected word can only appear if the constructor wrote it.
        for (const Want& w : want) img->WriteRawReg(0, w.reg, 0xA5A5A5A4);  // whatever the image held
        // Construction alone has to do the writing: no method is called on the driver before the
        // registers are read back.
        CISPCLRProcDrvRidez clr("Clr", nullptr, img);
        for (const Want& w : want) got.push_back(img->ReadRawReg(w.reg));
        delete img;
    });
    ASSERT_TRUE(e.ready);
    // The loop below indexes both lists with one counter, so their lengths must agree first.
    ASSERT_EQ(got.size(), sizeof want / sizeof want[0]);
    for (size_t i = 0; i < got.size(); ++i) {
        // Bits: only bit 0 (and 18 of 0x250538) is the driver's.
        const bool bit = want[i].value <= 1 && want[i].reg != 0x2403E0 && want[i].reg != 0x240498;
        // A single-bit register may keep the rest of the fill: 0xA5A5A5A5 passes for an expected
        // 1. The two registers excluded above expect 0 in the whole word, so they are compared in
        // full. The register's offset is printed in hexadecimal on a failure.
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
            // The preset bits, 12-15 and 28-31, lie outside both interval fields and must still be
            // set after all three writes, which follow one another without a new preset.
            img->WriteRawReg(0, base + 0x20480, 0xF000F000u);
            for (uint16_t x : {0, 10, 12}) {
                // The first argument is the vertical step: 14 is rounded down to 12 and goes to
                // the upper half. The second is horizontal; 10 is rounded down to 8, and 0 also
                // yields 8.
                s.TileIntervalSet(14, x);
                got.push_back(img->ReadRawReg(base + 0x20480));
            }
            img->WriteRawReg(0, base + 0x20434, 0xE000E000u);
            // The start corner (3, 7) becomes (0, 4) and the end corner (643, 481) becomes (640,
            // 480), each with y in the upper half.
            s.AWBAEWindowCongfig(0, 3, 7, 643, 481);
            got.push_back(img->ReadRawReg(base + 0x20434));
            // The end register was not preset, so the bits beside its two 13-bit fields are masked
            // off before the comparison.
            got.push_back(img->ReadRawReg(base + 0x20454) & 0x1FFF1FFFu);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(got,
              (std::vector<uint32_t>{0xF000F000u | 8u | 12u << 16, 0xF000F000u | 8u | 12u << 16,
                                     0xF000F000u | 12u | 12u << 16, 0xE000E000u | 0u | 4u << 16, 640u | 480u << 16}));
}

// AF window corners and the plain region pairs (thumbnails, local
// histogram, decimation window) are written unrounded, the AF tile grid and
// the other regions rounded down to 4; the bits beside the fields are kept.
// The AF tile output and integral words are whole words.
TEST(BlockDrivers, StatisticsPlainAndAlignedRegionPairs) {
    struct Case {
        const char* what;
        uint32_t start, end;
        // The setters share one signature, so a member pointer lets a single loop drive them all;
        // start and end are offsets from the unit's base.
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
    // Bits 13-15 and 29-31, just above the two 13-bit coordinate fields. A coordinate that spilled
    // over, or a write of the whole word, would change them.
    constexpr uint32_t kKept = 0xE000E000u;
    Engine e;
    std::vector<std::string> wrong;
    // The integral word starts at 1 so that the 0 expected at the end cannot be the local's
    // initial value.
    uint32_t afStart = 0, afEnd = 0, interval = 0, out = 0, integral = 1;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            constexpr uint32_t base = CISPFEStatsDrvRidez::kUnit1;
            CISPFEStatsDrvRidez s("S", nullptr, img, base);
            for (const Case& c : cases) {
                img->WriteRawReg(0, base + c.start, kKept), img->WriteRawReg(0, base + c.end, kKept);
                (s.*c.set)(3, 7, 643, 481);
                // The one pair of corners (3, 7) and (643, 481) tells the two kinds apart, since
                // none of the four numbers is a multiple of 4: rounded they are 0, 4, 640 and 480.
                const uint32_t want0 = kKept | (c.rounded ? 0u | 4u << 16 : 3u | 7u << 16);
                const uint32_t want1 = kKept | (c.rounded ? 640u | 480u << 16 : 643u | 481u << 16);
                if (img->ReadRawReg(base + c.start) != want0 || img->ReadRawReg(base + c.end) != want1)
                    wrong.push_back(c.what);
            }
            img->WriteRawReg(0, base + 0x204D8, kKept);
            // 8195 - 8192 leaves 3 for the end column. The start corner stays at 3 and 7,
            // unrounded, beside the preset bits.
            s.AFWindowCongfig(2, 3, 7, 8195, 9);  // x and y modulo 8192
            afStart = img->ReadRawReg(base + 0x204D8), afEnd = img->ReadRawReg(base + 0x20518) & 0x1FFF1FFFu;
            // The AF tile steps follow the same pattern as the other tile interval: vertical 14
            // becomes 12 in the upper half, horizontal 10 becomes 8 in the lower.
            s.AFTileIntervalSet(14, 10);
            interval = img->ReadRawReg(base + 0x20840) & 0x0FFF0FFFu;
            s.AFTileOutSelectSet(1);
            s.AFTileIntegralModeSet(1, true);
            // Turning the integral off after it was on must leave 0, with nothing of the earlier
            // mode remaining.
            s.AFTileIntegralModeSet(2, false);
            out = img->ReadRawReg(base + 0x20844), integral = img->ReadRawReg(base + 0x20848);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    EXPECT_EQ(afStart, kKept | 3u | 7u << 16);
    EXPECT_EQ(afEnd, 3u | 9u << 16);
    EXPECT_EQ(interval, 8u | 12u << 16);
    EXPECT_EQ(out, 0x0073FF3Fu);
    EXPECT_EQ(integral, 0u);
}

// The thumbnails' down-sampling words: the factors (even), half of each
// plus one (even), and 2^34 over the even factors' product. 16 x 8 gives
// the block's reset words; 2 x 2's normaliser, 2^32, saturates rather
// than wrapping to 0; an odd factor of 1 makes the product 0.
TEST(BlockDrivers, StatisticsThumbnailDownSamplingWords) {
    // Each expected word packs x in the low half and y in the upper half; norm is a single 32-bit
    // value.
    struct Case {
        uint16_t fx, fy;
        uint32_t factor, half, norm;
    };
    // For 5 x 3 the even factors are 4 and 2. Half plus one gives 3 and 2, made even as 2 and 2,
    // and the normaliser is 2^34 / 8 = 0x80000000. For 1 x 1 the product is 0, and the expected
    // normaliser is 0 rather than the result of a division.
    const Case cases[] = {
        {4, 4, 0x00040004, 0x00020002, 0x40000000}, {16, 8, 0x00080010, 0x00040008, 0x08000000},
        {5, 3, 0x00020004, 0x00020002, 0x80000000}, {2, 2, 0x00020002, 0x00020002, 0xFFFFFFFF},
        {1, 1, 0x00000000, 0x00000000, 0x00000000}, {32, 16, 0x00100020, 0x00080010, 0x02000000},
    };
    constexpr uint32_t base = CISPFEStatsDrvRidez::kUnit1;
    Engine e;
    std::vector<std::array<uint32_t, 3>> got;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPFEStatsDrvRidez s("S", nullptr, img, base);
            for (const Case& c : cases) {
                s.ThumbnailDownsampleFactorSet(c.fx, c.fy);
                // The read order follows the Case members, not the addresses: the factor word lies
                // one register above the half word.
                got.push_back({img->ReadRawReg(base + 0x2094C), img->ReadRawReg(base + 0x20948),
                               img->ReadRawReg(base + 0x20950)});
            }
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(got[i], (std::array<uint32_t, 3>{c.factor, c.half, c.norm})) << c.fx << " x " << c.fy;
    }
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
            // A group spans 0x14 bytes, five registers: three B coefficients, then two A. The
            // marker goes into the register right after each group, where a third A write would
            // land.
            for (uint32_t f = 0; f < 4; ++f) img->WriteRawReg(0, kUnit + 0x20670 + 0x14 * f + 0x14, kKept);
            img->WriteRawReg(0, kUnit + 0x2071C, kKept);
            const int16_t a[2] = {-3, 7}, b[3] = {1, 2, 3};
            // Selector 1 is the Bayer-Y space with four filters; writing all of them tries the end
            // of each group, including the last.
            for (uint32_t f = 0; f < 4; ++f) stats.SetAFbayerYBPVCoeffA(1, f, a);
            stats.SetAFbayerYBPVCoeffB(0, 2, b);  // camera-Y has filters 0 and 1
            // Selector 2 is neither of the two spaces used above, so this call has to write
            // nothing.
            stats.SetAFbayerYBPVCoeffA(2, 0, a);
            for (uint32_t f = 0; f < 4; ++f) after.push_back(img->ReadRawReg(kUnit + 0x20670 + 0x14 * f + 0x14));
            // This is the second A coefficient of filter 3. Finding 7 there shows that the pair
            // was really written; without it the marker checks would also pass if the setter did
            // nothing.
            after.push_back(img->ReadRawReg(kUnit + 0x2067C + 0x14 * 3 + 4));
            // The getter has to restore the sign: -3 must come back as -3 from the register's
            // bits.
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

// The gain stage's clip counters are 22 bits a channel; the lens shading
// reads its region back as origin and size.
TEST(BlockDrivers, ClipCountersAndTheShadingRegionReadBack) {
    Engine e;
    uint32_t low = 0, high = 0, other = 0, region[4] = {};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            // Bits 22-31 are set above the count 0x123 and must be masked away. The high counter
            // gets just bit 22, the first one outside the field, above 0x456.
            img->WriteRawReg(0, kWbg + 100 + 8, 0xFFC00123);
            img->WriteRawReg(0, kWbg + 116 + 8, 0x00400456);
            // Channel 0 holds a different count, so a getter that ignored its channel argument
            // would be noticed.
            img->WriteRawReg(0, kWbg + 100, 7);
            low = raw.WBGGet()->GetLowCount(2), high = raw.WBGGet()->GetHighCount(2);
            other = raw.WBGGet()->GetLowCount(0);
            // The region is set as two corners and read as origin and size: 4008 - 8 = 4000
            // columns and 3004 - 4 = 3000 rows.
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

// Bases of the two raw scalers. The merge registers read below are given as absolute offsets
// instead.
constexpr uint32_t kRscl0 = CISPRawProcDrvRidez::kRscl0, kRscl1 = CISPRawProcDrvRidez::kRscl1;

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
            // Each scaler takes 2080 columns, 4032 / 2 + 64, of the 4032 x 3024 frame. The second
            // starts at 1952 and so ends exactly at the right edge, 1952 + 2080 = 4032.
            ridez::sRsclFrame f{4032, 3024, 2080, 3024, 2000, true, false, false};
            dualRects = ridez::RsclCropMergeSetup(raw, f);
            // The first four entries are the second scaler's crop start, crop width, crop switch
            // and input size; the last four are the merge, with each scaler's start and end
            // followed by its size.
            const uint32_t at[] = {kRscl1 + 0x044, kRscl1 + 0x048, kRscl1 + 0x054, kRscl1 + 0x040,
                                   0x20004,        0x2000C,        0x20008,        0x20010};
            for (uint32_t i = 0; i < 8; ++i) dual[i] = img->ReadRawReg(at[i]);
            // The same frame is set up again with one flag changed. The merge columns are halved,
            // 2000 to 1000, 2080 to 1040 and 64 to 32, while the height of 3024 stays.
            f.fhsOn = true;
            ridez::RsclCropMergeSetup(raw, f);
            const uint32_t fat[] = {0x20004, 0x2000C, 0x20008, 0x20010};
            for (uint32_t i = 0; i < 4; ++i) fhs[i] = img->ReadRawReg(fat[i]);
            // With one scaler in use, scaler 0 falls back to its uncropped 640 x 480 state, and
            // the second one's rectangle starts at column 0 instead of 1952.
            f.dual = false, f.secondPassesThrough = true;
            passRects = ridez::RsclCropMergeSetup(raw, f);
            single[0] = img->ReadRawReg(kRscl0 + 0x054), single[1] = img->ReadRawReg(kRscl0 + 0x048);
            single[2] = img->ReadRawReg(0x20000), single[3] = img->ReadRawReg(0x30000);
            // The rectangle {1, 2, 3, 4} for scaler 0 is a decoy: selector 2 addresses the second
            // scaler, so none of these numbers may show up in scaler 0's registers.
            const CISPRawProcDrvRidez::sDualCrop crop{4032, 3024, {{1, 2, 3, 4}, {100, 0, 2000, 1000}}};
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
    EXPECT_EQ(dual[4], 0u | 2000u << 16);     // scaler 0: members 4, 5
    EXPECT_EQ(dual[5], 2080u | 3024u << 16);  // members 0, 1
    // The second scaler's part starts 64 columns in and ends at 2000 + 64 = 2064.
    EXPECT_EQ(dual[6], 64u | 2064u << 16);    // scaler 1: members 6, 7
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
    // Scaler 0 has its crop switch off and the height 480, while scaler 1 starts at column 100
    // with its crop switch on.
    EXPECT_EQ(onlySecond[0], 0u);
    EXPECT_EQ(onlySecond[1], 480u);
    EXPECT_EQ(onlySecond[2], 100u);
    EXPECT_EQ(onlySecond[3], 1u);
}

}  // namespace
}  // namespace camtest
