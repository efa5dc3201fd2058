// The CS40L60's stabiliser: the record's matrices and stops, a record
// whose drive matrix has no inverse, the position off the chip from the
// read packet's Hall pair, the target move's saturation guard, the raw
// drive's limits and the coil-current reports.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "camera/algorithms/lens/tests/aps_calibration_fixture.h"
#include "camera/hardware/actuators/tests/cs40l60_rig.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

sOisCalData oisRecord() {
    sOisCalData o;
    CApsCalibrationFixture().GetOISCalData(&o);
    return o;
}

template <typename Body>
void withDriver(Body body) {
    Camera c;
    c.run([&] {
        const uint16_t id[3] = {0x0040, 0xA600, 0x12A0};
        CAutoFocusCS40L60_A0 af("LensDrv00", nullptr, nullptr, id);
        body(af);
    });
}

TEST(CS40L60Ois, RecordGivesTheMatricesAndStops) {
    sOisCalData o = oisRecord();
    o.hToMicrons[0] = 512;
    o.radiansFromXtoH[0] = 0.1f;
    o.micronsToB[1] = 8192;
    o.hardStopPX = 38400, o.hardStopNX = -38400;  // 150 µm
    o.hardStopPY = 56320, o.hardStopNY = -56320;  // 220 µm
    o.neutralHallPosition[0] = 10 * 256, o.neutralHallPosition[1] = -4 * 256;
    withDriver([&](CAutoFocusCS40L60& af) {
        ASSERT_EQ(af.OisCalibrationDataSet(&o), 0u);
        const float* h = af.OisMatrixH();
        EXPECT_NEAR(h[0], cosf(0.1f) * 2, 1e-6);
        EXPECT_NEAR(h[1], sinf(0.1f) * 2, 1e-6);
        EXPECT_NEAR(h[3], 1, 1e-6);  // 90°, one count an 1/256 µm
        const float* b = af.OisMatrixB();
        EXPECT_NEAR(b[0], 16, 1e-5);  // 65536 / 4096
        EXPECT_NEAR(b[3], 8, 1e-5);
        int32_t px = 0, nx = 0, py = 0, ny = 0;
        af.OisHardStopsGet(&px, &nx, &py, &ny, true);
        EXPECT_EQ(px, 29440);  // 115 µm
        EXPECT_EQ(nx, -29440);
        EXPECT_EQ(py, 44800);  // past 210 µm: 175 µm
        EXPECT_EQ(ny, -44800);
        af.OisHardStopsGet(&px, nullptr, nullptr, nullptr, false);
        EXPECT_EQ(px, 38400);
        int32_t x = 0, y = 0;
        af.GetNeutralOisPosition(&x, &y);
        EXPECT_NEAR(x, -(h[0] * 10 + h[2] * -4) * 256 / 256, 1);
        EXPECT_NEAR(y, -(h[1] * 10 + h[3] * -4) * 256 / 256, 1);
        // The gains: w and m undo the Hall rotation, gX and gY the drive scales.
        af.OisUpdateOnChipControllerGain(false);
        EXPECT_NEAR(af.OisGain(2), 4096.0f / 65536 * 256, 1e-3);
        EXPECT_NEAR(af.OisGain(3), 8192.0f / 65536 * 256, 1e-3);
    });
    o = oisRecord();
    o.flags = 1 << 5;  // the contact stops with their margin
    withDriver([&](CAutoFocusCS40L60& af) {
        ASSERT_EQ(af.OisCalibrationDataSet(&o), 0u);
        int32_t px = 0, nx = 0;
        af.OisHardStopsGet(&px, &nx, nullptr, nullptr, true);
        EXPECT_EQ(px, (160 - 35) * 256);
        EXPECT_EQ(nx, -(160 - 35) * 256);
    });
    // Two coils along one axis: no inverse, the stabiliser stays off.
    o = oisRecord();
    o.radiansFromXtoB[1] = 0;
    withDriver([&](CAutoFocusCS40L60& af) {
        EXPECT_EQ(af.OisCalibrationDataSet(&o), 1u);
        EXPECT_FALSE(af.OisCalibrated());
        EXPECT_EQ(af.OisMoveToPosition(100, 100), 1u);
    });
    EXPECT_EQ(Camera::count("OisCalibrationDataSet: drive matrix not invertible: OIS stays off\n"), 1u);
}

