// The AD5844's stabiliser over the fixture's OIS record: the matrices and
// loop images it derives, a record it cannot invert refused, the lens shift
// from the Hall readings (saturating), open-loop moves within the coil
// limits as fast frames, the hard stops, the OIS loops, a revision-0 chip.
#include <math.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "camera/hardware/actuators/ad5844_driver.h"
#include "camera/algorithms/lens/tests/aps_calibration_fixture.h"
#include "camera/hardware/actuators/tests/ad5844_rig.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/ad5844_chip.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

sOisCalData oisFixture() {
    sOisCalData cal;
    CApsCalibrationFixture().GetOISCalData(&cal);
    return cal;
}

template <typename Body>
void withOis(Camera& c, const sOisCalData& cal, uint32_t* taken, Body body) {
    c.run([&] {
        CSMBusController* smb = Camera::bus(1);
        CAutoFocusAD5844* af = CAutoFocusAD5844::IsAttached(smb, "LensDrv00", nullptr, nullptr, 0);
        ASSERT_TRUE(af);
        af->Start();
        *taken = af->OisCalibrationDataSet(&cal);
        body(af);
        delete af;
        delete smb;
    });
}

TEST(AD5844Ois, CalibrationAndTheLensShift) {
    Camera c;
    c.board.ad5844().set_ois_hall(300, -2000);
    uint32_t taken = 9;
    int32_t x = 0, y = 0, nx = 1, ny = 1;
    int32_t stops[8] = {};
    std::vector<uint16_t> images;
    withOis(c, oisFixture(), &taken, [&](CAutoFocusAD5844* af) {
        af->OisGetPosition(&x, &y, true);
        af->GetNeutralOisPosition(&nx, &ny);
        af->OisHardStopsGet(&stops[0], &stops[1], &stops[2], &stops[3], false);
        af->OisHardStopsGet(&stops[4], &stops[5], &stops[6], &stops[7], true);
        images.assign(af->OisImages(), af->OisImages() + 12);
        EXPECT_TRUE(af->OisCalibrated());
        EXPECT_NEAR(af->OisTemperatureGet(), 35, 0.1);  // the block's code, 5.72 a degree
    });
    EXPECT_EQ(taken, 0u);
    // One µm a Hall step along X, the Y sensor a quarter turn on: Y reads Y.
    EXPECT_EQ(x, 300 * 256);
    EXPECT_EQ(y, -128000);  // -2000 µm saturates
    EXPECT_EQ(nx, 0);
    EXPECT_EQ(ny, 0);
    const int32_t want[8] = {38400,          -38400,          38400,          -38400,
                             38400 - 0x2300, -38400 + 0x2300, 38400 - 0x2300, -38400 + 0x2300};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(stops[i], want[i]) << i;
    ASSERT_EQ(images.size(), 12u);
    EXPECT_EQ(images[0], 2048);   // H to B X scaling 1.0
    EXPECT_EQ(images[2], 16384);  // Em X correction 1.0
    EXPECT_EQ(images[4], 16384);  // cos of the X sensor angle
    EXPECT_EQ(images[7], 16384);  // sin of the Y sensor angle
    EXPECT_EQ(images[8], 4096);   // the coils' determinant terms
    // The calibration's standby: the coils were at zero already, no frame.
    EXPECT_TRUE(c.board.ad5844().frames().empty());
}

// With position-dependent matrices each column of the sensor and drive
// matrices scales by its axis's quadratic in the shift; a quadratic that
// zeroes a column of the drive matrix leaves the calibrated one.
TEST(AD5844Ois, PositionDependentMatricesFollowTheShift) {
    sOisCalData cal = oisFixture();
    cal.flags |= 2;
    const float h[2][3] = {{1, 0.001f, 0.0001f}, {0.9f, 0, 0}}, b[2][3] = {{1, 0, 0.00002f}, {1, 0, 0}};
    memcpy(cal.quadH, h, sizeof h);
    memcpy(cal.quadB, b, sizeof b);
    for (float by : {1.0f, 0.0f}) {
        Camera c;
        c.board.ad5844().set_ois_hall(100, -50);
        cal.quadB[1][0] = by;
        uint32_t taken = 9;
        int32_t x = 0, y = 0, rx = 0, ry = 0;
        withOis(c, cal, &taken, [&](CAutoFocusAD5844* af) {
            af->OisGetPosition(&x, &y, true);
            af->OisMoveToPosition(4096, 0, nullptr, nullptr);  // 256 codes through the calibrated matrix
            af->OisGetRawActuatorValue(&rx, &ry);
        });
        EXPECT_EQ(taken, 0u);
        EXPECT_NEAR(x, 256 * 100 * 2.1f, 2) << by;  // X's quadratic at 100 µm
        EXPECT_NEAR(y, 256 * -50 * 0.9f, 2) << by;
        EXPECT_EQ(rx, by != 0 ? 213 : 256) << by;  // 256 / 1.2
        EXPECT_EQ(ry, 0) << by;
    }
}

