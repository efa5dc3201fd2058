// The colour path's set-up arithmetic at the values frames carry: the hue
// map, the scaler's gain and tone curve, the noise reduction's gains,
// converter and scale, the temporal filter's start, the motion tables,
// the sharpening strength, the colour matrix modes, the first gain stage
// and the SBM grid.
#include "camera/frame/blocksetup/colour_setups.h"

#include "camera/hardware/engine/tests/engine_rig.h"

namespace camtest {
namespace {

using namespace ridez;

// Fixed inputs go straight into the set-up functions and the results are compared with literal
// register-scale numbers, mostly at rounding, saturation and zero-input edges. Only the tone curve
// and the temporal filter run inside an Engine, because their log messages are counted too.
// Several functions carry state in the caller's storage, such as the filter's sMstf, the motion
// tables, the held colour matrix and the output gain. Calls in those tests therefore depend on the
// ones before them and can't be reordered.
TEST(ColourSetups, HueMapGainAndSource) {
    EXPECT_EQ(HueMapGain(1.0f), 16400);
    EXPECT_EQ(HueMapGain(0.5f), 8200);
    EXPECT_EQ(HueMapSource(4032, 4), 1008u);
    EXPECT_EQ(HueMapSource(3024, 0), 3024u);  // no factor: the frame's own
}

TEST(ColourSetups, FullResolutionScalerGainGeometryAndToneCurve) {
    // The product loses its low 8 bits and is held at 65535: 4096 * 4096 / 256 is 65536, one too
    // many for 16 bits.
    EXPECT_EQ(FsclGain(256, 256), 256u);
    EXPECT_EQ(FsclGain(4096, 4096), 65535u);
    EXPECT_EQ(FsclGain(0xFFFF, 0x100), 65535u);  // 0xFFFF00
    EXPECT_EQ(FsclGain(0xFFFF, 0xFF), 0xFEFFu);  // 0xFEFF01: just below it
    const uint16_t size[2] = {4032, 3024}, still[2] = {4000, 3000};
    struct Case {
        bool still;
        sFsclCrop crop;
        bool cropOnly;
        uint32_t outWidth;
    };
    // Crop-only needs an output equal to the crop and a crop smaller than the frame: 1920x1080 to
    // 1920x1080 qualifies, the full 4032x3024 does not, and 1920 to 960 is real scaling. A still
    // keeps the crop-only answer but takes its width from the still size.
    const Case cases[] = {
        {false, {true, 16, 8, 1920, 1080, 1920, 1080}, true, 1920},
        {false, {true, 0, 0, 4032, 3024, 4032, 3024}, false, 4032},
        {false, {true, 0, 0, 1920, 1080, 960, 540}, false, 960},
        {false, {}, false, 4032},
        {true, {true, 16, 8, 1920, 1080, 1920, 1080}, true, 4000},
    };
    for (const Case& c : cases) {
        const sFsclGeometry g = FsclGeometry(c.still, still, c.crop, size);
        EXPECT_EQ(g.cropOnly, c.cropOnly) << c.crop.width;
        EXPECT_EQ(g.outWidth, c.outWidth) << c.crop.width;
    }
    Engine e;
    uint32_t t1[kCurveEntries], t2[kCurveEntries], t3[kCurveEntries];
    uint32_t used1 = 0, used3 = 0;
    e.run([&] {
        used1 = RsmToneCurve(1, t1);
        RsmToneCurve(2, t2);
        used3 = RsmToneCurve(3, t3);
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(Engine::count("Not support tone curve 1 in rsm proc, force to 709"), 1u);
    // The shorter text also matches the longer message, so a count of 1 shows that curves 2 and 3
    // logged nothing.
    EXPECT_EQ(Engine::count("Not support tone curve"), 1u);
    // The return value is the curve really used, here 2 in place of the requested 1.
    EXPECT_EQ(used1, 2u);
    EXPECT_EQ(used3, 3u);
    // BT.709 (numpy: round(65535 V(k / 256))).
    const uint32_t at[] = {0, 1, 4, 5, 64, 128, 255, 256}, want[] = {0, 1152, 4608, 5767, 32108, 46236, 65408, 65535};
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(t1[at[i]], want[i]) << at[i];
        EXPECT_EQ(t2[at[i]], want[i]) << at[i];
    }
    const uint32_t at3[] = {0, 1, 7, 128, 254, 255, 256}, want3[] = {0, 3371, 11873, 48310, 65449, 65511, 65535};
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(t3[at3[i]], want3[i]) << at3[i];
    for (uint32_t k = 1; k < kCurveEntries; ++k) EXPECT_GE(t3[k], t3[k - 1]) << k;
}

TEST(ColourSetups, NoiseReductionGainsConverterAndScale) {
    struct Case {
        uint16_t gains[4];  // Gr, R, B, Gb
        uint16_t normalised[4];
        int16_t csc1[9];
    };
    // Gains are scaled so that the smallest becomes 4096, which is why the first two cases share a
    // result. Each converter row is then divided by its channel's gain: 4702 for green at 1.0
    // becomes 2351 for red at 2.0 and 3134 for blue at 1.5.
    const Case cases[] = {
        {{4096, 8192, 6144, 4096}, {4096, 8192, 6144, 4096}, {2351, 0, 2871, 4702, -1410, -2926, 3134, 4838, 0}},
        {{2048, 4096, 3072, 2048}, {4096, 8192, 6144, 4096}, {2351, 0, 2871, 4702, -1410, -2926, 3134, 4838, 0}},
        // B the smallest: its inverse is 1, the last coefficient -1.
        {{8192, 8192, 4096, 8192}, {8192, 8192, 4096, 8192}, {2351, 0, 2871, 2351, -705, -1463, 4702, 7258, -1}},
        // A gain of 0 (no result yet) divides as 1; the others saturate,
        // and so do the converter's coefficients.
        {{0, 4096, 4096, 4096}, {0, 65535, 65535, 65535}, {293, 0, 358, 32767, -32768, -32768, 293, 453, 0}},
    };
    for (const Case& c : cases) {
        uint16_t g[4] = {c.gains[0], c.gains[1], c.gains[2], c.gains[3]};
        // Works in place, hence the copy, and must come before MsMbnrCsc1, which expects
        // normalised gains.
        NormaliseWbGains(g);
        int16_t m[9];
        MsMbnrCsc1(g, m);
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(g[i], c.normalised[i]) << c.gains[1] << " " << i;
        for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(m[i], c.csc1[i]) << c.gains[1] << " " << i;
    }
    // The results fit 64 times the size ratio, less 1: 1920 / 960 gives 127 and equal sizes give
    // 63. A second size of 0 counts as equal.
    EXPECT_EQ(MbnrScale(1920, 960), 127u);
    EXPECT_EQ(MbnrScale(1080, 540), 127u);
    EXPECT_EQ(MbnrScale(1920, 1920), 63u);
    EXPECT_EQ(MbnrScale(1920, 0), 63u);
    const float x[] = {1, 64, 96, 4096}, y[] = {0.55f, 0.55f, 0.9f, 0.9f};
    // 80 is halfway from 64 to 96, so the value is halfway from 0.55 to 0.9. Outside the table the
    // end values hold.
    EXPECT_FLOAT_EQ(PwlCurve(x, y, 4, 80), 0.725f);
    EXPECT_FLOAT_EQ(PwlCurve(x, y, 4, 0), 0.55f);
    EXPECT_FLOAT_EQ(PwlCurve(x, y, 4, 5000), 0.9f);
    const float fx[] = {1, 32, 96, 144, 4096}, fy[] = {1, 1, 1.26667f, 1.6f, 1.6f};
    // The cast truncates, so an end value even slightly under 1.6 would give 159.
    EXPECT_EQ(static_cast<uint32_t>(100 * PwlCurve(fx, fy, 5, 4096)), 160u);
}

TEST(ColourSetups, TheTemporalFilterStartsOncePerSizeAndStopsAtTheLastStep) {
    Engine e;
    uint32_t a[6] = {};
    sMstf s{};
    e.run([&] {
        const uint16_t size[2] = {1920, 1080}, other[2] = {1280, 720};
        // One sMstf runs through all six calls: the second finds the filter started and only asks
        // for tiles, the third stops and restarts it for the new size, and the last clears
        // `started`.
        a[0] = MstfStep(s, true, false, false, size, 0, 0);
        a[1] = MstfStep(s, true, false, false, size, 0, 0);
        a[2] = MstfStep(s, true, false, false, other, 0, 0);
        a[3] = MstfStep(s, false, false, false, other, 6, 0);  // past the step table: refused, running on
        a[4] = MstfStep(s, false, false, false, other, 2, 0);  // mode 2 has two steps: not the last
        a[5] = MstfStep(s, false, false, false, other, 2, 1);
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(a[0], kMstfStart | kMstfTiles);
    EXPECT_EQ(a[1], kMstfTiles);
    EXPECT_EQ(a[2], kMstfStop | kMstfStart | kMstfTiles);
    EXPECT_EQ(a[3], kMstfRefused);
    EXPECT_EQ(a[4], 0u);
    EXPECT_EQ(a[5], kMstfStop | kMstfStopActive);
    EXPECT_FALSE(s.started);
    EXPECT_EQ(Engine::count("step mode 6 outside the step table"), 1u);
}

TEST(ColourSetups, MotionTablesFromTheTuningOrKept) {
    float v[28] = {};
    // The last five of the 28 values set the five tables' first entries, so a 27-value tuning is
    // one short and is refused below.
    for (uint32_t j = 0; j < 5; ++j) v[23 + j] = 0.5f + 0.1f * j;
    const float widths[5] = {0, 2, 4, 8, -1};
    uint16_t t[kMotionTables * kMotionEntries] = {};
    ASSERT_TRUE(MakeMotionTable(t, v, 28, 1.0f, widths));
    // Each table takes 65 entries, so 65 * j is the start of table j. For j = 0, 65535 * 0.9 * 0.5
    // is 29490.75, truncated to 29490.
    for (uint32_t j = 0; j < 5; ++j) EXPECT_EQ(t[65 * j], static_cast<uint16_t>(65535 * (0.9f * v[23 + j]))) << j;
    // Width 0: taken as 1, so t = 2 k; k = 1 gives 1 / 17.
    EXPECT_EQ(t[1], static_cast<uint16_t>(65535 * (0.9f * 0.5f) / 17));
    EXPECT_LT(t[2 * 65 + 8], t[3 * 65 + 8]);  // wider, slower fall
    uint16_t kept[kMotionTables * kMotionEntries];
    // A marker value: refused tuning must leave the tables as they were, checked at the first
    // entry and at the last, 5 * 65 - 1 = 324.
    for (uint16_t& k : kept) k = 7;
    EXPECT_FALSE(MakeMotionTable(kept, nullptr, 0, 1.0f, widths));
    EXPECT_FALSE(MakeMotionTable(kept, v, 27, 1.0f, widths));
    EXPECT_EQ(kept[0], 7u);
    EXPECT_EQ(kept[324], 7u);
}

TEST(ColourSetups, SharpeningStrengthAndLevelGain) {
    struct Case {
        sYshFrame f;
        uint8_t want;
    };
    const Case cases[] = {
        {{true, {true, false}, true, 100}, 125},  // Tn with a sensor-mode flag: 1.25 whatever FHS
        {{true, {true, false}, false, 100}, 125},
        {{false, {true, false}, true, 100}, 135},  // FHS
        {{false, {false, false}, false, 100}, 100},
        {{true, {false, false}, true, 200}, 255},  // 270 held at the byte's top
    };
    for (const Case& c : cases) EXPECT_EQ(YshStrength(c.f), c.want) << int{c.f.strength};
    // The gain is 57087 (65535 - 8448) over what is left of 65535 after the first two arguments,
    // times the last argument over 256. A remainder of zero or less counts as 1, which avoids a
    // division by zero.
    EXPECT_FLOAT_EQ(YshLevelGain(0, 8448, 0, 256), 1.0f);
    EXPECT_FLOAT_EQ(YshLevelGain(0, 8448, 0, 512), 2.0f);
    EXPECT_FLOAT_EQ(YshLevelGain(60000, 8448, 0, 256), 57087.0f);  // past the top: the divisor held at 1
    EXPECT_FLOAT_EQ(YshLevelGain(65535, 0, 0, 256), 57087.0f);
}

TEST(ColourSetups, TheColourMatrixFollowsItsModeAndHalvesWithTheStaticTable) {
    const int16_t a[9] = {6000, -1500, -404, -800, 5500, -604, -3, 5, 4094};
    const int16_t host[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    const int16_t b[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    int16_t held[9] = {}, out[9];
    // Mode 0 also stores its matrix in `held`, which the mode 1 calls below read back while
    // ignoring b.
    CcmChoose(0, a, host, held, false, out);
    EXPECT_EQ(out[0], 6000);
    CcmChoose(1, b, host, held, false, out);  // mode 1: the earlier frame's again
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(out[i], a[i]) << i;
    // Halving rounds down, not toward zero: -3 gives -2 and 5 gives 2. It applies to the output
    // only, as `held` still supplies the full -1500 for -750.
    CcmChoose(1, b, host, held, true, out);
    EXPECT_EQ(out[6], -2);
    EXPECT_EQ(out[7], 2);
    EXPECT_EQ(out[1], -750);
    const int16_t minusOne[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    CcmChoose(0, minusOne, host, held, true, out);
    EXPECT_EQ(out[4], -1);
    // Mode 2 replaces `held` with the host's matrix, so a later mode 1 would repeat that one.
    CcmChoose(2, b, host, held, false, out);
    EXPECT_EQ(held[4], 4096);
}

TEST(ColourSetups, TheFirstGainStageAndTheSbmGrid) {
    uint16_t outGain = 4096;
    // The base gain is times 16: 4093 * 16 = 65488. A compensation of 8192 leaves it as it is;
    // 16384 doubles it past the top, and the output gain doubles from 4096 to 8192 with it.
    EXPECT_EQ(Goc1Gain(4093, false, 0, true, &outGain), 65488u);
    EXPECT_EQ(Goc1Gain(4093, true, 8192, true, &outGain), 65488u);
    EXPECT_EQ(outGain, 4096u);
    EXPECT_EQ(Goc1Gain(4093, true, 16384, true, &outGain), 65535u);
    EXPECT_EQ(outGain, 8192u);
    EXPECT_EQ(Goc1Gain(4093, true, 16384, false, &outGain), 65488u);  // the LTM running: no compensation
    EXPECT_EQ(outGain, 8192u);
    // An oversized input is held at 65535, and a null output gain is accepted when there is no
    // compensation.
    EXPECT_EQ(Goc1Gain(0xFFFFFFFFu, false, 0, false, nullptr), 65535u);
    EXPECT_EQ(SbmGridShape(true).entries, 1560u);
    EXPECT_EQ(SbmGridShape(false).entries, 520u);
    EXPECT_EQ(SbmGridShape(false).rows, 6u);
}

}  // namespace
}  // namespace camtest
