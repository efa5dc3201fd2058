// The stabiliser's factory calibrations over the simulated CS40L60's lens
// shift (a spring-mass plant per axis driven open loop, its resonance, Q
// and stops chosen): what the plant identification and the end-stop
// sweeps measure against the plant's own values, the comparison with the
// module's record, the drive and bias put back, and a motion abort.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/hardware/actuators/cs40l60_driver.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "camera/algorithms/lens/tests/aps_calibration_fixture.h"
#include "camera/algorithms/lens/tests/device_power_log.h"
#include "camera/hardware/actuators/tests/cs40l60_rig.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "camera/hardware/sensors/image_sensor_sim.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/cs40l60_chip.h"
#include "ziv/timer.h"

namespace camtest {
namespace {

constexpr double kPi = 3.141592653589793;

// The module's stabiliser record for the simulated shift: 10 Hall codes
// and 4 drive codes a µm along x and y, the plant at 75 Hz (Q 5), hard
// stops at the 120 µm shift stops.
sOisCalData shiftRecord() {
    sOisCalData o{};
    CApsCalibrationFixture().GetOISCalData(&o);
    o.controllerVersion = 0, o.controllerVersionIL = 30;
    for (int i = 0; i < 2; ++i) {
        o.hToMicrons[i] = 6553, o.micronsToB[i] = 1024;
        o.plantResFreqHz[i] = 75, o.plantResQ[i] = 5;
    }
    o.hardStopPX = o.hardStopPY = 30717, o.hardStopNX = o.hardStopNY = -30717;
    return o;
}

struct VskSensor : CImageSensorSim {
    VskSensor(const sOisCalData& o, const sApsCalData& a)
        : CImageSensorSim("VskSensor", nullptr, nullptr), ois(o), aps(a) {}
    uint32_t OisCalDataGet(void* out) override { return memcpy(out, &ois, sizeof ois), 0; }
    uint32_t ApsCalDataGet(void* out) override { return memcpy(out, &aps, sizeof aps), 0; }
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo* info) override {
        memset(info, 0, sizeof *info);
        strcpy(info->serial, "SN-VASKEL-01");
        return 0;
    }
    float SensorTemperatureReadTrigger() override { return celsius; }
    sOisCalData ois;
    sApsCalData aps;
    float celsius = 30;
};

struct Plant {
    double hz = 75, q = 5, stopUm = 120;
    double crosstalk[5] = {};  // the focus sensor's codes of x, x², y, xy, y² (µm)
    // A wide module's two reference readings (the position sensor's
    // reference positions); module 0 keeps the fixture's.
    uint8_t module = 0;
    float references[2] = {};
    uint32_t chipCode = 11;  // the ISP's chip code (8 is chip 9)
};

struct Outcome {
    int coil[2] = {9, 9};    // the chip's coil drives after the run
    uint16_t mode = 0xFFFF;  // its mode register
    uint32_t apsMode = 0;
    double seconds = 0;      // the run's virtual time
    int peakTarget[2] = {};  // the largest stabiliser targets streamed (1/4 µm)
    unsigned reads = 0;      // the chip's read packets during the run
};

// Section 0's stabiliser targets of a written packet (13 bits signed).
void packetTargets(const std::vector<uint8_t>& f, int* x, int* y) {
    const int ox = (f[3] >> 6 & 1) << 12 | (f[0] >> 4) << 8 | f[1],
              oy = (f[3] >> 5 & 1) << 12 | (f[0] & 0xF) << 8 | f[2];
    *x = ox & 0x1000 ? ox - 0x2000 : ox, *y = oy & 0x1000 ? oy - 0x2000 : oy;
}

// `body(drv)` with a started lens-control driver over an A2 CS40L60 (its
// stabiliser too, unless `withOis` is false) whose module gives `record`.
template <typename Body>
Outcome withVaskel(const Plant& k, Body body, const sOisCalData& record = shiftRecord(), bool withOis = true) {
    Camera c;
    sim::Cs40l60Chip& chip = c.board.fit_cs40l60(0x12A2);
    chip.set_ois_plant(k.hz, k.q);
    chip.set_ois_stops(k.stopUm);
    chip.set_focus_crosstalk(k.crosstalk);
    setChipCode(c, k.chipCode);
    Outcome o;
    c.run(
        [&] {
            Cs40l60Supply supply;
            CSMBusController* smb = Camera::bus(1);
            CAutoFocusCS40L60* cs = CAutoFocusCS40L60::IsAttached(smb, "LensDrv00", nullptr, nullptr, 0);
            ASSERT_TRUE(cs);
            cs->PowerOn();
            sApsCalData aps{};
            CApsCalibrationFixture().GetAPSCalData(&aps, 0);
            if (k.module) {
                aps.cameraModule = k.module;
                aps.oisInterWide_c[0] = k.references[0], aps.oisInterWide_c_M[0] = k.references[1];
            }
            {
                VskSensor sensor(record, aps);
                CLensCtrlDrv drv("LensDrv0", nullptr, cs, withOis ? cs : nullptr, &sensor, nullptr, {nullptr, nullptr},
                                 0, 1000, nullptr);
                drv.Start(false);
                ASSERT_TRUE(drv.Focus()->ApsAvailable());
                const double t0 = IspSeconds();
                const unsigned reads0 = chip.packets_read();
                body(drv, sensor);
                o.seconds = IspSeconds() - t0;
                o.reads = chip.packets_read() - reads0;
                o.apsMode = drv.ApsModeGet();
                o.coil[0] = chip.ois_coil_drive(0), o.coil[1] = chip.ois_coil_drive(1);
                o.mode = chip.reg(sim::Cs40l60Chip::kMode);
                for (const auto& f : chip.packets_written()) {
                    if (f.size() < 5) continue;
                    int t[2];
                    packetTargets(f, &t[0], &t[1]);
                    for (int a = 0; a < 2; ++a) o.peakTarget[a] = std::max(o.peakTarget[a], abs(t[a]));
                }
                drv.Stop();
            }
            delete cs;
            delete smb;
        },
        8000000);
    return o;
}

// The open-loop plant's response at 10 Hz, as the tracking ratio reads it.
double trackingAt10Hz(const Plant& k) {
    const double r = 10 / k.hz;
    return 1 / sqrt((1 - r * r) * (1 - r * r) + r * r / (k.q * k.q));
}

// Resonance, Q and tracking of both axes as the plant has them (on the
// millisecond grid the maths assume); the module's record less them, and
// its flags when the plant is more than 10 Hz or 5 in Q off the record.
TEST(VaskelCal, PlantIdentificationMeasuresTheShiftPlant) {
    const struct {
        Plant plant;
        uint32_t flags;
    } cases[] = {{{75, 5}, 0}, {{90, 3}, kLCVskFrequencyOff}, {{60, 11}, kLCVskFrequencyOff | kLCVskQOff}};
    for (const auto& k : cases) {
        sLCVskIdentCalibration r{};
        r.flags = 0xDEAD;
        const Outcome o =
            withVaskel(k.plant, [&](CLensCtrlDrv& drv, VskSensor&) { ASSERT_EQ(drv.VskIdentCalibration(&r), 0); });
        const float f[2] = {r.frequencyX256 / 256, r.frequencyY256 / 256}, q[2] = {r.qX256 / 256, r.qY256 / 256};
        const float t[2] = {r.trackingX256 / 256, r.trackingY256 / 256};
        const float df[2] = {r.frequencyDiffX256 / 256, r.frequencyDiffY256 / 256},
                    dq[2] = {r.qDiffX256 / 256, r.qDiffY256 / 256};
        for (int a = 0; a < 2; ++a) {
            EXPECT_NEAR(f[a], k.plant.hz, 0.025 * k.plant.hz) << k.plant.hz << " axis " << a;
            EXPECT_NEAR(q[a], k.plant.q, 0.06 * k.plant.q) << k.plant.hz << " axis " << a;
            EXPECT_NEAR(t[a], trackingAt10Hz(k.plant), 0.03) << k.plant.hz << " axis " << a;
            EXPECT_NEAR(df[a], 75 - f[a], 1e-3);
            EXPECT_NEAR(dq[a], 5 - q[a], 1e-3);
        }
        EXPECT_EQ(r.flags, k.flags) << k.plant.hz;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(std::string(r.serial), "SN-VASKEL-01");
        // Drive and bias put back, the APS run mode left at 2; 200 samples
        // at rest, 400 of the step and 400 of the circle, one read each.
        EXPECT_EQ(o.reads, 1000u);
        EXPECT_EQ(o.coil[0], 0);
        EXPECT_EQ(o.coil[1], 0);
        EXPECT_EQ(o.apsMode, 2u);
        EXPECT_NEAR(o.seconds, 1.05, 0.05);
    }
}

// The sweeps end at the shift's stops (the position the chip reads
// there); stops 15 µm in are more than 100 µm off the record's. Each sweep
// ends where the coils saturate (a command past 1020 codes, 255 µm at 4
// codes a µm), not at its end (395 µm).
TEST(VaskelCal, EndStopsAreTheShiftsStops) {
    const struct {
        double stopUm;
        uint32_t flags;
    } cases[] = {{120, 0}, {60, 0}, {15, kLCVskStopOff}};
    for (const auto& k : cases) {
        sLCVskEndStopCalibration r{};
        Plant p;
        p.stopUm = k.stopUm;
        const Outcome o =
            withVaskel(p, [&](CLensCtrlDrv& drv, VskSensor&) { ASSERT_EQ(drv.VskEndStopCalibration(&r), 0); });
        const int32_t want = static_cast<int32_t>(lround(k.stopUm * 10)) * 6553 / 256;
        const int32_t sign[4] = {1, -1, 1, -1};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(r.stop[i], sign[i] * want, 0.01 * want) << k.stopUm << " stop " << i;
            EXPECT_EQ(r.stopDiff[i], sign[i] * 30717 - r.stop[i]);
        }
        EXPECT_EQ(r.flags, k.flags) << k.stopUm;
        EXPECT_EQ(std::string(r.serial), "SN-VASKEL-01");
        EXPECT_EQ(o.coil[0], 0);
        EXPECT_EQ(o.coil[1], 0);
        for (int a = 0; a < 2; ++a) {
            EXPECT_GT(o.peakTarget[a], 1020) << k.stopUm;
            EXPECT_LT(o.peakTarget[a], 1020 + 2 * 1280 / 64) << k.stopUm;
        }
    }
}