// A0 has no on-chip OIS loop: the position is H times the read packet's
// Hall pair less the neutral reading, with the swap and signs.
TEST(CS40L60Ois, PositionOffTheChipFromTheHallPair) {
    sOisCalData o = oisRecord();
    o.neutralHallPosition[0] = 20 * 256, o.neutralHallPosition[1] = -30 * 256;
    const struct {
        uint8_t flags;
        int8_t signX;
        int hx, hy, x, y;
    } rows[] = {{0, 1, 500, -200, 480, -170}, {1 << 4, 1, 500, -200, -220, 530}, {0, -1, 500, -200, -520, -170}};
    for (const auto& r : rows) {
        Camera c;
        sim::Cs40l60Chip& chip = c.board.fit_cs40l60(0x12A0);
        uint32_t reset = 9;
        int32_t x = 0, y = 0;
        withChip(c, &reset, [&](CAutoFocusCS40L60* af) {
            ASSERT_TRUE(af);
            o.flags = r.flags, o.hallSign[0] = r.signX;
            ASSERT_EQ(af->OisCalibrationDataSet(&o), 0u);
            chip.set_ois_hall(r.hx, r.hy);
            af->OisGetPosition(&x, &y, true);
        });
        EXPECT_EQ(x, r.x) << static_cast<int>(r.flags) << " " << static_cast<int>(r.signX);
        EXPECT_EQ(y, r.y) << static_cast<int>(r.flags) << " " << static_cast<int>(r.signX);
    }
}

// The guard: a coil driven at its end holds its axis's target back by the
// error (the weight pair's larger value), at most 80 µm; below 921 the
// holds go. The raw drive is held to the chip's ±1023.
TEST(CS40L60Ois, SaturationGuardRawDriveAndCurrents) {
    const sOisCalData o = oisRecord();
    Camera c;
    sim::Cs40l60Chip& chip = c.board.fit_cs40l60(0x12A0);
    uint32_t reset = 9;
    withChip(c, &reset, [&](CAutoFocusCS40L60* af) {
        ASSERT_TRUE(af);
        ASSERT_EQ(af->OisCalibrationDataSet(&o), 0u);
        af->OisRampSet(100);
        ASSERT_EQ(af->OisSetRawActuatorValue(2000, -2000), 0u);
        EXPECT_EQ(chip.reg(0x0033), 1023);
        EXPECT_EQ(chip.reg(0x0034), static_cast<uint16_t>(-1023 & 0x7FF));
        EXPECT_TRUE(af->OisGetActuatorIsSaturated());
        // X at its end (filtered over 1012) and Y free: X's target is held.
        af->OisSetRawActuatorValue(1023, 0);
        int32_t ax = 0, ay = 0;
        for (int i = 0; i < 30; ++i) af->OisMoveToPosition(100 * 256, 10 * 256, &ax, &ay);
        EXPECT_TRUE(af->OisSaturatedFlag());
        EXPECT_EQ(af->OisHoldOffset(0), 20480 + 5120);  // the error: no position read yet
        EXPECT_EQ(ax, 100 * 256 - 20480);               // held by at most 80 µm
        EXPECT_EQ(ay, 10 * 256);                        // Y's weights are 0 on the fixture's axes
        EXPECT_EQ(af->WriteRecord().oisTargetX, (ax + 32) >> 6);
        af->OisSetRawActuatorValue(0, 0);
        for (int i = 0; i < 30; ++i) af->OisMoveToPosition(100 * 256, 10 * 256, &ax, &ay);
        EXPECT_FALSE(af->OisSaturatedFlag());
        EXPECT_EQ(af->OisHoldOffset(0), 0);
        EXPECT_EQ(ax, 100 * 256);
        // Boost: 800 on one coil is saturation only without it.
        af->OisSetRawActuatorValue(800, 0);
        EXPECT_TRUE(af->OisGetActuatorIsSaturated());
        af->VaskelBoostEnable(true);
        EXPECT_FALSE(af->OisGetActuatorIsSaturated());
        // One coil changing alone is written too.
        af->OisSetRawActuatorValue(800, 300);
        EXPECT_EQ(chip.reg(0x0034), 300);
        af->OisSetRawActuatorValue(800, 0);
        float cx = 0, cy = 0;
        EXPECT_NEAR(af->OisGetCurrentValue(&cx, &cy), 800 * 0.14648438f, 1e-3);
        // A refused write keeps the shadows and the read-backs.
        chip.refuse_writes(0x0033, 5);
        EXPECT_EQ(af->OisSetRawActuatorValue(-5, 5), 1u);
        int32_t bx = 0, by = 0;
        af->OisGetRawActuatorValue(&bx, &by);
        EXPECT_EQ(bx, 800);
        EXPECT_EQ(by, 0);
        af->ApsSetRawActuatorValue(300);
        af->OisStandby(true);  // the stabiliser's coils only
        af->OisGetRawActuatorValue(&bx, &by);
        int32_t focus = 0;
        af->APSGetRawActuatorValue(&focus);
        EXPECT_EQ(focus, 300);
        EXPECT_EQ(bx, 0);
        EXPECT_EQ(chip.reg(0x0033), 0);
    });
    EXPECT_EQ(reset, 0u);
}

