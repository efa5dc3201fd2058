// The AD5844's absolute position over the calibration fixture: the Hall
// reading of the simulated lens becomes the fixture map's position; the
// derived values of a record; temperature, the closed focus loop's one
// channel, the OIS and self crosstalk and the module groups.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "camera/hardware/actuators/aps_controller.h"
#include "camera/hardware/actuators/tests/ad5844_rig.h"
#include "camera/hardware/actuators/tests/open_loop_clamp_cases.h"
#include "sim/devices/ad5844_chip.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

TEST(AD5844Aps, PositionFollowsTheLensThroughTheFixtureMap) {
    Camera c;
    const sApsCalData cal = fixture();
    struct Row {
        int drive, hall, out, linear;
        double lens;
    };
    std::vector<Row> rows;
    withDriver(c, cal, [&](CAutoFocusAD5844* af) {
        for (int drive : {0, 300, 700, 1000}) {
            af->ApsSetRawActuatorValue(drive);
            ZIV_scheduler_pause(200000);
            int32_t out = 0;
            af->APSDeltaGetPosition(&out, 0, 0, 0, true, false);
            rows.push_back(
                {drive, c.board.lens().hall(), out, af->APSGetLastZFeedbackValue(), c.board.lens().position_um()});
        }
    });
    ASSERT_EQ(rows.size(), 4u);
    for (const Row& r : rows) {
        EXPECT_NEAR(r.hall, r.drive, 1) << r.drive;  // at rest the Hall reads the drive
        EXPECT_NEAR(r.out, 256 * quad(cal, static_cast<float>(r.hall)), 1.0) << r.drive;
        EXPECT_NEAR(r.linear, 256 * (cal.APS_Lin_C0 + cal.APS_Lin_C1 * r.hall), 1.0) << r.drive;
        EXPECT_NEAR(r.out / 256.0, r.lens, 1.8) << r.drive;
        EXPECT_NEAR(r.linear / 256.0, r.lens, 2.7) << r.drive;
    }
    EXPECT_EQ(c.board.ad5844().block_reads(), 4u);
}

TEST(AD5844Aps, CalibrationDerivesItsWorkingValues) {
    sApsCalData cal = fixture();
    cal.aps_vcm_c_ummA[0] = cal.aps_vcm_c_ummA[1] = 0;  // derived from the neutral position
    cal.pAps_B_zPos = 50;
    cal.vcmSensitivityUmPerMa = 1.25f;
    cal.afeGainReg = 0x0777;
    cal.vcmSagUm = -20;
    {
        Camera c;
        withDriver(c, cal, [&](CAutoFocusAD5844* af) {
            EXPECT_EQ(af->ApsNeutral(), 50 * 256);
            sApsCalData back;
            af->APSCalibrationDataGet(&back);
            EXPECT_EQ(back.aps_vcm_c_ummA[0], 50);
            EXPECT_EQ(back.aps_vcm_c_ummA[1], 1.25f);
            const float* a = cal.aps_vcm_c_mAum;
            const float* d = af->ApsRecentredCurrentMap();
            for (float x : {-30.0f, 0.0f, 40.0f})  // the same cubic about the neutral position
                EXPECT_NEAR(d[0] + x * (d[1] + x * (d[2] + x * d[3])),
                            a[0] + (50 + x) * (a[1] + (50 + x) * (a[2] + (50 + x) * a[3])), 1e-4f);
            float sag = 0;
            af->ApsGetGravitySag(&sag);
            EXPECT_EQ(sag, 2560);
            const float p = 50 + 20;
            EXPECT_NEAR(af->ApsGravitySagDrive(), -6.8233333f * (a[0] + p * (a[1] + p * (a[2] + p * a[3]))), 1e-3f);
            float c0 = 0, c1 = 0;
            af->ApsIlGainSchedule(&c0, &c1);
            const float l0 = cal.APS_Lin_C0, l1 = cal.APS_Lin_C1;
            EXPECT_FLOAT_EQ(c0, cal.APS_Delta_C[1] / l1 - 2 * cal.APS_Delta_C[2] * l0 / (l1 * l1));
            EXPECT_FLOAT_EQ(c1, 2 * cal.APS_Delta_C[2] / (l1 * l1));
            EXPECT_EQ(af->ApsSensorGainImage(), static_cast<uint32_t>(l1 * 0.5f / 1.5f * 1023 / 150 * 16384));
            EXPECT_EQ(af->ApsFocusLoopGain(), 61830);
            float gain = 0;
            af->APSGainGet(&gain);
            EXPECT_FLOAT_EQ(gain, 1.5f * 0.14655593f);
            EXPECT_EQ(af->ApsControllerVersion(), 0u);
            EXPECT_EQ(af->ApsControllerVersionIL(), 33u);
            EXPECT_EQ(af->ApsControllerVersionIDOL(), 18u);
        });
    }
    cal.vcmSagUm = 0;
    Camera d;
    withDriver(d, cal, [&](CAutoFocusAD5844* af) {
        float sag = 0;
        af->ApsGetGravitySag(&sag);
        EXPECT_EQ(sag, 0x2B00);
    });
}

