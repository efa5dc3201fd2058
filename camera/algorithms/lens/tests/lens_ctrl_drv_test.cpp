// The lens-control driver over the simulated lens: each completed read is
// one control sample, a host target settles under the closed loop through
// the AD5844 and the CS40L60, missed reads are supervised, the mode and
// target the host sets, the short-circuit monitor, the statistics' guards.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/algorithms/lens/tests/aps_calibration_fixture.h"
#include "camera/algorithms/lens/aps_model.h"
#include "camera/algorithms/lens/tests/lens_ctrl_rig.h"

namespace camtest {
namespace {

// Mode 1 and a host step from 10 to 100 µm: every tick's read completes and
// runs one sample; the lens settles at the target within 1 µm and holds.
TEST(LensCtrlDrv, AHostTargetSettlesUnderTheClosedLoop) {
    for (uint16_t revision : {uint16_t{0}, uint16_t{0x12A0}, uint16_t{0x12A2}}) {
        Camera c;
        LensCtrlRun got;
        uint32_t config = 0, mode = 0;
        withLensCtrl(c, revision, [&](LensCtrlRun& r, _ziv_semaphore* event) {
            config = r.drv->LensDeviceConfig();
            EXPECT_EQ(r.drv->OpSet(23, 1, 0), 0);
            mode = r.drv->ApsModeGet();
            r.drv->ApsPositionSet(2560);
            r.ticksRun(c, event, 100);  // the lens comes to rest at 10 µm first
            r.drv->ApsPositionSet(25600);
            r.trueUm.clear();
            r.ticksRun(c, event, 250);
            got = r;
            got.events = r.events;
            EXPECT_EQ(r.drv->CompletedReads(), r.events) << revision;
            EXPECT_EQ(r.drv->ApsSamples(), r.events) << revision;
            EXPECT_EQ(r.drv->ApsTarget(), 25600);
        });
        EXPECT_EQ(config, 2u) << revision;  // no stabiliser: APS reads from the focus chip
        EXPECT_EQ(mode, 1u) << revision;
        EXPECT_EQ(got.events, got.ticks) << revision;  // every read completed within its tick
        ASSERT_EQ(got.trueUm.size(), 250u);
        for (size_t k = 150; k < 250; ++k) EXPECT_NEAR(got.trueUm[k], 100, 1.0) << revision << " ms " << k;
    }
}

// Reads that never complete: the fourth tick without a bus event logs and
// asks again; with APS off (mode 0) no read is asked for at all.
TEST(LensCtrlDrv, MissedReadsAreSupervised) {
    Camera c;
    uint32_t dropped = 0;
    uint64_t eventsOff = 9;
    withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore* event) {
        r.ticksRun(c, event, 5);
        eventsOff = r.events;
        r.drv->ApsModeSet(1);
        for (int k = 0; k < 8; ++k) r.drv->TimerEvent(nullptr, 0);  // no bus event between
        EXPECT_EQ(r.drv->ApsMisses(), 3u);
        ZIV_scheduler_pause(2000);
        while (ZIV_semaphore_try(event) == ZIV_ST_OK) {}
        r.drv->I2CEvent(nullptr, 0);
        r.drv->I2CEvent(nullptr, 0);  // a second event with no new read
        dropped = static_cast<CAutoFocusAD5844*>(r.focus)->DroppedReads();
    });
    EXPECT_EQ(eventsOff, 0u);
    EXPECT_EQ(Camera::count("LensDrv0: Too many APS misses (4)!\n"), 1u);
    EXPECT_EQ(dropped, 1u);
}

