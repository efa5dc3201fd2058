// The vision resize set-up's arithmetic at the sizes the cameras use.
#include "camera/algorithms/visionres/vision_resize_plan.h"

#include <gtest/gtest.h>

namespace {

using namespace visionres;

TEST(VisionResizePlan, DownsizeCodesFollowTheirTablesAtEveryEdge) {
    struct Case {
        double ratio;
        uint32_t plain, powerOfTwo;
    };
    const Case cases[] = {{1.0, 0, 1},  {1.99, 0, 1}, {2.0, 1, 1},  {3.99, 1, 1},  {4.0, 2, 2},   {31.9, 2, 2},
                          {32.0, 3, 3}, {63.9, 3, 3}, {64.0, 4, 4}, {128.0, 4, 4}, {128.1, 0, 1}, {500, 0, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(DownsizeCode(c.ratio, false), c.plain) << c.ratio;
        EXPECT_EQ(DownsizeCode(c.ratio, true), c.powerOfTwo) << c.ratio;
    }
}

TEST(VisionResizePlan, AFullCropOntoTheVisionPictureHalvesBothAxesTwice) {
    const sResizePlan p = PlanVisionResize(4000, 3000, {0, 0, 4000, 3000}, 216, 256, true, false);
    EXPECT_EQ(p.j, 2u);  // 18.5
    EXPECT_EQ(p.k, 2u);  // 11.7
    EXPECT_EQ(p.hs, 1u);
    EXPECT_EQ(p.vs, 1u);
    EXPECT_TRUE(p.downsize);
    EXPECT_EQ(p.srcWidth, 1000u);
    EXPECT_EQ(p.srcHeight, 750u);
    EXPECT_EQ(p.window.width, 1000u);
    EXPECT_EQ(p.window.height, 750u);
    EXPECT_FALSE(p.upscaleH || p.upscaleV);
}

TEST(VisionResizePlan, ANarrowCropGivesBackTheVerticalHalvingItCannotMatch) {
    // J 1 (3.7), K 2 (11.7); vs 1 with hs 0 and 750 / 256 below 4: K drops to 1.
    const sResizePlan p = PlanVisionResize(4000, 3000, {1600, 0, 800, 3000}, 216, 256, true, false);
    EXPECT_EQ(p.j, 1u);
    EXPECT_EQ(p.k, 1u);
    EXPECT_EQ(p.hs, 0u);
    EXPECT_EQ(p.vs, 0u);
    EXPECT_EQ(p.window.x, 800u);
    EXPECT_EQ(p.window.width, 400u);
    EXPECT_EQ(p.window.height, 1500u);
    // A taller crop keeps K and halves the columns once more instead.
    const sResizePlan q = PlanVisionResize(4000, 6000, {0, 0, 800, 6000}, 216, 256, true, false);
    EXPECT_EQ(q.k, 2u);
    EXPECT_EQ(q.j, 2u);
    EXPECT_EQ(q.hs, 1u);
}

TEST(VisionResizePlan, RatiosAbove128WithoutPowerOfTwoDownsizeNothing) {
    const sResizePlan p = PlanVisionResize(4000, 3000, {0, 0, 4000, 3000}, 30, 20, false, false);
    EXPECT_EQ(p.j, 0u);
    EXPECT_EQ(p.k, 0u);
    EXPECT_FALSE(p.downsize);
    EXPECT_EQ(p.srcWidth, 4000u);
}

TEST(VisionResizePlan, AWideSensorHalvesItsColumnsOnceMore) {
    const sResizePlan p = PlanVisionResize(8000, 6000, {0, 0, 8000, 6000}, 216, 256, true, false);
    EXPECT_TRUE(p.wide);
    EXPECT_EQ(p.j, 2u);  // 37 halved to 18.5
    EXPECT_EQ(p.srcWidth, 1000u);
    EXPECT_EQ(p.window.width, 1000u);
}

TEST(VisionResizePlan, TheFixedVisionModeTakesItsOwnSetUpWhateverTheOutputSize) {
    for (uint32_t h : {1312u, 1315u}) {
        const sResizePlan p = PlanVisionResize(1104, h, {0, 0, 1104, h}, 640, 480, true, true);
        EXPECT_TRUE(p.fixedMode) << h;
        EXPECT_EQ(p.srcWidth, 276u);
        EXPECT_EQ(p.srcHeight, 328u);
        EXPECT_EQ(p.stepX, 83968u);
        EXPECT_EQ(p.inverseX, 51150u);
        EXPECT_EQ(p.outWidth, 216u);
        EXPECT_EQ(p.outHeight, 256u);
    }
    EXPECT_FALSE(PlanVisionResize(1104, 1312, {0, 0, 1104, 1312}, 216, 256, true, false).fixedMode);
    EXPECT_FALSE(PlanVisionResize(1104, 1300, {0, 0, 1104, 1300}, 216, 256, true, true).fixedMode);
}

TEST(VisionResizePlan, AZeroOutputSizeResizesNothingAndCrashesNothing) {
    const sResizePlan p = PlanVisionResize(4000, 3000, {0, 0, 4000, 3000}, 0, 0, true, false);
    EXPECT_EQ(p.j, 1u);  // ratio 1 with power-of-two downsizing
    EXPECT_EQ(p.k, 1u);
}

}  // namespace