// The record's field-curvature windows become the peak-offset grids: a
// count past 15 holds to 15, cells past a count are 0, and a record that
// is not valid clears what the last one left.
TEST(AD5844Aps, CalibrationTakesTheFieldCurvatureWindows) {
    sApsCalData cal = fixture();
    cal.fieldCurve.valid = 1;
    cal.fieldCurve.infWinCount = 200, cal.fieldCurve.macroWinCount = 4;
    for (int i = 0; i < 15; ++i) cal.fieldCurve.infWin[i] = 1.5f + i, cal.fieldCurve.macroWin[i] = -2.0f - i;
    sApsCalData invalid = cal;
    invalid.fieldCurve.valid = 0;
    Camera c;
    withDriver(c, cal, [&](CAutoFocusAD5844* af) {
        float g[2][15], o1 = 0, o2 = 0;
        af->APSGetZRelativePeakOffsetInMicronsFromFieldCurvatureCal(0, 0, &o1, &o2, g[0], g[1]);
        for (int i = 0; i < 15; ++i) {
            EXPECT_EQ(g[0][i], 1.5f + i) << i;
            EXPECT_EQ(g[1][i], i < 4 ? -2.0f - i : 0.0f) << i;
        }
        af->APSCalibrationDataSet(&invalid);
        af->APSGetZRelativePeakOffsetInMicronsFromFieldCurvatureCal(0, 0, &o1, &o2, g[0], g[1]);
        for (int i = 0; i < 15; ++i) EXPECT_TRUE(g[0][i] == 0 && g[1][i] == 0) << i;
    });
}

// The focal length's temperature drift is the model's, or the factory
// data's when its override flag is set.
TEST(AD5844Aps, CalibrationTakesTheFactoryFocalDriftWhenItOverrides) {
    sApsCalData cal = fixture();
    cal.EFL_Model_Temp_COE = 0.8f;
    cal.dBFLdTOverrideUmPerC = 0.35f;
    sApsCalData overridden = cal;
    overridden.dBFLdTOverride = 1;
    Camera c;
    withDriver(c, cal, [&](CAutoFocusAD5844* af) {
        float first = 0, second = 0;
        af->GetEFLTemperatureCoe(&first, &second);
        EXPECT_EQ(first, 0.8f);
        af->APSCalibrationDataSet(&overridden);
        af->GetEFLTemperatureCoe(&first, &second);
        EXPECT_EQ(first, 0.35f);
    });
}