// The host's mode and target: modes past 9 refused, auto resolves to the
// closed loop with a position sensor, targets clamped to ±256000, a focus
// distance below 256 refused; the position getter answers the loop's words.
TEST(LensCtrlDrv, HostModesTargetsAndDistances) {
    Camera c;
    withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore* event) {
        CLensCtrlDrv& d = *r.drv;
        EXPECT_EQ(d.ApsModeSet(10), 1);
        EXPECT_EQ(d.ApsModeGet(), 0u);
        EXPECT_EQ(d.ApsModeSet(1), 0);
        EXPECT_EQ(d.ApsModeGet(), 1u);
        EXPECT_EQ(d.ApsRequestedModeGet(), 1u);
        uint64_t a = 0;
        d.OpGet(23, &a, nullptr);
        EXPECT_EQ(a, 1u);
        d.OpGet(25, &a, nullptr);
        EXPECT_EQ(a, 1u);
        for (int64_t t : {int64_t{300000}, int64_t{-300000}, int64_t{256000}, int64_t{-5}}) {
            d.OpSet(26, static_cast<uint32_t>(static_cast<int32_t>(t)), 0);
            EXPECT_EQ(d.ApsTarget(), static_cast<int32_t>(std::clamp<int64_t>(t, -256000, 256000))) << t;
        }
        EXPECT_EQ(d.ApsDistanceSet(255), 1);
        EXPECT_EQ(d.ApsDistanceSet(0), 1);
        EXPECT_EQ(d.ApsDistanceSet(256), 0);
        CLensService lens("lens", nullptr, 0, 0);
        d.ApsPositionSet(12800);
        r.ticksRun(c, event, 120);
        CLensCtrlDrv::sApsPositionRecord p{};
        d.ApsPositionGet(&p);
        const int32_t measured = p.measured, target = p.target;
        EXPECT_EQ(target, 12800);
        EXPECT_NEAR(measured, 12800, 512);
        EXPECT_EQ(d.ApsMeasured(), measured);
        // Every sample of the loop reached the camera's APS history.
        _sLenPositionAPS newest{};
        EXPECT_EQ(lens.GetLatestApsPos(0, &newest), 0);
        EXPECT_EQ(newest.measured, measured);
        EXPECT_EQ(newest.target, 12800);
        EXPECT_EQ(newest.mode, 1u);
        EXPECT_NE(newest.timestamp, 0u);
        // With the lens's focal lengths there (mm): the effective one, and
        // the image-side one at the position the optics take.
        ASSERT_TRUE(r.focus);
        EXPECT_FLOAT_EQ(newest.efl, static_cast<float>(r.focus->ApsGetEFL()) / 65536.0f);
        EXPECT_GT(newest.efl, 1.0f);
        EXPECT_FLOAT_EQ(newest.pfl, static_cast<float>(r.focus->APSGetOpticalFocusPosition(measured)) / 65536.0f);
        d.ApsModeSet(0);  // off: ticks ask for nothing
        const uint64_t before = d.CompletedReads();
        r.ticksRun(c, event, 10);
        EXPECT_EQ(d.CompletedReads(), before);
    });
}

// The lens service answers the channel's focus run mode: a new controller
// and a suspended one run none, whatever a manual drive had set.
TEST(LensCtrlDrv, ANewAndASuspendedControllerRunNoFocusMode) {
    Camera c;
    uint32_t fresh = 9, driven = 9, suspended = 9;
    c.run([&] {
        CLensService ls("lens", nullptr, 0, 0);
        ls.SetApsRunMode(3, 2);
        CLensCtrlDrv d("LensDrv3", nullptr, nullptr, nullptr, nullptr, nullptr, {nullptr, nullptr}, 3, 1000, nullptr);
        fresh = ls.GetApsRunMode(3);
        d.ApsActuatorSet(100);
        driven = ls.GetApsRunMode(3);
        d.Suspend();
        suspended = ls.GetApsRunMode(3);
    });
    EXPECT_EQ(fresh, 0u);
    EXPECT_EQ(driven, 2u);
    EXPECT_EQ(suspended, 0u);
}

// A direct move on the 0-255 scale: in the closed loop (1) the target
// spans the focus search limits, in open loop (6) the open-loop target
// spans the actuator's open-loop linear ends; the ends and the middle.
TEST(LensCtrlDrv, ADirectMoveSpansTheLoopsOwnRange) {
    Camera c;
    withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore*) {
        CLensCtrlDrv& d = *r.drv;
        // The limits a host sets (lens command 38): 10 to 150 µm.
        r.focus->ClosedLoopFocusSearchLimitsSet(38400, 2560);
        int32_t high = 0, low = 0, olHigh = 0, olLow = 0;
        r.focus->ClosedLoopFocusSearchLimitsGet(&high, &low);
        r.focus->APSGetGCOLLinearEnds(&olHigh, &olLow);
        ASSERT_GT(high, low);
        ASSERT_GT(olHigh, olLow);
        ASSERT_NE(olHigh, high);
        for (uint32_t mode : {1u, 6u}) {
            d.ApsModeSet(mode);
            for (uint16_t p : {uint16_t{0}, uint16_t{128}, uint16_t{255}}) {
                sLCCmdMoveToPosition m{};
                m.position = p;
                EXPECT_EQ(d.MoveToPosition(m), 0);
                const int32_t closed = low + static_cast<int32_t>(static_cast<int64_t>(high - low) * p / 255);
                const int32_t open = olLow + static_cast<int32_t>(static_cast<int64_t>(olHigh - olLow) * p / 255);
                EXPECT_EQ(d.ApsTarget(), closed) << mode << " " << p;
                EXPECT_EQ(d.ApsTargetOpenLoop(), open) << mode << " " << p;
            }
        }
    });
}

