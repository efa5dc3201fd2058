// The focus base: steps, the logical scale (also before calibration),
// the lens model's vectors, the field-curvature lookup, the gravity
// override and the default position without a gravity sample.
#include "camera/device/focus_device.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

// Stands in for a lens actuator: each commanded position is recorded and also stored in mPosition,
// so that the next step of the base starts from where the last one ended.
class CTestFocus : public COisDevice {
public:
    CTestFocus() : COisDevice("focus", nullptr, 0x0C, nullptr) {}
    uint32_t MoveToPosition(uint16_t p) override {
        moves.push_back(p);
        mPosition = p;
        return 0;
    }
    uint32_t OisMoveToPosition(int32_t, int32_t) override { return 0; }
    std::vector<uint16_t> moves;
};

TEST(FocusDevice, StepsStopAtBothEndsOfThePositionRange) {
    Camera c;
    std::vector<uint16_t> moves;
    c.run([&] {
        CTestFocus f;
        f.CurrentPositionSet(7);
        f.MoveBackward();   // 0
        f.MoveBackward();   // nothing at 0
        f.CurrentPositionSet(0xFFF8);
        // A step is 10 here: 0xFFF8 + 10 is 0x10002, which cut to 16 bits would send the lens to
        // the opposite end.
        f.MoveForward();    // 0xFFFF, not 0x0002
        f.MoveForward();    // nothing at 0xFFFF
        moves = f.moves;
    });
    // Four steps but two moves: a step at an end must not issue a command at all, not even one to
    // the same position.
    EXPECT_EQ(moves, (std::vector<uint16_t>{0, 0xFFFF}));
}

TEST(FocusDevice, LensModelVectors) {
    Camera c;
    float nc = 0;
    int32_t distance = 0, far = 0, nominal = 0, other = 0;
    uint32_t neutralLow = 0, neutralHigh = 0;
    c.run([&] {
        CTestFocus f;
        f.LensTypeSet(0x4A);
        nominal = f.GetNominalEFL();
        f.GetHyperFocalObjectDistance(static_cast<int32_t>(5.7 * 65536), &nc, &distance);
        far = f.APSGetObjectDistance(f.ApsGetEFL());  // image at the focal length: infinity, clamped
        f.LensTypeSet(0x77);
        other = f.GetNominalEFL();
        f.NeutralPositionSet(5119);
        neutralLow = f.ApsGetNeutralPositionValue();
        // 5119 comes back replaced by 21760, while 40960 passes through unchanged, so the pair
        // covers both outcomes.
        f.NeutralPositionSet(40960);
        neutralHigh = f.ApsGetNeutralPositionValue();
    });
    EXPECT_EQ(nominal, static_cast<int32_t>(5.7f * 65536.0f));
    EXPECT_NEAR(nc, 0.0057f, 1e-7f);
    // 145920 is 570 x 256. The hyperfocal formula agrees: 5.7 squared over 0.0057 is 5700, ten
    // times 570.
    EXPECT_EQ(distance, 145920);
    EXPECT_EQ(far, 10000000);
    EXPECT_EQ(other, 4 * 65536);
    EXPECT_EQ(neutralLow, 21760u);
    EXPECT_EQ(neutralHigh, 40960u);
}

TEST(FocusDevice, TheLogicalScaleAndItsUncalibratedEnds) {
    Camera c;
    // The starting values differ from the expected ones, the 9s standing where 0 is expected, so a
    // result that is never stored fails its check.
    int32_t z = 0, zOther = 9;
    float back = 0, below = 9, above = 0, at = 9;
    c.run([&] {
        CTestFocus f;
        // Before calibration: a span of 0 answers the clamp end, no division.
        below = f.ZToLogical(-5, eAPSMode1);
        above = f.ZToLogical(5, eAPSMode1);
        at = f.ZToLogical(0, eAPSMode6);
        // With a span of 25600 the logical 127.5, half of 255, is 12800. The way back uses
        // eAPSMode6 to show that both modes share the scale; mode 2 answers 0 instead of a scaled
        // value.
        f.ClosedLoopFocusSearchLimitsSet(25600, 0);
        z = f.LogicalToZ(127.5f, eAPSMode1);
        back = f.ZToLogical(12800, eAPSMode6);
        zOther = f.LogicalToZ(100, 2);
    });
    EXPECT_EQ(below, 0.0f);
    EXPECT_EQ(above, 255.0f);
    EXPECT_EQ(at, 0.0f);
    EXPECT_EQ(z, 12800);
    EXPECT_FLOAT_EQ(back, 127.5f);
    EXPECT_EQ(zOther, 0);
}