// The temperature terms vanish at the calibration temperature; the drift
// and the position-dependent term follow it; the closed focus loop reads
// channel A alone through the sensor-gain image.
TEST(AD5844Aps, TemperatureAndTheClosedLoopsChannel) {
    Camera c;
    sApsCalData cal = fixture();
    cal.beta_Delta = 0.5f;
    cal.rho_Delta = 0.01f;
    cal.APS_Delta_A1 = 0.02f;
    cal.APS_Delta_A2 = 0.0001f;
    withDriver(c, cal, [&](CAutoFocusAD5844* af) {
        int32_t out = 0;
        af->SetAPSRaw(400, 420, 35);
        af->APSDeltaGetPosition(&out, 0, 0, 0, false, true);
        EXPECT_NEAR(out, 256 * quad(cal, 410), 1);
        int16_t a = 0, b = 0;
        int32_t t = 0;
        af->ApsGetRawSensorMeasurement(&a, &b, &t, false);
        EXPECT_EQ(a, 400);
        EXPECT_EQ(b, 420);
        EXPECT_EQ(t, 35);
        af->SetAPSRaw(-400, -420, 45);
        af->APSDeltaGetPosition(&out, 0, 0, 0, false, true);
        float z = -410 - 0.5f * 10;
        const float q = std::max(quad(cal, z), cal.aps_bottomEndStop_zPos);  // held within the stops
        z -= 10 * 0.01f * (q * 0.02f + q * q * 0.0001f);
        EXPECT_NEAR(out, 256 * quad(cal, z), 1);
        int32_t corrected = 0;
        af->APSDeltaGetTempCorrZ(&corrected);
        EXPECT_NEAR(corrected, 256 * z, 1);          // the temperature-corrected sensor value
        EXPECT_EQ(af->ApsInnerLoopClose(true), 1u);  // not enabled yet
        EXPECT_EQ(af->ApsInnerLoopEnable(true), 0u);
        EXPECT_EQ(af->ApsInnerLoopClose(true), 0u);
        af->SetAPSRaw(400, -1000, 35);
        af->APSDeltaGetPosition(&out, 0, 0, 0, false, false);
        const float g = static_cast<float>(af->ApsSensorGainImage()) / 16384;
        EXPECT_NEAR(out, 256 * quad(cal, 400 / g * 0.5f), 1);
        af->APSDeltaGetPosition(&out, 0, 0, 0, false,
                                true);  // both channels on request
        EXPECT_NEAR(out, 256 * quad(cal, -300), 1);
    });
}

// A Wide module's OIS field is taken out by the height-interpolated
// coefficients and reaches the chip's crosstalk registers when it changes; a module
// of neither group gets none and the default self-crosstalk bounds.
TEST(AD5844Aps, CrosstalkByModuleGroup) {
    for (uint8_t module : {uint8_t{0x0D}, uint8_t{0x0E}, uint8_t{0x01}}) {
        Camera c;
        sApsCalData cal = fixture();
        cal.cameraModule = module;
        const float n[6] = {100, 0.02f, 0.001f, 0.03f, 0.0004f, 0.002f},
                    m[6] = {600, 0.04f, 0.002f, 0.05f, 0.0008f, 0.001f};
        for (int i = 0; i < 6; ++i) {
            cal.oisInterWide_c[i] = cal.oisInterTele_c[i] = n[i];
            cal.oisInterWide_c_M[i] = cal.oisInterTele_c_M[i] = m[i];
        }
        cal.Bz_emCoupling_n_Delta = 0.01f;
        cal.Bz_emCoupling_p_Delta = 0.03f;
        cal.chipModeOptionB = 1;  // the chip takes the self crosstalk out itself
        int32_t plain = 0, shifted = 0, lo = 0, hi = 0;
        float a[6] = {}, b[6] = {};
        withDriver(c, cal, [&](CAutoFocusAD5844* af) {
            af->APSVskCalibrationDataGet(a, b);
            af->SetAPSRaw(300, 300, 35);
            af->APSDeltaGetPosition(&plain, 0, 0, 0, false, true);
            af->APSDeltaGetPosition(&shifted, 40 * 256, -20 * 256, 0, false, true);
            af->APSDeltaGetPosition(&shifted, 40 * 256, -20 * 256, 0, false,
                                    true);  // unchanged: no register write
            af->ApsBzBounds(&lo, &hi);
            EXPECT_FLOAT_EQ(af->ApsBzCorrection(-500), 0.01f * -500);
            EXPECT_FLOAT_EQ(af->ApsBzCorrection(2000), 0.03f * 2000);
            EXPECT_NEAR(af->ApsBzCorrection(224), 224 * (0.01f + 0.02f * 672.0f / (hi + 448.0f)), 1e-4f);
            af->IsDeviceActive();
        });
        const auto& w = c.board.ad5844().writes();
        const auto count = [&](uint8_t reg) {
            return std::count_if(w.begin(), w.end(), [&](auto& p) { return p.first == reg; });
        };
        if (module == 0x01) {
            EXPECT_EQ(plain, shifted);
            EXPECT_EQ(count(0x45) + count(0x46), 2);  // the reset's images only
            EXPECT_EQ(a[0], 0);
            EXPECT_EQ(hi, 896);
        } else {
            EXPECT_NE(plain, shifted) << int(module);
            // the reset's image, at rest, then shifted; the repeat sends none
            EXPECT_EQ(count(0x45), 3) << int(module);
            EXPECT_EQ(count(0x46), 3) << int(module);
            EXPECT_EQ(a[0], 100);
            EXPECT_EQ(b[5], 0.001f);
            EXPECT_EQ(hi, module == 0x0E ? 960 : 896);
        }
        EXPECT_EQ(lo, -448);
        // The reset's image, the calibration's bottom-stop reading, then the
        // coefficient once; the Tele group's wider bounds change it after
        // that reading.
        EXPECT_EQ(count(0x44), module == 0x0E ? 3 : 2) << int(module);
    }
}

