// The focus base: steps, the logical scale (also before calibration),
// the lens model's vectors, the field-curvature lookup, the gravity
// override and the default position without a gravity sample.
#include "camera/foundation/device/focus_device.h"
#include "camera/foundation/device/tests/ois_quiet.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

// A focus device that records its moves instead of driving a lens. MoveToPosition must store the
// target in mPosition as well, because the base works out the next step from there; without that,
// a second step would start from the old place.
class CTestFocus : public OisQuiet {
public:
    CTestFocus() : OisQuiet("focus") {}
    uint32_t MoveToPosition(uint16_t p) override {
        moves.push_back(p);
        mPosition = p;
        return 0;
    }
    using COisDevice::MoveToPosition;
    // Three different constants, so a caller that swaps the axes or drops the return value is
    // noticed.
    uint32_t OisGetLastDriveValue(int32_t* x, int32_t* y) override {
        *x = 3, *y = 4;
        return 7;
    }
    // Adding the bool counts the calls that switch standby on and ignores those that switch it
    // off.
    uint32_t Standby(bool on) override {
        standbys += on;
        return 0;
    }
    std::vector<uint16_t> moves;
    int standbys = 0;
};

TEST(FocusDevice, StepsStopAtBothEndsOfThePositionRange) {
    Camera c;
    std::vector<uint16_t> moves;
    c.run([&] {
        CTestFocus f;
        // A step is 10, so going back from 7 would reach -3; the move is shortened to end at 0.
        f.CurrentPositionSet(7);
        f.MoveBackward();  // 0
        f.MoveBackward();  // nothing at 0
        // 0xFFF8 plus 10 is 0x10002, which 16 bits would cut to 0x0002 and send the lens to the
        // wrong end.
        f.CurrentPositionSet(0xFFF8);
        f.MoveForward();  // 0xFFFF, not 0x0002
        f.MoveForward();  // nothing at 0xFFFF
        moves = f.moves;
    });
    // The exact list also proves that a step at either end makes no move call at all, not even one
    // to the same position.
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
        // Focal lengths are millimetres times 65536 and object distances centimetres times 256.
        // The hyperfocal distance is f squared over nc: 5.7 x 5.7 / 0.0057 = 5700 mm, or 570 cm,
        // and 570 x 256 = 145920.
        f.GetHyperFocalObjectDistance(static_cast<int32_t>(5.7 * 65536), &nc, &distance);
        far = f.APSGetObjectDistance(f.ApsGetEFL());  // image at the focal length: infinity, clamped
        f.LensTypeSet(0x77);
        other = f.GetNominalEFL();
        // 5119 is one below 20 x 256, and the answer is 21760 (85 x 256) in place of the stored
        // value; 40960 (160 x 256) comes back unchanged.
        f.NeutralPositionSet(5119);
        neutralLow = f.ApsGetNeutralPositionValue();
        f.NeutralPositionSet(40960);
        neutralHigh = f.ApsGetNeutralPositionValue();
    });
    EXPECT_EQ(nominal, static_cast<int32_t>(5.7f * 65536.0f));
    EXPECT_NEAR(nc, 0.0057f, 1e-7f);
    EXPECT_EQ(distance, 145920);
    EXPECT_EQ(far, 10000000);
    EXPECT_EQ(other, 4 * 65536);
    EXPECT_EQ(neutralLow, 21760u);
    EXPECT_EQ(neutralHigh, 40960u);
}

