// The CS40L60's absolute position over its simulated chip: a control
// sample through the chip steps as the direct loop does; the on-chip
// loop's lag; packets round trip through the model in both layouts; the
// record's derived values and the estimate; the closed- and open-loop
// targets, the drive step, the end-stop clamp and group 4's focus words.
#include <gtest/gtest.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camera/foundation/device/camera_utils.h"
#include "camera/algorithms/lens/tests/aps_calibration_fixture.h"
#include "camera/algorithms/lens/aps_model.h"
#include "camera/hardware/actuators/tests/cs40l60_rig.h"
#include "camera/hardware/actuators/tests/open_loop_clamp_cases.h"
#include "camera/algorithms/lens/tests/info_capture.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

sApsCalData fixture() {
    sApsCalData cal;
    CApsCalibrationFixture().GetAPSCalData(&cal, 0);
    return cal;
}

double nowUs() { return static_cast<double>(ClockToMicroSecondConvert(static_cast<uint32_t>(IspTimeCodeGet()))); }

// Holds a 1 ms sample period from `start`.
void nextSample(double start, int k) {
    const double wait = start + 1000.0 * (k + 1) - nowUs();
    if (wait > 0) ZIV_scheduler_pause(static_cast<long>(wait));
}

// The bus's times of one sample, from its start: the read's and the
// drive write's (the chip brings its lens up to date at a transfer's
// start: it samples it there and takes the new drive from there).
struct SampleTimes {
    double readUs, driveUs;
};

// The previous loop: the model on the bare lens, fed its true position,
// with the sampling and drive instants of the bus when given; the lens's
// height at each sample's read.
std::vector<double> directStep(const sApsCalData& cal, const std::vector<SampleTimes>& bus) {
    std::vector<double> out;
    Camera c;
    c.run([&] {
        CApsModelDrv model("ApsModel0", nullptr);
        ASSERT_EQ(model.SetCalibrationData(&cal), 0u);
        model.ResetController();
        sim::LensPlant lens;
        lens.set_drive(0);
        lens.advance(0);
        const double start = lens.position_um();
        const int offset = static_cast<int>(start * 256);
        double at = 0;  // µs into the run
        for (size_t k = 0; k + 1 < bus.size(); ++k) {
            const double t = 1000.0 * static_cast<double>(k);
            lens.advance((t + bus[k].readUs - at) * 1e-6);
            if (k > 0) out.push_back(lens.position_um() - start);
            int drive = 0, ff = 0;
            model.Step(25600, static_cast<int>(lens.position_um() * 256) - offset, &drive, &ff);
            lens.advance((bus[k].driveUs - bus[k].readUs) * 1e-6);
            lens.set_drive(drive);
            at = t + bus[k].driveUs;
        }
        lens.advance((1000.0 * static_cast<double>(bus.size() - 1) + bus.back().readUs - at) * 1e-6);
        out.push_back(lens.position_um() - start);
    });
    return out;
}

// The same controller through the A0 (no on-chip loop): the drive goes
// to the chip's drive register, the position comes back in its read
// packet. Fed the lens's true position, the lens moves as the bare lens
// does under the same sampling; fed the driver's estimate, it ends where
// the estimate says.
TEST(CS40L60Aps, AControlSampleThroughTheChipStepsAsTheDirectLoop) {
    const sApsCalData cal = fixture();
    const size_t n = 100;
    std::vector<double> direct;
    for (bool estimated : {false, true}) {
        uint32_t reset = 9;
        bool loop = true;
        std::vector<double> lensUm, measuredUm;
        std::vector<SampleTimes> times;
        {
            Camera c;
            sim::Cs40l60Chip& chip = c.board.fit_cs40l60(0x12A0);
            withChip(c, &reset, [&](CAutoFocusCS40L60* af) {
                ASSERT_TRUE(af);
                af->APSCalibrationDataSet(&cal);
                CApsModelDrv model("ApsModel0", nullptr);
                ASSERT_EQ(model.SetCalibrationData(&cal), 0u);
                model.ResetController();
                af->ApsSetRawActuatorValue(0);
                ZIV_scheduler_pause(300000);
                int32_t z0 = 0;
                af->APSDeltaGetPosition(&z0, 0, 0, 0, true, false);
                const double start = c.board.lens().position_um();
                const int offset = static_cast<int>(start * 256);
                const double t0 = nowUs();
                for (size_t k = 0; k <= n; ++k) {
                    const double t = t0 + 1000.0 * static_cast<double>(k);
                    SampleTimes st{nowUs() - t, 0};
                    int32_t z = 0;
                    af->APSDeltaGetPosition(&z, 0, 0, 0, true, false);  // the plant moves on at bus events
                    if (k > 0) {
                        lensUm.push_back(c.board.lens().position_um() - start);
                        measuredUm.push_back((z - z0) / 256.0);
                    }
                    if (k == n) {
                        times.push_back(st);
                        break;
                    }
                    const int fed = estimated ? z - z0 : static_cast<int>(c.board.lens().position_um() * 256) - offset;
                    int drive = 0, ff = 0;
                    model.Step(25600, fed, &drive, &ff);
                    st.driveUs = nowUs() - t;  // the chip moves its lens on at a transfer's start
                    af->ApsSetRawActuatorValue(drive);
                    times.push_back(st);
                    nextSample(t0, static_cast<int>(k));
                }
            });
            loop = chip.loop_running();
        }
        ASSERT_EQ(reset, 0u);
        ASSERT_EQ(lensUm.size(), n);
        EXPECT_FALSE(loop);
        if (!estimated) {
            direct = directStep(cal, times);
            ASSERT_EQ(direct.size(), n);
            for (size_t k = 0; k < n; ++k) EXPECT_NEAR(lensUm[k], direct[k], 0.5) << k;
            EXPECT_NEAR(lensUm[n - 1], 100, 1.0);
        } else {
            EXPECT_NEAR(measuredUm[n - 1], 100, 1.0);
            EXPECT_NEAR(lensUm[n - 1], measuredUm[n - 1], 2.5);  // the fixture map's fit
        }
    }
}