TEST(AD5844Ois, ARecordItCannotInvertIsRefused) {
    for (int row = 0; row < 3; ++row) {
        Camera c;
        sOisCalData cal = oisFixture();
        if (row == 0) cal.micronsToB[0] = 0;
        if (row == 1) cal.radiansFromXtoB[1] = cal.radiansFromXtoB[0];  // both coils along X
        if (row == 2) cal.radiansFromXtoB[1] = NAN;
        uint32_t taken = 9, moved = 9;
        withOis(c, cal, &taken, [&](CAutoFocusAD5844* af) {
            EXPECT_FALSE(af->OisCalibrated());
            moved = af->OisMoveToPosition(1000, 1000, nullptr, nullptr);
        });
        EXPECT_EQ(taken, 1u) << row;
        EXPECT_EQ(moved, 1u) << row;
        EXPECT_TRUE(c.board.ad5844().frames().empty()) << row;
        EXPECT_EQ(Camera::count("LensDrv00: OisCalibrationDataSet: drive matrix not invertible: OIS stays off\n"), 1u);
    }
}

// Codes (900, 900) hold at 784 without boost; with boost they pass; the
// frame packs the codes' high bits after the PWM mode.
TEST(AD5844Ois, OpenLoopMovesWithinTheCoilLimits) {
    Camera c;
    uint32_t taken = 9, saturated = 9, boosted = 9;
    int32_t rx = 0, ry = 0, bx = 0, by = 0, dx = 0, dy = 0;
    float current = 0;
    withOis(c, oisFixture(), &taken, [&](CAutoFocusAD5844* af) {
        af->OisMoveToPosition(900 * 16, 900 * 16, &dx, &dy);
        af->OisGetRawActuatorValue(&rx, &ry);
        saturated = af->OisGetActuatorIsSaturated();
        af->VaskelBoostEnable(true);
        af->OisMoveToPosition(900 * 16 + 8, -900 * 16 - 8, nullptr, nullptr);  // 900.5 codes
        af->OisGetRawActuatorValue(&bx, &by);
        boosted = af->OisGetActuatorIsSaturated();
        current = af->OisGetCurrentValue();
    });
    EXPECT_EQ(rx, 784);
    EXPECT_EQ(ry, 784);
    EXPECT_EQ(saturated, 1u);
    EXPECT_NEAR(dx, 784 * 16, 1);  // the Y coil's quarter turn in single precision
    EXPECT_NEAR(dy, 784 * 16, 1);
    EXPECT_EQ(bx, 900);
    EXPECT_EQ(by, -900);
    EXPECT_EQ(boosted, 0u);
    EXPECT_FLOAT_EQ(current, 1800 * 0.14648438f);
    const auto& f = c.board.ad5844().frames();
    ASSERT_GE(f.size(), 2u);
    EXPECT_EQ(f[f.size() - 2], (std::vector<uint8_t>{0x80 | 3 << 3 | 3, 0x10, 0x10}));  // 784 = 0x310
    const int16_t neg = -900;
    EXPECT_EQ(f.back(), (std::vector<uint8_t>{static_cast<uint8_t>(0x80 | 3 << 3 | ((neg >> 8) & 7)), 0x84,
                                              static_cast<uint8_t>(neg)}));
}

// A bus whose trigger can be made to fail, as a full FIFO fails it.
struct RefusingBus : CSMBusController {
    RefusingBus()
        : CSMBusController("SmbN", nullptr, reinterpret_cast<void*>(ispsmb::kBase + ispsmb::kStride),
                           ispsmb::kLine0 + 1, 22) {
        SetSMBRegisters(1, false);
    }
    uint32_t Trigger(bool checkTime, eDeviceI2CUpdateType type, volatile unsigned long* completion, uint32_t* word,
                     uint32_t limit) override {
        if (refuse) return 1;
        return CSMBusController::Trigger(checkTime, type, completion, word, limit);
    }
    bool refuse = false;
};

