// The AD5844's stops, ranges, offsets and gravity windows over the
// calibration fixture: the bottom stop measured at calibration and the two
// face bottoms, the search and linear ranges, the hybrid feedback's
// tangents, the recalibrated offsets, the clamp window the gravity factor
// moves, the velocity mode's hold, the gravity-compensated open-loop
// target and the long information.
#include <gtest/gtest.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>

#include <algorithm>
#include <string>

#include "camera/hardware/actuators/tests/ad5844_rig.h"
#include "camera/algorithms/lens/tests/info_capture.h"
#include "sim/devices/ad5844_chip.h"

namespace camtest {
namespace {

float line(const sApsCalData& c, float r) { return c.APS_Lin_C0 + c.APS_Lin_C1 * r; }
float cubic(const float* c, float x) { return c[0] + x * (c[1] + x * (c[2] + x * c[3])); }

// The driver with its camera, for the bodies that run more of the rig.
template <typename Body>
void withDriver(const sApsCalData& cal, Body body) {
    Camera c;
    withDriver(c, cal, [&](CAutoFocusAD5844* af) { body(af, c); });
}

// The record's bottom-stop reading (both channels, doubled) is measured at
// calibration; a face-down bottom takes the sag drive's share of what the
// full bottom drive moves the reading by.
TEST(AD5844Ranges, CalibrationMeasuresTheBottomStopAndTheFaces) {
    sApsCalData cal = fixture();
    cal.endstop_Srl_Delta = 60;
    cal.endstop_APS_Delta_temp = 35;  // the calibration's: no temperature term
    cal.Bz_emCoupling_n_Delta = cal.Bz_emCoupling_p_Delta = 0.01f;
    cal.endStopLimitDac[0] = 100, cal.endStopLimitDac[1] = 301;  // the stop read at drive 200
    cal.Bottom_endStop_DAC = -22;
    withDriver(cal, [&](CAutoFocusAD5844* af, Camera&) {
        // Self crosstalk on (the option's bit 0 clear): 0.01 a code at 200.
        EXPECT_NEAR(af->ApsBottomEndstop(), 256 * quad(cal, 120 - 2.0f), 1);
        float up = 0, down = 0;
        af->ApsFaceBottoms(&up, &down);
        const float z0 = 120 - 2.0f, z1 = 120 + 10.22f, share = af->ApsGravitySagDrive() / -1000.0f;
        EXPECT_NEAR(up, line(cal, z1), 1e-3);
        EXPECT_NEAR(down, line(cal, z1 - share * (z1 - z0)), 1e-3);
        EXPECT_NE(up, down);
        // Calibration leaves the running loop's reading and temperature alone.
        int16_t a = 1, b = 1;
        int32_t t = 0;
        af->ApsGetRawSensorMeasurement(&a, &b, &t, false);
        EXPECT_EQ(a, 0);
        EXPECT_EQ(b, 0);
        EXPECT_EQ(t, 25);
    });
    cal.apsCalibrationOption = 1;  // no self crosstalk
    cal.endstop_Srl_Delta = 0;     // no reading: the quadratic's root
    withDriver(cal, [&](CAutoFocusAD5844* af, Camera&) {
        EXPECT_NEAR(af->ApsBottomEndstop(), 256 * quad(cal, 0), 1);
        float up = 0, down = 0;
        af->ApsFaceBottoms(&up, &down);
        EXPECT_NEAR(up, cal.APS_Lin_C0, 2e-3);  // the root of q(x) = q(0)
        EXPECT_EQ(down, up);                    // a bottom stop at 0 µm has no sag share
    });
    cal.APS_Delta_C[2] = 0;  // a linear record: the line's root
    cal.aps_bottomEndStop_zPos = 4;
    withDriver(cal, [&](CAutoFocusAD5844* af, Camera&) {
        float up = 0, down = 0;
        af->ApsFaceBottoms(&up, &down);
        const float zb = af->ApsBottomEndstop() / 256.0f - 4;
        EXPECT_NEAR(up, line(cal, (zb - cal.APS_Delta_C[0]) / cal.APS_Delta_C[1]), 1e-3);
        EXPECT_TRUE(isfinite(down));
    });
}

// The search range: the laser-linear bottom less 25 µm or the infinity
// code's face-down position less 40 µm, whichever is lower, kept 15 µm off
// the bottom stop; the top likewise and 10 µm under the top stop. The
// linear range maps it through the full-linear points.
TEST(AD5844Ranges, SearchAndLinearRanges) {
    sApsCalData cal = fixture();
    cal.linear_zLaser_BottomLin = 60 * 256;
    cal.linear_zLaser_TopLin = 150 * 256;
    withDriver(cal, [&](CAutoFocusAD5844* af, Camera&) {
        int32_t lo = 0, hi = 0;
        af->ApsGcolRange(&lo, &hi);
        EXPECT_EQ(lo, 15 * 256);  // the face-down infinity sits on the stop
        EXPECT_EQ(hi, static_cast<int32_t>(256 * (cal.aps_topEndStop_zPos - 10)));
        int32_t l = 0, h = 0;
        af->ApsLinearRange(&l, &h);  // no full-linear points: the search range
        EXPECT_EQ(l, lo);
        EXPECT_EQ(h, hi);
        af->NativeFocusLimitsSet(1024 + 500, 1024 + 700);
        af->ApsGcolRange(&lo, &hi);
        int32_t inf = 0, mac = 0;
        af->GetOLTargetPosition(500, &inf, -1);
        af->GetOLTargetPosition(700, &mac, 1);
        EXPECT_EQ(lo, static_cast<int32_t>(256 * std::max(std::min(35.0f, inf / 256.0f - 40), 15.0f)));
        EXPECT_EQ(hi, static_cast<int32_t>(
                          256 * std::min(std::max(180.0f, mac / 256.0f + 45), cal.aps_topEndStop_zPos - 10)));
        EXPECT_GT(lo, 15 * 256);
    });
    cal.aps_bottomFullLinearRegionZPos = 20 * 256, cal.aps_topFullLinearRegionZPos = 200 * 256;
    cal.aps_bottomFullLinearRegionADC = 180, cal.aps_topFullLinearRegionADC = 900;
    withDriver(cal, [&](CAutoFocusAD5844* af, Camera&) {
        int32_t lo = 0, hi = 0, l = 0, h = 0;
        af->ApsGcolRange(&lo, &hi);
        af->ApsLinearRange(&l, &h);
        for (auto [z, got] : {std::pair{lo, l}, std::pair{hi, h}}) {
            const float v = 180 + 720 * (z / 256.0f - 20) / 180;
            EXPECT_NEAR(got, 256 * line(cal, v), 2) << z;
        }
    });
}

// With hybrid feedback the loop reads the quadratic between the stops'
// readings and each stop's tangent beyond it.
TEST(AD5844Ranges, HybridFeedbackFollowsTheTangentsPastTheStops) {
    sApsCalData cal = fixture();
    cal.useHybridZFeedback = 1;
    cal.endstop_Srl_Delta = 50, cal.endstop_APS_Delta_temp = 35;
    cal.aps_topFullLinearRegionADC = 450;  // read back doubled: 100 and 900
    withDriver(cal, [&](CAutoFocusAD5844* af, Camera&) {
        ASSERT_TRUE(af->ApsHybridValid());
        const float* q = cal.APS_Delta_C;
        for (int r : {40, 500, 1000}) {
            int32_t out = 0;
            af->SetAPSRaw(static_cast<int16_t>(r), static_cast<int16_t>(r), 35);
            af->APSDeltaGetPosition(&out, 0, 0, 0, false, true);
            const float at = r < 100 ? 100.0f : r > 900 ? 900.0f : static_cast<float>(r);
            const float slope = q[1] + 2 * q[2] * at;
            const float want = quad(cal, at) + slope * (static_cast<float>(r) - at);
            EXPECT_NEAR(af->APSGetLastZFeedbackValue(), 256 * want, 1) << r;
            if (r == 500) {
                EXPECT_EQ(af->APSGetLastZFeedbackValue(), out);
            }
        }
        int32_t lo = 0, hi = 0, l = 0, h = 0;
        af->ApsGcolRange(&lo, &hi);
        af->ApsLinearRange(&l, &h);
        EXPECT_EQ(l, lo);
        EXPECT_EQ(h, hi);
    });
}

// The bottom-stop offset takes a known bottom position against the face
// bottoms or the stop's reading; the raw recalibration measures the
// end-stop offset against the bottom-stop reference; the focus offset's
// recalibration is relative, absolute or a whole new value.
TEST(AD5844Ranges, RecalibratedOffsets) {
    sApsCalData cal = fixture();
    cal.endstop_Srl_Delta = 60, cal.endstop_APS_Delta_temp = 35;
    cal.apsCalibrationOption = 1;
    withDriver(cal, [&](CAutoFocusAD5844* af, Camera&) {
        const float reference = line(cal, 120);
        af->ApsSetZOffsetBottomStop(static_cast<int32_t>(256 * (reference + 5)));
        EXPECT_NEAR(af->APSGetZOffset(), 5 * 256, 2);
        int32_t before = 0, after = 0;
        af->SetAPSRaw(400, 400, 35);
        af->APSDeltaGetPosition(&before, 0, 0, 0, false, true);
        // The stop now reads 8 higher than calibration's: the end-stop offset.
        af->SetRecalibratedApsRawOffsetValue(128, 128, 35, 0, 0, 0, true);
        EXPECT_NEAR(af->ApsEndStopOffset(), 8, 1e-4);
        int32_t a = 0, b = 0, e = 0;
        af->ApsGetZOffsetEstBesc(&a, &b, &e);
        EXPECT_NEAR(a - b, 256 * 8 * cal.APS_Lin_C1, 2);
        EXPECT_NEAR(e, b, 2);  // the system offset is the same reading
        af->APSDeltaGetPosition(&after, 0, 0, 0, false, true);
        EXPECT_NEAR(after, 256 * quad(cal, 400 - 8 - (5 / cal.APS_Lin_C1)), 2);
        EXPECT_NE(after, before);

        const int32_t z0 = af->APSGetFocusOffset();
        af->SetRecalibratedOffsetValue(z0 + 700, true);
        EXPECT_EQ(af->ApsRelativeOffset(), 700);
        EXPECT_TRUE(af->ApsFocusOffsetNew());
        af->SetRecalibratedOffsetValue(300, false);
        EXPECT_EQ(af->FocusOffsetGet(), z0 + 300);
        EXPECT_EQ(af->ApsPflCorrection(), 300);
        EXPECT_EQ(af->ApsRelativeOffset(), 0);
        af->SetRecalibratedOffsetValue(300000, false);
        EXPECT_EQ(af->FocusOffsetGet(), 300000);
        EXPECT_EQ(af->ApsPflCorrection(), 300);  // a whole value replaces the offset only
        af->UseNominalEFL(true);
        sApsCalData back;
        af->APSCalibrationDataGet(&back);
        EXPECT_EQ(back.EFL, 0x40000);
    });
}

// The gravity window: the macro side short of the macro peak by the macro
// chart's lens extension, the infinity side past the laser-linear bottom;
// the clamp window moves between them and the native limits with g.
TEST(AD5844Ranges, GravityWindowsMoveTheClampWindow) {
    sApsCalData cal = fixture();
    cal.fieldCurve.calDistanceMacro_mm = 100;
    cal.infdPeak = 1100, cal.mcupPeak = 1900;
    cal.linear_zLaser_BottomLin = 40 * 256;
    withDriver(cal, [&](CAutoFocusAD5844* af, Camera& c) {
        af->NativeFocusLimitsSet(1000, 2000);
        uint16_t gl = 0, gm = 0;
        af->GravityLimitsGet(&gl, &gm);
        EXPECT_EQ(gl, 1000);  // limiting off: the native limits
        EXPECT_EQ(gm, 2000);
        af->FocusDACLimitingEnable(true);
        af->GravityLimitsGet(&gl, &gm);
        const float e = af->GetNominalEFL() / 65536.0f, x = fabsf(100 * e / (100 - e) - e);
        const float k = cal.vcmSensitivityUmPerMa / 6.8233333f;
        const float m = 1900 - 1000 * x / k - 1100;
        EXPECT_EQ(gm, 2000 - static_cast<int>(m + 0.5f));
        const float o = cubic(cal.aps_vcm_c_mAum, 40 - 25) * 6.8233333f;
        EXPECT_EQ(gl, static_cast<int>(o + 0.5f + 1024));
        struct Row {
            float g;
            int lo, hi;
        };
        const Row rows[] = {{1, gl, 2000}, {-1, 1000, gm}, {0, (gl + 1000) / 2, (gm + 2000) / 2}, {NAN, 0, 0}};
        for (const Row& r : rows) {
            af->MoveToPosition(0);  // the target below every window
            af->UpdateZGravity(r.g, true, true);
            uint16_t lo = 0, hi = 0;
            af->ClampWindowGet(&lo, &hi);
            const int wantLo = r.g == r.g ? r.lo : (gl + 1000) / 2, wantHi = r.g == r.g ? r.hi : (gm + 2000) / 2;
            EXPECT_NEAR(lo, wantLo, 1) << r.g;
            EXPECT_NEAR(hi, wantHi, 1) << r.g;
            EXPECT_EQ(af->CurrentCodeGet(), lo) << r.g;  // the held target moved into the window
            af->IsDeviceActive();
            EXPECT_EQ(c.board.ad5844().reg(0x06) & 0x7FF, (lo - 1024) & 0x7FF) << r.g;
        }
        // The logical map over the window: face up 0 through the infinity
        // side's share; face down 255 from the macro side's.
        af->UpdateZGravity(1, false, true);
        const int p = (gl - 1000) * 256 / 1001, pm = (gm - 1000) * 256 / 1001;
        EXPECT_EQ(af->DoZtoOLMapping(p), 0);
        EXPECT_EQ(af->DoZtoOLMapping(p + 1), 1);
        af->UpdateZGravity(-1, false, true);
        EXPECT_EQ(af->DoZtoOLMapping(0), 0);
        EXPECT_EQ(af->DoZtoOLMapping(pm - 1), pm - 1);
        EXPECT_EQ(af->DoZtoOLMapping(pm), 255);
    });
}

// The velocity mode's hold: zero drive for three calls, then the filtered
// pending code; the gravity-compensated target drives the lens to the
// desired position through the open-loop map, by default where it stands.
TEST(AD5844Ranges, VelocityHoldAndTheGravityCompensatedTarget) {
    const sApsCalData cal = fixture();
    withDriver(cal, [&](CAutoFocusAD5844* af, Camera& c) {
        af->MoveToPositionVelOL(192, 0);
        const int32_t pending = af->PendingVelocityCode();
        EXPECT_EQ(pending, (2048 * 192 >> 8) - 1024);  // the window 0..2047
        EXPECT_EQ(af->DriveGet(), 0);                  // stored, not written
        std::vector<int32_t> drives;
        for (int n = 0; n < 5; ++n) {
            af->APSMaintainDACVelOL();
            drives.push_back(af->DriveGet());
        }
        EXPECT_EQ(drives[0], 0);
        EXPECT_EQ(drives[2], 0);
        EXPECT_NEAR(drives[3], pending, 1);  // a held target filters to itself
        EXPECT_NEAR(drives[4], pending, 1);
        af->IsDeviceActive();
        EXPECT_EQ(c.board.ad5844().reg(0x06) & 0x7FF, static_cast<uint16_t>(drives[4]));

        // Where the open-loop drive of target z puts the lens.
        const auto landing = [&](int32_t z) {
            const float n = af->ApsNeutral(), d = (z - n) / 256;
            const float* m = af->ApsRecentredCurrentMap();
            float sag = 0;
            af->ApsGetGravitySag(&sag);
            const int32_t ref = static_cast<int32_t>(sag + n);  // level: the sag below neutral
            const int32_t code =
                static_cast<int32_t>((m[1] + m[2] * d + m[3] * d * d) * 6.8233333f * static_cast<float>(z - ref) / 256);
            int32_t o = 0;
            af->GetOLTargetPosition(static_cast<int16_t>(code), &o, af->GravityFactor());
            return o;
        };
        for (int32_t want : {30 * 256, 90 * 256, 160 * 256}) {
            af->OLTargetSet(want);
            EXPECT_NEAR(landing(static_cast<int32_t>(af->GetZGCOLTarget())), want, 256) << want;
        }
        // Unset, the desired position is where the last estimate put the lens.
        af->ApsSetRawActuatorValue(500);
        ZIV_scheduler_pause(200000);  // the lens settles up its travel
        int32_t here = 0;
        af->APSDeltaGetPosition(&here, 0, 0, 0, true, false);
        EXPECT_GT(here, 20 * 256);
        EXPECT_NEAR(landing(static_cast<int32_t>(af->GetZGCOLTarget())), here, 256);
    });
}

std::string& gInfo = CapturedInfo();

// The end-stop search's first command: the record's stop pair (the top
// one with the top-stop flag) shifted by the sag drive, whole when asked
// for without a gravity reading, its (1 - g)/2 share with one; near is
// 30 codes off the stop toward the lens's travel, held by the linear code.
TEST(AD5844Ranges, NearEndStopCodesFollowTheSagDrive) {
    sApsCalData cal = fixture();
    cal.Bottom_endStop_DAC = -900, cal.linear_Bottom_Delta_DAC = -850;
    cal.Top_endStop_DAC = 950, cal.linear_Top_Delta_DAC = 900;
    sApsCalData top = cal;
    top.endStopUseTop = 1;
    struct Got {
        int16_t near, stop;
        uint32_t flags;
    };
    Got plain{}, whole{}, known{}, high{};
    float sag = 0;
    auto ask = [](CAutoFocusAD5844* af, bool useGravity) {
        Got g{};
        g.flags = af->ApsGetBzNearEndStop(&g.near, &g.stop, useGravity);
        return g;
    };
    {
        Camera c;
        withDriver(c, cal, [&](CAutoFocusAD5844* af) {
            sag = af->ApsGravitySagDrive();
            plain = ask(af, false), whole = ask(af, true);
            af->UpdateZGravity(0.5f, false);
            known = ask(af, true);
        });
    }
    Camera d;
    withDriver(d, top, [&](CAutoFocusAD5844* af) { high = ask(af, false); });
    ASSERT_GT(fabsf(sag), 40.0f);  // a shift that shows
    EXPECT_EQ(plain.stop, -900);
    EXPECT_EQ(plain.near, -870);
    EXPECT_EQ(plain.flags, 0u);
    EXPECT_EQ(whole.stop, static_cast<int16_t>(-900 + sag));
    EXPECT_EQ(whole.near, static_cast<int16_t>(fminf(-870 + sag, -850 + sag)));
    EXPECT_EQ(known.stop, static_cast<int16_t>(-900 + sag * 0.25f));
    EXPECT_EQ(known.flags, 1u);
    EXPECT_EQ(high.stop, 950);
    EXPECT_EQ(high.near, 920);
}

TEST(AD5844Ranges, LongInformationInItsSections) {
    gInfo.clear();
    withDriver(fixture(), [&](CAutoFocusAD5844* af, Camera&) { static_cast<CObject*>(af)->Info(CaptureInfo); });
    ExpectInOrder(
        gInfo, {"APS: controllers 0/33/18", "macroLimitingMode:             0\n",
                "CAutoFocusAD5844::Ois Calibration Data: \n", "CAutoFocusAD5844::Ois Inner Loop Data: \n",
                "CAutoFocusAD5844::APS Calibration Data: \n", "\n\n\n ************ Delta Calibration ************ \n",
                "***** OIS interaction: Wide \n", "linearGCOLBottom            3840\n",
                "\n\n\n ************ Endstop Clamp ************ \n", "learned top:              115200\n"});
    EXPECT_GT(std::count(gInfo.begin(), gInfo.end(), '\n'), 200);
}

}  // namespace
}  // namespace camtest
