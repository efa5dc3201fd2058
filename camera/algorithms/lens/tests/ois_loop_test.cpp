// The stabiliser's loop: the orientation maths it builds on, the adaptive
// high-pass, and the lens-control driver's modes, switches, end stops and
// the target it computes from each motion sample (a fake actuator records
// what it is asked).
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "camera/foundation/device/tests/ois_quiet.h"
#include "camera/algorithms/lens/abwc.h"
#include "camera/foundation/maths/gvs_math.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "camera/algorithms/lens/lens_motion.h"
#include "camera/hardware/actuators/ois_controller_load.h"
#include "camera/algorithms/lens/ois_model.h"
#include "camera/algorithms/lens/tests/lens_ctrl_rig.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/hardware/sensors/image_sensor_sim.h"
#include "camera/tests/camera_rig.h"
#include "gtest/gtest.h"

namespace camtest {
namespace {

constexpr double kPi = 3.141592653589793;

_sQuaternion aboutY(double rad) { return {cos(rad / 2), 0, sin(rad / 2), 0}; }

// The maths' cases: the singular Euler branch, interpolation of one
// orientation with itself, the cosine limit's cap, a ring lookup with
// every sample too far, the panning detector's first nine calls.
TEST(OisMaths, OrientationCases) {
    const double h = sqrt(0.5);
    const std::array<double, 3> e = QuaternionToEulerAngle({h, 0, 0, h});
    EXPECT_NEAR(e[0], kPi / 2, 1e-12);
    EXPECT_EQ(e[1], 0.0);
    EXPECT_EQ(e[2], 0.0);
    const _sQuaternion a = {0.9, 0.1, 0.3, 0.3};
    const double n = sqrt(0.9 * 0.9 + 0.01 + 0.09 + 0.09);
    const _sQuaternion an = {a.w / n, a.x / n, a.y / n, a.z / n};
    for (float f : {0.0f, 0.3f, 1.0f}) {
        const _sQuaternion r = GVSInterpolateQuaternionsByAngle(&an, &an, f, 0.0);
        EXPECT_NEAR(r.w, an.w, 1e-12);
        EXPECT_NEAR(r.y, an.y, 1e-12);
    }
    // A turn of 1 rad capped at acos(0.99) = 0.1415 rad; a limit of 0 never caps.
    const _sQuaternion id = {1, 0, 0, 0}, far = aboutY(1.0);
    const _sQuaternion capped = GVSInterpolateQuaternionsByAngle(&id, &far, 1.0f, 0.99);
    EXPECT_NEAR(2 * acos(capped.w), acos(0.99), 1e-9);
    const _sQuaternion whole = GVSInterpolateQuaternionsByAngle(&id, &far, 1.0f, 0.0);
    EXPECT_NEAR(2 * acos(whole.w), 1.0, 1e-9);

    static _sMotionDataContext ring = {};
    for (uint32_t i = 0; i < kGvsRingSlots; ++i) ring.time[i] = 10.0 + i * 0.01, ring.quat[i] = aboutY(0.1);
    ring.found = 1;
    _sQuaternion out = {0, 0, 0, 0};
    const _sQuaternion r = GVSComputeQuaternionForTimeStamp(&ring, 2.0, &out);
    EXPECT_EQ(ring.found, 0);
    EXPECT_EQ(r.w, 1.0);
    EXPECT_EQ(out.y, 0.0);
    // Between two samples 10 ms apart: interpolated.
    GVSComputeQuaternionForTimeStamp(&ring, 10.005, &out);
    EXPECT_EQ(ring.found, 1);

    _sPanningRingBuffer pan = {};
    _sQuaternion prev = {1, 0, 0, 0};
    for (int i = 0; i < 9; ++i) {
        const _sQuaternion cur = aboutY(0.05 * (i + 1));
        EXPECT_FALSE(GVSDetectPanningSimple(&pan, &prev, &cur, 1000, 1)) << i;
        pan.writeIndex = (pan.writeIndex + 1) % kPanningFrames;
        prev = cur;
    }
    const _sQuaternion cur = aboutY(0.5);
    EXPECT_TRUE(GVSDetectPanningSimple(&pan, &prev, &cur, 1000, 1));
}

// The best perspective transform: the identity at zoom 1 inside a frame
// with 1-pixel margins keeps m with λ 1; a shift that takes a corner out
// is blended until that corner lies on the bound; a shift no blend can
// bring back (the margins 0, the bound past the frame) is refused.
TEST(OisMaths, BestPerspectiveTransform) {
    const _sGvsRect frame = {0, 0, 1920, 1080};
    float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, lambda = 0;
    EXPECT_EQ(GVSFindBestPerspectiveTransform(id, 1920, 1080, 1, 1, &frame, false, 1.0f, &lambda), 0);
    EXPECT_FLOAT_EQ(lambda, 1.0f);
    EXPECT_FLOAT_EQ(id[2], 0.0f);
    // Zoom 1.25 and a shift of 200 pixels: the right corners leave the input.
    float m[9] = {0.8f, 0, 191.9f + 200, 0, 0.8f, 107.9f, 0, 0, 1};
    EXPECT_EQ(GVSFindBestPerspectiveTransform(m, 1920, 1080, 0, 0, &frame, true, 1.25f, &lambda), 0);
    EXPECT_GT(lambda, 0.0f);
    EXPECT_LT(lambda, 1.0f);
    EXPECT_NEAR(m[0] * 1919 + m[2], 1918.5f, 0.05f);  // the right corner on the bound
    float far[9] = {1, 0, 50, 0, 1, 0, 0, 0, 1};
    const float before = far[2];
    EXPECT_EQ(GVSFindBestPerspectiveTransform(far, 1920, 1080, 0, 0, &frame, false, 1.0f, &lambda), -1);
    EXPECT_EQ(far[2], before);
}

// The high-pass: the plain filter starts at 0.6 Hz, the night one at 15
// Hz; a still camera drives every cut-off to its least, and the night
// filter settles after more than 800 at-min samples and 1000 steady ones;
// 41 unsteady samples clear it. A sample interval outside (1e-6, 0.006) s
// keeps the rate estimate and counts unsteady.
TEST(OisAbwc, CutoffsAndSettling) {
    ABWC_WorkerStruct plain;
    initAdaptiveBandwidthControllerWorkers(&plain, nullptr);
    for (const auto& a : plain.axis) EXPECT_FLOAT_EQ(a.fcHz, 0.6f);
    static ABWC_wSettleTimer_WorkerStruct night;
    initAdaptiveBandwidthControllerWorkersWSettleTimer(&night);
    for (const auto& a : night.axis) EXPECT_FLOAT_EQ(a.fcHz, 15.0f);

    const _sQuaternion still = aboutY(0.01);
    _sQuaternion prev = still, out;
    int settledAt = -1, atMinFrom = -1;
    for (int i = 0; i < 3000 && settledAt < 0; ++i) {
        perAxisAdaptiveBandwidthControllerWSettleTimers(&still, &prev, 0.005, &night, nullptr, &out);
        if (atMinFrom < 0 && night.atMin[0] && night.atMin[1] && night.atMin[2]) atMinFrom = i;
        if (night.settled) settledAt = i;
    }
    for (const auto& a : night.axis) EXPECT_FLOAT_EQ(a.fcHz, a.fcMinHz);
    ASSERT_GE(atMinFrom, 0);
    EXPECT_EQ(settledAt, atMinFrom + 800 + 1000);
    // Unsteady: an interval with no estimate, 40 of them hold the verdict, the 41st clears it.
    for (int i = 0; i < 40; ++i)
        perAxisAdaptiveBandwidthControllerWSettleTimers(&still, &prev, 0.5, &night, nullptr, &out);
    EXPECT_TRUE(night.settled);
    perAxisAdaptiveBandwidthControllerWSettleTimers(&still, &prev, 0.5, &night, nullptr, &out);
    EXPECT_FALSE(night.settled);
    EXPECT_EQ(night.irregular, 41u);

    // A zero rotation leaves prev as it is.
    _sQuaternion p2 = still, o2;
    perAxisAdaptiveBandwidthController(&still, &p2, 0.005, &plain, &o2);
    EXPECT_NEAR(p2.y, still.y, 1e-12);
    EXPECT_NEAR(o2.w, 1.0, 1e-12);

    CFcminLookupTable t;
    struct {
        float metric, hz;
        bool above;
    } rows[] = {{0.05f, 0.1f, true}, {0.3f, 0.2f, true}, {0.55f, 0.2f, true},
                {1.0f, 0.2f, true},  {0.04f, 0, false},  {0.175f, 0.15f, true}};
    for (const auto& r : rows) {
        EXPECT_NEAR(t.computeFcMinLUTValue(r.metric), r.hz, 1e-6) << r.metric;
        EXPECT_EQ(t.isLUTValAboveMin(), r.above) << r.metric;
    }
}

// An actuator that keeps what it is asked.
struct Ois : OisQuiet {
    Ois() : OisQuiet("Ois") {}
    uint32_t OisMoveToPosition(int32_t x, int32_t y) override { return moves.push_back({x, y}), 0; }
    uint32_t OisStandby(bool) override { return ++standbys, 0; }
    uint32_t OisInnerLoopSettled() override { return ++settleAsks, settledAnswer; }
    uint32_t OisInnerLoopEnable(bool) override { return 0; }
    uint32_t OisInnerLoopClose() override { return 0; }
    void OisGetLastPositionWoFudge(int32_t* x, int32_t* y) override { *x = at.x, *y = at.y; }
    uint32_t OisGetPosition(int32_t* x, int32_t* y) override { return *x = at.x, *y = at.y, 0; }
    uint32_t OisCalibrationDataSet(const void*) override { return ++calibrations, 0; }
    void OisOnChipControllerParamSet(const void* regs) override {
        const auto* w = static_cast<const uint16_t*>(regs);
        onChipRegs.assign(w, w + kOisOnChipRegisters);
    }
    void OisInnerLoopParamSet(const void* x, const void* y) override {
        innerLoop[0] = *static_cast<const sInnerLoopParams*>(x),
        innerLoop[1] = *static_cast<const sInnerLoopParams*>(y);
        ++innerLoopSets;
    }
    std::vector<sLCOISPosition> moves;
    std::vector<uint16_t> onChipRegs;
    sInnerLoopParams innerLoop[2] = {};
    uint32_t innerLoopSets = 0;
    sLCOISPosition at = {};
    uint32_t calibrations = 0;
    uint32_t standbys = 0, settleAsks = 0, settledAnswer = 1;
};

// A sensor whose stabiliser record is `record`.
struct OisSensor : CImageSensorSim {
    explicit OisSensor(const sOisCalData& c) : CImageSensorSim("OisSensor", nullptr, nullptr), record(c) {}
    uint32_t OisCalDataGet(void* out) override {
        memcpy(out, &record, sizeof record);
        return 0;
    }
    sOisCalData record;
};

// A module that also hands out its focus record.
struct OisApsSensor : OisSensor {
    OisApsSensor(const sOisCalData& c, const sApsCalData& a) : OisSensor(c), aps(a) {}
    uint32_t ApsCalDataGet(void* out) override { return *static_cast<sApsCalData*>(out) = aps, 0; }
    sApsCalData aps;
};

struct Drv {
    explicit Drv(CImageSensor* sensor = nullptr)
        : drv("LensDrv0", nullptr, nullptr, &ois, sensor, nullptr, {nullptr, nullptr}, 0, 1000, nullptr) {}
    // A sample of the orientation q, 200 Hz, regular unless `gap`.
    void sample(const _sQuaternion& q, bool gap = false) {
        sLCMotionSample s{};
        s.quat[0] = static_cast<float>(q.w), s.quat[1] = static_cast<float>(q.x);
        s.quat[2] = static_cast<float>(q.y), s.quat[3] = static_cast<float>(q.z);
        s.periodUs = 5000, s.intervalUs = 5000, s.regularCount = gap ? 0 : 100;
        drv.MotionDataProcess(&s);
    }
    Ois ois;
    CLensCtrlDrv drv;
};

// The end stops and margins: the contact stop takes 100 µm and refuses
// 101; without calibrated end stops the clamp gives ±25600; the boost
// mode takes 0 and 1 only; the active-preview limit refuses one below 0.
TEST(OisLoop, EndStopsAndMargins) {
    Camera c;
    int ok = 1, refused = 0, negative = 0;
    int32_t margin = 0, e[4] = {}, kept = 0, taken = 0;
    uint32_t boost = 9;
    c.run([&] {
        Drv d;
        ok = d.drv.OisContactStopValueSet(100);
        margin = d.drv.OisContactStopMargin();
        refused = d.drv.OisContactStopValueSet(101);
        d.drv.OisHardStopPosGet(&e[0], &e[1], &e[2], &e[3], true);
        d.drv.OisBoostModeSet(1);
        d.drv.OisBoostModeSet(2);
        boost = d.drv.OisBoostModeGet();
        negative = d.drv.OpSet(21, static_cast<uint32_t>(-5), 0);
        kept = d.drv.OisActivePreviewLimit();
        d.drv.OpSet(21, 6400, 0);
        taken = d.drv.OisActivePreviewLimit();
    });
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(margin, 25600);
    EXPECT_EQ(e[0], 25600);
    EXPECT_EQ(e[1], -25600);
    EXPECT_EQ(e[2], 25600);
    EXPECT_EQ(e[3], -25600);
    EXPECT_EQ(boost, 1u);
    EXPECT_EQ(negative, 1);
    EXPECT_EQ(kept, 12800);
    EXPECT_EQ(taken, 6400);
}

// Mode switches: 5 from 9 keeps 9 and its exit arms no transition; 1 from
// 9 takes over at once and its exit returns to 9 with the transition
// pending, which the next mode-9 sample consumes; an exit to standby
// puts the actuator in standby.
TEST(OisLoop, ModeSwitches) {
    Camera c;
    uint32_t during5 = 0, after5 = 0, during1 = 0, after1 = 0;
    bool pending5 = true, pending1 = false, consumed = true, timerPending = false, timerCleared = true;
    uint32_t statusPending = 0;
    uint32_t standbys = 0;
    bool thinned = false, thinnedAfter = true;
    c.run([&] {
        Drv d;
        d.drv.OisModeSet(9, false);
        d.drv.OisModeSwitchEnter(5);
        during5 = d.drv.OisModeGet();
        d.drv.OisModeSwitchExit();
        after5 = d.drv.OisModeGet(), pending5 = d.drv.OisTransitionPending();
        d.drv.OisModeSwitchEnter(1);
        during1 = d.drv.OisModeGet();
        d.drv.OisModeSwitchExit();
        after1 = d.drv.OisModeGet(), pending1 = d.drv.OisTransitionPending();
        timerPending = d.drv.OisSwitchTimerPending();  // leaving mode 1
        d.drv.OisUpdateVaskelStatus(statusPending);
        d.drv.OisClear();
        timerCleared = d.drv.OisSwitchTimerPending();
        d.sample({1, 0, 0, 0});
        consumed = d.drv.OisTransitionPending();
        d.drv.OisModeSet(4, false);
        d.drv.OisModeSwitchEnter(8);
        d.drv.OisModeSwitchExit();
        standbys = d.ois.standbys;
        // The host's switch (1314) thins the logs until a fresh start.
        d.drv.SettingSet(1314, 8);
        thinned = d.drv.HmdThinning();
        d.drv.Start(false);
        thinnedAfter = d.drv.HmdThinning();
    });
    EXPECT_TRUE(thinned);
    EXPECT_FALSE(thinnedAfter);
    EXPECT_TRUE(timerPending);
    EXPECT_EQ(statusPending, 0x10u);
    EXPECT_FALSE(timerCleared);
    EXPECT_EQ(during5, 9u);
    EXPECT_EQ(after5, 9u);
    EXPECT_FALSE(pending5);
    EXPECT_EQ(during1, 1u);
    EXPECT_EQ(after1, 9u);
    EXPECT_TRUE(pending1);
    EXPECT_FALSE(consumed);
    EXPECT_EQ(standbys, 1u);
}

// Each bus event hands the lens service the stabiliser's position (µm,
// and the position without correction) and marks the frame when the
// target is on the window's bound, the stabiliser off or in open loop
// too; a target inside the bound leaves the mark off.
TEST(OisLoop, EachBusEventPublishesThePositionAndTheWindowMark) {
    // The target: the window's upper or lower X bound, moved by `delta`.
    struct Row {
        uint32_t mode;
        bool low;
        int32_t delta;
        uint8_t mark;
    } rows[] = {{4, false, 0, 2}, {0, false, 0, 2}, {4, false, -1, 0}, {4, true, 0, 2}, {4, true, 1, 0}};
    for (const Row& r : rows) {
        _sLenPositionXY p{};
        int got = -1;
        uint8_t status = 0xFF;
        Camera c;
        c.run([&] {
            CLensService ls("lens", nullptr, 0, 0);
            Drv d;
            d.drv.OisModeSet(r.mode, false);
            int32_t e[4] = {};
            d.drv.OisHardStopPosGet(&e[0], &e[1], &e[2], &e[3], false);
            d.drv.OisPositionSet((r.low ? e[1] : e[0]) + r.delta, 0);
            d.ois.at = {2560, -5120};
            d.drv.I2CEventApsOis(nullptr, 0);
            status = d.drv.OisFrameStatus();
            got = ls.GetLenXYByIndex(0, 0, &p);
        });
        ASSERT_EQ(got, 0) << r.mode;
        EXPECT_EQ(status & 2, r.mark) << r.mode << " " << r.low << " " << r.delta;
        float wo[2] = {};
        memcpy(wo, p.carried, sizeof wo);
        EXPECT_FLOAT_EQ(p.x, 10.0f);
        EXPECT_FLOAT_EQ(p.y, -20.0f);
        EXPECT_FLOAT_EQ(wo[0], 10.0f);
        EXPECT_FLOAT_EQ(wo[1], -20.0f);
    }
}

// A still camera in mode 1 settles the night high-pass (its cut-off down
// to the fc-min table's value for the metric, then 800 samples at it and
// 1000 steady ones); a recentre then latches it, and the sample's host
// form carries both flags at 82 and the cut-off (16.16) in place of the
// bias estimate at 84. Before the latch both are as the sample came.
TEST(OisLoop, ALatchedNightHighPassGoesIntoTheHostSample) {
    Camera c;
    uint8_t before[kIspMotionSampleBytes] = {}, after[kIspMotionSampleBytes] = {};
    c.run([&] {
        Drv d;
        d.drv.OisModeSet(1, false);
        sLCMotionSample s{};
        const auto one = [&] {
            s = {};
            s.quat[0] = 1;
            s.periodUs = 1250, s.intervalUs = 1250, s.regularCount = 100;
            s.rateMag = 0.001f;  // rad/s: 0.0573 degrees a second
            s.biasErrEst = 0.25f;
            d.drv.MotionDataProcess(&s);
        };
        for (int i = 0; i < 2100; ++i) one();
        MotionDataMeta2IspMotionDataMeta(&s, before);
        d.drv.OisRecenterRequest();
        one();
        MotionDataMeta2IspMotionDataMeta(&s, after);
    });
    uint16_t status = 9;
    int32_t word = 0;
    memcpy(&status, before + 82, 2), memcpy(&word, before + 84, 4);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(word, 16384);
    memcpy(&status, after + 82, 2), memcpy(&word, after + 84, 4);
    EXPECT_EQ(status, 3u);
    const double metric = 0.001 * 180 / kPi, fc = 0.1 + (metric - 0.05) * (0.2 - 0.1) / (0.3 - 0.05);
    EXPECT_NEAR(word, fc * 65536, 1.5);
}

// A mode switch's enter and its exit each signal the mode-switch
// semaphore 50 ms later, not before; a driver destroyed with its timer
// armed leaves nothing to fire.
TEST(OisLoop, ModeSwitchTimerSignalsAfter50Ms) {
    Camera c;
    bool early = true, late = false, exitEarly = true, exitLate = false, afterDelete = true;
    c.run([&] {
        Ois ois;
        _ziv_semaphore sem;
        ZIV_semaphore_init(&sem);
        auto* s = reinterpret_cast<volatile unsigned long*>(&sem);
        {
            CLensCtrlDrv drv("LensDrv0", nullptr, nullptr, &ois, nullptr, nullptr, {nullptr, s}, 0, 1000, nullptr);
            drv.OisModeSet(9, false);
            drv.OisModeSwitchEnter(1);
            early = ZIV_semaphore_wait_timeout(&sem, 49000) == ZIV_ST_OK;
            late = ZIV_semaphore_wait_timeout(&sem, 2000) == ZIV_ST_OK;
            drv.OisModeSwitchExit();
            exitEarly = ZIV_semaphore_wait_timeout(&sem, 49000) == ZIV_ST_OK;
            exitLate = ZIV_semaphore_wait_timeout(&sem, 2000) == ZIV_ST_OK;
            drv.OisModeSwitchEnter(8);
        }
        afterDelete = ZIV_semaphore_wait_timeout(&sem, 60000) == ZIV_ST_OK;
    });
    EXPECT_FALSE(early);
    EXPECT_TRUE(late);
    EXPECT_FALSE(exitEarly);
    EXPECT_TRUE(exitLate);
    EXPECT_FALSE(afterDelete);
}

// Still stabilisation: the target is the turn since the reference through
// the focal length (6600 µm: f tan θ), clamped at the end stop; a sample
// that starts a new stream re-captures the reference (the target is the
// gravity offset alone); the host's target holds whatever the motion does.
TEST(OisLoop, StillTargetFollowsTheTurn) {
    Camera c;
    int32_t small[2] = {}, clamped[2] = {}, reset[2] = {9, 9}, held[2] = {};
    size_t moves = 0;
    c.run([&] {
        Drv d;
        d.drv.OisModeSet(1, false);
        d.sample({1, 0, 0, 0});
        d.sample(aboutY(0.005));
        small[0] = d.drv.OisTarget()[0], small[1] = d.drv.OisTarget()[1];
        d.sample(aboutY(0.05));
        clamped[0] = d.drv.OisTarget()[0], clamped[1] = d.drv.OisTarget()[1];
        d.sample(aboutY(0.05), true);
        reset[0] = d.drv.OisTarget()[0], reset[1] = d.drv.OisTarget()[1];
        d.drv.OisPositionSet(1000, -2000);
        d.sample(aboutY(0.02));
        held[0] = d.drv.OisTarget()[0], held[1] = d.drv.OisTarget()[1];
        d.drv.I2CEventApsOis(nullptr, 0);
        moves = d.ois.moves.size();
    });
    EXPECT_EQ(small[0], 0);
    EXPECT_NEAR(small[1], 1689600 * tan(0.005), 2);
    EXPECT_EQ(clamped[1], 25600);
    EXPECT_EQ(reset[0], 0);
    EXPECT_EQ(reset[1], 0);
    EXPECT_EQ(held[0], 1000);
    EXPECT_EQ(held[1], -2000);
    EXPECT_EQ(moves, 1u);
}

// An orientation whose optical axis lies in the image plane (|u[2]| below
// 1e-8) gives no shift.
TEST(OisLoop, NoShiftForASidewaysAxis) {
    Camera c;
    int32_t x = 9, y = 9;
    c.run([&] {
        Drv d;
        const _sQuaternion q = aboutY(kPi / 2);
        d.drv.OisMotionDataToTarget(&q, &x, &y);
    });
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

// Video: a steady turn of 1°/s for 2 s at 200 Hz; the adaptive high-pass
// settles at its least cut-off, so the target holds the lag of a 0.6 Hz
// high-pass, f tan(rate / (2π 0.6)); active preview bounds the same turn
// by its limit.
TEST(OisLoop, VideoFollowsTheTurnThroughTheHighPass) {
    Camera c;
    int32_t video = 0, preview = 0;
    float fc = 0;
    c.run([&] {
        Drv d;
        d.drv.OisModeSet(5, false);
        const double rate = kPi / 180;  // 1°/s
        for (int i = 0; i <= 400; ++i) d.sample(aboutY(rate * i * 0.005));
        video = d.drv.OisTarget()[1];
        fc = d.drv.OisAbwcWorkers().axis[2].fcHz;  // a turn about y is the third angle
        Drv p;
        p.drv.OisModeSet(9, false);
        p.drv.OisActivePreviewLimitSet(2560);
        for (int i = 0; i <= 400; ++i) p.sample(aboutY(rate * i * 0.005));
        preview = p.drv.OisTarget()[1];
    });
    EXPECT_FLOAT_EQ(fc, 0.6f);
    const double lag = (kPi / 180) / (2 * kPi * 0.6);
    EXPECT_NEAR(video, 1689600 * tan(lag), 1689600 * tan(lag) * 0.03);
    EXPECT_EQ(preview, 2560);
}

// The inner loop: enabled at the start, asked whether it settled on calls
// 0, 20, 40, ... only, closed once it says so.
TEST(OisLoop, InnerLoopAsksEveryTwentieth) {
    Camera c;
    uint32_t asks = 0;
    int state = 0;
    c.run([&] {
        Drv d;
        d.drv.OisModeSet(5, false);
        d.drv.Start(false);
        for (int i = 0; i < 41; ++i) d.drv.OisInnerLoopCheckSettle();
        asks = d.ois.settleAsks;
        d.ois.settledAnswer = 0;
        for (int i = 0; i < 20; ++i) d.drv.OisInnerLoopCheckSettle();
        state = d.drv.OisInnerLoopState();
    });
    EXPECT_EQ(asks, 3u);  // counts 0, 20 and 40
    EXPECT_EQ(state, CLensCtrlDrv::kIlClosed);
}

// The disturbance estimate: in mode 0 the measured position through the
// third-order low-pass settles on it within 4000 samples, bounded by the
// end stops; in mode 7 the target follows it kept 73 µm off the stops.
TEST(OisLoop, DisturbanceEstimateAndItsModes) {
    Camera c;
    int32_t est[2] = {}, early = 0, target[2] = {};
    c.run([&] {
        Drv d;
        d.drv.OisModeSet(0, false);
        d.ois.at = {2560, -40000};
        for (int i = 0; i < 4000; ++i) {
            d.drv.I2CEventApsOis(nullptr, 0);
            if (i == 99) early = d.drv.OisDisturbanceEst()[0];
        }
        est[0] = d.drv.OisDisturbanceEst()[0], est[1] = d.drv.OisDisturbanceEst()[1];
        d.drv.OisModeSet(7, false);
        d.ois.at = {20000, 0};
        for (int i = 0; i < 4000; ++i) d.drv.I2CEventApsOis(nullptr, 0);
        target[0] = d.drv.OisTarget()[0], target[1] = d.drv.OisTarget()[1];
    });
    EXPECT_LT(early, 2560 / 4);
    EXPECT_NEAR(est[0], 2560, 1);
    EXPECT_EQ(est[1], -25600);
    EXPECT_EQ(target[0], 25600 - 18688);
    EXPECT_LE(abs(target[1]), 1);
}

// A stabiliser record with a non-finite value is not used: the actuator
// gets none, the end stops stay the defaults, the driver says so; a
// finite one goes to the actuator and gives its end stops.
TEST(OisLoop, CalibrationRecordChecked) {
    Camera c;
    bool rejected = false, accepted = true;
    uint32_t given[2] = {9, 9};
    int32_t bad = 0, good = 0;
    c.run([&] {
        sOisCalData rec{};
        rec.hardStopPX = 20000, rec.hardStopNX = -21000, rec.hardStopPY = 22000, rec.hardStopNY = -23000;
        rec.oisSettleWindow = 10;
        sOisCalData nan = rec;
        nan.margin = NAN;
        OisSensor s1(nan), s2(rec);
        Drv a(&s1), b(&s2);
        rejected = a.drv.OisCalRejected(), accepted = !b.drv.OisCalRejected();
        given[0] = a.ois.calibrations, given[1] = b.ois.calibrations;
        a.drv.OisHardStopPosGet(&bad, nullptr, nullptr, nullptr, true);
        b.drv.OisHardStopPosGet(nullptr, &good, nullptr, nullptr, true);
    });
    EXPECT_TRUE(rejected);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(given[0], 0u);
    EXPECT_EQ(given[1], 1u);
    EXPECT_EQ(bad, 25600);
    EXPECT_EQ(good, -21000);
}

// The model's controllers: ids 0-8 their pair, 30 and up the first pair
// (and the id kept), 9-29 keep the fixed pair before, 9-25 running the
// synthesised pair of their sets instead; the driver refuses ids past 29. Each placeholder holds an actuator whose position follows its
// drive with a lag on a step target, without overshooting it by 5 %.
TEST(OisModel, ControllerSelectionAndPlaceholdersStable) {
    Camera c;
    std::vector<std::string> names;
    std::string past29, keep, loadX, loadY;
    uint32_t selected = 0, refused = 0, loadState = 0, lastLoadState = 0, afterSelect = 0;
    int32_t onChip[2] = {9, 9};
    float fr1 = 0;
    std::vector<double> finals, peaks;
    c.run([&] {
        COisModelDrv m("OisModel0", nullptr);
        for (uint32_t id = 0; id < 9; ++id) {
            m.SelectController(id);
            names.push_back(std::string(m.ControllerX()->name()) + "/" + m.ControllerY()->name());
            if (id == 0) continue;  // the given tuning: its plant is the module's
            for (const COisStabilizationController* k : {m.ControllerX(), m.ControllerY()}) {
                COisStabilizationController ctl = *k;
                ctl.reset();
                double y = 0, peak = 0;
                for (int n = 0; n < 3000; ++n) {
                    const double u = ctl.run(1000.0f, static_cast<float>(y));
                    y = 0.9 * y + 0.1 * u;
                    peak = y > peak ? y : peak;
                }
                finals.push_back(y), peaks.push_back(peak);
            }
        }
        m.SelectController(6);
        m.SelectController(12);
        keep = m.ControllerX()->name();
        // Id 9: the synthesised pair of sets 0 and 1, stepped by the model.
        sNVMUpdateParams px = {72.0f, 5.0f, 200.0f, 20.0f, 0, 0, 25600, -25600, {}}, py = px;
        m.NvmParamsSet(px, py);
        m.SelectController(9);
        loadX = m.LoadX()->SetName(), loadY = m.LoadY()->SetName();
        fr1 = m.LoadX()->Modal()[0];
        int32_t dx = 0, dy = 0;
        m.Step(1000, 1000, 0, 0, &dx, &dy);
        loadState = m.LoadX()->RunState();
        // The last synthesised id (25) steps its loaders too; an on-chip id
        // (26) drives nothing from here.
        m.ResetController();  // configured again, not stepping
        m.SelectController(25);
        afterSelect = m.LoadY()->RunState();
        m.Step(1000, 1000, 0, 0, &dx, &dy);
        lastLoadState = m.LoadY()->RunState();
        m.SelectController(26);
        dx = dy = 7;
        m.Step(1000, 1000, 0, 0, &dx, &dy);
        onChip[0] = dx, onChip[1] = dy;
        m.SelectController(31);
        past29 = m.ControllerX()->name();
        selected = m.SelectedControllerVer();
        Drv d;
        d.drv.OisSelectController(30);
        refused = d.drv.OisModel() ? d.drv.OisModel()->SelectedControllerVer() : 99;
    });
    EXPECT_EQ(names[0], "LQGv14/LQGv14");
    EXPECT_EQ(names[5], "LQIvM3p05X/LQIvM3p05Y");
    EXPECT_EQ(names[8], "LQIvM4p1X/LQIvM4p1Y");
    EXPECT_EQ(keep, "LQIvA3p11X");
    EXPECT_EQ(loadX, "OIS_Set0_twoMode");
    EXPECT_EQ(loadY, "OIS_Set1_oneMode");
    EXPECT_FLOAT_EQ(fr1, 72.0f);
    // Id 12's sets have a feed-forward: the block form, once chosen, stays.
    EXPECT_EQ(loadState, COisControllerLoad::kRunningBlocks);
    EXPECT_EQ(afterSelect, COisControllerLoad::kConfigured);
    EXPECT_EQ(lastLoadState, COisControllerLoad::kRunningBlocks);
    EXPECT_EQ(onChip[0], 0);
    EXPECT_EQ(onChip[1], 0);
    EXPECT_EQ(past29, "LQGv14");
    EXPECT_EQ(selected, 31u);
    EXPECT_EQ(refused, 0u);
    ASSERT_EQ(finals.size(), 16u);
    for (size_t i = 0; i < finals.size(); ++i) {
        EXPECT_NEAR(finals[i], 1000.0, 0.5) << i;
        EXPECT_LT(peaks[i], 1050.0) << i;
    }
}

// Ids 26-29 load the on-chip controller's register sets by kind; the
// lens controller hands the chip the selected set's 61 words at start
// (none for a synthesised id); a kind past 3 keeps the set loaded.
TEST(OisModel, OnChipRegisterSets) {
    Camera c;
    std::string names[2];
    std::vector<uint16_t> sent, notSent, expected, loaded(kOisOnChipRegisters);
    c.run([&] {
        COisModelDrv m("OisModel0", nullptr);
        m.SelectController(27);
        names[0] = m.OnChip()->SetName();
        m.QueryOnChipControllerParam(loaded.data());
        m.QueryOnChipControllerParam(nullptr);
        m.SelectController(9);
        names[1] = m.OnChip()->SetName();
        sOisCalData rec{};
        rec.controllerVersion = 28;
        OisSensor s1(rec);
        Drv a(&s1);
        sent = a.ois.onChipRegs;
        rec.controllerVersion = 9;
        OisSensor s2(rec);
        Drv b(&s2);
        notSent = b.ois.onChipRegs;
        const uint16_t* w = OisOnChipRegisters(2, nullptr);
        expected.assign(w, w + kOisOnChipRegisters);
    });
    EXPECT_EQ(names[0], "VSK_WI_C4");
    EXPECT_EQ(names[1], "VSK_WI_C4");
    EXPECT_EQ(loaded, std::vector<uint16_t>(OisOnChipRegisters(1, nullptr), OisOnChipRegisters(1, nullptr) + 61));
    EXPECT_EQ(sent, expected);
    EXPECT_NE(sent, loaded);
    EXPECT_TRUE(notSent.empty());
    EXPECT_EQ(OisOnChipRegisters(4, nullptr), nullptr);
}

// The AF assist's helpers: one acceleration sample through the band-pass
// is integrated over the accelerometer's 10 ms (the displacement a step
// behind the velocity); a 2 Hz, 0.5 degree yaw shake spans the device
// position's range by the high-passed turn through the focal length
// (about 2 f tan 0.5 degrees less the high-pass's loss), along one axis
// only; the depth record's restart clears the change.
TEST(OisLoop, AfAssistTranslationAndDevicePosition) {
    Camera c;
    sLCOisTranslation t{};
    float v1 = 0, d1 = 0, d2 = 0, a1 = 0, range[2] = {}, change = 0, afterReset = 1, focal = 0;
    uint32_t count = 0;
    c.run([&] {
        Drv d;
        t = d.drv.Translation()[0];
        d.drv.OisCameraTranslationCalculation(&t, 0.5f);
        a1 = t.accel, v1 = t.velocity, d1 = t.displacement;
        d.drv.OisCameraTranslationCalculation(&t, 0.5f);
        d2 = t.displacement;
        sLCOisDevicePos p = d.drv.DevicePos();
        for (int k = 0; k < 400; ++k) {
            const double a = 0.5 * kPi / 180 * sin(2 * kPi * 2 * k / 200.0);
            const _sQuaternion q = {cos(a / 2), 0, sin(a / 2), 0};
            d.drv.OisUpdateDevicePos(&q, &p, 0.005);
        }
        range[0] = p.rangeX, range[1] = p.rangeY, count = p.sampleCount;
        focal = static_cast<float>(d.drv.OisFocalLength()) / 256;
        change = d.drv.GetDevicePosChangeForDepth();
        d.drv.ResetDepthDevicePos();
        afterReset = d.drv.GetDevicePosChangeForDepth();
    });
    const float first = 0.95656335f * 0.11759497f * 0.5f;
    EXPECT_FLOAT_EQ(a1, first * 9.8067f);
    EXPECT_FLOAT_EQ(v1, first * 9.8067f * 0.01f);
    EXPECT_EQ(d1, 0.0f);
    EXPECT_FLOAT_EQ(d2, v1 * 10);
    const double span = 2 * focal * tan(0.5 * kPi / 180);
    EXPECT_GT(range[1], 0.75 * span);
    EXPECT_LT(range[1], 1.05 * span);
    EXPECT_LT(range[0], 0.01 * span);
    EXPECT_EQ(count, 400u);
    EXPECT_EQ(change, 0.0f);  // the driver's own record saw no sample
    EXPECT_EQ(afterReset, 0.0f);
}

// A record naming an inner-loop controller (id 22: set 24 on both axes)
// hands the actuator both axes' inner-loop parameters and runs that
// controller; one naming a fixed id (or none past 29) hands nothing.
TEST(OisModel, InnerLoopControllerFromTheRecord) {
    Camera c;
    uint32_t sets[3] = {}, selected[3] = {};
    sInnerLoopParams x{}, y{};
    c.run([&] {
        for (int i = 0; i < 3; ++i) {
            sOisCalData rec{};
            rec.controllerVersion = 3;
            rec.controllerVersionIL = i == 0 ? 22 : i == 1 ? 2 : 31;
            rec.plantResFreqHz[0] = rec.plantResFreqHz[1] = 57, rec.plantResQ[0] = rec.plantResQ[1] = 2;
            OisSensor sensor(rec);
            Drv d(&sensor);
            sets[i] = d.ois.innerLoopSets;
            selected[i] = d.drv.OisModel()->SelectedControllerVer();
            if (i == 0) x = d.ois.innerLoop[0], y = d.ois.innerLoop[1];
        }
    });
    EXPECT_EQ(sets[0], 1u);
    EXPECT_EQ(selected[0], 22u);
    EXPECT_EQ(x.enable, 1);
    EXPECT_FLOAT_EQ(x.gain, 3.774f);
    EXPECT_FLOAT_EQ(y.pole, -0.5095f);
    EXPECT_EQ(sets[1], 0u);
    EXPECT_EQ(selected[1], 3u);
    EXPECT_EQ(sets[2], 0u);
    EXPECT_EQ(selected[2], 3u);
}

// The oscillation watch: targets inside ±100 µm never leave the waiting
// state; a target past it starts a section of 600 samples, after which it
// waits again. An oscillation of the lens across the upper level with a
// large error raises the X-max correction 10 µm an event, at most 30 µm,
// and counts the detection.
TEST(OisModel, OscillationWatch) {
    Camera c;
    std::vector<int> inside;
    int started = 0, afterSection = 0;
    int32_t raised = 0, others = -1, yRaised = 0, yOthers = -1;
    uint32_t detections = 0, sections = 0;
    c.run([&] {
        COisModelDrv m("OisModel0", nullptr);
        for (int n = 0; n < 2000; ++n) {
            const int32_t t = static_cast<int32_t>(25600 * sin(n * 0.01));
            m.EsDetection(t, -t, t, -t, 0, 0, t, -t, nullptr);
            inside.push_back(m.EsState().state);
        }
        m.EsDetection(25700, 0, 25700, 0, 0, 0, 0, 0, nullptr);
        started = m.EsState().state;
        for (int n = 0; n < 600; ++n) m.EsDetection(0, 0, 0, 0, 0, 0, 0, 0, nullptr);
        afterSection = m.EsState().state;

        // Many sections of a lens oscillating at 20 Hz across the upper
        // level (25600 - 3840) with an error of 60 µm.
        sLCDynamicEsBuffer buf = {};
        m.ResetEsDetection();
        for (int n = 0; n < 40000; ++n) {
            const int32_t pos = 21760 + static_cast<int32_t>(14000 * sin(n * 2 * 3.14159265 / 50));
            const int32_t err = static_cast<int32_t>(15360 * sin(n * 2 * 3.14159265 / 20));
            m.EsDetection(25700, 0, 25700, 0, err, 0, pos, 0, &buf);
        }
        raised = buf.c[0];
        others = buf.c[1] + buf.c[2] + buf.c[3];
        m.GetEsDetectionCounters(&detections, &sections);
        // The same on Y's lower level: only the Y-min correction grows.
        sLCDynamicEsBuffer yb = {};
        m.ResetEsDetection();
        for (int n = 0; n < 40000; ++n) {
            const int32_t pos = -21760 - static_cast<int32_t>(14000 * sin(n * 2 * 3.14159265 / 50));
            const int32_t err = static_cast<int32_t>(15360 * sin(n * 2 * 3.14159265 / 20));
            m.EsDetection(0, -25700, 0, -25700, 0, err, 0, pos, &yb);
        }
        yRaised = yb.c[3], yOthers = yb.c[0] + yb.c[1] + yb.c[2];
    });
    for (size_t i = 2; i < inside.size(); ++i) ASSERT_EQ(inside[i], 1) << i;
    EXPECT_EQ(started, 2);
    EXPECT_EQ(afterSection, 0);
    EXPECT_EQ(raised, 7680);
    EXPECT_EQ(others, 0);
    EXPECT_EQ(yRaised, 7680);
    EXPECT_EQ(yOthers, 0);
    EXPECT_GT(detections, 0u);
    EXPECT_GT(sections, detections);
}

// The synthesised controller's structure: a set without a second mode has
// one mode and three states, five with its notch, two modes five; the
// measured fr1 inside the range is taken, outside it is refused with its
// bit; a set change while stepping is refused (0x100) and the running
// controller kept; a loader stepped one way refuses the other (0x10, a 0
// drive) until reset; the recovery ramps 2 % of the rest a step.
TEST(OisControllerLoad, StructureRefusalsAndRecovery) {
    Camera c;
    c.run([&] {
        COisControllerLoad l("ControllerLoadX", nullptr);
        EXPECT_EQ(l.run(1, 0), 0.0f);
        EXPECT_EQ(l.RunFlags(), COisControllerLoad::kRunUnconfigured);
        l.setDefaultControlParams(1, nullptr);
        EXPECT_EQ(l.Modes(), 1u);
        EXPECT_EQ(l.Total(), 3u);
        l.setDefaultControlParams(2, nullptr);
        EXPECT_EQ(l.Total(), 5u);
        l.setDefaultControlParams(0, nullptr);
        EXPECT_EQ(l.Modes(), 2u);
        EXPECT_EQ(l.Total(), 5u);
        sNVMUpdateParams p = {72.5f, 30.0f, 0, 0, 0, 0, 25600, -25600, {}};
        l.updateControlParamsWithNVM(&p);
        EXPECT_FLOAT_EQ(l.Modal()[0], 72.5f);
        EXPECT_FLOAT_EQ(l.Modal()[2], 6.0f);
        EXPECT_EQ(l.ParamFlags(), COisControllerLoad::kQ1Range);
        l.setDefaultControlParams(40, nullptr);
        EXPECT_EQ(l.RunFlags() & COisControllerLoad::kSetIdRange, COisControllerLoad::kSetIdRange);
        l.reset();
        l.run(100, 0);
        l.setDefaultControlParams(1, nullptr);
        EXPECT_EQ(l.ParamFlags(), COisControllerLoad::kSetWhileRunning);
        EXPECT_EQ(l.Modes(), 2u);  // kept
        EXPECT_EQ(l.runBlocks(100, 0), 0.0f);
        EXPECT_EQ(l.RunFlags(), COisControllerLoad::kStepMixed);
        l.reset();
        l.runBlocks(100, 0);
        EXPECT_EQ(l.RunState(), COisControllerLoad::kRunningBlocks);
        l.setEsdRecoveryModeParmas(10000, 0);
        l.run(0, 0);
        EXPECT_EQ(l.RecoveryPosition(), 9800);
        l.run(0, 0);
        EXPECT_EQ(l.RecoveryPosition(), 9604);
    });
}

// The model's recovery: both synthesised loaders ramp from the lens to
// the target, a second request while both ramp keeps their ramps, and a
// restart of the oscillation watch gives them back their loop. The
// driver's special functions switch the recovery and the dynamic buffer
// (1 and 0 only) and the simulated gyro bias (a = 1 on, 0 off).
TEST(OisModel, RecoveryAndItsSwitches) {
    Camera c;
    uint32_t during[2] = {}, after[2] = {};
    int32_t kept = 0;
    bool esd[3] = {}, dyn[2] = {};
    c.run([&] {
        COisModelDrv m("OisModel0", nullptr);
        sNVMUpdateParams p = {72.0f, 5.0f, 200.0f, 20.0f, 0, 0, 25600, -25600, {}};
        m.NvmParamsSet(p, p);
        m.SelectController(9);
        m.SetOisEsdRecoveryMode(10000, -5000, 0, 0);
        int32_t dx = 0, dy = 0;
        m.Step(0, 0, 0, 0, &dx, &dy);
        m.SetOisEsdRecoveryMode(20000, 20000, 0, 0);
        m.Step(0, 0, 0, 0, &dx, &dy);
        kept = m.LoadX()->RecoveryPosition();
        during[0] = m.LoadX()->RunState(), during[1] = m.LoadY()->RunState();
        m.ResetEsDetection();
        after[0] = m.LoadX()->RunState(), after[1] = m.LoadY()->RunState();
        Drv d;
        d.drv.SpecialFn(1, 0, 0, 1);
        esd[0] = d.drv.OisEsdRecoveryOn();
        d.drv.SpecialFn(1, 0, 0, 2);
        esd[1] = d.drv.OisEsdRecoveryOn();
        d.drv.SpecialFn(1, 0, 0, 0);
        esd[2] = d.drv.OisEsdRecoveryOn();
        d.drv.SpecialFn(2, 0, 0, 1);
        dyn[0] = d.drv.OisDynamicEsBufferOn();
        d.drv.SpecialFn(2, 1, 0, 0);
        dyn[1] = d.drv.OisDynamicEsBufferOn();
    });
    EXPECT_EQ(during[0], COisControllerLoad::kRecovery);
    EXPECT_EQ(during[1], COisControllerLoad::kRecovery);
    EXPECT_EQ(kept, 9604);  // the first ramp's second step
    EXPECT_EQ(after[0], COisControllerLoad::kConfigured);
    EXPECT_EQ(after[1], COisControllerLoad::kConfigured);
    EXPECT_TRUE(esd[0]);
    EXPECT_TRUE(esd[1]);  // 2 is no switch value: kept
    EXPECT_FALSE(esd[2]);
    EXPECT_TRUE(dyn[0]);
    EXPECT_TRUE(dyn[1]);  // a non-zero a: ignored
}

// Through the driver: with the watch on (the record's bit 6) and recovery
// switched on, steps that detect nothing (targets inside 100 µm) leave the
// synthesised controllers in their loop.
TEST(OisLoop, RecoveryOnlyOnADetection) {
    Camera c;
    uint32_t state[2] = {9, 9};
    c.run([&] {
        sOisCalData rec{};
        rec.flags = 1 << 6;
        rec.controllerVersion = 9;
        rec.plantResFreqHz[0] = rec.plantResFreqHz[1] = 72, rec.plantResQ[0] = rec.plantResQ[1] = 5;
        OisSensor sensor(rec);
        Drv d(&sensor);
        d.drv.SpecialFn(1, 0, 0, 1);
        d.drv.OisModeSet(6, false);
        d.drv.OisPositionSet(5000, -3000);
        for (int n = 0; n < 50; ++n) d.drv.I2CEventApsOis(nullptr, 0);
        state[0] = d.drv.OisModel()->LoadX()->RunState(), state[1] = d.drv.OisModel()->LoadY()->RunState();
    });
    EXPECT_NE(state[0], COisControllerLoad::kRecovery);
    EXPECT_NE(state[1], COisControllerLoad::kRecovery);
}

// A focus chip with a position sensor beside the stabiliser.
struct ApsChip : CAutoFocusDevice {
    ApsChip() : CAutoFocusDevice("ApsChip", nullptr, 0, nullptr) { ApsAvailableSet(true); }
    uint32_t MoveToPosition(uint16_t) override { return 0; }
};

// The end-stop calibration's request parks the stabiliser centred (mode
// 3, target 0) and keeps its mode: a mode asked meanwhile is only kept
// for later; a second request keeps the first's.
TEST(OisLoop, EndStopCalibrationParksTheStabiliser) {
    Camera c;
    uint32_t parked = 0, cached = 0, later = 0, again = 0;
    bool locked = false;
    int32_t target[2] = {9, 9};
    c.run([&] {
        ApsChip chip;
        Ois ois;
        CLensCtrlDrv d("LensDrv0", nullptr, &chip, &ois, nullptr, nullptr, {nullptr, nullptr}, 0, 1000, nullptr);
        chip.ApsAvailableSet(true);  // without a module record the set-up turned the sensor off
        d.OisModeSet(5, false);
        d.OisPositionSet(3000, 3000);
        d.OisModeSet(5, false);
        d.ApsOffsetSelectCorrMode(1);
        parked = d.OisModeGet(), cached = d.OisCachedMode(), locked = d.OisModeLocked();
        target[0] = d.OisTarget()[0], target[1] = d.OisTarget()[1];
        d.OisModeSet(9, false);
        later = d.OisCachedMode();
        d.ApsOffsetSelectCorrMode(1);
        again = d.OisCachedMode();
    });
    EXPECT_EQ(parked, 3u);
    EXPECT_EQ(cached, 5u);
    EXPECT_TRUE(locked);
    EXPECT_EQ(target[0], 0);
    EXPECT_EQ(target[1], 0);
    EXPECT_EQ(later, 9u);
    EXPECT_EQ(again, 9u);
}

// A calibration that never sees the lens rest (its position swinging 20
// µm) times out at step 150: the stabiliser gets its mode and held
// target back there too.
TEST(OisLoop, AnEndStopTimeOutGivesTheStabiliserBack) {
    Camera c;
    uint32_t parked = 0, after = 0, flags = 0;
    bool lockedAfter = true, running = true;
    c.run([&] {
        ApsChip chip;
        Ois ois;
        CLensCtrlDrv d("LensDrv0", nullptr, &chip, &ois, nullptr, nullptr, {nullptr, nullptr}, 0, 1000, nullptr);
        chip.ApsAvailableSet(true);
        d.OisModeSet(5, false);
        d.ApsOffsetSelectCorrMode(1);
        parked = d.OisModeGet();
        for (int k = 0; k <= 150; ++k) d.ApsEndStopCalibration(k % 2 ? 2560 : -2560);
        after = d.OisModeGet(), lockedAfter = d.OisModeLocked();
        running = d.ApsEndStopCalRunning(), flags = d.ApsStatusFlags();
    });
    EXPECT_EQ(parked, 3u);
    EXPECT_EQ(flags & 0x4, 0x4u);
    EXPECT_FALSE(running);
    EXPECT_FALSE(lockedAfter);
    EXPECT_EQ(after, 5u);
}

// A recentre in still stabilisation: the target is (0, 0) while the
// settling measurement runs over its window (15 bus events without a
// record); the settle count is the first event from which the lens stayed
// within ±2.5 µm (the window's length when it was inside from the first),
// the residual its last distance; then stabilisation goes on from the new
// reference.
TEST(OisLoop, RecentreMeasuresTheSettling) {
    Camera c;
    int32_t during[2] = {9, 9}, settle[2] = {}, residual[2] = {}, after = 9, settleInside = 0;
    bool settlingDuring = false, settlingAfter = true;
    uint32_t measurements = 0, stats[2][6] = {}, totalResidualY = 0, maxResidualY = 0, secondMeasurements = 0;
    float meanSettleX = 0;
    uint8_t section[104] = {};
    c.run([&] {
        Drv d;
        d.drv.OisModeSet(1, false);
        d.sample({1, 0, 0, 0});
        d.sample(aboutY(0.002));
        d.drv.SettingSet(1315, 1);
        d.sample(aboutY(0.002));
        during[0] = d.drv.OisTarget()[0], during[1] = d.drv.OisTarget()[1];
        settlingDuring = d.drv.OisSettling();
        for (int n = 0; n < 15; ++n) {
            d.ois.at = n < 4 ? sLCOISPosition{2000, -100} : sLCOISPosition{100, -200};
            d.drv.I2CEventApsOis(nullptr, 0);
        }
        settlingAfter = d.drv.OisSettling();
        settle[0] = d.drv.OisSettleCount(0), settle[1] = d.drv.OisSettleCount(1);
        residual[0] = d.drv.OisSettleResidual(0), residual[1] = d.drv.OisSettleResidual(1);
        measurements = d.drv.OisSettleMeasurements();
        for (int k = 0; k < 6; ++k) stats[0][k] = d.drv.OisSettleTotal(k), stats[1][k] = d.drv.OisSettleMaximum(k);
        d.sample(aboutY(0.002));
        after = d.drv.OisTarget()[1];
        // Inside from the first event: the window's length.
        d.drv.SettingSet(1315, 1);
        d.sample(aboutY(0.002));
        d.ois.at = {0, 0};
        for (int n = 0; n < 15; ++n) d.drv.I2CEventApsOis(nullptr, 0);
        settleInside = d.drv.OisSettleCount(0);
        meanSettleX = d.drv.OisSettleMean(0);
        totalResidualY = d.drv.OisSettleTotal(5), maxResidualY = d.drv.OisSettleMaximum(5);
        secondMeasurements = d.drv.OisSettleMeasurements();
        d.drv.OisStatsWrite(section);
    });
    EXPECT_TRUE(settlingDuring);
    EXPECT_EQ(during[0], 0);
    EXPECT_EQ(during[1], 0);
    EXPECT_FALSE(settlingAfter);
    EXPECT_EQ(settle[0], 4);
    EXPECT_EQ(settle[1], 15);
    EXPECT_EQ(residual[0], 100);
    EXPECT_EQ(residual[1], 200);
    EXPECT_EQ(measurements, 1u);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(settleInside, 15);
    // The statistics over the measurements: the first alone, then the
    // integer mean of both, the larger residual kept.
    const uint32_t first[6] = {4, stats[0][1], 100, 15, stats[0][4], 200};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(stats[0][k], first[k]) << k;
        EXPECT_EQ(stats[1][k], first[k]) << k;
    }
    EXPECT_EQ(secondMeasurements, 2u);
    EXPECT_FLOAT_EQ(meanSettleX, static_cast<float>((4 + 15) / 2));
    EXPECT_EQ(totalResidualY, 200u);
    EXPECT_EQ(maxResidualY, 200u);
    // The OIS statistics section's settling words, the larger axis of each
    // measure: the last (settle 15 on both, residual 0 on both), the mean
    // ((4 + 15) / 2 = 9 and 15; 50 and 100) and the maximum (15; 200).
    const auto u32 = [&](size_t at) {
        uint32_t v;
        memcpy(&v, section + at, 4);
        return v;
    };
    const auto f32 = [&](size_t at) {
        float v;
        memcpy(&v, section + at, 4);
        return v;
    };
    EXPECT_EQ(u32(64), 15u);
    EXPECT_EQ(u32(72), 0u);
    EXPECT_FLOAT_EQ(f32(76), 12.0f);
    EXPECT_FLOAT_EQ(f32(84), 75.0f);
    EXPECT_EQ(u32(88), 15u);
    EXPECT_EQ(u32(96), 200u);
}

// An actuator whose lens follows the drive it is given with a lag of
// about 10 ms (0.9 of the last position and 0.1 of the drive per bus
// event), the drive applied up to `limit` on each axis.
struct LagOis : OisQuiet {
    LagOis() : OisQuiet("LagOis") {}
    uint32_t OisMoveToPosition(int32_t x, int32_t y) override {
        const int32_t d[2] = {x, y};
        for (int i = 0; i < 2; ++i) {
            applied[i] = d[i] > limit ? limit : d[i] < -limit ? -limit : d[i];
            pos[i] = 0.9 * pos[i] + 0.1 * applied[i];
        }
        moves.push_back({x, y});
        return 0;
    }
    uint32_t OisGetPosition(int32_t* x, int32_t* y) override {
        return *x = static_cast<int32_t>(pos[0]), *y = static_cast<int32_t>(pos[1]), 0;
    }
    uint32_t OisGetLastDriveValue(int32_t* x, int32_t* y) override { return *x = applied[0], *y = applied[1], 0; }
    double pos[2] = {};
    int32_t applied[2] = {}, limit = INT32_MAX;
    std::vector<sLCOISPosition> moves;
};

// The bus event closes the loop through the control model: a placeholder
// controller drives a lagging lens onto a held target within 0.5 %, its
// first drive is not the target; an actuator that runs its own loop (an
// on-chip id) is given the target itself; one that applies less than the
// command leaves 0.9 of the shortfall as the correction taken off the
// next target, and the output disturbance is added to what is measured.
// Each axis keeps its own controller state (a shared one would settle
// the sum of both errors, not each).
TEST(OisLoop, ModelDrivesTheLensOntoTheTarget) {
    struct Result {
        double pos[2];
        sLCOISPosition first, last;
        int32_t sag[2], measured[2];
    };
    const auto run = [&](uint32_t id, int32_t limit, int32_t outX, int events) {
        Result r{};
        Camera c;
        c.run([&] {
            LagOis ois;
            ois.limit = limit;
            CLensCtrlDrv drv("LensDrv0", nullptr, nullptr, &ois, nullptr, nullptr, {nullptr, nullptr}, 0, 1000,
                             nullptr);
            drv.OisSelectController(id);
            drv.OisModeSet(6, false);
            drv.OisPositionSet(5000, -3000);
            drv.OisOutputDisturbanceSet(outX, 0);
            for (int n = 0; n < events; ++n) drv.I2CEventApsOis(nullptr, 0);
            r.pos[0] = ois.pos[0], r.pos[1] = ois.pos[1];
            r.first = ois.moves.front(), r.last = ois.moves.back();
            r.sag[0] = drv.OisSag()[0], r.sag[1] = drv.OisSag()[1];
            r.measured[0] = drv.OisMeasured()[0], r.measured[1] = drv.OisMeasured()[1];
        });
        return r;
    };
    for (uint32_t id : {1u, 5u, 7u}) {
        const Result r = run(id, INT32_MAX, 0, 3000);
        EXPECT_NEAR(r.pos[0], 5000, 25) << id;
        EXPECT_NEAR(r.pos[1], -3000, 15) << id;
        EXPECT_NE(r.first.x, 5000) << id;
        EXPECT_EQ(r.sag[0], 0) << id;
    }
    const Result onChip = run(26, INT32_MAX, 0, 5);
    EXPECT_EQ(onChip.first.x, 5000);
    EXPECT_EQ(onChip.last.y, -3000);
    // Applied at most 2000: the command past it leaves 0.9 of the rest.
    const Result sat = run(26, 2000, 0, 1);
    EXPECT_EQ(sat.sag[0], static_cast<int32_t>((5000 - 2000) * 0.9));
    EXPECT_EQ(sat.sag[1], static_cast<int32_t>((-3000 + 2000) * 0.9));
    // Through the model the drive winds up past what is applied; the
    // correction follows the last command's shortfall.
    const Result wound = run(1, 2000, 0, 200);
    EXPECT_GT(wound.last.x, 2000);
    EXPECT_EQ(wound.sag[0], static_cast<int32_t>((wound.last.x - 2000) * 0.9));
    EXPECT_NEAR(wound.pos[0], 2000, 1);
    // The output disturbance is seen as position: the loop settles the
    // measured position (lens + 1000) on the target.
    const Result out = run(1, INT32_MAX, 1000, 3000);
    EXPECT_NEAR(out.pos[0], 4000, 25);
    EXPECT_NEAR(out.measured[0], 5000, 25);
}

// The CS40L60's own stabiliser loop in the simulated chip, driven by the
// lens-control driver over the bus: a record naming an on-chip controller
// closes the chip's loop in video; the camera shakes about y (0.5° at
// 2 Hz, samples at 200 Hz) and the chip's lens shift follows the target
// the driver derives from each sample, within the chip's lag; the driver
// measures that shift from the read packet, also at the chip's stops and
// with an oscillation on top.
TEST(OisLoop, ChipStabiliserFollowsTheShake) {
    Camera c;
    sim::Cs40l60Chip& chip = c.board.fit_cs40l60(0x12A2);
    double worst = 0, peakTarget = 0, peakShift = 0, worstMeasured = 0;
    double stopped = 0, stoppedMeasured = 0, oscillating = 0, hallOff = 0;
    bool closed = true;
    uint16_t modeWord = 0;
    c.run(
        [&] {
            Cs40l60Supply supply;
            CSMBusController* smb = Camera::bus(1);
            CAutoFocusCS40L60* cs = CAutoFocusCS40L60::IsAttached(smb, "LensDrv00", nullptr, nullptr, 0);
            ASSERT_TRUE(cs);
            cs->PowerOn();
            sOisCalData rec;
            CApsCalibrationFixture().GetOISCalData(&rec);
            rec.controllerVersion = 26;
            sApsCalData lens{};
            CApsCalibrationFixture().GetAPSCalData(&lens, 0);
            {
                OisApsSensor sensor(rec, lens);
                _ziv_semaphore event;
                ZIV_semaphore_init(&event);
                CLensCtrlDrv drv("LensDrv0", nullptr, cs, cs, &sensor, nullptr,
                                 {reinterpret_cast<volatile unsigned long*>(&event), nullptr}, 0, 1000, nullptr);
                drv.Start(false);
                drv.OisModeSet(5, false);
                modeWord = chip.reg(sim::Cs40l60Chip::kMode);
                LensCtrlRun run;
                run.drv = &drv;
                run.focus = cs;
                const auto shake = [&](int k) {
                    if (k % 5) return;
                    const double a = 0.5 * kPi / 180 * sin(2 * kPi * 2 * k / 1000.0);
                    const _sQuaternion q = aboutY(a);
                    sLCMotionSample s{};
                    s.quat[0] = static_cast<float>(q.w), s.quat[2] = static_cast<float>(q.y);
                    s.periodUs = 5000, s.intervalUs = 5000, s.regularCount = 100;
                    drv.MotionDataProcess(&s);
                };
                run.ticksRun(c, &event, 2000, [&](int k) {
                    shake(k);
                    if (k < 1000) return;
                    const double target = drv.OisTarget()[1] / 256.0, shift = chip.ois_shift_um(1);
                    closed = closed && chip.ois_loop_running();
                    worst = fmax(worst, fabs(shift - target));
                    worstMeasured = fmax(worstMeasured, fabs(drv.OisMeasured()[1] / 256.0 - shift));
                    peakTarget = fmax(peakTarget, fabs(target)), peakShift = fmax(peakShift, fabs(shift));
                });
                // The shift's stops at 20 µm: the lens rests there, and the
                // driver measures it there; an oscillation of 3 µm on top
                // (the stops back) is seen in the measured position and the
                // Hall pair the host reads.
                chip.set_ois_stops(20);
                run.ticksRun(c, &event, 500, [&](int k) {
                    shake(k);
                    stopped = fmax(stopped, fabs(chip.ois_shift_um(1)));
                    stoppedMeasured = fmax(stoppedMeasured, fabs(drv.OisMeasured()[1] / 256.0));
                });
                chip.set_ois_stops(120);
                chip.set_ois_oscillation(3, 150);
                run.ticksRun(c, &event, 500, [&](int k) {
                    shake(k);
                    if (k < 100) return;
                    int32_t x = 0, y = 0;
                    int16_t hx = 0, hy = 0;
                    drv.OisPositionGet(&x, &y, &hx, &hy);
                    oscillating = fmax(oscillating, fabs(y / 256.0 - drv.OisTarget()[1] / 256.0));
                    // The pair and the position come from one read.
                    hallOff = fmax(hallOff, fabs(hy - y / 256.0 * sim::Cs40l60Chip::kOisHallPerUm));
                });
                drv.Stop();
            }
            delete cs;
            delete smb;
        },
        4000000);
    EXPECT_EQ(modeWord & sim::Cs40l60Chip::kOisClosedLoop, sim::Cs40l60Chip::kOisClosedLoop);
    EXPECT_TRUE(closed);
    EXPECT_GT(peakTarget, 20.0);
    EXPECT_NEAR(peakShift, peakTarget, 0.1 * peakTarget);
    // The chip's 3 ms lag, a sample's hold and a bus event's delay behind
    // a target moving at most 2π·2 Hz·peak a second.
    EXPECT_LT(worst, 2 * kPi * 2 * peakTarget * 0.012);
    EXPECT_LT(worstMeasured, 1.0);
    EXPECT_NEAR(stopped, 20.0, 1e-9);
    EXPECT_NEAR(stoppedMeasured, 20.0, 0.1);
    EXPECT_GT(oscillating, 2.0);
    EXPECT_LE(hallOff, 1.0);
}

// The module's controller 0 is the control law here, off the chip: the
// chip runs open loop and its coils take the streamed command through
// the loop gains into the lens shift's spring-mass plant (75 Hz, Q 5).
// The camera shakes about y (0.5 deg at 2 Hz); the lens follows the
// target the driver derives from each sample, measured through the
// chip's reading of the plant.
TEST(OisLoop, OffChipControllerFollowsTheShakeThroughThePlant) {
    // A2 measures the shift on the chip; A1 has no stabiliser loop of its
    // own and the driver computes it from the Hall pair.
    for (uint16_t revision : {0x12A2, 0x12A1}) {
        Camera c;
        sim::Cs40l60Chip& chip = c.board.fit_cs40l60(revision);
        double worst = 0, peakTarget = 0, peakShift = 0, worstMeasured = 0;
        bool open = true;
        c.run(
            [&] {
                Cs40l60Supply supply;
                CSMBusController* smb = Camera::bus(1);
                CAutoFocusCS40L60* cs = CAutoFocusCS40L60::IsAttached(smb, "LensDrv00", nullptr, nullptr, 0);
                ASSERT_TRUE(cs);
                cs->PowerOn();
                sOisCalData rec;
                CApsCalibrationFixture().GetOISCalData(&rec);
                rec.controllerVersion = 0, rec.controllerVersionIL = 30;
                for (int i = 0; i < 2; ++i) {
                    rec.hToMicrons[i] = 6553, rec.micronsToB[i] = 1024;
                    rec.plantResFreqHz[i] = 75, rec.plantResQ[i] = 5;
                }
                rec.hardStopPX = rec.hardStopPY = 30717, rec.hardStopNX = rec.hardStopNY = -30717;
                sApsCalData lens{};
                CApsCalibrationFixture().GetAPSCalData(&lens, 0);
                {
                    OisApsSensor sensor(rec, lens);
                    _ziv_semaphore event;
                    ZIV_semaphore_init(&event);
                    CLensCtrlDrv drv("LensDrv0", nullptr, cs, cs, &sensor, nullptr,
                                     {reinterpret_cast<volatile unsigned long*>(&event), nullptr}, 0, 1000, nullptr);
                    drv.Start(false);
                    drv.OisModeSet(5, false);
                    LensCtrlRun run;
                    run.drv = &drv;
                    run.focus = cs;
                    run.ticksRun(c, &event, 2000, [&](int k) {
                        if (k % 5 == 0) {
                            const double a = 0.5 * kPi / 180 * sin(2 * kPi * 2 * k / 1000.0);
                            const _sQuaternion q = aboutY(a);
                            sLCMotionSample s{};
                            s.quat[0] = static_cast<float>(q.w), s.quat[2] = static_cast<float>(q.y);
                            s.periodUs = 5000, s.intervalUs = 5000, s.regularCount = 100;
                            drv.MotionDataProcess(&s);
                        }
                        if (k < 1000) return;
                        const double target = drv.OisTarget()[1] / 256.0, shift = chip.ois_shift_um(1);
                        open = open && !chip.ois_loop_running();
                        worst = fmax(worst, fabs(shift - target));
                        worstMeasured = fmax(worstMeasured, fabs(drv.OisMeasured()[1] / 256.0 - shift));
                        peakTarget = fmax(peakTarget, fabs(target)), peakShift = fmax(peakShift, fabs(shift));
                    });
                    drv.Stop();
                }
                delete cs;
                delete smb;
            },
            4000000);
        EXPECT_TRUE(open) << revision;
        EXPECT_GT(peakTarget, 20.0) << revision;
        EXPECT_NEAR(peakShift, peakTarget, 0.1 * peakTarget) << revision;
        // Behind a target moving at most 2π·2 Hz·peak a second by the
        // samples' 5 ms hold and the loop's own lag (about 12 ms in all).
        EXPECT_LT(worst, 2 * kPi * 2 * peakTarget * 0.02) << revision;
        // The reading the step used, taken within the millisecond.
        EXPECT_LT(worstMeasured, 1.0) << revision;
    }
}

}  // namespace
}  // namespace camtest
