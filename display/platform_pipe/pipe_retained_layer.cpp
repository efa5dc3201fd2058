// Normal mode's retained layer: a swap that changes only layer 0 or only
// layer 1, at the size the display already shows, has its surface kept and
// its planes described to the microcontroller; later swaps of that layer
// only move it.
#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/swap/swap_queue.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/pipeline/surface/surface_planes.h"
#include "display/platform_pipe/pipe.h"
#include "display/platform_pipe/retained_layer.h"
#include "ziv/ktr.h"

using namespace GLB;

namespace {

// Starts a retention or moves the one in force, both through retain_layer_for_m3. The first
// accepted swap is held by reference in retained_, its planes go through plane_of and
// retained::plane_spans to become address spans, and write_words sends those to the registers. A
// later swap of the same layer rewrites the origin register alone and is reported as presented.
// release_retained_layer gives the reference back and clears the state, after which another swap
// can start a retention.
constexpr uint32_t kControl = 0xe460, kOrigin = 0xe480, kSize = 0xe484, kDataStart = 0xe488, kDataEnd = 0xe490;
constexpr uint32_t kHeaderStart = 0xe498, kHeaderEnd = 0xe4a0, kPitch = 0xe4c8;
// Within a plane's 52-byte compression entry.
constexpr size_t kBlockWidth = 0, kBlockHeight = 4, kHeaderOffset = 8, kDataOffset = 12, kHeaderEntry = 16;
constexpr size_t kCounts = 20, kShift = 28, kKind = 32, kLevel = 39, kTilePitch = 47;

// Goes through memcpy because entry fields sit at odd offsets, such as the tile pitch at byte 47,
// where a direct 32-bit load would be misaligned.
uint32_t u32_at(const uint8_t* b, size_t at) {
    uint32_t v;
    memcpy(&v, b + at, 4);
    return v;
}

// The plane as the retained layer reads it from the surface's record.
retained::Plane plane_of(const Surface& s, uint32_t p) {
    const SurfacePlane sp = SurfacePlanes::plane(s, p);
    retained::Plane out = {sp.width,           sp.height, sp.offset, sp.stride, sp.size,
                           sp.bytesPerElement, sp.layout, false,     {}};
    // Without a compression pointer hasRecord stays false and the compression part stays zeroed.
    // The index test keeps the entry address below from running past the table.
    if (!s.u64(SurfaceRecord::kCompressionPointer) || p >= SurfacePlanes::kMaxPlanes) return out;
    const uint8_t* e = s.record().bytes + SurfaceRecord::kCompression + p * SurfacePlanes::kCompressionBytes;
    retained::Compression& r = out.record;
    out.hasRecord = true;
    r.kind = e[kKind];
    r.blockWidth = e[kBlockWidth], r.blockHeight = e[kBlockHeight];  // the low bytes, as the checks read them
    r.headerOffset = u32_at(e, kHeaderOffset), r.dataOffset = u32_at(e, kDataOffset);
    memcpy(&r.headerEntryBytes, e + kHeaderEntry, 2);
    // Four 16-bit counts lie back to back at bytes 20, 22, 24 and 26 of the entry.
    for (uint32_t i = 0; i < 4; ++i) {
        uint16_t c;
        memcpy(&c, e + kCounts + 2 * i, 2);
        r.counts[i] = c;
    }
    r.shift = e[kShift];
    r.level = e[kLevel];
    r.pitch = u32_at(e, kTilePitch);
    return out;
}

}  // namespace

// The registers come in pairs, plane 1 four bytes after plane 0, so data starts go to 0xe488 and
// 0xe48c. Spans are offsets that become addresses by adding w.base. Both planes are written
// whatever the surface has: one left zeroed gets the base for its four addresses and a pitch of 0.
void retained::write_words(CorvaneRegisterStream* stream, const Words& w) {
    auto put = [stream](uint32_t reg, uint32_t v) { stream->write(reg, &v, 1); };
    put(kControl, w.control);
    put(kOrigin, w.origin);
    put(kSize, w.size);
    for (uint32_t p = 0; p < 2; ++p) {
        put(kDataStart + 4 * p, w.base + w.planes[p].dataStart);
        put(kDataEnd + 4 * p, w.base + w.planes[p].dataEnd);
        put(kHeaderStart + 4 * p, w.base + w.planes[p].headerStart);
        put(kHeaderEnd + 4 * p, w.base + w.planes[p].headerEnd);
        put(kPitch + 4 * p, w.planes[p].pitch);
    }
}

