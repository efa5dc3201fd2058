// The driver's own swaps: the default swap shows the host's default
// framebuffer on layer 0, the blank swap enables and completes every layer
// with no surface. Both go through the same submission as the host's.
#include <string.h>

#include "display/framebuffer/driver/glassboard.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/runtime/link/ap_link.h"

namespace GLB {

namespace {

// Highest intent submit_internal_swap accepts; 23 and above are refused with kBadArgument.
constexpr uint32_t kLastIntent = 22;

// Intents the driver submits even while other swaps are on their way.
bool always_submitted(uint32_t intent) {
    // The intents left to the default case, such as 1, 2 or 4, are skipped while another swap is
    // pending. Intent 6 never gets here, as submit_internal_swap handles it first.
    switch (intent) {
        case 0:
        case 3:
        case 5:
        case 7:
        case 8:
        case 9:
        case 10:
        case 12:
        case 13:
        case 16:
        case 17:
        case 18:
        case 21:
        case 22: return true;
        default: return false;
    }
}

}  // namespace

bool Glassboard::hasDefaultFramebuffer() { return hostBool(fourcc("D595")); }

// The host is asked only for a layer that shows the default surface.
bool Glassboard::defaultFramebufferMissing(const Surface* surface) {
    if (!surface || !defaultSurface_) return false;
    // The id is compared as well as the pointer, because the same surface can arrive as a
    // different Surface object.
    if (surface != defaultSurface_ && surface->id() != defaultSurface_->id()) return false;
    return !hasDefaultFramebuffer();
}

uint32_t Glassboard::prepare_default_swaps() {
    // Clears the whole record, including the source width and height stored by
    // set_default_framebuffer; the code below puts back only the surface id, the destination and
    // the source origin.
    memset(&defaultSwap_, 0, sizeof defaultSwap_);
    defaultSwap_.enabled = defaultSwap_.completed = 0xFFFFFFFF;
    // Copied before any surface is filled in, which keeps the blank swap without one.
    blankSwap_ = defaultSwap_;
    DisplaySize size = swaps_->display();
    if (!size.width || !size.height || !link_is_up() || !link_calls_allowed()) return 0;
    uint32_t question[2] = {size.width, size.height}, answer = 0;
    // A failed call counts as the answer 0, so it also drops the default surface below.
    if (rpc_caller(fourcc("D582"), question, sizeof question, &answer, sizeof answer) != kLinkOk) answer = 0;
    if (!answer) {
        if (defaultSurface_) defaultSurface_->release();
        defaultSurface_ = nullptr;
    } else if (defaultSurface_) {
        defaultSwap_.surface_required[0] = defaultSurface_->id();
        defaultSwap_.dst[0] = {0, 0, int32_t(size.width), int32_t(size.height)};
        defaultSwap_.src[0].x = defaultSwap_.src[0].y = 0;
    }
    return answer;
}

uint32_t Glassboard::set_default_framebuffer(Surface* surface, uint64_t sourceSize, uint64_t layerValue) {
    if (uint32_t status = replace_default_framebuffer(surface)) return status;
    // Width is in the low half and height in the high half: 0x0000087000000F00 gives 3840 by 2160.
    defaultSwap_.src[0].width = int32_t(uint32_t(sourceSize));
    defaultSwap_.src[0].height = int32_t(uint32_t(sourceSize >> 32));
    defaultLayerValue_ = layerValue;
    return kSuccess;
}

uint32_t Glassboard::replace_default_framebuffer(Surface* surface) {
    if (!surface) return kNotFound;
    // Retained before the old one is released, so passing the current default surface again cannot
    // free it.
    surface->retain();
    if (defaultSurface_) defaultSurface_->release();
    defaultSurface_ = surface;
    return kSuccess;
}

uint32_t Glassboard::submit_internal_swap(uint32_t intent, const GLBSwap* swap, uint64_t targetTime) {
    if (intent > kLastIntent) return kBadArgument;
    if (!startedInBootloader_) return kNotNow;
    if (intent == kDefaultIntent) {
        if (!hasDefaultFramebuffer()) return kAbsent;
    } else if (!always_submitted(intent)) {
        const SwapRequest* current = swaps_->current();
        // kSuccess here means skipped: no swap was made and builtInSwapId_ still names the earlier
        // one.
        if (!swaps_->queued().empty() || (current && current->body.state != kSwapProgrammed)) return kSuccess;
    }
    uint32_t id = 0;
    if (swap_start(&id, nullptr) != kSuccess) return kNoMemory;
    GLBSwap record = {};
    Surface* surfaces[kSwapLayers] = {};
    // A swap from the caller takes precedence even for intents 6 and 7, and goes in with no
    // surfaces. Without one, an intent other than those two submits an all-zero record.
    if (swap) {
        record = *swap;
    } else if (intent == kDefaultIntent) {
        record = defaultSwap_;
        surfaces[0] = defaultSurface_;
        record.layer_value_a[0] = uint32_t(defaultLayerValue_);
    } else if (intent == kBlankIntent) {
        record = blankSwap_;
    }
    // Set after the copies above, so these three fields replace whatever the copied record held.
    record.target_time = targetTime;
    record.intent = intent;
    record.swapId = id;
    builtInSwapId_ = id;
    return swap_submit_lyx(&record, surfaces, nullptr);
}

// False when the swap went in and the wait for it failed.
bool Glassboard::showBuiltIn(uint32_t intent, uint32_t mode, uint32_t timeoutMs) {
    if (submit_internal_swap(intent, nullptr, 0) != kSuccess) return true;
    return wait_for_swap(0, builtInSwapId_, mode, timeoutMs) == kSuccess;
}

}  // namespace GLB
