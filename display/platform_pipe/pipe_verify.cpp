// What this hardware can show: layer count, each layer's planes, source
// limits and scaling, then the pixel clock against the layers' widths.
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/surface/surface_checks.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/pipeline/surface/surface_planes.h"
#include "display/platform_pipe/pipe.h"

using namespace GLB;

namespace {

// Both limits are exclusive, since verify_source refuses a sum equal to them: the largest x + w
// accepted is 16319. The buffer limits in the next constants are inclusive, so planes of exactly
// 32 or 16384 pass.
constexpr int32_t kMaxX = 16320, kMaxY = 16384;
constexpr uint32_t kMaxBuffer = 16384, kMinBuffer = 32;
constexpr uint8_t kTwiddled = 2, kTiled = 3, kInterchange = 5;  // a plane's tiling kind

// A layer counts when its enable bit is set, a surface is present and none of the four sizes is
// zero. Only zero is treated as empty: a negative size still counts here and is left for
// verify_source to refuse.
bool layer_has_surface(const SwapRequest& swap, unsigned layer) {
    const SwapRequest::Body& b = swap.body;
    return (b.enabled >> layer & 1) && b.surfaces[layer] && b.src[layer].width && b.src[layer].height &&
           b.dst[layer].width && b.dst[layer].height;
}

// Masking out bit 1 makes 1 and 3 the rotated values, while 0 and 2 are not. Where this holds,
// callers swap the source's width and height.
bool rotated(uint32_t transform) { return (transform & ~2u) == 1; }

}  // namespace

// A plane's tiling and compression: what may go with what, then the base's
// check of each non-linear kind and the width limit of the non-linear ones.
bool UPPipeLyx_Vardon::verify_plane_kind(const SwapRequest& swap, unsigned layer, const PixelDef& def, uint32_t p) {
    const Surface& s = *swap.body.surfaces[layer];
    const SurfacePlane plane = SurfacePlanes::plane(s, p);
    const bool tiled = plane.layout == kTwiddled || plane.layout == kTiled, interchange = plane.layout == kInterchange;
    const bool uc = plane.compression == 3 || plane.compression == 4;
    const FourCC fourcc(s.format());  // holds the name while it is logged
    const char* name = fourcc.text;
    if (tiled && (SurfacePlanes::count(s) > 1 || def.kind != kKindRGB)) {
        GLB_LOG("%s: No Twiddled/Tiled support for format %s\n", "verify_surfaces", name);
        return false;
    }
    // Each compression value is tied to a layout: 2 needs a twiddled or tiled plane, 3 and 4 need
    // an interchange plane. These pairings are settled before the base's surface checks run, so
    // those see only matching combinations.
    if (!tiled && plane.compression == 2) {
        GLB_LOG("%s: Cant have zelk compression without tiled/twiddled format %s\n", "verify_surfaces", name);
        return false;
    }
    if (uc && !interchange) {
        GLB_LOG("%s: Cant have uc compression without interchange tiled format %s\n", "verify_surfaces", name);
        return false;
    }
    if (tiled && !verify_zelk_surface(s, p)) {
        GLB_LOG("%s: Error with the graphics surface \n", "verify_surfaces");
        return false;
    }
    if (interchange && !verify_uc_surface(s, p)) {
        GLB_LOG("%s: Error with the interchange surface \n", "verify_surfaces");
        return false;
    }
    // The cast turns a negative width into a huge one, so it is refused here too, although
    // verify_source comes later. An interchange plane meets this limit only when its compression
    // is 1.
    if ((plane.compression == 1 || tiled) && uint32_t(swap.body.src[layer].width) > max_source_width()) {
        GLB_LOG("%s: Non-linear format width limited to 4096 pixels \n", "verify_surfaces");
        return false;
    }
    return true;
}

