// The capture's own focus movement over a scripted actuator, its machine
// in the side machines' focus slot and a real step timer: the steps the
// actuator is given and the waits between them, the park and the wake,
// the main machine's events, the frames an AF result is held back for,
// and the refusals (a full entry pool, an unpowered or uninitialised
// actuator, a target past the focus limits, a park never confirmed).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "camera/foundation/records/af_metadata.h"
#include "camera/frame/capture/capture_focus.h"
#include "camera/frame/capture/capture_side_machines.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/focus_device.h"
#include "camera/foundation/device/isp_timer.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/tests/camera_rig.h"
#include "framework/pools/rtos_pool.h"
#include "framework/statemachine/fsm.h"
#include "ziv/semaphore.h"

namespace camtest {
namespace {

struct Step {
    uint16_t position, fraction;
    bool withFraction;
    uint32_t waitUs;  // until the timer's expiry; 0 for the last
};

// The actuator: standby as it is told, a standby sequence that confirms
// after `parkCalls` calls (never with 0), a wake that asks one wait.
struct Chip : CAutoFocusDevice {
    Chip() : CAutoFocusDevice("Chip", nullptr, 0, nullptr) { mStandbyState = 2; }
    uint32_t MoveToPosition(uint16_t p) override { return CurrentPositionSet(p), writes++, 0; }
    void MoveToPosition(uint16_t p, uint32_t) override { CurrentPositionSet(p), writes++; }
    uint32_t Standby(bool on) override { return mStandbyState = on ? 1 : 2, 0; }
    uint32_t Start() override { return startFails ? 1 : 0; }
    uint32_t SettlingTimeGet() const override { return settleUs; }
    void EnableAFRingingControlGet(uint8_t* on) const override { *on = softLanding; }
    void SoftwareSlewRateControlConfigGet(sSoftwareSlewRateConfig* c, bool infinity) const override {
        *c = infinity ? sSoftwareSlewRateConfig{{0, 6, 3000, 80, 1, 2000, stepControl, 1u | 3u << 16, 0}}
                      : sSoftwareSlewRateConfig{{200, 6, 1000, 200, 1, 1000, stepControl, 1u | 3u << 16, 0}};
    }
    uint32_t InfinityToStandby(uint32_t* waitNs) override {
        *waitNs = 0;
        ++parkAsked;
        if (parkCalls && parkAsked >= parkCalls) return Standby(true), 1;
        return 0;
    }
    uint32_t StandbyToInfinity(uint32_t* waitNs) override {
        ++wakeAsked;
        *waitNs = wakeAsked == 1 ? 2000000 : 0;
        if (wakeAsked < 2) return 0;
        mStandbyState = 2;
        return 1;
    }
    uint32_t settleUs = 25000, stepControl = 0, parkCalls = 1, parkAsked = 0, wakeAsked = 0, writes = 0;
    uint8_t softLanding = 0;
    bool startFails = false;
};

struct Rig {
    Rig() {
        FW_platformID = 0xE0;  // a platform with ISP timers
        if (!CFSM::instance) fsm = new CFSM("FSMMan", nullptr);
        if (!CLensService::instance) service = new CLensService("LensService", nullptr, 0, 0);
        sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, true);
        sem = ruzPooledSemaphoreTake();
        CCaptureFocus::sHooks h;
        h.move = [](void* self, uint16_t p, uint16_t f, bool withFraction) {
            Rig* r = static_cast<Rig*>(self);
            if (withFraction) r->chip.MoveToPosition(p, uint32_t{f});
            else r->chip.MoveToPosition(p);
            r->steps.push_back({p, f, withFraction, 0});
            return 0;
        };
        h.mainEvent = [](void* self, int e) { static_cast<Rig*>(self)->main.push_back(e); };
        h.failure = [](void* self) { ++static_cast<Rig*>(self)->failures; };
        h.post = [](void* self, int e) {
            Rig* r = static_cast<Rig*>(self);
            r->posted.push_back(e);
            return r->side.Post(CCaptureSideMachines::eFocus, e);
        };
        h.state = [](const void* self) {
            return static_cast<const Rig*>(self)->side.State(CCaptureSideMachines::eFocus);
        };
        h.context = this;
        focus.HooksSet(h);
        focus.NameSet("IC0");
        side.FocusTableSet(CCaptureFocus::Table(), &focus);
        side.Create("IC0");
        focus.DeviceSet(&chip, 0);
        timer = sc->ISPTimerGet();
        focus.TimerSet(timer, sem);
        focus.FocusInit();
        focus.PoweredSet(true);
        focus.FrameTimingSet(30 * 256, 3000);  // 33333 µs a frame
    }
    ~Rig() {
        side.Delete();
        if (timer) {
            timer->Stop();
            sc->ISPTimerReturn(timer);
        }
        ruzPooledSemaphoreGive(sem);
        delete sc;
        delete service;
        delete fsm;
    }
    // Timer expiries until the machine is idle (at most `n`).
    void run(int n = 20) {
        uint64_t last = IspTimeCodeGet();
        for (int k = 0; k < n && focus.State() != CCaptureFocus::kIdle; ++k) {
            if (ZIV_semaphore_wait_timeout(ruzSemaphore(sem), 200000) != ZIV_ST_OK) break;
            const uint64_t now = IspTimeCodeGet();
            if (!steps.empty() && steps.back().waitUs == 0)
                steps.back().waitUs = ClockToMicroSecondConvert(static_cast<uint32_t>(now - last));
            last = now;
            focus.TimerExpired();
        }
    }
    // An AF filter result asking for `position`.
    int afResult(uint16_t position, uint32_t request, uint16_t bits = 1, int32_t mode = 0, bool urgent = false) {
        af::sAFMetaData r = {};
        r.status = bits;
        r.counter = static_cast<uint16_t>(request);
        r.lensPosition = position;
        r.manualRequestId = request;
        r.focusModeCode = mode;
        r.reserved13[1] = urgent ? 1 : 0;  // byte 14
        return focus.AfControl(0, &r, sizeof r);
    }
    Chip chip;
    CCaptureFocus focus;
    CCaptureSideMachines side;
    CFSM* fsm = nullptr;
    CLensService* service = nullptr;
    CSystemConfiguratorRidez* sc = nullptr;
    CISPTimer* timer = nullptr;
    volatile unsigned long* sem = nullptr;
    std::vector<Step> steps;
    std::vector<int> main, posted;
    uint32_t failures = 0;
};

size_t RunOnce(const std::function<void()>& body, const char* text = "") {
    Camera c;
    c.run(body);
    return Camera::count(text);
}

// A 40-code move toward infinity is one step and one wait of the
// infinity step delay, then idle with the main machine's event 26; a
// 2-code move with soft landing takes four 0.5-code steps, each sent with
// its fraction, 0.95 x 0.25 x 3000 µs (712) apart, in both directions.
TEST(CaptureFocus, MovesGoInOneStepOrLandSoftlyInQuarterSteps) {
    struct Case {
        uint16_t from, to;
        uint8_t soft;
        uint32_t runMode;
        std::vector<Step> steps;
    } cases[] = {
        {100, 60, 0, 0, {{60, 0, false, 3000}}},
        {60, 100, 0, 0, {{100, 0, false, 1000}}},
        {100, 98, 1, 0, {{99, 0x8000, true, 712}, {99, 0, true, 712}, {98, 0x8000, true, 712}, {98, 0, true, 712}}},
        {98, 100, 1, 6, {{98, 0x8000, true, 712}, {99, 0, true, 712}, {99, 0x8000, true, 712}, {100, 0, true, 712}}},
        {99,
         100,
         1,
         2,
         {{99, 0x4000, true, 712}, {99, 0x8000, true, 712}, {99, 0xC000, true, 712}, {100, 0, true, 712}}},
        // Soft landing asked but the actuator has none, or the loop's mode
        // (odd, or past 6) does not allow it: one step.
        {100, 98, 2, 0, {{98, 0, true, 712}}},
        {100, 98, 1, 1, {{98, 0, true, 712}}},
        {100, 98, 1, 8, {{98, 0, true, 712}}},
    };
    for (const Case& k : cases) {
        std::vector<Step> got;
        std::vector<int> main, posted;
        int state = -1;
        RunOnce([&] {
            Rig r;
            r.chip.stepControl = k.soft != 0;
            r.chip.softLanding = k.soft == 1;
            CLensService::instance->SetApsRunMode(0, k.runMode);
            r.focus.FocusInit();
            r.chip.CurrentPositionSet(k.from);
            r.focus.StartMoveToPosition(k.to, false);
            r.run();
            got = r.steps, main = r.main, posted = r.posted, state = r.focus.State();
        });
        const std::string what = std::to_string(k.from) + " -> " + std::to_string(k.to);
        ASSERT_EQ(got.size(), k.steps.size()) << what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].position, k.steps[i].position) << what << " step " << i;
            EXPECT_EQ(got[i].fraction, k.steps[i].fraction) << what << " step " << i;
            EXPECT_EQ(got[i].withFraction, k.steps[i].withFraction) << what << " step " << i;
            EXPECT_GE(got[i].waitUs, k.steps[i].waitUs) << what << " step " << i;
            EXPECT_LE(got[i].waitUs, k.steps[i].waitUs + 6) << what << " step " << i;
        }
        EXPECT_EQ(state, CCaptureFocus::kIdle) << what;
        EXPECT_EQ(main, std::vector<int>{CCaptureFocus::kMainFocusSettled}) << what;
        ASSERT_FALSE(posted.empty()) << what;
        EXPECT_EQ(posted.front(), CCaptureFocus::evMove) << what;
        EXPECT_EQ(posted.back(), CCaptureFocus::evDone) << what;
    }
}

