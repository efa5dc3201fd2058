// The AF driver's focus machine over a scripted actuator and a real step
// timer: each step the lens driver is given, the time the timer waited
// after it (its expiry signals the step semaphore, as the filter sees it),
// the lens-service records of the move, the park and wake sequences and
// their bound, and the lifecycle's refusals.
#include <gtest/gtest.h>

#include <math.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "camera/foundation/records/af_metadata.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/focus_device.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/pools/rtos_pool.h"
#include "framework/statemachine/fsm.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

struct Step {
    uint32_t position;
    uint16_t fraction;
    uint32_t waitUs;  // until the timer's expiry; 0 for the last
    bool operator==(const Step&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Step& s) {
    return o << "{" << s.position << ", " << s.fraction << ", " << s.waitUs << "}";
}

// The actuator: the driver's default step settings as its own, standby as
// it is told, a standby sequence that finishes after `parkCalls` calls
// (never with 0) each asking `parkWaitNs` first.
struct FocusChip : CAutoFocusDevice {
    FocusChip() : CAutoFocusDevice("FocusChip", nullptr, 0, nullptr) { mStandbyState = 2; }
    uint32_t MoveToPosition(uint16_t p) override { return steps.push_back({p, 0, 0}), CurrentPositionSet(p), 0; }
    void MoveToPosition(uint16_t p, uint32_t fraction) override {
        steps.push_back({p, static_cast<uint16_t>(fraction), 0});
        CurrentPositionSet(p);
    }
    uint32_t Standby(bool on) override { return mStandbyState = on ? 1 : 2, 0; }
    void EnableAFRingingControlGet(uint8_t* on) const override {
        if (on) *on = ringing;
    }
    void SoftwareSlewRateControlConfigGet(sSoftwareSlewRateConfig* c, bool infinity) const override {
        *c = infinity ? sSoftwareSlewRateConfig{{0, 6, infinityDelayUs, 80, 1, 2000, stepControl, 1u | 3u << 16, 0}}
                      : sSoftwareSlewRateConfig{{200, 6, macroDelayUs, 200, 1, 1000, stepControl, 1u | 3u << 16, 0}};
    }
    uint32_t InfinityToStandby(uint32_t* waitNs) override {
        ++parkAsked;
        *waitNs = parkAsked <= parkWaits ? parkWaitNs : 0;
        if (parkCalls && parkAsked >= parkCalls) return Standby(true), 1;
        return 0;
    }
    uint32_t InfinityToStandbyDelayGet() const override { return 5000000; }  // ns
    uint32_t StandbyToInfinityDelayGet() const override { return 4000000; }
    uint32_t StandbyToInfinity(uint32_t* waitNs) override {
        ++wakeAsked;
        *waitNs = wakeAsked == 1 ? 2000000 : 0;
        if (wakeAsked < 2) return 0;
        mStandbyState = 2;
        return 1;
    }
    uint32_t UpdateZGravity(float g, bool apply) override { return gravity.push_back({g, apply}), 0; }
    std::vector<Step> steps;
    std::vector<std::pair<float, bool>> gravity;
    uint8_t ringing = 0;
    uint32_t infinityDelayUs = 3000, macroDelayUs = 1000;
    uint32_t stepControl = 0, parkCalls = 1, parkWaits = 0, parkWaitNs = 0, parkAsked = 0, wakeAsked = 0;
};

// One firmware run on a camera of its own; how often `text` was logged in it.
size_t RunOnce(const std::function<void()>& body, const char* text = "") {
    Camera c;
    c.run(body);
    return Camera::count(text);
}

// A frame record the driver's focus run starts on, its channel's
// processing window `lines` lines high (the image the AF window is of).
struct FrameRecord {
    explicit FrameRecord(uint16_t lines) {
        if (!CProcWindowService::instance) windows = std::make_unique<CProcWindowService>("ProcWindow", nullptr, 0);
        const CProcWindowService::sRect rects[CProcWindowService::kRects] = {};
        CProcWindowService::sSize windowSizes[CProcWindowService::kSizes] = {};
        windowSizes[0] = {4000, lines};
        CProcWindowService::instance->ProcWindowSet(0, 0, rects, windowSizes, false, 0, 1, 1, 1, false, false, true,
                                                    true);
        meta.streamingMode = 1;
        const void* a[1] = {&meta};
        const unsigned long sizes[1] = {sizeof meta}, strides[1] = {0};
        buffer.Assign(0, 1, a, sizes, strides);
        buffer.Activate();
    }
    std::unique_ptr<CProcWindowService> windows;
    sMetaData meta = {};
    CBuffer buffer{nullptr, false};
};

struct Rig {
    Rig() {
        FW_platformID = 0xE0;
        if (!CFSM::instance) fsm = new CFSM("FSMMan", nullptr);
        if (!CLensService::instance) service = new CLensService("LensService", nullptr, 0, 0);
        sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, true);
        sem = ruzPooledSemaphoreTake();
        lens = new CLensCtrlDrv("LensDrv0", nullptr, &chip, nullptr, nullptr, nullptr, {nullptr, nullptr}, 0, 1000,
                                nullptr);
        af = new CLensCtrlAfDrv("LensAfDrv0", nullptr, 0, lens, sem);
    }
    ~Rig() {
        delete af;
        delete lens;
        ruzPooledSemaphoreGive(sem);
        delete sc;
        delete service;
        delete fsm;
    }
    // Timer expiries until the machine is idle again (at most `n`): each
    // step gets the time to the next expiry.
    std::vector<Step> run(int n = 20) {
        uint64_t last = IspTimeCodeGet();
        for (int k = 0; k < n && af->FocusState() != CLensCtrlAfDrv::kFocusIdle; ++k) {
            if (ZIV_semaphore_wait_timeout(ruzSemaphore(sem), 100000) != ZIV_ST_OK) break;
            const uint64_t now = IspTimeCodeGet();
            if (!chip.steps.empty() && chip.steps.back().waitUs == 0)
                chip.steps.back().waitUs = ClockToMicroSecondConvert(static_cast<uint32_t>(now - last));
            last = now;
            const size_t before = chip.steps.size();
            af->StepTimerExpired();
            if (chip.steps.size() == before) lastWaitUs = 0;
        }
        return chip.steps;
    }
    // The records of the lens service's history, oldest first.
    std::vector<_sLenPositionZ> records() const {
        std::vector<_sLenPositionZ> out;
        _sLenPositionZ z;
        for (uint64_t i = 0; CLensService::instance && i < 64 && CLensService::instance->GetLenZByIndex(i, &z, 0) == 0;
             ++i)
            out.push_back(z);
        return out;
    }
    FocusChip chip;
    CFSM* fsm = nullptr;
    CLensService* service = nullptr;
    CSystemConfiguratorRidez* sc = nullptr;
    volatile unsigned long* sem = nullptr;
    CLensCtrlDrv* lens = nullptr;
    CLensCtrlAfDrv* af = nullptr;
    uint32_t lastWaitUs = 0;
};

