// The pipe booted on the K45 panel and powered, behind framebuffer 0: what
// the end-to-end frame tests run on (inside the linked firmware's thread).
#pragma once
#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/driver/glassboard.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "kernel/dev/intc.h"

namespace pipe_test {

struct Session {
    block_test::Stream s;
    UPPipeLyx_Vardon* pipe = nullptr;
    GLB::UnifiedPipeline* pipeline = nullptr;
    // Booted, attached and powered; the display service not yet started.
    bool power_on() {
        GLB::registerFramebufferCallees();
        uint32_t silicon = 0xA010B;
        s.stream.write(0x46020, &silicon, 1);
        UPPipeLyx_Vardon::Platform platform;
        platform.targetName = "DispTargetK45";
        platform.displayWidth = 2560, platform.displayHeight = 1600;
        platform.defaultColour = 0x00FF8000;
        pipe = new UPPipeLyx_Vardon();
        pipe->init(platform);
        if (!pipe->did_boot(&s.stream)) return false;
        pipeline = GLB::UnifiedPipeline::withInstance(0, pipe, &s.stream);
        if (!pipeline || !pipe->attach(pipeline, &s.stream, ZIV_dev_wrapper_icu)) return false;
        pipeline->swaps().setDisplay({2560, 1600}, true);
        pipeline->inGate([&] { return pipeline->power_request(1, 1, nullptr); });
        pipeline->inGate([&] { return pipeline->power_request(1, 0, nullptr); });
        return true;
    }
    bool open() { return power_on() && pipeline->start_velbo(); }
    void power_off() {
        pipeline->inGate([&] { return pipeline->power_request(0, 1, nullptr); });
    }
    void release() {
        pipe->detach();
        pipeline->release();
        pipe->release();
    }
    void close() {
        power_off();
        release();
    }
};

}  // namespace pipe_test
