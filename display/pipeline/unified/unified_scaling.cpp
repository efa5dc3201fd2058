/*
 * Tests a surface's format, plane count, rectangles and clip for the scaling optimizations they
 * allow, and returns at most one as a single bit, or 0.
 */
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/surface/pixel_formats.h"
#include "display/pipeline/surface/surface_planes.h"
#include "display/pipeline/unified/unified_pipeline.h"

namespace GLB {

namespace {

constexpr RuntimeProperty kDisableDisplayOptimize = 55;

bool inside(const SwapRect& r, const SwapRect& clip) {
    // Widening before the addition keeps large coordinates from wrapping; shared edges count as
    // inside.
    return r.x >= clip.x && r.y >= clip.y && int64_t(r.x) + r.width <= int64_t(clip.x) + clip.width &&
           int64_t(r.y) + r.height <= int64_t(clip.y) + clip.height;
}

}  // namespace

uint32_t UnifiedPipeline::can_optimize_scaling(const Surface& surface, const SwapRect& src, const SwapRect& dst,
                                               uint32_t mode, const SwapRect* clip) const {
    const PixelDef* def = getPixelDef(surface.format());
    if (!def) {
        // The code's characters with the bytes of each 16-bit half exchanged.
        const uint32_t f = surface.format();
        const char name[5] = {char(f >> 16), char(f >> 24), char(f), char(f >> 8), 0};
        GLB_LOG("%s: Unexpected pixel format '%s'\n", "can_optimize_scaling", name);
        return 0;
    }
    const bool unscaled = src.width == dst.width && src.height == dst.height;
    // Mode 1 without a clip rectangle counts as clipped, as does any mode above 1.
    const bool unclipped = mode == 0 || (mode == 1 && clip && inside(dst, *clip));
    uint32_t bits = 0;
    if (src.height == dst.height && def->vChroma <= 1) bits |= 4;
    if (unscaled && unclipped && ((src.width == dst.width && def->hChroma <= 1) || def->kind == 2)) bits |= 3;
    if (unscaled && SurfacePlanes::count(surface) > 1) bits |= 8;
    // The property is a mask of bits to withhold, so masking one lets the next higher candidate
    // win.
    if (props_) bits &= ~props_->getVal<kUInt32>(kDisableDisplayOptimize);
    // Keeps the lowest set bit: 15 gives 1, but with bits 1 and 2 masked out, 12 gives 4.
    return bits & (0u - bits);
}

}  // namespace GLB