// A move to 0 with the final flag parks (event 4, the jump, then the
// actuator's standby and event 26); from 0 the park is at once (event 5);
// an actuator that never confirms standby is asked a bounded number of
// times, then forced, and the park still ends.
TEST(CaptureFocus, AFinalMoveToZeroParksIntoStandbyAndNeverLoopsForEver) {
    struct Case {
        uint16_t from;
        uint32_t parkCalls;
        int firstEvent;
        size_t steps;
        uint32_t asked, forced;
    } cases[] = {
        {40, 1, CCaptureFocus::evPark, 1, 1, 0},
        {0, 1, CCaptureFocus::evParkInPlace, 0, 1, 0},
        {40, 0, CCaptureFocus::evPark, 1, CCaptureFocus::kParkTries, 1},
    };
    for (const Case& k : cases) {
        size_t lines = RunOnce(
            [&] {
                Rig r;
                r.chip.parkCalls = k.parkCalls;
                r.chip.CurrentPositionSet(k.from);
                r.focus.StartMoveToPosition(0, true);
                r.run();
                ASSERT_FALSE(r.posted.empty()) << k.from;
                EXPECT_EQ(r.posted.front(), k.firstEvent) << k.from;
                ASSERT_NE(r.timer, nullptr);
                EXPECT_EQ(r.steps.size(), k.steps) << k.from;
                EXPECT_EQ(r.chip.parkAsked, k.asked) << k.from;
                EXPECT_EQ(r.focus.ForcedParks(), k.forced);
                EXPECT_EQ(r.chip.StandbyStateGet(), 1u) << k.from;
                EXPECT_EQ(r.focus.State(), CCaptureFocus::kIdle) << k.from;
                EXPECT_EQ(r.main, std::vector<int>{CCaptureFocus::kMainFocusSettled}) << k.from;
            },
            "standby not confirmed after 16 tries: forced");
        EXPECT_EQ(lines, k.forced) << k.from;
    }
}

