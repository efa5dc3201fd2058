// The unified swap path on a test pipe, from the host's calls through the
// link peer: a swap kicked, begun, programmed as a frame and completed with
// its frame record in "D589"; a swap waiting for its layers; a failing
// pipe; the 16-frame history; a headless display; the refresh timeouts.
#include <string.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "display/framebuffer/colour/table_compensator.h"
#include "display/framebuffer/driver/tests/driver_fixture.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/startup/tracing.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/ktr.h"

namespace {

using driver_test::Client;
using driver_test::Driver;
using driver_test::through;
using qumb_test::lines_with;

struct TestPipe : GLB::UPPipe {
    uint32_t program_swap(CorvaneRegisterStream*, GLB::SwapRequest* swap, uint8_t frameId, uint8_t out[3]) override {
        programmed.push_back({swap->body.swapId, frameId});
        intents.push_back(swap->body.intent);
        out[0] = 1, out[1] = 2, out[2] = 3;
        if (failures) {
            --failures;
            return 0x80000001;
        }
        return 0;
    }
    void fill_swap_timing(GLB::FrameHistoryEntry& entry, const GLB::SwapRequest& swap) override {
        UPPipe::fill_swap_timing(entry, swap);
        entry.flags = 0x10;
    }
    void frame_values(uint32_t values[2]) override { values[0] = 0xA1, values[1] = 0xB2; }
    bool deferred_run_mode_change() override { return runModeDeferred; }
    uint32_t ready_for_run_mode_change(CorvaneRegisterStream*) override {
        ++runModeAsked;
        return runModeAnswer;
    }
    bool is_frame_pending() override {
        steps.push_back("frame pending?");
        return framesPending && framesPending--;
    }
    bool wants_frame_drop() override { return frameDrop; }
    bool frameDrop = false;
    bool refresh_waits_for_long_frame() override { return longFrame; }
    bool longFrame = false;
    ParameterBlock* parameter_block() override { return withParameters ? &parameters : nullptr; }
    ParameterBlock parameters = {};
    bool withParameters = false;
    bool is_pipe_idle() override {
        steps.push_back("idle?");
        return idle;
    }
    uint32_t get_idle_caching_method() override { return idleMethod; }
    bool replay_idle_surface(CorvaneRegisterStream*, GLB::Surface* surface, uint32_t value) override {
        replays.push_back({surface ? surface->id() : 0, value});
        return surface && replayTaken;
    }
    bool in_normal_run_mode() override { return normalMode; }
    uint32_t idleMethod = 0;
    bool replayTaken = false, normalMode = false;
    std::vector<std::pair<uint32_t, uint32_t>> replays;
    // "GLBBrightnessLevel", as a panel's pipe has it.
    void add_runtime_properties(GLB::PropMgr& props) override {
        props.addTypedProp<GLB::kIOFixed>(15, 0x10000, nullptr, nullptr, nullptr);
        props.addTypedProp<GLB::kBoolean>(GLB::RuntimeProperties::AOTEnable, 0, nullptr, nullptr, nullptr);
    }
    bool sequences_power() override { return powers; }
    // The power sequences' steps, in the order the pipeline takes them.
    void did_display_off(CorvaneRegisterStream*) override { steps.push_back("display off"); }
    void will_power_off(CorvaneRegisterStream*) override { ++powerOffs, steps.push_back("will power off"); }
    void pre_power_off(CorvaneRegisterStream*) override { steps.push_back("pre power off"); }
    void black_frame(CorvaneRegisterStream*) override { ++blackFrames, steps.push_back("black"); }
    void post_power_off(CorvaneRegisterStream*) override { steps.push_back("post power off"); }
    bool did_power_on(CorvaneRegisterStream*) override { return ++powerOns, steps.push_back("did power on"), true; }
    uint32_t set_timings_enabled(bool on) override {
        steps.push_back(on ? "timings on" : "timings off");
        return timingsChange;
    }
    uint32_t set_target_run_mode(CorvaneRegisterStream*) override {
        steps.push_back("target run mode");
        return targetAnswer;
    }
    uint32_t timingsChange = 1, targetAnswer = 0;
    void program_colour_state(CorvaneRegisterStream*) override { steps.push_back("colour"); }
    std::vector<std::string> steps;
    bool powers = false;
    unsigned powerOns = 0, powerOffs = 0, blackFrames = 0;
    unsigned framesPending = 0;
    bool idle = true;
    bool runModeDeferred = false;
    uint32_t runModeAnswer = 0, runModeAsked = 0;
    std::vector<std::pair<uint32_t, uint8_t>> programmed;
    std::vector<uint32_t> intents;
    unsigned failures = 0;
};

class Unified : public Driver {
protected:
    // Framebuffer 0 with the test pipe behind it, powered, the display on.
    void run_pipeline(std::function<void(GLB::UnifiedPipeline&, TestPipe&)> body, uint64_t us = 200000) {
        run_linked(
            [body] {
                GLB::registerFramebufferCallees();
                auto* pipe = new TestPipe();
                pipe->init();
                pipe->set_ready(true);
                GLB::UnifiedPipeline* pipeline = GLB::UnifiedPipeline::withInstance(0, pipe, nullptr);
                ASSERT_NE(pipeline, nullptr);
                pipeline->swaps().setDisplay({1920, 1080}, true);
                pipeline->power_request(1, 1, nullptr);
                pipeline->power_request(1, 0, nullptr);
                pipeline->set_timings_enabled(true);
                EXPECT_TRUE(pipeline->start_velbo());
                body(*pipeline, *pipe);
                pipeline->release();
                pipe->release();
            },
            us);
    }
    // The kicks run on "glb_low".
    static void settle(GLB::UnifiedPipeline& p) {
        for (int i = 0; i < 100 && p.kicksOutstanding(); ++i) ZIV_scheduler_pause(50);
    }
    static void frameDone(GLB::UnifiedPipeline& p, uint32_t count) {
        p.inGate([&] {
            p.frame_done_gated(count, false);
            return 0u;
        });
    }
    // A swap of surface `surface` on layer 0 (the same surface again would
    // change nothing on screen and be completed at once).
    uint32_t queued(uint32_t completed = 1, uint32_t surface = 9) {
        Client::Swap swap;
        swap.id = started();
        swap.completed = completed;
        swap.layers[0].surface = true;
        swap.layers[0].surface_id = surface;
        EXPECT_EQ(submitted(swap), std::make_pair(false, 0u));
        return swap.id;
    }
};

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    memcpy(&v, b.data() + at, 4);
    return v;
}

TEST_F(Unified, AHostSwapGoesThroughThePipeToItsCompletion) {
    std::vector<std::pair<uint32_t, uint8_t>> programmed;
    uint32_t stateProgrammed = 0, count = 0;
    bool shown = false;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        uint32_t id = queued();
        settle(p);
        programmed = pipe.programmed;
        stateProgrammed = p.swaps().current() ? p.swaps().current()->body.state : 99;
        frameDone(p, 1);
        frameDone(p, 1);  // the same count again: nothing more
        shown = p.swaps().displayed(0).surface && p.swaps().displayed(0).surface->id() == 9;
        count = client_.completed_count(through(client_.completed()));
        EXPECT_EQ(p.frame(1).swapId, id);
    });
    EXPECT_EQ(programmed, (std::vector<std::pair<uint32_t, uint8_t>>{{1, 1}}));
    EXPECT_EQ(stateProgrammed, 3u);
    EXPECT_TRUE(shown);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(completions_->completes().size(), 1u);
    const auto& c = completions_->completes()[0];
    EXPECT_TRUE(c.shown);
    ASSERT_EQ(c.count, 1u);
    EXPECT_EQ(u32(c.entries, 24), 1u) << "the frame's swap id";
    EXPECT_EQ(u32(c.entries, 28), 0x10u) << "its flag word";
    EXPECT_EQ(c.entries[47], 1u) << "the frame id";
    EXPECT_EQ(std::vector<uint8_t>(c.entries.begin() + 44, c.entries.begin() + 47), std::vector<uint8_t>({1, 2, 3}));
    EXPECT_EQ(u32(c.entries, 180), 0xA1u);
    EXPECT_EQ(u32(c.entries, 184), 0xB2u);
    EXPECT_EQ(c.entries[188], 1u);
}

// An idle surface (intent 8) on a pipe without an idle-caching method is
// never cached: its swap completes at once, not shown and not programmed,
// and the swap queued behind it goes on.
TEST_F(Unified, AnIdleSurfaceSwapCompletesAtOnceUnshown) {
    std::vector<std::pair<uint32_t, uint8_t>> programmed;
    uint32_t idle = 0, next = 0;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        Client::Swap swap;
        swap.id = idle = started();
        swap.intent = 8;
        swap.layers[0].surface = true;
        swap.layers[0].surface_id = 12;
        EXPECT_EQ(submitted(swap), std::make_pair(false, 0u));
        next = queued();
        settle(p);
        programmed = pipe.programmed;
    });
    EXPECT_EQ(programmed, (std::vector<std::pair<uint32_t, uint8_t>>{{next, 1}}));
    ASSERT_GE(completions_->completes().size(), 1u);
    EXPECT_EQ(completions_->completes()[0].swap_id, idle);
    EXPECT_FALSE(completions_->completes()[0].shown);
}

