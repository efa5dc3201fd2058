// The LTM53 tone allocation's blocks against their numpy reference (the
// fitting at every stage it can stop in, the smoothing with and without
// its ends) and the dark and high windows at the gains users meet.
#include <vector>

#include <gtest/gtest.h>

#include "camera/algorithms/ltm/ltm53_tone_alloc.h"

namespace camtest {
namespace {

#include "ltm_vectors.inc"

using namespace ltm;

constexpr float kKernel[3] = {0.28715f, 0.4257f, 0.28715f};

TEST(Ltm53ToneAlloc, FittingMatchesTheReferenceAtEveryStage) {
    int c = 0;
    for (const auto& k : kFitCases) {
        float out[kLocalBins];
        scaleToFitRange(out, kFitCeil, kFitHist, kFitModel, k[0], kFitWindow, k[1], kFitBase);
        for (uint32_t i = 0; i < kLocalBins; ++i)
            EXPECT_NEAR(out[i], kFitOut[c * kLocalBins + i], 1e-5) << c << " " << i;
        ++c;
    }
    // An empty histogram goes straight to the ceilings.
    const float none[kLocalBins] = {};
    float out[kLocalBins];
    scaleToFitRange(out, kFitCeil, none, kFitModel, 1000.0f, none, 0.0f, nullptr);
    for (uint32_t i = 0; i < kLocalBins; ++i) EXPECT_FLOAT_EQ(out[i], kFitCeil[i]) << i;
}

TEST(Ltm53ToneAlloc, SmoothingWithAndWithoutItsEnds) {
    std::vector<float> a(kFitHist, kFitHist + kLocalBins), out(kLocalBins);
    smoothHistogramMiddle(a.data(), out.data(), 64, kKernel, 3, true);
    for (uint32_t i = 0; i < kLocalBins; ++i) EXPECT_NEAR(out[i], kSmoothMidEnds[i], 1e-7) << i;
    smoothHistogramMiddle(a.data(), a.data(), 64, kKernel, 2, false);  // in place
    for (uint32_t i = 0; i < kLocalBins; ++i) EXPECT_NEAR(a[i], kSmoothMidKeep[i], 1e-7) << i;
    EXPECT_EQ(a[0], kFitHist[0]);
    EXPECT_EQ(a[63], kFitHist[63]);
    smoothHistogramMiddle(kFitHist, out.data(), 64, kKernel, 0, true);
    EXPECT_EQ(out, std::vector<float>(kFitHist, kFitHist + kLocalBins));
}

TEST(Ltm53ToneAlloc, DarkWindowAndHighBand) {
    struct Case {
        float n;
        int ones;
        float partial;
    } cases[] = {{64.0f, 63, 0.0f}, {32.0f, 31, 0.0f}, {31.5f, 31, 0.5f},
                 {5.25f, 5, 0.25f}, {0.0f, 0, 0.0f},   {80.0f, 63, 0.0f}};
    for (const Case& c : cases) {
        float w[kLocalBins];
        DarkWindow(c.n, w);
        for (int i = 0; i < 64; ++i) {
            const float want = i < c.ones ? 1.0f : (i == c.ones ? c.partial : 0.0f);
            EXPECT_FLOAT_EQ(w[i], want) << c.n << " " << i;
        }
    }
    float h[kLocalBins];
    HighBand(32.0f, h);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(h[i], i > 32 ? 1.0f : 0.0f) << i;
    HighBand(10.25f, h);
    EXPECT_FLOAT_EQ(h[10], 0.75f);
    EXPECT_EQ(h[9], 0.0f);
    EXPECT_EQ(h[11], 1.0f);
    HighBand(64.0f, h);
    for (float v : h) EXPECT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace camtest
