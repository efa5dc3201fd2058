// Run-mode changes that involve normal mode, on a powered pipe behind its
// pipeline: taken at the next swap start, through RM_PIO, and a caller
// that finds a change pending waits 94 times 32 ms at most.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/framebuffer/driver/tests/driver_fixture.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "display/platform_pipe/tests/pipe_session.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "kernel/dev/intc.h"
#include "sim/board/glazon_board.h"
#include "sim/host/glazon_service_host.h"

namespace {

using Pipe = UPPipeLyx_Vardon;
using qumb_test::lines_with;

// A pipe whose microcontroller comes up (or not) when asked, noting the
// mode it was in; `nested` makes its power-up ask for a mode itself.
class NormalPipe : public Pipe {
public:
    uint32_t upStatus = 0;
    std::vector<RunMode> upFrom;
    bool nested = false;

protected:
    uint32_t power_up_normal(CorvaneRegisterStream* stream) override {
        upFrom.push_back(run_mode());
        if (nested) set_run_mode_safe(stream, RM_Auto);
        return upStatus;
    }
};

class RunModes : public pipe_test::FrameTest {
protected:
    static GLB::UnifiedPipeline* open(NormalPipe* pipe, block_test::Stream& s) {
        return pipe_test::power_on(pipe, s, 0);
    }
    static void close(NormalPipe* pipe, GLB::UnifiedPipeline* pipeline) { pipe_test::close(pipe, pipeline); }
};

TEST_F(RunModes, NormalModeIsTakenAtTheNextSwapStartThroughPio) {
    struct Case {
        const char* what;
        uint32_t upStatus;
        uint32_t status;
        Pipe::RunMode after;
        bool failed;
    };
    const Case cases[] = {
        {"the microcontroller starts", 0, 0, Pipe::RM_Normal, false},
        {"it never starts", 0x8000000Bu, 0x8000000Bu, Pipe::RM_PIO, true},
    };
    struct Seen {
        Pipe::RunMode before, after, back;
        uint32_t status, again;
        std::vector<Pipe::RunMode> upFrom;
        bool failed, pending;
    };
    std::vector<Seen> seen;
    run_linked([&] {
        for (const Case& c : cases) {
            block_test::Stream s;
            auto* pipe = new NormalPipe();
            pipe->upStatus = c.upStatus;
            GLB::UnifiedPipeline* pipeline = open(pipe, s);
            ASSERT_NE(pipeline, nullptr);
            Seen v = {};
            v.before = pipe->run_mode();
            v.status = pipeline->inGate([&] { return pipe->set_run_mode_safe(&s.stream, Pipe::RM_Normal); });
            v.after = pipe->run_mode();
            v.failed = pipe->m3_failed();
            v.pending = pipe->run_mode_change_pending();
            v.upFrom = pipe->upFrom;
            // Refused at once from then on, or left again through RM_PIO.
            v.again = pipeline->inGate(
                [&] { return pipe->set_run_mode_safe(&s.stream, c.failed ? Pipe::RM_Normal : Pipe::RM_Auto); });
            v.back = pipe->run_mode();
            seen.push_back(v);
            close(pipe, pipeline);
        }
    });
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        const Case& c = cases[i];
        const Seen& v = seen[i];
        EXPECT_EQ(v.before, Pipe::RM_Auto) << c.what;
        EXPECT_EQ(v.status, c.status) << c.what;
        EXPECT_EQ(v.after, c.after) << c.what;
        EXPECT_EQ(v.failed, c.failed) << c.what;
        EXPECT_FALSE(v.pending) << c.what;
        EXPECT_EQ(v.upFrom, std::vector<Pipe::RunMode>{Pipe::RM_PIO}) << c.what;
        EXPECT_EQ(v.again, c.failed ? 0x8000000Bu : 0u) << c.what;
        EXPECT_EQ(v.back, c.failed ? Pipe::RM_PIO : Pipe::RM_Auto) << c.what;
    }
    EXPECT_EQ(lines_with("set_run_mode_safe: deferring: 2 -> 4").size(), 2u);
    EXPECT_EQ(lines_with("initiating deferred run mode change: 2 -> 4").size(), 2u);
    EXPECT_EQ(lines_with("initiating deferred run mode change: 4 -> 2").size(), 1u);
}