// A turn of `rate` rad/s the always-on processor delivers `afterUs` into
// `body`, a still sample before it.
struct Shake {
    CMotionService* motion;
    float rate;
    static void fire(void* self) {
        auto* s = static_cast<Shake*>(self);
        sMotionDataMeta m{};
        m.packetType = 2;
        m.ispTime = m.receivedTime = 2000;
        m.rotateRates[1] = -s->rate;
        s->motion->AddMotionData(&m);
    }
};
template <typename Body>
void withShake(float rate, uint64_t afterUs, Body body) {
    CMotionService motion("Motion", nullptr, 64, 0);
    CMotionService* was = CMotionService::instance;
    CMotionService::instance = &motion;
    sMotionDataMeta still{};
    still.packetType = 2;
    motion.AddMotionData(&still);
    Shake shake{&motion, rate};
    _ziv_timer_call timer{};
    timer.callback = &Shake::fire;
    timer.argument = &shake;
    ZIV_timer_call_after(&timer, afterUs);
    body();
    CMotionService::instance = was;
}

// A turn above 1.2 rad/s during the step (a motion sample the always-on
// processor delivers 400 ms in) ends the identification with the motion
// bit alone, nothing measured, the coils back at 0; a turn of exactly
// 1.2 rad/s does not count.
TEST(VaskelCal, AMotionAbortPutsTheDriveBack) {
    for (float rate : {1.2f, 2.0f}) {
        sLCVskIdentCalibration r{};
        const Outcome o = withVaskel({}, [&](CLensCtrlDrv& drv, VskSensor&) {
            withShake(rate, 400000, [&] { ASSERT_EQ(drv.VskIdentCalibration(&r), 0); });
        });
        if (rate > 1.2f) {
            EXPECT_EQ(r.flags, kLCCalMotion);
            EXPECT_EQ(r.frequencyX256, 0);
            EXPECT_EQ(r.trackingY256, 0);
            EXPECT_LT(o.seconds, 0.7);  // ended after the step
        } else {
            EXPECT_EQ(r.flags, 0u);
            EXPECT_GT(r.frequencyX256, 0);
        }
        EXPECT_EQ(o.coil[0], 0);
        EXPECT_EQ(o.coil[1], 0);
    }
}