// Stride and offset must be multiples of 64 for each linear plane, and of 128 when the format's
// packing is 1. A stride of 192 therefore passes the first test and fails the last one for such a
// format.
bool UPPipeLyx_Vardon::verify_linear_plane(const PixelDef& def, unsigned layer, uint32_t p, const SurfacePlane& plane) {
    const uint32_t align = def.packing == 1 ? 128 : 64;
    if (plane.stride % 64) {
        GLB_LOG("GLB %s, bytesPerRow for layer %d plane %d: %u is not aligned to %d bytes \n", "verify_surfaces",
                int(layer), int(p), plane.stride, 64);
        return false;
    }
    if (plane.offset % 64) {
        GLB_LOG("GLB %s, base address for layer %d plane %d: %u is not aligned to %d bytes \n", "verify_surfaces",
                int(layer), int(p), plane.offset, 64);
        return false;
    }
    // The product is formed in 64 bits because it can outgrow 32: a stride of 262144 over 16384
    // rows is exactly 2^32, which would wrap to 0 and let any plane size through.
    if (uint64_t(plane.size) < uint64_t(plane.stride) * plane.height) {
        GLB_LOG(
            "GLB %s, Plane size (%d) allocated for layer %d plane %d does not cover "
            "bytesPerRow(%d)*planeHeight(%d)\n",
            "verify_surfaces", int(plane.size), int(layer), int(p), int(plane.stride), int(plane.height));
        return false;
    }
    if (align == 128 && (plane.offset % 128 || plane.stride % 128)) {
        GLB_LOG("GLB %s, packed base alignmnet (%d) or stride(%d) is not aligned to: %d\n", "verify_surfaces",
                int(plane.offset), int(plane.stride), 128);
        return false;
    }
    return true;
}

// The pipe base's first checks: the first passthrough layer the pipe must
// take and show unscaled, then the downscaling width of video layers.
bool UPPipeLyx_Vardon::verify_passthrough(const SwapRequest& swap) {
    const SwapRequest::Body& b = swap.body;
    for (unsigned l = 0; l < kSwapLayers; ++l) {
        if (!(b.enabled >> l & 1) || !b.surfaces[l] || !isPassthroughFormat(b.surfaces[l]->format())) continue;
        if (!supports_passthrough()) {
            GLB_LOG("%s: passthrough formats not supported\n", "verify_passthrough");
            return false;
        }
        // The layer's entries are no clip rectangle: the check runs unclipped.
        if (!owner_ || !owner_->can_optimize_scaling(*b.surfaces[l], b.src[l], b.dst[l], 0, nullptr)) {
            GLB_LOG("%s: cannot scale passthrough formats\n", "verify_passthrough");
            return false;
        }
        // Only the first passthrough layer is examined; the loop ends once it has been accepted.
        break;
    }
    // Before the clocks are first worked out the width is the source limit.
    const uint32_t widest = video_downscale_width() ? video_downscale_width() : max_source_width();
    for (unsigned l = 0; l < kSwapLayers; ++l) {
        if (!layer_has_surface(swap, l)) continue;
        const PixelDef* def = getPixelDef(b.surfaces[l]->format());
        // Whatever is not known to be RGB is treated as video, including a format without a
        // definition; verify_layer refuses the latter afterwards.
        if (def && def->kind == kKindRGB) continue;
        // Shrinking along either axis is enough to apply the width limit, even if the width itself
        // grows. A source exactly as wide as the limit passes.
        const bool down = b.src[l].width > b.dst[l].width || b.src[l].height > b.dst[l].height;
        if (down && uint32_t(b.src[l].width) > widest) {
            GLB_LOG("%s: source video downscaling width %d exceeds %d\n", "verify_downscaling", int(b.src[l].width),
                    int(widest));
            return false;
        }
    }
    return true;
}

// Checks one layer without changing the swap. The caller must have made sure the surface pointer
// is set, as it is dereferenced at once. The order matters: the format definition is needed by the
// plane checks, and the plane count must be accepted before the loop uses it.
bool UPPipeLyx_Vardon::verify_layer(const SwapRequest& swap, unsigned layer) {
    const Surface& s = *swap.body.surfaces[layer];
    const PixelDef* def = getPixelDef(s.format());
    if (!def) {
        GLB_LOG("GLB %s: No support for format %s\n", "verify_surfaces", FourCC(s.format()).text);
        return false;
    }
    // The count indexes the plane registers: checked before any plane is read.
    if (!SurfacePlanes::countAcceptable(s)) return false;
    if (rotated(swap.body.rotation[layer])) {
        GLB_LOG("GLB %s: No support for rotated surfaces\n", "verify_surfaces");
        return false;
    }
    for (uint32_t p = 0; p < SurfacePlanes::count(s); ++p) {
        const SurfacePlane plane = SurfacePlanes::plane(s, p);
        // The kind check runs for each plane, the stride, offset and size check only for layout 0.
        // Both log their own reason, so nothing is logged here.
        if (!verify_plane_kind(swap, layer, *def, p) ||
            (plane.layout == 0 && !verify_linear_plane(*def, layer, p, plane)))
            return false;
        // The buffer size limits and the source height test apply to plane 0 alone. A second plane
        // may be smaller, as with subsampled chroma: 48 rows of luma can come with 24 rows of
        // chroma, which the minimum of 32 would refuse.
        if (p) continue;
        if (plane.width > kMaxBuffer || plane.height > kMaxBuffer) {
            GLB_LOG("%s: buffer w(%d) or h(%d) cannot exceed %d\n", "verify_surfaces", int(plane.width),
                    int(plane.height), int(kMaxBuffer));
            return false;
        }
        if (plane.width < kMinBuffer || plane.height < kMinBuffer) {
            GLB_LOG("%s: plane requires a minimum of %dx%d for the source buffer\n", "verify_surfaces", int(kMinBuffer),
                    int(kMinBuffer));
            return false;
        }
        const SwapRect& src = swap.body.src[layer];
        // The sum is taken in 64 bits so that a large y cannot wrap to a negative value and pass.
        // With y = 100 and a height of 1000, the plane needs at least 1100 rows.
        if (int64_t(plane.height) < int64_t(src.y) + src.height) {
            GLB_LOG("%s: plane height (%d) is smaller than source rect height + y offset\n", "verify_surfaces",
                    int(plane.height));
            return false;
        }
    }
    return true;
}

