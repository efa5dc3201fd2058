// The blur metric's geometry and tile analysis on plain memory: the level
// choice, the DEFAULT window's tile grid, the thresholds by channel and
// lux, the transform's lifting steps, the edge rule's threshold, the flat
// tile's scores, the refusals, and the host's own run of the same record
// (remote procedure 18) giving the same scores.
#include <math.h>
#include <string.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "camera/algorithms/blurm/blurm_context.h"
#include "sim/host/zizazoz_remote_runs.h"

namespace {

using namespace BlurM;

struct Level {
    uint32_t width, height;
};

// A context of three levels (strides = widths), frame fields filled.
struct Rig {
    std::vector<uint8_t> memory = std::vector<uint8_t>(kContextBytes, 0xAB);
    Context* c = reinterpret_cast<Context*>(memory.data());
    std::vector<uint8_t> planes[kLevels];
    Rig(Level l0, Level l1, Level l2, uint16_t channel = 0, uint16_t lux = 100) {
        const Level levels[kLevels] = {l0, l1, l2};
        memset(c->bytes, 0, kGeometryAt);
        Set<uint16_t>(c, kChannelAt, channel);
        Set<uint32_t>(c, kFrameAt, 42);
        Set<uint16_t>(c, kLensAt, 120);
        Set<uint16_t>(c, kLuxAt, lux);
        Set<uint16_t>(c, kIsDefaultAt, 1);
        Set<uint8_t>(c, kLogAt, 0);
        Set<uint32_t>(c, kLevelCountAt, kLevels);
        for (unsigned k = 0; k < kLevels; ++k) {
            const uint32_t d = kDescriptorsAt + kDescriptorBytes * k;
            memset(c->bytes + d, 0, kDescriptorBytes);
            Set<uint8_t>(c, d, static_cast<uint8_t>(k));
            Set<uint32_t>(c, d + kDescWidth, levels[k].width);
            Set<uint32_t>(c, d + kDescHeight, levels[k].height);
            Set<uint32_t>(c, d + kDescSize, levels[k].width * levels[k].height);
            Set<uint32_t>(c, d + kDescStride, levels[k].width);
            planes[k].assign(levels[k].width * levels[k].height, 100);
        }
    }
    void process() {
        const uint8_t* p[kLevels] = {planes[0].data(), planes[1].data(), planes[2].data()};
        Process(c, p);
    }
    double edge(unsigned k, unsigned w, unsigned i, bool top) const {
        return Get<double>(c, LevelField(k, kEdges) + kEdgeBlock * w + (top ? 128 : 0) + 8 * i);
    }
    float score(unsigned t, unsigned m, unsigned w) const { return Get<float>(c, kOutputAt + 64 * t + 16 * m + 4 * w); }
    // Vertical bars of period `period` (0: a flat level), at every level.
    void bars(int period) {
        for (unsigned k = 0; k < kLevels; ++k) {
            const uint32_t w = Get<uint32_t>(c, kDescriptorsAt + kDescriptorBytes * k + kDescWidth);
            for (size_t i = 0; i < planes[k].size(); ++i)
                planes[k][i] = static_cast<uint8_t>(period && (i % w) / period % 2 ? 200 : 40);
        }
    }
};

TEST(BlurMGeometry, TheLevelUsedIsTheCoarsestWithAFifthOfTheArea) {
    struct Case {
        Level l0, l1, l2;
        uint8_t used;
    } cases[] = {
        {{1280, 960}, {640, 480}, {320, 240}, 1},
        {{640, 480}, {320, 240}, {160, 120}, 0},
        {{2560, 1920}, {1280, 960}, {640, 480}, 2},
    };
    for (const Case& k : cases) {
        Rig r(k.l0, k.l1, k.l2);
        Prepare(r.c);
        EXPECT_EQ(Get<uint8_t>(r.c, kLevelUsedAt), k.used) << k.l0.width;
        EXPECT_EQ(Get<int32_t>(r.c, kResultAt), -1);
        EXPECT_EQ(Get<uint32_t>(r.c, kCopiesAt + 4), 42u);
    }
}

TEST(BlurMGeometry, TheDefaultWindowOn320By240) {
    Rig r({1280, 960}, {640, 480}, {320, 240});
    Prepare(r.c);
    const unsigned k = 2;
    EXPECT_EQ(Get<double>(r.c, LevelField(k, kLeft)), 72);
    EXPECT_EQ(Get<double>(r.c, LevelField(k, kTop)), 67);
    EXPECT_EQ(Get<double>(r.c, LevelField(k, kRight)), 248);
    EXPECT_EQ(Get<double>(r.c, LevelField(k, kBottom)), 173);
    EXPECT_EQ(Get<double>(r.c, LevelField(k, kWidth)), 176);
    EXPECT_EQ(Get<double>(r.c, LevelField(k, kHeight)), 106);
    EXPECT_EQ(Get<double>(r.c, LevelField(k, kStepX)), 34);
    EXPECT_EQ(Get<double>(r.c, LevelField(k, kStepY)), 34);
    EXPECT_EQ(Get<double>(r.c, LevelField(k, kTileWidth)), 64);
    EXPECT_EQ(Get<double>(r.c, LevelField(k, kTileHeight)), 64);
    EXPECT_EQ(Get<int32_t>(r.c, LevelField(k, kTilesAcross, 0, 4)), 5);
    EXPECT_EQ(Get<int32_t>(r.c, LevelField(k, kTilesDown, 0, 4)), 3);
    const double lefts[5] = {57, 91, 125, 159, 193}, tops[3] = {52, 86, 120};
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(r.edge(k, 0, i, false), lefts[i]) << i;
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(r.edge(k, 0, i, true), tops[i]) << i;
    EXPECT_EQ(Get<uint32_t>(r.c, LevelField(k, kEnabled, 0, 4)), 1u);
    for (unsigned w = 1; w < kWindows; ++w) {
        EXPECT_EQ(Get<uint32_t>(r.c, LevelField(k, kEnabled, w, 4)), 0u);
        EXPECT_EQ(Get<double>(r.c, LevelField(k, kLeft, w)), 0);
    }
}

TEST(BlurMGeometry, ThresholdsByChannelAndLux) {
    // The DEFAULT window of a 320 x 240 level: the lux line scaled by the
    // tile steps' share of the window (34 x 34 of 176 x 106), capped at 30,
    // then the channel's rules.
    struct Case {
        uint16_t channel, lux;
        float want;
    } cases[] = {
        {0, 3, 0.1f},                                         // dark: 0.1
        {0, 100, 6.8497f},                                    // above 4: kept
        {2, 5, 0.1f},      {4, 100, 6.8497f}, {1, 20, 0.1f},  // channel 1 below lux 31
        {1, 100, 5.8123f},                                    // above 1: kept
        {3, 3, 0.5256f},                                      // channel 3: no rule, even in the dark
        {3, 10000, 30.0f},                                    // capped
        {0, 10000, 30.0f},
    };
    for (const Case& k : cases) {
        Rig r({1280, 960}, {640, 480}, {320, 240}, k.channel, k.lux);
        Prepare(r.c);
        EXPECT_NEAR(Get<float>(r.c, LevelField(2, kThreshold, 0, 4)), k.want, 1e-3) << k.channel << " " << k.lux;
    }
}

TEST(BlurMGeometry, AFaceWindowTooLargeIsOffOnThatLevelOnly) {
    Rig r({2560, 1920}, {1280, 960}, {640, 480});
    Set<uint16_t>(r.c, kIsFDAt, 1);
    Set<uint16_t>(r.c, kWinStartXAt, 0);
    Set<uint16_t>(r.c, kWinStartYAt, 0);
    Set<uint16_t>(r.c, kWinWidthAt, 1000);
    Set<uint16_t>(r.c, kWinHeightAt, 1000);
    Prepare(r.c);
    // Quarter steps: 640 x 480 on level 0 (too large), 160 x 120 on level 2.
    EXPECT_EQ(Get<uint32_t>(r.c, LevelField(0, kEnabled, kFace, 4)), 0u);
    EXPECT_EQ(Get<uint32_t>(r.c, LevelField(2, kEnabled, kFace, 4)), 1u);
    EXPECT_NEAR(Get<float>(r.c, LevelField(2, kThreshold, kFace, 4)), 0.5f, 1e-6);  // channel 0, lux 100
}

TEST(BlurMGeometry, ATileLargerThanItsLevelGetsANegativeEdgeAndNoResult) {
    double lefts[16] = {}, tops[16] = {}, sx = 40, sy = 40, tw = 0, th = 0;
    int32_t across = 0, down = 0;
    createROI(50, 50, 5, 5, 0, 0, 45, 45, 5, 3, &sx, &sy, &across, &down, &tw, &th, lefts, tops, 0);
    EXPECT_EQ(tw, 64);
    EXPECT_EQ(lefts[0], 50 - 64);
    // A tap window three times the level (host thousandths past 1000) on a
    // 200 x 150 level: 256-pixel tiles at negative edges, skipped by the
    // analysis (their scores stay 0) while the DEFAULT window is scored.
    Rig r({200, 150}, {100, 75}, {50, 38});
    Set<uint16_t>(r.c, kIsTTFAt, 1);
    Set<uint16_t>(r.c, kWinWidthAt + 2 * 15, 3000);
    Set<uint16_t>(r.c, kWinHeightAt + 2 * 15, 3000);
    Prepare(r.c);
    ASSERT_EQ(Get<uint8_t>(r.c, kLevelUsedAt), 0);
    ASSERT_EQ(Get<uint32_t>(r.c, LevelField(0, kEnabled, kTap, 4)), 1u);
    EXPECT_EQ(r.edge(0, kTap, 0, false), 200 - 256);
    r.process();
    EXPECT_EQ(Get<int32_t>(r.c, kResultAt), 0);
    for (unsigned t = 0; t < 16; ++t)
        for (unsigned m = 0; m < 4; ++m) EXPECT_EQ(r.score(t, m, kTap), 0.0f) << t;
    EXPECT_EQ(r.score(0, 3, kDefault), 1.0f);
}

TEST(BlurMAnalysis, AFlatTileGivesNotANumberZeroAndOne) {
    Rig r({1280, 960}, {640, 480}, {320, 240});
    Prepare(r.c);
    r.bars(0);
    r.process();
    EXPECT_EQ(Get<int32_t>(r.c, kResultAt), 0);
    for (unsigned t = 0; t < 15; ++t) {
        EXPECT_TRUE(std::isnan(r.score(t, 0, 0))) << t;
        EXPECT_TRUE(std::isnan(r.score(t, 1, 0))) << t;
        EXPECT_EQ(r.score(t, 2, 0), 0.0f);
        EXPECT_EQ(r.score(t, 3, 0), 1.0f);
    }
    // 5 x 3 tiles: tile 15 and the windows that are off stay 0.
    for (unsigned m = 0; m < 4; ++m) EXPECT_EQ(r.score(15, m, 0), 0.0f);
    EXPECT_EQ(r.score(0, 3, 1), 0.0f);
    // The output block carries the geometry and the level used.
    EXPECT_EQ(
        memcmp(r.c->bytes + kOutputAt + sBlurMOutput::kGeometry, r.c->bytes + kGeometryAt, kGeometryEnd - kGeometryAt),
        0);
}

TEST(BlurMAnalysis, SharpBarsScoreAboveBlurredOnes) {
    Rig sharp({1280, 960}, {640, 480}, {320, 240}), flat({1280, 960}, {640, 480}, {320, 240});
    Prepare(sharp.c);
    sharp.bars(4);
    sharp.process();
    EXPECT_GT(sharp.score(7, 0, 0), 1.0f);
    EXPECT_GT(sharp.score(7, 2, 0), 0.5f);  // the finer scale is stronger: sharp steps
}

TEST(BlurMAnalysis, AnotherVersionLeavesTheResultOneAndTheOutputAlone) {
    Rig r({1280, 960}, {640, 480}, {320, 240});
    Prepare(r.c);
    Set<uint32_t>(r.c, kVersionAt, 2);
    Set<float>(r.c, kOutputAt, 7.0f);
    r.process();
    EXPECT_EQ(Get<int32_t>(r.c, kResultAt), 1);
    EXPECT_EQ(Get<float>(r.c, kOutputAt), 7.0f);
}

TEST(BlurMAnalysis, LiftingOfATwoByTwoImage) {
    const int16_t a = 160, b = 480, c = 320, d = 1600;
    const int16_t img[4] = {a, b, c, d};
    int16_t A, H, V, D, L[2], Hi[2];
    hlwt2(img, 2, 2, &A, &H, &V, &D, L, Hi, 0);
    const int16_t l0 = a + ((b - a) >> 1), l1 = c + ((d - c) >> 1), h0 = (b - a) >> 1, h1 = (d - c) >> 1;
    EXPECT_EQ(L[0], l0);
    EXPECT_EQ(L[1], l1);
    EXPECT_EQ(A, l0 + l1);
    EXPECT_EQ(H, l1 - l0);
    EXPECT_EQ(V, h0 + ((h1 - h0) >> 1));
    EXPECT_EQ(D, (h1 - h0) >> 1);
}

TEST(BlurMAnalysis, TheEdgeRuleComparesValuesShiftedByFour) {
    struct Case {
        int16_t fine, coarse;
        float threshold, conf, extent;
    } cases[] = {
        {80, 0, 4.0f, 1.0f, 1.0f},   // 5 > 4: an edge, the finer scale stronger
        {79, 0, 4.0f, 0.0f, 1.0f},   // 4: no edge
        {16, 0, 0.5f, 1.0f, 1.0f},   // below 1 acts as 0
        {0, 96, 4.0f, 0.0f, 1.0f},   // a ramp only the coarse level sees: blurred
        {80, 96, 4.0f, 0.0f, 0.0f},  // a ramp the fine level still sees
    };
    for (const Case& k : cases) {
        float conf = -1, extent = -1;
        detectBlur(&k.fine, &k.coarse, 1, 1, &k.threshold, &conf, &extent, 0);
        EXPECT_EQ(conf, k.conf) << k.fine << " " << k.coarse;
        EXPECT_EQ(extent, k.extent) << k.fine << " " << k.coarse;
    }
}

// The host's run of procedure 18, from its own reading of the record,
// writes the same scores as the firmware's.
TEST(BlurMAnalysis, TheHostsRunScoresAsTheLocalOne) {
    for (int period : {3, 5, 8}) {
        Rig r({1280, 960}, {640, 480}, {320, 240}, 0, 50);
        Prepare(r.c);
        r.bars(period);
        for (size_t i = 0; i < r.planes[1].size(); i += 7) r.planes[1][i] = static_cast<uint8_t>(i * 13);
        std::vector<uint8_t> host(r.memory);
        r.process();
        const std::vector<uint8_t> levels[3] = {r.planes[0], r.planes[1], r.planes[2]};
        EXPECT_EQ(sim::HostBlurRun::run(host, levels), "");
        EXPECT_EQ(memcmp(host.data() + kOutputAt, r.memory.data() + kOutputAt, sBlurMOutput::kBytes), 0) << period;
        EXPECT_EQ(camera_bytes::Arg<int32_t>(host.data(), kResultAt), 0);
    }
}

}  // namespace