// Group 5's words from the record at the mode change; below one µm the
// neutral words' correction sends nothing.
TEST(CS40L60Ois, ModeChangeWritesTheStabilisersWords) {
    sOisCalData o = oisRecord();
    o.emCoupling[0] = 65536, o.emCoupling[1] = -32768;
    Camera c;
    sim::Cs40l60Chip& chip = c.board.fit_cs40l60(0x12A2);
    uint32_t reset = 9;
    size_t neutralWrites = 0;
    withChip(c, &reset, [&](CAutoFocusCS40L60* af) {
        ASSERT_TRUE(af);
        ASSERT_EQ(af->OisCalibrationDataSet(&o), 0u);
        ASSERT_EQ(af->SetAPSRunMode(2), 0u);
        const size_t before = writesTo(chip, 0x002C);
        int32_t x = 0, y = 0;
        af->OisGetPosition(&x, &y, true);  // on the chip: the correction runs
        ZIV_scheduler_pause(1000);
        neutralWrites = writesTo(chip, 0x002C) - before;
    });
    EXPECT_EQ(chip.reg(0x0060), static_cast<uint16_t>(0.2 * 16384));  // 0.2 × eX
    EXPECT_EQ(chip.reg(0x0061), static_cast<uint16_t>(0.8 * 16384));  // 0.8 × eX
    EXPECT_EQ(chip.reg(0x0067), static_cast<uint16_t>(-1638));        // 0.2 × eY, truncated
    EXPECT_EQ(chip.reg(0x0064), 16384);                               // cos 0
    EXPECT_EQ(chip.reg(0x006A), 16384);                               // sin 90°
    EXPECT_EQ(neutralWrites, 0u);
}