// With a caching method, an idle surface the display does not show yet is
// kept and handed to the pipe to replay (state 1, "D112"); a refused replay
// ends caching (0). Refused without any replay: the pipe in its normal run
// mode, no method, two surfaces, a surface already on the glass, a display
// that shows nothing. Every such swap completes at once, unshown.
struct IdleCase {
    const char* name;
    uint32_t method;
    bool normal, taken, showFirst;
    std::vector<uint32_t> idleSurfaces;  // per layer
    std::vector<uint32_t> states;        // "D112" after the swap
    std::vector<std::pair<uint32_t, uint32_t>> replays;
    size_t tooMany;
};

void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.name; }

class UnifiedIdle : public Unified, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(UnifiedIdle, AnIdleSurfaceIsCachedOnlyWhenThePipeCanReplayIt) {
    const IdleCase& c = GetParam();
    std::vector<std::pair<uint32_t, uint32_t>> replays;
    size_t statesBefore = 0;
    uint32_t idle = 0;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        pipe.idleMethod = c.method, pipe.normalMode = c.normal, pipe.replayTaken = c.taken;
        p.inGate([&] {
            p.set_idle_cache_state(0);
            return 0u;
        });
        if (c.showFirst) {
            queued();
            settle(p);
            frameDone(p, 1);
        }
        pipe.replays.clear();
        statesBefore = pipeline_host_->idle_states().size();
        Client::Swap swap;
        swap.id = idle = started();
        swap.intent = 8;
        swap.enabled = swap.completed = (1u << c.idleSurfaces.size()) - 1;
        for (size_t i = 0; i < c.idleSurfaces.size(); ++i) {
            swap.layers[i].surface = true;
            swap.layers[i].surface_id = c.idleSurfaces[i];
        }
        swap.layer_values[0] = 0x3C;
        EXPECT_EQ(submitted(swap), std::make_pair(false, 0u));
        settle(p);
        replays = pipe.replays;
    });
    std::vector<uint32_t> states;
    for (size_t i = statesBefore; i < pipeline_host_->idle_states().size(); ++i)
        states.push_back(pipeline_host_->idle_states()[i].first);
    EXPECT_EQ(states, c.states);
    EXPECT_EQ(replays, c.replays);
    EXPECT_EQ(lines_with("too many idle surfaces set").size(), c.tooMany);
    ASSERT_FALSE(completions_->completes().empty());
    EXPECT_EQ(completions_->completes().back().swap_id, idle);
    EXPECT_FALSE(completions_->completes().back().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnifiedIdle,
    ::testing::Values(IdleCase{"Taken", 2, false, true, true, {12}, {1}, {{12, 0x3C}}, 0},
                      IdleCase{"RefusedByThePipe", 2, false, false, true, {12}, {1, 0}, {{12, 0x3C}, {0, 0}}, 0},
                      IdleCase{"NormalRunMode", 2, true, true, true, {12}, {}, {}, 0},
                      IdleCase{"NoMethod", 0, false, true, true, {12}, {}, {}, 0},
                      IdleCase{"TwoSurfaces", 2, false, true, true, {12, 13}, {}, {}, 1},
                      IdleCase{"AlreadyOnTheGlass", 2, false, true, true, {9}, {}, {}, 0},
                      IdleCase{"NothingShown", 2, false, true, false, {12}, {}, {}, 0}),
    [](const ::testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

// While the pipe replays the idle surface: a swap that repeats the glass is
// programmed all the same; a host swap of the replayed surface is completed
// unshown and unprogrammed; a refresh moves the state to 6 and is programmed.
TEST_F(Unified, WhileTheIdleSurfaceIsReplayedSwapsFollowTheReplay) {
    std::vector<uint32_t> programmedIntents, states;
    size_t afterResubmit = 0, afterRepeat = 0;
    uint32_t resubmitted = 0;
    bool resubmittedShown = true;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        pipe.idleMethod = 2, pipe.replayTaken = true;
        p.inGate([&] {
            p.set_idle_cache_state(0);
            return 0u;
        });
        queued();
        settle(p);
        frameDone(p, 1);
        Client::Swap idle;
        idle.id = started();
        idle.intent = 8;
        idle.layers[0].surface = true;
        idle.layers[0].surface_id = 12;
        EXPECT_EQ(submitted(idle), std::make_pair(false, 0u));
        settle(p);
        ASSERT_TRUE(p.is_idle_caching_active());
        size_t before = pipe.programmed.size();
        queued(1, 9);  // what the glass shows already
        settle(p);
        afterRepeat = pipe.programmed.size() - before;
        frameDone(p, 2);
        before = pipe.programmed.size();
        resubmitted = queued(1, 12);
        settle(p);
        afterResubmit = pipe.programmed.size() - before;
        resubmittedShown =
            completions_->completes().back().swap_id != resubmitted || completions_->completes().back().shown;
        EXPECT_EQ(p.submit_internal_swap(GLB::UnifiedPipeline::kRefreshIntent), 0u);
        settle(p);
        programmedIntents = pipe.intents;
    });
    EXPECT_EQ(afterResubmit, 0u);
    EXPECT_FALSE(resubmittedShown);
    EXPECT_EQ(lines_with("swap_begin_gated: same surface as replay surface on-glass: 0").size(), 1u);
    EXPECT_EQ(afterRepeat, 1u);
    EXPECT_EQ(programmedIntents, (std::vector<uint32_t>{0, 0, GLB::UnifiedPipeline::kRefreshIntent}));
    for (const auto& s : pipeline_host_->idle_states()) states.push_back(s.first);
    EXPECT_EQ(states, (std::vector<uint32_t>{0, 1, GLB::UnifiedPipeline::kIdleRefreshed}));
}

TEST_F(Unified, ASwapWaitsForItsLayersAndIsReportedEvery3600Checks) {
    size_t beforeSignal = 9, afterSignal = 0;
    uint32_t checks = 0;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        uint32_t id = queued(0);
        settle(p);
        p.inGate([&] {
            for (int i = 1; i < 3600; ++i) p.swap_begin_gated();
            return 0u;
        });
        checks = p.notCompleteChecks();
        beforeSignal = pipe.programmed.size();
        signalled(id, 0);
        settle(p);
        afterSignal = pipe.programmed.size();
    });
    EXPECT_EQ(checks, 0u) << "the 3600th check restarts the count";
    EXPECT_EQ(lines_with("swap was not completed after 3600 checks").size(), 1u);
    EXPECT_EQ(beforeSignal, 0u);
    EXPECT_EQ(afterSignal, 1u);
}

// The host's "A404" begins the queue's head in the gate: a head still
// waiting for its layers is checked once more per call. "A471" retires a
// client's swaps and then begins the next, so the other client's swap
// queued behind the cancelled head is programmed.
TEST_F(Unified, TheHostsBeginAndClientCancelTakeTheQueuesHead) {
    uint32_t checksBefore = 9, checksAfter = 0, other = 0;
    size_t beforeCancel = 9;
    std::vector<std::pair<uint32_t, uint8_t>> programmed;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        queued(0);  // handle 0x1234, its layer never signalled
        settle(p);
        checksBefore = p.notCompleteChecks();
        for (int i = 0; i < 3; ++i) through({GLB::fourcc("A404"), {}, 0});
        checksAfter = p.notCompleteChecks();
        Client::Swap swap;
        Client::Request start = client_.start(0x9999);
        swap.id = other = client_.started(start, through(start)).first;
        swap.layers[0].surface = true;
        swap.layers[0].surface_id = 12;
        EXPECT_EQ(submitted(swap), std::make_pair(false, 0u));
        settle(p);
        beforeCancel = pipe.programmed.size();
        driver_test::Bytes record(17, 0);
        const uint64_t handle = 0x1234;
        memcpy(record.data(), &handle, 8);
        through({GLB::fourcc("A471"), record, 20});
        programmed = pipe.programmed;
    });
    EXPECT_EQ(checksAfter, checksBefore + 3);
    EXPECT_EQ(beforeCancel, 0u) << "the incomplete head holds the queue";
    ASSERT_EQ(programmed.size(), 1u);
    EXPECT_EQ(programmed[0].first, other);
}

// A pipe that refuses eight times leaves a frame in the history each time;
// once that swap is cancelled the next one's completion carries eight
// records of the frames before it (each a missed notification), the ninth
// refused.
TEST_F(Unified, FramesBeforeACompletionAreReportedUpToEight) {
    size_t tries = 0;
    uint32_t first = 0;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        pipe.failures = 8;
        first = queued();
        settle(p);
        p.inGate([&] {
            for (int i = 1; i < 8; ++i) p.program_pipe_gated();
            p.clear_up_pending_swap_gated();  // not programmed: back to the queue
            return 0u;
        });
        Client::Request cancel = client_.cancel(first);
        EXPECT_EQ(client_.status(cancel, through(cancel)), 0u);
        queued(1, 10);
        settle(p);
        tries = pipe.programmed.size();
        frameDone(p, 1);
    });
    EXPECT_EQ(tries, 9u);
    EXPECT_EQ(lines_with("Program swap failed (80000001)").size(), 8u);
    EXPECT_EQ(lines_with("frame notify missed for swapID " + std::to_string(first)).size(), 8u);
    EXPECT_EQ(lines_with("exhausted SwapInfoBlobV2 count (8)").size(), 1u);
    ASSERT_EQ(completions_->completes().size(), 1u);
    EXPECT_EQ(completions_->completes()[0].swap_id, 2u);
    EXPECT_EQ(completions_->completes()[0].count, 8u);
}