// Chip 9 (code 8) switches device 3 off as each stabiliser calibration
// ends, a motion abort included; chip 13 leaves it.
TEST(VaskelCal, OnChip9EachCalibrationEndsWithDevice3Off) {
    for (uint32_t code : {8u, 11u}) {
        Plant p;
        p.chipCode = code;
        const std::vector<unsigned> want = code == 8 ? std::vector<unsigned>{3} : std::vector<unsigned>{};
        const std::function<void(CLensCtrlDrv&)> runs[] = {
            [](CLensCtrlDrv& drv) {
                sLCVskIdentCalibration r{};
                drv.VskIdentCalibration(&r);
            },
            [](CLensCtrlDrv& drv) {
                sLCVskEndStopCalibration r{};
                drv.VskEndStopCalibration(&r);
            },
            [](CLensCtrlDrv& drv) {
                sLCApsVskIntrCalibration r{};
                drv.ApsVskIntrCalibration(&r);
            },
            [](CLensCtrlDrv& drv) {
                sLCVskIdentCalibration r{};
                withShake(2.0f, 400000, [&] { drv.VskIdentCalibration(&r); });
                EXPECT_EQ(r.flags, kLCCalMotion);
            },
        };
        for (size_t i = 0; i < std::size(runs); ++i) {
            std::vector<unsigned> off;
            withVaskel(p, [&](CLensCtrlDrv& drv, VskSensor&) {
                DevicePowerLog supply;
                runs[i](drv);
                off = supply.off;
            });
            EXPECT_EQ(off, want) << "code " << code << " run " << i;
        }
    }
}