// The module configuration (group 1, registers 0x0036-0x005F): the
// default image with the records' bias, offset and gain words, the OIS
// bias bytes with their enable fields, module 73's coil loads and its
// extra words, both PWM fields cleared; A0 and A1 clear bits 10-15 of
// words 6 and 7, A0 writing words 3-41 from 0x0039.
TEST(CS40L60Ois, StartUpWritesTheModuleConfiguration) {
    const uint16_t want[42] = {0x0000, 0x1E05, 0x0605, 0x0111, 0x0000, 0x1234, 0x043C, 0x105A, 0x0000, 0x0000, 0x00CD,
                               0x0003, 0x4321, 0x0005, 0x524C, 0x3DCD, 0x1460, 0x0002, 0x0143, 0x0042, 0x0777, 0x3B3B,
                               0x0166, 0x0000, 0x0000, 0x0000, 0x80FF, 0x0020, 0x0001, 0x1C0F, 0x0223, 0x80FF, 0x0020,
                               0x002B, 0x3012, 0x3012, 0x341D, 0x0E38, 0x0072, 0x0140, 0x1000, 0x04A0};
    for (uint16_t revision : {0x12A0, 0x12A1, 0x12A2}) {
        sApsCalData cal;
        CApsCalibrationFixture().GetAPSCalData(&cal, 0);
        cal.cameraModule = 73;
        cal.afeOffsetReg = 0x1234, cal.apsCurrentBiasReg = 0xABCD, cal.afeGainReg = 0x0042;
        cal.vaskelBiasReg = 0x0777, cal.oisBiasReg = 0x5A3C;
        sOisCalData o = oisRecord();
        o.hallOffsetTrim[0] = 0x0111;
        Camera c;
        sim::Cs40l60Chip& chip = c.board.fit_cs40l60(revision);
        uint32_t reset = 9;
        withChip(c, &reset, [&](CAutoFocusCS40L60* af) {
            ASSERT_TRUE(af);
            af->APSCalibrationDataSet(&cal);
            ASSERT_EQ(af->OisCalibrationDataSet(&o), 0u);
            EXPECT_EQ(af->Reset(), 0u);
        });
        for (int i = revision == 0x12A0 ? 3 : 0; i < 42; ++i) {
            const uint16_t w = i == 6 || i == 7 ? (revision == 0x12A2 ? want[i] : want[i] & 0x03FF) : want[i];
            EXPECT_EQ(chip.reg(static_cast<uint16_t>(0x0036 + i)), w) << revision << " word " << i;
        }
        // The probe's start-up came before the record: no module to report.
        EXPECT_EQ(Camera::count("Unsupported module 0x0 "), 0u);
        EXPECT_EQ(Camera::count("Unsupported module 0x49"), 0u);
    }
}

// The OIS controller's flag word (0x00BB, 0x0018 by default) at a mode
// change: bit 1 cleared and bit 2 the record's Hall swap while OIS runs;
// bit 9 only for a new-calculation record on a chip that runs the loop.
TEST(CS40L60Ois, ModeChangeSetsTheControllersFlagWordFromTheRecord) {
    const struct {
        uint16_t revision;
        uint8_t flags;
        uint16_t want;
    } rows[] = {{0x12A2, 0x12, 0x021C},
                {0x12A2, 0x10, 0x001C},
                {0x12A2, 0x02, 0x0218},
                {0x12A2, 0x00, 0x0018},
                {0x12A0, 0x12, 0x001C}};
    for (const auto& r : rows) {
        sOisCalData o = oisRecord();
        o.flags = r.flags;
        Camera c;
        sim::Cs40l60Chip& chip = c.board.fit_cs40l60(r.revision);
        uint32_t reset = 9;
        withChip(c, &reset, [&](CAutoFocusCS40L60* af) {
            ASSERT_TRUE(af);
            ASSERT_EQ(af->OisCalibrationDataSet(&o), 0u);
            ASSERT_EQ(af->SetOISRunMode(1, false), 0u);  // 0x0180: group 8 whole
        });
        EXPECT_EQ(chip.reg(0x00BB), r.want) << r.revision << " " << static_cast<int>(r.flags);
    }
    // A record without the new calculation taken after one with it clears bit 9.
    Camera c;
    sim::Cs40l60Chip& chip = c.board.fit_cs40l60(0x12A2);
    uint32_t reset = 9;
    withChip(c, &reset, [&](CAutoFocusCS40L60* af) {
        ASSERT_TRUE(af);
        sOisCalData o = oisRecord();
        o.flags = 0x02;
        ASSERT_EQ(af->OisCalibrationDataSet(&o), 0u);
        ASSERT_EQ(af->SetOISRunMode(1, false), 0u);
        ASSERT_EQ(chip.reg(0x00BB), 0x0218);
        o.flags = 0;
        ASSERT_EQ(af->OisCalibrationDataSet(&o), 0u);
        ASSERT_EQ(af->SetOISRunMode(0, false), 0u);
        ASSERT_EQ(af->SetOISRunMode(1, false), 0u);
    });
    EXPECT_EQ(chip.reg(0x00BB), 0x0018);
}