TEST_F(Unified, TheFrameHistoryWrapsAfterSixteenFrames) {
    std::vector<uint8_t> frameIds;
    uint32_t unknown = 9, status = 9;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        for (uint32_t n = 1; n <= 17; ++n) {
            queued(1, 100 + n);
            settle(p);
            frameDone(p, n);
        }
        for (auto& [id, frame] : pipe.programmed) frameIds.push_back(frame);
        uint8_t blobs[192 * 8];
        p.inGate([&] { return status = p.notify_swap_done_gated(999, blobs, &unknown, 8); });
    });
    std::vector<uint8_t> want;
    for (uint32_t n = 1; n <= 17; ++n) want.push_back(uint8_t(n % 16));
    EXPECT_EQ(frameIds, want);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(unknown, 0u) << "an id not in the ring gives nothing";
    EXPECT_EQ(completions_->completes().size(), 17u);
}

TEST_F(Unified, SwapsWaitForThePipeAndAHeadlessDisplayCompletesThemDirectly) {
    size_t notRequested = 9, headless = 9;
    uint32_t count = 0;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        p.power_request(0, 0, nullptr);  // display not requested
        queued();
        settle(p);
        notRequested = pipe.programmed.size() + p.swaps().queued().count() * 10;
        p.set_headless(true);
        p.kickPipe();
        settle(p);
        headless = pipe.programmed.size() + p.swaps().queued().count() * 10;
        count = p.completedSwapCount();
    });
    EXPECT_EQ(notRequested, 10u) << "queued, not programmed";
    EXPECT_EQ(headless, 0u) << "completed without programming";
    EXPECT_EQ(count, 1u);
}

// A refresh asked 5, 10 and 30 ms after the last swap arms the refresh
// timer for 20, 32 and 25 ms; when it fires a refresh swap is programmed.
TEST_F(Unified, ARefreshArmsItsTimerByTheTimeSinceTheLastSwap) {
    struct Case {
        uint32_t afterMs, armsMs;
    };
    const Case cases[] = {{5, 20}, {10, 32}, {30, 25}};
    std::vector<uint32_t> armed;
    std::vector<uint32_t> intents;
    bool pendingThenCleared = false;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        uint32_t surface = 20;
        for (const Case& c : cases) {
            queued(1, surface++);
            settle(p);
            ZIV_scheduler_pause(c.afterMs * 1000);
            p.inGate([&] {
                p.request_refresh();
                return 0u;
            });
            const GLB::UPEvtMon* m = p.refreshMonitor();
            armed.push_back(m->state() == GLB::UPEvtMon::kArmed ? m->timeoutUs() / 1000 : 0);
            frameDone(p, surface);
        }
        bool pending = p.refreshPending();
        ZIV_scheduler_pause(30000);  // the last timer fires
        settle(p);
        pendingThenCleared = pending && !p.refreshPending();
        intents = pipe.intents;
    });
    EXPECT_EQ(armed, (std::vector<uint32_t>{20, 32, 25}));
    EXPECT_TRUE(pendingThenCleared);
    EXPECT_EQ(intents, (std::vector<uint32_t>{0, 0, 0, GLB::UnifiedPipeline::kRefreshIntent}));
}

// The driver's own swaps: a displaying intent goes one tick after the
// latest target on its way, a refresh now.
TEST_F(Unified, InternalSwapsTakeTheirTargetTimes) {
    uint64_t blankTarget = 0, refreshTarget = 0, now = 0;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        pipe.set_ready(false);  // nothing begins
        now = p.currentTime();
        EXPECT_EQ(p.submit_internal_swap(GLB::UnifiedPipeline::kRefreshIntent), 0u);
        refreshTarget = p.swaps().queued().count() == 1 ? p.swaps().queued().head()->body.target_time : 0;
        p.swaps().queued().head()->body.target_time = 5000000000ull;
        EXPECT_EQ(p.submit_internal_swap(GLB::Glassboard::kBlankIntent), 0u);  // it jumps the queue
        blankTarget = p.swaps().queued().head()->body.target_time;
    });
    EXPECT_EQ(blankTarget, 5000000001ull);
    EXPECT_GE(refreshTarget, now);
    EXPECT_LT(refreshTarget, now + 1000000);
}

// With always-on timing a swap 100 ms ahead waits: the present-time timer
// is armed one 59 Hz frame before its target, in whole milliseconds, and
// the swap is programmed when it fires.
TEST_F(Unified, AlwaysOnTimingHoldsASwapUntilItsPresentTime) {
    size_t early = 9, late = 0;
    uint32_t armedMs = 0;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        GLB::PropMgr props(p.gate(), nullptr);
        props.addTypedProp<GLB::kBoolean>(GLB::RuntimeProperties::AOTEnable, 1, nullptr, nullptr, nullptr);
        pipe.set_prop_mgr(&props);
        pipe.set_ready(false);
        Client::Swap swap;
        swap.id = started();
        swap.layers[0].surface = true;
        submitted(swap);
        p.swaps().queued().head()->body.target_time = p.currentTime() + 100000000;
        pipe.set_ready(true);
        p.kickPipe();
        settle(p);
        early = pipe.programmed.size();
        armedMs = p.presentMonitor() ? p.presentMonitor()->timeoutUs() / 1000 : 0;
        ZIV_scheduler_pause(90000);
        late = pipe.programmed.size();
        pipe.set_prop_mgr(nullptr);
    });
    EXPECT_EQ(early, 0u);
    EXPECT_EQ(armedMs, 83u);  // 100 - 16.95, rounded down
    EXPECT_EQ(late, 1u);
}

// A run-mode change the pipe defers: with a swap pending nothing is asked;
// "not yet" holds the queue; ready lets the swap begin.
TEST_F(Unified, ADeferredRunModeChangeHoldsSwapsBack) {
    std::vector<uint32_t> asked;
    std::vector<size_t> programmed;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        queued(1, 30);
        settle(p);  // programmed, still current
        pipe.runModeDeferred = true;
        pipe.runModeAnswer = 0x80000007;
        queued(1, 31);
        settle(p);
        asked.push_back(pipe.runModeAsked);
        frameDone(p, 1);  // completes; the next begin asks and is held
        asked.push_back(pipe.runModeAsked);
        programmed.push_back(pipe.programmed.size());
        pipe.runModeAnswer = 0;
        p.kickPipe();
        settle(p);
        programmed.push_back(pipe.programmed.size());
    });
    EXPECT_EQ(asked, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(programmed, (std::vector<size_t>{1, 2}));
}

// Stopping takes the kick's source and the monitors off before the threads
// go; a kick after it does nothing, and the release that follows is clean.
TEST_F(Unified, StopsBeforeItIsReleased) {
    size_t programmed = 9;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        queued();
        settle(p);
        frameDone(p, 1);
        p.stop();
        p.kickPipe();
        programmed = pipe.programmed.size();
    });
    EXPECT_EQ(programmed, 1u);
    EXPECT_EQ(answers_->calls(), std::vector<std::string>{"D595"});
}

// A stop shows the default framebuffer first, but a pipe that never
// completes holds it ten waits of 32 ms at most, logged; then it goes on.
TEST_F(Unified, AStopWaitsABoundedTimeForTheDefaultSwap) {
    uint64_t heldUs = 0;
    run_pipeline(
        [&](GLB::UnifiedPipeline& p, TestPipe&) {
            queued();
            settle(p);  // programmed, never completed
            answers_->default_allocated = true;
            const uint64_t t0 = QumbSystemTimeMicroseconds();
            p.stop();
            heldUs = QumbSystemTimeMicroseconds() - t0;
        },
        1000000);
    EXPECT_GE(heldUs, 320000u);
    EXPECT_LT(heldUs, 340000u);
    EXPECT_EQ(lines_with("GLB stop: default swap").size(), 1u);
    EXPECT_EQ(lines_with("not shown after 320 ms, stopping anyway").size(), 1u);
}

// Without a caller array each frame record goes to the host at once.
TEST_F(Unified, FrameRecordsWithoutAnArrayGoToTheHostOneByOne) {
    uint32_t status = 9;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe&) {
        queued(1, 40);
        settle(p);
        p.inGate([&] { return status = p.notify_swap_done_gated(1, nullptr, nullptr, 0); });
    });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(answers_->frame_records, std::vector<uint32_t>{1});
}

