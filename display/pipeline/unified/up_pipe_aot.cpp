// The pipe's share of always-on timing: the brightness watcher and the
// wake its owner plans. The watcher is hooked once, when the owner's panel
// can hold its picture itself; from then on a brightness change while the
// display sleeps queues a frame of the pipe's own (kind 21) to carry it,
// unless a frame due within three 60 Hz frames carries it anyway.
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/swap/swap_queue.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/pipeline/unified/up_pipe.h"

namespace GLB {

namespace {
constexpr RuntimeProperty kBrightnessLevel = 15;  // "GLBBrightnessLevel"
constexpr uint64_t kSecondNs = 1000000000;
}  // namespace

bool UPPipe::aot_supported(UnifiedPipeline* owner) {
    VideoInterface* video = owner ? owner->video_interface() : nullptr;
    return video && video->self_refresh_supported();
}

void UPPipe::setup_aot_watcher(UnifiedPipeline* owner) {
    if (aotWatcher_ || !aot_supported(owner)) return;
    PropBase* level = owner->props() ? owner->props()->find(kBrightnessLevel) : nullptr;
    if (!level) {
        GLB_LOG("GLB %s: Property missing!\n", "setup_aot_watcher");
        return;
    }
    aotWatcher_ = owner;
    level->addListener(aot_watcher_fired, this);
}

// Runs in the owner's gate, after the level changed.
void UPPipe::aot_watcher_fired(void* context, PropBase*) {
    auto* pipe = static_cast<UPPipe*>(context);
    UnifiedPipeline* owner = pipe->aotWatcher_;
    if (!owner || !owner->display_asleep_now()) return;
    SwapQueue& swaps = owner->swaps();
    const SwapRequest* next = swaps.current() ? swaps.current() : swaps.queued().head();
    const uint64_t frame = (owner->toTimeUnits(kSecondNs) + 59) / 60;
    if (next && next->body.target_time < owner->currentTime() + 3 * frame) return;
    if (!pipe->aotRefreshFrames_) pipe->aotRefreshFrames_ = 1;
    if (owner->submit_internal_swap(kAotFrameIntent) != kSuccess) {
        GLB_LOG("GLB watcher_cb(): queueing failed\n");
        pipe->aotRefreshFrames_ = 0;
        return;
    }
    ++pipe->aotRefreshFrames_;
    GLB_LOG("GLB watcher_cb(): refresh frame %u queued\n", pipe->aot_refresh_frames());
    const SwapRequest* head = swaps.queued().head();
    if (head && head->body.intent == kAotFrameIntent) owner->swap_begin_gated();
}

void UPPipe::hold_aot_frame(uint32_t frames) {
    if (frames) aotFrameFrames_ = frames;
}

bool UPPipe::release_aot_frame() {
    const bool held = aotFrameFrames_ != 0;
    aotFrameFrames_ = 0;
    return held;
}

void UPPipe::aot_wake_at(uint64_t ticks, bool keepArmed) {
    aotWakeTime_ = ticks;
    aotKeepWake_ = keepArmed;
    ++aotWakes_;
}

}  // namespace GLB