// The planner's examples: a 10-position move towards infinity is one
// command and a 3000 µs wait, then a kind-2 record and idle; 2 positions
// with sub-stepping go in four 0.5 steps, 3000 µs then 712 µs each,
// reaching the target exactly; towards macro the first wait is 1000 µs.
TEST(LensAfFocus, MovesStepAsPlannedOnTheStepTimer) {
    struct Case {
        uint16_t from, to;
        uint32_t stepControl;
        std::vector<Step> steps;
    } cases[] = {
        {30, 20, 0, {{20, 0, 3000}}},
        {30, 40, 0, {{40, 0, 1000}}},
        {12, 10, 1, {{11, 0x8000, 3000}, {11, 0, 712}, {10, 0x8000, 712}, {10, 0, 712}}},
        {10, 12, 1, {{10, 0x8000, 1000}, {11, 0, 712}, {11, 0x8000, 712}, {12, 0, 712}}},
    };
    for (const Case& k : cases) {
        Camera c;
        std::vector<Step> got;
        std::vector<_sLenPositionZ> records;
        int state = -1;
        c.run([&] {
            Rig r;
            r.chip.ringing = 1;
            r.chip.stepControl = k.stepControl;
            r.chip.CurrentPositionSet(k.from);
            ASSERT_EQ(r.af->Start(), 0);
            r.af->StartMoveToPosition(k.to, false);
            got = r.run();
            state = r.af->FocusState();
            records = r.records();
        });
        // The timer's waits, with the few µs its interrupt takes.
        ASSERT_EQ(got.size(), k.steps.size()) << k.from << " -> " << k.to;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].position, k.steps[i].position) << i;
            EXPECT_EQ(got[i].fraction, k.steps[i].fraction) << i;
            EXPECT_GE(got[i].waitUs, k.steps[i].waitUs) << k.from << " -> " << k.to << " step " << i;
            EXPECT_LE(got[i].waitUs, k.steps[i].waitUs + 6) << k.from << " -> " << k.to << " step " << i;
        }
        EXPECT_EQ(state, CLensCtrlAfDrv::kFocusIdle);
        ASSERT_GE(records.size(), 2u);
        EXPECT_EQ(records.front().kind, 1u);
        EXPECT_EQ(records.front().start, k.from);
        EXPECT_EQ(records.back().kind, 2u);
        EXPECT_EQ(records.back().target, k.to);
        EXPECT_EQ(records.size(), k.steps.size() + 1);  // start, the intermediate steps, the end
    }
}