// Each module's coil loads (words 34-36, registers 0x0058-0x005A).
TEST(CS40L60Ois, EachModuleHasItsCoilLoads) {
    const struct {
        uint8_t module;
        uint16_t b1, b2, af;
    } rows[] = {{49, 0x2815, 0x2815, 0x3436}, {57, 0x3012, 0x3012, 0x3C74}, {88, 0x3012, 0x3012, 0x3C74},
                {60, 0x3016, 0x3016, 0x3026}, {72, 0x3410, 0x3416, 0x3422}, {74, 0x4412, 0x4412, 0x3C74},
                {1, 0x1C14, 0x1C14, 0x1C14}};
    for (const auto& r : rows) {
        sApsCalData cal;
        CApsCalibrationFixture().GetAPSCalData(&cal, 0);
        cal.cameraModule = r.module;
        Camera c;
        sim::Cs40l60Chip& chip = c.board.fit_cs40l60(0x12A2);
        uint32_t reset = 9;
        withChip(c, &reset, [&](CAutoFocusCS40L60* af) {
            ASSERT_TRUE(af);
            af->APSCalibrationDataSet(&cal);
            EXPECT_EQ(af->Reset(), 0u);
        });
        EXPECT_EQ(chip.reg(0x0058), r.b1) << static_cast<int>(r.module);
        EXPECT_EQ(chip.reg(0x0059), r.b2) << static_cast<int>(r.module);
        EXPECT_EQ(chip.reg(0x005A), r.af) << static_cast<int>(r.module);
        EXPECT_EQ(Camera::count("Unsupported module 0x1 "), r.module == 1 ? 1u : 0u) << static_cast<int>(r.module);
    }
}

// A mode change starts the saturation guard again: no hold offset from a
// coil saturated in the mode before, no top-end ramp or buffer.
TEST(CS40L60Ois, AModeChangeDropsTheGuardsHolds) {
    const sOisCalData o = oisRecord();
    Camera c;
    c.board.fit_cs40l60(0x12A0);
    uint32_t reset = 9;
    withChip(c, &reset, [&](CAutoFocusCS40L60* af) {
        ASSERT_TRUE(af);
        ASSERT_EQ(af->OisCalibrationDataSet(&o), 0u);
        af->OisRampSet(100);
        af->OisSetRawActuatorValue(1023, 0);
        int32_t ax = 0, ay = 0;
        for (int i = 0; i < 30; ++i) af->OisMoveToPosition(100 * 256, 10 * 256, &ax, &ay);
        ASSERT_NE(af->OisHoldOffset(0), 0);
        af->TopEndSet(100000, 20480, 0.4f);
        ASSERT_EQ(af->SetAPSRunMode(1, false), 0u);
        EXPECT_EQ(af->OisHoldOffset(0), 0);
        EXPECT_EQ(af->OisHoldOffset(1), 0);
        EXPECT_EQ(af->TopEndRampGet(), 0.0f);
        EXPECT_EQ(af->TopEndBufferGet(), 0);
    });
    EXPECT_EQ(reset, 0u);
}

// A2 runs the stabiliser's loop on the chip: the position is the read
// packet's 20-bit signed pair, doubled.
TEST(CS40L60Ois, PositionOnTheChipFromTheReadPacket) {
    Camera c;
    sim::Cs40l60Chip& chip = c.board.fit_cs40l60(0x12A2);
    uint32_t reset = 9;
    int32_t x = 0, y = 0;
    withChip(c, &reset, [&](CAutoFocusCS40L60* af) {
        ASSERT_TRUE(af);
        chip.set_ois_position(12345, -70000);
        af->OisGetPosition(&x, &y, true);
    });
    EXPECT_EQ(x, 24690);
    EXPECT_EQ(y, -140000);
}

