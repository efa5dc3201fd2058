// The colour driver on a shadow image: its families' fields and round
// trips, the YSH and LCE per-frame stages against numpy's reading of them
// (clr_vectors.py), at the values the edge cases name, and the white
// blend-weight table.
#include <string.h>

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "clr_vectors.inc"
#include "sim/devices/isp_back_end.h"

namespace camtest {
namespace {

// Word addresses passed to ReadRawReg. The threshold address is the first of 33 consecutive words
// and the kernel address the first of 25, so entry i sits at base + 4 i. The last threshold is at
// 0x2500C8 + 4 x 32 = 0x250148, directly below the kernel.
constexpr uint32_t kYshThreshold = 0x2500C8, kYshControl = 0x2500C4, kYshKernel = 0x25014C;

// Setters are checked against their getters and also against raw register words, because a setter
// and getter that shared a wrong offset or width would still agree with each other.
TEST(ColourDriver, FamiliesWriteTheirOwnFieldsAndReadBack) {
    Engine e;
    e.run([&] {
        auto* img = Engine::image("C");
        CISPCLRProcDrvRidez clr("ClrProcDrv0", nullptr, img);
        EXPECT_EQ(img->ReadRawReg(0x2403C8) & 1, 1u);  // the matrix bypassed after reset
        const int16_t m[9] = {5000, -700, -204, -300, 4600, -204, 100, -1200, 5292};
        clr.CCMCoefficientsSet(m);
        int16_t back[9];
        clr.CCMCoefficientsGet(back);
        EXPECT_EQ(memcmp(m, back, sizeof m), 0);
        // The second coefficient, -700, is stored as 65536 - 700 = 64836 = 0xFD44 with the upper
        // half zero, so the sign sits in bit 15 and not in bit 31.
        EXPECT_EQ(img->ReadRawReg(0x2403E4), 0xFD44u);  // 16 unsigned bits in a whole word
        // 65536 is 0x10000, which in a 17-bit field is the sign bit alone, hence -65536 on reading
        // back. 70000 is 0x11170 and still fits in seventeen bits, but bit 16 is set, so read as
        // signed it would be 70000 - 131072 = -61072; it is therefore checked as a raw word.
        const int32_t in[3] = {-65536, 65536, -1}, out[3] = {-3, 0, 70000};
        clr.CCMOffsetSet(in, out);
        int32_t inBack[3], outBack[3];
        clr.CCMOffsetGet(inBack, outBack);
        EXPECT_EQ(inBack[0], -65536);
        EXPECT_EQ(inBack[1], -65536);  // 65536 does not fit 17 signed bits
        EXPECT_EQ(outBack[0], -3);
        EXPECT_EQ(img->ReadRawReg(0x2403D4), 0x10000u);
        EXPECT_EQ(img->ReadRawReg(0x24040C), 70000u & 0x1FFFF);
        const int32_t mins[3] = {-100, 0, 65535};  // the largest 17-bit minimum
        // The maxima are unsigned and 16 bits wide, one bit less than the minima: 0x1FFFF must
        // read back as 0xFFFF, while 12 passes unchanged.
        const uint32_t maxs[3] = {0x1FFFF, 0xFFFF, 12};
        clr.GOC1ClipSet(mins, maxs);
        int32_t minBack[3];
        uint32_t maxBack[3];
        clr.GOC1ClipGet(minBack, maxBack);
        EXPECT_EQ(minBack[0], -100);
        EXPECT_EQ(minBack[2], 65535);
        EXPECT_EQ(maxBack[0], 0xFFFFu);
        EXPECT_EQ(maxBack[2], 12u);
        img->WriteRawReg(0, 0x240370, 0xABCD0000u);
        // 0x12345 needs 17 bits and the field has 16, so 0x2345 is what remains, and bit 16 must
        // not leak into the preset upper half.
        const uint32_t gains[3] = {0x12345, 1, 2};
        clr.GOC1GainsSet(gains);
        EXPECT_EQ(img->ReadRawReg(0x240370), 0xABCD2345u);  // bits 16-31 kept
        clr.CCMBypass(false);
        EXPECT_EQ(img->ReadRawReg(0x2403C8) & 1, 0u);
        delete img;
    });
}

// The mix selection, both matrix enables and the luma shift share one control word, so each check
// masks its own bits. The calls build on each other: the global enable is judged on the state that
// the plain enable left behind.
TEST(ColourDriver, ToneMapWordConstantsRegionsAndThumbnailsAtTheirEnds) {
    Engine e;
    e.run([&] {
        auto* img = Engine::image("C");
        CISPCLRProcDrvRidez clr("ClrProcDrv0", nullptr, img);
        const uint32_t ltm = CISPCLRProcDrvRidez::kLtmControl;
        clr.LTMSelMixSet(1);
        const uint32_t mixed = img->ReadRawReg(ltm);
        EXPECT_EQ(mixed >> 8 & 1, 1u);
        clr.LTMSelMixSet(2);
        EXPECT_EQ(img->ReadRawReg(ltm), mixed);  // another selection changes nothing
        clr.LTMSelMixSet(0);
        EXPECT_EQ(img->ReadRawReg(ltm) >> 8 & 1, 0u);
        clr.LTMCCMEnable(true);
        EXPECT_TRUE(clr.IsLTMCCMEnable());
        EXPECT_FALSE(clr.IsLTMGlobalCCMEnable());
        clr.LTMGlobalCCMEnable(true);
        // The global matrix shows as bit 2 set with bit 3 clear, so the two bits are tested
        // together.
        EXPECT_EQ(img->ReadRawReg(ltm) & 0xC, 0x4u);
        EXPECT_TRUE(clr.IsLTMGlobalCCMEnable());
        clr.LTMLumaShiftSet(0x1F);
        EXPECT_EQ(img->ReadRawReg(ltm) >> 12 & 0xF, 0xFu);
        // The mid luminance splits the 0 to 65535 range in two, and each side gets the reciprocal
        // of its length, 2^32 / length rounded down. At 0 the lower side is empty and stores 0
        // while the upper stores 2^32 / 65535 = 65537; at 65535 the two change places.
        clr.LTMCCMMidLuminance(0);
        EXPECT_EQ(img->ReadRawReg(0x240238), 0u);
        EXPECT_EQ(img->ReadRawReg(0x24023C), 65537u);
        clr.LTMCCMMidLuminance(65535);
        EXPECT_EQ(img->ReadRawReg(0x240238), 65537u);
        EXPECT_EQ(img->ReadRawReg(0x24023C), 0u);
        // The origin is a 26-bit signed field, so -5 is 0x4000000 - 5 = 0x3FFFFFB. Sizes 1 and 0
        // are the two without a usable 32-bit reciprocal, and both must store 0.
        clr.LTMLTCGridConfig(-5, 3, 1, 0);
        EXPECT_EQ(img->ReadRawReg(0x2401A0) & 0x3FFFFFF, 0x3FFFFFBu);
        EXPECT_EQ(img->ReadRawReg(0x2401A8), 0u);  // 2^32 does not fit
        EXPECT_EQ(img->ReadRawReg(0x2401AC), 0u);
        // A size of 48 has an ordinary reciprocal: 2^32 / 48 = 89478485.33, stored as 89478485.
        clr.LTMSpatialCCMGridConfig(0, 0, 48, 3);
        EXPECT_EQ(img->ReadRawReg(0x2401BC), static_cast<uint32_t>((uint64_t{1} << 32) / 48));
        // The arguments are two corners, not a corner and a size. The start moves up from 1 to 4
        // and the end down from 1001 to 1000, so the region stays inside the one asked for and is
        // 1000 - 4 = 996 wide and high.
        clr.HistRegionSet(1, 1, 1001, 1001);
        const auto h = clr.HistRegionGet();
        EXPECT_EQ(h.x, 4u);
        EXPECT_EQ(h.y, 4u);
        EXPECT_EQ(h.width, 996u);
        EXPECT_EQ(h.height, 996u);
        // The tone map's region keeps its corners as given, unlike the histogram's: 110 - 10 = 100
        // wide and 70 - 20 = 50 high.
        clr.LTMRegionSet(10, 20, 110, 70);
        const auto l = clr.LTMRegionGet();
        EXPECT_EQ(l.x, 10u);
        EXPECT_EQ(l.y, 20u);
        EXPECT_EQ(l.width, 100u);
        EXPECT_EQ(l.height, 50u);
        clr.LTMRegionSet(0x1FFF, 0, 0, 0);  // the LTM's x field is 12 bits
        EXPECT_EQ(clr.LTMRegionGet().x, 0xFFFu);
        // X goes in the low half of the word and Y in the high half. The reciprocal is that of
        // their product: 2^32 / (6 x 4) = 178956970.67, rounded down.
        clr.ThumbnailDownsampleFactorSet(6, 4);
        EXPECT_EQ(img->ReadRawReg(0x240308), 0x40006u);
        EXPECT_EQ(img->ReadRawReg(0x240304), 0x20004u);
        EXPECT_EQ(img->ReadRawReg(0x24030C), static_cast<uint32_t>((uint64_t{1} << 32) / 24));
        clr.ThumbnailDownsampleFactorSet(1, 7);  // X rounds down to 0: no reciprocal
        EXPECT_EQ(img->ReadRawReg(0x24030C), 0u);
        // Bit 0 of this word is an enable, so bypassing clears it. The matrix stage's bit 0 at
        // 0x2403C8 has the opposite sense.
        clr.HPPBypass(true);
        EXPECT_EQ(img->ReadRawReg(0x25005C) & 1, 0u);
        clr.HPPBypass(false);
        EXPECT_EQ(img->ReadRawReg(0x25005C) & 1, 1u);
        delete img;
    });
}

// The driver programs the matrix into a request's image; the image goes to
// bank 1 as the engine copies it; the picture model reads the stage from
// the bank and runs numpy's input through it.
TEST(ColourDriver, APictureThroughTheProgrammedMatrixMatchesNumpy) {
    Engine e;
    // Declared outside the lambda because the picture is compared after the engine run has ended
    // and the image is gone.
    sim::IspBackEnd::Ccm stage;
    e.run([&] {
        auto* img = Engine::image("C");
        CISPCLRProcDrvRidez clr("ClrProcDrv0", nullptr, img);
        clr.CCMCoefficientsSet(kCcmMatrix);
        clr.CCMOffsetSet(kCcmIn, kCcmOut);
        clr.CCMClipSet(kCcmMin, kCcmMax);
        clr.CCMBypass(false);
        // The section is looked up from the matrix control word's address, so the copy carries
        // whatever the setters above placed in that section. It has to follow all of them, or the
        // bank would receive an incomplete stage.
        img->CopySectionToHWBank(img->GetSectionIdFromOffset(0x2403C8), 1, true);
        ZIV_scheduler_pause(1000);
        // The stage is read from bank 1 and not from the shadow image, so a value that never left
        // the image would show up in the comparison.
        stage = sim::IspBackEnd::ccm(e.board.isp(), 1);
        delete img;
    });
    // With the stage bypassed the programmed matrix would have no part in the result, so the test
    // stops here instead of reporting a long list of pixel differences.
    ASSERT_FALSE(stage.bypass);
    const std::vector<uint16_t> in(kCcmPicture, kCcmPicture + std::size(kCcmPicture));
    const std::vector<uint16_t> out = sim::IspBackEnd::colour_matrix(in, stage);
    ASSERT_EQ(out.size(), std::size(kCcmExpected));
    // Samples are interleaved by three: index 7 is pixel 2, channel 1. A difference of up to 2 is
    // allowed, so the model need not round exactly as numpy does.
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], kCcmExpected[i], 2) << "pixel " << i / 3 << " channel " << i % 3;
}