// A park at 0 outside the loop completes at once (the actuator's standby
// asked once, the timer handed back); a stop mid-move ends the move with
// a park; an actuator whose standby never completes is asked a bounded
// number of times, then forced into standby and the park completed.
TEST(LensAfFocus, ParksEndTheRunAndNeverLoopForEver) {
    RunOnce([&] {
        Rig r;
        ASSERT_EQ(r.af->Start(), 0);
        ASSERT_NE(r.af->StepTimer(), nullptr);
        r.af->StopAsync();  // at 0 already
        EXPECT_EQ(r.chip.parkAsked, 1u);
        EXPECT_EQ(r.chip.StandbyStateGet(), 1u);
        EXPECT_EQ(r.af->StepTimer(), nullptr);
        EXPECT_EQ(r.af->FocusState(), CLensCtrlAfDrv::kFocusIdle);
        EXPECT_TRUE(r.chip.steps.empty());
        EXPECT_EQ(ZIV_semaphore_wait_timeout(ruzSemaphore(r.sem), 0), ZIV_ST_OK);  // the filter sees the end
    });
    RunOnce([&] {
        Rig r;
        r.chip.CurrentPositionSet(100);
        ASSERT_EQ(r.af->Start(), 0);
        r.af->StartMoveToPosition(150, false);
        r.af->StopAsync();
        EXPECT_EQ(r.af->Stop(), 0);
        r.run();
        // The move's step, then the park's jump to 0 and the actuator's
        // standby with the wait it asked.
        ASSERT_EQ(r.chip.steps.size(), 2u);
        EXPECT_EQ(r.chip.steps[0].position, 150u);
        EXPECT_EQ(r.chip.steps[1].position, 0u);
        EXPECT_EQ(r.af->MoveState().resumePosition, 150u);  // where the stop found it
        EXPECT_EQ(r.chip.StandbyStateGet(), 1u);
        EXPECT_EQ(r.af->StepTimer(), nullptr);
    });
    // A stop while the actuator reports standby: the park wakes it, moves
    // to 0 and still ends the run (the step semaphore fires for the stop).
    RunOnce([&] {
        Rig r;
        r.chip.CurrentPositionSet(40);
        r.chip.Standby(true);
        ASSERT_EQ(r.af->Start(), 0);
        r.af->StopAsync();
        r.run();
        EXPECT_EQ(r.chip.wakeAsked, 2u);
        ASSERT_FALSE(r.chip.steps.empty());
        EXPECT_EQ(r.chip.steps.back().position, 0u);
        EXPECT_EQ(r.chip.StandbyStateGet(), 1u);
        EXPECT_EQ(r.af->StepTimer(), nullptr);
        EXPECT_FALSE(r.af->Running());
        EXPECT_EQ(r.af->FocusState(), CLensCtrlAfDrv::kFocusIdle);
        EXPECT_EQ(ZIV_semaphore_wait_timeout(ruzSemaphore(r.sem), 0), ZIV_ST_OK);
    });
    EXPECT_EQ(RunOnce(
                  [&] {
                      Rig r;
                      r.chip.parkCalls = 0;  // never done, never a wait
                      r.chip.CurrentPositionSet(40);
                      ASSERT_EQ(r.af->Start(), 0);
                      r.af->StopAsync();
                      r.run();
                      EXPECT_EQ(r.chip.parkAsked, CLensCtrlAfDrv::kParkTries);
                      EXPECT_EQ(r.af->ForcedParks(), 1u);
                      EXPECT_EQ(r.chip.StandbyStateGet(), 1u);
                      EXPECT_EQ(r.af->FocusState(), CLensCtrlAfDrv::kFocusIdle);
                      EXPECT_EQ(r.af->StepTimer(), nullptr);
                  },
                  "standby not reported after 16 tries: forced"),
              1u);
}

// The park in closed loop goes to the loop's neutral position on the
// logical scale and steps every InfinityToStandbyDelayGet / 1000 µs while
// the actuator is awake; a second park is refused.
TEST(LensAfFocus, AClosedLoopParkStepsToTheNeutralPosition) {
    std::vector<Step> steps;
    uint16_t target = 0;
    RunOnce([&] {
        // Declared first, so the record outlives the driver that holds it.
        FrameRecord frame(3000);
        Rig r;
        r.chip.ApsAvailableSet(true);
        r.chip.ClosedLoopFocusSearchLimitsSet(25600 * 2, 0);  // 0-200 µm
        r.chip.NeutralPositionSet(25600);                     // 100 µm: logical 127
        r.chip.CurrentPositionSet(200);
        ASSERT_EQ(r.af->Start(), 0);
        const int retained = frame.buffer.GetRetain();
        ASSERT_EQ(r.af->FocusStart(&frame.buffer), 0);
        EXPECT_EQ(frame.buffer.GetRetain(), retained + 1);  // held while it is the run's
        r.af->ParkInClosedLoopSet(true);
        r.af->StartMoveToPosition(0, true);
        EXPECT_EQ(r.af->StartMoveToPosition(0, true), 0u);
        EXPECT_EQ(r.af->Stop(), 1);  // still parking: refused, the frame's metadata let go
        EXPECT_FALSE(r.af->HasMetaData());
        EXPECT_EQ(frame.buffer.GetRetain(), retained);
        target = r.af->MoveState().targetPosition;
        r.chip.parkCalls = 1;
        // Two expiries awake, then the actuator reports standby.
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(ZIV_semaphore_wait_timeout(ruzSemaphore(r.sem), 100000), ZIV_ST_OK);
            r.af->StepTimerExpired();
        }
        r.chip.Standby(true);
        r.run();
        steps = r.chip.steps;
        EXPECT_EQ(r.af->FocusState(), CLensCtrlAfDrv::kFocusIdle);
    });
    EXPECT_EQ(target, 127u);
    ASSERT_GE(steps.size(), 3u);
    for (const Step& s : steps) EXPECT_EQ(s.position, 127u);
    EXPECT_EQ(Camera::count("Already recieved stop"), 1u);
    // An actuator that never reports standby: the park's steps at the
    // target are bounded, then standby is forced and the park completes.
    uint32_t forced = 0, parkSteps = 0;
    bool timerBack = false;
    EXPECT_EQ(RunOnce(
                  [&] {
                      Rig r;
                      r.chip.ClosedLoopFocusSearchLimitsSet(25600 * 2, 0);
                      r.chip.NeutralPositionSet(25600);
                      r.chip.CurrentPositionSet(200);
                      ASSERT_EQ(r.af->Start(), 0);
                      r.af->ParkInClosedLoopSet(true);
                      r.af->StartMoveToPosition(0, true);
                      r.run(40);
                      forced = r.af->ForcedParks();
                      parkSteps = static_cast<uint32_t>(r.chip.steps.size());
                      timerBack = r.af->StepTimer() == nullptr;
                  },
                  "standby not reported after 16 steps: forced"),
              1u);
    EXPECT_EQ(forced, 1u);
    EXPECT_EQ(parkSteps, CLensCtrlAfDrv::kParkTries);
    EXPECT_TRUE(timerBack);
}