// A2's own closed loop (run mode 1, 0x000C) follows the streamed AF
// target as a first-order lag up to the target itself, 100 µm; the
// estimate reads the lens back through the read packet.
TEST(CS40L60Aps, OnChipLoopFollowsTheTargetWithItsLag) {
    const sApsCalData cal = fixture();
    Camera c;
    sim::Cs40l60Chip& chip = c.board.fit_cs40l60(0x12A2);
    uint32_t reset = 9;
    std::vector<double> lens, at, trace;
    double start = 0, target = 0;
    int32_t measured = 0;
    bool loop = false;
    uint16_t mode = 0, ramp = 0;
    withChip(c, &reset, [&](CAutoFocusCS40L60* af) {
        ASSERT_TRUE(af);
        af->APSCalibrationDataSet(&cal);
        ASSERT_EQ(af->SetAPSRunMode(1), 0u);
        mode = chip.reg(sim::Cs40l60Chip::kMode);
        // The closed loop's hand-over: its ramp runs out over 50 reads.
        for (int i = 0; i < 50; ++i) af->APSDeltaGetPosition(nullptr, 0, 0, 0, true, false);
        ramp = af->AfRampGet();
        ZIV_scheduler_pause(100000);
        start = c.board.lens().position_um();
        c.board.lens().set_trace(true);
        int32_t applied = 0;
        af->APSMoveToPosition(100 * 256, &applied);
        target = ((applied + 32) >> 6) / 4.0;
        const double t0 = nowUs();  // the chip brings its lens up to date at a transfer's start
        af->MakeOnChipControllerGainUpdate();
        for (int k = 0; k < 20; ++k) {
            nextSample(t0, k);
            const double t = nowUs();
            af->ParseReadAsyncData(true);  // a read: the chip's lens moves on at bus events
            lens.push_back(c.board.lens().position_um());
            at.push_back((t - t0) * 1e-6);
        }
        af->APSDeltaGetPosition(&measured, 0, 0, 0, true, false);
        loop = chip.loop_running();
        trace = c.board.lens().trace();
        c.board.lens().set_trace(false);
    });
    ASSERT_EQ(lens.size(), 20u);
    // The plant's own trace goes on while the chip's loop holds the lens:
    // a millisecond at a time, rising from where it started to the target.
    ASSERT_GE(trace.size(), 18u);
    EXPECT_NEAR(trace.front(), start, 30);
    for (size_t k = 1; k < trace.size(); ++k) EXPECT_GE(trace[k], trace[k - 1] - 1e-9) << k;
    EXPECT_NEAR(trace.back(), target, 0.3);
    EXPECT_TRUE(loop);
    EXPECT_EQ(mode & ~0x0001, 0x000C);  // the stabiliser's half in base mode
    EXPECT_EQ(ramp, 100);
    EXPECT_NEAR(target, 100, 0.25);  // the packet's quarter micrometre
    for (int k = 0; k < 20; ++k) {
        const double ideal = target + (start - target) * exp(-at[k] / sim::Cs40l60Chip::kLoopTau);
        EXPECT_NEAR(lens[k], ideal, 0.05) << k;
    }
    EXPECT_NEAR(lens.back(), 100, 0.3);
    EXPECT_NEAR(lens.back(), target, 0.01);
    EXPECT_NEAR(measured / 256.0, target, 2.0);  // the fixture map's fit
}

