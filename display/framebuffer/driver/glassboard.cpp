#include "display/framebuffer/driver/glassboard.h"

#include "display/framebuffer/object/glb_log.h"

namespace GLB {

Glassboard* Glassboard::withInstance(uint32_t instanceId) {
    auto* driver = new Glassboard();
    if (driver->start(instanceId)) return driver;
    driver->release();
    return nullptr;
}

bool Glassboard::start(uint32_t instanceId) {
    if (!RefCounted::init()) return false;
    reporter_ = new CompletionReporter();
    swaps_ = new SwapQueue(*this, *reporter_);
    track(kFramebuffer, instanceId);
    return true;
}

Glassboard::~Glassboard() {
    delete swaps_;
    delete reporter_;
}

uint32_t Glassboard::swap_start(uint32_t* swapId, const SwapOwner* owner) { return swaps_->start(swapId, owner); }

uint32_t Glassboard::swap_submit_lyx(const GLBSwap* swap, Surface* const surfaces[kSwapLayers], bool* dropped) {
    if (dropped) *dropped = false;
    if (!swap) return kBadArgument;
    return swaps_->submit(*swap, surfaces, dropped);
}

uint32_t Glassboard::swap_signal(uint32_t swapId, uint32_t layer) { return swaps_->signal(swapId, layer); }

}  // namespace GLB
