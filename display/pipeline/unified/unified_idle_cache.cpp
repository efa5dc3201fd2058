// Idle caching: a swap of intent 8 hands over one surface for the pipe to
// keep on the glass by itself while nothing changes. Every such swap is
// completed at once, unshown; only a surface the pipe takes is kept as the
// attachment. The state moves by the acceptance, the pipe's frame updates
// and the power sequences, and is told to the host on every change
// ("D112").
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/runtime/link/ap_link.h"
#include "ziv/abort.h"
#include "ziv/ktr.h"

namespace GLB {

namespace {

constexpr uint32_t kCachingMethod = 2, kAccepted = 1;

uint32_t surface_id(const Surface* surface) { return surface ? surface->id() : 0; }

}  // namespace

void UnifiedPipeline::set_idle_cache_state(uint32_t state) {
    const uint32_t method = pipe_ ? pipe_->get_idle_caching_method() : 0;
    _ziv_ktr_record(0x3180014C, 3, method, state, surface_id(attachment_.surface));
    if (state == idleCacheState_) return;
    _ziv_ktr_record(0x3180034C, 2, idleCacheState_, state);
    idleCacheState_ = state;
    if (state == 0) {
        if (pipe_) pipe_->replay_idle_surface(stream_, nullptr, 0);
        clear_attachment();
    }
    if (!link_is_up() || !link_calls_allowed()) return;
    // The pipe's idle value is that of a replay it took; the pipes here
    // take none.
    const uint32_t report[2] = {state, 0};
    rpc_caller(fourcc("D112"), report, sizeof report, nullptr, 0);
}

bool UnifiedPipeline::is_idle_caching_active() const {
    if (!pipe_ || pipe_->get_idle_caching_method() != kCachingMethod) return false;
    return idleCacheState_ != 0 && idleCacheState_ != kIdleStateAtStart;
}

void UnifiedPipeline::idle_cache_retry() {
    if (idleCacheState_ != kIdleRefreshed) ZIV_abort("idle cache retry state violation\n");
    if (!pipe_ || !pipe_->replay_idle_surface(stream_, attachment_.surface, attachment_.layerValue))
        set_idle_cache_state(0);
}

void UnifiedPipeline::clear_attachment() {
    if (attachment_.surface) attachment_.surface->release();
    attachment_ = {};
}

void UnifiedPipeline::refuse_idle_swap(SwapRequest* swap) {
    swap->body.cancel_requested = 1;
    swaps().complete(false);
}

bool UnifiedPipeline::completeReplayedSurface(SwapRequest* head) {
    if (head->body.intent != 0 || !is_idle_caching_active() || !attachment_.surface) return false;
    const uint32_t replayed = attachment_.surface->id();
    bool same = false;
    for (const Surface* s : head->body.surfaces) same |= s && s->id() == replayed;
    if (!same) return false;
    GLB_LOG("%s: same surface as replay surface on-glass: %d\n", "swap_begin_gated", int(attachment_.onGlass));
    swaps().completeDirectly(head, false);
    attachment_.resubmitted = true;
    return true;
}

// The swap's one surface becomes the attachment; false (the swap refused)
// when it gives none or more than one, when a layer already shows it or
// shows nothing at all, or when it is the attachment's already.
bool UnifiedPipeline::attach_idle_surface(SwapRequest* swap) {
    Surface* surface = nullptr;
    for (Surface* s : swap->body.surfaces) {
        if (!s) continue;
        if (surface) {
            GLB_LOG("%s: too many idle surfaces set\n", "accept_idle_swap");
            return false;
        }
        surface = s;
    }
    bool anyShown = false;
    for (unsigned layer = 0; layer < kSwapLayers; ++layer) {
        const Surface* shown = swaps().displayed(layer).surface;
        anyShown |= shown != nullptr;
        if (surface && shown && shown->id() == surface->id()) {
            attachment_.onGlass = true;
            return false;
        }
    }
    if (!anyShown || !surface) return false;
    if (attachment_.surface && attachment_.surface->id() == surface->id()) {
        attachment_.resubmitted = true;
        return false;
    }
    clear_attachment();
    surface->retain();
    attachment_.surface = surface;
    attachment_.layerValue = swap->body.layer_value_c[0];
    return true;
}

// The begun swap of intent 8: in normal mode, without a caching method or
// with caching under way it is only completed; otherwise its surface is
// cached when no swap follows it, and the pipe asked to replay it.
void UnifiedPipeline::accept_idle_swap() {
    SwapQueue& q = swaps();
    SwapRequest* swap = q.current();
    if (!swap) {
        GLB_LOG("%s: no pending swap?\n", "accept_idle_swap");
        return;
    }
    const bool caching = pipe_->get_idle_caching_method() != 0 && idleCacheState_ == 0;
    if (pipe_->in_normal_run_mode() || !caching || !attach_idle_surface(swap)) {
        refuse_idle_swap(swap);
    } else if (q.queued().empty()) {
        q.complete(false);
        set_idle_cache_state(kAccepted);
        if (!pipe_->replay_idle_surface(stream_, attachment_.surface, attachment_.layerValue)) set_idle_cache_state(0);
    } else {
        clear_attachment();
        q.complete(false);
    }
    if (!q.queued().empty() && !is_idle_caching_active()) swap_begin_gated();
}

}  // namespace GLB