// Write packets of both layouts through the model: the AF target's 13
// signed bits and the drive scale arrive as sent; the read packet's
// focus sample is the lens's Hall reading.
TEST(CS40L60Aps, PacketsRoundTripThroughTheModel) {
    const struct {
        uint16_t revision;
        uint32_t bytes;
    } revisions[] = {{0x12A1, 17}, {0x12A2, 9}};
    const int16_t targets[] = {0, 1, 400, -1, -4096, 4095, 0x0ABC - 0x1000};
    const int16_t scales[] = {0, 0x1234, -2, 0x7FFF};
    for (const auto& r : revisions) {
        Camera c;
        sim::Cs40l60Chip& chip = c.board.fit_cs40l60(r.revision);
        uint32_t reset = 9;
        std::vector<int> got, scaleGot;
        std::vector<std::pair<float, int16_t>> reads;
        withChip(c, &reset, [&](CAutoFocusCS40L60* af) {
            ASSERT_TRUE(af);
            EXPECT_EQ(af->WritePacketLengthGet(), r.bytes);
            for (size_t i = 0; i < sizeof targets / sizeof targets[0]; ++i) {
                af->WriteRecord().afTarget = targets[i];
                af->WriteRecord().afDriveScale = scales[i % 4];
                af->MakeOnChipControllerGainUpdate();
                ZIV_scheduler_pause(1000);  // the queued packet goes out
                got.push_back(chip.af_target());
                scaleGot.push_back(chip.drive_scale());
            }
            for (int drive : {-600, 0, 700}) {
                af->ApsSetRawActuatorValue(drive);
                ZIV_scheduler_pause(200000);
                af->ParseReadAsyncData(true);
                reads.emplace_back(af->FocusSample(), c.board.lens().hall());
            }
        });
        ASSERT_EQ(got.size(), sizeof targets / sizeof targets[0]);
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i], targets[i]) << r.revision << " " << i;
            EXPECT_EQ(scaleGot[i], scales[i % 4]) << r.revision << " " << i;
        }
        ASSERT_EQ(reads.size(), 3u);
        for (const auto& p : reads) EXPECT_EQ(p.first, p.second) << r.revision;
        // Every packet is the layout's length.
        for (const auto& f : chip.packets_written()) EXPECT_EQ(f.size(), r.bytes) << r.revision;
    }
}

// A driver off the bus: the record's arithmetic needs no chip.
template <typename Body>
void withDriver(Body body) {
    Camera c;
    c.run([&] {
        const uint16_t id[3] = {0x0040, 0xA600, 0x12A0};
        CAutoFocusCS40L60_A0 af("LensDrv00", nullptr, nullptr, id);
        body(af);
    });
}

float cubic(const float* c, double x) { return static_cast<float>(c[0] + x * (c[1] + x * (c[2] + x * c[3]))); }

TEST(CS40L60Aps, CalibrationDerivesItsWorkingValues) {
    sApsCalData cal = fixture();
    cal.EFL = 0;
    cal.vcmSagUm = 0;
    cal.cameraModule = 73;  // wide for the heights only
    cal.oisInterWide_c[0] = 300, cal.oisInterWide_c_M[0] = 700;
    cal.oisInterWide_c[1] = 0.5f, cal.oisInterWide_c_M[1] = 0.25f;
    withDriver([&](CAutoFocusCS40L60& af) {
        af.APSCalibrationDataSet(&cal);
        sApsCalData back{};
        af.APSCalibrationDataGet(&back);
        EXPECT_EQ(back.EFL, 277970);
        EXPECT_FLOAT_EQ(back.EFL_Model_Temp_COE, 0.8f);
        const auto& d = af.ApsDerived();
        EXPECT_EQ(d.sag, 11008);  // no sag in the record: 43 µm
        EXPECT_EQ(d.neutral, static_cast<int32_t>(cal.aps_vcm_c_ummA[0] * 256));
        // The heights are the raw estimates at the wide set's first values.
        EXPECT_NEAR(d.heightN / 256.0, cubic(cal.APS_Delta_C, 300), 0.01);
        EXPECT_NEAR(d.heightM / 256.0, cubic(cal.APS_Delta_C, 700), 0.01);
        EXPECT_EQ(af.ModuleGroupGet(), 2u);  // the coefficients are the defaults
        EXPECT_EQ(af.ModuleGroupGet(true), 0u);
        const double o = d.neutral / 256.0;
        EXPECT_NEAR(d.d[0], cubic(cal.aps_vcm_c_mAum, o), 1e-5);
        EXPECT_NEAR(d.d[1], cal.aps_vcm_c_mAum[1] + 2 * cal.aps_vcm_c_mAum[2] * o + 3 * cal.aps_vcm_c_mAum[3] * o * o,
                    1e-5);
        EXPECT_NEAR(d.sagDac, -6.8233333 * cubic(cal.aps_vcm_c_mAum, o + 2 * 43.0), 1e-3);
        EXPECT_EQ(af.ApsGetNeutralPositionValue(true), d.neutral);  // no gravity yet
        af.UpdateZGravity(0.0f, true);
        EXPECT_EQ(af.ApsGetNeutralPositionValue(true), d.neutral + 11008);
        EXPECT_NEAR(d.ilGain[1], 2 * cal.APS_Delta_C[2] / (cal.APS_Lin_C1 * cal.APS_Lin_C1), 1e-9);
    });
    cal = fixture();
    cal.vcmSagUm = -30;
    cal.aps_vcm_c_ummA[0] = cal.aps_vcm_c_ummA[1] = 0;
    cal.pAps_B_zPos = 60;
    withDriver([&](CAutoFocusCS40L60& af) {
        af.APSCalibrationDataSet(&cal);
        sApsCalData back{};
        af.APSCalibrationDataGet(&back);
        EXPECT_EQ(af.ApsDerived().sag, 15 * 256);
        EXPECT_EQ(af.ApsDerived().neutral, 60 * 256);
        EXPECT_FLOAT_EQ(back.aps_vcm_c_ummA[0], 60);
        EXPECT_FLOAT_EQ(back.aps_vcm_c_ummA[1], cal.vcmSensitivityUmPerMa);
    });
}

