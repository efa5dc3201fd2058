/*
 * Turns the packed bytes of a surface record into plain plane and compression values. A reader
 * first asks countAcceptable, then takes count and calls plane or compression for each index.
 * Fields that do not apply stay zero, and the surface is never changed.
 */
#include "display/pipeline/surface/surface_planes.h"

#include "display/framebuffer/object/glb_log.h"

namespace GLB::SurfacePlanes {

uint32_t rawCount(const Surface& surface) { return surface.u32(SurfaceRecord::kHasPlaneInfo); }

uint32_t count(const Surface& surface) {
    uint32_t n = rawCount(surface);
    // Forces the result into 1 to 3: a raw 0 gives 1 and a raw 5 gives 3.
    return n ? (n < kMaxPlanes ? n : kMaxPlanes) : 1;
}

bool countAcceptable(const Surface& surface) {
    uint32_t n = rawCount(surface);
    // An unknown format has 0 planes here, which leaves only the limit of three. BGRA with a count
    // of 2 is refused; 420f with 2 passes.
    uint32_t planes = formatPlanes(getPixelDef(surface.format()));
    if (n <= kMaxPlanes && (!planes || n <= planes)) return true;
    GLB_LOG("GLB %s: plane count %u of surface %u exceeds %u\n", "verify_plane_count", n, surface.id(),
            planes && planes < kMaxPlanes ? planes : kMaxPlanes);
    return false;
}

uint64_t deviceAddress(const Surface& surface) { return surface.u64(kDeviceAddress); }

SurfacePlane plane(const Surface& surface, uint32_t p) {
    SurfacePlane out = {};
    if (p >= kMaxPlanes) return out;
    // The pointer is only tested for being set; the entries themselves are read from the record.
    const bool described = surface.u64(SurfaceRecord::kPlaneInfoPointer) && p < rawCount(surface);
    if (described) {
        size_t e = SurfaceRecord::kPlaneInfo + size_t(p) * SurfaceRecord::kPlaneBytes;
        out.width = surface.u32(e + SurfaceRecord::kPlaneWidth);
        out.height = surface.u32(e + SurfaceRecord::kPlaneHeight);
        out.offset = surface.u32(e + kPlaneOffset);
        out.stride = surface.u32(e + SurfaceRecord::kPlaneStride);
        out.size = surface.u32(e + SurfaceRecord::kPlaneSize);
        out.bytesPerElement = uint16_t(surface.u32(e + kPlaneBytesPerElement));
        out.layout = surface.record().bytes[e + kPlaneLayout];
    } else if (p == 0) {
        // Offset and layout stay 0 on this path, so the plane is linear and starts at the
        // surface's first byte.
        out.width = surface.u32(SurfaceRecord::kWidth);
        out.height = surface.u32(SurfaceRecord::kHeight);
        out.stride = surface.u32(SurfaceRecord::kStride);
        out.size = surface.u32(SurfaceRecord::kAllocationSize);
        out.bytesPerElement = uint16_t(surface.u32(SurfaceRecord::kBytesPerElement));
    }
    // Read for undescribed planes too, so a plane of zero size can still carry a compression kind.
    if (surface.u64(SurfaceRecord::kCompressionPointer))
        out.compression =
            surface.record().bytes[SurfaceRecord::kCompression + p * kCompressionBytes + kCompressionKind];
    return out;
}

SurfaceCompression compression(const Surface& surface, uint32_t p) {
    SurfaceCompression out = {};
    if (p >= kMaxPlanes || !surface.u64(SurfaceRecord::kCompressionPointer)) return out;
    const size_t e = SurfaceRecord::kCompression + size_t(p) * kCompressionBytes;
    out.present = true;
    out.blockWidth = surface.u32(e + kBlockWidth);
    out.blockHeight = surface.u32(e + kBlockHeight);
    out.headerOffset = surface.u32(e + kHeaderOffset);
    out.dataOffset = surface.u32(e + kDataOffset);
    out.headerBytes = uint16_t(surface.u32(e + kHeaderBytes));
    out.kind = surface.record().bytes[e + kCompressionKind];
    // With a raw count of 0 even plane 0 keeps level 0, although count reports one plane.
    if (p < rawCount(surface)) out.level = surface.record().bytes[e + kCompressionLevel];
    // The entry is packed: offsets 0 and 47 cannot both be four-byte aligned, so an ordinary
    // struct laid over it would not match.
    out.tilePitch = surface.u32(e + kTilePitch);
    return out;
}

}  // namespace GLB::SurfacePlanes