// The metadata sample keeps each term of the last measurement: the OIS
// crosstalk blended between the dual heights by the previous position, the
// coil-current and self crosstalk, the sample after the offsets and its
// temperature-corrected value, the positions, the open-loop estimate with
// its gravity factor, the offsets. Calibration points leave it standing.
TEST(AD5844Aps, MetadataSampleHoldsTheMeasurementsTerms) {
    Camera c;
    sApsCalData cal = fixture();
    cal.cameraModule = 0x0D;  // wide
    const float n[6] = {100, 0.02f, 0.001f, 0.03f, 0.0004f, 0.002f},
                m[6] = {600, 0.04f, 0.002f, 0.05f, 0.0008f, 0.001f};
    for (int i = 0; i < 6; ++i) cal.oisInterWide_c[i] = n[i], cal.oisInterWide_c_M[i] = m[i];
    cal.oisInterWide_b[0] = 0.002f, cal.oisInterWide_b[1] = -0.001f;
    cal.Bz_emCoupling_n_Delta = 0.01f, cal.Bz_emCoupling_p_Delta = 0.03f;
    cal.beta_Delta = 0.5f, cal.rho_Delta = 0.01f, cal.APS_Delta_A1 = 0.02f, cal.APS_Delta_A2 = 0.0001f;
    withDriver(c, cal, [&](CAutoFocusAD5844* af) {
        CAutoFocusApsMetaDataSample s;
        memset(&s, 0x5A, sizeof s);
        af->APSInternalDataGet(&s);
        EXPECT_EQ(s.z, 0);  // no measurement yet: the calibration's points are none
        EXPECT_EQ(s.sample, 0);
        af->APSInternalDataGet(nullptr);
        af->ApsCrosstalkSet(true, true);
        af->ApsSetRawActuatorValue(-600);  // at or below the low bound: the n coefficient
        af->OisSetRawActuatorValue(-300, 200);
        af->UpdateZGravity(0.5f, true, true);
        af->ApsSetZOffsetEst(10 * 256);
        const int16_t a = 520, b = 527;
        const float t = 41;
        int32_t first = 0, z = 0;
        af->SetAPSRaw(a, b, t);
        af->APSDeltaGetPosition(&first, 0, 0, 0, false, true);
        af->SetAPSRaw(a, b, t);
        af->APSDeltaGetPosition(&z, 40 * 256, -20 * 256, 0, false, true);
        af->APSInternalDataGet(&s);

        const double N = quad(cal, 2 * n[0]), M = quad(cal, 2 * m[0]);  // at the calibration temperature
        const double r = (first / 256.0 - N) / (M - N);
        double k[6];
        for (int i = 1; i <= 5; ++i) k[i] = n[i] + r * (m[i] - n[i]);
        const double x = 40, y = -20, gx = k[1] + k[2] * x + 0.5 * k[4] * y, gy = k[3] + k[5] * y + 0.5 * k[4] * x;
        const double c1 = gx * x + gy * y, c2 = 0.002 * -300 - 0.001 * 200, c3 = 0.01 * -600;
        const double sample = (a + b) / 2.0 - c1 - c3, dT = t - cal.ApsInitialTemp_Delta;
        int32_t both = 0, bottom = 0;
        af->ApsGetZOffsetEstBesc(&both, &bottom, nullptr);
        const double endStop = (both - bottom) / 256.0 / cal.APS_Lin_C1;
        const double mm = sample - c2 - endStop - cal.beta_Delta * dT;
        const double q =
            std::clamp<double>(quad(cal, static_cast<float>(mm)), cal.aps_bottomEndStop_zPos, cal.aps_topEndStop_zPos);
        const double zc = mm - dT * cal.rho_Delta * (q * cal.APS_Delta_A1 + q * q * cal.APS_Delta_A2);
        const double est = 10.0 / cal.APS_Lin_C1;
        EXPECT_NEAR(s.interRatio / 256.0, r, 2.0 / 256);
        EXPECT_NEAR(s.inter / 256.0, c1, 0.02);
        EXPECT_NEAR(s.oisDrive / 256.0, c2, 0.01);
        EXPECT_NEAR(s.bz / 256.0, c3, 0.01);
        EXPECT_EQ(s.interDefault, 0);
        EXPECT_NEAR(s.sample / 256.0, sample, 0.05);
        EXPECT_NEAR(s.m / 256.0, mm, 0.05);
        EXPECT_NEAR(s.x / 256.0, zc, 0.05);
        EXPECT_NEAR(s.endStopOffset / 256.0, endStop, 0.01);
        EXPECT_EQ(s.bescOffset, 0);  // no bottom-stop offset taken
        EXPECT_NEAR(s.oeOffset / 256.0, est, 0.01);
        EXPECT_EQ(s.z, z);
        EXPECT_NEAR(s.z / 256.0, quad(cal, static_cast<float>(zc)), 0.05);
        EXPECT_NEAR(s.linearZ / 256.0, cal.APS_Lin_C0 + cal.APS_Lin_C1 * (zc - est), 0.05);
        EXPECT_EQ(s.feedback, af->APSGetLastZFeedbackValue());
        int32_t ol = 0;
        af->GetOLTargetPosition(-600, &ol, 0.5f);
        EXPECT_EQ(s.olPredicted, ol);
        EXPECT_EQ(s.gravityZ, 128);
        EXPECT_EQ(s.temperature, 41 * 256);
        EXPECT_EQ(s.afDrive, -600);
        EXPECT_EQ(s.oisZHeight, 0);
        af->APSCalibrationDataSet(&cal);  // its points are no lens sample
        CAutoFocusApsMetaDataSample after;
        af->APSInternalDataGet(&after);
        EXPECT_EQ(memcmp(&after, &s, sizeof s), 0);
    });
}

