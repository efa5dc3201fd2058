// The AF driver's step planning over a scripted actuator: a move of more
// than two positions is one jump with its direction's step delay; a small
// one goes in quarter steps of 16.16 targets only where both directions'
// step control, the loop's mode, the sub-step switch and the actuator's
// ringing control allow; direct positioning and the debug interface.
#include <gtest/gtest.h>

#include <vector>

#include "camera/foundation/device/focus_device.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

struct StepChip : CAutoFocusDevice {
    StepChip() : CAutoFocusDevice("StepChip", nullptr, 0, nullptr) {}
    uint32_t MoveToPosition(uint16_t) override { return 0; }
    void EnableAFRingingControlGet(uint8_t* on) const override {
        if (on) *on = ringing;
    }
    uint32_t StandbyStateGet() const override { return standby; }
    uint32_t StandbyToInfinityDelayGet() const override { return 4000000; }  // ns
    uint8_t ringing = 0;
    uint32_t standby = 0;
};

struct Step {
    uint32_t position;
    uint16_t fraction;
    uint32_t delayUs;
    bool operator==(const Step&) const = default;
};

// The move from `from` to `to` as the machine makes it: the first step,
// then one a timer expiry until the lens is at the target with no fraction.
std::vector<Step> Plan(CLensCtrlAfDrv& af, StepChip& chip, uint16_t from, uint16_t to) {
    sLCAfMoveState& m = af.MoveState();
    chip.CurrentPositionSet(from);
    m.startPosition = from, m.targetPosition = to, m.delta = static_cast<int16_t>(from - to);
    m.nextFraction = 0, m.toRest = false;
    std::vector<Step> steps;
    const uint32_t d =
        af.PrepareToMove(to, false, &m.slewRateControl, &m.nextPosition, &m.nextFraction, &m.nextDelayUs);
    steps.push_back({m.nextPosition, m.nextFraction, d});
    for (int n = 0; n < 12; ++n) {
        chip.CurrentPositionSet(static_cast<uint16_t>(m.nextPosition));
        if (chip.CurrentPositionGet() == to && m.nextFraction == 0) break;
        af.GetNextMove(&m.nextPosition, &m.nextFraction, &m.nextDelayUs);
        steps.push_back({m.nextPosition, m.nextFraction, m.nextDelayUs});
    }
    return steps;
}

TEST(LensAfSteps, MovesAndSubStepsAsTheSettingsAllow) {
    Camera c;
    c.run([&] {
        StepChip chip;
        CLensCtrlDrv lens{"LensDrv0", nullptr, &chip, nullptr, nullptr, nullptr, {nullptr, nullptr}, 0, 1000, nullptr};
        CLensCtrlAfDrv af("LensAfDrv0", nullptr, 0, &lens, nullptr);
        // Defaults: no sub-stepping; each move one jump.
        EXPECT_EQ(Plan(af, chip, 20, 10), (std::vector<Step>{{10, 0, 3000}}));
        EXPECT_EQ(Plan(af, chip, 10, 20), (std::vector<Step>{{20, 0, 1000}}));
        EXPECT_TRUE(af.MoveState().slewRateControl);
        EXPECT_EQ(af.MoveState().moving, 1u);
        chip.ringing = 1;
        EXPECT_EQ(Plan(af, chip, 12, 10), (std::vector<Step>{{10, 0, 3000}}));  // step control off
        af.SpecialFn(0, 304, 1, 0);
        af.SpecialFn(0, 305, 1, 0);
        // Two positions: quarter steps of 0.5, the first after the
        // direction's delay, then 0.95 x 0.25 x 3000 = 712 µs, the target
        // reached exactly.
        const std::vector<Step> towardsInfinity{{11, 0x8000, 3000}, {11, 0, 712}, {10, 0x8000, 712}, {10, 0, 712}};
        EXPECT_EQ(Plan(af, chip, 12, 10), towardsInfinity);
        EXPECT_EQ(Plan(af, chip, 10, 12),
                  (std::vector<Step>{{10, 0x8000, 1000}, {11, 0, 712}, {11, 0x8000, 712}, {12, 0, 712}}));
        // One position: quarter steps of 0.25.
        EXPECT_EQ(Plan(af, chip, 11, 10).size(), 4u);
        EXPECT_EQ(Plan(af, chip, 11, 10)[0], (Step{10, 0xC000, 3000}));
        // Three positions are a jump whatever the settings.
        EXPECT_EQ(Plan(af, chip, 13, 10), (std::vector<Step>{{10, 0, 3000}}));
        // No ringing control, the switch off, or a closed loop: a jump.
        chip.ringing = 0;
        EXPECT_EQ(Plan(af, chip, 12, 10), (std::vector<Step>{{10, 0, 3000}}));
        chip.ringing = 1;
        af.SubStepEnableSet(false);
        EXPECT_EQ(Plan(af, chip, 12, 10), (std::vector<Step>{{10, 0, 3000}}));
        af.SubStepEnableSet(true);
        EXPECT_EQ(Plan(af, chip, 12, 10), towardsInfinity);
        // The loop's modes: the raw drive (2) sub-steps, the closed loops
        // (1, 3) jump.
        for (uint32_t mode : {1u, 2u, 3u}) {
            lens.ApsAutoModeUpdate(mode);
            EXPECT_EQ(Plan(af, chip, 12, 10).size(), mode == 2 ? 4u : 1u) << mode;
        }
        lens.ApsAutoModeUpdate(0);
        // Direct positioning: a full-scale step, so even a sub-stepped move
        // is one step to the target.
        af.DirectPositioningSet(true);
        EXPECT_EQ(Plan(af, chip, 10, 12), (std::vector<Step>{{12, 0, 1000}}));
        // A step after a lens that fell short waits the longer delay.
        {
            sLCAfMoveState& m = af.MoveState();
            chip.CurrentPositionSet(11);
            m.nextFraction = 0;
            af.GetNextMove(&m.nextPosition, &m.nextFraction, &m.nextDelayUs);
            EXPECT_EQ(m.nextPosition, 12u);
            EXPECT_EQ(m.nextDelayUs, 3000u);
        }
        af.DirectPositioningSet(false);
        // A move to where the lens is: no delay, the next step as it was.
        {
            sLCAfMoveState& m = af.MoveState();
            chip.CurrentPositionSet(10);
            m.targetPosition = 10, m.delta = 0, m.nextFraction = 0, m.nextPosition = 10;
            EXPECT_EQ(af.PrepareToMove(10, false, &m.slewRateControl, &m.nextPosition, &m.nextFraction, &m.nextDelayUs),
                      0u);
            EXPECT_EQ(m.nextPosition, 10u);
            EXPECT_EQ(m.nextDelayUs, 0u);
        }
        // From standby the first step waits the wake-up's time.
        chip.standby = 1;
        EXPECT_EQ(Plan(af, chip, 20, 10), (std::vector<Step>{{10, 0, 4000}}));
        chip.standby = 0;
        // The defaults come back at a suspend.
        af.Suspend();
        EXPECT_EQ(Plan(af, chip, 12, 10), (std::vector<Step>{{10, 0, 3000}}));
        EXPECT_TRUE(af.MoveState().extraFrameDelay);
    });
}