TEST(FocusDevice, TheLogicalScaleAndItsUncalibratedEnds) {
    Camera c;
    int32_t z = 0, zOther = 9;
    float back = 0, below = 9, above = 0, at = 9, pastEnds[2] = {9, 9};
    int32_t zEnds[2] = {9, 9};
    c.run([&] {
        CTestFocus f;
        // Before calibration: a span of 0 answers the clamp end, no division.
        below = f.ZToLogical(-5, eAPSMode1);
        above = f.ZToLogical(5, eAPSMode1);
        // Position and both limits are 0 here, so a plain division would be 0 / 0 and give a NaN;
        // the answer has to be the low end.
        at = f.ZToLogical(0, eAPSMode6);
        // The upper limit comes first. From here the logical range 0 to 255 spans positions 0 to
        // 25600, so 127.5 is half way, at 12800, and converts back the same.
        f.ClosedLoopFocusSearchLimitsSet(25600, 0);
        z = f.LogicalToZ(127.5f, eAPSMode1);
        back = f.ZToLogical(12800, eAPSMode6);
        pastEnds[0] = f.ZToLogical(-100, eAPSMode1);
        pastEnds[1] = f.ZToLogical(30000, eAPSMode1);
        zEnds[0] = f.LogicalToZ(-3, eAPSMode1);
        zEnds[1] = f.LogicalToZ(300, eAPSMode1);
        // Mode 2 answers 0 even with the limits set; in eAPSMode1 the same 100 would give about
        // 10039.
        zOther = f.LogicalToZ(100, 2);
    });
    EXPECT_EQ(below, 0.0f);
    EXPECT_EQ(above, 255.0f);
    EXPECT_EQ(at, 0.0f);
    EXPECT_EQ(z, 12800);
    EXPECT_FLOAT_EQ(back, 127.5f);
    EXPECT_EQ(pastEnds[0], 0.0f);  // positions past the limits stay on the scale
    EXPECT_EQ(pastEnds[1], 255.0f);
    EXPECT_EQ(zEnds[0], 0);
    EXPECT_EQ(zEnds[1], 25600);
    EXPECT_EQ(zOther, 0);
}

TEST(FocusDevice, FieldCurvatureLookupClampsToTheGrid) {
    Camera c;
    float corner1 = 0, corner2 = 0, centre1 = 0, centre2 = 0, mid = 0;
    c.run([&] {
        CTestFocus f;
        float g1[15], g2[15];
        for (int i = 0; i < 15; ++i) {
            // Each node holds its own index, so a result names the node it came from, and the
            // added 100 tells the second grid from the first. The grid is three rows of five,
            // index = row x 5 + column: the clamped corner is row 2, column 0, hence 10, and the
            // centre is row 1, column 2, hence 7.
            g1[i] = static_cast<float>(i);
            g2[i] = static_cast<float>(100 + i);
        }
        f.FieldCurvatureGridsSet(g1, g2);
        f.APSGetZRelativePeakOffsetInMicronsFromFieldCurvatureCal(100, 900, &corner1, &corner2, nullptr, nullptr);
        f.APSGetZRelativePeakOffsetInMicronsFromFieldCurvatureCal(500, 500, &centre1, &centre2, nullptr, nullptr);
        // Columns lie 180 apart, from 140 to 320 and on, so x 230 is half way between nodes 0 and
        // 1 and gives 0.5. The second output is null here, which the lookup must accept.
        f.APSGetZRelativePeakOffsetInMicronsFromFieldCurvatureCal(230, 200, &mid, nullptr, nullptr, nullptr);
    });
    EXPECT_FLOAT_EQ(corner1, 10.0f);  // column x 140, row y 800
    EXPECT_FLOAT_EQ(corner2, 110.0f);
    EXPECT_FLOAT_EQ(centre1, 7.0f);
    EXPECT_FLOAT_EQ(centre2, 107.0f);
    EXPECT_FLOAT_EQ(mid, 0.5f);
}