// A controller's position step goes through the current map's slope at
// the measured position; a step of 0 writes nothing new; the code comes
// back as a position.
TEST(AD5844ApsDrive, ClosedLoopStepThroughTheLocalSlope) {
    Camera c;
    const sApsCalData cal = fixture();
    std::vector<std::pair<uint8_t, uint16_t>> before, after;
    int32_t out = 0, again = 0, last = 0;
    int16_t code = 0;
    withDriver(c, cal, [&](CAutoFocusAD5844* af) {
        af->APSMoveToPosition(25600, &out);
        af->IsDeviceActive();
        before = c.board.ad5844().writes();
        af->APSMoveToPosition(25600, &again);
        af->IsDeviceActive();
        after = c.board.ad5844().writes();
        af->APSGetLastDriveValue(&last);
        af->APSPositionToDAC(25600, 0, &code);
        EXPECT_EQ(af->ApsReferencePosition(), 21760);  // a neutral position of 0 is not plausible
    });
    // The lens rests at the neutral position, below the linear range: the
    // map's slope at that range's bottom, 15 µm over the bottom stop.
    const float* m = cal.aps_vcm_c_mAum;
    const float k = m[1] + 2 * m[2] * 15 + 3 * m[3] * 15 * 15;
    const int32_t want = static_cast<int32_t>(k * 25600 * 6.8233333f / 256);
    EXPECT_EQ(c.board.ad5844().reg(0x06) & 0x7FF, static_cast<uint16_t>(want));
    EXPECT_EQ(out, static_cast<int32_t>(want * 256 / k / 6.8233333f));
    EXPECT_EQ(again, out);
    EXPECT_EQ(last, out);
    EXPECT_EQ(after.size(), before.size());
    const float u = 100, slope = cal.aps_vcm_c_mAum[1] + cal.aps_vcm_c_mAum[2] * u + cal.aps_vcm_c_mAum[3] * u * u;
    EXPECT_EQ(code, static_cast<int16_t>(slope * 6.8233333f * 25600 / 256));
}

