// The histogram estimate's per-frame pieces: the weight-table blend over
// lux, the temporal filter's length, the not-enough-statistics path and
// the white-point aids' bounds.
#include <math.h>

#include <tuple>
#include <utility>
#include <vector>

#include "camera/algorithms/awb/tests/awb_fixture.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

TEST(AWBStep, WeightTablesBlendOverLux) {
    Camera c;
    c.run([&] {
        AWBReady ready;
        auto& [s, awb] = ready;
        memset(awb.weightTables[2], 0, sizeof awb.weightTables[2]);
        memset(awb.weightTables[3], 200, sizeof awb.weightTables[3]);
        awb.weightTables[2][5] = 1;  // stays at least 1 where table 2 weighs
        awb.frameCount = awb.steadyFrame;
        awb.ComputeAWBGains(800, 256);
        // 7/20 of the way from the table at 400 to the table at 1500.
        EXPECT_EQ(awb.curWeight[0], (0 * (4096 - 1489) + 200 * 1489 + 2048) >> 12);
        EXPECT_EQ(awb.curWeight[0], 73);
        awb.weightTables[3][5] = 0;
        awb.ComputeAWBGains(401, 256);
        EXPECT_EQ(awb.curWeight[5], 1);
        awb.frameCount = 3;  // warm-up: table 0
        memset(awb.weightTables[0], 9, sizeof awb.weightTables[0]);
        awb.ComputeAWBGains(800, 256);
        EXPECT_EQ(awb.curWeight[0], 9);
    });
}

