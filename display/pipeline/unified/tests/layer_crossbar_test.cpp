// The layer crossbar: which pipe input carries which layer, for the
// request's layers and what the display still shows; and the brightness
// report of what each layer shows.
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
        uint32_t enabled;            // the request's layers with a surface
        uint32_t passthroughOn;      // a passthrough surface on this layer (3: none)
        uint32_t shownMask;          // layers the display shows, not in the request
        uint32_t inputs;             // the pipe's input count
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

// A layer routed onto a display that shows nothing there is told to every
// listener of the per-layer block, where that layer's flag is set: not a
// layer the display already shows, not one without a flag, not one the
// crossbar leaves out.
TEST_F(Crossbar, LayersComingOnAreToldToTheLayerListeners) {
    struct ListeningPipe : Pipe {
        const GLB::LayerListeners* layer_listeners() const override { return &listeners; }
        GLB::LayerListeners listeners;
    };
    struct Heard {
        std::vector<unsigned> first, second;
    } heard;
    bool fifthRefused = false;
    run([&] {
        Rig rig;
        ListeningPipe pipe;
        pipe.passthrough = false;
        pipe.init();
        pipe.set_owner(rig.queue);
        pipe.listeners.add_listener([](void* c, unsigned l) { static_cast<Heard*>(c)->first.push_back(l); }, &heard);
        pipe.listeners.add_listener([](void* c, unsigned l) { static_cast<Heard*>(c)->second.push_back(l); }, &heard);
        pipe.listeners.add_listener([](void*, unsigned) {}, nullptr);
        pipe.listeners.add_listener([](void*, unsigned) {}, nullptr);
        fifthRefused = !pipe.listeners.add_listener([](void*, unsigned) {}, nullptr);
        for (unsigned l = 0; l < 3; ++l) pipe.listeners.set_layer_flag(l, l != 2);
        GLB::Surface* shown = surface(70);
        rig.submit(fullscreen(0, 1), shown, nullptr);  // the display shows layer 0
        rig.showNext();
        GLB::SwapRequest* request = GLB::SwapRequest::create(nullptr);
        request->body.enabled = 7;
        GLB::Surface* made[3] = {};
        for (unsigned l = 0; l < 3; ++l) {
            made[l] = surface(10 + l);
            request->body.surfaces[l] = made[l];
            request->body.src[l] = request->body.dst[l] = {0, 0, 1920, 1080};
        }
        uint32_t inputs[3];
        GLB::LayerCrossbar all = {3, 0, inputs, {}};
        pipe.layer_crossbar(*request, all);  // layer 1 comes on
        request->body.src[1].width = 0;      // now inactive: nothing to tell
        GLB::LayerCrossbar again = {3, 0, inputs, {}};
        pipe.layer_crossbar(*request, again);
        for (GLB::Surface*& s : request->body.surfaces) s = nullptr;
        request->release();
        for (GLB::Surface* s : made) s->release();
        shown->release();
    });
    EXPECT_EQ(heard.first, std::vector<unsigned>{1});
    EXPECT_EQ(heard.second, std::vector<unsigned>{1});
    EXPECT_TRUE(fifthRefused);
}

// Block type 38's report of what each layer shows: {u8 valid, 3 zero
// bytes, u32 ratio in 16.16, u32 surface id}, after {1, overdrive value,
// EDR scale} (both 0 here: no overdrive block, no pipeline owner). A zero
// denominator names no ratio.
TEST_F(Crossbar, TheBrightnessReportNamesWhatEachLayerShows) {
    auto with_ratio = [](uint32_t id, int32_t numerator, int32_t denominator) {
        GLB::SurfaceRecord r = {};
        auto put = [&r](size_t at, uint32_t v) { memcpy(r.bytes + at, &v, 4); };
        put(11, 0x42475241);
        put(33, 1920);
        put(37, 1080);
        put(53, id);
        put(501, uint32_t(numerator));
        put(505, uint32_t(denominator));
        return GLB::Surface::withRecord(r);
    };
    uint8_t before[48], after[48];
    run([&] {
        Rig rig;
        Pipe pipe;
        pipe.init();
        pipe.set_owner(rig.queue);
        pipe.brightness_report(before);
        GLB::Surface* s0 = with_ratio(70, 3, 2);
        GLB::Surface* s1 = with_ratio(71, 5, 5);
        GLB::Surface* s2 = with_ratio(72, 4, 0);
        rig.submit(fullscreen(0, 7), s0, s1);
        rig.queue->queued().head()->body.surfaces[2] = (s2->retain(), s2);
        rig.showNext();
        pipe.brightness_report(after);
        s0->release();
        s1->release();
        s2->release();
    });
    auto word = [](const uint8_t* b, size_t at) {
        uint32_t v;
        memcpy(&v, b + at, 4);
        return v;
    };
    EXPECT_EQ(word(before, 0), 1u);
    for (size_t at = 4; at < 48; at += 4) EXPECT_EQ(word(before, at), 0u) << at;
    const std::vector<uint32_t> want = {1, 0, 0, 1, 0x18000, 70, 1, 0x10000, 71, 1, 0, 72};
    std::vector<uint32_t> got;
    for (size_t at = 0; at < 48; at += 4) got.push_back(word(after, at));
    EXPECT_EQ(got, want);
}

}  // namespace
