// The layer crossbar: which pipe input carries which layer, for the
// request's layers and what the display still shows.
#include <string.h>

#include <string>
#include <vector>

#include "display/framebuffer/swap/tests/swap_rig.h"
#include "display/pipeline/unified/up_pipe.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::lines_with;
using swap_test::fullscreen;
using swap_test::Rig;
using swap_test::surface;

constexpr uint32_t kPassthrough = 0x3D3D3D32;  // "===2"

struct Pipe : GLB::UPPipe {
    bool supports_passthrough() override { return passthrough; }
    bool passthrough = true;
};

class Crossbar : public qumb_test::QumbTest {};

TEST_F(Crossbar, LayersGoToInputsLayerTwoFirst) {
    struct Case {
        const char* what;
        uint32_t enabled;       // the request's layers with a surface
        uint32_t passthroughOn; // a passthrough surface on this layer (3: none)
        uint32_t shownMask;     // layers the display shows, not in the request
        uint32_t inputs;        // the pipe's input count
        std::vector<uint32_t> want;  // the layer of each used input
    };
    const Case cases[] = {
        {"passthrough on layer 1 alone", 7, 1, 0, 2, {1}},
        {"three active, two inputs", 7, 3, 0, 2, {0, 1}},
        {"layers 0 and 2", 5, 3, 0, 2, {2, 0}},
        {"layer 0 and what layer 2 still shows", 1, 3, 4, 3, {2, 0}},
        {"shown layers in layer order while inputs remain", 1, 3, 6, 2, {0, 1}},
        {"no inputs", 7, 3, 0, 0, {}},
    };
    std::vector<std::vector<uint32_t>> got;
    std::vector<bool> layerInputsAgree;
    run([&] {
        for (const Case& c : cases) {
            Rig rig;
            Pipe pipe;
            pipe.init();
            pipe.set_owner(rig.queue);
            GLB::Surface* shown = surface(70);
            if (c.shownMask) {  // put the shown layers on the display
                rig.submit(fullscreen(0, c.shownMask), shown, shown);
                GLB::SwapRequest* r = rig.queue->queued().head();
                if (c.shownMask & 4) r->body.surfaces[2] = (shown->retain(), shown);
                rig.showNext();
            }
            GLB::SwapRequest* request = GLB::SwapRequest::create(nullptr);
            request->body.enabled = c.enabled;
            GLB::Surface* made[3] = {};
            for (unsigned l = 0; l < 3; ++l) {
                if (!(c.enabled >> l & 1)) continue;
                made[l] = surface(10 + l, l == c.passthroughOn ? kPassthrough : 0x42475241);
                request->body.surfaces[l] = made[l];
                request->body.src[l] = request->body.dst[l] = {0, 0, 1920, 1080};
            }
            uint32_t inputs[3];
            GLB::LayerCrossbar crossbar = {c.inputs, 0, inputs, {}};
            pipe.layer_crossbar(*request, crossbar);
            got.emplace_back(inputs, inputs + crossbar.inputsUsed);
            bool agree = true;
            for (uint32_t i = 0; i < crossbar.inputsUsed; ++i) agree = agree && crossbar.layerInput[inputs[i]] == i;
            for (uint32_t i = crossbar.inputsUsed; i < c.inputs; ++i) agree = agree && inputs[i] == 3;
            layerInputsAgree.push_back(agree);
            for (GLB::Surface*& s : request->body.surfaces) s = nullptr;
            request->release();
            for (GLB::Surface* s : made)
                if (s) s->release();
            shown->release();
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(got[i], cases[i].want) << cases[i].what;
        EXPECT_TRUE(layerInputsAgree[i]) << cases[i].what;
    }
    EXPECT_EQ(lines_with("layer_crossbar: more than 2 active layers!").size(), 1u);
}

}  // namespace