TEST(AWBStep, TemporalFilterLengthFollowsGainAndRate) {
    const struct {
        uint16_t gain, fpsQ8;
        float weight;
    } cases[] = {{256, 7680, 0.5f}, {1024, 7680, 0.5f}, {2048, 7680, 0.75f}, {16384, 7680, 0.75f}};
    Camera c;
    std::vector<float> got;
    c.run([&] {
        AWBReady ready;
        auto& [s, awb] = ready;
        for (const auto& t : cases) {
            awb.SetFrameRateForHistAWB(t.fpsQ8);
            awb.ComputeAWBChromaHistogram(100, t.gain);
            got.push_back(awb.histFilterWeight);
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], cases[i].weight) << cases[i].gain;
}

TEST(AWBStep, TooFewStatisticsInSteadyStateKeepTheWhitePoint) {
    Camera c;
    c.run([&] {
        AWBReady ready;
        auto& [s, awb] = ready;
        memset(awb.curWeight, 1, sizeof awb.curWeight);
        memcpy(awb.framePoints, awb.projectionPoints, sizeof awb.framePoints);
        static uint32_t hist[32 * 32];
        hist[16 * 32 + 10] = 100;  // far below the 512 needed
        awb.frameCount = awb.steadyFrame;
        awb.internal.estimateValid = 1;
        awb.internal.luxLevel = 500;
        awb.smoothedWhitePoint[0] = 14;
        awb.smoothedWhitePoint[1] = 17;
        awb.sceneBrightness = 200;
        const uint32_t x[1] = {0}, y[1] = {256};  // blend wholly to the smoothed point
        awb.SetLowLightWPBlending(1, x, y);
        awb.ComputeAWBGainsCore(hist, awb.framePoints, &awb.internal);
        EXPECT_EQ(awb.internal.lowStatsUsed, 1);
        EXPECT_FLOAT_EQ(awb.internal.rawWhitePoint[0], 14);
        EXPECT_FLOAT_EQ(awb.internal.rawWhitePoint[1], 17);
        // Outside steady state: the plain centroid.
        awb.frameCount = 5;
        awb.ComputeAWBGainsCore(hist, awb.framePoints, &awb.internal);
        EXPECT_EQ(awb.internal.lowStatsUsed, 0);
        EXPECT_FLOAT_EQ(awb.internal.rawWhitePoint[0], 10.5f);
        EXPECT_FLOAT_EQ(awb.internal.rawWhitePoint[1], 16.5f);
    });
}

// A white point kept for too few statistics stays where it was below the
// upper lux nodes; from there up, or where daylight puts it outside the
// region, it is projected into the region like any estimate.
TEST(AWBStep, KeptWhitePointIsProjectedOnlyWhenOutOfPlace) {
    const struct {
        uint16_t lux;
        float daylight;
        bool kept;
    } cases[] = {{500, 0, true}, {3000, 0, true}, {3000, 0.5f, false}, {10000, 0, false}, {500, 0.5f, true}};
    Camera c;
    std::vector<std::pair<float, float>> got;
    c.run([&] {
        for (const auto& t : cases) {
            AWBReady ready;
            auto& awb = ready.awb;
            memset(awb.curWeight, 1, sizeof awb.curWeight);
            memcpy(awb.framePoints, awb.projectionPoints, sizeof awb.framePoints);
            static uint32_t hist[32 * 32];
            hist[16 * 32 + 10] = 100;  // far below the 512 needed
            awb.frameCount = awb.steadyFrame;
            awb.internal.estimateValid = 1;
            awb.internal.luxLevel = t.lux;
            awb.smoothedWhitePoint[0] = 26;  // right of and above every lux group's region
            awb.smoothedWhitePoint[1] = 26;
            awb.sceneBrightness = 200;
            const uint32_t x[1] = {0}, y[1] = {256};  // blend wholly to the smoothed point
            awb.SetLowLightWPBlending(1, x, y);
            awb.SetFlickerAWBEnable(true);
            awb.photometerDaylight = t.daylight;
            awb.ComputeAWBGainsCore(hist, awb.framePoints, &awb.internal);
            got.emplace_back(awb.internal.estimatedWhitePoint[0], awb.internal.estimatedWhitePoint[1]);
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        if (cases[i].kept) {
            EXPECT_FLOAT_EQ(got[i].first, 26) << i;
            EXPECT_FLOAT_EQ(got[i].second, 26) << i;
        } else {
            EXPECT_LT(got[i].second, 26) << i;
        }
    }
}

TEST(AWBStep, AidsStayWithinTheirBounds) {
    Camera c;
    c.run([&] {
        CAWBAFERidez awb("AWBDev", nullptr);
        memset(awb.curWeight, 1, sizeof awb.curWeight);
        memcpy(awb.framePoints, awb.projectionPoints, sizeof awb.framePoints);
        // Mass left of the white point: the grey-world pull does not move it.
        memset(awb.currentHist, 0, sizeof awb.currentHist);
        awb.currentHist[10][4] = 1000;
        awb.whitePoint[0] = 15;
        awb.whitePoint[1] = 15;
        awb.blendGrayWorldforMixLighting(1.0f);
        EXPECT_FLOAT_EQ(awb.whitePoint[0], 15);
        // A single column: no valley, no score.
        EXPECT_FLOAT_EQ(awb.calcMixLightingScore(), 0);
        // The tint is never negative, and 0 at a mixed-lighting score of 1.
        static uint32_t hist[32 * 32];
        for (uint32_t k = 0; k < 32 * 32; ++k) hist[k] = k % 13;
        for (auto& t : awb.postTint) t = {-500, 100, {}};
        EXPECT_GE(awb.postWPCalcTinting(hist, 700, 0), 0);
        for (auto& t : awb.postTint) t = {4000, 10, {}};
        EXPECT_GT(awb.postWPCalcTinting(hist, 700, 0), 0);
        EXPECT_FLOAT_EQ(awb.postWPCalcTinting(hist, 700, 1), 0);
        // The not-enough-statistics estimate: none below 61 lux or above 19999.
        for (uint32_t r = 0; r < 32; ++r)
            for (uint32_t k = 0; k < 32; ++k) awb.currentHist[r][k] = 50;
        EXPECT_EQ(awb.calculateWPNoEnoughStats(60, 100, 512), 0);
        EXPECT_EQ(awb.calculateWPNoEnoughStats(20000, 100, 512), 0);
        EXPECT_EQ(awb.unlockWhitePoint[0], 0);
    });
}

// Smoothing at 30 fps sampled at 30 Hz: step r/60 = 1/60 a frame, base
// white-point step 0.125, statistics weight min(f, 0.05) = 0.05.
struct Smoothed {
    AWBReady ready;
    CAWBAFERidez& awb = ready.awb;
    explicit Smoothed(float daylightAtStart) {
        awb.SetFrameRateForHistAWB(7680);
        awb.SetSmoothingSamplingRate(30u << 24);
        awb.SetFlickerAWBEnable(true);
        awb.daylight = daylightAtStart;
        awb.SmoothingActivate(true);
        awb.frameCount = awb.steadyFrame;
        awb.smoothedWhitePoint[0] = 20;  // far right of the scene's point, plain or daylight
        awb.smoothedWhitePoint[1] = 15.5f;
    }
    // A history of steady grey-world gains (a first update alone seeds a
    // spread of about 0.06, which does not slow).
    void steady() {
        auto& s = awb.smoothing;
        s.updateTotal = 1;
        s.meanLux = awb.lux;
        for (int i = 0; i < 3; ++i) {
            s.meanGain[i] = awb.grayWorldGain[i] / 4096.0f;
            s.meanGainSq[i] = s.meanGain[i] * s.meanGain[i];
        }
    }
    // The frame's daylight value and how far the white point moved left.
    std::pair<float, float> frame(float photometer, float previous) {
        awb.photometerDaylight = photometer;
        awb.daylight = previous;
        const float x0 = awb.smoothedWhitePoint[0];
        awb.ComputeAWBGains(800, 256);
        return {awb.daylight, x0 - awb.smoothedWhitePoint[0]};
    }
};

TEST(AWBStep, DaylightSmoothingLimitsTheRate) {
    const float step = 1.0f / 60;
    const struct {
        float atStart, photometer, previous, want;
        uint16_t flags;
        float move;  // the white point's x step
    } cases[] = {
        {0.5f, 1.0f, 0.5f, 0.5f + step, 2 | 4 | 0x10, 0.125f / 64},  // limited, steady grey world: slowed
        {0.5f, 0.0f, 0.5f, 0.5f - step, 2 | 8 | 0x10, 0.125f / 64},
        {0.5f, 0.51f, 0.5f, 0.51f, 2, 0.125f},    // within a step: follows
        {0.5f, 0.005f, 0.005f, 0.0f, 2, 0.125f},  // below half a step: ends
        {0.0f, 1.0f, 0.5f, 0.0f, 1, 0.125f},      // started without daylight
    };
    Camera c;
    std::vector<std::tuple<float, uint16_t, float, float>> got;
    c.run([&] {
        for (const auto& t : cases) {
            Smoothed sm(t.atStart);
            sm.steady();
            const auto [d, move] = sm.frame(t.photometer, t.previous);
            got.emplace_back(d, sm.awb.smoothing.smoothingFlags, move, sm.awb.smoothing.daylightAtStart);
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        const auto [d, flags, move, atStart] = got[i];
        EXPECT_NEAR(d, cases[i].want, 1e-6) << i;
        EXPECT_EQ(flags, cases[i].flags) << i;
        EXPECT_NEAR(move, cases[i].move, 1e-5) << i;
        if (i == 3) {
            EXPECT_EQ(atStart, 0) << "the daylight's end clears the start";
        }
    }
}

TEST(AWBStep, DaylightSmoothingLocksWhenTheSceneMoves) {
    Camera c;
    c.run([&] {
        Smoothed sm(0.5f);
        auto& s = sm.awb.smoothing;
        // A steady history at 100 lux, then the lux doubles while limited.
        sm.steady();
        s.updateTotal = 3;
        s.meanLux = 100;
        sm.awb.lux = 200;
        auto [d, move] = sm.frame(1.0f, 0.5f);
        EXPECT_EQ(s.locked, 1);
        EXPECT_EQ(s.smoothingFlags, 2 | 4 | 0x20);
        EXPECT_FLOAT_EQ(s.slowFactor, 1);
        EXPECT_NEAR(move, 0.125f, 1e-5);  // not slowed
        EXPECT_NEAR(d, 0.5f + 1.0f / 60, 1e-6);
        // Locked: the statistics stand still, the rate limit stays.
        const float total = s.updateTotal;
        std::tie(d, move) = sm.frame(1.0f, d);
        EXPECT_TRUE(s.smoothingFlags & 0x40);
        EXPECT_FLOAT_EQ(s.updateTotal, total);
        EXPECT_NEAR(d, 0.5f + 2.0f / 60, 1e-6);
        // Restarting smoothing unlocks.
        sm.awb.SmoothingActivate(false);
        sm.awb.SmoothingActivate(true);
        EXPECT_EQ(s.locked, 0);
    });
}

TEST(AWBStep, DaylightBlendsTheOutdoorWeights) {
    // Table 1 (60 lux) 100, table 2 (400) 0, table 4 (6400) 200, table 5
    // (20000) 100.
    const float a02 = (51 + (51.0f - 25) / 77 * 153) / 256, b800 = 224.0f / 256;
    const struct {
        uint16_t lux;
        float daylight;
        int want;
    } cases[] = {
        {800, 1.0f, (200 * 3584 + 2048) >> 12},                                 // 175
        {800, 0.2f, (200 * static_cast<int>(a02 * b800 * 4096) + 2048) >> 12},  // a = curve(51)
        {800, 0.0f, 0},                                                         // the lux blend alone
        {10000, 1.0f, 174},                               // past node 4: only the lux blend of tables 4 and 5
        {300, 1.0f, (100 * (4096 - 2891) + 2048) >> 12},  // below node 2: tables 1 and 2 alone
    };
    Camera c;
    std::vector<std::pair<int, int>> got;  // byte 0, byte 5
    c.run([&] {
        for (const auto& t : cases) {
            AWBReady ready;
            auto& awb = ready.awb;
            for (auto& w : awb.weightTables) memset(w, 0, sizeof w);
            memset(awb.weightTables[4], 200, sizeof awb.weightTables[4]);
            memset(awb.weightTables[5], 100, sizeof awb.weightTables[5]);
            memset(awb.weightTables[1], 100, sizeof awb.weightTables[1]);
            awb.weightTables[2][5] = 1;  // raised to 1 where the indoor table weighs
            awb.weightTables[4][5] = 0;
            awb.SetFlickerAWBEnable(true);
            awb.frameCount = awb.steadyFrame;
            awb.photometerDaylight = t.daylight;
            awb.ComputeAWBGains(t.lux, 256);
            got.emplace_back(awb.curWeight[0], awb.curWeight[5]);
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].first, cases[i].want) << i;
    EXPECT_EQ(got[0].second, 1);
    EXPECT_EQ(got[1].second, 1);
}

// A frame marked as a hand-over resumes from the saved estimate: in steady
// state, on the saved white point and histogram, the gains and colour
// temperature from that point; a saved point past the x-to-CCT table (or
// an unmarked frame) leaves the warm-up running.
TEST(AWBStep, HandOverResumesFromTheSavedEstimate) {
    const struct {
        uint8_t restore;
        float savedX;
        bool resumed;
    } cases[] = {{1, 14.0f, true}, {0, 14.0f, false}, {1, 23.0f, false}, {1, 10.5f, false}};
    Camera c;
    std::vector<std::vector<float>> got;
    c.run([&] {
        for (const auto& t : cases) {
            AWBReady ready;
            auto& awb = ready.awb;
            awb.frameCount = 3;
            awb.internal.savedWhitePoint[0] = t.savedX;
            awb.internal.savedWhitePoint[1] = 16.5f;
            awb.internal.savedHist[7][9] = 4321;
            awb.SetSkipNextEstimate(1);  // the held gains show what the hand-over set
            sAWBFrameInput f{};
            f.analogGain = f.digitalGain = f.ispGain = 256;
            f.awbRestore = t.restore;
            awb.Process(&f);
            float gR = 0, gB = 0;
            awb.ComputeChannelGainsfromHistWP(14.0f, 16.5f, &gR, &gB);
            got.push_back({static_cast<float>(awb.frameCount), awb.smoothedWhitePoint[0], awb.smoothedWhitePoint[1],
                           static_cast<float>(awb.filteredHist[7][9]), static_cast<float>(awb.wbGain[0]),
                           static_cast<float>(awb.wbGain[2]), floorf(gR * 4096 + 0.5f), floorf(gB * 4096 + 0.5f),
                           static_cast<float>(awb.cct),
                           static_cast<float>(awb.GetCCTFromColorRatio(14.0f, awb.x2CctLut))});
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        const std::vector<float>& g = got[i];
        if (!cases[i].resumed) {
            EXPECT_EQ(g[0], 4) << i;  // one more warm-up frame
            EXPECT_FLOAT_EQ(g[1], 15.5f) << i;
            EXPECT_EQ(g[3], 0) << i;
            continue;
        }
        EXPECT_EQ(g[0], 18);
        EXPECT_FLOAT_EQ(g[1], 14.0f);
        EXPECT_FLOAT_EQ(g[2], 16.5f);
        EXPECT_EQ(g[3], 4321);
        EXPECT_EQ(g[4], g[6]);
        EXPECT_EQ(g[5], g[7]);
        EXPECT_NE(g[4], 7611);
        EXPECT_EQ(g[8], g[9]);
        EXPECT_NE(g[8], 4000);
    }
}

// The skin desaturation: the lux, the face's distance from the white
// point (within a bin: half) and its confidence each scale the host's
// strength; no usable face keeps the full matrix. The step blends the
// factor 3:1 into the last one.
TEST(AWBStep, SkinDesaturationByLuxDistanceAndConfidence) {
    const struct {
        uint32_t status;
        uint16_t lux;
        float weight, strength, want;
    } cases[] =
        {
            {5, 6400, 0.5f, 1, 1.0f}, {0, 6400, 0.5f, 1, 0.5f},   {0, 3000, 0.5f, 1, 0.75f},
            {0, 1500, 0.5f, 1, 1.0f}, {0, 6400, 0.25f, 1, 0.75f}, {0, 6400, 0.5f, 0.5f, 0.75f},
            {0, 6400, 0.5f, 4, 0.0f},  // past 1.0 the saturation base would turn negative
        };
    Camera c;
    std::vector<float> got;
    float blended = 0, off = 0;
    c.run([&] {
        AWBReady ready;
        auto& awb = ready.awb;
        memcpy(awb.framePoints, awb.projectionPoints, sizeof awb.framePoints);
        awb.faceRecord.faceWhitePoint[0] = awb.smoothedWhitePoint[0];
        awb.faceRecord.faceWhitePoint[1] = awb.smoothedWhitePoint[1];
        for (const auto& t : cases) {
            awb.faceRecord.fd.fdStatus = t.status;
            awb.faceRecord.fd.fdWeight = t.weight;
            got.push_back(awb.calculateCCMDesatFactorForSkin(t.lux, awb.framePoints, t.strength));
        }
        awb.faceRecord.fd.fdStatus = 0;
        awb.faceRecord.fd.fdWeight = 0.5f;
        awb.frameCount = 17;  // past warm-up, before the motion limit
        awb.ComputeAWBGains(6400, 256);
        off = awb.ccmDesatFactor;
        awb.SetCCMDesatForSkinEnable(true, 256);
        awb.faceRecord.faceWhitePoint[0] = awb.smoothedWhitePoint[0];
        awb.ComputeAWBGains(6400, 256);
        blended = awb.ccmDesatFactor;
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], cases[i].want) << i;
    EXPECT_FLOAT_EQ(off, 1.0f);
    EXPECT_FLOAT_EQ(blended, 0.75f * 0.5f + 0.25f);
}

}  // namespace
}  // namespace camtest