TEST(ColourDriver, YshInitGivesNeutralThresholdsAndItsTable) {
    Engine e;
    e.run([&] {
        auto* img = Engine::image("C");
        CISPCLRProcDrvRidez clr("ClrProcDrv0", nullptr, img);
        // 256 is also the threshold that YSHProcess gives at its upper end, s = 1, so construction
        // starts the stage at the lowest value the level cases reach.
        for (uint32_t i = 0; i < 33; ++i) EXPECT_EQ(img->ReadRawReg(kYshThreshold + 4 * i), 256u);
        EXPECT_EQ(img->ReadRawReg(0x2501B0), 0x280000u);
        EXPECT_EQ(img->ReadRawReg(0x2501DC) & 3, 1u);
        uint16_t t[65] = {};
        // The last argument false makes AccessTable read into the buffer.
        img->AccessTable(112, t, 65, 0, 0, false);
        // The sampled entries are fractions of 4096: entry 29 is 0.775 x 4096 = 3174.4, entry 31
        // is 0.325 x 4096 = 1331.2 and entry 64 is 0.1 x 4096 = 409.6, each rounded to the nearest
        // integer.
        EXPECT_EQ(t[28], 4096u);
        EXPECT_EQ(t[29], 3174u);
        EXPECT_EQ(t[31], 1331u);
        EXPECT_EQ(t[64], 410u);
        delete img;
    });
}