TEST(FocusDevice, GravityOverrideAndTheDefaultPositionWithoutASample) {
    Camera c;
    uint32_t refused = 0, taken = 9, edges = 9;
    bool pending = false;
    float p1 = -1, p2 = -1, offset = -1;
    int32_t position = 1234;
    c.run([&] {
        CTestFocus f;
        // One past the range on either side. A refusal answers 1, so the sum of 2 needs both calls
        // to refuse.
        refused = f.FocusGravityZOverride(true, 257) + f.FocusGravityZOverride(true, -257);
        edges = f.FocusGravityZOverride(false, -256) + f.FocusGravityZOverride(false, 256);
        // -128 is half a g downwards on the scale of 256 per g; accepting it leaves a gravity
        // update pending.
        taken = f.FocusGravityZOverride(true, -128);
        pending = f.GravityUpdatePending();
        // Uncalibrated limits: the defaults at their clamp ends.
        f.DefaultPositionsSet(10, 0, 1000.0f);
        // The outputs start at values the call would not produce, which shows what was written:
        // the offset and both logical positions are, the position is not. The override taken above
        // does not stand in for a gravity sample.
        f.GetDefaultFocusPositionInfo(4 * 65536, 0.0f, 1.0f, &offset, &p1, &p2, &position);
    });
    EXPECT_EQ(refused, 2u);
    EXPECT_EQ(edges, 0u);  // +-256 (+-1 g) are taken
    EXPECT_EQ(taken, 0u);
    EXPECT_TRUE(pending);
    EXPECT_EQ(p1, 255.0f);
    EXPECT_EQ(p2, 0.0f);
    EXPECT_NE(offset, -1.0f);
    EXPECT_EQ(position, 1234);  // no gravity sample: left as it was
}

// The default position moves with the newest gravity sample of the motion
// service: round((p1 - p2) x 0.5 x (gz + 1) + p1 + offset), here on limits
// 0..256 (the logical scale is the position itself) with no offset. A
// service without a sample, or none at all, leaves the position as it was.
TEST(FocusDevice, TheDefaultPositionFollowsTheMotionServicesGravity) {
    // With p1 200 and p2 100 the formula is 50 x (gz + 1) + 200: gz -0.5 gives 225, and gz 0.25
    // gives 262.5, which rounds up to 263.
    const struct {
        float gz;
        int32_t position;
    } cases[] = {{-1.0f, 200}, {-0.5f, 225}, {0.0f, 250}, {0.25f, 263}, {1.0f, 300}};
    Camera c;
    std::vector<int32_t> got;
    int32_t empty = 77, gone = 88;
    c.run([&] {
        CTestFocus f;
        f.FocusLimitsSet(0, 256);
        f.DefaultPositionsSet(200, 100, 1000.0f);
        float offset = 0, p1 = 0, p2 = 0;
        {
            // The focus device is never handed this service and must find it by itself. The block
            // ends the service's life before the last query, so that query runs with none left and
            // must not use a stale pointer.
            CMotionService motion("motion", nullptr, 0, 0);
            f.GetDefaultFocusPositionInfo(0, 0.0f, 1.0f, &offset, &p1, &p2, &empty);
            uint64_t t = 1000;
            for (const auto& k : cases) {
                sMotionDataMeta m = {};
                // Each sample is one tick later than the last, so the sample just added is the
                // newest.
                m.receivedTime = t++;
                m.packetType = CMotionService::kValidKind;
                m.gravity[0] = 0.0f, m.gravity[1] = 0.0f, m.gravity[2] = k.gz;
                motion.AddMotionData(&m);
                // Reset on each pass, so a call that writes nothing shows up as -7 instead of
                // repeating the previous answer.
                int32_t position = -7;
                f.GetDefaultFocusPositionInfo(0, 0.0f, 1.0f, &offset, &p1, &p2, &position);
                got.push_back(position);
            }
        }
        f.GetDefaultFocusPositionInfo(0, 0.0f, 1.0f, &offset, &p1, &p2, &gone);
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].position) << "gz " << cases[i].gz;
    EXPECT_EQ(empty, 77);
    EXPECT_EQ(gone, 88);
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
    // Focal length in millimetres, then nc as the product of f-number and circle of confusion,
    // left unmultiplied so both factors can be read: type 0x22 is 1.8 x 0.0018 = 0.00324.
    const Case cases[] = {
        {0x18, 6.0f, 2.4f * 0.002f},  {0x24, 6.0f, 2.4f * 0.002f},    {0x1A, 6.6f, 2.8f * 0.002f},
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
            // One device goes through the whole table, so setting a type must not leave behind a
            // focal length that hides the next type's.
            f.LensTypeSet(k.type);
            efl.push_back(f.GetNominalEFL());
            float v = 0;
            // The distance is not wanted here; a null pointer for it must be accepted while nc is
            // still written.
            f.GetHyperFocalObjectDistance(f.GetNominalEFL(), &v, nullptr);
            nc.push_back(v);
        }
        // This has to come after the table, since a stored focal length would mask the lens types.
        f.EFLSet(123456);
        efl.push_back(f.GetNominalEFL());
    });
    // The loop below indexes both vectors by case, so a short vector has to end the test here.
    ASSERT_EQ(efl.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(efl[i], static_cast<int32_t>(cases[i].efl * 65536.0f)) << i;
        EXPECT_FLOAT_EQ(nc[i], cases[i].nc) << i;
    }
    EXPECT_EQ(efl.back(), 123456);  // a stored focal length wins
}

