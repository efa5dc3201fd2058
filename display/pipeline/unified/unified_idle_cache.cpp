// The idle-cache state the pipe's frame updates move, told to the host on
// every change ("D112"). This pipe has no idle-caching method, so no
// surface is ever cached: a retry has nothing to replay and ends caching.
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/runtime/link/ap_link.h"
#include "ziv/abort.h"
#include "ziv/ktr.h"

namespace GLB {

void UnifiedPipeline::set_idle_cache_state(uint32_t state) {
    _ziv_ktr_record(0x3180014C, 3, 0u, state, 0u);
    if (state == idleCacheState_) return;
    _ziv_ktr_record(0x3180034C, 2, idleCacheState_, state);
    idleCacheState_ = state;
    if (!link_is_up() || !link_calls_allowed()) return;
    // The pipe's idle value is the one it was given with a cached surface: none.
    const uint32_t report[2] = {state, 0};
    rpc_caller(fourcc("D112"), report, sizeof report, nullptr, 0);
}

void UnifiedPipeline::idle_cache_retry() {
    if (idleCacheState_ != kIdleRefreshed) ZIV_abort("idle cache retry state violation\n");
    set_idle_cache_state(0);
}

}  // namespace GLB