// Lens command 30 gives the actuator its PWM modes (OIS, focus): the
// drive is written again in the focus mode, the OIS register in its own.
TEST(LensCtrlDrv, ThePwmCommandReachesTheActuator) {
    Camera c;
    uint16_t reg06 = 0, reg04 = 0;
    withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore*) {
        r.drv->ApsModeSet(2);
        r.focus->ApsSetRawActuatorValue(200);
        EXPECT_EQ(r.drv->OpSet(30, 1, 3), 0);
        r.focus->IsDeviceActive();
        reg06 = c.board.ad5844().reg(0x06);
        reg04 = c.board.ad5844().reg(0x04);
    });
    EXPECT_EQ(reg06, 200 | 3 << 11);
    EXPECT_EQ(reg04 >> 11, 1);
}

// Raw mode holds the manual drive; the statistics without samples give 0
// and leave the frame mean alone.
TEST(LensCtrlDrv, RawModeAndStatisticsGuards) {
    Camera c;
    withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore* event) {
        CLensCtrlDrv& d = *r.drv;
        d.ApsModeSet(2);
        r.ticksRun(c, event, 20);
        int32_t raw = 9;
        r.focus->APSGetRawActuatorValue(&raw);
        EXPECT_EQ(raw, static_cast<int32_t>(r.focus->AFDeviceInfoGet()));
        float sd = -1, mean = 7;
        d.GetAPEStats(&sd, &mean);
        EXPECT_EQ(sd, 0.0f);
        EXPECT_EQ(mean, 7.0f);  // no frame counted: left as it was
        d.SetLogRate(static_cast<eRadezMotionRate>(2));
    });
}

// Every motion sample a controller takes is marked in and out by the
// trace points 351 and 352, in that order.
TEST(LensCtrlDrv, EachMotionSampleIsTracedInAndOut) {
    Camera c;
    std::vector<uint32_t> events;
    withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore*) {
        IspTracePointSinkSet(
            [](void* ctx, uint32_t n, uint32_t, uint32_t) { static_cast<std::vector<uint32_t>*>(ctx)->push_back(n); },
            &events);
        sLCMotionSample s{};
        s.quat[0] = 1;
        s.periodUs = 5000;
        r.drv->MotionDataProcess(&s);
        r.drv->MotionDataProcess(nullptr);
        r.drv->MotionDataProcess(&s);
        IspTracePointSinkSet(nullptr, nullptr);
    });
    std::vector<uint32_t> lens;
    for (uint32_t e : events)
        if (e == 351 || e == 352) lens.push_back(e);
    EXPECT_EQ(lens, (std::vector<uint32_t>{351, 352, 351, 352}));
}