// A move while the actuator is in standby, with the APS run mode 0, first
// leaves standby (state 3, its wait on the timer) and goes on with event
// 7; with run mode 1 (closed loop) it moves at once.
TEST(CaptureFocus, AMoveFromStandbyLeavesItFirstUnlessTheLoopHoldsTheLens) {
    for (uint32_t mode : {0u, 1u}) {
        RunOnce([&] {
            Rig r;
            CLensService::instance->SetApsRunMode(0, mode);
            r.chip.CurrentPositionSet(10);
            r.chip.Standby(true);
            r.focus.StartMoveToPosition(80, false);
            if (mode == 0) {
                EXPECT_EQ(r.focus.State(), CCaptureFocus::kLeavingStandby);
                EXPECT_TRUE(r.steps.empty());
            }
            r.run();
            const std::vector<int> expect =
                mode == 0
                    ? std::vector<int>{CCaptureFocus::evLeaveStandby, CCaptureFocus::evTimer,
                                       CCaptureFocus::evStandbyLeft, CCaptureFocus::evTimer, CCaptureFocus::evDone}
                    : std::vector<int>{CCaptureFocus::evMove, CCaptureFocus::evTimer, CCaptureFocus::evDone};
            EXPECT_EQ(r.posted, expect) << mode;
            ASSERT_EQ(r.steps.size(), 1u);
            EXPECT_EQ(r.steps[0].position, 80u);
            EXPECT_EQ(r.chip.wakeAsked, mode == 0 ? 2u : 0u);
            EXPECT_EQ(r.focus.State(), CCaptureFocus::kIdle);
        });
    }
}

