#include "display/pipeline/service/power_manager.h"

#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/runtime/link/ap_link.h"
#include "ziv/abort.h"

namespace GLB {

struct PowerManagerCalls {
    static LyxPowerManager* of(const char* selector, LinkState* link) {
        auto* manager =
            static_cast<LyxPowerManager*>(InstanceTracker::find(InstanceTracker::kPowerManager, link->instance));
        if (!manager) ZIV_abort("GLB: %s: no instance for instance ID: %u\n", selector, link->instance);
        return manager;
    }

    // The streams' wait and close belong to the link itself; a set flag
    // also keeps the link's power callbacks.
    static uint32_t a500(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
        LyxPowerManager* manager = of("A500", link);
        __atomic_store_n(&manager->quiesced_, 1, __ATOMIC_RELEASE);
        return link_quiesce(link, input, inputSize, output, outputSize);
    }

    // The pipe takes the pair and answers 0. A record too short is the
    // host's mistake, answered as one rather than a stop: a reply area
    // without room for the word is refused on the link, a short pair is
    // logged and answered 0 all the same.
    static uint32_t a501(LinkState* link, const void*, uint32_t inputSize, void* output, uint32_t outputSize) {
        of("A501", link);
        if (inputSize < 16 || outputSize < 4)
            GLB_LOG("GLB: %s: bad sizes in %u out %u\n", "A501", inputSize, outputSize);
        if (outputSize < 4) return kLinkReplyTooShort;
        memset(output, 0, 4);
        return kSuccess;
    }
};

void LyxPowerManager::init(uint32_t instanceId, UnifiedPipeline* pipeline) {
    pipeline_ = pipeline;
    track(kPowerManager, instanceId);
}

void LyxPowerManager::registerCallees() {
    link_register_callee(link_selector("A500"), PowerManagerCalls::a500);
    link_register_callee(link_selector("A501"), PowerManagerCalls::a501);
}

}  // namespace GLB
