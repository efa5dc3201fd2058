// The boot loader's surfaces and swaps: a surface description mapped into a
// surface record the pipe reads, and swaps built one layer at a time.
#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/service/display_interface.h"
#include "display/pipeline/surface/surface_list.h"
#include "display/pipeline/unified/unified_pipeline.h"

namespace GLB {

namespace {

using Description = LyxDisplayInterface::SurfaceDescription;

// Copied bytewise because the record's fields lie at odd offsets. The type of `v` sets how many
// bytes are written, so the casts at the calls matter: uint16_t(32 / 8) writes two bytes, a plain
// uint32_t four.
template <class T>
void put(SurfaceRecord& r, size_t offset, T v) {
    memcpy(r.bytes + offset, &v, sizeof v);
}

// Indexed by the description's encoding. Entries 0 and 5 hold no format, and mapFormat refuses
// both before it reads the table.
constexpr uint32_t kFormats[11] = {0,
                                   fourcc("BGRA"),
                                   fourcc("BGRA"),
                                   fourcc("RGBA"),
                                   fourcc("w18p"),
                                   0,
                                   fourcc("444v"),
                                   fourcc("422v"),
                                   fourcc("420v"),
                                   fourcc("w30r"),
                                   fourcc("w40a")};
// Indexed by the description's transform, which mapSurface limits to 0 to 5: transform 1 gives 5,
// 2 gives 4, and 3 stays 3.
constexpr uint32_t kRotations[6] = {0, 5, 4, 3, 2, 1};

// Stops at the first field it cannot map and may leave the record partly filled. That does no harm
// to the surface, because mapSurface assigns the record only after every step has succeeded.
bool mapFormat(const Description& s, SurfaceRecord& r) {
    if (s.encoding < 1 || s.encoding > 10) put(r, SurfaceRecord::kFormat, fourcc("BGRA"));
    if (s.encoding < 1 || s.encoding > 10 || s.encoding == 5) {
        GLB_LOG("Bad mapping pixel encode %d\n", int(s.encoding));
        return false;
    }
    put(r, SurfaceRecord::kFormat, kFormats[s.encoding]);
    if (s.transfer != 1 && s.transfer != 2) {
        GLB_LOG("Bad mapping transfer function %d\n", int(s.transfer));
        return false;
    }
    r.bytes[SurfaceRecord::kTransfer] = s.transfer == 1 ? 13 : 16;
    if (s.colourSpace < 1 || s.colourSpace > 3) {
        GLB_LOG("Bad mapping color space %d\n", int(s.colourSpace));
        return false;
    }
    // Entry 0 only fills the place below the first valid code, as the check above lets through 1
    // to 3.
    static constexpr uint8_t kSpaces[4] = {0, 0x00, 0x0C, 0x09};
    r.bytes[SurfaceRecord::kPrimaries] = kSpaces[s.colourSpace];
    return true;
}

// Each plane's entry; the offsets are from the lowest plane address, which
// the record carries as the surface's device address.
bool mapPlanes(const Description& s, SurfaceRecord& r, uint64_t* lowest) {
    static constexpr uint8_t kAddressFormats[4] = {0, 0x00, 0x03, 0x02};
    *lowest = 0;
    // Relies on mapSurface having limited planeCount to 3.
    for (uint32_t i = 0; i < s.planeCount; ++i) {
        const Description::Plane& p = s.planes[i];
        if (p.addressFormat < 1 || p.addressFormat > 3) {
            GLB_LOG("Bad mapping address format %d\n", int(p.addressFormat));
            return false;
        }
        const size_t e = SurfaceRecord::kPlaneInfo + size_t(i) * SurfaceRecord::kPlaneBytes;
        put(r, e + 0, s.width);
        put(r, e + 4, s.height);
        put(r, e + SurfaceRecord::kPlaneStride, p.bytesPerRow);
        put(r, e + SurfaceRecord::kPlaneSize, uint32_t(uint64_t(s.height) * p.bytesPerRow));
        put(r, e + 24, uint16_t(p.bitsPerPixel / 8));
        r.bytes[e + 26] = r.bytes[e + 27] = 1;
        r.bytes[e + 40] = 1;
        r.bytes[e + 41] = kAddressFormats[p.addressFormat];
        // The first plane sets the minimum outright; compared with the initial 0, no address would
        // ever be lower.
        if (i == 0 || p.address < *lowest) *lowest = p.address;
    }
    // A second pass, since the lowest address is known only after all planes were seen. With
    // planes at 0xA00000 and 0xA40000 and a base offset of 16 on the second, the offsets are 0 and
    // 0x40010.
    for (uint32_t i = 0; i < s.planeCount; ++i) {
        const Description::Plane& p = s.planes[i];
        put(r, SurfaceRecord::kPlaneInfo + size_t(i) * SurfaceRecord::kPlaneBytes + 12,
            uint32_t(p.address - *lowest + p.baseOffset));
    }
    return true;
}

}  // namespace

// Fills `swap` for this one layer and gives `surface` its record. On a refusal the swap may
// already be changed, so callers pass a local or a copy and drop it.
uint32_t LyxDisplayInterface::mapSurface(Display& d, const LayerRequest& q, GLBSwap& swap, Surface& surface) {
    const Description& s = q.surface;
    if (q.layer >= kSwapLayers || s.planeCount > 3) {
        GLB_LOG("Bad mapping layer %u planes %u\n", q.layer, s.planeCount);
        return kRefused;
    }
    const uint32_t L = q.layer;
    // Assigned and not joined: layer 2 gives just 4. swapSetLayer adds the bits of the other
    // layers afterwards.
    swap.enabled = swap.completed = 1u << L;
    swap.surface_required[L] = surface.id();
    // The request orders its rectangles width, height, x, y, while the swap takes x and y first,
    // hence the swapped halves: {10, 11, 12, 13} becomes x 12, y 13, width 10, height 11.
    swap.src[L] = {int32_t(q.src[2]), int32_t(q.src[3]), int32_t(q.src[0]), int32_t(q.src[1])};
    swap.dst[L] = {int32_t(q.dst[2]), int32_t(q.dst[3]), int32_t(q.dst[0]), int32_t(q.dst[1])};
    swap.target_time = d.pipeline->currentTime();
    swap.intent = 0;
    swap.no_host_notify = 1;
    if (s.transform > 5) {
        GLB_LOG("Bad mapping xform %d\n", int(s.transform));
        return kRefused;
    }
    swap.rotation[L] = kRotations[s.transform];

    SurfaceRecord r = {};
    put(r, SurfaceRecord::kId, surface.id());
    r.bytes[0] = s.planeCount && s.planes[0].addressFormat == 2;
    put(r, SurfaceRecord::kHasPlaneInfo, s.planeCount);
    uint64_t lowest = 0;
    if (!mapFormat(s, r) || !mapPlanes(s, r, &lowest)) return kRefused;
    put(r, SurfaceRecord::kStride, s.planes[0].bytesPerRow);
    put(r, SurfaceRecord::kBytesPerElement, uint16_t(s.planes[0].bitsPerPixel / 8));
    put(r, SurfaceRecord::kWidth, s.width);
    put(r, SurfaceRecord::kHeight, s.height);
    put<uint64_t>(r, SurfaceRecord::kPlaneInfoPointer, 1);  // points at the block once assigned
    put<uint64_t>(r, SurfaceRecord::kBrightnessNumerator, 0x100000001ull);
    put<uint32_t>(r, SurfaceRecord::kBrightnessNumerator + 8, 0xFFFFFFFFu);
    put(r, SurfaceRecord::kInternalBlock, lowest);
    surface.assign(r);
    // A lowest address of 0, as with no planes, leaves the surface unmapped. The call still
    // succeeds, but lookup_mapped then fails in setSurface and swapSubmit.
    if (lowest) d.pipeline->surfaces().set_mapped(surface.id(), lowest);
    return kSuccess;
}

// The layer keeps an ID and not a pointer, so a surface already gone from the list is simply not
// found. Mask bit and ID are cleared together.
void LyxDisplayInterface::forgetLayer(Display& d, unsigned layer) {
    if (!(d.layerMask >> layer & 1) || !d.pipeline) return;
    if (Surface* old = d.pipeline->surfaces().find(d.layerSurface[layer])) d.pipeline->surfaces().release(old);
    d.layerSurface[layer] = kNoSurface;
    d.layerMask &= ~(1u << layer);
}

// Shows one surface full size in a swap of its own. Only a surface that cannot be made or mapped
// is reported; swap_start and swap_submit_lyx failures are logged and the call still succeeds.
uint32_t LyxDisplayInterface::setSurface(Display& d, const SurfaceDescription& description) {
    SurfaceList& list = d.pipeline->surfaces();
    Surface* surface = list.create();
    if (!surface) return kNoMemory;
    LayerRequest q = {};
    q.surface = description;
    q.src[0] = q.dst[0] = description.width;
    q.src[1] = q.dst[1] = description.height;
    GLBSwap swap = {};
    uint64_t address = 0;
    if (mapSurface(d, q, swap, *surface) || !list.lookup_mapped(surface->id(), &address)) {
        list.release(surface);
        return kRefused;
    }
    // The boot loader's one-layer swaps reuse layer 0's place.
    if (!d.building) forgetLayer(d, 0);
    uint32_t id = 0;
    if (d.pipeline->swap_start(&id, nullptr)) {
        GLB_LOG("GLB: Swap_start error in Velbo\n");
    } else {
        swap.swapId = id;
        Surface* const surfaces[kSwapLayers] = {surface, nullptr, nullptr};
        if (d.pipeline->swap_submit_lyx(&swap, surfaces, nullptr)) GLB_LOG("GLB: Swap_submit error in Velbo\n");
    }
    // While a swap is being built, layer 0's place belongs to that swap, so this surface is
    // released and not recorded.
    if (d.building) {
        list.release(surface);
    } else {
        d.layerSurface[0] = surface->id();
        d.layerMask |= 1;
    }
    return kSuccess;
}

// One swap at a time. d.swap starts empty, but layerMask and layerSurface are kept, so layers set
// earlier hold their surfaces until they are replaced.
uint32_t LyxDisplayInterface::swapBegin(Display& d, uint32_t* swapId) {
    if (d.building) return kRefused;
    uint32_t id = 0;
    if (uint32_t status = d.pipeline->swap_start(&id, nullptr)) return status;
    d.swap = {};
    d.swap.swapId = id;
    d.building = 1;
    *swapId = id;
    return kSuccess;
}

uint32_t LyxDisplayInterface::swapSetLayer(Display& d, const LayerRequest& request) {
    if (!d.building || request.layer >= kSwapLayers) return kRefused;
    SurfaceList& list = d.pipeline->surfaces();
    Surface* surface = list.create();
    if (!surface) return kNoMemory;
    forgetLayer(d, request.layer);
    // The layer's fields join those of the layers set before.
    GLBSwap layer = d.swap;
    // Works on a copy, so a refusal leaves d.swap as it was. The layer's earlier surface has
    // already been released by then, and the layer stays empty.
    if (mapSurface(d, request, layer, *surface)) {
        list.release(surface);
        return kRefused;
    }
    layer.enabled |= d.swap.enabled;
    layer.completed |= d.swap.completed;
    d.swap = layer;
    d.layerSurface[request.layer] = surface->id();
    d.layerMask |= 1u << request.layer;
    return kSuccess;
}

// Has to follow the last swapSetLayer, because mapSurface puts the current time into target_time
// for each layer.
uint32_t LyxDisplayInterface::swapSetValue(Display& d, uint64_t value) {
    if (!d.building) return kRefused;
    d.swap.target_time = value;
    return kSuccess;
}

uint32_t LyxDisplayInterface::swapSubmit(Display& d) {
    if (!d.building) return kRefused;
    SurfaceList& list = d.pipeline->surfaces();
    Surface* surfaces[kSwapLayers] = {};
    for (unsigned l = 0; l < kSwapLayers; ++l) {
        if (!(d.layerMask >> l & 1)) continue;
        uint64_t address = 0;
        surfaces[l] = list.find(d.layerSurface[l]);
        // Every layer in the mask needs a listed and mapped surface. A refusal here or a failed
        // submission leaves `building` set, so the same swap can be submitted again while
        // swapBegin keeps refusing.
        if (!surfaces[l] || !list.lookup_mapped(d.layerSurface[l], &address)) return kRefused;
    }
    if (uint32_t status = d.pipeline->swap_submit_lyx(&d.swap, surfaces, nullptr)) return status;
    d.building = 0;
    return kSuccess;
}

uint32_t LyxDisplayInterface::waitForSwap(Display& d, uint32_t swapId, uint32_t mode, uint32_t timeoutMs) {
    return d.pipeline->wait_for_swap(0, swapId, mode, timeoutMs);
}

}  // namespace GLB