// Each frame's lux goes into the AF assist's frame mean, except while both
// holds are set; a reset starts the mean again.
TEST(LensCtrlDrv, TheFrameMeanIsTheFramesLux) {
    Camera c;
    withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore*) {
        CLensCtrlDrv& d = *r.drv;
        auto meta = std::make_unique<sMetaData>();
        float sd = -1, mean = -1;
        d.ResetAPEStats();
        for (float lux : {100.0f, 300.0f, 800.0f}) {
            meta->lux = lux;
            d.NewFrame(meta.get());
        }
        d.GetAPEStats(&sd, &mean);
        EXPECT_FLOAT_EQ(mean, 400.0f);
        d.ApeHoldSet(0, true);
        d.ApeHoldSet(1, true);
        meta->lux = 1e6f;
        d.NewFrame(meta.get());
        d.GetAPEStats(&sd, &mean);
        EXPECT_FLOAT_EQ(mean, 400.0f);  // held: not counted
        d.ApeHoldSet(0, false);
        d.ResetAPEStats();
        meta->lux = 50.0f;
        d.NewFrame(meta.get());
        d.GetAPEStats(&sd, &mean);
        EXPECT_FLOAT_EQ(mean, 50.0f);
    });
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The start-up check of the two position channels over 100 samples: a
// channel held at 0 does not move (0x200), one past ±1446 fails (0x200),
// past ±2045 is also a hard saturation (0x2); a sound pair passes, and the
// loop goes on from where the check left the lens.
TEST(LensCtrlDrv, SaturationCheckFindsAStuckChannel) {
    const struct {
        int channel;
        int16_t value;
        uint32_t flags;
    } rows[] = {{-1, 0, 0},        {1, 0, 0x200},    {0, 2047, 0x202}, {1, -2048, 0x202},
                {0, 1446, 0},      {0, 1447, 0x200}, {1, -1446, 0},    {1, -1447, 0x200},
                {0, -1447, 0x200}, {1, 1447, 0x200}, {0, 2045, 0x200}, {0, -2046, 0x202}};
    for (const auto& row : rows) {
        Camera c;
        uint32_t flags = 0;
        bool runningDuring = false, runningAfter = true;
        double held = 0;
        int32_t driveBefore = 0, driveDuring = 1;
        CLensCtrlDrv::sStartupCalStats stats = {};
        withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore* event) {
            r.drv->ApsModeSet(1);
            r.ticksRun(c, event, 60);
            r.drv->ApsCalVerboseSet(true);
            c.board.ad5844().set_channel_stuck(row.channel, row.value);
            r.drv->OpSet(46, 2, 0);
            r.focus->APSGetRawActuatorValue(&driveBefore);
            r.ticksRun(c, event, 50);
            runningDuring = r.drv->ApsSaturationCheckRunning();
            r.focus->APSGetRawActuatorValue(&driveDuring);
            r.ticksRun(c, event, 150);
            runningAfter = r.drv->ApsSaturationCheckRunning();
            flags = r.drv->ApsStatusFlags();
            stats = r.drv->ApsStartupCalStats();
            // The held lens wanders about a micrometre from sample to
            // sample: its mean over the last 50 ticks.
            const size_t n = r.trueUm.size() < 50 ? r.trueUm.size() : 50;
            for (size_t k = r.trueUm.size() - n; k < r.trueUm.size(); ++k) held += r.trueUm[k] / n;
        });
        EXPECT_TRUE(runningDuring) << row.channel;
        EXPECT_EQ(driveDuring, driveBefore) << row.channel << " " << row.value;  // no control while it runs
        EXPECT_FALSE(runningAfter) << row.channel;
        EXPECT_EQ(flags & 0x202, row.flags) << row.channel << " " << row.value;
        // A failed check writes the start-up statistics (channel 0 is W, 1 is
        // E); a pass leaves them.
        EXPECT_EQ(stats.statusFlags & 0x202, row.flags) << row.channel << " " << row.value;
        if (row.flags) {
            EXPECT_EQ(stats.amplitude[0], std::max(stats.amplitude[1], stats.amplitude[2])) << row.value;
            EXPECT_EQ(stats.amplitude[row.channel == 0 ? 2 : 1], std::abs(row.value)) << row.value;
        }
        // The verbose lines: each sample taken, and the failure.
        EXPECT_EQ(Camera::count(": apse "), 98u) << row.channel;
        EXPECT_EQ(Camera::count(": sensors saturated E("), row.flags ? 1u : 0u) << row.channel;
        EXPECT_EQ(Camera::count(") <-> [-1446, 1446]\n"), row.flags ? 1u : 0u) << row.channel;  // E's band
        EXPECT_EQ(Camera::count(", lim: [-1446, 1446], apsw"), 98u) << row.channel;
        EXPECT_EQ(Camera::count("LCDRV: Do Mode swtich called"), 0u) << row.channel;  // not in auto: no backup
        if (row.channel < 0) {
            EXPECT_NEAR(held, 85, 1.0);  // the neutral target, held again
        }
    }
}