TEST(ColourDriver, YshMatchesNumpy) {
    Engine e;
    e.run([&] {
        for (const sYshVector& v : kYshVectors) {
            // A new image and driver for each vector, so that no table or register left by the
            // previous one can satisfy a check.
            auto* img = Engine::image("C");
            CISPCLRProcDrvRidez clr("ClrProcDrv0", nullptr, img);
            // All bits are set beforehand so that the check below can tell cleared bits from
            // untouched ones. The mask 0xDF covers bits 0 to 4, 6 and 7, so bit 5 and everything
            // from bit 8 up must survive.
            img->WriteRawReg(0, kYshControl, 0xFFFFFFFFu);
            const uint32_t threshold =
                clr.YSHProcess(v.sensor, v.scale, v.gain, v.level, v.noise, v.adaptive, v.alt, v.strong, v.variant);
            const std::string at =
                "sensor " + std::to_string(v.sensor) + " L " + std::to_string(v.level) + " G " + std::to_string(v.gain);
            EXPECT_EQ(threshold, v.threshold) << at;
            // The returned threshold must also be what entry 32, the last of the 33, holds.
            EXPECT_EQ(img->ReadRawReg(kYshThreshold + 4 * 32), v.threshold) << at;
            EXPECT_EQ(img->ReadRawReg(kYshControl), (0xFFFFFFFFu & ~0xDFu) | v.control) << at;
            // Bit 8 is expected set in every kernel word beside the weight itself.
            for (uint32_t k = 0; k < 25; ++k)
                EXPECT_EQ(img->ReadRawReg(kYshKernel + 4 * k), v.kernel[k] | 0x100u) << at << " weight " << k;
            uint32_t table[129] = {};
            img->AccessTable(111, table, 129, 0, 0, false);
            for (uint32_t i = 0; i < 129; ++i)
                EXPECT_EQ(static_cast<int32_t>(table[i]), v.table[i]) << at << " entry " << i;
            uint16_t gains[65] = {};
            img->AccessTable(113, gains, 65, 0, 0, false);
            // The first gain is halved from 4096 to 2048 only when alt and strong are both set;
            // either one alone leaves it at 4096.
            EXPECT_EQ(gains[0], v.alt && v.strong ? 2048u : 4096u) << at;
            EXPECT_EQ(img->ReadRawReg(0x2501D0) & 3, 3u);
            delete img;
        }
    });
}