// Clearing up before a power change: a programmed swap waits (10 ms at a
// time, ten times at most) while a frame is pending on a busy pipe, then
// completes; one not yet programmed goes back to the head of the queue.
TEST_F(Unified, ClearingUpCompletesOrRequeuesThePendingSwap) {
    struct Case {
        const char* what;
        unsigned pending;
        bool idle;
        bool stalled;
        uint64_t waitedMs;
    };
    const Case cases[] = {
        {"a frame pending for three looks", 3, false, false, 30},
        {"stalled", 1000, false, true, 100},
        {"busy but nothing pending", 0, false, false, 0},
        {"idle", 1000, true, false, 0},
    };
    std::vector<uint64_t> waited;
    std::vector<uint32_t> completed;
    bool requeued = false;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        uint32_t surface = 50;
        for (const Case& c : cases) {
            queued(1, surface++);
            settle(p);
            pipe.framesPending = c.pending;
            pipe.idle = c.idle;
            uint64_t start = p.currentTime();
            p.inGate([&] {
                p.clear_up_pending_swap_gated();
                return 0u;
            });
            waited.push_back((p.currentTime() - start) / 1000000);
            completed.push_back(p.completedSwapCount());
            pipe.framesPending = 0;
            pipe.idle = true;
        }
        pipe.set_ready(false);
        queued(1, surface++);
        p.inGate([&] {
            p.swaps().begin();  // current, not programmed
            p.clear_up_pending_swap_gated();
            return 0u;
        });
        requeued = !p.swaps().current() && p.swaps().queued().count() == 1;
    });
    ASSERT_EQ(waited.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(waited[i], cases[i].waitedMs) << cases[i].what;
    EXPECT_EQ(completed, (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(lines_with("display pipe stalled?").size(), 1u);
    EXPECT_TRUE(requeued);
}

struct SamplingPipe : GLB::UPPipe {
    bool alss_supported() override { return sampling; }
    uint32_t alss_handler(uint32_t a, uint64_t b, uint64_t c) override {
        seen.push_back(a + uint32_t(b) + uint32_t(c));
        return 0;
    }
    bool sampling = true;
    std::vector<uint32_t> seen;
};

// Ambient-light messages reach the sampling only as 'ALSf' on a pipe that
// samples (the first value cut to 32 bits); the host's "D204" is asked once.
TEST_F(Unified, PipeQueriesAnswerTheirBaseValues) {
    std::vector<uint32_t> als, d204;
    std::vector<uint32_t> seen;
    answers_->d204_answer = 7;
    run_linked([&] {
        SamplingPipe pipe;
        pipe.init();
        als.push_back(pipe.handle_als_message(GLB::fourcc("ALSf"), 0x100000001ull, 2, 3));
        als.push_back(pipe.handle_als_message(GLB::fourcc("ALSx"), 1, 2, 3));
        pipe.sampling = false;
        als.push_back(pipe.handle_als_message(GLB::fourcc("ALSf"), 1, 2, 3));
        seen = pipe.seen;
        d204.push_back(pipe.host_value_d204());
        d204.push_back(pipe.host_value_d204());
        SamplingPipe external;
        external.init();
        external.set_external_display(true);
        d204.push_back(external.host_value_d204());
        link_allow_calls(false);
        SamplingPipe unlinked;
        unlinked.init();
        d204.push_back(unlinked.host_value_d204());
        link_allow_calls(true);
    });
    EXPECT_EQ(als, (std::vector<uint32_t>{0, 0x8000000B, 0x8000000B}));
    EXPECT_EQ(seen, std::vector<uint32_t>{6});
    EXPECT_EQ(d204, (std::vector<uint32_t>{7, 7, 1, 2}));
    EXPECT_EQ(answers_->calls(), std::vector<std::string>{"D204"});
}

// Boot tells the host once the compensators have their tables ("D206"
// without a PMU service, then "D207"), 4-byte answers; unlinked nothing is
// asked. A new brightness level moves the brightness compensator's key.
TEST_F(Unified, CompensatorsAtBootAskTheHostAndFollowTheLevel) {
    std::vector<int32_t> keys;
    std::vector<std::string> linked, unlinked;
    run_linked([&] {
        SamplingPipe pipe;
        pipe.init();
        GLB::TemperatureCompensator temperature(nullptr);
        GLB::BacklightCompensator brightness(nullptr, nullptr, nullptr);
        pipe.set_compensators(&temperature, &brightness);
        pipe.init_compensators(nullptr, nullptr);
        linked = answers_->calls();
        brightness.set_enabled(true);
        brightness.use_test_table();
        for (uint32_t level : {100u << 16, 100u << 16, 300u << 16}) {
            pipe.set_brightness_level(level);
            keys.push_back(brightness.current_key());
        }
        link_allow_calls(false);
        pipe.init_compensators(nullptr, nullptr);
        link_allow_calls(true);
        unlinked = answers_->calls();
        pipe.set_compensators(nullptr, nullptr);
    });
    EXPECT_EQ(linked, (std::vector<std::string>{"D206", "D207"}));
    EXPECT_EQ(unlinked, linked);
    EXPECT_EQ(keys, (std::vector<int32_t>{100 << 16, 100 << 16, 300 << 16}));
    EXPECT_TRUE(answers_->problems().empty());
}

// Frame-drop mode: paced swaps behind a complete newest one are dropped,
// then drops stay off for 16 ms.
TEST_F(Unified, FrameDropsDropPacedSwapsThenPause) {
    std::vector<uint32_t> programmed;
    bool suspended = false, lifted = false;
    uint32_t pauseMs = 0;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        pipe.frameDrop = true;
        pipe.set_ready(false);
        for (uint32_t surface : {60u, 61u}) {
            Client::Swap swap;
            swap.id = started();
            swap.layers[0].surface = true;
            swap.layers[0].surface_id = surface;
            submitted(swap);
        }
        for (GLB::SwapRequest* r = p.swaps().queued().head(); r; r = r->next) r->body.frame_pacing = 1;
        pipe.set_ready(true);
        p.kickPipe();
        settle(p);
        for (auto& [id, frame] : pipe.programmed) programmed.push_back(id);
        suspended = p.frameDropSuspended();
        pauseMs = p.frameDropMonitor() ? p.frameDropMonitor()->timeoutUs() / 1000 : 0;
        ZIV_scheduler_pause(20000);
        lifted = !p.frameDropSuspended();
    });
    EXPECT_EQ(programmed, std::vector<uint32_t>{2}) << "swap 1 dropped";
    EXPECT_TRUE(suspended);
    EXPECT_EQ(pauseMs, 16u);
    EXPECT_TRUE(lifted);
    ASSERT_FALSE(completions_->log().empty());
    EXPECT_EQ(completions_->log()[0], "D592 dropped 1");
}

// Every begin is bracketed by its trace events; one that ends without a
// swap says why: 5 not now, 4 a swap still waiting for its layers.
TEST_F(Unified, BeginsTraceWhyTheyTookNoSwap) {
    std::vector<std::vector<std::string>> traces;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        boot_args_set("lyx_ktr_mask=1", kBootArgsBytes);
        lyx_tracing_setup();
        auto begin = [&] {
            uint32_t from = _ziv_ktr_state.local_counter;
            p.inGate([&] {
                p.swap_begin_gated();
                return 0u;
            });
            std::vector<std::string> seen;
            for (uint32_t i = from; i < _ziv_ktr_state.local_counter && i < _ziv_ktr_state.local_capacity; ++i) {
                const _ziv_ktr_event& e = _ziv_ktr_state.local_ring[i];
                if (e.code == 0x318001D9) seen.push_back("start");
                if (e.code == 0x318001DA) seen.push_back("end");
                if (e.code == 0x31800154) seen.push_back("no swap " + std::to_string(e.arguments[0]));
            }
            traces.push_back(seen);
        };
        pipe.set_ready(false);
        begin();
        pipe.set_ready(true);
        uint32_t id = queued(0, 70);  // layer 0 not complete
        settle(p);
        begin();
        signalled(id, 0);
        settle(p);
        frameDone(p, 1);
        traces.push_back({});
        uint32_t from = _ziv_ktr_state.local_counter;
        queued(1, 71);  // kicked, begun and programmed on "glb_low"
        settle(p);
        for (uint32_t i = from; i < _ziv_ktr_state.local_counter && i < _ziv_ktr_state.local_capacity; ++i) {
            uint32_t code = _ziv_ktr_state.local_ring[i].code;
            if (code == 0x318001D9) traces.back().push_back("start");
            if (code == 0x318001DA) traces.back().push_back("end");
            if (code == 0x31800154) traces.back().push_back("no swap");
        }
    });
    ASSERT_EQ(traces.size(), 3u);
    EXPECT_EQ(traces[0], (std::vector<std::string>{"start", "no swap 5", "end"}));
    EXPECT_EQ(traces[1], (std::vector<std::string>{"start", "no swap 4", "end"}));
    EXPECT_EQ(traces[2], (std::vector<std::string>{"start", "end"})) << "a swap taken says nothing more";
}

