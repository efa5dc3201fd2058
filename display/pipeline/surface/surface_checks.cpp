/*
 * Decides whether a surface's plane is large enough and properly aligned for its declared layout.
 * Both checks read the plane and its compression entry through SurfacePlanes, work out the bytes
 * needed with the saturating helpers, and compare them with the plane's stated size. The graphics
 * path derives its padding from the element size or powers of two, while the interchange path
 * takes block sizes from the pixel format tables. Nothing is changed or kept between calls.
 */
#include "display/pipeline/surface/surface_checks.h"

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/surface/surface_planes.h"

namespace GLB {

namespace {

// Larger than any 32-bit plane size, so a sum that overflows always fails the size comparison.
constexpr uint64_t kSaturated = ~uint64_t(0);
// The first three are values of SurfacePlane::layout, the last two of SurfaceCompression::kind.
// kTwiddled and kGraphics are both 2 but belong to different fields.
constexpr uint32_t kTwiddled = 2, kTiled = 3, kInterchange = 5, kGraphics = 2, kLevelled = 4;

// The exponent of the least power of two at or above v (0 for 0 and 1).
uint32_t ceil_log2(uint64_t v) {
    // The bound on n comes first because shifting a 64-bit value by 64 is undefined; a v above
    // 2^63 ends at 64, which pow2 turns into the saturated value. For v = 5 the result is 3.
    uint32_t n = 0;
    while (n < 64 && (uint64_t(1) << n) < v) ++n;
    return n;
}

uint64_t mul(uint64_t a, uint64_t b) { return a && b > kSaturated / a ? kSaturated : a * b; }
uint64_t add(uint64_t a, uint64_t b) { return a > kSaturated - b ? kSaturated : a + b; }
uint64_t pow2(uint32_t n) { return n < 64 ? uint64_t(1) << n : kSaturated; }
// Counts partly covered blocks as whole ones: 1080 rows in blocks of 16 make 68. A block size of 0
// gives 0 instead of dividing by it.
uint64_t blocks(uint64_t extent, uint32_t block) { return block ? (extent + block - 1) / block : 0; }
uint64_t round_up(uint64_t v, uint64_t step) { return step ? mul(blocks(v, uint32_t(step)), step) : v; }

bool regions_aligned(const SurfaceCompression& c, const char* where) {
    if (c.dataOffset % 128) {
        GLB_LOG("GLB %s: Data Region Offset not 128 bit aligned\n", where);
        return false;
    }
    if (c.headerOffset % 128) {
        GLB_LOG("GLB %s: Header Region Offset not 128 bit aligned\n", where);
        return false;
    }
    return true;
}

// A graphics-compressed plane's header blocks: 8 x 8 pixels for 16-byte
// elements, 8 wide by 16 high for 8-byte ones, else 16 x 16.
uint64_t zelk_metadata_bytes(const SurfacePlane& plane) {
    const uint32_t w = plane.bytesPerElement == 16 || plane.bytesPerElement == 8 ? 8 : 16;
    const uint32_t h = plane.bytesPerElement == 16 ? 8 : 16;
    // Both block counts grow to powers of two, at two bytes per block. A 1920 x 1080 plane with
    // 4-byte elements has 120 x 68 blocks, padded to 128 x 128, so 32768 bytes.
    return mul(2, mul(pow2(ceil_log2(blocks(plane.width, w))), pow2(ceil_log2(blocks(plane.height, h)))));
}

// Levels a levelled plane's format index refuses.
bool level_allowed(uint32_t index, uint32_t level) {
    if (index == 0 || index == 22 || index == 23 || index == 26) return level != 1 && level != 2;
    if (index == 6 || index == 8) return level != 2;
    if (index == 9 || index == 10 || index == 25) return level != 3;
    return true;
}

}  // namespace

bool verify_zelk_surface(const Surface& surface, uint32_t p) {
    constexpr const char* kWhere = "verify_zelk_surface";
    const SurfacePlane plane = SurfacePlanes::plane(surface, p);
    uint64_t padded = 0;
    if (plane.layout == kTiled) {
        // A tile holds 16384 bytes, and n is the exponent of its element count. Four-byte elements
        // give 4096, so n = 12: the stride must be a multiple of 64 and the height is rounded up
        // to 64. For an odd n the height takes the larger half.
        const uint32_t n = ceil_log2(plane.bytesPerElement ? 16384 / plane.bytesPerElement : 0);
        if (plane.stride % pow2(n / 2)) {
            GLB_LOG("GLB %s: Pitch is not tile width aligned \n", kWhere);
            return false;
        }
        padded = round_up(plane.height, pow2((n + 1) / 2));
    } else if (plane.layout == kTwiddled) {
        // Zero needs its own test, because the bit test alone would accept it as a power of two.
        if (!plane.stride || (plane.stride & (plane.stride - 1))) {
            GLB_LOG("GLB %s: Pitch is not power of 2 aligned \n", kWhere);
            return false;
        }
        padded = pow2(ceil_log2(plane.height));
    } else {
        // Only kinds 2 and 3 are sent here; any other is refused, not fatal.
        GLB_LOG(" Not an Zelk format? \n");
        return false;
    }
    const uint64_t data = mul(padded, plane.stride);
    if (plane.size < data) {
        GLB_LOG("GLB %s: Planesize insufficient for data\n", kWhere);
        return false;
    }
    const SurfaceCompression c = SurfacePlanes::compression(surface, p);
    if (p > 2 || !c.present || c.kind != kGraphics) return true;
    if (!regions_aligned(c, kWhere)) return false;
    if (plane.size < add(zelk_metadata_bytes(plane), data)) {
        GLB_LOG("GLB %s: Planesize insufficient for meta and data\n", kWhere);
        return false;
    }
    return true;
}

bool verify_uc_surface(const Surface& surface, uint32_t p) {
    constexpr const char* kWhere = "verify_uc_surface";
    const SurfacePlane plane = SurfacePlanes::plane(surface, p);
    const SurfaceCompression c = SurfacePlanes::compression(surface, p);
    const uint32_t bw = c.blockWidth & 0xFF, bh = c.blockHeight & 0xFF;
    const PixelDef* def = getPixelDef(surface.format());
    const bool rgb = def && def->kind == kKindRGB;
    if (plane.layout == kInterchange && p < 3) {
        // A block width of 0 accepts only a tile pitch of 0 and avoids a remainder by zero.
        if (bw ? c.tilePitch % bw : c.tilePitch) {
            GLB_LOG("GLB %s: Pitch is not tile width aligned \n", kWhere);
            return false;
        }
        // A block size that does not suit the format is only logged; the check carries on and can
        // still pass.
        const bool square32 = c.blockWidth == 32 && c.blockHeight == 32;
        if (square32 ? rgb || p == 1 : p == 0 && !rgb)
            GLB_LOG("GLB %s : Tile size incorrectly set for format %s\n", kWhere, FourCC(surface.format()).text);
    }
    const uint32_t index = compressionFormatIndex(surface.format(), p);
    const uint32_t level = c.kind == kLevelled ? c.level : 0;
    // The block table holds levels 0-3: a host's level past them is refused.
    if (level > 3) {
        GLB_LOG("GLB %s: compression level %u out of range\n", kWhere, level);
        return false;
    }
    const uint64_t across = blocks(plane.width, bw), down = blocks(plane.height, bh);
    // BGRA at level 0 uses row 21: 1920 x 1080 in 16 x 16 blocks is 120 x 68 blocks of 1024 bytes,
    // 8355840 in all.
    uint64_t total = mul(mul(across, down), compressedBlock(index).bytes[level]);
    // Headers are counted on a power-of-two grid. Without the test for zero blocks an empty plane
    // would be charged for one header, since pow2(ceil_log2(0)) is 1.
    if ((c.kind == 3 || c.kind == kLevelled) && across && down)
        total = add(total, mul(mul(pow2(ceil_log2(across)), pow2(ceil_log2(down))), c.headerBytes));
    if (plane.size < total) {
        GLB_LOG("GLB %s: Planesize insufficient for data plane size %d, data size %d\n", kWhere, int(plane.size),
                int(total > 0x7FFFFFFF ? 0x7FFFFFFF : total));
        return false;
    }
    if (p < 3 && c.present && !regions_aligned(c, kWhere)) return false;
    return c.kind != kLevelled || level_allowed(index, level);
}

}  // namespace GLB