TEST(LensAfSteps, TheDebugInterfaceSetsAndRefuses) {
    Camera c;
    c.run([&] {
        StepChip chip;
        CLensCtrlDrv lens{"LensDrv0", nullptr, &chip, nullptr, nullptr, nullptr, {nullptr, nullptr}, 0, 1000, nullptr};
        CLensCtrlAfDrv af("LensAfDrv0", nullptr, 0, &lens, nullptr);
        const sLCAfStepSettings& inf = af.MoveState().infinitySettings;
        const sLCAfStepSettings& mac = af.MoveState().macroSettings;
        EXPECT_EQ(af.SpecialFn(0, 120, 7, (uint64_t{40000} << 32) | 2500), 0u);
        EXPECT_EQ(inf.vcmSoftLandingLimit, 120);
        EXPECT_EQ(inf.vcmSoftLandingStepSize, 7);
        EXPECT_EQ(inf.vcmSoftLandingDelay, 40000u);
        EXPECT_EQ(inf.vcmSoftLandingStepDelay, 2500u);
        EXPECT_EQ(af.SpecialFn(0, 301, 4, 1500), 0u);
        EXPECT_EQ(mac.vcmSoftLandingStepSize, 4);
        EXPECT_EQ(mac.vcmSoftLandingStepDelay, 1500u);
        EXPECT_EQ(af.SpecialFn(0, 307, 0x105, 0), 0u);
        EXPECT_EQ(mac.maxStep, 5);
        EXPECT_EQ(af.SpecialFn(0, 511, 1, 0), 0u);
        EXPECT_TRUE(af.MoveState().stepTrace);
        // 256 is no setting: the help, nothing changed.
        EXPECT_EQ(af.SpecialFn(0, 256, 9, 9), 0u);
        EXPECT_EQ(inf.vcmSoftLandingLimit, 120);
        EXPECT_EQ(af.SpecialFn(2, 0, 0, 0), 1u);
        // All zero: the help, and the four infinity values zeroed.
        EXPECT_EQ(af.SpecialFn(0, 0, 0, 0), 0u);
        EXPECT_EQ(inf.vcmSoftLandingLimit, 0);
        EXPECT_EQ(inf.vcmSoftLandingStepDelay, 0u);
        EXPECT_EQ(af.SpecialFn(1, 0, 0, 0), 0u);
    });
}

}  // namespace
}  // namespace camtest