// From standby outside the loop a move wakes the actuator first (the
// wait it asks, then the move); with no step timer a move is one command
// and the actuator's settling time.
TEST(LensAfFocus, AMoveFromStandbyWakesFirstAndWithoutATimerIsOneCommand) {
    RunOnce([&] {
        Rig r;
        ASSERT_EQ(r.af->Start(), 0);
        r.chip.Standby(true);
        r.chip.CurrentPositionSet(0);
        r.af->StartMoveToPosition(60, false);
        EXPECT_EQ(r.af->FocusState(), CLensCtrlAfDrv::kFocusStandby2Inf);
        r.run();
        EXPECT_EQ(r.chip.wakeAsked, 2u);
        ASSERT_EQ(r.chip.steps.size(), 1u);
        EXPECT_NEAR(r.chip.steps[0].waitUs, 4003, 3);  // the first step waits the wake's delay
        EXPECT_EQ(r.chip.steps[0].position, 60u);
    });
    RunOnce([&] {
        Rig r;  // never started: no timer
        r.chip.CurrentPositionSet(30);
        EXPECT_EQ(r.af->StartMoveToPosition(90, false), r.chip.SettlingTimeGet());
        EXPECT_EQ(r.af->FocusState(), CLensCtrlAfDrv::kFocusIdle);
        ASSERT_EQ(r.chip.steps.size(), 1u);
        EXPECT_EQ(r.chip.steps[0].position, 90u);
        EXPECT_EQ(r.af->StartMoveToPosition(400, false), r.chip.SettlingTimeGet());
        EXPECT_EQ(r.chip.steps.back().position, 255u);  // inside the scale
    });
}

