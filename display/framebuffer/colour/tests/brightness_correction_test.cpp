// The brightness-correction hub: the held corrections, the 16.16 product
// with the pipe's scale, and the listeners' order.
#include <functional>
#include <string>

#include "display/framebuffer/colour/brightness_correction.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

// Drives the hub through the property manager, as a host would, and records what its listeners
// hear. Each test body runs between `make` and `destroy` inside one `run`, so every test has a
// fresh relay, manager and hub. A listener's context points at its own letter, which the callbacks
// append to static strings; the order of letters is therefore the order of calls. Those strings
// outlive a single hub, so a test clears them before the step it wants to observe.
class BrightnessCorrectionHub : public qumb_test::QumbTest {
protected:
    // The hub with four listeners named C, W, P and p, added in that order.
    void with_hub(const std::function<void()>& body) {
        run([&] {
            make();
            body();
            destroy();
        });
    }
    void make() {
        // Each entry holds its own index as a character, so `&names['C']` is a stable address that
        // reads back as C.
        for (int i = 0; i < 128; ++i) names[i] = char(i);
        relay = new GLB::PropRelay(0x7100);
        props = new GLB::PropMgr(nullptr, relay);
        // The manager takes the relay in its constructor, so the link back from relay to manager
        // can be made only once both exist.
        relay->attach(props);
        hub = new GLB::BrightnessCorrection();
        hub->register_properties(*props);
        for (unsigned char name : {'C', 'W', 'P', 'p'}) hub->add_listener(heard, attached, &names[name]);
    }
    void destroy() {
        // Teardown runs in the reverse order of `make`: the hub registered with the manager, and
        // the manager was built on the relay.
        delete hub;
        delete props;
        delete relay;
    }
    static void heard(void* context) { calls += *static_cast<char*>(context); }
    static void attached(void* context, const uint32_t* word) {
        attaches += *static_cast<char*>(context);
        lastWord = word;
    }
    uint32_t published(uint32_t id) const {
        for (uint32_t i = 0; i < relay->cachedCount(); ++i)
            if (relay->cachedRecord(i).id == id) return relay->cachedRecord(i).value;
        // Stands for an id the relay has not cached; it differs from the held values in the table,
        // so a property that was never published fails the comparison.
        return 0xdead;
    }
    char names[128] = {};
    GLB::PropRelay* relay = nullptr;
    GLB::PropMgr* props = nullptr;
    GLB::BrightnessCorrection* hub = nullptr;
    static inline std::string calls, attaches;
    static inline const uint32_t* lastWord = nullptr;
};

TEST_F(BrightnessCorrectionHub, ListenersAreAttachedAtOnceAndHearTheLastAddedFirst) {
    with_hub([&] {
        calls.clear();
        attaches.clear();
        hub->add_listener(heard, attached, &names[unsigned('x')]);
        EXPECT_EQ(attaches, "x");
        EXPECT_EQ(lastWord, hub->correction_word()) << "the block reads the product there";
        EXPECT_EQ(props->setProp<GLB::kIOFixed>(13, 0x8000), 0u);
        // The listeners joined as C, W, P, p, x and are called in reverse. The untouched
        // correction and the scale count as 1.0, so the product is the 0x8000 just set.
        EXPECT_EQ(calls, "xpPWC") << "once each, head first";
        EXPECT_EQ(*hub->correction_word(), 0x8000u);
    });
}

TEST_F(BrightnessCorrectionHub, ProductsAndHeldValues) {
    with_hub([&] {
        struct Case {
            uint32_t a, b;
            int32_t scale;
            uint32_t heldA, product;
            bool heard;
        };
        // Applied in order on one hub: an equal product is not heard.
        const Case cases[] = {
            {0x8000, 0x8000, 0x10000, 0x8000, 0x4000, true},
            {0x8000, 0x8000, 0x10000, 0x8000, 0x4000, false},
            {0x18000, 0x10000, 0x10000, 0x10000, 0x10000, true},  // above 1.0: held at exactly 1.0
            {0x10001, 0x10000, 0x10000, 0x10000, 0x10000, false},
            {0x10000, 0x8000, 0x8000, 0x10000, 0x4000, true},
            {0xC000, 0x10000, 0xC000, 0xC000, 0x9000, true},
            {0xFFFF0000, 0x10000, 0x10000, 0xFFFF0000, 0xFFFF0000, true},  // signed 16.16
        };
        for (const Case& c : cases) {
            calls.clear();
            hub->set_scale(c.scale);
            props->setProp<GLB::kIOFixed>(13, c.a);
            props->setProp<GLB::kIOFixed>(14, c.b);
            SCOPED_TRACE(c.a);
            EXPECT_EQ(props->getVal<GLB::kIOFixed>(13), c.heldA);
            EXPECT_EQ(published(13), c.heldA) << "the held value is what the host sees";
            EXPECT_EQ(hub->correction(), c.product);
            EXPECT_EQ(calls.empty(), !c.heard);
            if (c.heard) {
                // Property 13 and property 14 can each move the product, so one case may notify
                // twice. The first goes 1.0, 0.5, 0.25 and is heard in two rounds of four; only
                // whole rounds are required.
                EXPECT_EQ(calls.size() % 4, 0u);
            }
        }
    });
}

TEST_F(BrightnessCorrectionHub, ResetPutsBothBackToOne) {
    with_hub([&] {
        props->setProp<GLB::kIOFixed>(13, 0x4000);
        // Both values must differ from 1.0 here, or resetting one of them would leave the product
        // as it was and cost a round of calls.
        props->setProp<GLB::kIOFixed>(14, 0x8000);
        calls.clear();
        hub->reset();
        EXPECT_EQ(props->getVal<GLB::kIOFixed>(13), 0x10000u);
        EXPECT_EQ(props->getVal<GLB::kIOFixed>(14), 0x10000u);
        EXPECT_EQ(hub->correction(), 0x10000u);
        EXPECT_EQ(calls, "pPWCpPWC") << "each reset is a change";
    });
}

}  // namespace