// "A419" and "A420" reach the pipe's parameter set as its own entries
// do: the set comes back (the pipe's for a get) with the status after it;
// a set marks the block dirty and tells its listener; an absent set is
// refused; a pipe without a set answers unsupported.
TEST_F(Unified, TheHostsPipeParameterCallsReachThePipesSet) {
    constexpr uint32_t kBytes = 3084;
    using Bytes = std::vector<uint8_t>;
    auto request = [](uint8_t fill, uint8_t absent) {
        Bytes in(kBytes + 1, fill);
        for (uint32_t i = 0; i < kBytes; i += 97) in[i] = uint8_t(fill + i);
        in[kBytes] = absent;
        return in;
    };
    auto call = [](const char(&name)[5], const Bytes& in) { return through({GLB::fourcc(name), in, kBytes + 4}); };
    std::vector<Bytes> answers;
    unsigned changes = 0;
    bool dirty = false;
    Bytes stored;
    run_pipeline([&](GLB::UnifiedPipeline&, TestPipe& pipe) {
        answers.push_back(call("A419", request(1, 0)));
        pipe.withParameters = true;
        pipe.parameters.context = &changes;
        pipe.parameters.changed = [](void* c) { ++*static_cast<unsigned*>(c); };
        answers.push_back(call("A420", request(0x40, 0)));
        dirty = pipe.parameters.dirty;
        stored.assign(pipe.parameters.body, pipe.parameters.body + kBytes);
        answers.push_back(call("A419", request(2, 0)));
        answers.push_back(call("A419", request(3, 1)));
        answers.push_back(call("A420", request(4, 1)));
    });
    ASSERT_EQ(answers.size(), 5u);
    auto set_of = [&](const Bytes& b) { return Bytes(b.begin(), b.begin() + kBytes); };
    auto category = [&](const Bytes& b) { return b.size() == kBytes + 4 ? u32(b, kBytes) : ~0u; };
    const Bytes pattern = set_of(request(0x40, 0));
    EXPECT_EQ(category(answers[0]), 2u) << "no set: unsupported";
    EXPECT_EQ(set_of(answers[0]), set_of(request(1, 0)));
    EXPECT_EQ(category(answers[1]), 0u);
    EXPECT_EQ(set_of(answers[1]), pattern);
    EXPECT_EQ(stored, pattern);
    EXPECT_TRUE(dirty);
    EXPECT_EQ(changes, 1u);
    EXPECT_EQ(category(answers[2]), 0u);
    EXPECT_EQ(set_of(answers[2]), pattern) << "the pipe's set, not the one sent";
    EXPECT_EQ(category(answers[3]), 0u);
    EXPECT_EQ(set_of(answers[3]), set_of(request(3, 1))) << "an absent output keeps what was sent";
    EXPECT_EQ(category(answers[4]), 4u) << "an absent set is refused";
}

// The trace events since ring index `from`.
std::vector<_ziv_ktr_event> traced_since(uint32_t from) {
    std::vector<_ziv_ktr_event> events;
    for (uint32_t i = from; i < _ziv_ktr_state.local_counter && i < _ziv_ktr_state.local_capacity; ++i)
        events.push_back(_ziv_ktr_state.local_ring[i]);
    return events;
}

// A programmed swap traces its frame on the way in (id, frame, target time
// as two words), then the swap (its packed layer mask, frame, layer count
// and intent) and the first two layers: layer 0 the swap's, layer 1 the
// one on the glass (none); the refresh it consumed comes last.
TEST_F(Unified, AProgrammedSwapTracesItsFrameAndLayers) {
    std::vector<_ziv_ktr_event> events;
    uint32_t id = 0;
    uint64_t target = 0;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe&) {
        boot_args_set("lyx_ktr_mask=1", kBootArgsBytes);
        lyx_tracing_setup();
        uint32_t from = _ziv_ktr_state.local_counter;
        id = queued(1, 33);
        settle(p);
        events = traced_since(from);
        target = p.swaps().current() ? p.swaps().current()->body.target_time : ~0ull;
    });
    std::vector<uint32_t> codes;
    for (const _ziv_ktr_event& e : events)
        if (e.code != 0x318001D9 && e.code != 0x318001DA) codes.push_back(e.code);
    const std::vector<uint32_t> expected = {0x31800120, 0x3180012C, 0x3180013C, 0x31800314, 0x31800318,
                                            0x3180031C, 0x31800320, 0x31800324, 0x31800328, 0x3180032C,
                                            0x31800330, 0x31800334, 0x31800214};
    ASSERT_EQ(codes, expected);
    auto event = [&](uint32_t code) {
        for (const _ziv_ktr_event& e : events)
            if (e.code == code) return e;
        return _ziv_ktr_event{};
    };
    EXPECT_EQ(event(0x31800120).arguments[0], id);
    const _ziv_ktr_event frame = event(0x3180012C), swap = event(0x31800314);
    EXPECT_EQ(frame.arguments[0], id);
    EXPECT_EQ(frame.arguments[1], 1u) << "the first frame id the history gives";
    EXPECT_EQ((uint64_t(frame.arguments[2]) << 32) | frame.arguments[3], target);
    EXPECT_EQ(swap.arguments[0], id);
    EXPECT_EQ((uint64_t(swap.arguments[1]) << 32) | swap.arguments[2], target);
    EXPECT_EQ(swap.arguments[3], 0x00010101u) << "layer mask 1, frame 1, one layer, intent 0";
    EXPECT_EQ(event(0x31800320).arguments[0], 33u);
    EXPECT_EQ(event(0x3180032C).arguments[0], 0u) << "layer 1 shows nothing";
}

// While the panel's long frame holds a refresh back, the timer is armed for
// 80 ms once: asking again 50 ms later leaves it, so the refresh swap goes
// 80 ms after the first request, not 130.
TEST_F(Unified, ARefreshBehindALongFrameWaitsItOutOnce) {
    uint32_t armedMs = 0;
    std::vector<uint32_t> at50, at85;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        queued(1, 40);
        settle(p);
        frameDone(p, 1);
        pipe.longFrame = true;
        auto refresh = [&] {
            p.inGate([&] {
                p.request_refresh();
                p.schedule_refresh();
                return 0u;
            });
        };
        refresh();
        const GLB::UPEvtMon* m = p.refreshMonitor();
        armedMs = m->state() == GLB::UPEvtMon::kArmed ? m->timeoutUs() / 1000 : 0;
        ZIV_scheduler_pause(50000);
        refresh();
        at50 = pipe.intents;
        ZIV_scheduler_pause(35000);
        settle(p);
        at85 = pipe.intents;
    });
    EXPECT_EQ(armedMs, GLB::UnifiedPipeline::kLongFrameRefreshMs);
    EXPECT_EQ(at50, (std::vector<uint32_t>{0}));
    EXPECT_EQ(at85, (std::vector<uint32_t>{0, GLB::UnifiedPipeline::kRefreshIntent}));
}

TEST(UnifiedRefresh, TimeoutsAfterTheLastSwap) {
    struct Case {
        uint64_t elapsedMs;
        uint32_t timeoutMs;
    };
    for (Case c : {Case{5, 20}, Case{10, 32}, Case{30, 25}, Case{0, 25}, Case{9, 33}, Case{8, 17}, Case{26, 25}})
        EXPECT_EQ(GLB::UnifiedPipeline::refreshTimeoutMs(c.elapsedMs * 1000000), c.timeoutMs) << c.elapsedMs;
}

// A pipe that powers itself is powered on and off by the pipeline. A
// power-off while the pipe never finishes its frame gives up after ten
// 10 ms polls of each wait, logs, and completes the swaps unshown.
TEST_F(Unified, APowerOffWithAStuckPipeEndsAfterItsBoundedWaits) {
    unsigned ons = 0, offs = 0, blacks = 0;
    bool poweredAfter = true, timingsBefore = false;
    size_t queuedAfter = 9;
    run_pipeline(
        [&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
            pipe.powers = true;
            p.inGate([&] { return p.power_request(1, 1, nullptr); });
            timingsBefore = p.pipe_powered();
            queued();
            settle(p);
            queued(1, 10);  // waits behind the programmed one
            pipe.framesPending = 1000000;
            pipe.idle = false;
            p.inGate([&] { return p.power_request(0, 1, nullptr); });
            ons = pipe.powerOns, offs = pipe.powerOffs, blacks = pipe.blackFrames;
            poweredAfter = p.pipe_powered();
            queuedAfter = p.swaps().queued().count();
        },
        1000000);
    EXPECT_EQ(ons, 1u);
    EXPECT_EQ(offs, 1u);
    EXPECT_EQ(blacks, 1u);
    EXPECT_TRUE(timingsBefore);
    EXPECT_FALSE(poweredAfter);
    EXPECT_EQ(queuedAfter, 0u);
    EXPECT_EQ(lines_with("display pipe stalled?").size(), 1u);
    EXPECT_EQ(lines_with("pipe still not idle after 100 ms").size(), 1u);
    EXPECT_EQ(lines_with("pipe still not done with its frame after 100 ms").size(), 1u);
}

// The display asked off with a frame in flight: the pipe hears of the
// display going off, then of the power, is made idle behind a black frame
// and stops once the swaps are flushed; asked on again, it powers on and
// its colour state is written; with no link its timings stay off.
TEST_F(Unified, PowerSequencesCallThePipesStepsInOrder) {
    std::vector<std::string> off, on;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        pipe.powers = true;
        p.inGate([&] { return p.power_request(1, 1, nullptr); });
        pipe.framesPending = 1;
        pipe.steps.clear();
        p.inGate([&] { return p.power_request(0, 0, nullptr); });
        off = pipe.steps;
        pipe.steps.clear();
        p.inGate([&] { return p.power_request(1, 0, nullptr); });
        on = pipe.steps;
    });
    EXPECT_EQ(off, (std::vector<std::string>{"display off", "will power off", "pre power off", "frame pending?",
                                             "black", "idle?", "timings off", "frame pending?", "post power off"}));
    EXPECT_EQ(on, (std::vector<std::string>{"did power on", "colour"}));
}

