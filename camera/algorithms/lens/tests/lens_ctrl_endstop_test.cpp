// The end-stop offset calibration the automatic mode starts: the lens held
// at 50 µm goes down onto its bottom stop, rests there, the stop's position
// is taken as the reference and the closed loop takes the lens back; with
// an on-chip controller the hand-over ramp runs first. Motion during the
// calibration keeps it from resting: it times out into the backup mode.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

#include "camera/algorithms/lens/aps_model.h"
#include "camera/algorithms/lens/tests/aps_calibration_fixture.h"
#include "camera/algorithms/lens/tests/lens_ctrl_rig.h"

namespace camtest {
namespace {

size_t count(const char* text) {
    size_t n = 0;
    for (size_t at = fwtest::gPrinted.find(text); at != std::string::npos; at = fwtest::gPrinted.find(text, at + 1))
        ++n;
    return n;
}

struct EndStopRun {
    bool runningEarly = false, doneAfter = false;
    uint32_t flags = 0, mode = 9, requested = 0, finalMode = 9;
    int16_t rampAtEnd = -1, rampLater = -1;
    float bestMean = 0;
    double lowestUm = 1e9, finalUm = 0;
    float gyroVariance = -1;
    uint32_t step = 0;  // the calibration's last step
};

// From the closed loop at 50 µm, or (`raw`) from a raw drive holding the
// lens up with APS off.
// `turning`: the device turns about y at 0 or 2 rad/s, changing every sample.
// `verbose`: the calibrations' trace lines on.
EndStopRun calibrate(uint16_t revision, const sApsCalData* cal, bool shaking, bool raw = false, bool turning = false,
                     bool verbose = false) {
    Camera c;
    EndStopRun out;
    sLCMotionSample sample{};
    sample.hasAccel = true;
    sample.accel[2] = shaking ? 3.0f : 1.0f;
    withLensCtrl(
        c, revision,
        [&](LensCtrlRun& r, _ziv_semaphore* event) {
            CLensCtrlDrv& d = *r.drv;
            if (raw) r.focus->ApsSetRawActuatorValue(300);
            else d.ApsModeSet(1);
            d.ApsPositionSet(12800);
            r.ticksRun(c, event, 150);
            d.ApsCalVerboseSet(verbose);
            EXPECT_EQ(d.ApsModeSet(8), 0);
            out.mode = d.ApsModeGet();
            out.requested = d.ApsRequestedModeGet();
            const size_t from = r.trueUm.size();
            r.ticksRun(c, event, 152, [&](int k) {
                if (k == 2) out.runningEarly = d.ApsEndStopCalRunning();
                if (turning) sample.rotateRates[1] = (k / 5) % 2 ? 2.0f : 0.0f;
                if (k % 5 == 0) d.MotionDataProcess(&sample);
            });
            out.gyroVariance = d.ApsStartupCalStats().gyroVariance;
            out.doneAfter = d.ApsOffsetCalDone() && !d.ApsEndStopCalRunning();
            out.step = d.ApsEndStopStep() - 1;
            out.flags = d.ApsStatusFlags();
            out.bestMean = d.ApsEndStopBestMean();
            out.rampAtEnd = d.OnChipRampCount();
            out.lowestUm = *std::min_element(r.trueUm.begin() + static_cast<long>(from), r.trueUm.end());
            r.ticksRun(c, event, 250);
            out.rampLater = d.OnChipRampCount();
            out.finalUm = r.trueUm.back();
            out.finalMode = d.ApsModeGet();
        },
        cal);
    return out;
}

TEST(LensCtrlEndStop, AutoCalibratesOnTheBottomStopThenHoldsTheTarget) {
    const EndStopRun r = calibrate(0, nullptr, false);
    EXPECT_EQ(count(": ARC turned OFF"), 1u);  // once the stop is found
    EXPECT_EQ(r.mode, 1u);
    EXPECT_EQ(r.requested, 8u);
    EXPECT_TRUE(r.runningEarly);
    EXPECT_TRUE(r.doneAfter);
    EXPECT_EQ(r.flags, 0u);                                          // the small offset clears every bit, 0x80 too
    EXPECT_NEAR(r.lowestUm, -CApsCalibrationFixture::kSagUm, 0.01);  // on the stop
    EXPECT_NEAR(r.bestMean, -CApsCalibrationFixture::kSagUm, 2.5);   // as the sensor reads it
    // The stop's reference moves the sensor's offset: the lens is held
    // within the fixture's fit of the sensor (2.6 µm).
    EXPECT_NEAR(r.finalUm, 50.0, 2.6);
    EXPECT_EQ(r.finalMode, 1u);
}

// The calibration's statistics take the rotation's magnitude over all three axes.
TEST(LensCtrlEndStop, TheStatisticsKeepTheRotationsVariance) {
    EXPECT_EQ(calibrate(0, nullptr, false).gyroVariance, 0.0f);
    EXPECT_NEAR(calibrate(0, nullptr, false, false, true).gyroVariance, 1.0f, 0.3f);
}

// The on-chip controller (23) of the CS40L60: the calibration drives the
// chip raw, then the ramp of 20 samples hands the lens to the chip's loop.
// (Started from the chip's own loop the lens would drop onto the stop at
// the switch to raw, before the saturation check's first sample: its
// noise-free readings would then never move.)
TEST(LensCtrlEndStop, TheOnChipHandOverRampFollowsTheCalibration) {
    sApsCalData cal;
    ASSERT_EQ(CApsCalibrationFixture().GetAPSCalData(&cal, 0), 0u);
    cal.controllerVersion = 23;
    const EndStopRun r = calibrate(0x12A2, &cal, false, true);
    EXPECT_TRUE(r.doneAfter);
    EXPECT_EQ(r.flags, 0u);
    EXPECT_GT(r.rampAtEnd, 0);
    EXPECT_LE(r.rampAtEnd, 20);
    EXPECT_EQ(r.rampLater, 0);
    EXPECT_NEAR(r.lowestUm, -CApsCalibrationFixture::kSagUm, 0.5);
    EXPECT_NEAR(r.finalUm, 50.0, 2.0);
}

// Samples of 3 g: the lens never counts as resting, the calibration times
// out at step 150 (0x4, with the motion 0x8) and auto falls back to mode 6.
TEST(LensCtrlEndStop, MotionDuringTheCalibrationTimesItOut) {
    const EndStopRun r = calibrate(0, nullptr, true);
    EXPECT_TRUE(r.doneAfter);
    EXPECT_EQ(r.flags & 0xC, 0xCu);
    EXPECT_EQ(count("ERR: CLensCtrlApsDrv"), 2u);  // both reported as errors
    EXPECT_EQ(count(": Endstop calibration failed to converge!"), 1u);
    EXPECT_EQ(count(": Large motion during endstop cal"), 1u);
    EXPECT_EQ(count(" #0: ARC turned ON"), 1u);
    EXPECT_EQ(r.flags & 0x20, 0u);
    EXPECT_EQ(r.finalMode, 6u);
}

// The trace lines the calibration prints with its verbose flag: one per
// step while it goes down, the first command it got and sent, and how it
// ended (found with its offset, or timed out); none without the flag.
TEST(LensCtrlEndStop, TheVerboseFlagTracesEveryStepAndTheEnd) {
    fwtest::gPrinted.clear();
    calibrate(0, nullptr, false);
    EXPECT_EQ(count("LCDRV: LensDrv0: ch0 #"), count(": ARC turned "));  // only the two ARC lines
    fwtest::gPrinted.clear();
    const EndStopRun found = calibrate(0, nullptr, false, false, false, true);
    EXPECT_TRUE(found.doneAfter);
    EXPECT_EQ(count(": going down slowly Bz "), found.step + 1);
    EXPECT_EQ(count("LCDRV: LensDrv0: ch0 #0: going down slowly Bz 0, ze_SS "), 1u);
    EXPECT_GE(count(": got first command "), 1u);
    EXPECT_EQ(count("), valid: 0\n") + count("), valid: 1\n"), count(": got first command "));
    EXPECT_EQ(count(": sent first command "), 1u);
    EXPECT_EQ(count(": endstop detected Bz "), 1u);
    EXPECT_EQ(count("LCDRV: LensDrv0: ch0  offset "), 1u);
    EXPECT_EQ(count("endstop timeout"), 0u);
    fwtest::gPrinted.clear();
    const EndStopRun shaken = calibrate(0, nullptr, true, false, false, true);
    EXPECT_EQ(count("LCDRV: LensDrv0: ch0 #150: endstop timeout: Bz "), 1u);
    EXPECT_EQ(count(": endstop detected"), 0u);
    EXPECT_EQ(count("LCDRV: Do Mode swtich called \n"), 1u);  // to the backup mode
    EXPECT_EQ(shaken.flags & 0xC, 0xCu);
}

// The record's direct-command option: the first command is sent again at
// every step until it counts as sent, and the ringing control is left
// alone.
TEST(LensCtrlEndStop, TheDirectCommandOptionRepeatsTheFirstCommand) {
    sApsCalData cal;
    ASSERT_EQ(CApsCalibrationFixture().GetAPSCalData(&cal, 0), 0u);
    cal.endStopSelect = 1;
    fwtest::gPrinted.clear();
    calibrate(0, &cal, false, false, false, true);
    EXPECT_GT(count(": sent command "), 1u);
    EXPECT_EQ(count(": sent first command "), 1u);
    EXPECT_EQ(count(": ARC turned "), 0u);
}

// A lens move in the closed loop: the target scales the position over the
// search limits, through the actuator's Z-to-open-loop map once property
// 1475 turns it on (this module's map, level, leaves the position); the
// focus distance then follows the target.
TEST(LensCtrlMove, TheClosedLoopTargetMapsThePositionAndTracksItsDistance) {
    Camera c;
    int32_t high = 0, low = 0, plain = 0, mapped = 0, mappedPosition = -1, distance = 0, held = 0;
    withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore* event) {
        CLensCtrlDrv& d = *r.drv;
        d.ApsModeSet(1);
        r.ticksRun(c, event, 150);
        r.focus->ClosedLoopFocusSearchLimitsSet(60 * 256, 10 * 256);
        r.focus->ClosedLoopFocusSearchLimitsGet(&high, &low);
        const sLCCmdMoveToPosition move = {200, 0, 0, 0};
        ASSERT_EQ(d.MoveToPosition(move), 0);
        plain = d.ApsTarget();
        distance = d.ApsFocusDistance();
        held = r.focus->CurrentPositionGet();
        d.SettingSet(1475, 1);
        mappedPosition = r.focus->DoZtoOLMapping(200);
        ASSERT_EQ(d.MoveToPosition(move), 0);
        mapped = d.ApsTarget();
    });
    ASSERT_GT(high, low);
    EXPECT_EQ(plain, low + (high - low) * 200 / 255);
    EXPECT_EQ(mapped, low + (high - low) * mappedPosition / 255);
    EXPECT_EQ(held, 200);        // the actuator keeps the position asked for
    EXPECT_NE(distance, 25600);  // no longer the reset's 100 cm
}