// A plain move before any focus run (no metadata) stays on the 0-255
// scale: from 256 up it is the move to 255, step for step, with the step
// timer or without.
TEST(LensAfFocus, APlainMoveAboveTheScaleIsTheMoveToItsEnd) {
    for (const bool timer : {false, true}) {
        auto move = [timer](uint16_t asked) {
            std::vector<std::pair<uint32_t, uint16_t>> steps;
            RunOnce([&] {
                Rig r;
                if (timer) {
                    ASSERT_EQ(r.af->Start(), 0);
                }
                r.chip.CurrentPositionSet(100);
                EXPECT_EQ(r.af->MoveRequest(asked), 0);
                r.run();
                for (const Step& s : r.chip.steps) steps.push_back({s.position, s.fraction});
            });
            return steps;
        };
        const auto end = move(255);
        ASSERT_FALSE(end.empty());
        EXPECT_EQ(end.back().first, 255u);
        const auto below = move(254);
        ASSERT_FALSE(below.empty());
        EXPECT_EQ(below.back().first, 254u);
        for (const uint16_t asked : {256, 400, 65535}) EXPECT_EQ(move(asked), end) << asked << (timer ? " timer" : "");
    }
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

uint64_t TicksOf(uint32_t us) { return uint64_t{us} * IspTimestampFrequency() / 1000000; }

// Two frame starts 33333 µs apart, the last `intoFrameUs` ago (after a
// pause, so both lie after the clock's start).
void FramesStarted(CLensCtrlAfDrv* af, uint32_t intoFrameUs) {
    ZIV_scheduler_pause(100000);
    const uint64_t now = IspTimeCodeGet();
    af->VBlankProcessingSet(false, now - TicksOf(33333 + intoFrameUs));
    af->VBlankProcessingSet(false, now - TicksOf(intoFrameUs));
}

// The settle rule's example: a 30 ms settle at 33333 µs a frame, the AF
// window ending at half of a 3000-line image: 11 µs a line, the lens
// settles after the window is read (2727 > 1500 lines), so 2 frames; a
// move 5000 µs into the frame has 11 x 1500 + 28333 = 44833 µs >= 30000
// and completes at once, one 20000 µs in has 29833 and waits a frame.
// Each motion sample's gravity reaches the actuator, to be applied only
// while no move runs and no position loop holds the lens.
TEST(LensAfFocus, GravityReachesTheActuatorAppliedOnlyWhenIdleAndOpen) {
    Camera c;
    c.run([&] {
        Rig r;
        sLCMotionSample s{};
        s.gravity[2] = -0.5f;
        ASSERT_EQ(r.af->Start(), 0);
        EXPECT_EQ(r.af->MotionDataProcess(&s), 0);
        r.chip.CurrentPositionSet(30);
        r.af->StartMoveToPosition(20, false);
        s.gravity[2] = 0.25f;
        r.af->MotionDataProcess(&s);
        r.run();
        r.lens->ApsModeSet(1);
        s.gravity[2] = 1.0f;
        r.af->MotionDataProcess(&s);
        r.af->MotionDataProcess(nullptr);
        const std::vector<std::pair<float, bool>> want = {{-0.5f, true}, {0.25f, false}, {1.0f, false}};
        EXPECT_EQ(r.chip.gravity, want);
        EXPECT_EQ(r.af->SamplesSeen(), 4u);
    });
}

TEST(LensAfUpdates, TheSettleRuleNamesTheFrameAMoveCompletesIn) {
    struct Case {
        uint32_t intoFrameUs;
        int result;
    } cases[] = {{5000, 1}, {20000, 2}};
    for (const Case& k : cases) {
        int result = 0;
        int16_t framesLeft = 0;
        uint16_t pendingAtOnce = 0;
        std::vector<uint8_t> moving;
        std::vector<uint16_t> pending;
        RunOnce([&] {
            // Declared first, so the record outlives the driver that holds it.
            FrameRecord frame(3000);
            Rig r;
            r.chip.macroDelayUs = 30000;
            r.chip.CurrentPositionSet(100);
            ASSERT_EQ(r.af->Start(), 0);
            ASSERT_EQ(r.af->FocusStart(&frame.buffer), 0);
            FramesStarted(r.af, k.intoFrameUs);
            sLCTimeSensitiveUpdate u = {};
            u.request.lensPosition = 140;
            u.request.windowEndPermille = 500;
            u.request.requestTag = 9;
            r.af->FocusPositionSet(0x55, 100);  // the request id this move completes
            result = r.af->ProcessAFSensitiveUpdate(&u);
            framesLeft = r.af->FramesLeft();
            pendingAtOnce = r.af->Block().requestTag;
            for (int f = 0; f < 3; ++f) {
                moving.push_back(r.af->Block().lensMoving);
                pending.push_back(static_cast<uint16_t>(r.af->UpdatesDelayed()));
                r.af->UpdateInternalMetaData(&frame.buffer, &frame.buffer);
            }
        });
        EXPECT_EQ(result, k.result) << k.intoFrameUs;
        EXPECT_EQ(framesLeft, 2) << k.intoFrameUs;
        EXPECT_EQ(moving, (std::vector<uint8_t>{1, 1, 0})) << k.intoFrameUs;
        EXPECT_EQ(pending, (std::vector<uint16_t>{static_cast<uint16_t>(k.result == 2), 0, 0})) << k.intoFrameUs;
        if (k.result == 1) {
            EXPECT_EQ(pendingAtOnce, 9u);
        }
    }
}

// The AF filter's records: one that asks for the lens's position moves
// nothing, answers the lens service with a kind-4 record and clears the
// move bits at once; one whose bits are still pending is refused with
// both lines; the host's position request at the lens's position
// completes at once, away from it the move completes it; on a stopped
// driver it is refused and nothing moves.
TEST(LensAfUpdates, RecordsAndRequestsCompleteOrAreRefused) {
    std::vector<_sLenPositionZ> records;
    uint16_t pendingAfterSame = 0xFFFF, requestBits = 0;
    int refused = 0, stopped = 0;
    uint32_t completedHere = 0, completedAway = 0, stepsHere = 9, stepsStopped = 9;
    const size_t lines = RunOnce(
        [&] {
            // Declared first, so the record outlives the driver that holds it.
            FrameRecord frame(3000);
            Rig r;
            r.chip.macroDelayUs = 60000;  // a move that outlives its frame
            r.chip.CurrentPositionSet(80);
            stopped = r.af->FocusPositionSet(7, 90);
            stepsStopped = static_cast<uint32_t>(r.chip.steps.size());
            ASSERT_EQ(r.af->Start(), 0);
            ASSERT_EQ(r.af->FocusStart(&frame.buffer), 0);
            FramesStarted(r.af, 0);
            af::sAFMetaData rec = {};
            rec.status = 3;
            rec.counter = 4;
            rec.lensPosition = 80;
            rec.manualRequestId = 0x21;
            EXPECT_EQ(r.af->AfControl(0, &rec), 0);
            pendingAfterSame = r.af->Block().pendingBits;
            requestBits = r.af->Block().requestBits;
            EXPECT_TRUE(r.chip.steps.empty());
            records = r.records();
            rec.status = 1, rec.counter = 5, rec.lensPosition = 120, rec.manualRequestId = 0x22;
            EXPECT_EQ(r.af->AfControl(0, &rec), 0);  // a move that waits
            EXPECT_EQ(r.af->Block().pendingBits & 1, 1);
            rec.status = 1, rec.counter = 6;
            refused = r.af->AfControl(0, &rec);
            EXPECT_EQ(r.af->FocusPositionSet(0x31, static_cast<uint16_t>(r.chip.CurrentPositionGet())), 0);
            completedHere = r.af->CompletedRequestId();
            stepsHere = static_cast<uint32_t>(r.chip.steps.size());
            EXPECT_EQ(r.af->FocusPositionSet(0x32, 30), 0);
            for (int f = 0; f < 6 && r.af->UpdatesDelayed(); ++f)
                r.af->UpdateInternalMetaData(&frame.buffer, &frame.buffer);
            completedAway = r.af->CompletedRequestId();
        },
        "Old request not complete! 1 1");
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(stepsStopped, 0u);
    EXPECT_EQ(requestBits, 3u);
    EXPECT_EQ(pendingAfterSame & 7, 0);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().kind, 4u);
    EXPECT_EQ(records.back().target, 80u);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(Camera::count("ch0; f#: 0; valid: T; #: 4 6"), 1u);  // the tag of the last completed
    EXPECT_EQ(completedHere, 0x31u);
    EXPECT_EQ(stepsHere, 1u);  // only the record's move
    EXPECT_EQ(completedAway, 0x32u);
}