// The estimate against the record's formula at three samples and two
// temperatures; the coil-field factor by the module's drive limits.
TEST(CS40L60Aps, EstimateFollowsTheRecordsFormula) {
    sApsCalData cal = fixture();
    cal.beta_Delta = 0.8f, cal.rho_Delta = 0.002f;
    cal.APS_Delta_A1 = 0.01f, cal.APS_Delta_A2 = 1e-4f, cal.APS_Delta_A3 = 1e-7f;
    cal.APS_Delta_C[3] = 2e-9f;
    cal.cameraModule = 13;  // wide
    cal.Bz_emCoupling_n_Delta = 0.01f, cal.Bz_emCoupling_p_Delta = 0.03f;
    withDriver([&](CAutoFocusCS40L60& af) {
        af.APSCalibrationDataSet(&cal);
        for (int a : {200, 500, 900})
            for (float t : {35.0f, 52.5f}) {
                af.SetAPSRaw(static_cast<int16_t>(a), static_cast<int16_t>(a + 3), t);
                int32_t z = 0;
                af.APSDeltaGetPosition(&z, 0, 0, 0, false, false);
                const double s = (2 * a + 3) / 2, dT = t - cal.ApsInitialTemp_Delta, m = s - cal.beta_Delta * dT;
                const float* q = cal.APS_Delta_C;
                const double w = q[0] + q[1] * m + q[2] * m * m;
                const double x =
                    m - dT * cal.rho_Delta *
                            (cal.APS_Delta_A1 * w + cal.APS_Delta_A2 * w * w + cal.APS_Delta_A3 * w * w * w);
                EXPECT_NEAR(z / 256.0, cubic(q, x), 0.01) << a << " " << t;
                int32_t corr = 0;
                af.APSDeltaGetTempCorrZ(&corr);
                EXPECT_NEAR(corr / 256.0, x, 0.01) << a << " " << t;
                EXPECT_NEAR(af.APSGetLastZFeedbackValue() / 256.0, cal.APS_Lin_C0 + cal.APS_Lin_C1 * x, 0.01);
                EXPECT_FALSE(af.RawInputMode());  // one estimate, then the chip's values again
            }
        EXPECT_FLOAT_EQ(af.ApsBzCorrection(-500), 0.01f * -500);
        EXPECT_FLOAT_EQ(af.ApsBzCorrection(900), 0.03f * 900);
        EXPECT_NEAR(af.ApsBzCorrection(224), (0.01f + 0.5f * 0.02f) * 224, 1e-4);
    });
}

// The metadata sample holds each term of the last estimate: the
// interaction blended between the dual heights by the previous height, the
// coil-field term at the drive, the offsets, the heights handed out. A
// calibration point taken after it leaves it standing.
TEST(CS40L60Aps, MetadataSampleHoldsTheEstimatesTerms) {
    sApsCalData cal = fixture();
    cal.cameraModule = 13;  // wide
    cal.beta_Delta = 0.5f;
    cal.oisInterWide_c[0] = 300, cal.oisInterWide_c_M[0] = 700;
    cal.oisInterWide_c[1] = 0.4f, cal.oisInterWide_c_M[1] = 0.1f;
    cal.oisInterWide_c[2] = 0.002f, cal.oisInterWide_c_M[2] = 0.006f;
    cal.Bz_emCoupling_n_Delta = 0.01f, cal.Bz_emCoupling_p_Delta = 0.03f;
    withDriver([&](CAutoFocusCS40L60& af) {
        CAutoFocusApsMetaDataSample first, m;
        memset(&first, 0x5A, sizeof first);
        af.APSInternalDataGet(&first);
        EXPECT_EQ(first.z, 0);  // no sample yet
        EXPECT_EQ(first.oisZShift, 0);
        af.APSInternalDataGet(nullptr);
        af.APSCalibrationDataSet(&cal);
        af.ApsSetZOffsetEst(10);                // µm
        af.ApsSetRawActuatorValueManual(-600);  // at or below the low drive limit: the n coupling
        const double N = af.ApsDerived().heightN / 256.0, M = af.ApsDerived().heightM / 256.0;
        const int16_t a = 520, b = 527;
        const float t = 41;
        int32_t z = 0;
        af.SetAPSRaw(a, b, t);
        af.APSDeltaGetPosition(&z, 0, 0, 0, false, false);
        af.APSInternalDataGet(&first);
        af.SetAPSRaw(a, b, t);
        af.APSDeltaGetPosition(&z, 20 * 256, 0, 0, false, false);
        af.APSInternalDataGet(&m);
        const double r = std::clamp((first.z / 256.0 - N) / (M - N), 0.0, 1.0);
        const double k0 = 0.4 + r * (0.1 - 0.4), k1 = 0.002 + r * (0.006 - 0.002);
        const double inter = (k0 + 20 * k1) * 20, bz = 0.01 * -600, oe = 10 / cal.APS_Lin_C1;
        const double sample = (a + b) / 2, dT = t - cal.ApsInitialTemp_Delta;
        const double mm = sample - inter - bz - af.EndStopOffset() - oe - cal.beta_Delta * dT;
        EXPECT_NEAR(m.interRatio / 256.0, r, 2.0 / 256);
        EXPECT_NEAR(m.inter / 256.0, inter, 0.02);
        EXPECT_NEAR(m.bz / 256.0, bz, 0.01);
        EXPECT_EQ(m.oisDrive, 0);
        EXPECT_NEAR(m.oeOffset / 256.0, oe, 0.01);
        EXPECT_EQ(m.bescOffset, 0);  // no bottom-stop offset taken
        EXPECT_NEAR(m.endStopOffset / 256.0, af.EndStopOffset(), 0.01);
        EXPECT_NEAR(m.m / 256.0, mm, 0.05);
        int32_t corr = 0;
        af.APSDeltaGetTempCorrZ(&corr);
        EXPECT_NEAR(m.x, corr, 1);
        EXPECT_EQ(m.z, af.CurrentZ());
        EXPECT_EQ(m.feedback, z);
        EXPECT_EQ(m.linearZ, af.APSGetLastZFeedbackValue());
        int32_t ol = 0;
        af.GetOLTargetPosition(-600, &ol, 1.0f);
        EXPECT_EQ(m.olPredicted, ol);
        EXPECT_EQ(m.gravityZ, 256);
        EXPECT_EQ(m.sample, static_cast<int32_t>(sample * 256));
        EXPECT_EQ(m.temperature, 41 * 256);
        EXPECT_EQ(m.afDrive, -600);
        EXPECT_EQ(m.oisZHeight, 0);
        af.APSCalibrationDataSet(&cal);  // raw calibration points are no lens sample
        CAutoFocusApsMetaDataSample after;
        af.APSInternalDataGet(&after);
        EXPECT_EQ(memcmp(&after, &m, sizeof m), 0);
    });
}