TEST(FocusDevice, FieldCurvatureLookupClampsToTheGrid) {
    Camera c;
    float corner1 = 0, corner2 = 0, centre1 = 0, centre2 = 0, mid = 0;
    c.run([&] {
        CTestFocus f;
        // Each value is its own index, so a result names the grid node it came from; the 100 added
        // in the second grid would expose a mix-up of the two.
        float g1[15], g2[15];
        for (int i = 0; i < 15; ++i) {
            g1[i] = static_cast<float>(i);
            g2[i] = static_cast<float>(100 + i);
        }
        f.FieldCurvatureGridsSet(g1, g2);
        // x 100 lies left of the first column and y 900 beyond the last row. The answer is node
        // 10, the first of the third row of five, not an extrapolation.
        f.APSGetZRelativePeakOffsetInMicronsFromFieldCurvatureCal(100, 900, &corner1, &corner2, nullptr, nullptr);
        f.APSGetZRelativePeakOffsetInMicronsFromFieldCurvatureCal(500, 500, &centre1, &centre2, nullptr, nullptr);
        f.APSGetZRelativePeakOffsetInMicronsFromFieldCurvatureCal(230, 200, &mid, nullptr, nullptr, nullptr);
    });
    EXPECT_FLOAT_EQ(corner1, 10.0f);  // column x 140, row y 800
    EXPECT_FLOAT_EQ(corner2, 110.0f);
    EXPECT_FLOAT_EQ(centre1, 7.0f);
    EXPECT_FLOAT_EQ(centre2, 107.0f);
    // Columns lie 180 apart, from 140 to 320 to 500: x 230 is halfway between nodes 0 and 1, hence
    // 0.5.
    EXPECT_FLOAT_EQ(mid, 0.5f);
}

TEST(FocusDevice, GravityOverrideAndTheDefaultPositionWithoutASample) {
    Camera c;
    uint32_t refused = 0, taken = 9;
    bool pending = false;
    float p1 = -1, p2 = -1, offset = -1;
    int32_t position = 1234;
    c.run([&] {
        CTestFocus f;
        refused = f.FocusGravityZOverride(true, 257);
        taken = f.FocusGravityZOverride(true, -128);
        // The limits were never set, so the span is 0: the positive default 10 goes to the upper
        // end, 255, and the default 0 to the lower end, 0.
        pending = f.GravityUpdatePending();
        // Uncalibrated limits: the defaults at their clamp ends.
        f.DefaultPositionsSet(10, 0, 1000.0f);
        f.GetDefaultFocusPositionInfo(4 * 65536, 0.0f, 1.0f, &offset, &p1, &p2, &position);
    });
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(taken, 0u);
    EXPECT_TRUE(pending);
    EXPECT_EQ(p1, 255.0f);
    EXPECT_EQ(p2, 0.0f);
    EXPECT_NE(offset, -1.0f);
    EXPECT_EQ(position, 1234);  // no gravity sample: left as it was
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

TEST(FocusDevice, NominalFocalLengthsAndFNumbersByLensType) {
    struct Case {
        uint8_t type;
        float efl, nc;
    };
    // The last column is the product of an f-number and a small length, the value
    // GetHyperFocalObjectDistance hands back through its second argument.
    const Case cases[] = {
        {0x18, 6.0f, 2.4f * 0.002f},  {0x24, 6.0f, 2.4f * 0.002f},   {0x1A, 6.6f, 2.8f * 0.002f},
        {0x22, 3.0f, 1.8f * 0.0018f}, {0x23, 4.25f, 1.8f * 0.00244f}, {0x2C, 4.25f, 1.8f * 0.0028f},
        {0x31, 5.1f, 1.6f * 0.0034f}, {0x36, 6.25f, 2.0f * 0.002f},   {0x39, 4.2f, 1.6f * 0.0028f},
        {0x3C, 7.5f, 2.2f * 0.002f},  {0x40, 2.88f, 1.8f * 0.0018f},  {0x48, 7.5f, 2.8f * 0.002f},
        {0x49, 1.57f, 1.8f * 0.002f}, {0x19, 4.0f, 1.8f * 0.00244f},  {0x58, 4.2f, 1.6f * 0.0028f},
    };
    Camera c;
    std::vector<int32_t> efl;
    std::vector<float> nc;
    c.run([&] {
        CTestFocus f;
        for (const Case& k : cases) {
            f.LensTypeSet(k.type);
            efl.push_back(f.GetNominalEFL());
            float v = 0;
            f.GetHyperFocalObjectDistance(f.GetNominalEFL(), &v, nullptr);
            nc.push_back(v);
        }
        // Comes after the loop because a stored focal length hides the one belonging to the lens
        // type, which the loop has to read.
        f.EFLSet(123456);
        efl.push_back(f.GetNominalEFL());
    });
    // Fatal on a mismatch, since the loop below indexes efl by case; the extra entry is the stored
    // focal length.
    ASSERT_EQ(efl.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The cast cuts the fraction off: 6.6 x 65536 is about 432537.6 and must give 432537, not
        // 432538.
        EXPECT_EQ(efl[i], static_cast<int32_t>(cases[i].efl * 65536.0f)) << i;
        EXPECT_FLOAT_EQ(nc[i], cases[i].nc) << i;
    }
    EXPECT_EQ(efl.back(), 123456);  // a stored focal length wins
}

}  // namespace
}  // namespace camtest
