// The planes of a surface as the pipe reads them from the host's record.
// The record carries no device address of its own: the surface's bytes lie
// at the u64 in the first eight bytes of its first internal block (record
// offset 57), and each described plane starts at the u32 byte offset at +12
// of its plane-information entry.
#pragma once
#include <stdint.h>

#include "display/framebuffer/swap/swap_records.h"
#include "display/pipeline/surface/pixel_formats.h"

namespace GLB {

struct SurfacePlane {
    uint32_t width, height, offset, stride, size;
    uint16_t bytesPerElement;
    uint8_t layout;       // 0 linear, 2 twiddled, 3 tiled, 5 compressed-tiled
    uint8_t compression;  // 0 none, 1 uncompressed non-linear, 2 graphics, 3 and 4 the pipe's own
};

// A plane's compression entry (52 bytes of the record's compression block).
struct SurfaceCompression {
    bool present;                       // the record carries a compression block
    uint32_t blockWidth, blockHeight;   // whole words (the sizes use their low bytes)
    uint32_t headerOffset, dataOffset;  // from the surface's device address
    uint16_t headerBytes;               // per block
    uint8_t kind;                       // 2 graphics, 3 and 4 the pipe's own (4 with a level)
    uint8_t level;                      // 0 unless the plane is below the plane count
    uint32_t tilePitch;
};

namespace SurfacePlanes {
constexpr uint32_t kMaxPlanes = 3;
constexpr size_t kDeviceAddress = SurfaceRecord::kInternalBlock;
constexpr size_t kPlaneOffset = 12, kPlaneBytesPerElement = 24, kPlaneLayout = 41;
constexpr size_t kCompressionBytes = 52, kCompressionKind = 32;
constexpr size_t kBlockWidth = 0, kBlockHeight = 4, kHeaderOffset = 8, kDataOffset = 12, kHeaderBytes = 16,
                 kCompressionLevel = 39, kTilePitch = 47;

// The host's plane count as it stands (0 means one plane).
uint32_t rawCount(const Surface& surface);
// The count the pipe programs: at least one. Only valid once
// `countAcceptable` said yes.
uint32_t count(const Surface& surface);
// The count indexes three-entry blocks and three sets of plane registers:
// more than three, or more than the format is laid out in, is refused.
bool countAcceptable(const Surface& surface);
uint64_t deviceAddress(const Surface& surface);
// Plane p (below kMaxPlanes): its entry when described, else plane 0 from
// the record's own fields, else zeros.
SurfacePlane plane(const Surface& surface, uint32_t p);
// Plane p's compression entry (below kMaxPlanes); all zero without one.
SurfaceCompression compression(const Surface& surface, uint32_t p);
}  // namespace SurfacePlanes

}  // namespace GLB
