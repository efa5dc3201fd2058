#include "display/framebuffer/swap/swap_records.h"

#include <string.h>

#include "display/framebuffer/object/glb_log.h"

namespace GLB {

bool isPassthroughFormat(uint32_t format) { return format >= 0x3D3D3D31 && format <= 0x3D3D3D33; }

// ---- surfaces ----

namespace {
// Each block pointer the host set names its block inside this copy; the
// host's own value means nothing here.
struct BlockPointer {
    size_t pointer, block;
};
constexpr BlockPointer kBlockPointers[] = {
    {SurfaceRecord::kInternalPointer, SurfaceRecord::kInternalBlock},
    {SurfaceRecord::kPlaneInfoPointer, SurfaceRecord::kPlaneInfo},
    {SurfaceRecord::kCompressionPointer, SurfaceRecord::kCompression},
};
}  // namespace

Surface::Surface(const SurfaceRecord& record) { assign(record); }

void Surface::assign(const SurfaceRecord& record) {
    record_ = record;
    for (const BlockPointer& p : kBlockPointers) {
        if (!u64(p.pointer)) continue;
        uint64_t address = reinterpret_cast<uintptr_t>(record_.bytes + p.block);
        memcpy(record_.bytes + p.pointer, &address, 8);
    }
}

Surface* Surface::withRecord(const SurfaceRecord& record) {
    auto* surface = new Surface(record);
    if (surface->init()) return surface;
    surface->release();
    return nullptr;
}

uint32_t Surface::u32(size_t offset) const {
    uint32_t value;
    memcpy(&value, record_.bytes + offset, 4);
    return value;
}

uint64_t Surface::u64(size_t offset) const {
    uint64_t value;
    memcpy(&value, record_.bytes + offset, 8);
    return value;
}

bool Surface::planeInfoPresent() const {
    return u32(SurfaceRecord::kHasPlaneInfo) && u64(SurfaceRecord::kPlaneInfoPointer);
}

uint32_t Surface::stride() const {
    return planeInfoPresent() ? plane0(SurfaceRecord::kPlaneStride) : u32(SurfaceRecord::kStride);
}
uint32_t Surface::width() const {
    return planeInfoPresent() ? plane0(SurfaceRecord::kPlaneWidth) : u32(SurfaceRecord::kWidth);
}
// The plane count alone decides the height: the block lies in the copy
// either way.
uint32_t Surface::height() const {
    return u32(SurfaceRecord::kHasPlaneInfo) ? plane0(SurfaceRecord::kPlaneHeight) : u32(SurfaceRecord::kHeight);
}
uint32_t Surface::allocationSize() const {
    return planeInfoPresent() ? plane0(SurfaceRecord::kPlaneSize) : u32(SurfaceRecord::kAllocationSize);
}

// ---- swap requests ----

SwapRequest* SwapRequest::create(const SwapOwner* owner) {
    auto* request = new SwapRequest();
    request->init(owner);
    return request;
}

bool SwapRequest::init(const SwapOwner* owner) {
    RefCounted::init();
    reset();
    hasOwner = owner != nullptr;
    this->owner = owner ? *owner : SwapOwner{};
    return true;
}

void SwapRequest::reset() { memset(&body, 0, sizeof body); }

void SwapRequest::copyFrom(const GLBSwap& swap) {
    Body& b = body;
    for (unsigned layer = 0; layer < kSwapLayers; ++layer) {
        b.src[layer] = swap.src[layer];
        b.dst[layer] = swap.dst[layer];
        b.entry_count[layer] = swap.entry_count[layer] > 3 ? kLayerEntries : swap.entry_count[layer];
        memcpy(b.layer_entries[layer], swap.layer_entries[layer], 16 * b.entry_count[layer]);
        b.layer_value_a[layer] = swap.layer_value_a[layer];
        b.layer_value_b[layer] = swap.layer_value_b[layer];
        b.rotation[layer] = swap.rotation[layer] & 7;
    }
    memcpy(b.swap_params, swap.swap_params, sizeof b.swap_params);
    memcpy(b.layer2_params, swap.layer2_params, sizeof b.layer2_params);
    memcpy(b.time_info, swap.time_info, sizeof b.time_info);
    memcpy(b.swap_records, swap.swap_records, sizeof b.swap_records);
    memcpy(b.swap_values, swap.swap_values, sizeof b.swap_values);
    memcpy(b.swap_tail_params, swap.swap_tail_params, sizeof b.swap_tail_params);
    b.swap_flag_a = swap.swap_flag_a;
    b.swapId = swap.swapId;
    b.enabled = swap.enabled;
    b.completed |= swap.completed;
    b.request_value = swap.request_value;
    b.intent = swap.intent;
    b.swap_param = swap.swap_param;
    b.swap_value = swap.swap_value;
    b.KeepOnScreen = swap.KeepOnScreen;
    b.force_update = swap.force_update;
    b.droppable = swap.droppable;
    b.front_of_queue = swap.front_of_queue;
    b.has_extra_block = swap.has_extra_block;
    b.no_host_notify = swap.no_host_notify;
    b.frame_pacing = swap.frame_pacing;
    b.effective_flag_a = swap.effective_flag_a;
    b.effective_flag_b = swap.effective_flag_b;
    b.effective_flag_c = swap.effective_flag_c;
    b.swap_tail_value = swap.swap_tail_value;
}

SwapRequest::LayerClass SwapRequest::isLayerValidForSwap(uint32_t layer) const {
    if (layer >= 32 || !(body.enabled >> layer & 1)) return kNotInSwap;
    if (layer >= kSwapLayers) {
        GLB_LOG("%s: invalid layer: %d\n", "isLayerValidForSwap", int(layer));
        return kEmpty;
    }
    const SwapRect& src = body.src[layer];
    const SwapRect& dst = body.dst[layer];
    const Surface* surface = body.surfaces[layer];
    if (!src.width || !src.height || !dst.width || !dst.height || !surface) return kEmpty;
    return isPassthroughFormat(surface->format()) ? kPassthrough : kSurface;
}

}  // namespace GLB
