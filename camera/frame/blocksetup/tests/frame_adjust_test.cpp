// The per-frame adjustments at the values: the noise filter's
// lens-shading override, the gains under a gain-down, the warp window,
// the fusion level of tuning 1300 and the CAR stage's windows and rebuild.
#include "camera/frame/blocksetup/frame_adjust.h"

#include <gtest/gtest.h>

namespace camtest {
namespace {

using namespace ridez;

TEST(FrameAdjust, TheNoiseFiltersLensShadingOverride) {
    struct Case {
        uint32_t sensor;
        float strength;
        bool flag;
        uint8_t want;
    };
    const Case cases[] = {
        {1556, 0.5f, false, 200}, {1556, 1.0f, false, 160}, {882, 0.8f, false, 192},
        {882, 1.0f, false, 160},  {1556, 0.9f, false, 178},  // 177.8 rounded
        {1556, 0.5f, true, 160},                             // a sensor-mode flag: 160 whatever the strength
        {1556, 0.0f, false, 200},                            // no strength: the limit
        {1044, 0.5f, false, 128},                            // other sensors keep theirs
    };
    for (const Case& c : cases)
        EXPECT_EQ(RnfLensShadingOverride(c.sensor, c.strength, c.flag, 128), c.want) << c.sensor << " " << c.strength;
}

TEST(FrameAdjust, TheNoiseFiltersBypass) {
    struct Case {
        bool reprocessing, pedestal, enabled, tuned, bypass;
    };
    const Case cases[] = {
        {false, true, true, true, true},    // pedestal-preserving: bypassed whatever the tuning
        {true, true, false, false, false},  // a reprocessing runs it
        {false, false, true, true, false}, {false, false, true, false, true}, {false, false, false, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RnfBypass(c.reprocessing, c.pedestal, c.enabled, c.tuned), c.bypass)
            << c.reprocessing << c.pedestal << c.enabled << c.tuned;
}

TEST(FrameAdjust, GainsUnderAGainDown) {
    const uint16_t g[4] = {6000, 4096, 4096, 8000};
    uint16_t a[4];
    AdjustAwbForHr(true, 2048, g, a);
    EXPECT_EQ(a[0], 12000u);
    EXPECT_EQ(a[3], 16000u);
    AdjustAwbForHr(true, 0, g, a);
    for (uint16_t v : a) EXPECT_EQ(v, 0u);
    AdjustAwbForHr(true, 256, g, a);  // 16 times: held at 16 bits
    EXPECT_EQ(a[0], 0xFFFFu);
    AdjustAwbForHr(false, 0, g, a);
    EXPECT_EQ(a[0], 6000u);
}

TEST(FrameAdjust, TheWarpWindowAndTheFusionLevel) {
    const sWindow w = WarpWindow({100, 40, 1920, 1080}, true);
    EXPECT_EQ(w.w, 1745u);
    EXPECT_EQ(w.x, 187);
    EXPECT_EQ(w.h, 982u);
    EXPECT_EQ(w.y, 89);
    EXPECT_EQ(WarpWindow({100, 40, 1920, 1080}, false).w, 1920u);
    EXPECT_EQ(FuseLevel1300(64), 106u);
    EXPECT_EQ(FuseLevel1300(1), 111u);
    EXPECT_EQ(FuseLevel1300(16), 111u);
    EXPECT_EQ(FuseLevel1300(200), 100u);
    EXPECT_EQ(FuseLevel1300(5000), 100u);
}

TEST(FrameAdjust, TheCarWindowsAndTheirRebuild) {
    const sCarWindows d = CarWindows(12, 8, 4000, 3000, true), s = CarWindows(12, 8, 4000, 3000, false);
    EXPECT_EQ(d.w[0].x, 12);
    EXPECT_EQ(d.w[0].w, 2064u);
    EXPECT_EQ(d.w[1].x, 1936);
    EXPECT_EQ(d.w[1].y, 8);
    EXPECT_EQ(d.w[1].w, 2064u);
    EXPECT_EQ(d.w[1].h, 3000u);
    EXPECT_EQ(s.w[0].w, 4000u);
    EXPECT_EQ(s.w[1].w, 0u);
    sCarMode kept{};
    const bool none[2] = {false, false}, one[2] = {true, false};
    EXPECT_TRUE(CarRebuild(kept, 3, 7, none));
    EXPECT_FALSE(CarRebuild(kept, 3, 7, none));
    EXPECT_TRUE(CarRebuild(kept, 3, 7, one));
    EXPECT_TRUE(CarRebuild(kept, 0x10003, 7, one));
    EXPECT_FALSE(CarRebuild(kept, 0x10003, 7, one));  // a word past 16 bits kept whole
}

}  // namespace
}  // namespace camtest