// Short sources grow to 32 pixels (x or y clamped at 0); the adjusted
// rectangle goes back into the swap.
bool UPPipeLyx_Vardon::verify_source(SwapRequest& swap, unsigned layer) {
    SwapRect& r = swap.body.src[layer];
    const bool rot = rotated(swap.body.rotation[layer]);
    // From here on x, y, w and h are in the turned frame when the layer is rotated, so the limits
    // below apply to the axes after rotation.
    int32_t x = rot ? r.y : r.x, y = rot ? r.x : r.y, w = rot ? r.height : r.width, h = rot ? r.width : r.height;
    // A negative size is no short source to grow but a malformed one.
    if (w < 0 || h < 0) {
        GLB_LOG("%s: source size %dx%d is negative\n", "verify_source_dimensions", int(w), int(h));
        return false;
    }
    // The position is clamped only together with a grown size. For example x = -4 with w = 10
    // becomes x = 0 with w = 32. A zero size grows as well.
    if (w < 32) w = 32, x = x < 0 ? 0 : x;
    if (h < 32) h = 32, y = y < 0 ? 0 : y;
    if (int64_t(x) + w >= kMaxX) {
        GLB_LOG("%s: x (%d) + w (%d) cannot exceed %d\n", "verify_source_dimensions", int(x), int(w), int(kMaxX));
        return false;
    }
    if (int64_t(y) + h >= kMaxY) {
        GLB_LOG("%s: y (%d) + h (%d) cannot exceed %d\n", "verify_source_dimensions", int(y), int(h), int(kMaxY));
        return false;
    }
    const uint32_t wmax = max_source_width();
    // Height has no limit of its own here; it is bounded through the area. With a maximum width of
    // 4096 the area may reach 4096 x 4096, so 2048 x 8192 just passes and 2048 x 8193 does not.
    // The 64-bit product keeps large sizes from wrapping.
    if (uint32_t(w) > wmax || uint64_t(w) * uint32_t(h) > uint64_t(wmax) * 4096) {
        GLB_LOG(
            "%s, input width(%d) or height(%d) or (width*height) has exceeded max supported input dimensions "
            "%dx%d\n",
            "verify_source_dimensions", int(w), int(h), int(wmax), 4096);
        return false;
    }
    // Swapping the pairs again undoes the exchange made above, so the rectangle is stored in the
    // same orientation it came in.
    r = rot ? SwapRect{y, x, h, w} : SwapRect{x, y, w, h};
    return true;
}

