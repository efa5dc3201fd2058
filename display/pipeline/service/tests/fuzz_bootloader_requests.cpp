// The boot loader's display requests under the fuzzing engine: one input
// is one request payload, served by the boot-loader interface on the
// built-in panel (a pipeline on a pipe that knows its size, the stub video
// interface). Whatever it holds, the firmware never stops, the status is
// one of the interface's answers and the reply fits its buffer.
#include <string.h>

#include "display/pipeline/service/velbo_interface.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/runtime/testing/fuzz_boots.h"

namespace {

struct Panel : GLB::UPPipe {
    bool active_size(uint32_t* w, uint32_t* h) override {
        *w = 2560, *h = 1600;
        return true;
    }
};

constexpr int kInputsPerBoot = 1000;
using V = GLB::LyxVelboInterface;

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    qumb_test::run_in_boots(inputs, kInputsPerBoot, [](const qumb_test::NextInput& next) {
        auto* pipe = new Panel();
        pipe->init();
        pipe->set_ready(true);
        GLB::UnifiedPipeline* pipeline = GLB::UnifiedPipeline::withInstance(0, pipe, nullptr);
        if (!pipeline) ziv_fuzz::fail("no pipeline");
        auto* stub = new GLB::VideoInterfaceStub();
        if (!stub->init(nullptr, nullptr, nullptr, false)) ziv_fuzz::fail("no video interface");
        pipeline->set_video_interface(stub);
        stub->release();
        GLB::LyxDisplayInterface table(pipeline);
        V velbo;
        if (!velbo.init(&table)) ziv_fuzz::fail("no internal display");
        static uint8_t reply[V::kReplyBytes];
        const uint8_t* data;
        size_t size;
        while (next(data, size)) {
            uint32_t bytes = 0;
            const uint32_t status = velbo.serve(data, uint32_t(size), reply, &bytes);
            if (status != 0 && status != V::kBadArgument && status != V::kError) ziv_fuzz::fail("an unknown status");
            if (bytes > V::kReplyBytes) ziv_fuzz::fail("a reply past its buffer");
            if (status && bytes) ziv_fuzz::fail("data with a refusal");
        }
        pipeline->set_video_interface(nullptr);
        pipeline->release();
        pipe->release();
    });
}
