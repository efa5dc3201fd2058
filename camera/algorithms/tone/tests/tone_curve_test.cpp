// The tone-curve driver against its numpy reference (the gamma table, the
// logarithm, a session of random scenes bit for bit) and at the ends: empty
// histograms, the gain's black-level steps, the lux table's middle point,
// the tolerance band, the scale's walk and the host's bad tables.
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "camera/tests/camera_rig.h"
#include "camera/algorithms/tone/tone_curve_drv.h"

namespace camtest {
namespace {

#include "tone_vectors.inc"

using namespace tonecurve;

sRGBHistStats Flat(uint32_t level) {
    sRGBHistStats s{};
    for (auto& ch : s.bins)
        for (uint32_t& b : ch) b = level;
    return s;
}

TEST(ToneCurve, GammaAndLogarithmMatchTheReference) {
    for (uint32_t k = 0; k < kGammaEntries; ++k) EXPECT_EQ(baseGammaTable1[k], kGammaOracle[k]) << k;
    EXPECT_EQ(baseGammaTable1[4], 4590);
    EXPECT_EQ(baseGammaTable1[255], 65154);
    EXPECT_EQ(baseGammaTable1[256], 65280);
    for (size_t i = 0; i < sizeof kLog2In / sizeof *kLog2In; ++i)
        EXPECT_EQ(CToneCurveDrv::EstimateLog2(kLog2In[i]), kLog2Out[i]) << kLog2In[i];
}

TEST(ToneCurve, RandomScenesMatchTheReferenceBitForBit) {
    Camera c;
    std::vector<std::vector<uint16_t>> got;
    std::vector<bool> made;
    c.run([&] {
        CToneCurveDrv d("TCDev", nullptr);
        for (const sToneFrame& f : kToneFrames) {
            sRGBHistStats s;
            memcpy(s.bins, f.hist, sizeof s.bins);
            d.BuildHistogram(&s, 0, false);
            made.push_back(d.Process(f.lux, f.gain));
            sToneCurveMetaData m{};
            d.GetMetaData(&m);
            EXPECT_EQ(m.curve[256], 0xFFFF);
            got.emplace_back(m.curve, m.curve + 256);
        }
    });
    ASSERT_EQ(got.size(), sizeof kToneFrames / sizeof *kToneFrames);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(made[i], kToneFrames[i].made) << i;
        if (kToneFrames[i].made) {
            EXPECT_EQ(got[i], std::vector<uint16_t>(kToneFrames[i].out, kToneFrames[i].out + 256)) << "frame " << i;
        }
    }
}

// No pixels: both points at 0, the high point at its floor and no spread.
TEST(ToneCurve, EmptyHistogramsGiveTheLinearitySlopes) {
    Camera c;
    c.run([&] {
        CToneCurveDrv d("TCDev", nullptr);
        const sRGBHistStats s = Flat(0);
        d.BuildHistogram(&s, 0, false);
        EXPECT_TRUE(d.Process(1024, 256));
        EXPECT_EQ(d.State().slope0, 292);
        EXPECT_EQ(d.State().slope1, 268);
        sCIspMetaDataSharedToneCurve h;
        memset(&h, 0x5A, sizeof h);
        d.GetHostMetaData(&h);
        EXPECT_EQ(h.changed, 1);
        EXPECT_EQ(h.slope0, 292);
        EXPECT_EQ(h.linearityWhite, 192);
        EXPECT_EQ(h.unwritten[0], 0x5A);
        d.GetHostMetaData(nullptr);
    });
}

// At lux 1024 (code 0xA0) the default black-level table gives its middle
// point, 12; each doubling of the gain takes 4 off, never below 0.
TEST(ToneCurve, GainLowersTheBlackLevel) {
    const uint16_t gains[] = {256, 512, 1024, 8192, 0};
    const int16_t expect[] = {12, 8, 4, 0, 12};
    Camera c;
    c.run([&] {
        for (size_t i = 0; i < 5; ++i) {
            CToneCurveDrv d("TCDev", nullptr);
            const sRGBHistStats s = Flat(3);
            d.BuildHistogram(&s, 0, false);
            d.Process(1024, gains[i]);
            EXPECT_EQ(d.Outputs().blackLevel, expect[i]) << gains[i];
        }
    });
}

// Within the band the curve stays and Process answers false with the new
// targets; a scale target far above walks there by 260/256 a frame.
TEST(ToneCurve, TheBandHoldsAndTheScaleWalks) {
    Camera c;
    c.run([&] {
        CToneCurveDrv d("TCDev", nullptr);
        sRGBHistStats s = Flat(0);
        for (uint32_t k = 60; k < 200; ++k) s.bins[0][k] = s.bins[1][k] = s.bins[2][k] = s.bins[3][k] = 100;
        d.BuildHistogram(&s, 0, false);
        ASSERT_TRUE(d.Process(1024, 256));
        const CToneCurveDrv::sState first = d.State();
        d.BuildHistogram(&s, 0, false);
        EXPECT_FALSE(d.Process(1024, 256));
        EXPECT_EQ(d.Outputs().changed, 0);
        EXPECT_EQ(d.State().scale, first.scale);
        // A scene dark at the top moves the targets: the scale walks by
        // at most 260/256 a frame until the walk ends.
        sRGBHistStats dark = Flat(0);
        for (uint32_t k = 0; k < 40; ++k) dark.bins[0][k] = dark.bins[1][k] = dark.bins[2][k] = dark.bins[3][k] = 1000;
        std::vector<int16_t> scales{first.scale};
        bool walking = true;
        for (int i = 0; i < 60 && walking; ++i) {
            d.BuildHistogram(&dark, 0, false);
            walking = d.Process(1024, 256);
            scales.push_back(d.State().scale);
        }
        EXPECT_FALSE(walking);
        EXPECT_FALSE(d.Pending());
        EXPECT_GT(scales.size(), 4u);
        EXPECT_NE(scales.back(), first.scale);
        for (size_t i = 1; i < scales.size(); ++i) {
            const double r = static_cast<double>(scales[i]) / scales[i - 1];
            EXPECT_LE(r, 260.0 / 256 + 0.005) << i;
            EXPECT_GE(r, 256.0 / 260 - 0.005) << i;
        }
    });
}

// Tables: the host's table and bias read back; an index past 4 or a count
// outside 1 to 8 is refused and changes nothing; the lux scale other than
// 1 takes the lux as it is.
TEST(ToneCurve, HostTablesAreCheckedWhole) {
    Camera c;
    c.run([&] {
        CToneCurveDrv d("TCDev", nullptr);
        sToneCurveLuxAdapationTable t{2, {100, 200}, {10, 30}};
        const sToneCurveLuxAdapationTableBias b{3, 5};
        EXPECT_EQ(d.SetLuxAdaptationTable(TONE_CURVE_PARAM_BLACKLEVEL, &t, &b), 0);
        sToneCurveLuxAdapationTable back{};
        sToneCurveLuxAdapationTableBias bb{};
        EXPECT_EQ(d.GetLuxAdaptationTable(TONE_CURVE_PARAM_BLACKLEVEL, &back, &bb), 0);
        EXPECT_EQ(memcmp(&back, &t, sizeof t), 0);
        EXPECT_EQ(bb.value, 5);
        sToneCurveLuxAdapationTable bad = t;
        bad.count = 9;
        EXPECT_EQ(d.SetLuxAdaptationTable(TONE_CURVE_PARAM_BLACKLEVEL, &bad, nullptr), -1);
        bad.count = 0;
        EXPECT_EQ(d.SetLuxAdaptationTable(TONE_CURVE_PARAM_BLACKLEVEL, &bad, nullptr), -1);
        EXPECT_EQ(d.SetLuxAdaptationTable(5, &t, nullptr), -1);
        EXPECT_EQ(d.GetLuxAdaptationTable(5, &back, &bb), -1);
        EXPECT_EQ(d.GetLuxAdaptationTable(TONE_CURVE_PARAM_BLACKLEVEL, &back, nullptr), 0);
        EXPECT_EQ(back.count, 2);
        // 150 lux as lux: halfway, then the output bias of +5.
        d.SetLuxAdaptationTableLuxScale(0);
        const sRGBHistStats s = Flat(1);
        d.BuildHistogram(&s, 0, false);
        d.Process(150, 256);
        EXPECT_EQ(d.Outputs().blackLevel, 25);
        EXPECT_EQ(CToneCurveDrv::LuxAdaptation(&t, nullptr, 50), 10);
        EXPECT_EQ(CToneCurveDrv::LuxAdaptation(&t, nullptr, 60000), 30);
        const sToneCurveLuxAdapationTableBias in{2, 128};  // half the input
        EXPECT_EQ(CToneCurveDrv::LuxAdaptation(&t, &in, 300), 20);
    });
}

// Manual parameters past their ranges (a negative black level, a white
// weight past full scale) still give a curve from 0 that ends at 0xFFFF.
TEST(ToneCurve, ManualParametersPastTheirRanges) {
    Camera c;
    c.run([&] {
        CToneCurveDrv d("TCDev", nullptr);
        d.SetCurveParam(-300, 2000, -5, 0, 900);
        d.SetManualControl(true);
        sRGBHistStats s = Flat(0);
        for (uint32_t k = 0; k < 256; k += 3) s.bins[0][k] = s.bins[3][k] = 50;
        d.BuildHistogram(&s, 0, false);
        EXPECT_TRUE(d.Process(10, 256));
        sToneCurveMetaData m{};
        d.GetMetaData(&m);
        EXPECT_EQ(m.curve[0], 0);
        EXPECT_EQ(m.curve[256], 0xFFFF);
        int16_t black = 0;
        d.GetCurveParam(&black, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(black, -300);
    });
}

TEST(ToneCurve, HistogramSectionCarriesTheSum) {
    Camera c;
    c.run([&] {
        CToneCurveDrv d("TCDev", nullptr);
        sRGBHistStats s = Flat(0);
        s.bins[0][7] = 1;
        s.bins[1][7] = 20;
        s.bins[2][7] = 300;
        d.BuildHistogram(&s, 0, true);
        static sCIspHistMetaData h;
        d.MakeRGBYHistogram(&s, &h);
        EXPECT_EQ(h.header, kHistHeader);
        EXPECT_EQ(h.sum[7], 321u);
        EXPECT_EQ(h.blue[7], 300u);
    });
}

}  // namespace
}  // namespace camtest