// A drive write whose trigger fails: the failure names the time, the loop,
// both codes and their register images; the raw drive keeps its old value.
TEST(AD5844Ois, ARefusedDriveWriteSaysWhatItCarried) {
    Camera c;
    uint32_t taken = 9;
    int32_t rx = 7, ry = 7;
    c.run([&] {
        auto* smb = new RefusingBus;
        CAutoFocusAD5844* af = CAutoFocusAD5844::IsAttached(smb, "LensDrv00", nullptr, nullptr, 0);
        ASSERT_TRUE(af);
        af->Start();
        const sOisCalData cal = oisFixture();
        taken = af->OisCalibrationDataSet(&cal);
        smb->refuse = true;
        af->OisSetRawActuatorValue(-300, 200);
        af->OisGetRawActuatorValue(&rx, &ry);
        af->ApsSetRawActuatorValue(100);  // the focus drive's write says the same
        delete af;
        delete smb;
    });
    EXPECT_EQ(taken, 0u);
    EXPECT_EQ(Camera::count(" ms]: I2C trigger fail! INNER open, -00000300, 00000200, x msb:0x6d4, y msb:0x0c8\n"), 1u);
    EXPECT_EQ(rx, 0);
    EXPECT_EQ(ry, 0);
    EXPECT_EQ(Camera::count(" ms]: I2C trigger fail! INNER open, 00000100 afDAC 0x064\n"), 1u);
}