// The power-up asks for a mode while the first change is pending: that
// caller waits 94 times 32 ms and the time-out stops the firmware.
TEST_F(RunModes, ACallerFindingAChangePendingTimesOut) {
    uint64_t stopped = 0;
    // 94 x 32 ms is more than the linked runs' budget: no link here.
    const std::string halt = run_to_halt(
        [&] {
            block_test::Stream s;
            auto* pipe = new NormalPipe();
            pipe->nested = true;
            GLB::UnifiedPipeline* pipeline = open(pipe, s);
            ASSERT_NE(pipeline, nullptr);
            pipeline->inGate([&] { return pipe->set_run_mode_safe(&s.stream, Pipe::RM_Normal); });
            stopped = QumbSystemTimeMicroseconds();
        },
        4000000);
    EXPECT_NE(halt.find("set_run_mode_safe: 0x8000000f"), std::string::npos) << halt;
    EXPECT_EQ(lines_with("run mode change timed out").size(), 1u);
    EXPECT_EQ(stopped, 0u);  // it never came back
}

}  // namespace

namespace {

// The default grey value reaches the microcontroller's word while the
// display is lit, once per change, clamped to 255.
TEST_F(RunModes, TheDefaultGreyWordFollowsItsProperty) {
    std::vector<std::pair<uint32_t, size_t>> seen;  // last 0xe348, writes so far
    run_linked([&] {
        block_test::Stream s;
        auto* pipe = new NormalPipe();
        GLB::UnifiedPipeline* pipeline = open(pipe, s);
        ASSERT_NE(pipeline, nullptr);
        ASSERT_TRUE(pipeline->start_velbo());  // the pipe's properties join the pipeline's
        for (uint32_t v : {100u, 100u, 300u}) {
            pipeline->inGate([&] { return pipeline->props()->setProp<GLB::kUInt32>(78, v); });
            seen.emplace_back(s.recorder.last(0xe348), s.recorder.count(0xe348));
        }
        close(pipe, pipeline);
    });
    const std::vector<std::pair<uint32_t, size_t>> expected = {{0xe64, 1}, {0xe64, 1}, {0xeff, 2}};
    EXPECT_EQ(seen, expected);
}

// "OmkvFixedRR" on a panel of fixed rate (this target's class): refused
// with its line and put back to 0; the bounds stay the base count.
TEST_F(RunModes, AFixedRefreshRateNeedsAVariableRefreshPanel) {
    uint32_t value = 9, low = 0, high = 0, before = 0;
    run_linked([&] {
        block_test::Stream s;
        auto* pipe = new NormalPipe();
        GLB::UnifiedPipeline* pipeline = open(pipe, s);
        ASSERT_NE(pipeline, nullptr);
        ASSERT_TRUE(pipeline->start_velbo());
        before = pipe->rr_min();
        pipeline->inGate([&] { return pipeline->props()->setProp<GLB::kUInt32>(67, 6); });
        pipeline->getProp(67, &value);
        low = pipe->rr_min(), high = pipe->rr_max();
        close(pipe, pipeline);
    });
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(low, before);
    EXPECT_EQ(high, before);
    EXPECT_FALSE(
        lines_with("omkv_fixed_rr_changed: error: fixed refresh rate only supported on Omkv/VRR devices").empty());
}

// "OmkvLimitRefreshRate" in normal mode on a variable-refresh panel: the
// lower bound becomes 4 subframes while it is set, the panel's own (2 on
// the K42 class) once cleared; the upper bound stays the panel's 10.
TEST_F(RunModes, ALimitedRefreshRateRaisesNormalModesLowerBound) {
    std::vector<std::pair<uint32_t, uint32_t>> seen;  // rr_min, rr_max
    Pipe::RunMode mode = Pipe::RM_Off;
    run_linked([&] {
        block_test::Stream s;
        auto* pipe = new NormalPipe();
        GLB::UnifiedPipeline* pipeline = pipe_test::power_on(pipe, s, 0, "DispTargetK42", 1);
        ASSERT_NE(pipeline, nullptr);
        ASSERT_TRUE(pipeline->start_velbo());
        pipeline->inGate([&] { return pipe->set_run_mode_safe(&s.stream, Pipe::RM_Normal); });
        mode = pipe->run_mode();
        for (uint32_t limit : {1u, 0u}) {
            pipeline->inGate([&] { return pipeline->props()->setProp<GLB::kBoolean>(87, limit); });
            seen.emplace_back(pipe->rr_min(), pipe->rr_max());
        }
        close(pipe, pipeline);
    });
    EXPECT_EQ(mode, Pipe::RM_Normal);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{4, 10}, {2, 10}};
    EXPECT_EQ(seen, expected);
}

// A pipe that notes every boolean it tells its owner, in order.
class NotingPipe : public NormalPipe {
public:
    std::vector<std::pair<std::string, bool>> told;

protected:
    void publish_boolean(const char* name, bool value) override {
        told.emplace_back(name, value);
        NormalPipe::publish_boolean(name, value);
    }
};

