// Glassboard, the firmware side of the host's framebuffer driver: one per
// display pipe, found by host calls through its instance tracker (kind 0).
// It owns the swap queue and the completion reporter, and is the base of
// the pipe behind them: the base pipe shows nothing, and with no display
// active every valid swap comes back dropped.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/ref_counted.h"
#include "display/framebuffer/swap/swap_queue.h"
#include "display/pipeline/tracker/instance_tracker.h"

namespace GLB {

class Glassboard : public RefCounted, public InstanceTracker, public SwapPipe {
public:
    // Registered as framebuffer `instanceId`; null when it cannot be made.
    static Glassboard* withInstance(uint32_t instanceId);
    uint32_t getType() const override { return fourcc("GLBD"); }
    ~Glassboard() override;

    virtual uint32_t swap_start(uint32_t* swapId, const SwapOwner* owner);
    virtual uint32_t swap_submit_lyx(const GLBSwap* swap, Surface* const surfaces[kSwapLayers], bool* dropped);
    virtual uint32_t swap_signal(uint32_t swapId, uint32_t layer);
    uint32_t completedSwapCount() const { return swaps_->completedCount(); }

    SwapQueue& swaps() { return *swaps_; }
    CompletionReporter& completions() { return *reporter_; }

protected:
    Glassboard() = default;
    bool start(uint32_t instanceId);

private:
    CompletionReporter* reporter_ = nullptr;
    SwapQueue* swaps_ = nullptr;
};

// The host's framebuffer calls on the link.
void registerFramebufferCallees();

}  // namespace GLB
