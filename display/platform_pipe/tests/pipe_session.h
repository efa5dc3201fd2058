// The pipe booted on the K45 panel and powered, behind framebuffer 0: what
// the end-to-end frame tests run on (inside the linked firmware's thread).
#pragma once
#include <stdint.h>

#include <memory>

#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/driver/glassboard.h"
#include "display/framebuffer/driver/tests/driver_fixture.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "kernel/dev/intc.h"
#include "sim/board/glazon_board.h"
#include "sim/host/glazon_service_host.h"

namespace pipe_test {

// No panel link comes up in these tests: after each power-on the timings
// start as the link's ready event would start them.
inline void start_timings(GLB::UnifiedPipeline* pipeline) {
    pipeline->inGate([&] {
        pipeline->enable_timings_gated(true);
        return 0u;
    });
}

// Booted, attached and powered with its timings running, the display
// service not yet started;
// nullptr when a step fails.
inline GLB::UnifiedPipeline* power_on(UPPipeLyx_Vardon* pipe, block_test::Stream& s, uint32_t defaultColour,
                                      const char* target = "DispTargetK45", uint32_t panelKind = 0) {
    GLB::registerFramebufferCallees();
    uint32_t silicon = 0xA010B;
    s.stream.write(0x46020, &silicon, 1);
    UPPipeLyx_Vardon::Platform platform;
    platform.targetName = target;
    platform.displayWidth = 2560, platform.displayHeight = 1600;
    platform.defaultColour = defaultColour;
    platform.panelKind = panelKind;
    pipe->init(platform);
    if (!pipe->did_boot(&s.stream)) return nullptr;
    GLB::UnifiedPipeline* pipeline = GLB::UnifiedPipeline::withInstance(0, pipe, &s.stream);
    if (!pipeline || !pipe->attach(pipeline, &s.stream, ZIV_dev_wrapper_icu)) return nullptr;
    pipeline->swaps().setDisplay({2560, 1600}, true);
    pipeline->inGate([&] { return pipeline->power_request(1, 1, nullptr); });
    pipeline->inGate([&] { return pipeline->power_request(1, 0, nullptr); });
    start_timings(pipeline);
    return pipeline;
}

inline void power_off(GLB::UnifiedPipeline* pipeline) {
    pipeline->inGate([&] { return pipeline->power_request(0, 1, nullptr); });
}

inline void release(UPPipeLyx_Vardon* pipe, GLB::UnifiedPipeline* pipeline) {
    pipe->detach();
    pipeline->release();
    pipe->release();
}

inline void close(UPPipeLyx_Vardon* pipe, GLB::UnifiedPipeline* pipeline) {
    power_off(pipeline);
    release(pipe, pipeline);
}

// The same with the orange default colour, owning its pipe.
struct Session {
    block_test::Stream s;
    UPPipeLyx_Vardon* pipe = nullptr;
    GLB::UnifiedPipeline* pipeline = nullptr;
    bool power_on(UPPipeLyx_Vardon* made = nullptr) {
        pipe = made ? made : new UPPipeLyx_Vardon();
        pipeline = pipe_test::power_on(pipe, s, 0x00FF8000);
        return pipeline != nullptr;
    }
    bool open(UPPipeLyx_Vardon* made = nullptr) { return power_on(made) && pipeline->start_velbo(); }
    void power_off() { pipe_test::power_off(pipeline); }
    void release() { pipe_test::release(pipe, pipeline); }
    void close() { pipe_test::close(pipe, pipeline); }
};

// The host driver's side with the simulated display board.
class FrameTest : public driver_test::Driver {
protected:
    void SetUp() override {
        Driver::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
        services_ = std::make_unique<sim::GlazonServiceHost>(*peer_);
    }
    // The provider's properties and clocks, as a host answers them.
    std::unique_ptr<sim::GlazonServiceHost> services_;
    std::unique_ptr<sim::GlazonBoard> board_;
};

}  // namespace pipe_test