TEST(ColourDriver, YshThresholdAndGainCurveAtTheEnds) {
    struct Case {
        uint16_t level;
        uint32_t threshold;
    };
    // s = 0.5 divides by 0.01, s = 1 by 1, s = 0.75 by 0.505.
    const Case cases[] = {{128, 25600}, {256, 256}, {192, 507}, {0, 25600}, {1000, 256}};
    // s is level / 256 held between 0.5 and 1, so level 0 gives the result of 128 and level 1000
    // that of 256. The threshold is 256 over the divisor: 256 / 0.01 = 25600, and 256 / 0.505 =
    // 506.9, rounded to 507.
    Engine e;
    e.run([&] {
        auto* img = Engine::image("C");
        CISPCLRProcDrvRidez clr("ClrProcDrv0", nullptr, img);
        for (const Case& k : cases)
            EXPECT_EQ(clr.YSHProcess(0, 128, 256, k.level, 0, false, false, false, false), k.threshold);
        // Noise-adaptive without noise: the largest threshold, no division by zero.
        EXPECT_EQ(clr.YSHProcess(0, 128, 256, 256, 0.0f, true, false, false, false), 65535u);
        delete img;
    });
    // The six entries stand at gains 2, 4, 8, 16, 32 and 64. Gains outside that range take the end
    // entry. Between entries the curve is linear in the gain and not in its logarithm: 6 is
    // halfway from 4 to 8 and gives the plain mean of 0.7819 and 0.6419.
    const float curve[6] = {1.0f, 0.7819f, 0.6419f, 0.54442f, 0.47264f, 0.41759f};
    EXPECT_FLOAT_EQ(CISPCLRProcDrvRidez::GainCurve(curve, 2), 1.0f);
    EXPECT_FLOAT_EQ(CISPCLRProcDrvRidez::GainCurve(curve, 0), 1.0f);
    EXPECT_FLOAT_EQ(CISPCLRProcDrvRidez::GainCurve(curve, 64), 0.41759f);
    EXPECT_FLOAT_EQ(CISPCLRProcDrvRidez::GainCurve(curve, 6), (0.7819f + 0.6419f) / 2);
}