// Each mode reached takes its own refresh bounds (normal mode the panel's
// range, automatic mode the generator's fixed count) and tells the owner
// whether the panel runs in normal mode.
TEST_F(RunModes, EachModeReachedTakesItsRefreshBoundsAndSaysWhetherItIsNormal) {
    std::vector<std::pair<uint32_t, uint32_t>> bounds;  // rr_min, rr_max in normal, then automatic mode
    uint32_t generatorCount = 0;                        // base sub-frames plus extension
    std::vector<bool> normalActive;
    run_linked([&] {
        block_test::Stream s;
        auto* pipe = new NotingPipe();
        GLB::UnifiedPipeline* pipeline = pipe_test::power_on(pipe, s, 0, "DispTargetK42", 1);
        ASSERT_NE(pipeline, nullptr);
        ASSERT_TRUE(pipeline->start_velbo());
        pipe->told.clear();
        for (Pipe::RunMode mode : {Pipe::RM_Normal, Pipe::RM_Auto}) {
            pipeline->inGate([&] { return pipe->set_run_mode_safe(&s.stream, mode); });
            bounds.emplace_back(pipe->rr_min(), pipe->rr_max());
        }
        generatorCount = pipe->vftg_block()->base_subframes() + pipe->vftg_block()->extension();
        for (const auto& [name, value] : pipe->told)
            if (name == "NormalModeActive") normalActive.push_back(value);
        close(pipe, pipeline);
    });
    ASSERT_EQ(bounds.size(), 2u);
    EXPECT_EQ(bounds[0], (std::pair<uint32_t, uint32_t>{2, 10}));  // the panel's range
    EXPECT_NE(generatorCount, 0u);
    EXPECT_EQ(bounds[1], (std::pair<uint32_t, uint32_t>{generatorCount, generatorCount}));
    // Normal mode is reached through RM_PIO and left through it again.
    EXPECT_EQ(normalActive, (std::vector<bool>{true, false}));
}

// A pipe released while it still runs says so; one powered off first does not.
TEST_F(RunModes, APipeReleasedWhilePoweredSaysItWasNotShutDown) {
    run_linked([&] {
        for (bool off : {true, false}) {
            block_test::Stream s;
            auto* pipe = new NormalPipe();
            GLB::UnifiedPipeline* pipeline = open(pipe, s);
            ASSERT_NE(pipeline, nullptr);
            if (off) pipe_test::power_off(pipeline);
            pipe_test::release(pipe, pipeline);
            EXPECT_EQ(lines_with("Pipe not shut down properly").size(), off ? 0u : 1u) << (off ? "off" : "on");
        }
    });
}

// A panel that holds its picture itself, its link up.
struct SelfRefreshPanel : GLB::VideoInterface {
    bool refreshes = true;
    uint32_t power_on(uint32_t* result, bool) override { return result ? (*result = 0) : 0; }
    void enter_self_refresh() override {}
    void did_power_off(bool) override {}
    void disable_link_output() override {}
    bool is_link_ready() override { return true; }
    uint32_t link_query() override { return 0; }
    bool is_plugged() override { return true; }
    bool self_refresh_supported() override { return refreshes; }
    bool set_mode(uint32_t, uint32_t, uint32_t*, uint32_t*, const QumbArray*, const QumbArray*) override {
        return false;
    }
};

// Always-on timing is taken only behind a panel that refreshes itself;
// then the pipe's always-on timer interrupt (bit 28) is enabled with the
// others, and a power-off is a sleep with the panel holding its picture.
TEST_F(RunModes, AlwaysOnTimingNeedsASelfRefreshingPanel) {
    uint32_t refused = 0, accepted = 1, aotRefused = 1, aotAccepted = 0, irqOn = 0;
    bool slept = false, awake = true;
    run_linked([&] {
        block_test::Stream s;
        auto* pipe = new NormalPipe();
        GLB::UnifiedPipeline* pipeline = open(pipe, s);
        ASSERT_NE(pipeline, nullptr);
        ASSERT_TRUE(pipeline->start_velbo());
        auto* panel = new SelfRefreshPanel();
        panel->init(nullptr, nullptr, nullptr, false);
        panel->refreshes = false;
        pipeline->set_video_interface(panel);
        auto set_aot = [&] {
            return pipeline->inGate(
                [&] { return pipeline->props()->setProp<GLB::kBoolean>(GLB::RuntimeProperties::AOTEnable, 1); });
        };
        refused = set_aot();
        pipeline->getProp(GLB::RuntimeProperties::AOTEnable, &aotRefused);
        panel->refreshes = true;
        accepted = set_aot();
        pipeline->getProp(GLB::RuntimeProperties::AOTEnable, &aotAccepted);
        pipe_test::power_off(pipeline);
        slept = pipeline->aot_active() && panel->self_refresh_mode();
        pipeline->inGate([&] { return pipeline->power_request(1, 1, nullptr); });
        irqOn = s.recorder.last(Pipe::kIrqEnable);
        awake = pipeline->aot_active();
        pipeline->set_video_interface(nullptr);
        close(pipe, pipeline);
        panel->release();
    });
    EXPECT_NE(refused, 0u);
    EXPECT_EQ(aotRefused, 0u);
    EXPECT_EQ(lines_with("GLB: AOT not supported.").size(), 1u);
    EXPECT_EQ(accepted, 0u);
    EXPECT_EQ(aotAccepted, 1u);
    EXPECT_TRUE(slept);
    EXPECT_FALSE(awake);
    EXPECT_EQ(irqOn & (Pipe::kIrqMask | Pipe::kAotTimerIrq), Pipe::kIrqMask | Pipe::kAotTimerIrq);
}