// The record's focus mode code: 4 (phase detection driving the lens) adds
// a frame to a 30 ms move (2 frames at 33 ms: the settle ends after the
// AF window's readout, and the frame has started); a large move in modes
// 4 and 8 (any distance past the record's threshold, which the AF record
// does not carry) counts whole frames of its settle, plus one.
TEST(LensAfUpdates, TheFocusModeCodeTimesTheMove) {
    struct Case {
        int32_t mode;
        uint16_t previous;
        int16_t framesLeft;
    } cases[] = {{0, 140, 2}, {4, 140, 3}, {8, 140, 2}, {8, 0, 2}, {4, 0, 2}};
    for (const Case& k : cases) {
        int16_t framesLeft = -1;
        uint32_t scanKind = 9;
        RunOnce([&] {
            // Declared first, so the record outlives the driver that holds it.
            FrameRecord frame(3000);
            Rig r;
            r.chip.macroDelayUs = 30000;
            r.chip.CurrentPositionSet(100);
            ASSERT_EQ(r.af->Start(), 0);
            ASSERT_EQ(r.af->FocusStart(&frame.buffer), 0);
            FramesStarted(r.af, 0);
            af::sAFMetaData rec = {};
            rec.status = 1, rec.counter = 1, rec.lensPosition = 140;
            rec.previousLensPosition = k.previous;
            rec.focusModeCode = k.mode;
            EXPECT_EQ(r.af->AfControl(0, &rec), 0);
            framesLeft = r.af->FramesLeft();
            scanKind = r.af->Block().scanKind;
        });
        EXPECT_EQ(framesLeft, k.framesLeft) << k.mode << " from " << k.previous;
        EXPECT_EQ(scanKind, static_cast<uint32_t>(k.mode));
    }
}

// A record that asks nothing (no request bits) after its requests were
// answered moves nothing: the host's move to 172 stays where it was sent,
// where the answered request's bits would have moved the lens back to the
// record's 169.
TEST(LensAfUpdates, ARecordThatAsksNothingMovesNothing) {
    uint16_t reported = 0, requestBits = 9;
    size_t steps = 0;
    RunOnce([&] {
        // Declared first, so the record outlives the driver that holds it.
        FrameRecord frame(3000);
        Rig r;
        r.chip.CurrentPositionSet(100);
        ASSERT_EQ(r.af->Start(), 0);
        ASSERT_EQ(r.af->FocusStart(&frame.buffer), 0);
        FramesStarted(r.af, 0);
        af::sAFMetaData rec = {};
        rec.status = 1, rec.counter = 1, rec.lensPosition = 169;
        EXPECT_EQ(r.af->AfControl(0, &rec), 0);
        r.run();
        EXPECT_EQ(r.af->Block().pendingBits & 7, 0);
        EXPECT_EQ(r.af->FocusPositionSet(172, 172), 0);
        r.run();
        steps = r.chip.steps.size();
        r.af->UpdateInternalMetaData(&frame.buffer, &frame.buffer);
        rec.status = 0, rec.counter = 2;
        EXPECT_EQ(r.af->AfControl(0, &rec), 0);
        r.run();
        steps = r.chip.steps.size() - steps;
        reported = r.af->Block().lensPosition;
        requestBits = r.af->Block().requestBits;
    });
    EXPECT_EQ(steps, 0u);
    EXPECT_EQ(reported, 172u);
    EXPECT_EQ(requestBits, 0u);
}