// The interaction values by module group: wide and tele answer their own
// set, any other module (73 among them) leaves the outputs alone.
TEST(CS40L60Aps, InteractionValuesByModuleGroup) {
    sApsCalData cal = fixture();
    for (int i = 0; i < 6; ++i) {
        cal.oisInterWide_c[i] = 1.0f + i, cal.oisInterWide_c_M[i] = 11.0f + i;
        cal.oisInterTele_c[i] = 21.0f + i, cal.oisInterTele_c_M[i] = 31.0f + i;
    }
    const struct {
        uint8_t module;
        float a0, b0;
    } rows[] = {{13, 1, 11}, {88, 1, 11}, {14, 21, 31}, {72, 21, 31}, {73, -1, -1}, {1, -1, -1}};
    for (const auto& row : rows) {
        cal.cameraModule = row.module;
        withDriver([&](CAutoFocusCS40L60& af) {
            af.APSCalibrationDataSet(&cal);
            float a[6], b[6];
            std::fill(a, a + 6, -1.0f), std::fill(b, b + 6, -1.0f);
            af.APSVskCalibrationDataGet(a, b);
            for (int i = 0; i < 6; ++i) {
                EXPECT_FLOAT_EQ(a[i], row.a0 < 0 ? -1 : row.a0 + i) << int{row.module} << " " << i;
                EXPECT_FLOAT_EQ(b[i], row.b0 < 0 ? -1 : row.b0 + i) << int{row.module} << " " << i;
            }
            af.APSVskCalibrationDataGet(a, nullptr);
        });
    }
}

