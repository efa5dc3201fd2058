// The registration estimation's standalone steps: the keypoints brought
// to 400, the consistency and validity tests, the change of origin and
// scale, and the gating of the motion sensor's prediction.
#include <math.h>

#include <vector>

#include <gtest/gtest.h>

#include "camera/algorithms/ncc/registration_estimation.h"

namespace {

using namespace ncc;

sMat3 Shift(float tx, float ty, float h0 = 1, float h4 = 1) { return {{h0, 0, tx, 0, h4, ty, 0, 0, 1}}; }

TEST(RegistrationKeys, FourHundredStayThinnedFromMoreAndFilledFromFewer) {
    std::vector<float> xs(kMaxKeys + 400), ys(kMaxKeys + 400);
    for (size_t i = 0; i < xs.size(); ++i) xs[i] = static_cast<float>(i), ys[i] = static_cast<float>(2 * i);
    EXPECT_EQ(adjustKeys(xs.data(), ys.data(), 400, 480, 270, 0), 400u);
    EXPECT_EQ(xs[399], 399);
    EXPECT_EQ(adjustKeys(xs.data(), ys.data(), 350, 480, 270, 0), 350u);
    // 800 points: every second one.
    ASSERT_EQ(adjustKeys(xs.data(), ys.data(), 800, 480, 270, 0), 400u);
    EXPECT_EQ(xs[1], 2);
    EXPECT_EQ(ys[399], 2 * 798);
    // 349 points crowded in the top left of a 480 x 360 image: 51 grid
    // points in the bottom right (box 144..400 x 108..270 inside channel
    // 4's margins).
    std::vector<float> fx(kMaxKeys), fy(kMaxKeys);
    for (uint32_t i = 0; i < 349; ++i) fx[i] = 91 + i % 11, fy[i] = 69 + i % 7;
    ASSERT_EQ(adjustKeys(fx.data(), fy.data(), 349, 480, 360, 4), 400u);
    for (uint32_t i = 349; i < 400; ++i) {
        EXPECT_GE(fx[i], 144);
        EXPECT_LE(fx[i], 400);
        EXPECT_GE(fy[i], 108);
        EXPECT_LE(fy[i], 270);
    }
    // In a wider box the grid of the box's aspect holds fewer: 5 rows of 9.
    for (uint32_t i = 0; i < 349; ++i) fx[i] = 96 + i % 11 - 5, fy[i] = 54 + i % 7 - 3;
    EXPECT_EQ(adjustKeys(fx.data(), fy.data(), 349, 480, 270, 0), 394u);
    EXPECT_EQ(fx[349], fx[350]);  // column by column
    EXPECT_LT(fy[349], fy[350]);
    // No points: the grid from the image's middle.
    EXPECT_GT(adjustKeys(fx.data(), fy.data(), 0, 480, 270, 0), 0u);
}

TEST(RegistrationTests, ConsistencyComparesTranslationsAndScalesPastTheirFloors) {
    struct Case {
        sMat3 a, b;
        bool strict;
        int want;
    };
    const Case cases[] = {
        {Shift(10, 0), Shift(10.5f, 0), true, 1},
        {Shift(10, 0), Shift(-10, 0), true, 0},   // opposite ways
        {Shift(5, 0), Shift(-5, 0), true, 1},     // below 6 pixels either way
        {Shift(10, 0), Shift(-10, 0), false, 1},  // below 15 pixels
        {Shift(0, 20), Shift(0, -20), false, 0},
        {Shift(0, 0, 1.05f), Shift(0, 0, 0.95f), true, 0},
        {Shift(0, 0, 1.005f), Shift(0, 0, 0.995f), true, 1},  // below 0.01
    };
    for (const Case& k : cases) EXPECT_EQ(Consistent(k.a, k.b, k.strict), k.want) << &k - cases;
}

TEST(RegistrationTests, AnImplausibleTransformIsClampedIntoRange) {
    sMat3 h = Shift(70, -3, 1.2f);
    EXPECT_EQ(ValidClamp(h), 0);
    EXPECT_FLOAT_EQ(h.h[0], 1.1f);
    EXPECT_FLOAT_EQ(h.tx(), 60);
    EXPECT_FLOAT_EQ(h.ty(), -3);
    sMat3 fine = Shift(59.9f, -59.9f, 1.2f);
    EXPECT_EQ(ValidClamp(fine), 1);  // truncated, every element inside
    EXPECT_FLOAT_EQ(fine.h[0], 1.2f);
    sMat3 wild = Shift(NAN, 3e9f);  // no int holds them: implausible, clamped
    EXPECT_EQ(ValidClamp(wild), 0);
    EXPECT_FLOAT_EQ(wild.tx(), 0);
    EXPECT_FLOAT_EQ(wild.ty(), 60);
    sMat3 shear = Shift(0, 0);
    shear.h[1] = 1.5f;
    EXPECT_EQ(ValidClamp(shear), 0);
    EXPECT_FLOAT_EQ(shear.h[1], 0.02f);
}

TEST(RegistrationTests, ATransformMovesToAnotherOriginAndScale) {
    sMat3 h = Shift(8, -4);
    ASSERT_TRUE(MapHomographyMatrix({0, 0}, {0, 0}, h, 0.25f));
    EXPECT_FLOAT_EQ(h.tx(), 2);
    EXPECT_FLOAT_EQ(h.ty(), -1);
    // A zoom about the origin seen from (100, 50): the translation follows.
    sMat3 z = Shift(0, 0, 2, 2);
    ASSERT_TRUE(MapHomographyMatrix({0, 0}, {100, 50}, z, 1));
    EXPECT_FLOAT_EQ(z.tx(), -100);
    EXPECT_FLOAT_EQ(z.ty(), -50);
    sMat3 flat = {{1, 0, 0, 0, 1, 0, 0, 0, 0}};
    EXPECT_FALSE(MapHomographyMatrix({0, 0}, {0, 0}, flat, 1));
}

sGateInput Input(uint32_t ch, sMat3 gyro) {
    sGateInput in;
    in.channel = ch;
    in.gyro = gyro;
    in.gyro2 = gyro;
    in.previousMiddle = 1000;
    in.currentMiddle = 2000;
    in.previous = in.current = {0, 0, 7, 0, true};
    return in;
}

TEST(RegistrationGate, StatusAndConfidenceFollowThePrediction) {
    {
        sGateState st;
        const sGateResult r = GatePrediction(Input(0, Shift(1.9f, 0)), st);
        EXPECT_EQ(r.status, 6u);
        EXPECT_FLOAT_EQ(r.confidence, 0.25f);
        EXPECT_FLOAT_EQ(r.gyro.tx(), 0);  // identity for channels 0 and 1
        EXPECT_TRUE(st.predictionAvailable);
    }
    {
        sGateState st;
        const sGateResult r = GatePrediction(Input(4, Shift(1.9f, 0)), st);
        EXPECT_EQ(r.status, 6u);
        EXPECT_FLOAT_EQ(r.gyro.tx(), 1.9f);
    }
    {
        sGateState st;
        sGateInput in = Input(2, Shift(10, 0));
        in.motionService = false;
        const sGateResult r = GatePrediction(in, st);
        EXPECT_EQ(r.status, 14u);
        EXPECT_FLOAT_EQ(r.confidence, 0);
        EXPECT_FALSE(r.requested);
    }
    {
        sGateState st;
        sGateInput in = Input(2, Shift(10, 0));
        in.tripod = true;
        const sGateResult r = GatePrediction(in, st);
        EXPECT_TRUE(r.tripod);
        EXPECT_FLOAT_EQ(r.confidence, 0.9f);
    }
    {
        sGateState st;
        sGateInput in = Input(4, Shift(10, 0));
        in.previousMiddle = 3000;  // times not rising
        EXPECT_EQ(GatePrediction(in, st).status, 17u);
        in.previousMiddle = 1000;
        in.homographyResult = -1;
        EXPECT_EQ(GatePrediction(in, st).status, 10u);
    }
}

TEST(RegistrationGate, FourConsistentFramesAcceptThePredictionWithoutTheGainTest) {
    sGateState st;
    st.accepted = Shift(10, 0);
    sGateInput in = Input(0, Shift(10, 0));
    in.gain = 4096;  // above 512: without the history channels 0 and 1 fall back
    st.heightUnchanged = true;
    sGateResult r{};
    for (uint32_t f = 0; f < 4; ++f) {
        in.frameNumber = f;
        r = GatePrediction(in, st);
        EXPECT_EQ(st.predictionAvailable, f == 3) << f;
    }
    EXPECT_EQ(r.status, 6u);
    EXPECT_FLOAT_EQ(r.confidence, 0.25f);
    EXPECT_FLOAT_EQ(r.gyro.tx(), 10);
    // The lens height changed: status 11, the fallback.
    in.current.height = 9;
    EXPECT_EQ(GatePrediction(in, st).status, 11u);
    EXPECT_FALSE(st.predictionAvailable);
}

}  // namespace