// Each drive write moves the two current averages a step toward 8·|drive|
// (the drive before the write); the mean reads their sum >> 3 times 0.0977.
TEST(AD5844Ois, CurrentAveragesFollowTheDrive) {
    Camera c;
    uint32_t taken = 9;
    std::vector<float> mean;
    withOis(c, oisFixture(), &taken, [&](CAutoFocusAD5844* af) {
        for (int n = 0; n < 200; ++n) {
            EXPECT_EQ(af->OisSetRawActuatorValue(900, n % 2 ? -900 : 900), 0u) << n;
            ZIV_scheduler_pause(1000);  // the bus's task sends each frame as an OIS sample would
            if (n % 50 == 49) mean.push_back(af->OisGetMeanVaskelCurrent());
        }
        af->OisStandby(true);
        mean.push_back(af->OisGetMeanVaskelCurrent());
    });
    // After n writes each average is n - 1: (2·(n - 1) >> 3)·0.0977, truncated.
    ASSERT_EQ(mean.size(), 5u);
    const float want[5] = {1, 2, 3, 4, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(mean[i], want[i]) << i;
}

TEST(AD5844Ois, LoopsEnableAndCloseAndARevisionZeroChipGetsNoDrive) {
    {
        Camera c;
        uint32_t taken = 9, refusedClose = 9, refusedDisable = 9;
        withOis(c, oisFixture(), &taken, [&](CAutoFocusAD5844* af) {
            refusedClose = af->OisInnerLoopClose(true);
            EXPECT_EQ(af->OisInnerLoopEnable(true), 0u);
            EXPECT_EQ(af->OisInnerLoopClose(true), 0u);
            refusedDisable = af->OisInnerLoopEnable(false);
            EXPECT_TRUE(af->OisInnerLoopSettled(40));
            af->IsDeviceActive();
        });
        EXPECT_EQ(refusedClose, 1u);
        EXPECT_EQ(refusedDisable, 1u);
        const auto& w = c.board.ad5844().writes();
        EXPECT_NE(std::find(w.begin(), w.end(), std::make_pair(uint8_t{0x54}, uint16_t{0x1017})), w.end());
        EXPECT_EQ(c.board.ad5844().reg(0x56) & 1, 0);
    }
    Camera c;
    c.board.ad5844().set_reg(0x01, 0);
    uint32_t taken = 9, moved = 9;
    withOis(c, oisFixture(), &taken, [&](CAutoFocusAD5844* af) { moved = af->OisSetRawActuatorValue(100, 100); });
    EXPECT_EQ(moved, 1u);
    EXPECT_TRUE(c.board.ad5844().frames().empty());
}

// The focus drive's field on the Hall pair: each axis by its own pair of
// the record, n at or below the lower self-crosstalk bound, p at or above
// the upper one, blended between; the metadata sample holds those
// offsets, M and D.
TEST(AD5844Ois, TheFocusDrivesFieldComesOffEachAxisByItsOwnPair) {
    sOisCalData cal = oisFixture();
    cal.vskBzHEmCouplingN[0] = 0.05f, cal.vskBzHEmCouplingP[0] = 0.15f;
    cal.vskBzHEmCouplingN[1] = 0.1f, cal.vskBzHEmCouplingP[1] = 0.3f;
    Camera c;
    c.board.ad5844().set_ois_hall(300, 200);
    uint32_t taken = 9;
    int32_t lo = 0, hi = 0, pos[3][2] = {};
    COisMetaDataSample samples[3];
    memset(samples, 0x5A, sizeof samples);
    withOis(c, cal, &taken, [&](CAutoFocusAD5844* af) {
        af->ApsBzBounds(&lo, &hi);
        const int32_t drives[3] = {lo, hi, (lo + hi) / 2};
        for (int i = 0; i < 3; ++i) {
            af->ApsSetRawActuatorValue(drives[i]);
            af->OisGetPosition(&pos[i][0], &pos[i][1], true);
            af->OisInternalDataGet(&samples[i]);
        }
        af->OisInternalDataGet(nullptr);
    });
    EXPECT_EQ(taken, 0u);
    ASSERT_LT(lo, hi);
    const double mid = (lo + hi) / 2, f = (mid - lo) / (hi - lo);
    const double want[3][2] = {{300 - 0.05 * lo, 200 - 0.1 * lo},
                               {300 - 0.15 * hi, 200 - 0.3 * hi},
                               {300 - (0.05 + 0.1 * f) * mid, 200 - (0.1 + 0.2 * f) * mid}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(pos[i][0], want[i][0] * 256, 2) << i;
        EXPECT_NEAR(pos[i][1], want[i][1] * 256, 2) << i;
        EXPECT_NEAR(samples[i].coupling[0], (300 - want[i][0]) * 256, 1) << i;
        EXPECT_NEAR(samples[i].coupling[1], (200 - want[i][1]) * 256, 1) << i;
    }
    // The fixture's sensor matrix is the identity, its drive matrix 16 codes a µm.
    const int32_t h[4] = {256, 0, 0, 256}, b[4] = {4096, 0, 0, 4096};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(samples[2].h[i], h[i], 1) << i;
        EXPECT_NEAR(samples[2].b[i], b[i], 1) << i;
    }
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The focus sensor's OIS crosstalk reaches registers 0x45 and 0x46 through
// the OIS record's drive scales, each axis its own.
TEST(AD5844Ois, FocusCrosstalkRegistersTakeTheRecordsDriveScales) {
    Camera c;
    sOisCalData ois = oisFixture();
    ois.micronsToB[0] = 2048, ois.micronsToB[1] = 8192;
    sApsCalData aps = fixture();
    aps.cameraModule = 0x0D;  // wide
    const float k[6] = {100, 0.02f, 0.001f, 0.03f, 0.0004f, 0.002f};
    for (int i = 0; i < 6; ++i) aps.oisInterWide_c[i] = aps.oisInterWide_c_M[i] = k[i];  // no blend
    aps.oisInterWide_c_M[0] = 600;
    uint32_t taken = 1;
    withOis(c, ois, &taken, [&](CAutoFocusAD5844* af) {
        af->APSCalibrationDataSet(&aps);
        af->ApsCrosstalkSet(true, false);
        c.board.ad5844().clear_writes();
        af->SetAPSRaw(300, 300, 35);
        int32_t z = 0;
        af->APSDeltaGetPosition(&z, 40 * 256, -20 * 256, 0, false, true);
    });
    EXPECT_EQ(taken, 0u);
    const double x = 40, y = -20, gx = k[1] + k[2] * x + 0.5 * k[4] * y, gy = k[3] + k[5] * y + 0.5 * k[4] * x;
    int32_t reg45 = 0x7FFFFFFF, reg46 = 0x7FFFFFFF;
    for (const auto& w : c.board.ad5844().writes()) {
        if (w.first == 0x45) reg45 = static_cast<int16_t>(w.second);
        if (w.first == 0x46) reg46 = static_cast<int16_t>(w.second);
    }
    EXPECT_EQ(reg45, static_cast<int32_t>(2 * gx / (2048 / 256.0) * 2048));
    EXPECT_EQ(reg46, static_cast<int32_t>(2 * gy / (8192 / 256.0) * 2048));
}

}  // namespace
}  // namespace camtest
