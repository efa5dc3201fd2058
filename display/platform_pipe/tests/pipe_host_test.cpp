// The host's driver against the pipe over the link: every entry
// "A000"-"A044" and the data blocks through "A442"-"A444", checked by the
// host model from the records' layouts, with the panel's registers behind
// the simulated TCON. Boot asks "D206" and "D207" on the way.
#include <memory>
#include <string>
#include <vector>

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
    const Case cases[] = {{"A000", 0, 1},  {"A016", 0, 4},  {"A027", 10, 8}, {"A033", 8, 4},
                          {"A037", 41, 41}, {"A038", 5, 5}, {"A039", 0, 8},  {"A040", 0, 4}};
    std::vector<std::string> wrong;
    run_linked([&] {
        Pipe::register_host_entries();
        for (const Case& c : cases)
            for (uint32_t room : {c.out - 1, 0u}) {
                const std::vector<uint8_t> got =
                    driver_test::through({GLB::fourcc(c.name), std::vector<uint8_t>(c.in, 0), room}, kLinkCopyFailed);
                if (got != std::vector<uint8_t>(room, 0)) wrong.push_back(std::string(c.name) + " in " + std::to_string(room));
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
            GLB::registerFramebufferCallees();
            Pipe::register_host_entries();
            block_test::Stream s;
            uint32_t silicon = 0xA010B;
            s.stream.write(0x46020, &silicon, 1);
            Pipe::Platform platform;
            platform.targetName = "DispTargetK45";
            auto* pipe = new Pipe();
            pipe->init(platform);
            ASSERT_TRUE(pipe->did_boot(&s.stream));
            GLB::UnifiedPipeline* pipeline = GLB::UnifiedPipeline::withInstance(0, pipe, &s.stream);
            ASSERT_NE(pipeline, nullptr);
            ASSERT_TRUE(pipe->attach(pipeline, &s.stream, ZIV_dev_wrapper_icu));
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
