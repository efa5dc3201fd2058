// The base stage's geometry on hand-worked cameras: the rotated
// registration target, the DXC rectification of a stereo pair whose
// partner lies to the negative x (the rectified x axis still points to
// positive x), and the Rgs disparity quadratic off the target's axis.
#include <math.h>

#include <memory>

#include "camera/hardware/depth_engine/pce_stage.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

void setCam(CamParams& c, double f, double cx, double cy, double p, uint32_t w, uint32_t h) {
    c.focalLength = f;
    c.principalX = cx;
    c.principalY = cy;
    c.pixelPitch = p;
    c.procWidth = c.sourceWidth = w;
    c.procHeight = c.sourceHeight = h;
    for (unsigned i = 0; i < 9; ++i) c.rotation[i] = i % 4 == 0 ? 1.0 : 0.0;
    SetIdentityLut(c);
}

TEST(DepthStageGeometry, TheRegistrationTargetIsCameraTwoTurnedAQuarter) {
    Camera rig;
    rig.run([&] {
        RUCamCalibFull calib;
        setCam(calib.cam[2], 4.2, 2.8, 2.1, 0.0014, 4032, 3024);
        calib.cam[2].translation[0] = 10;
        RUUserParams user{};
        user.targetWidth = 480.7;  // truncated
        user.targetHeight = 640;
        user.regWidth = 1920;
        user.regHeight = 1440;
        auto regs = std::make_unique<zuririRegs_t>();
        PceStage stageObject(7, &user, calib, regs.get());
        PceStage* stage = &stageObject;
        stage->CalculateTargetCameraParams_Registration();
        const CamParams& t = stage->calc.targetCam;
        EXPECT_EQ(t.procWidth, 480u);
        EXPECT_EQ(t.procHeight, 640u);
        EXPECT_NEAR(t.pixelPitch, 0.0042, 1e-15);
        // X = 2.8 + 0.0014 (1920 - 4032)/2 - 0.0042 · 320 = -0.0224;
        // Y = 2.1 + 0.0014 (1440 - 3024)/2 - 0.0042 · 240 = -0.0168.
        EXPECT_NEAR(t.principalX, 0.0042 * 240 + 0.0168, 1e-12);
        EXPECT_NEAR(t.principalY, 0.0042 * 320 - 0.0224, 1e-12);
        const double P[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
        for (int i = 0; i < 9; ++i) EXPECT_EQ(t.rotation[i], P[i]) << i;
        EXPECT_EQ(t.translation[0], 10.0);
        EXPECT_EQ(t.focalLength, 4.2);
    });
}

TEST(DepthStageGeometry, AStereoPartnerToNegativeXStillRectifiesToPositiveX) {
    Camera rig;
    rig.run([&] {
        RUCamCalibFull calib;
        RUUserParams user{};
        auto regs = std::make_unique<zuririRegs_t>();
        PceStage stageObject(23, &user, calib, regs.get());
        PceStage* stage = &stageObject;
        CalcParams& c = stage->calc;
        setCam(c.refCam, 2.0, 0.96, 0.72, 0.003, 640, 480);
        setCam(c.picCam, 2.0, 0.90, 0.70, 0.003, 640, 480);
        setCam(c.targetCam, 2.0, 0.96, 0.72, 0.003, 640, 480);
        c.picCam.translation[0] = -20;
        c.baseline = 20;
        c.disparityOffset = 7;
        stage->CalculateDxcParams();
        // Centred reference: principal point (0.96 - 0.96, 0.72 - 0.72) = 0.
        const auto& H0 = c.dxcHomography0;
        EXPECT_NEAR(H0[0][0], 1.0, 1e-12);  // not -1: the axis was flipped back
        EXPECT_NEAR(H0[1][1], 1.0, 1e-12);
        EXPECT_NEAR(H0[0][2], 0.0, 1e-9);
        EXPECT_NEAR(c.dxcScale, 1.0, 1e-15);
        EXPECT_EQ(c.dxcMaxDisparity, 7.0);  // stereo: no reference disparity
        EXPECT_NEAR(c.dxcAxis[3], 1.0, 1e-15);
        EXPECT_NEAR(c.dxcAxis[0], 0.0, 1e-15);
        EXPECT_EQ(c.dxcOrigin1[0], -320.0);
        EXPECT_EQ(c.dxcOrigin0[1], -240.5);
        // The partner's homography moves its centred principal point
        // (0.90 - 0.96 mm = -20 pixels) to the origin.
        EXPECT_NEAR(c.dxcHomography1[0][2], 20.0, 1e-9);
    });
}

TEST(DepthStageGeometry, TheDisparityQuadraticBendsOffTheTargetsAxis) {
    Camera rig;
    rig.run([&] {
        RUCamCalibFull calib;
        RUUserParams user{};
        auto regs = std::make_unique<zuririRegs_t>();
        PceStage stageObject(1, &user, calib, regs.get());
        PceStage* stage = &stageObject;
        CalcParams& c = stage->calc;
        setCam(c.targetCam, 2.0, 0.96, 0.72, 0.003, 552, 656);
        RgsPerBlockParams& b = c.rgs[0];
        setCam(b.dstCam, 2.0, 0.96, 0.72, 0.003, 552, 656);
        c.invDepthSlope = -2e-5;
        c.invDepthOffset = 0.004;
        // On the axis plane: the identity map.
        stage->CalculateRgsParams_Common(b);
        EXPECT_EQ(b.mapCoeff2, 0.0);
        EXPECT_EQ(b.mapCoeff1, -2e-5);
        EXPECT_EQ(b.mapCoeff0, 0.004);
        EXPECT_EQ(b.coeffScale, 2e-5);
        EXPECT_EQ(b.outWidth, 552);
        // 10 mm along the target's axis.
        b.dstCam.translation[2] = 10;
        stage->CalculateRgsParams_Common(b);
        const double x = 10;
        const double b2 = 1.102740098525856e-10 - 0.999999966914988 * x + 0.011039371132776 * x * x -
                          0.0001037937287708287 * x * x * x + 9.463922584672482e-07 * x * x * x * x;
        EXPECT_DOUBLE_EQ(b.mapCoeff2, b2 * 4e-10);
        EXPECT_LT(b.mapCoeff2, 0);
    });
}

}  // namespace
}  // namespace camtest