// Beyond the top stop the open-loop target is the top stop's; with the
// drive-limit check the open-loop code stays in the clamp window, the
// closed-loop one in the window widened to twice its top.
TEST(AD5844ApsDrive, OpenLoopHeldToTheStopsAndTheWindow) {
    Camera c;
    const sApsCalData cal = fixture();
    uint16_t beyond = 0, top = 0, windowed = 0, closed = 0;
    withDriver(c, cal, [&](CAutoFocusAD5844* af) {
        int32_t out = 0;
        af->APSMoveToPositionOL(static_cast<int32_t>(256 * cal.aps_topEndStop_zPos) + 12800, &out);
        af->IsDeviceActive();
        top = c.board.ad5844().reg(0x06);
        beyond = static_cast<uint16_t>(af->CurrentCodeGet());
        af->APSMoveToPositionOL(static_cast<int32_t>(256 * cal.aps_topEndStop_zPos), &out);
        EXPECT_EQ(af->CurrentCodeGet(), beyond);
        af->NativeFocusLimitsSet(1100, 1300);
        af->ApsDriveLimitCheckSet(true);
        af->APSMoveToPositionOL(160 * 256, &out);
        windowed = af->CurrentCodeGet();
        af->APSMoveToPosition(60000, &out);
        closed = af->CurrentCodeGet();
    });
    EXPECT_GT(beyond, 1024 + 500);
    EXPECT_EQ(top & 0x7FF, (beyond - 1024) & 0x7FF);
    EXPECT_EQ(windowed, 1300);
    EXPECT_GT(closed, 1300);  // within [0, 2600]: no clamp
}