// A plant of Q 60 the loop designed for Q 5 cannot hold (at 100 µm, where
// the bottom stop does not damp the swing): the monitor sees its oscillation, declares instability (0x10) and, with switching on,
// takes the backup mode (6, 0x100) from the lens's open-loop target. The
// lens of Q 5 under the same loop raises nothing.
TEST(LensCtrlDrv, AnUnstablePlantSwitchesToTheBackupMode) {
    const struct {
        double q;
        bool switching;
        uint32_t flags, mode;
    } rows[] = {{5, true, 0, 1}, {60, false, 0x10, 1}, {60, true, 0x110, 6}};
    for (const auto& row : rows) {
        Camera c;
        sim::LensPlant::Options o;
        o.q = row.q;
        c.board.lens().set_options(o);
        uint32_t flags = 0, mode = 0, requested = 0;
        bool instability = false;
        sLCMotionSample still{};
        still.hasAccel = true;
        still.accel[2] = 1;
        withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore* event) {
            r.drv->ApsModeSwitchEnableSet(row.switching);
            r.drv->ApsModeSet(1);
            r.drv->ApsPositionSet(25600);
            r.ticksRun(c, event, 600, [&](int k) {
                if (k % 5 == 0) r.drv->MotionDataProcess(&still);  // 200 Hz, the device at rest
            });
            flags = r.drv->ApsStatusFlags();
            mode = r.drv->ApsModeGet();
            instability = r.drv->ApsInstability();
            r.drv->ApsModeSet(1);  // the backup mode holds every later request
            requested = r.drv->ApsModeGet();
        });
        EXPECT_EQ(flags & 0x110, row.flags) << row.q << " " << row.switching;
        EXPECT_EQ(mode, row.mode) << row.q << " " << row.switching;
        EXPECT_EQ(requested, row.mode) << row.q << " " << row.switching;
        EXPECT_EQ(instability, row.flags != 0) << row.q << " " << row.switching;
        const size_t switched = row.mode == 6 ? 1 : 0;
        EXPECT_EQ(Camera::count("LCDRV: ch 0 SWITHCHING MODES ######################### \n"), switched);
        EXPECT_EQ(Camera::count("LCDRV: APSDoModeSwitch: ********** ch 0 aps mode switched to 6\n"), switched);
    }
}

// The AF assist's share of each motion sample on a focus-only channel: a
// yaw shake spans the device position's change for depth, a device at
// rest leaves it 0, an accelerometer swing moves the camera's translation,
// and the depth record's restart clears the change.
TEST(LensCtrlDrv, MotionSamplesMoveTheDevicePositionForDepth) {
    double change[2] = {}, afterReset = 1, moved = 0, focal = 0;
    for (int shaking = 0; shaking < 2; ++shaking) {
        Camera c;
        withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore* event) {
            r.ticksRun(c, event, 1000, [&](int k) {
                if (k % 5) return;
                const double t = k / 1000.0,
                             a = shaking ? 0.5 * 3.141592653589793 / 180 * sin(4 * 3.141592653589793 * t) : 0;
                sLCMotionSample s{};
                s.quat[0] = static_cast<float>(cos(a / 2)), s.quat[2] = static_cast<float>(sin(a / 2));
                s.periodUs = 5000, s.intervalUs = 5000, s.regularCount = 100;
                s.hasAccel = k % 10 == 0;
                s.accel[0] = static_cast<float>(shaking ? 0.2 * sin(4 * 3.141592653589793 * t) : 0), s.accel[2] = 1;
                r.drv->MotionDataProcess(&s);
            });
            change[shaking] = r.drv->GetDevicePosChangeForDepth();
            focal = r.drv->OisFocalLength() / 256.0;
            if (shaking) {
                moved = fabs(r.drv->Translation()[0].displacement);
                r.drv->ResetDepthDevicePos();
                afterReset = r.drv->GetDevicePosChangeForDepth();
            }
        });
    }
    EXPECT_EQ(change[0], 0.0);
    // µm: about 2 f tan 0.5° less the high-pass's loss.
    const double span = 2 * focal * tan(0.5 * 3.141592653589793 / 180);
    EXPECT_GT(change[1], 0.6 * span);
    EXPECT_LT(change[1], 1.05 * span);
    EXPECT_GT(moved, 0.0);
    EXPECT_EQ(afterReset, 0.0);
}