// The closed-loop guard: a drive held at its end keeps the lens where the
// filter says; below 1012.77 the target stands. Targets clamp to the
// record's stops; the drive step of a height step; the top-end buffer.
TEST(CS40L60Aps, TargetsGuardsAndDriveSteps) {
    sApsCalData cal = fixture();
    withDriver([&](CAutoFocusCS40L60& af) {
        af.APSCalibrationDataSet(&cal);
        const int32_t top = static_cast<int32_t>(cal.aps_topEndStop_zPos * 256);
        for (int drive : {1023, 1012}) {
            af.ApsSetRawActuatorValueManual(drive);
            int32_t applied = 0;
            for (int i = 0; i < 40; ++i) af.APSMoveToPosition(top - 256, &applied);
            if (drive == 1023) EXPECT_LT(applied, top - 256) << drive;  // the filtered feedback
            else EXPECT_EQ(applied, top - 256) << drive;
        }
        int32_t applied = 0;
        af.ApsSetRawActuatorValueManual(0);
        af.APSMoveToPosition(top + 10000, &applied);
        EXPECT_EQ(applied, top);
        EXPECT_EQ(af.WriteRecord().afTarget, (top + 32) >> 6);
        af.APSMoveToPosition(-100000, &applied);
        EXPECT_EQ(applied, static_cast<int32_t>(cal.aps_bottomEndStop_zPos * 256));
        // Past either end of the search range the open-loop map goes on
        // along the cubic's tangent there.
        const float* u = cal.aps_vcm_c_ummA;
        auto slope = [&](double i) { return u[1] + 2 * u[2] * i + 3 * u[3] * i * i; };
        for (int16_t dac : {int16_t{-200}, int16_t{1200}, int16_t{1800}}) {
            const double end = dac < 0 ? cal.linear_Bottom_Delta_DAC : cal.linear_Top_Delta_DAC, i = end / 6.8233333;
            const double want = (cubic(u, i) + (dac - end) / 6.8233333 * slope(i)) * 256;
            int32_t z = 0;
            af.GetOLTargetPosition(dac, &z, 1);
            EXPECT_NEAR(z, std::clamp(want, cal.aps_bottomEndStop_zPos * 256.0, cal.aps_topEndStop_zPos * 256.0), 2)
                << dac;
        }
        // Open loop: relative to the neutral position.
        af.APSMoveToPositionOL(af.ApsDerived().neutral + 25600, &applied);
        EXPECT_EQ(af.WriteRecord().afTarget, (25600 + 32) >> 6);
    });
    // A unit slope: a step of h/256 µm is 6.8233333·h/256 codes.
    cal = fixture();
    const float mAum[4] = {0, 1, 0, 0};
    for (int i = 0; i < 4; ++i) cal.aps_vcm_c_mAum[i] = mAum[i];
    withDriver([&](CAutoFocusCS40L60& af) {
        af.APSCalibrationDataSet(&cal);
        const struct {
            int32_t step;
            int16_t dac;
        } rows[] = {{-38362, -1022}, {-38395, -1023}, {187600, 1023}, {256, 6}, {0, 0}};
        for (const auto& r : rows) {
            int16_t dac = 7;
            af.APSPositionToDAC(20000 + r.step, 20000, &dac);
            EXPECT_EQ(dac, r.dac) << r.step;
        }
        const struct { int32_t a, buffer; } buffers[] = {{15360, 20480}, {-5119, 1}, {-5120, 0}, {0, 5120}};
        for (const auto& b : buffers) {
            af.TopEndSet(100000, 0, 0);
            int32_t out = 0;
            af.APSEndStopClampCompute(100000 - b.a, 0, &out);  // the commanded height
            af.ApsTopEndDynamicBufferAdj();
            EXPECT_EQ(af.TopEndBufferGet(), b.buffer) << b.a;
        }
    });
}

// The take-over hands the focus base the factory data's focus error (the
// mean of the macro and infinity errors, ×256, when the record marks it
// valid) and the focal length's temperature variation, which the AF
// assist reads at its start.
TEST(CS40L60Aps, TheTakeOverGivesTheBaseThePflErrorAndTheVariation) {
    for (uint8_t valid : {1, 0}) {
        sApsCalData cal = fixture();
        cal.pflErrorFdrValid = valid, cal.pflErrorMacroUm = 3, cal.pflErrorInfUm = 5;
        cal.dBFLdTVariationPct = 12;
        cal.dBFLdTOverride = 0, cal.EFL_Model_Temp_COE = 0.5f, cal.EFL = 277970;  // an EFL: no default
        withDriver([&](CAutoFocusCS40L60& af) {
            af.APSCalibrationDataSet(&cal);
            EXPECT_EQ(af.PflErrorFdr(), valid ? (3 + 5) * 256 * 0.5f : 0.0f);
            float coe = 0, variation = 0;
            af.GetEFLTemperatureCoe(&coe, &variation);
            EXPECT_EQ(coe, 0.5f);
            EXPECT_EQ(variation, 12.0f);
        });
    }
}

// The host's focus offset: relative to the focus offset, absolute added
// to it (and kept as the PFL correction) or, past ±256000, replacing it;
// the nominal focal length in place of the record's.
TEST(CS40L60Aps, TheHostsFocusOffsetAndTheNominalFocalLength) {
    const sApsCalData cal = fixture();
    withDriver([&](CAutoFocusCS40L60& af) {
        af.APSCalibrationDataSet(&cal);
        const int32_t z0 = af.APSGetFocusOffset();
        af.SetRecalibratedOffsetValue(z0 + 700, true);
        EXPECT_EQ(af.RelativeOffsetGet(), 700);
        EXPECT_TRUE(af.FocusOffsetNew());
        af.SetRecalibratedOffsetValue(300, false);
        EXPECT_EQ(af.FocusOffsetGet(), z0 + 300);
        EXPECT_EQ(af.PflCorrectionGet(), 300);
        EXPECT_EQ(af.RelativeOffsetGet(), 0);
        af.SetRecalibratedOffsetValue(300000);
        EXPECT_EQ(af.FocusOffsetGet(), 300000);
        EXPECT_EQ(af.PflCorrectionGet(), 300);
        af.UseNominalEFL(true);
        sApsCalData back;
        af.APSCalibrationDataGet(&back);
        EXPECT_EQ(back.EFL, 0x40000);
    });
}

// The DAC limits' infinity side from the laser-linear bottom, or from the
// linear range's bottom ("linearBottom") when the record has no laser
// value: i = the current cubic at 25 µm below it in codes, o = i + 1023.
TEST(CS40L60Aps, TheInfinityLimitTakesTheLinearBottomWithoutALaserValue) {
    for (int32_t laser : {0, 40 * 256}) {
        sApsCalData cal = fixture();
        cal.linear_zLaser_BottomLin = laser;
        cal.fieldCurve.calDistanceMacro_mm = 100;
        withDriver([&](CAutoFocusCS40L60& af) {
            af.APSCalibrationDataSet(&cal);
            const int32_t h = laser != 0 ? laser : af.ApsDerived().linear[0];
            ASSERT_NE(h, 0);
            double i = cubic(cal.aps_vcm_c_mAum, h / 256.0 - 25) * 6.8233333;
            if (cal.linear_Bottom_Delta_DAC != 0 && cal.linear_Bottom_Delta_DAC < i) i = cal.linear_Bottom_Delta_DAC;
            const int o = static_cast<int>(i + 0.5 + 1023);
            uint16_t inf = 0, mac = 0;
            af.DacLimitsGet(&inf, &mac);
            EXPECT_EQ(inf, std::clamp(o, 0, 2047)) << laser;
        });
    }
}

