// The lens-control driver's inner-loop machine over a focus chip that has
// its own position loop: the host's switch enables it at the next start,
// the settle query every 20th tick closes it, the off-chip controller
// stands aside while it settles, a stop keeps it wanted, disabling opens
// it, and a chip that refuses leaves the state as it was. Over the same
// scripted chip: the velocity modes 7 and 9 and the focus lock of mode 3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/foundation/device/focus_device.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "camera/algorithms/lens/tests/aps_calibration_fixture.h"
#include "camera/algorithms/lens/tests/lens_ctrl_rig.h"
#include "camera/tests/camera_rig.h"
#include "framework/statemachine/fsm.h"

namespace camtest {
namespace {

struct InnerLoopChip : CAutoFocusDevice {
    InnerLoopChip() : CAutoFocusDevice("IlChip", nullptr, 0, nullptr) {
        ApsAvailableSet(true);
        ApsInnerLoopAvailableSet(true);
        mEFL = 4 << 16;      // 4 mm
        mZOffset = 1024000;  // its image distance at infinity: Z 0 there
    }
    uint32_t ApsInnerLoopEnable(bool on) override {
        calls += on ? "enable " : "disable ";
        return on ? refuseEnable : 0;
    }
    uint32_t ApsInnerLoopClose(bool close) override {
        calls += close ? "close " : "open ";
        return 0;
    }
    uint32_t ApsInnerLoopSettled(uint32_t n) override {
        queries.push_back(n);
        return n >= settleAt ? 1 : 2;  // only bit 0 counts
    }
    void ApsInnerLoopGainSet(float g) override { gains.push_back(g); }
    void APSMoveToPositionVelOL(int32_t z, int32_t* drive) override {
        velTargets.push_back(z);
        if (drive) *drive = z - 100;  // short of it
    }
    void APSMaintainDACVelOL() override { ++holds; }
    uint32_t MoveToPosition(uint16_t) override { return 0; }
    void ApsSetRawActuatorValue(int32_t c) override {
        ++rawWrites;
        CAutoFocusDevice::ApsSetRawActuatorValue(c);
    }
    void SetAPSBias(uint32_t on) override { bias += on ? "on " : "off "; }
    std::string calls, bias;
    std::vector<uint32_t> queries;
    std::vector<float> gains;
    std::vector<int32_t> velTargets;
    uint32_t holds = 0;
    uint32_t refuseEnable = 0, settleAt = 40, rawWrites = 0;
};

struct Rig {
    CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
    InnerLoopChip chip;
    RecordSensor sensor{[] {
        sApsCalData a{};
        CApsCalibrationFixture().GetAPSCalData(&a, 0);
        return a;
    }()};
    CLensCtrlDrv drv{"LensDrv0", nullptr, &chip, nullptr, &sensor, nullptr, {nullptr, nullptr}, 0, 1000, nullptr};
    ~Rig() { delete registry; }
    void ticks(int n) {
        for (int k = 0; k < n; ++k) drv.TimerEvent(nullptr, 0);
    }
};

TEST(LensCtrlInnerLoop, EnabledAtStartSettledThenClosed) {
    Camera c;
    c.run(
        [&] {
            Rig r;
            CLensCtrlDrv& d = r.drv;
            EXPECT_EQ(d.InnerLoopState(), CLensCtrlDrv::kIlStopped);
            d.SettingSet(1370, 1);  // wanted while stopped
            EXPECT_EQ(d.InnerLoopState(), CLensCtrlDrv::kIlStoppedWanted);
            EXPECT_EQ(r.chip.calls, "");
            d.SettingSet(1389, 3 * 256);  // the host's gain in place of the controller's
            ASSERT_EQ(r.chip.gains.size(), 1u);
            EXPECT_FLOAT_EQ(r.chip.gains[0], 3.0f);
            d.ApsModeSet(1);
            d.Start(false);
            EXPECT_EQ(d.InnerLoopState(), CLensCtrlDrv::kIlSettling);
            EXPECT_EQ(r.chip.calls, "enable ");
            // While it settles the off-chip loop writes the re-anchored drive
            // once and nothing more.
            for (int k = 0; k < 5; ++k) d.I2CEvent(nullptr, 0);
            EXPECT_EQ(r.chip.rawWrites, 1u);
            r.ticks(40);
            EXPECT_EQ(r.chip.queries, (std::vector<uint32_t>{0, 20}));
            EXPECT_EQ(d.InnerLoopState(), CLensCtrlDrv::kIlSettling);
            r.ticks(1);
            EXPECT_EQ(r.chip.queries, (std::vector<uint32_t>{0, 20, 40}));
            EXPECT_EQ(d.InnerLoopState(), CLensCtrlDrv::kIlClosed);
            EXPECT_EQ(r.chip.calls, "enable close ");
            EXPECT_EQ(r.chip.gains.back(), 3.0f);
            EXPECT_EQ(d.ApsSettleCounter(), 0u);
            r.ticks(25);  // closed: no more queries
            EXPECT_EQ(r.chip.queries.size(), 3u);
            for (int k = 0; k < 5; ++k) d.I2CEvent(nullptr, 0);
            EXPECT_GT(r.chip.rawWrites, 3u);  // the controller drives again
            // A stop keeps it wanted; the next start enables it again.
            d.Stop();
            EXPECT_EQ(d.InnerLoopState(), CLensCtrlDrv::kIlStoppedWanted);
            d.Start(true);
            EXPECT_EQ(d.InnerLoopState(), CLensCtrlDrv::kIlSettling);
            d.SettingSet(1370, 0);
            EXPECT_EQ(d.InnerLoopState(), CLensCtrlDrv::kIlOpen);
            EXPECT_EQ(r.chip.calls, "enable close enable open disable ");
            // Going to mode 0 disables it; a disabled loop stays open.
            d.SettingSet(1370, 1);
            EXPECT_EQ(d.InnerLoopState(), CLensCtrlDrv::kIlSettling);
            d.ApsModeSet(0);
            EXPECT_EQ(d.InnerLoopState(), CLensCtrlDrv::kIlOpen);
            d.Stop();
            EXPECT_EQ(d.InnerLoopState(), CLensCtrlDrv::kIlStopped);
        },
        200000);
}

// A chip that refuses to enable leaves the machine open with its line; a
// forced check (after a calibration) asks at once, whatever the count.
TEST(LensCtrlInnerLoop, RefusalsAndForcedChecks) {
    Camera c;
    c.run(
        [&] {
            Rig r;
            CLensCtrlDrv& d = r.drv;
            d.ApsModeSet(1);
            d.Start(false);
            EXPECT_EQ(d.InnerLoopState(), CLensCtrlDrv::kIlOpen);
            r.chip.refuseEnable = 1;
            d.ApsInnerLoopSet(true);
            EXPECT_EQ(d.InnerLoopState(), CLensCtrlDrv::kIlOpen);
            r.chip.refuseEnable = 0;
            d.ApsInnerLoopSet(true);
            EXPECT_EQ(d.InnerLoopState(), CLensCtrlDrv::kIlSettling);
            r.ticks(3);
            r.chip.settleAt = 3;
            d.ApsInnerLoopCheckSettle(true);
            EXPECT_EQ(r.chip.queries, (std::vector<uint32_t>{0, 3}));
            EXPECT_EQ(d.InnerLoopState(), CLensCtrlDrv::kIlClosed);
            d.Stop();
        },
        200000);
}

// Without the chip's loop there is no machine: the state reads 0x7FFFFFFF
// and the switch does nothing.
TEST(LensCtrlInnerLoop, NoMachineWithoutTheChipsLoop) {
    Camera c;
    c.run(
        [&] {
            CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
            {
                InnerLoopChip chip;
                chip.ApsInnerLoopAvailableSet(false);
                CLensCtrlDrv d("LensDrv0", nullptr, &chip, nullptr, nullptr, nullptr, {nullptr, nullptr}, 0, 1000,
                               nullptr);
                EXPECT_EQ(d.InnerLoopState(), 0x7FFFFFFF);
                d.ApsInnerLoopSet(true);
                d.ApsModeSet(1);
                d.Start(false);
                EXPECT_EQ(chip.calls, "");
                d.Stop();
            }
            delete registry;
        },
        200000);
}

// Mode 7 hands the open-loop target to the velocity-limited move each
// sample (the residual what it fell short), mode 9 holds the drive; mode
// 3 keeps the target on the focus-lock distance, recomputed each sample,
// and a refused distance leaves the last one.
TEST(LensCtrlModes, VelocityOpenLoopHoldAndFocusLock) {
    Camera c;
    c.run(
        [&] {
            Rig r;
            CLensCtrlDrv& d = r.drv;
            d.ApsModeSet(7);
            d.Start(false);
            d.ApsPositionSet(25600);
            for (int k = 0; k < 3; ++k) d.I2CEvent(nullptr, 0);
            EXPECT_EQ(r.chip.velTargets, (std::vector<int32_t>{25600, 25600, 25600}));
            d.ApsModeSet(9);
            for (int k = 0; k < 2; ++k) d.I2CEvent(nullptr, 0);
            EXPECT_EQ(r.chip.holds, 2u);
            EXPECT_EQ(r.chip.velTargets.size(), 3u);
            EXPECT_EQ(d.ApsDistanceSet(200 * 256), 0);
            d.ApsModeSet(3);
            d.I2CEvent(nullptr, 0);
            const int32_t near = d.ApsTarget();
            EXPECT_EQ(near, r.chip.APSGetPositionFromObjectDistance(static_cast<int32_t>(16777216.0f / 200.0f)));
            EXPECT_EQ(d.ApsDistanceSet(1000 * 256), 0);
            d.I2CEvent(nullptr, 0);
            const int32_t far = d.ApsTarget();
            EXPECT_EQ(far, r.chip.APSGetPositionFromObjectDistance(static_cast<int32_t>(16777216.0f / 1000.0f)));
            EXPECT_NE(near, far);
            EXPECT_EQ(d.ApsDistanceSet(255), 1);
            d.I2CEvent(nullptr, 0);
            EXPECT_EQ(d.ApsTarget(), far);
            d.Stop();
        },
        200000);
}

// The host's APS modes: auto (8) once the offset calibration is done
// enables the inner loop (event 2) and runs the closed loop (1); the
// running mode again changes nothing; 0 switches the bias off and
// disables the loop (event 4); with the inner loop blocked by a failed
// calibration auto goes to the backup mode (6) with event 4; closed loop
// (3) on a chip with GCOL and no position sensor is GCOL (6).
TEST(LensCtrlModes, ApsModeSetEventsAndBias) {
    Camera c;
    c.run(
        [&] {
            {
                Rig r;
                CLensCtrlDrv& d = r.drv;
                d.ApsModeSet(1);
                d.Start(false);
                d.APSDoModeSwitch(true);  // a finished calibration: the backup mode, the offset done
                r.chip.calls.clear(), r.chip.bias.clear();
                d.ApsModeSet(8);
                EXPECT_EQ(d.ApsModeGet(), 1u);
                EXPECT_EQ(r.chip.calls, "enable ");
                EXPECT_EQ(d.InnerLoopState(), CLensCtrlDrv::kIlSettling);
                r.chip.calls.clear();
                d.ApsModeSet(8);
                EXPECT_EQ(d.ApsModeGet(), 1u);
                EXPECT_EQ(r.chip.calls, "");
                EXPECT_EQ(r.chip.bias, "");
                d.ApsModeSet(0);
                EXPECT_EQ(d.ApsModeGet(), 0u);
                EXPECT_EQ(r.chip.calls, "open disable ");
                EXPECT_EQ(r.chip.bias, "off ");
                EXPECT_EQ(d.InnerLoopState(), CLensCtrlDrv::kIlOpen);
                d.Stop();
            }
            {
                Rig r;
                CLensCtrlDrv& d = r.drv;
                d.ApsModeSet(1);
                d.Start(false);
                d.ApsModeSet(8);           // the automatic offset calibration starts
                d.APSDoModeSwitch(false);  // and fails: the inner loop blocked
                r.chip.calls.clear();
                d.ApsModeSet(8);
                EXPECT_EQ(d.ApsModeGet(), 6u);
                EXPECT_EQ(r.chip.calls, "");  // already open: the disable finds nothing to undo
                EXPECT_EQ(d.InnerLoopState(), CLensCtrlDrv::kIlOpen);
                d.Stop();
            }
            {
                InnerLoopChip chip;
                chip.ApsAvailableSet(false);
                chip.ApsInnerLoopAvailableSet(false);
                chip.GcolAvailableSet(true);
                CLensCtrlDrv d("LensDrv0", nullptr, &chip, nullptr, nullptr, nullptr, {nullptr, nullptr}, 0, 1000,
                               nullptr);
                d.ApsModeSet(3);
                EXPECT_EQ(d.ApsModeGet(), 6u);
            }
        },
        400000);
}

}  // namespace
}  // namespace camtest
