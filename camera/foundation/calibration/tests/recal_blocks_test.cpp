// The re-calibration blocks: the Vaskel block's fudge factor and Hall
// gains over the calibration block's, behind their flag bits, H2V4's
// revision line; the colour block's D50 white point and exposure ratio
// by layout, and the override blocks of the first generation and SC.
#include <gtest/gtest.h>

#include <memory>

#include "camera/foundation/calibration/nvm_layout_v1.h"
#include "camera/foundation/calibration/tests/nvm_test_bytes.h"

namespace {

using nvmtest::count;
using nvmtest::create;

// Swapped channels with signs (-1, +1).
struct SwappedVaskel : CNVMParserVaskelCalBase {
    // The alignment has to be set before the re-calibration uses this parser, because it decides
    // which gain goes to which axis and with which sign. The overrides leave the record alone, so
    // any change the test sees comes from the re-calibration block.
    explicit SwappedVaskel(CObject* parent) : CNVMParserVaskelCalBase("Vaskel", parent, nullptr) {
        DetectHxBxAlignment({90, 180, 0, 90, {1.5f, 2.5f}, {3.5f, 4.5f}});
    }
    uint32_t GetOISCalData(sOisCalData*, float) override { return 0; }
    uint32_t GetAPSCalData(sApsCalData*) override { return 0; }
};

// The first byte carries the version in its high nibble and flags in the low one: 4 enables the
// fudge factor, 2 the Hall gains. A clear fudge bit gives -1, and a clear gain bit leaves the
// record as it was. The gains 2.0 and 4.0 are scaled by 256 to 512 and 1024, then swapped and
// signed to (-1024, 512).
TEST(ReCalBlocks, TheVaskelFudgeAndHallGainsBehindTheirBits) {
    fwtest::Rig rig;
    rig.run([] {
        struct Case {
            uint16_t module;
            uint8_t configuration, first;
            float fudge;
            int32_t neutral[2];
        } cases[] = {
            {0xFFFF, 1, 0x40 | 6, 2.5f, {-1024, 512}},  // both: swapped and signed
            {0xFFFF, 2, 0x40 | 4, 2.5f, {7, 9}},        // fudge only: the gains stay
            {0x39, 32, 0x10 | 2, -1.0f, {-1024, 512}},  // gains only: no fudge
            {0x49, 0, 0x10, -1.0f, {7, 9}},
        };
        for (const Case& c : cases) {
            nvmtest::Bytes k(8);
            k.b[0] = c.first;
            // All three values are present in each case, so only the flag bits decide what is
            // used.
            k.half(2, nvmtest::halfOf(2.5f)), k.half(4, nvmtest::halfOf(2.0f)), k.half(6, nvmtest::halfOf(4.0f));
            std::unique_ptr<CNVMParserVaskelReCalBase> re(static_cast<CNVMParserVaskelReCalBase*>(
                create(eVaskelReCal, c.module, c.configuration, c.first >> 4, nullptr, k)));
            ASSERT_NE(re, nullptr) << c.module;
            EXPECT_EQ(re->GetFudgeFactor(), c.fudge) << c.module;
            SwappedVaskel cal(nullptr);
            sOisCalData ois{};
            // Values no gain here can produce, so an untouched record is recognisable.
            ois.neutralHallPosition[0] = 7, ois.neutralHallPosition[1] = 9;
            EXPECT_EQ(re->GetOISCalData(&ois, &cal), 0u);
            EXPECT_EQ(ois.neutralHallPosition[0], c.neutral[0]) << c.module;
            EXPECT_EQ(ois.neutralHallPosition[1], c.neutral[1]) << c.module;
            // No calibration parser: nothing changes.
            ois.neutralHallPosition[0] = 7;
            re->GetOISCalData(&ois, nullptr);
            EXPECT_EQ(ois.neutralHallPosition[0], 7);
        }
        EXPECT_EQ(count("CNVMParserVaskelReCal_H4_Y6xBase pVaskelReCal = "), 2u);
        // H2V4 named through a row, its revision nibble 0: the ON C5.0 line.
        for (uint16_t build : {80, 64}) {
            // The owner is declared before the block and the parser, and so is destroyed after
            // them. The block is all zeros: its own revision is 0 although the row is looked up
            // with version 4. Nothing is called on the parser, so the messages counted below come
            // from creating it.
            nvmtest::Owner o(44, 0, build);
            nvmtest::Bytes k(8);
            std::unique_ptr<CNVMBlockParser> re(create(eVaskelReCal, 0xFFFF, 2, 4, o.c, k));
        }
        EXPECT_EQ(
            count("CNVMParserVaskelReCal_H2V4 C5.0 ON module revision is written incorrectly as 0x0, changing to 0x4"),
            1u);
        EXPECT_EQ(count("CNVMParserVaskelReCal_H2V4 pVaskelReCal = 0x"), 3u);  // the table's one too
        EXPECT_EQ(count("Unexpected build info for VaskelReCal"), 1u);
    });
}

TEST(ReCalBlocks, TheColourReCalibrationByLayoutAndTheOverridesUnits) {
    fwtest::Rig rig;
    rig.run([] {
        struct Case {
            uint16_t module;
            uint8_t configuration, version;
            float ratio;
        } cases[] = {{0xFFFF, 1, 3, 0.5f}, {0xFFFF, 2, 1, 1.25f}, {0x49, 0, 1, 1.25f}};
        for (const Case& c : cases) {
            nvmtest::Bytes k(12);
            k.b[0] = c.version;
            // The block counts in 1/2048 and the record in 1/16384, so each ratio is multiplied by
            // 8: 0x0800 becomes 0x4000, both 1.0, and 0x0400 becomes 0x2000.
            k.u16(2, 0x0800), k.u16(4, 0x0400);
            // Two exposure ratios at two offsets, so the result shows which one a layout reads:
            // the first case takes 0.5 from byte 6, the other two 1.25 from byte 10.
            k.half(6, nvmtest::halfOf(0.5f)), k.half(10, nvmtest::halfOf(1.25f));
            std::unique_ptr<CNVMParserColorReCalBase> p(static_cast<CNVMParserColorReCalBase*>(
                create(eColorReCal, c.module, c.configuration, c.version, nullptr, k)));
            ASSERT_NE(p, nullptr);
            sDualColorReCalData r{};
            // Nonzero on purpose: the call must clear the second set of ratios, not leave it
            // alone.
            r.rgRatio2 = r.bgRatio2 = 5, r.aeRatio2 = 5;
            EXPECT_EQ(p->GetDualColorReCalData(&r), 0u);
            EXPECT_EQ(r.mode, 1u);
            EXPECT_EQ(r.rgRatio, 0x4000);
            EXPECT_EQ(r.bgRatio, 0x2000);
            EXPECT_EQ(r.rgRatio2, 0);
            EXPECT_EQ(r.bgRatio2, 0);
            EXPECT_EQ(r.aeRatio, c.ratio) << c.module << " " << int(c.version);
            EXPECT_EQ(r.aeRatio2, 0.0f);
            EXPECT_EQ(p->GetDualColorReCalData(nullptr), 1u);
            p->Info();
        }
        // Info ran once per case. The colour ratio is the same in all three, while the 0.5
        // exposure ratio belongs to the first case alone.
        EXPECT_EQ(count("        D50_R_G       1.000000"), 3u);
        EXPECT_EQ(count("        D50_AE_ratio  0.500000"), 1u);
        // The override blocks of the first generation and SC.
        for (auto [module, configuration] : {std::pair<uint16_t, uint8_t>{0xFFFF, 1}, {0x40, 0}}) {
            nvmtest::Bytes k(10);
            // The version sits above the two lowest bits: 2 << 2 = 8 for the first pair, 1 << 2 =
            // 4 for the second. The lookup shifts it back down.
            k.b[0] = (configuration == 1 ? 2 : 1) << 2;
            k.u16(2, 0x0800), k.u16(4, 0x0400), k.u16(6, 0x0200), k.u16(8, 0x0100);
            std::unique_ptr<CNVMParserOverrideCalBase> o(static_cast<CNVMParserOverrideCalBase*>(
                create(eOverrideCal, module, configuration, k.b[0] >> 2, nullptr, k)));
            ASSERT_NE(o, nullptr) << module;
            uint16_t v[4] = {1, 1, 1, 1};
            // The outputs come in another order than the block, again times 8: they read bytes 4,
            // 8, 2 and 6, so 0x0400 becomes 0x2000 in v[0] and 0x0100 becomes 0x0800 in v[1].
            EXPECT_TRUE(o->GetColorCalOverride(&v[0], &v[1], &v[2], &v[3]));
            EXPECT_EQ(v[0], 0x2000);
            EXPECT_EQ(v[1], 0x0800);
            EXPECT_EQ(v[2], 0x4000);
            EXPECT_EQ(v[3], 0x1000);
            // With bit 0 set the block gives no override: the same parser now returns false and
            // writes none of its outputs, so a caller keeps the values it had.
            k.b[0] |= 1;
            uint16_t u[4] = {1, 1, 1, 1};
            EXPECT_FALSE(o->GetColorCalOverride(&u[0], &u[1], &u[2], &u[3]));
            for (uint16_t x : u) EXPECT_EQ(x, 1);
        }
        EXPECT_EQ(count("CNVMParserOverrideCalV2 pOverrideCal = "), 1u);
        EXPECT_EQ(count("CNVMParserOverrideCal_SC_V1 pOverrideCal = "), 1u);
        // The container: 1 without a re-calibration block.
        nvmtest::Owner o(0x39);
        sDualColorReCalData r{};
        EXPECT_EQ(o.c->GetDualColorReCalData(&r), 1u);
    });
}

}  // namespace
