// The AD5844's absolute position over the calibration fixture: the Hall
// reading of the simulated lens becomes the fixture map's position; the
// derived values of a record; temperature, the closed focus loop's one
// channel, the OIS and self crosstalk and the module groups.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <vector>

#include "camera/lens/ad5844_driver.h"
#include "camera/lens/aps_calibration_fixture.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/ad5844_chip.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

sApsCalData fixture() {
    sApsCalData cal;
    CApsCalibrationFixture().GetAPSCalData(&cal, 0);
    return cal;
}

float quad(const sApsCalData& c, float r) { return c.APS_Delta_C[0] + c.APS_Delta_C[1] * r + c.APS_Delta_C[2] * r * r; }

// Runs `body` with a started driver on bus 1 calibrated with `cal`.
template <typename Body>
void withDriver(Camera& c, const sApsCalData& cal, Body body) {
    c.run(
        [&] {
            CSMBusController* smb = Camera::bus(1);
            CAutoFocusAD5844* af = CAutoFocusAD5844::IsAttached(smb, "LensDrv00", nullptr, nullptr, 0);
            ASSERT_TRUE(af);
            af->Start();
            af->APSCalibrationDataSet(&cal);
            body(af);
            delete af;
            delete smb;
        },
        1500000);
}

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
        af->ApsFocusLoopClosedSet(true);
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
            EXPECT_EQ(count(0x45) + count(0x46), 0);
            EXPECT_EQ(a[0], 0);
            EXPECT_EQ(hi, 896);
        } else {
            EXPECT_NE(plain, shifted) << int(module);
            EXPECT_EQ(count(0x45), 2) << int(module);  // at rest, then shifted; the repeat sends none
            EXPECT_EQ(count(0x46), 2) << int(module);
            EXPECT_EQ(a[0], 100);
            EXPECT_EQ(b[5], 0.001f);
            EXPECT_EQ(hi, module == 0x0E ? 960 : 896);
        }
        EXPECT_EQ(lo, -448);
        EXPECT_EQ(count(0x44), 1) << int(module);  // the self crosstalk the chip takes out, once
    }
}

}  // namespace
}  // namespace camtest
