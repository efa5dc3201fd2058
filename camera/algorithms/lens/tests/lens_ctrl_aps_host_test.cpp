// The APS loop's host commands over a scripted focus chip with a position
// sensor and its own position loop: the target's clamp, the inner-loop
// gain's dead band, the focus distance's inverse and logical position,
// the raw drive, the clamping mode and the recalibration record by module
// and method.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "camera/foundation/device/focus_device.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "camera/algorithms/lens/tests/aps_calibration_fixture.h"
#include "camera/algorithms/lens/tests/lens_ctrl_rig.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/tests/camera_rig.h"
#include "framework/statemachine/fsm.h"

namespace camtest {
namespace {

struct HostChip : CAutoFocusDevice {
    HostChip() : CAutoFocusDevice("HostChip", nullptr, 0, nullptr) {
        ApsAvailableSet(true);
        ApsInnerLoopAvailableSet(true);
    }
    uint32_t ApsInnerLoopEnable(bool) override { return 0; }
    uint32_t ApsInnerLoopClose(bool) override { return 0; }
    uint32_t ApsInnerLoopSettled(uint32_t) override { return 1; }
    void ApsInnerLoopGainSet(float g) override { gains.push_back(g); }
    uint32_t MoveToPosition(uint16_t) override { return 0; }
    int32_t APSGetPositionFromObjectDistance(int32_t q) override {
        inverses.push_back(q);
        return 5000;
    }
    void APSGetRawActuatorValue(int32_t* v) override {
        if (v) *v = -321;
    }
    void setEndStopClampFlag(bool on) override { clamp += on ? "on " : "off "; }
    void SetRecalibratedOffsetValue(int32_t v, bool system) override {
        calls += "offset " + std::to_string(v) + (system ? " system " : " ");
    }
    void SetRecalibratedApsRawOffsetValue(int16_t w, int16_t e, float t, int16_t raw, int32_t x, int32_t y,
                                          bool) override {
        calls += "raw " + std::to_string(w) + " " + std::to_string(e) + " " + std::to_string(static_cast<int>(t)) +
                 " " + std::to_string(raw) + " " + std::to_string(x) + " " + std::to_string(y) + " ";
    }
    void UseNominalEFL(bool) override { calls += "nominal "; }
    std::vector<float> gains;
    std::vector<int32_t> inverses;
    std::string clamp, calls;
};

struct ProjectSensor : RecordSensor {
    ProjectSensor()
        : RecordSensor([] {
              sApsCalData a{};
              CApsCalibrationFixture().GetAPSCalData(&a, 0);
              return a;
          }()) {}
    uint32_t GetProjectID() const override { return project; }
    uint32_t GetProjectVer() const override { return version; }
    uint32_t project = 0, version = 0;
};

struct Rig {
    CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
    HostChip chip;
    ProjectSensor sensor;
    CLensCtrlDrv drv{"LensDrv0", nullptr, &chip, nullptr, &sensor, nullptr, {nullptr, nullptr}, 0, 1000, nullptr};
    ~Rig() { delete registry; }
};

TEST(LensCtrlApsHost, TargetsGainsDistancesAndRawDrive) {
    Camera c;
    c.run(
        [&] {
            Rig r;
            CLensCtrlDrv& d = r.drv;
            for (int64_t t : {int64_t{300000}, int64_t{-300000}, int64_t{255999}}) {
                d.ApsPositionSet(static_cast<int32_t>(t));
                EXPECT_EQ(d.ApsTarget(), static_cast<int32_t>(std::clamp<int64_t>(t, -256000, 256000))) << t;
            }
            // Not closed: no gain reaches the chip.
            d.ApsILGainSet(10 * 256);
            EXPECT_TRUE(r.chip.gains.empty());
            d.SettingSet(1370, 1);
            d.ApsModeSet(1);
            d.Start(false);
            d.TimerEvent(nullptr, 0);
            ASSERT_EQ(d.InnerLoopState(), CLensCtrlDrv::kIlClosed);
            d.ApsILGainSet(3 * 256);
            ASSERT_FLOAT_EQ(d.ApsInnerLoopGain(), 3.0f);
            const size_t sent = r.chip.gains.size();
            const struct {
                float step;
                bool sent;
            } steps[] = {{0.2f, false}, {-0.2f, false}, {0.25f, true}};
            for (const auto& s : steps) {
                const size_t before = r.chip.gains.size();
                const float base = d.ApsInnerLoopGain();
                d.ApsILGainSet(static_cast<uint32_t>((base + s.step) * 256.0f + 0.5f));
                EXPECT_EQ(r.chip.gains.size(), before + (s.sent ? 1 : 0)) << s.step;
            }
            EXPECT_EQ(r.chip.gains.size(), sent + 1);
            EXPECT_NEAR(d.ApsInnerLoopGain(), 3.25f, 1e-3f);
            // The focus distance: 16777216 / (25600 / 256), truncated, to the
            // actuator; the logical position it has kept within 0-255.
            EXPECT_EQ(d.ApsDistanceSet(25600), 0);
            ASSERT_EQ(r.chip.inverses.size(), 1u);
            EXPECT_EQ(r.chip.inverses[0], 167772);
            EXPECT_EQ(d.ApsTarget(), 5000);
            EXPECT_LE(r.chip.CurrentPositionGet(), 255);
            EXPECT_EQ(d.ApsDistanceSet(255), 1);  // no inverse: refused, nothing sent
            EXPECT_EQ(r.chip.inverses.size(), 1u);
            // The raw drive: the loop leaves for the raw mode; the getter answers the chip's.
            d.ApsActuatorSet(77);
            EXPECT_EQ(d.ApsModeGet(), 2u);
            int16_t raw = 0;
            EXPECT_EQ(d.ApsActuatorGet(&raw), 0);
            EXPECT_EQ(raw, -321);
            EXPECT_EQ(d.ApsActuatorGet(nullptr), 1);
            d.APSClampingModeSet(2);
            d.APSClampingModeSet(0);
            // The closed loop's setting cleared the clamp on the way in.
            EXPECT_EQ(r.chip.clamp, "off on off ");
            d.Stop();
        },
        200000);
}

// The record's block by module (B for 14, A for 25, none for 99: the
// stored one again) and its method: 2 and 6 are kept and apply nothing.
// The actuator's settings at each mode change, as "ringing clamp run" and
// the bias; the lens service is told the mode.
struct ModeChip : HostChip {
    uint32_t ARCOnOff(bool on) override {
        ringing = on;
        return 0;
    }
    uint32_t FocusISRCEnableSet(bool on) override {
        slew = on;
        return 0;
    }
    void setEndStopClampFlag(bool on) override { clampOn = on; }
    uint32_t SetAPSRunMode(uint32_t mode) override {
        log += std::string(ringing ? "R" : "r") + (slew == ringing ? "" : "!") + (clampOn ? "C" : "c") +
               std::to_string(mode) + " ";
        return 0;
    }
    void SetAPSBias(uint32_t on) override { log += on ? "bias+ " : "bias- "; }
    bool ringing = false, slew = false, clampOn = false;
    std::string log;
};

TEST(LensCtrlApsHost, EachModeChangeSetsTheActuatorAndTellsTheLensService) {
    Camera c;
    c.run([&] {
        CLensService ls("lens", nullptr, 0, 0);
        CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        ModeChip chip;
        ProjectSensor sensor;
        {
            CLensCtrlDrv d{"LensDrv0", nullptr, &chip, nullptr, &sensor, nullptr, {nullptr, nullptr}, 0, 1000, nullptr};
            const bool idol = d.ApsIdolAvailable();
            // From off to the loop: bias on, ringing and clamp off, raw on the
            // chip for the off-chip controller.
            const struct {
                uint32_t mode;
                std::string log;
            } steps[] = {
                {1, "bias+ rc0 "},
                {6, idol ? "rc2 " : "Rc3 "},  // from the loop: unclamped
                {2, "RC0 "},                  // the raw setting
                {6, idol ? "rc2 " : "RC3 "},  // from an open mode: clamped without IDOL
                {7, "rc0 "},                  // into the loop family
                {3, ""},                      // loop to loop: nothing
                {2, "RC0 "},
                {0, "bias- "},
                {0, ""},  // unchanged: nothing at all
            };
            for (const auto& st : steps) {
                chip.log.clear();
                d.ApsModeSet(st.mode);
                EXPECT_EQ(chip.log, st.log) << st.mode;
                EXPECT_EQ(ls.GetApsRunMode(0), st.mode) << st.mode;
            }
        }
        delete registry;
    });
}

TEST(LensCtrlApsHost, RecalibrationRecordByModuleAndMethod) {
    auto record = [](uint8_t methodA, uint8_t methodB) {
        std::vector<uint8_t> m(50, 0);
        auto blockAt = [&](size_t at, uint8_t method, int16_t w) {
            m[at] = method;
            m[at + 3] = 0x00, m[at + 4] = 0x10;  // E 16
            m[at + 5] = static_cast<uint8_t>(w >> 8), m[at + 6] = static_cast<uint8_t>(w);
            m[at + 7] = 0x00, m[at + 8] = 0x05;   // raw 5
            m[at + 9] = 0x1E, m[at + 10] = 0x00;  // 30 °C
            const int32_t offset = -1200;
            memcpy(&m[at + 13], &offset, 4);       // the processor's order
            m[at + 17] = 0x00, m[at + 18] = 0x20;  // OIS X 2
            m[at + 19] = 0xFF, m[at + 20] = 0xF0;  // OIS Y -1
        };
        blockAt(4, methodA, 100);
        blockAt(29, methodB, 200);
        return m;
    };
    const struct {
        uint32_t project, version;
        uint8_t methodA, methodB;
        const char* calls;
        uint8_t stored;
    } rows[] = {{14, 0, 9, 1, "offset -1200 system ", 1},
                {25, 0, 3, 9, "raw 100 16 30 0 0 0 ", 3},
                {13, 22, 9, 8, "raw 200 16 30 5 0 0 offset -1200 ", 8},
                {13, 0, 7, 9, "raw 100 16 30 5 0 0 ", 7},       // a module without the OIS pair
                {25, 0, 7, 9, "raw 100 16 30 5 512 -256 ", 7},  // no stabiliser: the pair as it is, x 256
                {36, 0, 1, 2, "", 2},
                {25, 0, 6, 1, "", 6},
                {99, 0, 1, 1, "", 0}};
    for (const auto& row : rows) {
        Camera c;
        std::string calls;
        uint8_t method = 9;
        int rc = 9, shortRc = 9;
        c.run(
            [&] {
                Rig r;
                r.sensor.project = row.project, r.sensor.version = row.version;
                const std::vector<uint8_t> m = record(row.methodA, row.methodB);
                shortRc = r.drv.ApsRecalibrationDataSet(m.data(), 49);
                rc = r.drv.ApsRecalibrationDataSet(m.data(), static_cast<uint32_t>(m.size()));
                calls = r.chip.calls;
                method = r.drv.ApsRecalibration().method;
            },
            200000);
        EXPECT_EQ(shortRc, 1) << row.project;
        EXPECT_EQ(rc, 0) << row.project;
        EXPECT_EQ(method, row.stored) << row.project;
        EXPECT_EQ(calls, row.calls) << row.project;
    }
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The host's APS properties: the offset calculation and correction clear
// the not-calibrated flag, the manual optical offset reaches the chip, and
// the focus lock holds only with the record's distance calibration.
TEST(LensCtrlApsHost, PropertiesReachTheOffsetsAndTheFocusLock) {
    Camera c;
    c.run(
        [&] {
            for (uint32_t id : {1367u, 1377u}) {
                Rig r;
                r.drv.ApsInitParameter();
                ASSERT_NE(r.drv.ApsStatusFlags() & CLensCtrlDrv::kApsOffsetNotCalibrated, 0u) << id;
                r.drv.SettingSet(id, 1);
                EXPECT_EQ(r.drv.ApsStatusFlags() & CLensCtrlDrv::kApsOffsetNotCalibrated, 0u) << id;
            }
            Rig r;
            r.drv.SettingSet(1390, static_cast<uint32_t>(-1234));
            EXPECT_EQ(r.chip.OpticalOffset(), -1234);
            for (float dac : {0.0f, 3.0f}) {
                Rig l;
                l.sensor.record.distFocusDac = dac;
                l.drv.ApsInitParameter();
                l.drv.SettingSet(1358, 1);
                EXPECT_EQ(l.drv.ApsEflFocusLock(), dac > 0) << dac;
                l.drv.SettingSet(1358, 0);
                EXPECT_FALSE(l.drv.ApsEflFocusLock());
            }
        },
        200000);
}

}  // namespace
}  // namespace camtest
