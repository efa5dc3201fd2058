// The IDOL feed-forward and the drive saturation: with the plant model
// equal to the reference model the reference and the inverse plant cancel
// to one sample of delay; the leads add their washout; reset clears only
// memories; the float drive saturates to the chip's range, NaN as 0.
#include "camera/hardware/actuators/aps_controller.h"

#include <math.h>

#include <limits>

#include <gtest/gtest.h>

namespace camtest {
namespace {

idolModel_t model(float f0, float zeta, float refF0, float refZeta) {
    return {f0, zeta, 1, 0, 0, 0, 0, 100, refF0, refZeta};
}

TEST(ApsIdol, ReferenceAndInversePlantCancelToOneSampleOfDelay) {
    CApsControllerIDOL c;
    idolModel_t m = model(75, 0.9f, 75, 0.9f);
    c.setPlantModel(&m);
    float last = 0;
    for (int n = 0; n < 200; ++n) {
        const float target = n < 50 ? 0.0f : n < 120 ? 25600.0f : -3000.0f;
        EXPECT_NEAR(c.run(target, 12345.0f), last, 0.02f + 1e-5f * fabsf(last)) << n;
        last = target;
    }
    EXPECT_STREQ(c.getName(), "IDOL Controller");
}

TEST(ApsIdol, LeadsAddTheirWashoutAndResetKeepsCoefficients) {
    CApsControllerIDOL c;
    idolModel_t m = model(80, 0.5f, 70, 0.9f);
    m.lead1Gain = 0.3f;
    m.lead1Pole = 0.9f;
    m.lead2Gain = -0.1f;
    m.lead2Pole = 0.5f;
    c.setPlantModel(&m);
    idolController_t before;
    c.getIDOLController(&before);
    EXPECT_EQ(before.lead1.k, 0.3f);
    EXPECT_EQ(before.lead2.p, 0.5f);
    EXPECT_EQ(before.reference.b0, 0.0f);
    EXPECT_EQ(before.inverse.a2, 0.0f);
    for (int n = 0; n < 30; ++n) c.run(1000, 0);
    idolController_t mid;
    c.getIDOLController(&mid);
    EXPECT_NE(mid.reference.y1, 0.0f);
    c.reset();
    idolController_t after;
    c.getIDOLController(&after);
    EXPECT_EQ(after.reference.y1 + after.reference.x1 + after.inverse.y1 + after.lead1.y1 + after.lead2.x1, 0.0f);
    EXPECT_EQ(after.inverse.b1, mid.inverse.b1);
    // A constant reference leaves only the plant inverse's unit DC gain: the
    // leads wash out.
    float y = 0;
    for (int n = 0; n < 3000; ++n) y = c.run(1000, 0);
    EXPECT_NEAR(y, 1000, 0.5);
    sInnerLoopParams il{1, 2, 3, {}};
    c.getInnerLoopParams(&il);
    EXPECT_EQ(il.enable, 0);
    EXPECT_EQ(il.gain, 2);
    float ff = 7;
    c.run(1000, 0, &ff);
    EXPECT_EQ(ff, 7);
}

TEST(ApsDrive, FloatDriveSaturatesToTheChipRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        float v;
        int32_t want;
        uint32_t clipped;
    } rows[] = {{0, 0, 0},         {770.9f, 770, 0},   {-770.9f, -770, 0}, {1023, 1023, 0},
                {-1023, -1023, 0}, {1023.5f, 1023, 1}, {-1024, -1023, 1},  {3e9f, 1023, 1},
                {-3e9f, -1023, 1}, {inf, 1023, 1},     {-inf, -1023, 1},   {nan, 0, 1}};
    for (const auto& r : rows) {
        uint32_t clipped = 0;
        EXPECT_EQ(ApsDriveFromFloat(r.v, 1023, &clipped), r.want) << r.v;
        EXPECT_EQ(clipped, r.clipped) << r.v;
    }
    EXPECT_EQ(ApsDriveFromFloat(nan, 1023, nullptr), 0);
}

}  // namespace
}  // namespace camtest