// Each running mode's type as the AF driver's metadata gives it (8 never
// runs: it resolves to another mode).
TEST(LensCtrlDrv, EachRunningModeHasItsType) {
    const struct {
        uint32_t mode, type;
    } rows[] = {{0, 0}, {1, 2}, {2, 1}, {3, 2}, {4, 1}, {5, 0}, {6, 2}, {7, 2}, {9, 1}};
    Camera c;
    withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore*) {
        for (const auto& row : rows) {
            r.drv->ApsAutoModeUpdate(row.mode);
            EXPECT_EQ(r.drv->ApsModeGet(), row.mode);
            EXPECT_EQ(r.drv->ApsGetModeType(), row.type) << row.mode;
        }
    });
}

// The host's offset-calibration parameters: read back as set (the
// threshold, search step and variance limit in whole units, the margins as
// the saturation band's ends give them); the forced backup byte takes the
// held lens to mode 6 with 0x100 and keeps it there; margins outside
// 0..2046 are refused with nothing changed.
TEST(LensCtrlDrv, HostOffsetCalibrationParametersAndTheForcedBackupMode) {
    Camera c;
    using Cal = CLensCtrlDrv::sOffsetEstCal;
    Cal before{}, after{}, refusedBack{}, reset{}, asked{};
    uint32_t requested = 0;
    uint32_t flags = 0, mode = 0, held = 0;
    int refused[2] = {}, set = -1;
    withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore* event) {
        r.drv->ApsModeSet(1);
        r.drv->ApsPositionSet(25600);
        r.ticksRun(c, event, 100);
        r.drv->ApsOffsetCalParamGet(&before);
        const Cal bad[2] = {{0, 1, 0, {}, 7, 2560, 2047, 0, 1, 1, 1, 1, 256},
                            {0, 1, 0, {}, 7, 2560, 0, -1, 1, 1, 1, 1, 256}};
        for (int i = 0; i < 2; ++i) refused[i] = r.drv->ApsOffsetCalParamSet(bad[i]);
        r.drv->ApsOffsetCalParamGet(&refusedBack);
        const Cal host{0, 1, 0, {}, 1234, 10240 + 100, 0, 2046, 77, 5, 6, 4294967295u, 1024 + 200};
        set = r.drv->ApsOffsetCalParamSet(host);
        r.ticksRun(c, event, 20);
        flags = r.drv->ApsStatusFlags();
        mode = r.drv->ApsModeGet();
        r.drv->ApsModeSet(1);
        held = r.drv->ApsModeGet();
        r.drv->ApsOffsetCalParamGet(&after);
        r.drv->ApsOffsetSelectCorrMode(0);  // a scheme resets the estimator word
        r.drv->ApsOffsetCalParamGet(&reset);
        // The end-stop request byte asks for the calibration, the offset
        // counted as calibrated.
        const Cal request{0, 0, 1, {}, 4000, 10240, 600, 600, 150, 12, 30, 5, 1024};
        r.drv->ApsOffsetCalParamSet(request);
        requested = r.drv->ApsStatusFlags();
        r.drv->ApsOffsetCalParamGet(&asked);
    });
    EXPECT_EQ(requested & 0x80, 0u);
    EXPECT_EQ(asked.endStopRequest, 1);
    EXPECT_EQ(reset.estimatorWord, 4000u);
    EXPECT_EQ(reset.scheme, 0u);
    EXPECT_EQ(refused[0], 1);
    EXPECT_EQ(refused[1], 1);
    EXPECT_EQ(memcmp(&before, &refusedBack, sizeof before), 0);
    EXPECT_EQ(before.forceBackup, 0);
    EXPECT_EQ(before.estimatorWord, 4000u);
    EXPECT_EQ(before.threshold, 40);
    EXPECT_EQ(before.highMargin, 600);
    EXPECT_EQ(before.lowMargin, 600);
    EXPECT_EQ(before.timeoutSteps, 150u);
    EXPECT_EQ(before.searchStep, 5u);
    EXPECT_EQ(before.varianceLimit, 4u);
    EXPECT_EQ(set, 0);
    EXPECT_EQ(flags & 0x110, 0x100u);
    EXPECT_EQ(mode, 6u);
    EXPECT_EQ(held, 6u);
    EXPECT_EQ(after.forceBackup, 1);
    EXPECT_EQ(after.estimatorWord, 1234u);
    EXPECT_EQ(after.threshold, 40);
    EXPECT_EQ(after.highMargin, 0);
    EXPECT_EQ(after.lowMargin, 2046);
    EXPECT_EQ(after.timeoutSteps, 77u);
    EXPECT_EQ(after.firstCommandStep, 5u);
    EXPECT_EQ(after.settleSteps, 6u);
    EXPECT_EQ(after.searchStep, 4294967295u);
    EXPECT_EQ(after.varianceLimit, 4u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// A module record that names an on-chip controller (23): the A2's own loop
// runs (run mode 1), the sample streams the target, and the chip holds the
// lens where its loop puts it.
TEST(LensCtrlDrv, AnOnChipControllerStreamsTheTarget) {
    sApsCalData cal;
    ASSERT_EQ(CApsCalibrationFixture().GetAPSCalData(&cal, 0), 0u);
    cal.cameraModule = 1;
    cal.controllerVersion = 23;
    Camera c;
    std::vector<double> um;
    uint16_t mode = 0;
    int32_t measured = 0, streamed = 0;
    withLensCtrl(
        c, 0x12A2,
        [&](LensCtrlRun& r, _ziv_semaphore* event) {
            ASSERT_TRUE(r.drv->ApsModel());
            EXPECT_TRUE(r.drv->ApsModel()->QueryOnChipControllerEnabled());
            r.drv->ApsModeSet(1);
            r.drv->ApsPositionSet(25600);
            r.ticksRun(c, event, 200);
            mode = static_cast<CAutoFocusCS40L60*>(r.focus)->ModeGet();
            um = r.trueUm;
            measured = r.drv->ApsMeasured();
            streamed = c.board.cs40l60()->af_target();
        },
        &cal);
    EXPECT_EQ(mode & 0x0008, 0x0008);  // the chip's focus loop runs
    ASSERT_EQ(um.size(), 200u);
    EXPECT_EQ(streamed, 400);  // 100 µm in the stream's quarter micrometres
    // The chip's loop holds the lens still, and the estimate reads it.
    for (size_t k = 150; k < 200; ++k) EXPECT_NEAR(um[k], um[199], 0.1) << k;
    EXPECT_NEAR(measured / 256.0, um[199], 2.0);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// A module record the model refuses (no resonance) leaves APS off for the
// channel with one line; the open-loop move still drives the lens.
TEST(LensCtrlDrv, ARefusedRecordLeavesApsOff) {
    sApsCalData cal;
    ASSERT_EQ(CApsCalibrationFixture().GetAPSCalData(&cal, 0), 0u);
    cal.cameraModule = 1;
    cal.afResFreqHz = 0;
    Camera c;
    bool aps = true;
    uint32_t config = 9;
    uint64_t reads = 9;
    int moved = 1;
    withLensCtrl(
        c, 0,
        [&](LensCtrlRun& r, _ziv_semaphore* event) {
            aps = r.focus->ApsAvailable();
            config = r.drv->LensDeviceConfig();
            r.drv->ApsModeSet(1);
            r.ticksRun(c, event, 20);
            reads = r.drv->CompletedReads();
            moved = r.drv->MoveToPosition(200, 0, false);
        },
        &cal);
    EXPECT_FALSE(aps);
    EXPECT_EQ(config, 0u);
    EXPECT_EQ(reads, 0u);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(Camera::count("ch 0 APS Cal data fail to load err 1. Disabling APS !!!!\n"), 1u);
}

// The frame record's lens-update flag: 1 on the first frame after a move
// (two moves between frames still one frame), 0 on the frames after it.
TEST(LensCtrlDrv, AMoveMarksTheNextFrameOnly) {
    Camera c;
    std::vector<int> flags;
    withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore*) {
        sMetaData m{};
        auto frame = [&] {
            m.lensUpdate = 7;
            r.drv->UpdateInternalMetaData(&m);
            flags.push_back(m.lensUpdate);
        };
        frame();
        r.drv->MoveToPosition(120, 0, false);
        frame();
        frame();
        r.drv->MoveToPosition(90, 0, false);
        r.drv->MoveToPosition(60, 0, false);
        frame();
        frame();
        EXPECT_EQ(m.lensPosition, 60);
    });
    EXPECT_EQ(flags, (std::vector<int>{0, 1, 0, 1, 0}));
}

}  // namespace
}  // namespace camtest