// Host power requests ("A475") take turns by ticket: the first waits in
// the gate for the pending swap, the second for the first, and no swap
// begins until both have ended.
TEST_F(Unified, PowerRequestsTakeTurnsAndSwapsWaitForThemAll) {
    bool firstWaited = false, secondWaited = false, bothAnswered = false;
    uint32_t waiting = 0;
    size_t programmedWhileWaiting = 9, programmedAfter = 0;
    run_pipeline(
        [&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
            pipe.powers = true;
            p.inGate([&] { return p.power_request(1, 1, nullptr); });
            queued();
            settle(p);  // programmed, on the glass until its frame is done
            Client::Request displayOn = {GLB::fourcc("A475"), driver_test::Bytes(10, 0), 8};
            displayOn.input[0] = 1;  // value 1, kind 0: the display
            driver_test::Outstanding first, second;
            send(displayOn, first);
            ZIV_scheduler_pause(2000);
            send(displayOn, second);
            ZIV_scheduler_pause(2000);
            firstWaited = !first.answered(), secondWaited = !second.answered();
            waiting = p.power_tickets_waiting();
            queued(1, 10);
            settle(p);
            programmedWhileWaiting = pipe.programmed.size();
            frameDone(p, 1);
            wait_for(first);
            wait_for(second);
            bothAnswered = first.status == 0 && second.status == 0;
            settle(p);
            programmedAfter = pipe.programmed.size();
        },
        1000000);
    EXPECT_TRUE(firstWaited);
    EXPECT_TRUE(secondWaited);
    EXPECT_EQ(waiting, 1u);
    EXPECT_EQ(programmedWhileWaiting, 1u);
    EXPECT_TRUE(bothAnswered);
    EXPECT_EQ(programmedAfter, 2u);
}

// The display asked off while a swap stays on the glass: the request
// gives up waiting after ten 32 ms waits, power stays on while the swap
// is pending, and its frame done powers off.
TEST_F(Unified, ADisplayAskedOffKeepsPowerUntilThePendingSwapCompletes) {
    bool poweredWhilePending = false, poweredAfter = true;
    run_pipeline(
        [&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
            pipe.powers = true;
            p.inGate([&] { return p.power_request(1, 1, nullptr); });
            queued();
            settle(p);
            p.inGate([&] { return p.power_request(0, 0, nullptr); });
            poweredWhilePending = p.pipe_powered();
            frameDone(p, 1);
            poweredAfter = p.pipe_powered();
        },
        1000000);
    EXPECT_TRUE(poweredWhilePending);
    EXPECT_FALSE(poweredAfter);
    EXPECT_EQ(lines_with("still pending after 320 ms").size(), 1u);
}

// The panel behind a pipe that powers itself: what the pipeline asks of it.
struct PanelVideo : GLB::VideoInterface {
    std::vector<std::string> calls;
    uint32_t power_on(uint32_t* result, bool keep) override {
        calls.push_back(keep ? "on keep" : "on");
        if (result) *result = 0;
        return 0;
    }
    void did_power_off(bool keep) override { calls.push_back(keep ? "off keep" : "off"); }
    void enter_self_refresh() override {}
    void disable_link_output() override {}
    bool is_link_ready() override { return false; }
    uint32_t link_query() override { return 0; }
    bool is_plugged() override { return true; }
    bool set_mode(uint32_t, uint32_t, uint32_t*, uint32_t*, const QumbArray*, const QumbArray*) override {
        return false;
    }
};

// The panel is powered after the pipe while the display is asked for, and
// off after the pipe; a reset of the pipe leaves it alone.
TEST_F(Unified, ThePanelFollowsThePipesPowerButNotItsReset) {
    std::vector<std::string> calls;
    unsigned ons = 0;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        auto* video = new PanelVideo();
        video->init(nullptr, nullptr, nullptr, false);
        p.set_video_interface(video);
        pipe.powers = true;
        p.inGate([&] { return p.power_request(1, 1, nullptr); });
        p.inGate([&] {
            p.reset_hardware_gated();
            return 0u;
        });
        p.inGate([&] { return p.power_request(0, 1, nullptr); });
        p.inGate([&] { return p.power_request(0, 0, nullptr); });  // no display asked for
        p.inGate([&] { return p.power_request(1, 1, nullptr); });
        calls = video->calls;
        ons = pipe.powerOns;
        p.set_video_interface(nullptr);
        video->release();
    });
    EXPECT_EQ(calls, (std::vector<std::string>{"on", "off"}));
    EXPECT_EQ(ons, 2u);  // the reset powered the pipe again
}

// A brightness change on a sleeping display: 32 ms later the pipeline's
// own swap (intent 22) carries it unless a swap is due within three 60 Hz
// frames; an awake display sets the level alone.
class Brightness : public Unified {
protected:
    struct Seen {
        bool armed = false, ownSwap = false;
        uint32_t status = ~0u, level = 0;
    };
    // `headAheadNs` 0: nothing queued.
    Seen change(bool asleep, uint64_t headAheadNs) {
        Seen seen;
        run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
            if (asleep) p.inGate([&] { return p.power_request(0, 1, nullptr); });
            if (headAheadNs) {
                pipe.set_ready(false);
                queued();
                p.swaps().queued().head()->body.target_time = p.currentTime() + headAheadNs;
            }
            const uint64_t nits = 300 << 16;
            seen.status = p.set_parameter(1, &nits, 1);
            seen.armed = p.brightnessMonitor() && p.brightnessMonitor()->state() == GLB::UPEvtMon::kArmed;
            ZIV_scheduler_pause(40000);
            settle(p);
            p.getProp(15, &seen.level);  // "GLBBrightnessLevel"
            auto own = [](const GLB::SwapRequest* r) {
                return r && r->body.intent == GLB::UnifiedPipeline::kBrightnessIntent;
            };
            for (const GLB::SwapRequest* r = p.swaps().queued().head(); r; r = r->next) seen.ownSwap |= own(r);
            seen.ownSwap |= own(p.swaps().current());
            seen.ownSwap |=
                std::count(pipe.intents.begin(), pipe.intents.end(), GLB::UnifiedPipeline::kBrightnessIntent) > 0;
        });
        EXPECT_EQ(seen.status, 0u);
        EXPECT_EQ(seen.level, 300u << 16);
        return seen;
    }
};

TEST_F(Brightness, ASleepingDisplayWithNothingQueuedGetsItsOwnSwap) {
    Seen seen = change(true, 0);
    EXPECT_TRUE(seen.armed);
    EXPECT_TRUE(seen.ownSwap);
}

TEST_F(Brightness, ASwapFarAheadDoesNotHoldTheWake) { EXPECT_TRUE(change(true, 100000000).ownSwap); }

TEST_F(Brightness, ASwapDueWithinThreeFramesCarriesTheLevel) {
    Seen seen = change(true, 30000000);
    EXPECT_TRUE(seen.armed);
    EXPECT_FALSE(seen.ownSwap);
}

TEST_F(Brightness, AnAwakeDisplaySetsTheLevelAlone) {
    Seen seen = change(false, 0);
    EXPECT_FALSE(seen.armed);
    EXPECT_FALSE(seen.ownSwap);
}

// A panel that holds its picture itself, with its link up: what the
// pipeline tells it around an always-on-timing sleep.
struct SelfRefreshPanel : PanelVideo {
    bool self_refresh_supported() override { return true; }
    bool is_link_ready() override { return true; }
    void set_self_refresh_mode(bool on) override {
        if (on != self_refresh_mode()) calls.push_back(on ? "self refresh" : "refresh ends");
        PanelVideo::set_self_refresh_mode(on);
    }
    void did_display_off() override { calls.push_back("display off"); }
    void did_enable_timings() override { calls.push_back("timings"); }
};

// The power-on starts the timings only behind a link that is up; a link
// down leaves them to its ready event, which then starts them.
TEST_F(Unified, PowerOnStartsTheTimingsOnlyBehindALinkThatIsUp) {
    struct LinkPanel : SelfRefreshPanel {
        bool up = false;
        bool is_link_ready() override { return up; }
    };
    std::vector<std::string> down, up, ready;
    std::vector<std::string> panelDown, panelUp;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        auto* panel = new LinkPanel();
        panel->init(nullptr, nullptr, nullptr, false);
        p.set_video_interface(panel);
        pipe.powers = true;
        pipe.steps.clear();
        p.inGate([&] { return p.power_request(1, 1, nullptr); });
        down = pipe.steps, panelDown = panel->calls;
        pipe.steps.clear();
        panel->calls.clear();
        panel->up = true;
        p.inGate([&] {
            p.link_ready_gated(false);
            return 0u;
        });
        ready = pipe.steps;
        p.inGate([&] { return p.power_request(0, 0, nullptr); });  // the display off, then the power
        pipe.steps.clear();
        panel->calls.clear();
        p.inGate([&] { return p.power_request(1, 0, nullptr); });
        up = pipe.steps, panelUp = panel->calls;
        p.set_video_interface(nullptr);
        panel->release();
    });
    auto has = [](const std::vector<std::string>& v, const char* s) { return std::count(v.begin(), v.end(), s); };
    EXPECT_EQ(has(down, "did power on"), 1);
    EXPECT_EQ(has(down, "timings on"), 0) << "no link, no timings";
    EXPECT_EQ(has(panelDown, "timings"), 0);
    EXPECT_EQ(has(ready, "timings on"), 1) << "the link's ready event starts them";
    const std::vector<std::string> order = {"did power on", "timings on", "target run mode", "colour"};
    std::vector<std::string> seen;
    for (const std::string& s : up)
        if (has(order, s.c_str())) seen.push_back(s);
    EXPECT_EQ(seen, order);
    EXPECT_EQ(has(panelUp, "timings"), 1);
}