// Without a stabiliser only the temperature is judged (the identification
// flags above 65 °C, the end stops outside 0..65); without an APS focus
// actuator the area is left as it was; no area: 1.
TEST(VaskelCal, WithoutAStabiliserOnlyTheTemperature) {
    sLCVskIdentCalibration ident{};
    sLCVskEndStopCalibration cold{};
    withVaskel(
        {},
        [&](CLensCtrlDrv& drv, VskSensor& s) {
            s.celsius = 70;
            ASSERT_EQ(drv.VskIdentCalibration(&ident), 0);
            s.celsius = -5;
            ASSERT_EQ(drv.VskEndStopCalibration(&cold), 0);
            EXPECT_EQ(drv.VskIdentCalibration(nullptr), 1);
            EXPECT_EQ(drv.VskEndStopCalibration(nullptr), 1);
        },
        shiftRecord(), false);
    EXPECT_EQ(ident.flags, kLCCalTemperature);
    EXPECT_EQ(ident.frequencyX256, 0);
    EXPECT_EQ(std::string(ident.serial), "SN-VASKEL-01");
    EXPECT_EQ(cold.flags, kLCCalTemperature);
    EXPECT_EQ(cold.stop[0], 0);
    Camera c;
    c.run([&] {
        CLensCtrlDrv drv("LensDrv0", nullptr, nullptr, nullptr, nullptr, nullptr, {nullptr, nullptr}, 0, 1000, nullptr);
        sLCVskIdentCalibration kept{};
        kept.flags = 0x1234;
        EXPECT_EQ(drv.VskIdentCalibration(&kept), 0);
        EXPECT_EQ(kept.flags, 0x1234u);
    });
}

