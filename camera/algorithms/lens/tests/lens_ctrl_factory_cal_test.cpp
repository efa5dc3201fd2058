// The factory calibrations of the focus actuator. The field calibration
// over a scripted chip whose sensor sees the lens leave its end stop at a
// chosen drive: the sweep's range by module, the edge it finds (bounded
// to its readings), the offsets it applies, the running gravity fit
// seeded from an empty history and the host's record given back. The
// plant identification over the simulated lens (a second-order plant of
// a chosen resonance and Q) through the AD5844: what it measures, the
// step by module, and a motion abort that still puts drive and bias back.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "camera/foundation/device/focus_device.h"
#include "camera/foundation/device/nv_storage.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "camera/algorithms/lens/tests/aps_calibration_fixture.h"
#include "camera/algorithms/lens/tests/device_power_log.h"
#include "camera/algorithms/lens/tests/lens_ctrl_rig.h"
#include "camera/tests/camera_rig.h"
#include "framework/statemachine/fsm.h"

namespace camtest {
namespace {

sApsCalData moduleRecord() {
    sApsCalData a{};
    CApsCalibrationFixture().GetAPSCalData(&a, 0);
    return a;
}

// A focus chip whose lens rests on its stop below drive `edge` and rises
// 0.5 sensor codes a drive code above it; both sensor channels see it.
struct SweepChip : CAutoFocusDevice {
    SweepChip() : CAutoFocusDevice("SweepChip", nullptr, 0, nullptr) { ApsAvailableSet(true); }
    uint32_t MoveToPosition(uint16_t) override { return 0; }
    void ApsSetRawActuatorValue(int32_t d) override {
        if (d != drive || drives.empty()) drives.push_back(d);
        drive = d;
        if (onDrive) onDrive(d);
    }
    std::function<void(int32_t)> onDrive;
    void ParseReadAsyncData(bool now) override { reads += now ? 1 : 0; }
    void ApsGetRawSensorMeasurement(int16_t* w, int16_t* e, int32_t*, bool) const override {
        const int32_t v = stop + (drive > edge ? (drive - edge) / 2 : 0);
        if (w) *w = static_cast<int16_t>(v);
        if (e) *e = static_cast<int16_t>(v);
    }
    void SetAPSRaw(int16_t w, int16_t, float) override { rawW = w; }
    void APSDeltaGetPosition(int32_t* z, int32_t, int32_t, float, bool, bool) override {
        if (z) *z = (rawW - offsetW) * 256;
    }
    int32_t APSGetZOffset() const override { return 1234; }
    void SetRecalibratedApsRawOffsetValue(int16_t w, int16_t, float, int16_t raw, int32_t, int32_t,
                                          bool stored) override {
        if (!stored) offsetW = w, offsetRaw = raw;
        applied.push_back(w);
    }
    void SetAPSBias(uint32_t on) override { bias = on != 0; }
    void APSCalibrationDataGet(void* out) override {
        sApsCalData a = moduleRecord();
        a.afResFreqHz = 80, a.afResQ = calQ;
        memcpy(out, &a, sizeof a);
    }
    float calQ = 5;
    int32_t drive = 0, edge = 0, stop = -400;
    int16_t rawW = 0, offsetW = -400, offsetRaw = 0;
    uint32_t reads = 0;
    bool bias = false;
    std::vector<int32_t> drives;
    std::vector<int16_t> applied;
};

struct SerialSensor : RecordSensor {
    explicit SerialSensor(const sApsCalData& c) : RecordSensor(c) {}
    uint32_t GetProjectID() const override { return project; }
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo* info) override {
        memset(info, 0, sizeof *info);
        memcpy(info->serial, serial, sizeof info->serial);
        return 0;
    }
    float SensorTemperatureReadTrigger() override { return celsius; }
    uint32_t project = 0;
    char serial[18] = "SN-FIELD-0001";
    float celsius = 30;
};

// A sweep of 199 points 5 ms apart and the edge search: about 1.4 s.
constexpr int64_t kFieldRunUs = 2000000;

struct FieldRig {
    CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
    SweepChip chip;
    SerialSensor sensor{moduleRecord()};
    CLensCtrlDrv drv{"LensDrv0", nullptr, &chip, nullptr, &sensor, nullptr, {nullptr, nullptr}, 0, 1000, nullptr};
    // No motion service unless a test gives one: the gravity is 0.
    CMotionService* motionWas = CMotionService::instance;
    FieldRig() {
        CMotionService::instance = nullptr;
        drv.Start(false);
    }
    ~FieldRig() {
        drv.Stop();
        CMotionService::instance = motionWas;
        delete registry;
    }
};

TEST(LensCtrlFieldCal, SweepsByModuleAndTakesTheEdgeAsTheNewOffsets) {
    const struct {
        uint32_t project;
        int32_t first, last, edge;
    } cases[] = {{14, 1024, 34, 500}, {26, 1024, 34, 90}, {0, 0, -990, -600}, {3, 0, -990, -700}};
    for (const auto& k : cases) {
        Camera c;
        c.run(
            [&] {
                FieldRig r;
                r.sensor.project = k.project;
                r.chip.edge = k.edge;
                sLCApsFieldCalibration out;
                memset(&out, 0x5A, sizeof out);
                ASSERT_EQ(r.drv.ApsFieldCalibration(&out), 0);
                // 199 points from the start (the chip keeps each change), back to the start.
                std::vector<int32_t> sweep(r.chip.drives.begin(), r.chip.drives.end() - 1);
                ASSERT_EQ(sweep.size(), 199u) << k.project;
                EXPECT_EQ(r.chip.drives.front(), k.first);
                EXPECT_EQ(sweep.front(), k.first);
                EXPECT_EQ(sweep.back(), k.last);
                EXPECT_EQ(r.chip.drives.back(), k.first);
                EXPECT_EQ(out.version, 2);
                // The edge search's answer lies ten points past where the
                // lens meets the stop: the readings of the lens at rest on it.
                EXPECT_LE(out.edgeRaw, k.edge) << k.project;
                EXPECT_GE(out.edgeRaw, std::max(k.edge - 60, k.last)) << k.project;
                EXPECT_EQ(out.edgeW, r.chip.stop);
                EXPECT_EQ(r.chip.offsetW, out.edgeW);
                EXPECT_EQ(r.chip.offsetRaw, out.edgeRaw);
                EXPECT_EQ(out.zNew, 0);
                EXPECT_EQ(out.offsetWord, 1234);
                EXPECT_EQ(std::string(out.serial), "SN-FIELD-0001");
                EXPECT_EQ(out.temperature256, 30 * 256);
                EXPECT_FALSE(r.chip.bias);
                EXPECT_EQ(r.drv.ApsModeGet(), 2u);
                EXPECT_EQ(out.status, 0u);
            },
            kFieldRunUs);
    }
}

// A lens that never leaves the stop: the edge search answers ten past
// the readings' end, held to the last reading.
TEST(LensCtrlFieldCal, AnEdgePastTheReadingsIsHeldToTheLast) {
    Camera c;
    c.run(
        [&] {
            FieldRig r;
            r.chip.edge = 5000;
            r.chip.stop = 1600;  // also beyond the edge readings' range
            sLCApsFieldCalibration out{};
            ASSERT_EQ(r.drv.ApsFieldCalibration(&out), 0);
            const int found = CLensCtrlDrv::Convolution(std::vector<float>(199, 1600.0f).data(), 199, -0.7327797f);
            EXPECT_LE(found, 209);
            EXPECT_GE(out.edgeRaw, -990);
            EXPECT_LE(out.edgeRaw, 0);
            EXPECT_EQ(out.edgeW, 1600);
            EXPECT_EQ(out.status & kLCCalEdgeRange, kLCCalEdgeRange);
        },
        kFieldRunUs);
}

TEST(LensCtrlFieldCal, EmptyHistorySeedsTheFitAndTheHostsRecordCarriesIt) {
    Camera c;
    c.run(
        [&] {
            FieldRig r;
            r.chip.edge = -600;
            const sApsCalData cal = moduleRecord();
            const float sag = fabsf(cal.vcmSagUm), neutral = static_cast<float>(r.chip.ApsGetNeutralPositionValue());
            sLCApsFieldCalibration first{};
            r.drv.ApsFieldCalibration(&first);
            EXPECT_EQ(first.count, 3);
            EXPECT_FLOAT_EQ(first.mean1, 1.0f);
            // No motion service: g = 0, u = 1.
            EXPECT_FLOAT_EQ(first.meanUU, (2.0f * 2 + 1) / 3);
            // The lens back at the start, read through the new offsets.
            const float zEnd = static_cast<float>(r.chip.stop + (0 - r.chip.edge) / 2 - first.edgeW);
            EXPECT_NEAR(first.meanZ, (2 * (sag / 2 + neutral / 256) + zEnd) / 3, 1e-3);
            EXPECT_NEAR(first.sagDiff256, first.sag256 - sag * 256, 1e-2);
            EXPECT_NEAR(first.neutralDiff256, first.neutral256 - neutral, 1e-2);
            // Given back: the offsets applied again, its means the next start.
            r.chip.offsetW = 0;
            ASSERT_EQ(r.drv.ApsFieldCalibrationSet(&first), 0);
            EXPECT_EQ(r.chip.offsetW, first.edgeW);
            EXPECT_EQ(r.drv.FieldCalibrationHistory().count, 3);
            sLCApsFieldCalibration second{};
            r.drv.ApsFieldCalibration(&second);
            EXPECT_EQ(second.count, 4);
            EXPECT_FLOAT_EQ(second.meanUU, (first.meanUU * 3 + 1) / 4);
            // Another module's record is not taken.
            sLCApsFieldCalibration other = second;
            strcpy(other.serial, "SN-OTHER");
            other.count = 40;
            ASSERT_EQ(r.drv.ApsFieldCalibrationSet(&other), 0);
            EXPECT_EQ(r.drv.FieldCalibrationHistory().count, 3);
            EXPECT_EQ(r.drv.ApsFieldCalibrationSet(nullptr), 1);
            EXPECT_EQ(r.drv.ApsFieldCalibration(nullptr), 1);
        },
        2 * kFieldRunUs);
}

// ---- plant identification over the simulated lens

struct PlantRun {
    sLCAfIdentCalibration out{};
    std::vector<int> drives;
    bool biasOffAfter = false;
    int finalDrive = 0;
    double periodMs = 0;  // between the step's sensor reads: a pause of 1 ms and the read
};

PlantRun identify(double f0, double q, float calF = 0, float calQ = 0, bool zeroQ = false) {
    Camera c;
    sim::LensPlant::Options o = c.board.lens().options();
    o.f0_hz = f0, o.q = q;
    c.board.lens().set_options(o);
    PlantRun p;
    sApsCalData cal = moduleRecord();
    cal.afResFreqHz = calF, cal.afResQ = calQ;
    withLensCtrl(
        c, 0,
        [&](LensCtrlRun& r, _ziv_semaphore*) {
            if (zeroQ) {
                sApsCalData zero = cal;
                zero.afResQ = 0;
                r.focus->APSCalibrationDataSet(&zero);
            }
            c.board.lens().set_trace(true);
            r.drv->AFPlantCal(&p.out);
            std::vector<double> reads;
            for (const sim::LensPlant::Event& e : c.board.lens().events()) {
                if (e.drive) p.drives.push_back(e.value);
                else reads.push_back(e.s);
            }
            // Reads 200..598 are the step's.
            if (reads.size() > 598) p.periodMs = (reads[598] - reads[200]) / 398 * 1000;
            p.finalDrive = c.board.lens().drive();
        },
        &cal, 6000000);
    return p;
}

// The maths take a sample as 1 ms; each one is the pause and the bus
// read, so the resonance reads high by their ratio. The scan's crossing
// lies below the resonance (by the step's sample delay, the more so the
// lower the Q); the reading follows the plant's resonance and its Q.
TEST(LensCtrlPlantCal, MeasuresTheSimulatedLensResonanceAndQ) {
    const struct { double f0, q; } cases[] = {{80, 3}, {70, 5}, {80, 5}, {95, 5}, {80, 8}};
    float q80 = 0, f5 = 0;
    for (const auto& k : cases) {
        const PlantRun p = identify(k.f0, k.q, static_cast<float>(k.f0), static_cast<float>(k.q));
        const float f = p.out.frequency256 / 256, q = p.out.q256 / 256;
        ASSERT_GT(p.periodMs, 1.0) << k.f0;
        EXPECT_GT(f / p.periodMs, 0.7 * k.f0) << k.f0 << " " << k.q << " period " << p.periodMs;
        EXPECT_LT(f / p.periodMs, k.f0) << k.f0 << " " << k.q;
        if (k.f0 == 80) {
            EXPECT_GT(q, q80) << k.q;
            q80 = q;
        }
        if (k.q == 5) {
            EXPECT_GT(f, f5) << k.f0;
            f5 = f;
        }
        EXPECT_GT(p.out.sensitivity256, 0) << k.f0;
        // The step from 0 to 100, then back.
        EXPECT_NE(std::find(p.drives.begin(), p.drives.end(), 100), p.drives.end());
        EXPECT_EQ(p.finalDrive, 0);
        EXPECT_NEAR(p.out.frequencyDiff256 / 256, k.f0 - f, 1e-3);
        EXPECT_NEAR(p.out.qDiff256 / 256, k.q - q, 1e-3);
        EXPECT_EQ(p.out.status & ~(kLCCalFrequencyOff | kLCCalQOff), 0u) << k.f0;
    }
}

TEST(LensCtrlPlantCal, ComparesWithTheModulesCalibration) {
    const PlantRun p = identify(80, 5, 60.0f, 5.0f);
    EXPECT_NEAR(p.out.frequencyDiff256 / 256, 60.0f - p.out.frequency256 / 256, 1e-3);
    EXPECT_EQ(p.out.status & kLCCalFrequencyOff, kLCCalFrequencyOff);
    EXPECT_EQ(p.out.status & kLCCalQOff, 0u);
}

// On a module of project 14 the step goes from 1024 to 1124 (OR with 100).
// A turn of 2 rad/s during the step ends the run with the motion bit,
// the drive back at its base and the bias off. On chip 9 (code 8) the run
// switches device 3 off once, whichever way it ends; chip 13 keeps it.
TEST(LensCtrlPlantCal, StepByModuleAndAMotionAbortPutsTheDriveBack) {
    for (uint32_t code : {8u, 11u})
        for (bool shake : {false, true}) {
            Camera c;
            setChipCode(c, code);
            c.run(
                [&] {
                    DevicePowerLog supply;
                    FieldRig r;
                    r.sensor.project = 14;
                    CMotionService motion("Motion", nullptr, 64, 0);
                    CMotionService* was = CMotionService::instance;
                    CMotionService::instance = &motion;
                    sMotionDataMeta still{};
                    still.packetType = 2;
                    motion.AddMotionData(&still);
                    sLCAfIdentCalibration out{};
                    r.chip.onDrive = [&](int32_t d) {
                        sMotionDataMeta m{};
                        m.packetType = 2;
                        m.ispTime = m.receivedTime = 1000 + r.chip.drives.size();
                        m.rotateRates[2] = shake && d == 1124 ? -2.0f : 0.0f;
                        motion.AddMotionData(&m);
                    };
                    ASSERT_EQ(r.drv.AfIdentCalibration(&out), 0);
                    r.chip.onDrive = nullptr;
                    CMotionService::instance = was;
                    ASSERT_GE(r.chip.drives.size(), 3u);
                    EXPECT_EQ(r.chip.drives[0], 1024);
                    EXPECT_EQ(r.chip.drives[1], 1124);
                    EXPECT_EQ(r.chip.drives.back(), 1024);
                    EXPECT_FALSE(r.chip.bias);
                    EXPECT_EQ(out.status & kLCCalMotion, shake ? kLCCalMotion : 0u);
                    // Aborted before the sine: no other drive.
                    if (shake) {
                        EXPECT_EQ(r.chip.drives.size(), 3u);
                    }
                    EXPECT_EQ(std::string(out.serial), "SN-FIELD-0001");
                    EXPECT_EQ(supply.off, code == 8 ? std::vector<unsigned>{3} : std::vector<unsigned>{}) << shake;
                },
                kFieldRunUs);
        }
}

// A calibration Q of 0 (the actuator's record, after the loop took the
// module's) zeroes both differences and keeps their bits clear, however
// far the calibration's frequency is.
TEST(LensCtrlPlantCal, AZeroCalibrationQZeroesTheDifferences) {
    const PlantRun p = identify(80, 5, 40.0f, 5.0f, true);
    EXPECT_GT(p.out.frequency256, 0);
    EXPECT_EQ(p.out.frequencyDiff256, 0);
    EXPECT_EQ(p.out.qDiff256, 0);
    EXPECT_EQ(p.out.status & (kLCCalFrequencyOff | kLCCalQOff), 0u);
}

TEST(LensCtrlPlantCal, GelFitWithoutRealRootsIsRefused) {
    std::vector<float> flat(399, 0.0f);
    float fit[4] = {1, 1, 1, 1};
    // A measured step equal to the base: no span to normalise by.
    EXPECT_EQ(CLensCtrlDrv::AFPlantGelCal(flat.data(), 399, fit, 0, 0, 80, 5), 1);
    EXPECT_EQ(fit[0], 0);
    // Out-of-range inputs are refused, never read past.
    EXPECT_EQ(CLensCtrlDrv::AFPlantGelCal(flat.data(), 400, fit, 0, 256, 80, 5), 1);
    EXPECT_EQ(CLensCtrlDrv::AFPlantGelCal(flat.data(), 399, fit, 0, 256, 80, 0.4f), 1);
    EXPECT_EQ(CLensCtrlDrv::AFPlantGelCal(nullptr, 399, fit, 0, 256, 80, 5), 1);
}

}  // namespace
}  // namespace camtest
