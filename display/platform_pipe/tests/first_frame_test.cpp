// The first frame end to end: the host submits a swap whose surface lies
// in host DRAM; the platform pipe programs it; the simulated scan-out
// shows it at the next frame and raises frame done; the pipeline
// completes the swap and the host hears "D589".
#include <cstring>
#include <memory>

#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/driver/tests/driver_fixture.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "kernel/dev/intc.h"
#include "sim/board/glazon_board.h"

namespace {

using driver_test::Client;
using driver_test::Driver;
using Pipe = UPPipeLyx_Vardon;

constexpr uint64_t kSurfaceAddress = 0x00A00000;  // host DRAM
constexpr uint32_t kW = 640, kH = 400;

class FirstFrame : public Driver {
protected:
    void SetUp() override {
        Driver::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    // Pixel (x, y): blue x, green y, red x + y, opaque.
    void draw() {
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                uint8_t* p = h.soc().dram().host(kSurfaceAddress + (uint64_t(y) * kW + x) * 4, 4);
                p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x + y), p[3] = 0xFF;
            }
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

TEST_F(FirstFrame, ASwapIsShownAtTheNextFrameAndCompleted) {
    draw();
    bool booted = false;
    Pipe::RunMode mode = Pipe::RM_Invalid;
    uint32_t framesDone = 0;
    run_linked(
        [&] {
            GLB::registerFramebufferCallees();
            block_test::Stream s;
            uint32_t silicon = 0xA010B;
            s.stream.write(0x46020, &silicon, 1);
            Pipe::Platform platform;
            platform.targetName = "DispTargetK45";
            platform.displayWidth = 2560, platform.displayHeight = 1600;
            platform.defaultColour = 0x00FF8000;
            auto* pipe = new Pipe();
            pipe->init(platform);
            booted = pipe->did_boot(&s.stream);
            GLB::UnifiedPipeline* pipeline = GLB::UnifiedPipeline::withInstance(0, pipe, &s.stream);
            ASSERT_NE(pipeline, nullptr);
            ASSERT_TRUE(pipe->attach(pipeline, &s.stream, ZIV_dev_wrapper_icu));
            pipeline->swaps().setDisplay({2560, 1600}, true);
            pipeline->inGate([&] { return pipeline->power_request(1, 1, nullptr); });
            pipeline->inGate([&] { return pipeline->power_request(1, 0, nullptr); });
            mode = pipe->run_mode();
            EXPECT_TRUE(pipeline->start_velbo());
            Client::Swap swap;
            swap.id = started();
            Client::Layer& l = swap.layers[0];
            l.surface = true;
            l.surface_id = 9;
            l.width = kW, l.height = kH;
            l.address = kSurfaceAddress;
            l.stride = kW * 4;
            int32_t src[4] = {0, 0, int32_t(kW), int32_t(kH)}, dst[4] = {100, 200, int32_t(kW), int32_t(kH)};
            std::memcpy(l.src, src, sizeof src);
            std::memcpy(l.dst, dst, sizeof dst);
            EXPECT_EQ(submitted(swap), std::make_pair(false, 0u));
            for (int i = 0; i < 80 && completions_->completes().empty(); ++i) QumbSleepMilliseconds(1);
            QumbSleepMilliseconds(40);  // two more frames with nothing new to show
            framesDone = pipe->frames_done();
            pipeline->inGate([&] { return pipeline->power_request(0, 1, nullptr); });
            pipe->detach();
            pipeline->release();
            pipe->release();
        },
        400000);
    EXPECT_TRUE(booted);
    EXPECT_EQ(mode, Pipe::RM_Auto);
    EXPECT_EQ(framesDone, 1u);
    ASSERT_EQ(completions_->completes().size(), 1u);
    EXPECT_TRUE(completions_->completes()[0].shown);
    const auto& ends = board_->display().scanout().frame_ends();
    ASSERT_GE(ends.size(), 3u);
    // Frame done every 2642 x 1682 clocks of 266.63 MHz: 16.667 ms.
    const double tick_ms = 1000.0 / double(h.soc().clock().frequency_hz());
    for (size_t i = 1; i < ends.size(); ++i) EXPECT_NEAR(double(ends[i] - ends[i - 1]) * tick_ms, 16.667, 0.001);
    const auto& shown = board_->display().scanout().last();
    ASSERT_EQ(shown.width, 2560u);
    auto px = [&](uint32_t x, uint32_t y) { return shown.rgb[size_t(y) * shown.width + x]; };
    EXPECT_EQ(px(99, 200), 0x0080FFu) << "the default colour";
    for (uint32_t y : {0u, 1u, 199u, 399u})
        for (uint32_t x : {0u, 1u, 255u, 639u})
            EXPECT_EQ(px(100 + x, 200 + y), (x + y) % 256 << 16 | y % 256 << 8 | x % 256) << x << "," << y;
    EXPECT_EQ(px(740, 600), 0x0080FFu);
}

}  // namespace