// The position sensor's crosstalk with the lens shift: a reading that
// moves with x (or with y²) gives that term's coefficient at both focus
// positions and the others near 0; no crosstalk gives none. The spread of
// the position over the circle flags both passes once it passes 10 µm. A
// module without two reference positions gives each pass's own fit.
TEST(VaskelCal, TheIntrinsicCalibrationMeasuresTheSensorsCrosstalk) {
    const struct {
        double crosstalk[5];
        uint8_t module;
        int term;      // the coefficient expected (-1 none)
        double value;  // codes a µm (or a µm²)
        uint32_t flags;
    } cases[] = {{{0, 0, 0, 0, 0}, 13, -1, 0, 0},
                 {{2, 0, 0, 0, 0}, 13, 0, 2, kLCVskPass1Spread | kLCVskPass2Spread},
                 {{0, 0, 0, 0, 0.02}, 13, 4, 0.02, kLCVskPass1Spread | kLCVskPass2Spread},
                 {{2, 0, 0, 0, 0}, 0, 0, 2, kLCVskPass1Spread | kLCVskPass2Spread}};
    for (const auto& k : cases) {
        Plant plant;
        memcpy(plant.crosstalk, k.crosstalk, sizeof plant.crosstalk);
        plant.module = k.module, plant.references[0] = 200, plant.references[1] = 900;
        sLCApsVskIntrCalibration r{};
        r.flags = 0xDEAD;
        const Outcome o =
            withVaskel(plant, [&](CLensCtrlDrv& drv, VskSensor&) { ASSERT_EQ(drv.ApsVskIntrCalibration(&r), 0); });
        for (int t = 0; t < 5; ++t) {
            const double want = t == k.term ? k.value : 0,
                         tolerance = t == k.term ? 0.03 * k.value : 0.01 + 0.01 * k.value;
            EXPECT_NEAR(r.coefA[t], want, tolerance) << "term " << t << " of " << k.term;
            EXPECT_NEAR(r.coefB[t], want, tolerance) << "term " << t << " of " << k.term;
        }
        EXPECT_EQ(r.flags, k.flags) << k.term;
        EXPECT_GT(r.reached256[0], 0);
        EXPECT_EQ(std::string(r.serial), "SN-VASKEL-01");
        EXPECT_EQ(o.coil[0], 0);
        EXPECT_EQ(o.coil[1], 0);
        EXPECT_EQ(o.apsMode, 2u);
    }
}

// A turn during the first pass ends the intrinsic calibration at the
// next motion check with the motion bit alone, nothing fitted, the coils
// back at 0.
TEST(VaskelCal, AMotionAbortEndsTheIntrinsicCalibration) {
    sLCApsVskIntrCalibration r{};
    Plant plant;
    plant.crosstalk[0] = 2;
    const Outcome o = withVaskel(plant, [&](CLensCtrlDrv& drv, VskSensor&) {
        withShake(2.0f, 400000, [&] { ASSERT_EQ(drv.ApsVskIntrCalibration(&r), 0); });
    });
    EXPECT_EQ(r.flags, kLCCalMotion);
    EXPECT_EQ(r.coefA[0], 0);
    EXPECT_EQ(r.reached256[0], 0);
    EXPECT_LT(o.seconds, 1.0);  // the whole run takes 1.7 s
    EXPECT_EQ(o.coil[0], 0);
    EXPECT_EQ(o.coil[1], 0);
}

}  // namespace
}  // namespace camtest