// The focus a channel shares: where its lens stands, its lock (a locked
// state above 1 with the record's lock byte) and the object distance of
// its position; a follower's AF assist takes the distance only from a
// locked source whose uncertainty is below 3.0.
TEST(LensAfUpdates, TheSharedFocusCarriesTheLockAndDistanceAFollowerUses) {
    sLCAfSharedData d = {}, published = {};
    int32_t expected = -1, image = 0;
    uint64_t before = 0;
    bool lockedUsed = false, unsureUsed = true, unlockedUsed = true;
    float distanceMm = -1;
    RunOnce([&] {
        FrameRecord frame(3000);
        Rig r;
        r.chip.CurrentPositionSet(100);
        ASSERT_EQ(r.af->Start(), 0);
        ASSERT_EQ(r.af->FocusStart(&frame.buffer), 0);
        FramesStarted(r.af, 0);
        af::sAFMetaData rec = {};
        rec.status = 1, rec.counter = 1, rec.lensPosition = 100;
        rec.pdafLockFlag = 1, rec.pdafState = 2;
        ASSERT_EQ(r.af->AfControl(0, &rec), 0);
        before = IspTimeCodeGet();
        ASSERT_EQ(r.af->UpdateSharedData(&d), 0);
        published = d;
        r.chip.APSGetZObjectDistFromLogicalFocusPos(100, 0, &expected, &image);
        ASSERT_EQ(r.af->SubscribeToSharedData(static_cast<eLCSharedPrioLevel>(0), &d), 0);
        ASSERT_EQ(r.af->HandleNewSharedData(static_cast<eLCSharedPrioLevel>(0)), 0);
        lockedUsed = r.af->Assist()->SharedValid();
        distanceMm = r.af->Assist()->SharedDistanceMm();
        d.uncertainty = 3.0f;
        r.af->HandleNewSharedData(static_cast<eLCSharedPrioLevel>(0));
        unsureUsed = r.af->Assist()->SharedValid();
        d.uncertainty = 0, d.focusLocked = 0;
        r.af->HandleNewSharedData(static_cast<eLCSharedPrioLevel>(0));
        unlockedUsed = r.af->Assist()->SharedValid();
        r.af->UnsubscribeFromSharedData(static_cast<eLCSharedPrioLevel>(0));
    });
    EXPECT_EQ(published.valid, 1u);
    EXPECT_EQ(published.lensPosition, 100);
    EXPECT_EQ(published.focusState, 2u);
    EXPECT_EQ(published.focusLocked, 1u);
    EXPECT_GE(published.timeCode, before);
    EXPECT_NE(expected, 0);
    EXPECT_EQ(published.objectDistance, expected);
    EXPECT_TRUE(lockedUsed);
    EXPECT_FLOAT_EQ(distanceMm, static_cast<float>(expected) * 10.0f / 256.0f);
    EXPECT_FALSE(unsureUsed);
    EXPECT_FALSE(unlockedUsed);
}

// The lens controller's plain moves: during a focus run the frame's report
// follows them (the block's lens position, moving while the settle lasts);
// before one they are moves at once.
TEST(LensAfUpdates, PlainMovesFollowTheFocusRun) {
    uint16_t during = 0, before = 9;
    uint8_t moving = 0;
    std::vector<uint32_t> positions;
    RunOnce([&] {
        // Declared first, so the record outlives the driver that holds it.
        FrameRecord frame(3000);
        Rig r;
        r.chip.macroDelayUs = 50000;
        ASSERT_EQ(r.af->Start(), 0);
        r.chip.CurrentPositionSet(40);
        EXPECT_EQ(r.af->MoveRequest(90), 0);
        before = r.af->Block().lensPosition;
        ASSERT_EQ(r.af->FocusStart(&frame.buffer), 0);
        FramesStarted(r.af, 0);
        r.run();
        EXPECT_EQ(r.af->MoveRequest(150), 0);
        during = r.af->Block().lensPosition;
        moving = r.af->Block().lensMoving;
        r.run();
        for (const Step& st : r.chip.steps) positions.push_back(st.position);
    });
    EXPECT_EQ(before, 0u);  // no focus run: no report
    EXPECT_EQ(during, 150u);
    EXPECT_EQ(moving, 1u);
    EXPECT_EQ(positions, (std::vector<uint32_t>{90, 150}));
}