// An AD5844 that keeps the visco-elastic model it is handed.
struct VeModelAD5844 : CAutoFocusAD5844 {
    explicit VeModelAD5844(CSMBusController* bus) : CAutoFocusAD5844("LensDrv00", nullptr, bus, kAddress, false) {}
    void ApsSetVEModel(const void* m) override {
        if (m) memcpy(model, m, sizeof model), ++calls;
    }
    float model[13] = {};
    int calls = 0;
};

// A closed-loop move hands the actuator the model's controller as its
// 52-byte visco-elastic record: bytes 0-19, 36-51, 72-79 and 88-95 of the
// controller (coefficients, not the filters' memories).
TEST(LensCtrlMove, TheActuatorTakesTheControllersVeModelExtract) {
    Camera c;
    float got[13] = {}, expect[13] = {};
    int calls = 0;
    sApsCalData cal{};
    CApsCalibrationFixture().GetAPSCalData(&cal, 0);
    withLensCtrl(
        c, 0,
        [&](LensCtrlRun& r, _ziv_semaphore* event) {
            CLensCtrlDrv& d = *r.drv;
            d.ApsModeSet(1);
            r.ticksRun(c, event, 50);
            r.focus->ClosedLoopFocusSearchLimitsSet(60 * 256, 10 * 256);
            auto* spy = static_cast<VeModelAD5844*>(r.focus);
            spy->calls = 0;
            const sLCCmdMoveToPosition move = {200, 0, 0, 0};
            ASSERT_EQ(d.MoveToPosition(move), 0);
            calls = spy->calls;
            memcpy(got, spy->model, sizeof got);
            // The same model at the loop's 25 degrees for that target.
            CApsModelDrv model("ApsModelRef", nullptr);
            ASSERT_EQ(model.SetCalibrationData(&cal), 0u);
            model.SetTemperature(25);
            float gain = 0;
            idolController_t controller{};
            ASSERT_TRUE(
                model.ModifyControllerForTemperture(static_cast<float>(d.ApsTarget()) / 256, &gain, &controller));
            const auto* bytes = reinterpret_cast<const uint8_t*>(&controller);
            static constexpr struct { size_t from, count; } kRuns[] = {{0, 5}, {36, 4}, {72, 2}, {88, 2}};
            size_t i = 0;
            for (const auto& run : kRuns)
                for (size_t k = 0; k < run.count; ++k) memcpy(&expect[i++], bytes + run.from + 4 * k, 4);
        },
        &cal, 2000000,
        [](CSMBusController* bus) -> CAutoFocusDevice* {
            auto* d = new VeModelAD5844(bus);
            d->Start();
            return d;
        });
    EXPECT_EQ(calls, 1);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(got[i], expect[i]) << i;
    EXPECT_NE(expect[5], 0.0f);  // the inverse filter is there
}

// The model's controller follows the mode: the module's IDOL feed-forward
// (18) in the gravity-compensated open loop, its closed-loop controller
// (0) in the loop; the open loop's command is then the feed-forward's, no
// longer the bare target.
TEST(LensCtrlMove, TheControllerFollowsTheMode) {
    Camera c;
    uint32_t inGcol = 99, inLoop = 99;
    int32_t target = 0, shaped = 0;
    withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore* event) {
        CLensCtrlDrv& d = *r.drv;
        d.ApsModeSet(6);
        r.ticksRun(c, event, 20);
        inGcol = d.ApsModel()->SelectedControllerVer();
        // What the feed-forward makes of the target on its first step.
        target = d.ApsTarget();
        CApsModelDrv* m = d.ApsModel();
        m->ResetController();
        int32_t ff = 0;
        m->Step(target, 0, &shaped, &ff);
        d.ApsModeSet(1);
        r.ticksRun(c, event, 5);
        inLoop = d.ApsModel()->SelectedControllerVer();
    });
    EXPECT_EQ(inGcol, 18u);
    EXPECT_EQ(inLoop, 0u);
    EXPECT_NE(shaped, target);  // the command is shaped, not the bare target
}

}  // namespace
}  // namespace camtest