bool UPPipeLyx_Vardon::verify_scaling(const SwapRequest& swap, unsigned layer) {
    const SwapRect& s = swap.body.src[layer];
    const SwapRect& d = swap.body.dst[layer];
    // Besides reporting empty rectangles, this protects the divisions below from a zero divisor.
    // After verify_source the source is at least 32 x 32, so in that order only the destination
    // can still be empty.
    if (!s.width || !s.height || !d.width || !d.height) {
        GLB_LOG("GLB %s: error: null rectangle: src%s:%dx%d+%d,%d dst%s:%dx%d+%d,%d\n", "verify_scaling", "", s.width,
                s.height, s.x, s.y, "", d.width, d.height, d.x, d.y);
        return false;
    }
    const bool rot = rotated(swap.body.rotation[layer]);
    const uint32_t sw = uint32_t(rot ? s.height : s.width), sh = uint32_t(rot ? s.width : s.height);
    const uint32_t dw = uint32_t(d.width), dh = uint32_t(d.height);
    // Integer division drops the remainder, so the real bounds are below 3 for shrinking and below
    // 5 for growing: 2999 to 1000 gives 2 and passes, 3000 to 1000 gives 3 and fails. A negative
    // destination size becomes a huge unsigned number and fails as excessive growth.
    if (sh / dh >= 3 || sw / dw >= 3 || dw / sw >= 5 || dh / sh >= 5) {
        GLB_LOG("GLB %s: layer %d[%s]: (%dx%d) -> (%dx%d) (min_scale=1/%u, max_scale=%u): illegal scaling requested\n",
                "verify_scaling", int(layer), FourCC(swap.body.surfaces[layer]->format()).text, int(sw), int(sh),
                int(dw), int(dh), 2u, 4u);
        return false;
    }
    const uint32_t limit = platform_.external ? 6144 : 5120;
    // The width limit matters only when the width is scaled. On a platform that is not external,
    // 6000 to 5900 is refused, while 6000 to 6000 passes this test.
    if (uint32_t(s.width) != dw && uint32_t(s.width) > limit) {
        GLB_LOG("GLB %s: Scaling Not Supported for the given width/rotated height %d, max: %d\n", "verify_scaling",
                int(s.width), int(limit));
        return false;
    }
    return true;
}

// Runs the checks in passes over the layers, stopping at the first failure. All layers go through
// verify_layer before verify_source alters any rectangle, and scaling is judged on the altered
// ones. A refused swap may therefore come back with some source rectangles already adjusted.
bool UPPipeLyx_Vardon::verify_surfaces(SwapRequest* swap) {
    if (!swap) {
        GLB_LOG("%s: WARNING: got NULL req\n", "verify_passthrough");
        return false;
    }
    if (!verify_passthrough(*swap)) return false;
    unsigned count = 0;
    // The blend limit counts only layers with non-empty rectangles, whereas the passes below take
    // every enabled layer that has a surface. An empty layer does not use up one of the two places
    // but is still checked.
    for (unsigned l = 0; l < kSwapLayers; ++l) count += layer_has_surface(*swap, l);
    if (count >= 3) {
        GLB_LOG("GLB %s: cannot blend more than %d layers\n", "verify_active_surface_count", 2);
        return false;
    }
    // Every surface the swap names: the plane count first of all, since
    // the blocks index their plane registers by it.
    for (unsigned l = 0; l < kSwapLayers; ++l)
        if ((swap->body.enabled >> l & 1) && swap->body.surfaces[l] && !verify_layer(*swap, l)) return false;
    for (unsigned l = 0; l < kSwapLayers; ++l)
        if ((swap->body.enabled >> l & 1) && swap->body.surfaces[l] && !verify_source(*swap, l)) return false;
    for (unsigned l = 0; l < kSwapLayers; ++l)
        if ((swap->body.enabled >> l & 1) && swap->body.surfaces[l] && !verify_scaling(*swap, l)) return false;
    return true;
}

// Compares, for each enabled layer, twice the display width times the pixel clock with the source
// width times the video clock. It reads the source rectangle as it stands in the swap, so after
// verify_surfaces it sees the adjusted size.
bool UPPipeLyx_Vardon::verify_bandwidth(SwapRequest* swap) {
    if (!swap) return false;
    const uint64_t dispW = platform_.displayWidth;
    for (unsigned l = 0; l < kSwapLayers; ++l) {
        if (!(swap->body.enabled >> l & 1) || !swap->body.surfaces[l]) continue;
        // While either clock is still zero there is nothing to compare, and the layer passes. Pipe
        // kind 2 is exempt altogether.
        if (platform_.pipeKind == 2 || !pixClock_ || !vidClock_) continue;
        const uint64_t srcW =
            uint32_t(rotated(swap->body.rotation[l]) ? swap->body.src[l].height : swap->body.src[l].width);
        // Equality passes. With a display width of 1920, a pixel clock of 300 MHz and a video
        // clock of 400 MHz, a source 2880 wide gives equal products and is accepted, while 3840 is
        // refused. Such products exceed 32 bits, hence the 64-bit widths.
        if (2 * dispW * pixClock_ < vidClock_ * srcW) {
            GLB_LOG(
                "GLB %s: pixel clock is too slow for swap %llu * 2 * %u < %llu * %u (pixClock * 2 * dispW < vidClk * "
                "srcW), layer %d\n",
                "verify_bandwidth", (unsigned long long)pixClock_, unsigned(dispW), (unsigned long long)vidClock_,
                unsigned(srcW), int(l));
            return false;
        }
    }
    return true;
}