// The boot loader's timing-generator context, taken at the first power-on,
// is written back after a power cycle.
TEST_F(RunModes, APowerCycleRestoresTheTimingGeneratorsContext) {
    uint32_t restored = 0, table = 0;
    run_linked([&] {
        block_test::Stream s;
        const uint32_t left[2] = {0x5A5A, 0x77};
        s.stream.write(0x48700 + 4 * 31, &left[0], 1);
        s.stream.write(0x4815C, &left[1], 1);
        auto* pipe = new NormalPipe();
        GLB::UnifiedPipeline* pipeline = open(pipe, s);
        ASSERT_NE(pipeline, nullptr);
        const uint32_t zero[2] = {};
        s.stream.write(0x48700 + 4 * 31, &zero[0], 1);
        s.stream.write(0x4815C, &zero[1], 1);
        pipe_test::power_off(pipeline);
        pipeline->inGate([&] { return pipeline->power_request(1, 1, nullptr); });
        table = s.stream.read(0x48700 + 4 * 31);
        restored = s.stream.read(0x4815C);
        close(pipe, pipeline);
    });
    EXPECT_EQ(table, 0x5A5Au);
    EXPECT_EQ(restored, 0x77u);
}

}  // namespace

namespace {

// Every power-on writes the 2D-backlight presence word, which the saved
// registers leave out (0 on this panel, whatever was there), and the
// bandwidth word twice: ceil(width x 4.5 x 1.03 / (line time x 100)).
// A pipe that notes what it tells its owner is true.
class PublishingPipe : public NormalPipe {
public:
    std::vector<std::string> published;

protected:
    void publish_boolean(const char* name, bool value) override {
        if (value) published.push_back(name);
    }
};

// Every power-on (outside always-on) tells the owner that its layers go
// through the generic pipes.
TEST_F(RunModes, EveryPowerOnSaysTheLayersUseGenericPipes) {
    auto told = [](const PublishingPipe* pipe) {
        return std::count(pipe->published.begin(), pipe->published.end(), "Vyp is generic pipe");
    };
    long first = 0, again = 0;
    run_linked([&] {
        block_test::Stream s;
        auto* pipe = new PublishingPipe();
        GLB::UnifiedPipeline* pipeline = open(pipe, s);
        ASSERT_NE(pipeline, nullptr);
        first = told(pipe);
        pipe_test::power_off(pipeline);
        pipeline->inGate([&] { return pipeline->power_request(1, 1, nullptr); });
        again = told(pipe);
        close(pipe, pipeline);
    });
    EXPECT_EQ(first, 1);
    EXPECT_EQ(again, 2);
}

TEST_F(RunModes, PowerOnWritesThePresenceAndBandwidthWords) {
    uint32_t presence = 1, bandwidth = 0;
    float lineTime = 0;
    run_linked([&] {
        block_test::Stream s;
        auto* pipe = new NormalPipe();
        GLB::UnifiedPipeline* pipeline = open(pipe, s);
        ASSERT_NE(pipeline, nullptr);
        pipe_test::power_off(pipeline);
        const uint32_t stale[2] = {5, 0};
        s.stream.write(0x4596C, &stale[0], 1);
        s.stream.write(Pipe::kBandwidthWord, &stale[1], 1);
        pipeline->inGate([&] { return pipeline->power_request(1, 1, nullptr); });
        presence = s.stream.read(0x4596C);
        bandwidth = s.stream.read(Pipe::kBandwidthWord);
        lineTime = pipe->bandwidth().lineTime;
        close(pipe, pipeline);
    });
    EXPECT_EQ(presence, 0u);
    ASSERT_GT(lineTime, 0.0f);
    const double q = double(float(2560 * 4.5f)) * 1.03 / double(lineTime * 100.0f);
    const uint32_t b = uint32_t(std::ceil(q));
    ASSERT_LT(b, 256u);
    EXPECT_EQ(bandwidth, b << 8 | b);
}

}  // namespace