TEST(FocusDevice, TheZOffsetComesFromTheThinLensPairTheFourPointsOrDirectly) {
    Camera c;
    int32_t thin = 0, thinEFL = 0, points = 0, direct = 0, kept = 0;
    c.run([&] {
        CTestFocus f;
        f.LensTypeSet(0x23);
        f.Calibration().lensSubCode = 0x1B;
        // Two 8 mm lenses combine as 1 / (1/8 + 1/8) = 4 mm. Type 0x23 by itself answers 4.25 mm,
        // so the 4 mm can only come from this pair. The offset is 8 mm in 1/256 um, 2048000, less
        // baseZ 1000.
        f.Calibration().thinLens[0] = 8.0f, f.Calibration().thinLens[1] = 8.0f;
        f.Calibration().baseZ = 1000;
        thin = f.APSGetFocusOffset();
        thinEFL = f.GetNominalEFL();
        CTestFocus g;
        g.LensTypeSet(0x4A);  // 5.7 mm
        // Object distances in millimetres with the lens position in micrometres at each. Every
        // point gives f x d / (d - f) minus its position: 1000 mm gives 5732.68 - 10 = 5722.68 um,
        // 500 mm gives 5745.73, 2000 mm gives 5711.29. The mean of the four is 5725.59 um, and
        // times 256 that is about 1465751.
        const float d[4] = {1000, 500, 2000, 1000}, p[4] = {10, 20, 5, 10};
        for (int i = 0; i < 4; ++i) g.Calibration().distances[i] = d[i], g.Calibration().positions[i] = p[i];
        points = g.APSGetFocusOffset();
        // The four points are still in place, so this also checks precedence: a direct offset
        // wins. 0.1 mm is 100 um, and 100 x 256 = 25600.
        g.Calibration().directZOffset = 0.1f;
        direct = g.APSGetFocusOffset();
        // Reads back the offset stored by the calculation just before it.
        kept = g.APSGetZOffset();
    });
    EXPECT_EQ(thinEFL, 4 * 65536);           // 8 mm and 8 mm in parallel
    EXPECT_EQ(thin, 8 * 1000 * 256 - 1000);  // a lens back distance of 8 mm less the base term
    EXPECT_NEAR(points, 1465751, 64);
    EXPECT_EQ(direct, 25600);
    EXPECT_EQ(kept, 25600);
}