// True means the layer is now retained, and alreadyRetained tells a move from a new retention. The
// layer is reported as soon as it is picked, so it can be set even when the answer is false.
bool UPPipeLyx_Vardon::retain_layer_for_m3(CorvaneRegisterStream* stream, SwapRequest* swap, RetainResult* out) {
    *out = {0xFFFFFFFFu, false};
    if (runMode_ != RM_Normal || !swap || !stream) return false;
    const bool named0 = swap->isLayerValidForSwap(0) != SwapRequest::kNotInSwap;
    const bool named1 = swap->isLayerValidForSwap(1) != SwapRequest::kNotInSwap;
    // Equal flags mean the swap names both layers or neither, and neither case can be retained.
    if (named0 == named1) return false;
    const uint32_t layer = named0 ? 0 : 1;
    out->layer = layer;
    const DisplayedLayer* shown = displayedLayer(layer);
    const Surface* surface = swap->body.surfaces[layer];
    const SwapRect& src = swap->body.src[layer];
    if (!shown || !shown->surface || !surface || src.width != shown->src.width || src.height != shown->src.height)
        return false;
    const SwapRect& dst = swap->body.dst[layer];
    // x fills the low half and y the high half: x 100 and y 50 give 0x00320064. The mask keeps a
    // negative x from spilling into y.
    const uint32_t origin = (uint32_t(dst.x) & 0xFFFF) | uint32_t(dst.y) << 16;
    if (retained_.swap) {
        // There is room for one retained layer, so a swap of the other is turned down until
        // release_retained_layer has run.
        if (retained_.layer != layer) {
            _ziv_ktr_record(0x31800408, 0);
            return false;
        }
        stream->write(kOrigin, &origin, 1);
        _ziv_ktr_record(0x31800404, 0);
        ++retained_.movedSwaps;
        // Only moved: the microcontroller shows the surfaces it already has.
        if (owner_) owner_->completions().layerPresented(swap->body.swapId, layer, false);
        out->alreadyRetained = true;
        return true;
    }
    // Pairs with the release in release_retained_layer; retained_ must not hold a swap without
    // this reference.
    swap->retain();
    retained_ = {swap, swap->body.swapId, dst, surface, uint32_t(SurfacePlanes::deviceAddress(*surface)), layer, 0, 0};
    _ziv_ktr_record(0x31800400, 0);
    retained::Words w = {};
    // Bit 0 is set, the attribute takes bits 1 and 2 and the layer bit 3: layer 1 with attribute 2
    // gives 0xD.
    w.control = 1u | (retained_.attribute & 3) << 1 | layer << 3;
    w.origin = origin;
    w.size = (uint32_t(src.width) & 0xFFFF) | uint32_t(src.height) << 16;
    w.base = retained_.base;
    const bool table = SurfacePlanes::rawCount(*surface) != 0;
    const uint32_t planes = SurfacePlanes::count(*surface);
    // The registers describe two planes at most. A plane that plane_spans refuses ends the loop,
    // and those after it keep their zeroed words.
    for (uint32_t p = 0; p < 2 && p < planes; ++p)
        if (!retained::plane_spans(plane_of(*surface, p), p, table, planes, surface->format(), &w.planes[p])) break;
    retained::write_words(stream, w);
    _ziv_ktr_record(0x31800404, 0);
    return true;
}

// Can be called with nothing retained, since the release is skipped when no swap is held.
void UPPipeLyx_Vardon::release_retained_layer() {
    if (retained_.swap) retained_.swap->release();
    retained_ = {};
}
