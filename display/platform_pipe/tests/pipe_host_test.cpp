// The host's driver against the pipe over the link: every entry
// "A000"-"A044" and the data blocks through "A442"-"A444", checked by the
// host model from the records' layouts, with the panel's registers behind
// the simulated TCON. Boot asks "D206" and "D207" on the way.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "display/blocks/cm/colour_manager.h"
#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/driver/tests/driver_fixture.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "display/platform_pipe/tests/tcon_path.h"
#include "kernel/dev/intc.h"
#include "sim/board/glazon_board.h"
#include "sim/host/glazon_memory_host.h"
#include "sim/host/glazon_pipe_host.h"
#include "sim/host/glazon_rt_bandwidth_host.h"
#include "sim/host/glazon_service_host.h"

namespace {

using Pipe = UPPipeLyx_Vardon;
using pipe_test::TconPath;

class PipeHost : public driver_test::Driver {
protected:
    void SetUp() override {
        Driver::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
        bandwidth_ = std::make_unique<sim::GlazonRtBandwidthHost>(*peer_);
        // What the register-DMA engine of normal mode borrows.
        memory_ = std::make_unique<sim::GlazonMemoryHost>(*peer_, 0x00600000, 0x140000);
        // The framebuffer's own service takes the clocks "A029" publishes.
        services_ = std::make_unique<sim::GlazonServiceHost>(*peer_);
    }
    void TearDown() override {
        Driver::TearDown();
        EXPECT_EQ(services_->problems(), std::vector<std::string>());
    }
    std::unique_ptr<sim::GlazonServiceHost> services_;
    // The host's entries registered and a booted K45 pipe attached to its
    // pipeline on `s` (null, failed, when any step fails).
    static GLB::UnifiedPipeline* booted(block_test::Stream& s, Pipe** pipe, _ziv_device* irq) {
        GLB::registerFramebufferCallees();
        Pipe::register_host_entries();
        Pipe::Platform platform;
        platform.targetName = "DispTargetK45";
        *pipe = new Pipe();
        (*pipe)->init(platform);
        EXPECT_TRUE((*pipe)->did_boot(&s.stream));
        GLB::UnifiedPipeline* pipeline = GLB::UnifiedPipeline::withInstance(0, *pipe, &s.stream);
        EXPECT_NE(pipeline, nullptr);
        if (pipeline && !(*pipe)->attach(pipeline, &s.stream, irq)) {
            ADD_FAILURE() << "attach";
            pipeline->release();
            pipeline = nullptr;
        }
        return pipeline;
    }
    std::unique_ptr<sim::GlazonBoard> board_;
    std::unique_ptr<sim::GlazonRtBandwidthHost> bandwidth_;
    std::unique_ptr<sim::GlazonMemoryHost> memory_;
};

// A reply room too short for an entry's record (one byte short, or none)
// runs nothing, comes back zeroed and is answered to the host as its error
// on the link (the link's copy-failed status), the entry named in the log.
TEST_F(PipeHost, AReplyTooShortForItsRecordIsAnsweredAsTheHostsError) {
    struct Case {
        char name[5];
        uint32_t in, out;
    };
    const Case cases[] = {{"A000", 0, 1},   {"A016", 0, 4}, {"A027", 10, 8}, {"A033", 8, 4},
                          {"A037", 41, 41}, {"A038", 5, 5}, {"A039", 0, 8},  {"A040", 0, 4}};
    std::vector<std::string> wrong;
    run_linked([&] {
        Pipe::register_host_entries();
        for (const Case& c : cases)
            for (uint32_t room : {c.out - 1, 0u}) {
                const std::vector<uint8_t> got =
                    driver_test::through({GLB::fourcc(c.name), std::vector<uint8_t>(c.in, 0), room}, kLinkCopyFailed);
                if (got != std::vector<uint8_t>(room, 0))
                    wrong.push_back(std::string(c.name) + " in " + std::to_string(room));
            }
    });
    EXPECT_EQ(wrong, std::vector<std::string>());
    for (const Case& c : cases) {
        EXPECT_EQ(qumb_test::lines_with(std::string("GLB ") + c.name + ": reply of").size(), 2u) << c.name;
        EXPECT_EQ(qumb_test::lines_with(std::string("'") + c.name + "' refused: reply area of").size(), 2u) << c.name;
    }
}

TEST_F(PipeHost, EveryEntryAndDataBlockAnswersAsItsLayoutSays) {
    std::vector<std::string> failures;
    unsigned checks = 0;
    bool finished = false;
    uint32_t notices[2] = {99, 99};
    TconPath path;
    path.tcon.set_bcon(0x10, 0, 0x77);
    sim::GlazonPipeHost host(
        *peer_,
        [&](const std::string& what, bool ok, const std::string& detail) {
            ++checks;
            if (!ok) failures.push_back(what + ": " + detail);
        },
        true, false);  // booted, never powered on
    run_linked(
        [&] {
            block_test::Stream s;
            uint32_t silicon = 0xA010B;
            s.stream.write(0x46020, &silicon, 1);
            Pipe* pipe = nullptr;
            GLB::UnifiedPipeline* pipeline = booted(s, &pipe, ZIV_dev_wrapper_icu);
            ASSERT_NE(pipeline, nullptr);
            auto* handler = new GLB::M3DiagsHandler(&path, pipeline->gate(), 0, 50);
            path.handler = handler;
            pipe->set_diags_handler(handler);
            host.run([&] { finished = true; });
            for (int i = 0; i < 4000 && !finished; ++i) ZIV_scheduler_pause(50);
            notices[0] = pipe->notify_d004(0x1A5, 0x01020304);
            notices[1] = pipe->notify_d005(7, 0xFFFFFFFF);
            pipe->set_diags_handler(nullptr);
            delete handler;
            pipe->detach();
            pipeline->release();
            pipe->release();
        },
        4000000);
    EXPECT_TRUE(finished);
    EXPECT_EQ(failures, std::vector<std::string>());
    EXPECT_GT(checks, 100u);
    EXPECT_EQ(bandwidth_->queries(), 2u);  // "A000" and "A020" ask for the registers
    EXPECT_EQ(bandwidth_->problems(), std::vector<std::string>());
    EXPECT_EQ(path.tcon.log().size(), 3u);  // two bcon registers and one lume read
    EXPECT_EQ(notices[0], 0u);
    EXPECT_EQ(notices[1], 0u);
    ASSERT_EQ(host.notices().size(), 2u);
    EXPECT_EQ(host.notices()[0].a, 0xA5);  // the first argument's low byte
    EXPECT_EQ(host.notices()[0].b, 0x01020304u);
    EXPECT_EQ(host.notices()[1].b, 0xFFFFFFFFu);
    // Boot told the host about its compensators once, in this order.
    std::vector<std::string> compensators;
    for (const std::string& c : answers_->calls())
        if (c == "D206" || c == "D207") compensators.push_back(c);
    EXPECT_EQ(compensators, (std::vector<std::string>{"D206", "D207"}));
}

}  // namespace