TEST(FocusDevice, ObjectDistancesAndLogicalPositionsConvertBothWays) {
    Camera c;
    float uncal = 0, p = 0, coc = 0, cocUnset = 7, correction = 0, corrected = 0, offset = 0, z = 0;
    int32_t uncalInt = 0, distance = 0, image = 0, untouched = 5, trainDistance = 0, trainImage = 0, eflT = 0;
    float dt = 0, position = 0;
    uint32_t cocNone = 9, cocDone = 0;
    std::string nullLine;
    c.run([&] {
        CTestFocus f;
        f.DbgLevelSet(10);
        f.LensTypeSet(0x4A);
        // Asked before the offset and limits are set, so that both the float and the integer form
        // show their answer of -1 for a missing calibration.
        f.APSGetZLogicalFocusPosFromObjectDist(100 * 256, eAPSMode1, &uncal);
        f.APSGetZLogicalFocusPosFromObjectDist(100 * 256, eAPSMode1, &uncalInt);
        f.ZOffsetSet(5700 * 256);  // the image distance at position 0 is the focal length: infinity
        f.ClosedLoopFocusSearchLimitsSet(150 * 256, 0);
        f.APSGetZLogicalFocusPosFromObjectDist(100 * 256, eAPSMode1, &p);  // 1 m
        // Feeds the logical position just found back in, so the pair of conversions has to return
        // to the 1 m it started from.
        f.APSGetZObjectDistFromLogicalFocusPos(p, eAPSMode1, &distance, &image);
        // Emptied first, so the line looked for can only come from the call with the null pointer.
        fwtest::gPrinted.clear();
        f.APSGetZObjectDistFromZPos(0, &untouched, nullptr);
        nullLine = fwtest::gPrinted;
        // With no cocScale set the call answers 0 and leaves the output at its 7; dividing by the
        // scale would be a division by zero.
        cocNone = f.APSGetCoCFromDeltaZ(eAPSMode1, 0, 255, &cocUnset);
        f.Calibration().cocScale = 2;
        cocDone = f.APSGetCoCFromDeltaZ(eAPSMode1, 0, 255, &coc);
        // Equal calibration distances: the correction is a, held to 10 um.
        f.APSGetFieldCurvatureCorrectedZLogicalFocusPosFromObjectDist(100 * 256, eAPSMode1, 30, -5, &corrected,
                                                                      &correction);
        f.APSGetFocusOffsetFromLogPosObjDist(0, 100 * 256, eAPSMode1, &offset, &z);
        f.APSGetAPETrainingData(0, eAPSMode1, &trainDistance, &trainImage, &dt, &eflT, &position);
    });
    EXPECT_FLOAT_EQ(uncal, -1.0f);
    EXPECT_EQ(uncalInt, -1);
    // 1 m at 5.7 mm: the lens sits f^2 / (d - f) = 32.7 um out, 55.6 of 255.
    EXPECT_NEAR(p, 32.67f * 255.0f / 150.0f, 0.2f);
    EXPECT_NEAR(distance, 100 * 256, 256);  // back to 1 m within a centimetre
    // The image distance is in millimetres times 65536, while the offset is in micrometres times
    // 256, hence the further 256 / 1000.
    EXPECT_NEAR(image, static_cast<int32_t>((5700 + 32.67) * 256 * 256 / 1000.0), 256 * 2);
    EXPECT_EQ(untouched, 5);
    EXPECT_NE(nullLine.find("focus: APSGetZObjectDistFromZPos: Invalid NULL param"), std::string::npos);
    EXPECT_EQ(cocNone, 0u);
    EXPECT_FLOAT_EQ(cocUnset, 7);
    EXPECT_EQ(cocDone, 1u);
    // Logical 0 to 255 is the full 150 um of travel, divided by the cocScale of 2.
    EXPECT_NEAR(coc, 150.0f / 2, 0.01f);
    EXPECT_FLOAT_EQ(correction, 10.0f);
    // The 10 um are added to the lens travel before scaling: 42.67 of 150 um is about 72.5 on the
    // logical scale.
    EXPECT_NEAR(corrected, (32.67f + 10.0f) * 255.0f / 150.0f, 0.2f);
    // Logical 0 is position 0, so the offset that would put a 1 m object in focus there is the
    // whole image distance, 5732.67 um times 256. The second output is the offset in use, 5700 um.
    EXPECT_NEAR(offset, 5700 * 256 + 32.67f * 256, 64);
    EXPECT_FLOAT_EQ(z, 5700 * 256);
    EXPECT_EQ(trainImage, static_cast<int32_t>(5700.0f * 256 * 256 * 0.001f));
    EXPECT_EQ(trainDistance, 10000000);  // at the focal length: clamped far
    EXPECT_FLOAT_EQ(dt, 25.0f);
    EXPECT_EQ(eflT, static_cast<int32_t>(5.7 * 65536));  // no stored focal length: the lens type's
    EXPECT_FLOAT_EQ(position, 0);
}