// Every update record in use: a ninth request is refused with its line,
// none of the eight waiting is overwritten or lost, and all go back to the
// pool once complete.
TEST(LensAfUpdates, AFullPoolRefusesAndKeepsTheWaitingMoves) {
    uint32_t delayed = 0, free = 9, after = 0, freeAgain = 0;
    int ninth = 0;
    const size_t lines = RunOnce(
        [&] {
            // Declared first, so the record outlives the driver that holds it.
            FrameRecord frame(3000);
            Rig r;
            r.chip.macroDelayUs = 200000;
            r.chip.CurrentPositionSet(10);
            ASSERT_EQ(r.af->Start(), 0);
            ASSERT_EQ(r.af->FocusStart(&frame.buffer), 0);
            FramesStarted(r.af, 0);
            for (uint16_t k = 0; k < CLensCtrlAfDrv::kUpdates; ++k)
                r.af->FocusPositionSet(k, static_cast<uint16_t>(20 + 10 * k));
            delayed = r.af->UpdatesDelayed();
            free = r.af->UpdatesFree();
            ninth = r.af->FocusPositionSet(99, 200);
            after = r.af->UpdatesDelayed();
            // Once their frames have passed every record is free again.
            for (int f = 0; f < 100 && r.af->UpdatesDelayed(); ++f)
                r.af->UpdateInternalMetaData(&frame.buffer, &frame.buffer);
            freeAgain = r.af->UpdatesFree();
        },
        "Update rejected, update queue returned NULL");
    EXPECT_EQ(delayed, 8u);
    EXPECT_EQ(free, 0u);
    EXPECT_EQ(ninth, 1);
    EXPECT_EQ(after, 8u);
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(freeAgain, 8u);
}

// Every frame refreshes the block's optics for the lens mode (mode 0: the
// nominal focal length): the actuator's sensitivity, the three
// default-focus values, the hyperfocal distance and its position, which is the lens's own once calibrated and,
// before that, the default position the newest gravity sample moves
// between the two defaults (limits 0..256, defaults 200 and 100).
TEST(LensAfUpdates, EachFrameCarriesTheOpticsAndGravityMovesAnUncalibratedDefault) {
    struct Got {
        float sensitivity, defaults[3];
        int32_t distance, position;
    };
    std::vector<Got> got;
    float sensitivity = 0, nc = 0, offset = 0, p1 = 0, p2 = 0;
    int32_t distance = 0, calibrated = -9;
    bool first = false, warm = false;
    RunOnce([&] {
        // Declared first, so the record outlives the driver that holds it.
        FrameRecord frame(3000);
        Rig r;
        r.chip.LensTypeSet(0x4A);
        r.chip.FocusLimitsSet(0, 256);
        r.chip.DefaultPositionsSet(200, 100, 1000.0f);
        // A warm lens whose focal length moves with temperature: mode 0
        // still takes the nominal one.
        r.chip.TemperatureReferenceSet(-75.0f, 0.0f);
        r.chip.SetEFLTemperatureCoe(50.0f);
        const int32_t efl = r.chip.GetNominalEFL();
        warm = r.chip.ApsGetEFL() != efl;
        sensitivity = r.chip.GetAFSensitivityUmPerFwDac(0);
        r.chip.GetHyperFocalObjectDistance(efl, &nc, &distance);
        r.chip.GetDefaultFocusPositionInfo(efl, nc, sensitivity, &offset, &p1, &p2, nullptr);
        CMotionService motion("motion", nullptr, 0, 0);
        ASSERT_EQ(r.af->Start(), 0);
        ASSERT_EQ(r.af->FocusStart(&frame.buffer), 0);
        auto step = [&](float gz) {
            if (gz == gz) {
                sMotionDataMeta m = {};
                m.receivedTime = IspTimeCodeGet();
                m.packetType = CMotionService::kValidKind;
                m.gravity[2] = gz;
                motion.AddMotionData(&m);
            }
            r.af->UpdateInternalMetaData(&frame.buffer, &frame.buffer);
            const sLCAfBlock& b = r.af->Block();
            got.push_back({b.afSensitivity,
                           {b.defaultFocus[0], b.defaultFocus[1], b.defaultFocus[2]},
                           b.hyperfocalDistance,
                           b.hyperfocalPosition});
        };
        step(__builtin_nanf(""));  // no sample yet
        first = got.back().position == 0;
        step(-1.0f);
        step(1.0f);
        r.chip.ZOffsetSet(5700 * 256);
        r.chip.ClosedLoopFocusSearchLimitsSet(150 * 256, 0);
        r.chip.APSGetZLogicalFocusPosFromObjectDist(distance, 0, &calibrated);
        step(1.0f);
    });
    ASSERT_EQ(got.size(), 4u);
    ASSERT_TRUE(warm);
    for (const Got& g : got) {
        EXPECT_EQ(g.sensitivity, sensitivity);
        EXPECT_EQ(g.defaults[0], offset);
        EXPECT_EQ(g.defaults[1], p1);
        EXPECT_EQ(g.defaults[2], p2);
        EXPECT_EQ(g.distance, distance);
    }
    EXPECT_GT(distance, 0);
    EXPECT_EQ(p1, 200.0f);
    EXPECT_EQ(p2, 100.0f);
    EXPECT_TRUE(first);  // no sample and no calibration: no position
    EXPECT_EQ(got[1].position, static_cast<int32_t>(roundf(200.0f + offset)));
    EXPECT_EQ(got[2].position, static_cast<int32_t>(roundf(300.0f + offset)));
    ASSERT_GE(calibrated, 0);
    EXPECT_EQ(got[3].position, calibrated);
}

}  // namespace
}  // namespace camtest