// The open-loop map's clamp indication: 1 held at the bottom stop; inside
// the search range at or below the laser-linear middle, 1 for g >= -0.25,
// 2 below; else 0. Codes are taken after the sag drive's share.
TEST(CS40L60Aps, OpenLoopMapsClampIndication) {
    for (const OpenLoopClampCase& r : kOpenLoopClampCases) {
        sApsCalData cal = fixture();
        cal.linear_zLaser_BottomLin = 0, cal.linear_zLaser_TopLin = r.laserTop;
        withDriver([&](CAutoFocusCS40L60& af) {
            af.APSCalibrationDataSet(&cal);
            const float sag = af.ApsDerived().sagDac;
            const auto dac = static_cast<int16_t>(lroundf(r.code + (1 - r.g) * 0.5f * sag));
            int32_t z = 0;
            af.GetOLTargetPosition(dac, &z, r.g);
            EXPECT_EQ(af.OLClampIndication(), r.want) << r.code << " g " << r.g << " top " << r.laserTop;
            af.GetOLTargetPosition(500, &z, 1);
            af.GetOLTargetPosition(1010, &z, 1);
            EXPECT_EQ(af.OLClampIndication(), 0) << "each map clears it first";
        });
    }
}

// The gravity-compensated open-loop target taken on a switch to the backup
// mode: the target whose drive (the neutral-relative cubic) the open-loop
// map lands where the lens stands, not 0.
TEST(CS40L60Aps, TheGravityCompensatedTargetHoldsThePresentPosition) {
    const sApsCalData cal = fixture();
    withDriver([&](CAutoFocusCS40L60& af) {
        af.APSCalibrationDataSet(&cal);
        const auto& der = af.ApsDerived();
        for (int a : {150, 400, 700}) {
            af.SetAPSRaw(static_cast<int16_t>(a), static_cast<int16_t>(a), 35);
            int32_t here = 0;
            af.APSDeltaGetPosition(&here, 0, 0, 0, false, false);
            const int32_t z = static_cast<int32_t>(af.GetZGCOLTarget());
            const double e = (z - der.neutral) / 256.0;  // level: the reference is the neutral position
            const double dac = (der.d[1] + der.d[2] * e + der.d[3] * e * e) * 6.8233333 * (z - der.neutral) / 256;
            int32_t lands = 0;
            af.GetOLTargetPosition(static_cast<int16_t>(dac), &lands, 1);
            EXPECT_NEAR(lands, here, 64) << a << ": target " << z;
            EXPECT_NE(z, 0) << a;
        }
    });
}

// Off, the clamp holds the target to the record's stops; on, a lens that
// rests 10 µm above a still low target teaches the bottom stop, once.
TEST(CS40L60Aps, EndStopClampLearnsTheBottomOnce) {
    sApsCalData cal = fixture();
    cal.aps_bottomEndStop_zPos = -50;
    withDriver([&](CAutoFocusCS40L60& af) {
        af.APSCalibrationDataSet(&cal);
        int32_t out = 0;
        af.APSEndStopClampCompute(-100 * 256, 0, &out);
        EXPECT_EQ(out, -50 * 256);
        EXPECT_EQ(af.EndStopBottomGet(), -25600);
        af.setEndStopClampFlag(true);
        std::vector<int32_t> outs;
        for (int i = 0; i < 120; ++i) {
            af.APSEndStopClampCompute(5000, 5000 + 2560, &out);
            outs.push_back(out);
        }
        const int32_t learnt = af.EndStopBottomGet();
        EXPECT_NEAR(learnt, 5000 + 2560 + 2560, 4);  // the resting height and 10 µm
        EXPECT_EQ(outs[59], 5000);                   // nothing before the window's count
        EXPECT_EQ(outs.back(), learnt);              // the target is held above the stop
        for (int i = 0; i < 200; ++i) af.APSEndStopClampCompute(2000, 2000 + 3000, &out);
        EXPECT_EQ(af.EndStopBottomGet(), learnt);
        EXPECT_EQ(af.EndStopTopGet(), 115200);
    });
}