TEST(ColourDriver, LceMatchesNumpyAndKeepsItsOtherBits) {
    Engine e;
    e.run([&] {
        auto* img = Engine::image("C");
        CISPCLRProcDrvRidez clr("ClrProcDrv0", nullptr, img);
        EXPECT_EQ(img->ReadRawReg(0x240680) & 1, 1u);
        for (const sLceVector& v : kLceVectors) {
            // Both words start with all bits set. In the first, bits 0 to 9 must be cleared and
            // bits 16 to 25 take the returned field, which leaves 0xFC00FC00 as the kept bits.
            img->WriteRawReg(0, 0x2406F0, 0xFFFFFFFFu);
            img->WriteRawReg(0, 0x240680, 0xFFFFFFFFu);
            EXPECT_EQ(clr.LCEProcess(v.strength, v.gain), v.field) << int{v.strength} << " at " << v.gain;
            EXPECT_EQ(img->ReadRawReg(0x2406F0), (0xFC00FC00u | v.field << 16)) << int{v.strength};
            EXPECT_EQ(img->ReadRawReg(0x240680), 0xFFFFFFF8u);  // bypass and mode bits cleared
        }
        EXPECT_EQ(clr.LCEProcess(128, 256), 16u);
        EXPECT_EQ(img->ReadRawReg(0x240684 + 4 * 12), 0u);
        EXPECT_EQ(img->ReadRawReg(0x240684), 64u);
        EXPECT_EQ(img->ReadRawReg(0x2406E8) & 0x3FFFFF, 0x180000u);
        uint32_t ones[65] = {};
        img->AccessTable(105, ones, 65, 0, 0, false);
        EXPECT_EQ(ones[0], 1u);
        EXPECT_EQ(ones[64], 1u);
        delete img;
    });
}

TEST(ColourDriver, BlendWeightWhiteMatchesNumpy) {
    Engine e;
    e.run([&] {
        auto* img = Engine::image("C");
        CISPCLRProcDrvRidez clr("ClrProcDrv0", nullptr, img);
        clr.BlendWeightWhiteLUTSet();
        // The table is a member of the driver, so it is compared there and not through the image.
        // The three single entries fix its ends independently of the generated vectors.
        EXPECT_EQ(memcmp(clr.blendWeightWhite, kBlendWhite, sizeof kBlendWhite), 0);
        EXPECT_EQ(clr.blendWeightWhite[1], 32410);
        EXPECT_EQ(clr.blendWeightWhite[127], 36);
        EXPECT_EQ(clr.blendWeightWhite[128], 0);
        delete img;
    });
}