// The new calculation moves B's off-diagonal terms by the shift's
// quadratics: B2 by X's.
TEST(CS40L60Ois, NewCalculationCorrectsTheDriveMatrix) {
    sOisCalData o = oisRecord();
    o.flags = 1 << 1;
    o.quadB[1][1] = 0.5f;
    Camera c;
    sim::Cs40l60Chip& chip = c.board.fit_cs40l60(0x12A0);
    uint32_t reset = 9;
    float b0[4] = {}, b[4] = {};
    withChip(c, &reset, [&](CAutoFocusCS40L60* af) {
        ASSERT_TRUE(af);
        ASSERT_EQ(af->OisCalibrationDataSet(&o), 0u);
        for (int i = 0; i < 4; ++i) b0[i] = af->OisMatrixB()[i];
        chip.set_ois_hall(512, 0);  // 2 µm in X
        int32_t x = 0, y = 0;
        af->OisGetPosition(&x, &y, true);
        EXPECT_EQ(x, 512);
        for (int i = 0; i < 4; ++i) b[i] = af->OisMatrixB()[i];
    });
    EXPECT_NEAR(b[2], b0[2] + 0.5f * 2, 1e-5);
    EXPECT_FLOAT_EQ(b[1], b0[1]);
    EXPECT_FLOAT_EQ(b[0], b0[0]);
}

// The stabiliser's metadata: the AF drive's coupling on the Hall pair at
// the last position (n at or below the low drive limit, p at or above the
// high one), each axis by its own pair, off the chip and on it, then H and B.
TEST(CS40L60Ois, MetadataSampleHoldsTheCouplingAndMatrices) {
    sOisCalData o = oisRecord();
    o.vskBzHEmCouplingN[0] = 0.02f, o.vskBzHEmCouplingP[0] = 0.05f;
    o.vskBzHEmCouplingN[1] = 0.03f, o.vskBzHEmCouplingP[1] = 0.07f;
    o.radiansFromXtoH[0] = 0.1f;
    const struct {
        uint16_t revision;
        int16_t drive;
        float kx, ky;
    } rows[] = {{0x12A0, 600, 0.05f, 0.07f}, {0x12A0, -600, 0.02f, 0.03f}, {0x12A2, 400, 0.05f, 0.07f}};
    for (const auto& r : rows) {
        Camera c;
        c.board.fit_cs40l60(r.revision);
        uint32_t reset = 9;
        COisMetaDataSample s;
        memset(&s, 0x5A, sizeof s);
        float h[4] = {}, b[4] = {};
        int32_t drive = 0;
        withChip(c, &reset, [&](CAutoFocusCS40L60* af) {
            ASSERT_TRUE(af);
            ASSERT_EQ(af->OisCalibrationDataSet(&o), 0u);
            af->ApsSetRawActuatorValue(r.drive);
            int32_t x = 0, y = 0;
            af->OisGetPosition(&x, &y, true);
            af->APSGetRawActuatorValue(&drive);
            af->OisInternalDataGet(&s);
            af->OisInternalDataGet(nullptr);
            for (int i = 0; i < 4; ++i) h[i] = af->OisMatrixH()[i], b[i] = af->OisMatrixB()[i];
        });
        EXPECT_EQ(drive, r.drive) << r.revision;
        EXPECT_NEAR(s.coupling[0], r.kx * r.drive * 256, 1) << r.revision << " " << r.drive;
        EXPECT_NEAR(s.coupling[1], r.ky * r.drive * 256, 1) << r.revision << " " << r.drive;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(s.h[i], h[i] * 256, 1) << i;
            EXPECT_NEAR(s.b[i], b[i] * 256, 1) << i;
        }
        EXPECT_NE(s.h[1], 0);  // the rotation reaches the record
    }
}

}  // namespace
}  // namespace camtest