// Group 4's focus words at a mode change; with mode bit 2 the drive scale
// starts at 0 and rises 2 % a sample.
TEST(CS40L60Aps, ModeChangeWritesTheFocusWordsAndRampsTheDriveScale) {
    const sApsCalData cal = fixture();
    Camera c;
    sim::Cs40l60Chip& chip = c.board.fit_cs40l60(0x12A2);
    uint32_t reset = 9;
    uint16_t regs[3] = {};
    std::vector<uint16_t> ramp;
    std::vector<int16_t> scales;
    int32_t neutral = 0;
    withChip(c, &reset, [&](CAutoFocusCS40L60* af) {
        ASSERT_TRUE(af);
        af->APSCalibrationDataSet(&cal);
        neutral = af->ApsGetNeutralPositionValue(true);
        ASSERT_EQ(af->SetAPSRunMode(2), 0u);  // 0x0028
        for (int i = 0; i < 3; ++i) regs[i] = chip.reg(static_cast<uint16_t>(0x0022 + i));
        ASSERT_EQ(af->SetAPSRunMode(1), 0u);  // 0x000C: bit 2
        EXPECT_EQ(chip.reg(0x0024), 0);
        for (int i = 0; i < 52; ++i) {
            af->APSDeltaGetPosition(nullptr, 0, 0, 0, true, false);
            ramp.push_back(af->AfRampGet());
            scales.push_back(af->WriteRecord().afDriveScale);
        }
    });
    EXPECT_EQ(regs[0], static_cast<uint16_t>((neutral + 32) >> 6));
    EXPECT_EQ(regs[1], static_cast<uint16_t>(lroundf(cal.APS_Delta_C[1] * 2048)));
    EXPECT_EQ(regs[2], static_cast<uint16_t>(lroundf(cal.vcmSensitivityMaPerUm * 6.8233333f * 2048)));
    ASSERT_EQ(ramp.size(), 52u);
    for (size_t k = 0; k < 50; ++k) EXPECT_EQ(ramp[k], 2 * (k + 1)) << k;
    EXPECT_EQ(ramp[51], 100);
    EXPECT_LT(scales[0], scales[49] / 40);
    EXPECT_GT(scales[0], 0);
}

// The faces: without an end-stop limit code the record's quadratic solved
// for the bottom reference (and with the sag drive's share for face
// down); with one, the linear map of the reading at −1022. The bottom
// stop's offset against them, weighted by gravity once it is known.
TEST(CS40L60Aps, FacesAndTheBottomStopOffset) {
    sApsCalData cal = fixture();
    cal.endstop_Srl_Delta = 40;
    cal.Bottom_endStop_DAC = -900;
    cal.aps_bottomEndStop_zPos = -5;
    cal.endStopAverageFaces = 1;
    withDriver([&](CAutoFocusCS40L60& af) {
        af.APSCalibrationDataSet(&cal);
        const auto& d = af.ApsDerived();
        const float* q = cal.APS_Delta_C;
        auto solves = [&](float face, double rhs) {
            const double r = (face - cal.APS_Lin_C0) / cal.APS_Lin_C1;
            return q[0] + q[1] * r + q[2] * r * r - rhs;
        };
        const double D = d.bottomRef / 256.0 - cal.aps_bottomEndStop_zPos;
        EXPECT_NEAR(d.bottomRef / 256.0, cubic(q, 40), 0.01);
        EXPECT_NEAR(solves(d.faceUp, D), 0, 1e-3);
        const double share = d.sagDac * cal.aps_bottomEndStop_zPos / -(cal.Bottom_endStop_DAC + 1023);
        EXPECT_NEAR(solves(d.faceDown, D + share), 0, 1e-3);
        EXPECT_NE(d.faceUp, d.faceDown);
        af.ApsSetZOffsetBottomStop(30 * 256);
        const double mean = (d.faceUp + d.faceDown) / 2;
        EXPECT_NEAR(af.APSGetZOffset(), (30 - mean) * 256, 2);
        af.UpdateZGravity(0.5f, true);
        af.ApsSetZOffsetBottomStop(30 * 256);
        EXPECT_NEAR(af.APSGetZOffset(), (30 - (0.75 * d.faceUp + 0.25 * d.faceDown)) * 256, 2);
    });
    cal.endStopLimitCode = 300;
    withDriver([&](CAutoFocusCS40L60& af) {
        af.APSCalibrationDataSet(&cal);
        EXPECT_NEAR(af.ApsDerived().faceUp, cal.APS_Lin_C0 + cal.APS_Lin_C1 * 300, 1e-3);
    });
}

std::string& gInfo = CapturedInfo();

TEST(CS40L60Aps, LongInformationInItsSections) {
    gInfo.clear();
    const sApsCalData cal = fixture();
    withDriver([&](CAutoFocusCS40L60& af) {
        af.APSCalibrationDataSet(&cal);
        static_cast<CObject&>(af).Info(CaptureInfo);
    });
    char neutral[64];
    snprintf(neutral, sizeof neutral, "%-28s%10ld\n", "neutral pos", static_cast<long>(cal.aps_vcm_c_ummA[0] * 256));
    ExpectInOrder(gInfo,
                  {"macroLimitingMode:", "CAutoFocusCS40L60::Ois Calibration Data: \n",
                   "CAutoFocusCS40L60::APS Calibration Data: \n", neutral,
                   "\n\n\n ************ Delta Calibration ************ \n", "***** Focus Search \n",
                   "\n\n\n ************ NTC Temp************ \n", "\n\n\n ************ Endstop Clamp ************ \n",
                   "Top End-Stop                    115200\n"});
}

}  // namespace
}  // namespace camtest