class AlwaysOn : public Unified {
protected:
    // The pipe powering itself behind a self-refreshing panel, powered on,
    // always-on timing enabled unless `aot` is false.
    void run_aot(std::function<void(GLB::UnifiedPipeline&, TestPipe&, SelfRefreshPanel&)> body, bool aot = true) {
        run_pipeline(
            [&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
                auto* panel = new SelfRefreshPanel();
                panel->init(nullptr, nullptr, nullptr, false);
                p.set_video_interface(panel);
                pipe.powers = true;
                p.inGate([&] { return p.power_request(1, 1, nullptr); });
                p.inGate([&] { return p.props()->setProp<GLB::kBoolean>(GLB::RuntimeProperties::AOTEnable, aot); });
                panel->calls.clear();
                body(p, pipe, *panel);
                p.set_video_interface(nullptr);
                panel->release();
            },
            1000000);
    }
    // Swaps held in the queue (the pipe takes none), `aheadMs` from now.
    std::vector<uint32_t> queue_at(GLB::UnifiedPipeline& p, TestPipe& pipe, std::vector<uint64_t> aheadMs) {
        pipe.set_ready(false);
        std::vector<uint32_t> ids;
        const uint64_t now = p.currentTime();
        GLB::SwapRequest* r = nullptr;
        for (uint64_t ms : aheadMs) {
            ids.push_back(queued(1, 20 + uint32_t(ids.size())));
            r = r ? r->next : p.swaps().queued().head();
            r->body.target_time = now + p.toTimeUnits(ms * 1000000);
        }
        return ids;
    }
};

// Power going off with always-on timing is a sleep: the panel holds its
// picture, no black frame is shown though a frame is in flight, the queued
// swaps wait, and the pipe is told to wake. The swaps shown one frame
// apart before the sleep end at the last of the run; the first beyond it
// is the one woken for, and with a run passed the wake is the run's head.
TEST_F(AlwaysOn, PowerOffSleepsWithThePanelHoldingItsPicture) {
    std::vector<std::string> asleep, awake;
    std::vector<uint32_t> ids;
    bool active = false, stillActive = true, visible = false, keepAfter = false;
    size_t queuedAsleep = 0;
    unsigned blacks = 9;
    uint64_t wake = 0, head = 0;
    uint32_t last = 0, woken = 0, firstHost = 0, wakes = 0, wakesBeforeLast = 0, wakesAfterLast = 0;
    uint64_t wakeAfterLast = 0, lastTarget = 1;
    run_aot([&](GLB::UnifiedPipeline& p, TestPipe& pipe, SelfRefreshPanel& panel) {
        queued(1, 19);  // the first frame shown makes the panel visible
        settle(p);
        frameDone(p, 1);
        panel.calls.clear();
        ids = queue_at(p, pipe, {5, 20, 200});
        head = p.swaps().queued().head()->body.target_time;
        pipe.framesPending = 1;
        p.inGate([&] { return p.power_request(0, 1, nullptr); });
        asleep = panel.calls;
        active = p.aot_active();
        visible = p.panel_visible();
        blacks = pipe.blackFrames;
        queuedAsleep = p.swaps().queued().count();
        wake = pipe.aot_wake_time(), wakes = pipe.aot_wakes();
        last = p.aot_last_swap_id(), woken = p.aot_wake_swap_id(), firstHost = p.aot_first_host_swap_id();
        panel.calls.clear();
        p.inGate([&] { return p.power_request(1, 1, nullptr); });
        awake = panel.calls;
        stillActive = p.aot_active();
        keepAfter = pipe.aot_keep_wake();
        // Shown again: the last swap of the run plans the wake anew, for
        // the swap left.
        pipe.set_ready(true);
        p.kickPipe();
        settle(p);
        frameDone(p, 2);
        wakesBeforeLast = pipe.aot_wakes();
        frameDone(p, 3);
        wakesAfterLast = pipe.aot_wakes();
        wakeAfterLast = pipe.aot_wake_time();
        lastTarget = p.swaps().queued().head() ? p.swaps().queued().head()->body.target_time : 0;
    });
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_TRUE(active);
    EXPECT_EQ(asleep, (std::vector<std::string>{"self refresh", "display off", "off"}));
    EXPECT_TRUE(visible);
    EXPECT_EQ(blacks, 0u);
    EXPECT_EQ(queuedAsleep, 3u);
    EXPECT_EQ(last, ids[1]);
    EXPECT_EQ(woken, ids[2]);
    EXPECT_EQ(firstHost, ids[2]);
    EXPECT_EQ(wakes, 1u);
    EXPECT_EQ(wake, head);
    // Awake again: the panel refreshes from the pipe, whose timings are on;
    // the wake planned anew keeps the one armed.
    EXPECT_FALSE(stillActive);
    EXPECT_EQ(awake, (std::vector<std::string>{"timings", "on", "refresh ends"}));
    EXPECT_TRUE(keepAfter);
    EXPECT_EQ(wakesAfterLast, wakesBeforeLast + 1);
    EXPECT_EQ(wakeAfterLast, lastTarget);
}

// The sleep's run is held as the pipe's frame object until its last swap
// shows. Asleep again while that swap is on the glass, its completion lets
// the sleep begin; awake, or with always-on timing turned off, the object
// is let go and no sleep is asked.
TEST_F(AlwaysOn, TheSleepHoldsItsRunUntilItsLastSwapShows) {
    std::vector<uint32_t> ids;
    uint32_t heldAsleep = 0;
    bool heldAfterFirst = false, heldAfterSecond = true, requestedAwake = true, requested = false;
    bool requestedAfterWake = true;
    run_aot([&](GLB::UnifiedPipeline& p, TestPipe& pipe, SelfRefreshPanel&) {
        queued(1, 19);
        settle(p);
        frameDone(p, 1);
        ids = queue_at(p, pipe, {5, 20, 2000});
        p.inGate([&] { return p.power_request(0, 1, nullptr); });
        heldAsleep = pipe.aot_frames_held();
        p.inGate([&] { return p.power_request(1, 1, nullptr); });
        pipe.set_ready(true);
        p.kickPipe();
        settle(p);
        frameDone(p, 2);  // the run's first shown, its last programmed
        heldAfterFirst = pipe.aot_frame_held();
        requestedAwake = p.aot_sleep_requested();
        p.inGate([&] { return p.power_request(0, 1, nullptr); });  // its last completes in the sleep
        heldAfterSecond = pipe.aot_frame_held();
        requested = p.aot_sleep_requested();
        p.inGate([&] { return p.power_request(1, 1, nullptr); });
        requestedAfterWake = p.aot_sleep_requested();
    });
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(heldAsleep, 2u);
    EXPECT_EQ(lines_with("plan_aot_wake: 2 frames before the sleep, the last swap " + std::to_string(ids[1]) +
                         ", waking for swap " + std::to_string(ids[2]))
                  .size(),
              1u);
    EXPECT_TRUE(heldAfterFirst);
    EXPECT_FALSE(requestedAwake);
    EXPECT_FALSE(heldAfterSecond);
    EXPECT_TRUE(requested);
    EXPECT_EQ(lines_with("swap_done: the run's 2 frames shown, the sleep may begin").size(), 1u);
    EXPECT_FALSE(requestedAfterWake);
}

TEST_F(AlwaysOn, TurnedOffItsRunIsLetGoAtTheNextBegin) {
    bool heldBefore = false, heldAfter = true;
    run_aot([&](GLB::UnifiedPipeline& p, TestPipe& pipe, SelfRefreshPanel&) {
        queue_at(p, pipe, {5, 20, 200});
        p.inGate([&] { return p.power_request(0, 1, nullptr); });
        p.inGate([&] { return p.power_request(1, 1, nullptr); });
        heldBefore = pipe.aot_frame_held();
        p.inGate([&] { return p.props()->setProp<GLB::kBoolean>(GLB::RuntimeProperties::AOTEnable, 0); });
        pipe.set_ready(true);
        p.kickPipe();
        settle(p);
        heldAfter = pipe.aot_frame_held();
    });
    EXPECT_TRUE(heldBefore);
    EXPECT_FALSE(heldAfter);
}

// The wake plan over a queue (ms ahead of now): nothing queued plans no
// wake; a run of swaps within a frame of each other plans none either; a
// swap alone far ahead is woken for at its own time.
struct WakeCase {
    std::vector<uint64_t> aheadMs;
    int last, woken;  // indexes into the queue, -1 none
};
void PrintTo(const WakeCase& c, std::ostream* os) {
    *os << "swaps at";
    for (uint64_t ms : c.aheadMs) *os << " " << ms;
    *os << " ms";
}
class AlwaysOnWake : public AlwaysOn, public ::testing::WithParamInterface<WakeCase> {};

TEST_P(AlwaysOnWake, IsPlannedForTheFirstSwapBeyondTheRun) {
    const WakeCase& c = GetParam();
    std::vector<uint32_t> ids;
    uint32_t last = 0, woken = 0, wakes = 0;
    uint64_t wake = 0, target = 0;
    run_aot([&](GLB::UnifiedPipeline& p, TestPipe& pipe, SelfRefreshPanel&) {
        ids = queue_at(p, pipe, c.aheadMs);
        const GLB::SwapRequest* r = p.swaps().queued().head();
        for (int i = 0; i < c.woken; ++i) r = r->next;
        if (c.woken >= 0) target = r->body.target_time;
        p.inGate([&] {
            p.plan_aot_wake(false);
            return 0u;
        });
        last = p.aot_last_swap_id(), woken = p.aot_wake_swap_id();
        wakes = pipe.aot_wakes(), wake = pipe.aot_wake_time();
    });
    EXPECT_EQ(last, c.last < 0 ? 0u : ids[c.last]);
    EXPECT_EQ(woken, c.woken < 0 ? 0u : ids[c.woken]);
    EXPECT_EQ(wakes, c.woken < 0 ? 0u : 1u);
    EXPECT_EQ(wake, target);
}

