// The histogram estimate's per-frame pieces: the weight-table blend over
// lux, the temporal filter's length, the not-enough-statistics path and
// the white-point aids' bounds.
#include <math.h>

#include "camera/awb/tests/awb_fixture.h"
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

}  // namespace
}  // namespace camtest
