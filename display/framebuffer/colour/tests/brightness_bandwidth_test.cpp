// The brightness scale, the combined correction and the bandwidth helpers.
#include <vector>

#include "display/framebuffer/colour/brightness_bandwidth.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

// Feeds fixed inputs to the helpers and compares exact results, so the rounding direction and the
// bounds are pinned along with the arithmetic. Scales and corrections are 16.16 words, with
// 0x10000 as 1.0; bandwidth figures start as floats and end as whole numbers. The first two tests
// call the helpers directly, while the bandwidth test gathers its results inside `run` and checks
// them afterwards.
class BrightnessBandwidth : public qumb_test::QumbTest {};

TEST_F(BrightnessBandwidth, TheScaleStretchesTheLevelAndBoundsTheFactor) {
    const GLB::BrightnessScaleParams p = {0, 2.0, 1.8, 3.0, 4.0, 0.25};
    double cap = 0, stretched = 0;
    EXPECT_EQ(GLB::computeBrightnessScale(p, 0, 0x18000, 0x10000, &cap, &stretched), uint32_t(1.8 * 65536));
    EXPECT_DOUBLE_EQ(stretched, 1.8);
    EXPECT_DOUBLE_EQ(cap, 4.0);
    EXPECT_EQ(GLB::computeBrightnessScale(p, 0, 0x10000, 0, nullptr, nullptr), 0u) << "a zero factor stays 0";
    // 0x1000 is 1/16, below the 0.25 minimum, so 0x4000 comes back. Zero has to be told apart
    // before this bound applies, or the previous case would give 0x4000 too.
    EXPECT_EQ(GLB::computeBrightnessScale(p, 0, 0x10000, 0x1000, nullptr, nullptr), 0x4000u) << "the minimum factor";
    GLB::BrightnessScaleParams level = p;
    level.useLevelScale = 1;
    // With the level switch on, a zero factor no longer forces 0: level 0.5 gives 1.5.
    EXPECT_EQ(GLB::computeBrightnessScale(level, 0x8000, 0x10000, 0, nullptr, nullptr), 0x18000u);
    EXPECT_EQ(GLB::computeBrightnessScale(p, 0, 0xFFFFFFFF, 0xFFFFFFFF, nullptr, nullptr), 0x40000u) << "the cap";
}

TEST_F(BrightnessBandwidth, CorrectionsMultiplyInSigned16_16) {
    EXPECT_EQ(GLB::combineBrightnessCorrection(0x8000, 0x8000, 0x10000), 0x4000u);
    EXPECT_EQ(GLB::combineBrightnessCorrection(0x10000, 0x10000, 0x8000), 0x8000u);
    EXPECT_EQ(GLB::combineBrightnessCorrection(-0x10000, 0x10000, 0x10000), uint32_t(-0x10000));
}

TEST_F(BrightnessBandwidth, BandwidthRatiosRoundUpAndRequestsSum) {
    std::vector<uint32_t> got;
    GLB::BandwidthRequests set = {{{1.5f, 2.0f}, {2.5f, 7.5f}, {0.0f, -1.0f}, {1.0f, 3.0f}}, 0, 0};
    run([&] {
        got.push_back(GLB::computeBandwidthRatio({1.0f, 100}));
        got.push_back(GLB::computeBandwidthRatio({0.0f, 100}));
        // 463.5 / 0.0103 is 45000, and dividing by 100 leaves exactly 450.
        got.push_back(GLB::computeBandwidthRatio({0.0103f, 100}));
        uint32_t total = 0, peak = 0;
        // First values add up (1.5 + 2.5 + 0 + 1 = 5); second values give their maximum, 7.5, cut
        // to 7 in the integer output but kept whole in `set`.
        GLB::sumBandwidthRequests(set, &total, &peak);
        got.push_back(total);
        got.push_back(peak);
    });
    EXPECT_EQ(got[0], 5u);  // ceil(463.5 / 100)
    EXPECT_EQ(got[1], 0u);
    EXPECT_EQ(got[2], 450u) << "a whole quotient is not rounded up";
    EXPECT_EQ(got[3], 5u);
    EXPECT_EQ(got[4], 7u);
    EXPECT_FLOAT_EQ(set.total, 5.0f);
    EXPECT_FLOAT_EQ(set.peak, 7.5f);
}

}  // namespace
