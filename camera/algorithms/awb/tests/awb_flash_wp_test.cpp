// The flash white point: the projection onto the flash ellipse, the
// flash's share from the ambient ratio and the distance, the CCM blend's
// 40 % bound, the types that keep the gains or mark stability, the host's
// curve blocks, the calibrated ellipse and the input it refuses.
#include <math.h>
#include <string.h>

#include "camera/algorithms/awb/awb_flash_wp.h"
#include "camera/algorithms/awb/awb_ridez.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace awbflash;

// Identity colour maps and a fixed ellipse around (1/3, 1/3), axes 0.2.
sDualLEDsWhitePointProjectionConfig Plain() {
    sDualLEDsWhitePointProjectionConfig c = kDefaultFlashProjection;
    const float I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    memcpy(c.rawToXyz, I, sizeof I);
    memcpy(c.xyzToRaw, I, sizeof I);
    memset(c.ellipsePoly, 0, sizeof c.ellipsePoly);
    c.ellipsePoly[0][5] = c.ellipsePoly[1][5] = 1.0f / 3;
    c.ellipsePoly[2][5] = c.ellipsePoly[3][5] = 0.2f;
    c.ellipsePoly[4][5] = 1;
    return c;
}

struct Result {
    bool ok;
    float gR, gB, fR, fB, share, ccm[9];
};
Result Project(const CDualLEDsWhitePointProjector& p, float gR, float gB, uint32_t flashLux, uint32_t lux) {
    Result r{};
    r.gR = gR, r.gB = gB;
    for (int i = 0; i < 9; ++i) r.ccm[i] = i % 4 == 0 ? 1.0f : 0.0f;
    r.ok =
        p.WhitePointProject(flashLux, flashLux, flashLux, lux, lux, lux, &r.gR, &r.gB, &r.fR, &r.fB, r.ccm, &r.share);
    return r;
}

TEST(AWBFlashWP, ProjectionAndShare) {
    const sDualLEDsWhitePointProjectionConfig c = Plain();
    CDualLEDsWhitePointProjector p;
    p.ParamInit(0.8f, 0.5f, 0, nullptr, &c);
    EXPECT_FLOAT_EQ(p.centreX, 1.0f / 3);
    // Inside: its own projection, W = 0, F = 1; E = 1 gives 0.25.
    Result r = Project(p, 1, 1, 100, 100);
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(r.share, 0.8f * 0.25f, 1e-6);
    EXPECT_NEAR(r.gR, 1, 1e-5);
    EXPECT_NEAR(r.gB, 1, 1e-5);
    EXPECT_NEAR(r.fR, 1, 1e-5);
    // E <= 0.2: strength x F^0.5; outside the ellipse (x 0.5), projected
    // to its polygon at u = 0.1: W = (1/6 - 0.1)^2, F at the curve's end 0.3.
    r = Project(p, 1 / 1.5f, 2, 1, 10);  // raw (1.5, 1, 0.5): (0.5, 1/3)
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(r.share, 0.8f * sqrtf(0.3f), 1e-5);
    // The flash white point's gains: the projected point (0.4333, 1/3).
    const float px = 1.0f / 3 + 0.1f, py = 1.0f / 3;
    EXPECT_NEAR(r.fR, 1 / (px / py), 1e-4);
    // Lux of 0 counts as 1: still defined.
    EXPECT_TRUE(Project(p, 1, 1, 0, 0).ok);
}

TEST(AWBFlashWP, CcmBlendAtMostFortyPercent) {
    sDualLEDsWhitePointProjectionConfig c = Plain();
    CDualLEDsWhitePointProjector p;
    p.ParamInit(1.0f, 0.5f, 0, nullptr, &c);
    const Result r = Project(p, 1, 1, 1, 100);  // E 0.01: the share 1
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(r.share, 1.0f, 1e-6);
    float el[6];
    const float x = 1.0f / 3, y = 1.0f / 3;
    for (int i = 0; i < 6; ++i) {
        const float* q = c.flashCcmCoef[i];
        el[i] = q[0] + q[1] / x + q[2] * x + q[3] / y + q[4] * y;
    }
    EXPECT_NEAR(r.ccm[0], 0.6f + 0.4f * el[0], 1e-4);
    EXPECT_NEAR(r.ccm[1], 0.4f * el[1], 1e-4);
    for (int row = 0; row < 3; ++row)
        EXPECT_NEAR(r.ccm[3 * row] + r.ccm[3 * row + 1] + r.ccm[3 * row + 2], 1.0f, 1e-4) << row;
    c.blendFlashCcm = 0;
    const Result k = Project(p, 1, 1, 1, 100);
    EXPECT_EQ(k.ccm[1], 0.0f);
}