INSTANTIATE_TEST_SUITE_P(Queues, AlwaysOnWake,
                         ::testing::Values(WakeCase{{}, -1, -1}, WakeCase{{5, 20, 36}, 2, -1}, WakeCase{{100}, -1, 0}));

// The display asked off ends always-on timing: the power-off is a real
// one, with its black frame, every queued swap completed unshown and idle
// caching ended.
TEST_F(AlwaysOn, TheDisplayAskedOffPowersOffForReal) {
    bool active = true;
    uint32_t aot = 1, idle = 9;
    unsigned blacks = 0;
    size_t left = 9;
    run_aot([&](GLB::UnifiedPipeline& p, TestPipe& pipe, SelfRefreshPanel&) {
        queue_at(p, pipe, {5, 200});
        p.inGate([&] {
            p.set_idle_cache_state(4);
            return 0u;
        });
        pipe.framesPending = 1;
        p.inGate([&] { return p.power_request(0, 0, nullptr); });
        active = p.aot_active();
        p.getProp(GLB::RuntimeProperties::AOTEnable, &aot);
        blacks = pipe.blackFrames;
        left = p.swaps().queued().count();
        idle = p.idle_cache_state();
    });
    EXPECT_FALSE(active);
    EXPECT_EQ(aot, 0u);
    EXPECT_EQ(idle, 0u);
    EXPECT_EQ(blacks, 1u);
    EXPECT_EQ(left, 0u);
}

// The brightness watcher: a level change while the display sleeps queues
// the pipe's own frame (kind 21) at once, unless a swap due within three
// 60 Hz frames carries the level anyway; awake, nothing is queued.
struct WatchCase {
    bool asleep;
    uint64_t headAheadMs;  // 0: nothing queued
    bool own;
};
void PrintTo(const WatchCase& c, std::ostream* os) {
    *os << (c.asleep ? "asleep" : "awake") << ", head " << c.headAheadMs << " ms";
}
class AlwaysOnWatcher : public AlwaysOn, public ::testing::WithParamInterface<WatchCase> {};

TEST_P(AlwaysOnWatcher, QueuesAFrameOfThePipesOwnForALevelInTheSleep) {
    const WatchCase& c = GetParam();
    bool installed = false, own = false, refreshEvent = false;
    uint32_t refreshFrames = 0;
    run_aot([&](GLB::UnifiedPipeline& p, TestPipe& pipe, SelfRefreshPanel&) {
        if (c.headAheadMs) queue_at(p, pipe, {c.headAheadMs});
        p.inGate([&] {
            pipe.setup_aot_watcher(&p);
            return 0u;
        });
        if (c.asleep) p.inGate([&] { return p.power_request(0, 1, nullptr); });
        installed = pipe.aot_watcher_installed();
        const uint64_t nits = 300 << 16;
        p.set_parameter(1, &nits, 1);
        for (const GLB::SwapRequest* r = p.swaps().queued().head(); r; r = r->next)
            own |= r->body.intent == GLB::UPPipe::kAotFrameIntent;
        refreshEvent = pipe.aot_refresh_event(), refreshFrames = pipe.aot_refresh_frames();
    });
    EXPECT_TRUE(installed);
    EXPECT_EQ(own, c.own);
    // The frame queued goes under the pipe's refresh event, counted.
    EXPECT_EQ(refreshEvent, c.own);
    EXPECT_EQ(refreshFrames, c.own ? 1u : 0u);
    EXPECT_EQ(lines_with("watcher_cb(): refresh frame 1 queued").size(), c.own ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Levels, AlwaysOnWatcher,
                         ::testing::Values(WatchCase{true, 0, true}, WatchCase{true, 200, true},
                                           WatchCase{true, 30, false}, WatchCase{false, 0, false}));

// With nothing on the glass the panel is not made visible at power-on:
// the first completed frame turns it on.
TEST_F(AlwaysOn, ThePanelWaitsForTheFirstFrame) {
    bool deferred = false, visibleBefore = true, visibleAfter = false;
    run_aot(
        [&](GLB::UnifiedPipeline& p, TestPipe&, SelfRefreshPanel&) {
            deferred = p.panel_on_deferred(), visibleBefore = p.panel_visible();
            queued();
            settle(p);
            frameDone(p, 1);
            visibleAfter = p.panel_visible();
        },
        false);
    EXPECT_TRUE(deferred);
    EXPECT_FALSE(visibleBefore);
    EXPECT_TRUE(visibleAfter);
}

// A later flash-protection version is one this firmware does not know: it
// is logged with its value and protection stays off, so swaps run at once.
TEST_F(Unified, AnUnknownFlashProtectionVersionIsLoggedAndLeavesProtectionOff) {
    bool protectedAtStart = true;
    size_t value = 0, unsupported = 0;
    pipeline_host_->set_array("KSF_version", {2});
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe&) {
        protectedAtStart = p.flash_protection();
        value = lines_with("GLB kfp_setup_gated: KSF_version = 2").size();
        unsupported = lines_with("GLB kfp_setup_gated: version 2 unsupported").size();
    });
    EXPECT_FALSE(protectedAtStart);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(unsupported, 1u);
}

// With the boot's flash protection ("KSF_version" 1) a link that comes up
// holds the swaps: the panel is made visible 109 ms later, and the first
// swap begins 20 ms after that, not before.
TEST_F(Unified, FlashProtectionHoldsTheFirstSwap109And20MsAfterTheLink) {
    struct Seen {
        uint32_t state;
        size_t programmed;
    };
    std::vector<Seen> seen;
    bool protectedAtStart = false;
    pipeline_host_->set_array("KSF_version", {1});
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        protectedAtStart = p.flash_protection();
        auto* panel = new SelfRefreshPanel();
        panel->init(nullptr, nullptr, nullptr, false);
        p.set_video_interface(panel);
        pipe.powers = true;
        p.inGate([&] { return p.power_request(1, 1, nullptr); });
        p.inGate([&] {
            p.link_ready_gated(false);
            return 0u;
        });
        queued();
        settle(p);
        uint64_t lastMs = 0;
        for (uint64_t atMs : {100u, 115u, 135u}) {
            ZIV_scheduler_pause(int64_t(atMs - lastMs) * 1000);
            lastMs = atMs;
            settle(p);
            seen.push_back({p.flash_protection_state(), pipe.programmed.size()});
        }
        p.set_video_interface(nullptr);
        panel->release();
    });
    EXPECT_TRUE(protectedAtStart);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].state, GLB::UnifiedPipeline::kFlashLinkUp);
    EXPECT_EQ(seen[0].programmed, 0u);
    EXPECT_EQ(seen[1].state, GLB::UnifiedPipeline::kFlashVisible);
    EXPECT_EQ(seen[1].programmed, 0u);
    EXPECT_EQ(seen[2].state, GLB::UnifiedPipeline::kFlashDone);
    EXPECT_EQ(seen[2].programmed, 1u);
}

// The timings' start and stop are swap events of no swap when the pipe
// says they changed; the start asks for the pipe's run mode (its failure
// logged) and programs a swap taken but not yet programmed.
TEST_F(Unified, TheTimingsStartAndStopAreSwapEventsAndTheStartProgramsATakenSwap) {
    std::vector<std::string> steps;
    std::vector<std::pair<uint32_t, uint32_t>> events;  // intent, state
    size_t programmedBefore = 9, programmedAfter = 0;
    run_pipeline([&](GLB::UnifiedPipeline& p, TestPipe& pipe) {
        pipe.targetAnswer = 0x8000000B;
        // Its programming fails: taken, not programmed.
        pipe.failures = 1;
        queued();
        settle(p);
        p.inGate([&] {
            programmedBefore = pipe.programmed.size();
            p.enable_timings_gated(false);
            pipe.timingsChange = 0;
            p.enable_timings_gated(false);  // no change: no event
            pipe.timingsChange = 1;
            pipe.steps.clear();
            p.enable_timings_gated(true);
            programmedAfter = pipe.programmed.size();
            return 0u;
        });
        steps = pipe.steps;
        const GLB::SwapEventHistory& h = p.swaps().history();
        for (unsigned i = 0; i < h.count(); ++i)
            if (h.at(i).swapId == 0) events.push_back({h.at(i).intent, h.at(i).state});
    });
    EXPECT_EQ(events, (std::vector<std::pair<uint32_t, uint32_t>>{{23, 11}, {23, 12}}));  // newest first
    EXPECT_EQ(steps, (std::vector<std::string>{"timings on", "target run mode"}));
    EXPECT_EQ(programmedBefore, 1u);
    EXPECT_EQ(programmedAfter, 2u) << "the taken swap, programmed again";
    EXPECT_EQ(lines_with("enable_timings_gated: set_target_run_mode failed with 0x8000000b").size(), 1u);
}

}  // namespace