// The frames a move's AF result is held back for: no settling and no
// final flag, none; a big move (AF mode 4, past the threshold) of 1.5
// frame periods, two; an ordinary move of 25 ms at 33.3 ms a frame, one.
// The request completes on the frame its entry ends, and every frame
// reports the target as the lens position.
TEST(CaptureFocus, AMovesMetadataIsHeldBackForTheFramesItTakes) {
    struct Case {
        const char* what;
        uint32_t settleUs, afMode, threshold;
        int framesHeld;
        int16_t movingFrames;  // the frames-pending counter the move starts
    } cases[] = {
        {"no settling", 0, 0, 0, 0, 0},
        {"big move of 1.5 frames", 50000, 4, 10, 2, 3},
        {"big move while locked", 50000, 8, 10, 2, 3},
        {"ordinary move", 25000, 0, 0, 1, 1},
        {"ordinary move with phase detection", 25000, 4, 200, 2, 2},  // mode 4 adds a frame
    };
    for (const Case& k : cases) {
        RunOnce([&] {
            Rig r;
            r.focus.TimerSet(nullptr, nullptr);  // one command a move: the settle is the actuator's
            r.chip.settleUs = k.settleUs;
            r.focus.MoveEdit().extraFrame = 0;
            r.focus.Frame().bigMoveThreshold = static_cast<uint16_t>(k.threshold);
            r.afResult(120, 7, 1, static_cast<int32_t>(k.afMode));
            EXPECT_EQ(r.focus.Frame().afMode, k.afMode) << k.what;
            EXPECT_EQ(r.focus.RequestId(), 7u) << k.what;
            EXPECT_EQ(r.focus.Frame().lensPosition, 120u) << k.what;
            EXPECT_EQ(r.chip.CurrentPositionGet(), 120u) << k.what;
            EXPECT_EQ(r.focus.EntriesDelayed(), k.framesHeld ? 1u : 0u) << k.what;
            EXPECT_EQ(r.focus.FramesPending(), k.movingFrames) << k.what;
            EXPECT_EQ(r.focus.Frame().moving, k.movingFrames != 0) << k.what;
            EXPECT_EQ(r.focus.Frame().delayed, k.framesHeld != 0) << k.what;
            int frames = 0;
            while (r.focus.CompletedRequestId() != 7u && frames < 5) {
                r.focus.NewFrame();
                ++frames;
            }
            EXPECT_EQ(frames, k.framesHeld) << k.what;
            // The lens is reported moving until the counter ran out.
            EXPECT_EQ(r.focus.Frame().moving, k.movingFrames > k.framesHeld) << k.what;
            for (int16_t f = 0; f < k.movingFrames; ++f) r.focus.NewFrame();
            EXPECT_FALSE(r.focus.Frame().moving) << k.what;
            EXPECT_EQ(r.focus.Frame().flagsSeen[1] & CCaptureFocus::kMoveBits, 0) << k.what;
            EXPECT_EQ(r.focus.EntriesFree(), CCaptureFocus::kEntries) << k.what;
            // A position update that settles at once finishes at once, one
            // that settles over frames is delayed.
            EXPECT_EQ(r.focus.FocusPositionUpdate(140), k.framesHeld ? 2 : 1) << k.what;
        });
    }
}

// The actuator's slew-rate record, word by word, into each direction's
// step settings.
TEST(CaptureFocus, TheSlewRateRecordFillsEachDirectionsSettings) {
    RunOnce([&] {
        Rig r;
        const CCaptureFocus::sSettings& i = r.focus.Move().infinity;
        const CCaptureFocus::sSettings& m = r.focus.Move().macro;
        EXPECT_EQ(i.delay, 25000u);
        EXPECT_EQ(i.limit, 0u);
        EXPECT_EQ(m.limit, 200u);
        EXPECT_EQ(i.stepSize, 6u);
        EXPECT_EQ(i.stepDelay, 3000u);
        EXPECT_EQ(m.stepDelay, 1000u);
        EXPECT_EQ(i.word, 80u);
        EXPECT_EQ(m.word, 200u);
        EXPECT_EQ(i.slowStepSize, 1u);
        EXPECT_EQ(i.slowStepDelay, 2000u);
        EXPECT_EQ(m.slowStepDelay, 1000u);
        EXPECT_EQ(i.rate, 1u);
        EXPECT_EQ(i.maxStep, 3u);
    });
}