TEST(ColourDriver, ResetStagesCubeHistogramsAndTheHppCopyOfTheToneMapGrid) {
    Engine e;
    uint16_t cube[3][CISPCLRProcDrvRidez::kCubeNodes] = {};
    uint16_t mix[257] = {};
    uint32_t taken = 0;
    e.run([&] {
        auto* img = Engine::image("C");
        // Filled with ones before the driver exists, so a clear enable bit afterwards can only be
        // the work of construction.
        img->WriteRawReg(0, 0x25005C, 0xFFFFFFFF);
        CISPCLRProcDrvRidez clr("ClrProcDrv0", nullptr, img);
        EXPECT_EQ(img->ReadRawReg(0x250040) & 1, 1u);  // SBM bypassed
        EXPECT_EQ(img->ReadRawReg(0x25005C) & 1, 0u);  // HPP bypassed: its enable clear
        EXPECT_EQ(img->ReadRawReg(0x240000), 1u);
        for (uint32_t c = 0; c < 3; ++c) clr.CLutMemAccess(cube[c], 0, CISPCLRProcDrvRidez::kCubeNodes, c + 1, false);
        // The buffer has exactly 257 entries, so the cut protects it as well as the table; the
        // count returned is the number really moved.
        taken = clr.WMixMemAccess(mix, 0, 300, false);  // cut to the table's 257
        // The tone map's grid into the HPP stage.
        img->WriteRawReg(0, 0x240148, 0x700);    // LTM bits 8, 9, 10
        img->WriteRawReg(0, 0x2401A4, 0x20000);  // a positive origin
        // Two corners again. The right edge is chosen to overflow its 13-bit field: 8200 is
        // 0x2008, of which 8 remains.
        const CISPCLRProcDrvRidez::sBTRegion region = {8, 16, 8200, 1088};
        clr.HPPConfig(6, 200, &region, true);
        EXPECT_EQ(img->ReadRawReg(0x25005C) & 0x1FF6, 2u | 4u | 16u | 128u | 256u);
        EXPECT_EQ(img->ReadRawReg(0x25005C) & 1, 0u);      // bit 0 kept
        EXPECT_EQ(img->ReadRawReg(0x250060), 0x1000000u);  // 0x2000000 halved
        EXPECT_EQ(img->ReadRawReg(0x250064), 0x1555556u);  // 0x2AAAAAB halved, rounded
        EXPECT_EQ(img->ReadRawReg(0x250068), 6u | 200u << 16);
        EXPECT_EQ(img->ReadRawReg(0x25006C), 0x3FF8000u);  // negative: kept
        EXPECT_EQ(img->ReadRawReg(0x250070), 0x10000u);    // positive: one unit lower
        EXPECT_EQ(img->ReadRawReg(0x250074), 8u | 16u << 16);
        EXPECT_EQ(img->ReadRawReg(0x250078), (8200u & 0x1FFF) | 1088u << 16);
        // Histogram scales and offsets: 17 bits, the rest kept.
        img->WriteRawReg(0, 0x240504, 0xFFFE0000u);
        // The same seventeen set bits are read in two ways: as a scale 0x1FFFF comes back
        // unsigned, as 131071, and as an offset it comes back as -1.
        const uint32_t scales[3] = {0x1FFFF, 0x100, 0};
        const int32_t offsets[3] = {-1, 65535, -65536};
        clr.HistScaleOffsetSet(scales, offsets);
        uint32_t sBack[3];
        int32_t oBack[3];
        clr.HistScaleOffsetGet(sBack, oBack);
        EXPECT_EQ(img->ReadRawReg(0x240504), 0xFFFFFFFFu);
        EXPECT_EQ(oBack[0], -1);
        EXPECT_EQ(oBack[1], 65535);
        EXPECT_EQ(oBack[2], -65536);
        EXPECT_EQ(sBack[0], 0x1FFFFu);
        // The input size has to reach both halves of the pass, at 0x240004 and 0x250000, while the
        // output size goes to the second half only.
        clr.IOConfigSBM(1920, 1080, 960, 540);
        EXPECT_EQ(img->ReadRawReg(0x240004), 1920u | 1080u << 16);
        EXPECT_EQ(img->ReadRawReg(0x250000), 1920u | 1080u << 16);
        EXPECT_EQ(img->ReadRawReg(0x250004), 960u | 540u << 16);
        // 0x2000 is bit 13 alone, one past the field, so the low half becomes 0 and only the 1 in
        // the high half remains.
        clr.LocalHistogramBlockSizeSet(0x2000, 1, 2, 3);  // 13-bit fields
        EXPECT_EQ(img->ReadRawReg(0x24031C), 1u << 16);
        EXPECT_EQ(img->ReadRawReg(0x240320), 2u | 3u << 16);
        clr.OutputSelConfig(1, 2);
        EXPECT_EQ(img->ReadRawReg(0x25001C) & 7, 6u);
        clr.BEConfig(true, false);
        EXPECT_EQ(img->ReadRawReg(0x250008) & 0x11, 0x10u);
        delete img;
    });
    EXPECT_EQ(taken, 257u);
    EXPECT_EQ(mix[0], 0x4000u);
    EXPECT_EQ(mix[256], 0x4000u);
    // The cube starts as an identity. Node (x, y, z) is at x + 17 y + 289 z, and each channel
    // follows its own axis in steps of 8192. The last node, 16 + 17 x 16 + 289 x 16 = 4912, is
    // held at 65535 because 16 x 8192 = 65536 does not fit 16 bits.
    EXPECT_EQ(cube[0][0], 0u);
    EXPECT_EQ(cube[0][1], 8192u);         // node (1, 0, 0)
    EXPECT_EQ(cube[0][16], 65535u);       // 8192 x 16 held at 65535
    EXPECT_EQ(cube[1][17], 8192u);        // node (0, 1, 0)
    EXPECT_EQ(cube[2][289 * 3], 24576u);  // node (0, 0, 3)
    EXPECT_EQ(cube[1][4912], 65535u);
}

}  // namespace
}  // namespace camtest