namespace {

// "A005"'s float is the colour manager's contrast (the panel-response
// share kept by the pipe), "A029" runs the clocks' update, and "A041" says
// whether a statistics job is queued or running.
TEST_F(PipeHost, TheFloatTheClocksAndTheStatisticsJobAnswerAsTheirOperations) {
    float contrast = 0, kept = 0;
    uint32_t widthBefore = 1, widthAfter = 0;
    std::vector<uint8_t> idle;
    bool running = false, runningAfter = true;
    run_linked([&] {
        block_test::Stream s;
        Pipe* pipe = nullptr;
        GLB::UnifiedPipeline* pipeline = booted(s, &pipe, nullptr);
        ASSERT_NE(pipeline, nullptr);
        const float v = 0.375f;
        std::vector<uint8_t> in(4);
        std::memcpy(in.data(), &v, 4);
        driver_test::through({GLB::fourcc("A005"), in, 0});
        ASSERT_NE(pipe->colour_manager(), nullptr);
        contrast = pipe->colour_manager()->contrast();
        kept = pipe->relays().prcFloat;
        widthBefore = pipe->video_downscale_width();
        driver_test::through({GLB::fourcc("A029"), {}, 0});
        widthAfter = pipe->video_downscale_width();
        idle = driver_test::through({GLB::fourcc("A041"), {}, 1});
        pipeline->inGate([&] {
            pipe->request_statistics(&s.stream, false, 0);
            running = pipe->statistics_running();
            pipe->wait_statistics();
            runningAfter = pipe->statistics_running();
            return 0u;
        });
        pipe->detach();
        pipeline->release();
        pipe->release();
    });
    EXPECT_EQ(contrast, 0.375f);
    EXPECT_EQ(kept, 0.375f);
    EXPECT_EQ(widthBefore, 0u);
    EXPECT_EQ(widthAfter, 5120u);  // an internal panel without clocks: the widest source
    EXPECT_EQ(idle, std::vector<uint8_t>{0});
    EXPECT_TRUE(running);
    EXPECT_FALSE(runningAfter);
}

}  // namespace

namespace {

// "A009" hands its value to the timing generator, which takes it at a
// swap: the pipeline is asked for a refresh. "A006" waits for the next one.
TEST_F(PipeHost, TheTimingGeneratorsSettingAsksForARefresh) {
    bool before = true, afterColour = true, afterTiming = false;
    run_linked([&] {
        block_test::Stream s;
        Pipe* pipe = nullptr;
        GLB::UnifiedPipeline* pipeline = booted(s, &pipe, nullptr);
        ASSERT_NE(pipeline, nullptr);
        const std::vector<uint8_t> nine = {9, 0, 0, 0};
        before = pipeline->refreshPending();
        driver_test::through({GLB::fourcc("A006"), nine, 0});
        afterColour = pipeline->refreshPending();
        driver_test::through({GLB::fourcc("A009"), nine, 0});
        afterTiming = pipeline->refreshPending();
        pipe->detach();
        pipeline->release();
        pipe->release();
    });
    EXPECT_FALSE(before);
    EXPECT_FALSE(afterColour);
    EXPECT_TRUE(afterTiming);
}

}  // namespace