TEST(FocusDevice, BaseAnswersOfTheActuatorAndStabiliser) {
    Camera c;
    sSoftwareSlewRateConfig on{}, off{};
    uint32_t delay = 9, toStandby = 0, longLens[3] = {}, drive = 0;
    int32_t ddf = 0, x = 0, y = 0;
    int standbys = 0;
    bool busBoth = false;
    std::string info;
    c.run([&] {
        CTestFocus f;
        // The two configurations differ in words 0 and 3: 255 and 80 when on, 0 and 200 when off.
        f.SoftwareSlewRateControlConfigGet(&on, true);
        f.SoftwareSlewRateControlConfigGet(&off, false);
        // The base has no travel to wait for: it goes straight to standby once and writes a delay
        // of 0.
        toStandby = f.InfinityToStandby(&delay);
        standbys = f.standbys;
        f.LensTypeSet(0x3C), longLens[0] = f.IsLongFocalLengthLens();
        f.LensTypeSet(0x0E), longLens[1] = f.IsLongFocalLengthLens();
        f.LensTypeSet(0x4A), longLens[2] = f.IsLongFocalLengthLens();
        // The expected 42560 is 0.5 x (100 - 20) x 1000 = 40000 from the slope and the reference,
        // plus 0.01 x 1000 x 256 = 2560 from the offset.
        f.Calibration().ddfSlope = 0.5f, f.Calibration().ddfReference = 20, f.Calibration().ddfOffset = 0.01f;
        f.ClosedLoopValueSet(100);
        ddf = f.ApsGetDDF();
        drive = f.OisGetLastPostionFromCurrent(&x, &y);
        // A made-up address that is compared and never dereferenced; a base that used the bus on
        // being given it would fault here.
        auto* bus = reinterpret_cast<CSMBusController*>(0x1000);
        f.BusControllerSet(bus);
        busBoth = f.BusController() == bus && f.ActuatorBus() == bus;
        f.BusControllerRestore();
        // Folded into the same flag, so both the setting and the restore to no bus must hold.
        busBoth = busBoth && !f.ActuatorBus();
        f.FocusLimitsSet(10, 900);
        f.CurrentPositionSet(42);
        fwtest::gPrinted.clear();
        f.Info();
        info = fwtest::gPrinted;
    });
    EXPECT_EQ(std::vector<uint32_t>(on.words, on.words + 9),
              (std::vector<uint32_t>{255, 3, 1000, 80, 1, 1000, 0, 0x30001, 0}));
    EXPECT_EQ(std::vector<uint32_t>(off.words, off.words + 9),
              (std::vector<uint32_t>{0, 3, 1000, 200, 1, 1000, 0, 0x30001, 0}));
    EXPECT_EQ(toStandby, 1u);
    EXPECT_EQ(delay, 0u);
    EXPECT_EQ(standbys, 1);
    EXPECT_EQ(longLens[0], 1u);
    EXPECT_EQ(longLens[1], 1u);
    EXPECT_EQ(longLens[2], 0u);
    EXPECT_EQ(ddf, 42560);
    EXPECT_EQ(drive, 7u);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    EXPECT_TRUE(busBoth);
    EXPECT_NE(info.find("  Min position = 10, Max = 900, Step = 10\n  Slew Rate Control = YES\n"), std::string::npos)
        << info;
    EXPECT_NE(info.find("  Current position = 42\n"), std::string::npos);
}

}  // namespace
}  // namespace camtest