TEST(AWBFlashWP, ConfigurationTypesAndCalibration) {
    const sDualLEDsWhitePointProjectionConfig c = Plain();
    CDualLEDsWhitePointProjector p;
    p.ParamInit(1, 0.5f, 6, nullptr, &c);  // type 6 first: the built-in default
    EXPECT_EQ(p.config, &kDefaultFlashProjection);
    p.ParamInit(1, 0.5f, 11, nullptr, &c);
    EXPECT_EQ(p.config, &c);
    p.ParamInit(1, 2.0f, 6, nullptr, nullptr);  // kept; the ratio at most 1
    EXPECT_EQ(p.config, &c);
    EXPECT_EQ(p.ledRatio, 1.0f);
    // A calibrated module: the centre from the LEDs, the axes a quarter,
    // at least 0.01.
    sPerModuleLEDCalibData cal{0, 1, 1, 1, 1, 1};
    p.ParamInit(1, 0.5f, 0, &cal, &c);
    EXPECT_NEAR(p.centreX, 1.0f / 3, 1e-6);
    EXPECT_NEAR(p.axisA, 0.05f, 1e-6);
    sDualLEDsWhitePointProjectionConfig tiny = c;
    tiny.ellipsePoly[2][5] = 0.02f;
    p.ParamInit(1, 0.5f, 0, &cal, &tiny);
    EXPECT_NEAR(p.axisA, 0.01f, 1e-7);
    cal.valid = 0;
    p.ParamInit(1, 0.5f, 0, &cal, &c);
    EXPECT_NEAR(p.axisA, 0.2f, 1e-6);
}

TEST(AWBFlashWP, RefusedInputKeepsEverything) {
    const sDualLEDsWhitePointProjectionConfig c = Plain();
    CDualLEDsWhitePointProjector p;
    p.ParamInit(1, 0.5f, 0, nullptr, &c);
    for (float g : {0.0f, NAN, INFINITY}) {
        Result r = Project(p, g, 1, 1, 100);
        EXPECT_FALSE(r.ok) << g;
        EXPECT_EQ(r.share, 0.0f);
        EXPECT_EQ(r.gB, 1.0f);
        EXPECT_EQ(r.ccm[1], 0.0f);
    }
    sDualLEDsWhitePointProjectionConfig flat = c;
    memset(flat.xyzToRaw, 0, sizeof flat.xyzToRaw);  // a zero denominator
    p.ParamInit(1, 0.5f, 0, nullptr, &flat);
    EXPECT_FALSE(Project(p, 1, 1, 1, 100).ok);
}

TEST(AWBFlashWP, CoreTypesAndHostCurves) {
    Camera cam;
    cam.run([&] {
        CAWBAFERidez awb("AWBDev", nullptr);
        awb.flashProjection = Plain();
        CDualLEDsWhitePointProjector p;
        sFlashWPState s;
        const sPerModuleLEDCalibData none{};
        const uint32_t gain0 = awb.wbGain[0];
        const int32_t ccm0 = awb.ccm[0][1];
        awb.flashLux[0] = awb.flashLux[1] = awb.flashLux[2] = 1;
        awb.luxLevel = awb.luxP25 = awb.luxP75 = 100;
        ASSERT_TRUE(ProjectFlashWP(awb, p, s, 0, 1.0f, 0.5f, 10, none));
        EXPECT_EQ(awb.wbGain[0], gain0);  // the main-flash capture keeps them
        EXPECT_EQ(awb.ccm[0][1], ccm0);
        EXPECT_GT(s.flashShare, 0.0f);
        EXPECT_GE(s.flashWpGain[0], 2048u);
        EXPECT_EQ(awb.stable, 0);
        ASSERT_TRUE(ProjectFlashWP(awb, p, s, 0, 1.0f, 0.5f, 6, none));
        EXPECT_EQ(awb.stable, 1);
        EXPECT_NE(awb.ccm[0][1], ccm0);
        EXPECT_EQ(awb.wbGain[1], 4096u);
        // A zero gain: nothing changes, with a line.
        awb.gainR = 0;
        const uint32_t before = awb.wbGain[2];
        EXPECT_FALSE(ProjectFlashWP(awb, p, s, 0, 1.0f, 0.5f, 6, none));
        EXPECT_EQ(awb.wbGain[2], before);
        EXPECT_EQ(Camera::count("flash white point not projected"), 1u);
        // The host's curve blocks: count 5 sets three points, 0 none.
        uint8_t record[kAwbFlashProjectionBytes] = {};
        record[336] = 5;
        for (int k = 0; k < 6; ++k) {
            const int16_t x = static_cast<int16_t>(4096 * (k + 1)), y = 8192;
            memcpy(record + 336 + 2 + 2 * k, &x, 2);
            memcpy(record + 336 + 14 + 2 * k, &y, 2);
        }
        awb.flashProjection = kDefaultFlashProjection;
        awb.SetFlashProjectionConfig(record);
        EXPECT_EQ(awb.flashProjection.curves[0][2][0], 0.75f);
        EXPECT_EQ(awb.flashProjection.curves[0][2][1], 0.5f);
        EXPECT_EQ(awb.flashProjection.curves[1][0][1], kDefaultFlashProjection.curves[1][0][1]);  // count 0
    });
}

}  // namespace
}  // namespace camtest