TEST(AD5844ApsDrive, InnerLoopImagesEnableCloseAndGain) {
    Camera c;
    const sApsCalData cal = fixture();
    uint32_t gain = 0, pole = 0, refusedOpen = 9, refusedDisable = 9;
    std::vector<std::pair<uint8_t, uint16_t>> w;
    withDriver(c, cal, [&](CAutoFocusAD5844* af) {
        sInnerLoopParams p{1, 5.0f, -0.3f, {{1, {0.5f, -0.25f, 0.125f, 1.0f}}, {0, {7, 7, 7, 7}}}};
        af->ApsInnerLoopParamSet(&p);
        gain = af->ApsGainImage();
        pole = af->ApsPoleImage();
        EXPECT_EQ(af->ApsNotch(0).c[1], (-65536) & 0xFFFFF);
        EXPECT_EQ(af->ApsNotch(1).enable, 0);
        af->Reset();  // the images reach the chip at the next initialisation
        EXPECT_EQ(af->ApsInnerLoopEnable(true), 0u);
        EXPECT_EQ(af->ApsInnerLoopEnable(true), 0u);
        EXPECT_EQ(af->ApsInnerLoopClose(true), 0u);
        refusedDisable = af->ApsInnerLoopEnable(false);
        af->ApsSetRawActuatorValue(321);   // closed: the loop's target register
        af->SetPWM(uint32_t{1} << 8 | 3);  // new modes: zero drive in the focus mode, the target again
        af->ApsSetRawActuatorValue(322);
        af->ApsInnerLoopGainSet(6.0f);
        EXPECT_FLOAT_EQ(af->ApsInnerLoopGain(), 6.0f);
        EXPECT_TRUE(af->ApsInnerLoopSettled(40));
        EXPECT_FALSE(af->ApsInnerLoopSettled(39));
        EXPECT_EQ(af->ApsInnerLoopClose(false), 0u);
        refusedOpen = af->ApsInnerLoopClose(false);
        af->IsDeviceActive();
        w = c.board.ad5844().writes();
    });
    EXPECT_EQ(gain, 81920u);
    EXPECT_EQ(pole, static_cast<uint32_t>(-78643) & 0x7FFFF);
    EXPECT_EQ(refusedDisable, 1u);
    EXPECT_EQ(refusedOpen, 0u);  // already open
    auto has = [&](uint8_t reg, uint16_t v) {
        return std::find(w.begin(), w.end(), std::make_pair(reg, v)) != w.end();
    };
    EXPECT_TRUE(has(0x47, static_cast<uint16_t>(gain >> 3)));
    EXPECT_TRUE(has(0x48, static_cast<uint16_t>(pole >> 3)));
    EXPECT_TRUE(has(0x49, static_cast<uint16_t>(((gain << 5) & 0xFF) << 8 | ((pole << 5) & 0xFF))));
    EXPECT_TRUE(has(0x4A, static_cast<uint16_t>(131072 >> 4)));  // 0.5 · 2^18
    EXPECT_TRUE(has(0x4B, static_cast<uint16_t>(((-65536) & 0xFFFFF) >> 4)));
    EXPECT_TRUE(has(0x55, 0x27));
    // The loop's target holds the code alone; the PWM mode is the drive
    // register's.
    EXPECT_TRUE(has(0x09, 321));
    EXPECT_TRUE(has(0x09, 322));
    EXPECT_FALSE(has(0x09, static_cast<uint16_t>(321 | 2 << 11)));
    EXPECT_TRUE(has(0x06, 3 << 11));
    EXPECT_TRUE(has(0x04, 1 << 11));
    const uint32_t g6 = 6 * 16384;
    EXPECT_TRUE(has(0x47, static_cast<uint16_t>((g6 >> 11 & 0xFF) << 8 | (g6 >> 3 & 0xFF))));
    // Closing cleared bit 1 of 0x56, opening set it again.
    std::vector<uint16_t> loop;
    for (auto& [r, v] : w)
        if (r == 0x56) loop.push_back(v);
    ASSERT_GE(loop.size(), 3u);
    EXPECT_EQ(loop[loop.size() - 2] & 2, 0);
    EXPECT_EQ(loop.back() & 2, 2);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// Held below the lens by a stop 12 µm up, the clamp learns that stop after
// 30 still samples and the settle window, once; mode 0 learns nothing.
TEST(AD5844ApsDrive, EndStopLearningNeedsStillSamplesAndLearnsOnce) {
    Camera c;
    const sApsCalData cal = fixture();
    int32_t at60 = 0, at100 = 0, later = 0, out = 0, plain = 0;
    withDriver(c, cal, [&](CAutoFocusAD5844* af) {
        af->APSEndStopClampCompute(-20000, 3000, &plain);
        EXPECT_EQ(af->ApsLearnedBottom(), -25600);
        af->setEndStopClampFlag(1u);
        for (int n = 0; n < 100; ++n) {
            af->APSEndStopClampCompute(-20000, 3000, &out);
            if (n == 59) at60 = af->ApsLearnedBottom();
        }
        at100 = af->ApsLearnedBottom();
        for (int n = 0; n < 200; ++n) af->APSEndStopClampCompute(-20000, 6000, &out);
        later = af->ApsLearnedBottom();
    });
    EXPECT_EQ(plain, 0);  // the record's bottom stop
    EXPECT_EQ(at60, -25600);
    EXPECT_NEAR(at100, 3000 + 2560, 3);
    EXPECT_EQ(later, at100);
    EXPECT_EQ(out, at100);
    EXPECT_EQ(Camera::count("the new clamping mode is 1 \n"), 1u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The velocity mode starts at zero drive for three calls, then drives the
// filtered target; the open-loop map is the record's cubic within its
// codes and continues along its slope beyond them.
TEST(AD5844ApsDrive, VelocityModeAndTheOpenLoopMap) {
    Camera c;
    const sApsCalData cal = fixture();
    std::vector<uint16_t> codes;
    int32_t inside = 0, end = 0, beyond = 0, under = 0, sagged = 0;
    withDriver(c, cal, [&](CAutoFocusAD5844* af) {
        af->ApsSetRawActuatorValue(200);
        for (int n = 0; n < 6; ++n) {
            int32_t out = -1;
            af->APSMoveToPositionVelOL(100 * 256, &out);
            codes.push_back(af->CurrentCodeGet());
            if (n < 3) {
                EXPECT_EQ(out, 0) << n;
            }
        }
        af->GetOLTargetPosition(500, &inside, 1);
        af->GetOLTargetPosition(1000, &end, 1);
        af->GetOLTargetPosition(1010, &beyond, 1);  // past the map, short of the top stop
        af->GetOLTargetPosition(-200, &under, 1);
        af->GetOLTargetPosition(500, &sagged, -1);
    });
    ASSERT_EQ(codes.size(), 6u);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(codes[n], 1024) << n;
    EXPECT_GT(codes[3], 1024 + 30);
    EXPECT_EQ(codes[4], codes[3]);  // a held target, no velocity term
    EXPECT_EQ(codes[5], codes[3]);
    const float* u = cal.aps_vcm_c_ummA;
    auto cubic = [&](float ma) { return u[0] + ma * (u[1] + ma * (u[2] + ma * u[3])); };
    EXPECT_NEAR(inside, 256 * cubic(500 * 0.14655593f), 2);
    const float slope = u[1] + 1000 * 0.14655593f * (2 * u[2] + 3 * u[3] * 1000 * 0.14655593f);
    EXPECT_NEAR(beyond - end, 256 * slope * 10 * 0.14655593f, 2);
    EXPECT_EQ(under, 0);        // held at the bottom stop
    EXPECT_GT(sagged, inside);  // face down: the sag drive's half added back
}

// The open-loop map's clamp indication (codes 0..1000 the map's range, the
// bottom stop at 0 µm): held at the bottom stop 1; inside the range at or
// below the middle of the laser-linear positions 1 for g >= -0.25, 2 below
// it; else 0.
TEST(AD5844ApsDrive, OpenLoopMapsClampIndication) {
    for (const OpenLoopClampCase& r : kOpenLoopClampCases) {
        sApsCalData cal = fixture();
        cal.linear_zLaser_BottomLin = 0, cal.linear_zLaser_TopLin = r.laserTop;
        Camera c;
        uint8_t got = 0xFF;
        withDriver(c, cal, [&](CAutoFocusAD5844* af) {
            int32_t out = 0;
            af->GetOLTargetPosition(static_cast<int16_t>(r.code), &out, r.g);
            got = af->OLClampIndication();
        });
        EXPECT_EQ(got, r.want) << r.code << " g " << r.g << " top " << r.laserTop;
    }
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The Z-offset estimate moves the linear position by itself from the next
// measurement on and adds to each offset; the quadratic position keeps.
TEST(AD5844Aps, ZOffsetEstimateMovesTheLinearPosition) {
    Camera c;
    const sApsCalData cal = fixture();
    withDriver(c, cal, [&](CAutoFocusAD5844* af) {
        int32_t before = 0, after = 0, a = 9, b = 9, e = 9;
        af->SetAPSRaw(500, 500, 35);
        af->APSDeltaGetPosition(&before, 0, 0, 0, false, true);
        const int32_t linear = af->APSGetLastZFeedbackValue();
        af->ApsGetZOffsetEst(&a, &b, &e);
        EXPECT_EQ(a + b + e, 0);
        af->ApsSetZOffsetEst(10 * 256);
        af->APSDeltaGetPosition(&after, 0, 0, 0, false, true);
        EXPECT_EQ(after, before);
        EXPECT_NEAR(af->APSGetLastZFeedbackValue(), linear - 10 * 256, 1);
        af->ApsGetZOffsetEst(&a, &b, &e);
        EXPECT_NEAR(a, 2560, 1);
        EXPECT_NEAR(b, 2560, 1);
        EXPECT_EQ(af->APSGetZOffset(), 0);
    });
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The feed-forward target goes through the map's secant from the reference
// position; at the reference it adds nothing to the step.
TEST(AD5844ApsDrive, FeedForwardThroughTheSecantFromTheReference) {
    Camera c;
    const sApsCalData cal = fixture();
    uint16_t plain = 0, atRef = 0, ffOnly = 0;
    int32_t out = 0, last = 0;
    withDriver(c, cal, [&](CAutoFocusAD5844* af) {
        const int32_t r = af->ApsReferencePosition();
        af->APSMoveToPosition(5120, nullptr);
        plain = af->CurrentCodeGet();
        af->ApsSetRawActuatorValue(0);
        af->APSMoveToPosition(5120, nullptr, r);
        atRef = af->CurrentCodeGet();
        af->APSMoveToPosition(0, &out, r + 25600);
        ffOnly = af->CurrentCodeGet();
        af->APSGetLastDriveValue(&last);
    });
    EXPECT_EQ(atRef, plain);
    const float* m = cal.aps_vcm_c_mAum;
    const float uf = (21760.0f + 25600) / 256;
    const float total = (m[1] + m[2] * uf + m[3] * uf * uf) * 25600;
    EXPECT_EQ(ffOnly, 1024 + static_cast<int32_t>(total * 6.8233333f / 256));
    const float k = m[1] + 2 * m[2] * 15 + 3 * m[3] * 15 * 15;  // at the linear range's bottom
    EXPECT_NEAR(out, last - total / k, 1);  // back from the drive's position by the feed-forward part
}

}  // namespace
}  // namespace camtest
