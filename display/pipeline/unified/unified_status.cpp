// The host-shared status area: words the host reads without asking, the
// pipe's power state and the count of swaps completed, each cleaned for
// the host as it is written. One page the host lends at its start.
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/memory/up_io_memory.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "ziv/cache.h"

namespace GLB {

namespace {
constexpr uint32_t kStatusOptions = 0x703, kStatusMapOptions = 0x700, kStatusBytes = 4096;
}  // namespace

void UnifiedPipeline::make_status_mirrors() {
    if (statusMap_) return;
    statusBuffer_ = BufferDescriptor::withOptions(kStatusOptions, kStatusBytes, kStatusBytes);
    statusMap_ = statusBuffer_ ? statusBuffer_->map(kStatusMapOptions) : nullptr;
    if (!statusMap_ || !statusMap_->getVirtualAddress() || statusMap_->getLength() < kStatusMirrors * 4) {
        GLB_LOG("GLB %s: no host status area\n", "start_velos_gated");
        release_status_mirrors();
        return;
    }
    mirror_status(kPowerMirror, powered());
    mirror_status(kSwapCountMirror, swaps().completedCount());
}

void UnifiedPipeline::mirror_status(unsigned index, uint32_t value) {
    if (!statusMap_ || index >= kStatusMirrors) return;
    auto* words = reinterpret_cast<uint32_t*>(statusMap_->getVirtualAddress());
    __atomic_store_n(&words[index], value, __ATOMIC_RELEASE);
    ZIV_cache_clean(&words[index], sizeof *words);
}

// A pipe that sequences its power is on once its sequence has run.
bool UnifiedPipeline::powered() const { return pipe_ && pipe_->sequences_power() ? pipePowered_ : power_on() != 0; }

uint32_t UnifiedPipeline::status_mirror(unsigned index) const {
    if (!statusMap_ || index >= kStatusMirrors) return 0;
    return __atomic_load_n(&reinterpret_cast<const uint32_t*>(statusMap_->getVirtualAddress())[index],
                           __ATOMIC_ACQUIRE);
}

void UnifiedPipeline::release_status_mirrors() {
    if (statusMap_) statusMap_->release();
    if (statusBuffer_) statusBuffer_->release();
    statusMap_ = nullptr;
    statusBuffer_ = nullptr;
}

}  // namespace GLB