// A result at the lens position moves nothing and completes its request
// at once; an exposure update to the position does nothing.
TEST(CaptureFocus, AResultAtTheLensPositionCompletesAtOnce) {
    RunOnce([&] {
        Rig r;
        r.chip.CurrentPositionSet(50);
        r.focus.Frame().lensPosition = 50;
        EXPECT_EQ(r.afResult(50, 3), 0);
        EXPECT_EQ(r.focus.CompletedRequestId(), 3u);
        EXPECT_EQ(r.focus.FocusPositionUpdate(50), 1);
        EXPECT_TRUE(r.steps.empty());
        EXPECT_EQ(r.focus.EntriesFree(), CCaptureFocus::kEntries);
    });
}

// A result whose urgent byte is set moves fast: no entry is taken for it,
// its move bits clear and its AF state is the frame's at once.
TEST(CaptureFocus, AnUrgentResultTakesNoEntry) {
    RunOnce([&] {
        Rig r;
        r.focus.Frame().lensPosition = 50;
        EXPECT_EQ(r.afResult(120, 9, 1, 0, true), 0);
        EXPECT_EQ(r.focus.EntriesFree(), CCaptureFocus::kEntries);
        EXPECT_EQ(r.focus.Frame().flagsSeen[1] & CCaptureFocus::kMoveBits, 0);
        EXPECT_EQ(r.focus.Frame().afState, 9u);
    });
}

// With all 8 entries waiting, a ninth result is dropped with a line and
// its request completes as failed; no waiting entry is touched.
TEST(CaptureFocus, AFullEntryPoolDropsTheUpdateAndFailsItsRequest) {
    EXPECT_EQ(RunOnce(
                  [&] {
                      Rig r;
                      r.focus.TimerSet(nullptr, nullptr);
                      r.chip.settleUs = 100000;  // three frames each
                      for (uint32_t i = 0; i < CCaptureFocus::kEntries; ++i) {
                          EXPECT_EQ(r.focus.FocusPositionUpdate(static_cast<uint16_t>(10 + i)), 2) << i;
                      }
                      EXPECT_EQ(r.focus.EntriesFree(), 0u);
                      const uint32_t writes = r.chip.writes;
                      EXPECT_EQ(r.afResult(200, 9), -1);
                      EXPECT_EQ(r.chip.writes, writes);  // nothing moved
                      EXPECT_EQ(r.focus.CompletedRequestId(), 9u);
                      EXPECT_EQ(r.focus.FailedRequests(), 1u);
                      EXPECT_EQ(r.focus.EntriesDelayed(), CCaptureFocus::kEntries);
                      for (int f = 0; f < 4; ++f) r.focus.NewFrame();
                      EXPECT_EQ(r.focus.EntriesFree(), CCaptureFocus::kEntries);
                  },
                  "all 8 delayed-update entries in use; request 0x9 failed"),
              1u);
}

// A move reaches the actuator only once it is initialised and powered,
// and always inside its focus limits; a failed initialisation posts the
// focus-driver failure notification and leaves every move refused.
TEST(CaptureFocus, MovesNeedAPoweredInitialisedActuatorAndStayInsideItsLimits) {
    EXPECT_EQ(RunOnce(
                  [&] {
                      Rig r;
                      r.focus.PoweredSet(false);
                      EXPECT_EQ(r.focus.StartMoveToPosition(90, false), 0u);
                      EXPECT_EQ(r.focus.FocusPositionUpdate(90), -1);
                      EXPECT_EQ(r.chip.writes, 0u);
                      r.focus.PoweredSet(true);
                      r.chip.FocusLimitsSet(20, 200);
                      r.focus.StartMoveToPosition(250, false);
                      r.run();
                      ASSERT_EQ(r.steps.size(), 1u);
                      EXPECT_EQ(r.steps[0].position, 200u);
                      r.focus.StartMoveToPosition(5, false);
                      r.run();
                      EXPECT_EQ(r.chip.CurrentPositionGet(), 20u);
                  },
                  "focus move refused: channel stopped"),
              1u);
    EXPECT_EQ(RunOnce(
                  [&] {
                      Rig r;
                      r.chip.startFails = true;
                      r.focus.FocusDriverReset();
                      EXPECT_EQ(r.failures, 1u);
                      EXPECT_EQ(r.focus.StartMoveToPosition(90, false), 0u);
                      EXPECT_EQ(r.chip.writes, 0u);
                      r.chip.startFails = false;
                      r.focus.FocusDriverReset();
                      EXPECT_EQ(r.failures, 1u);
                      r.focus.StartMoveToPosition(90, false);
                      r.run();
                      EXPECT_EQ(r.chip.CurrentPositionGet(), 90u);
                  },
                  "focus driver not initialised"),
              1u);
}

}  // namespace
}  // namespace camtest
