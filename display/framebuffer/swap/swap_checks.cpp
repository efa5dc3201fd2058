/*
 * Validates a swap in two independent passes. The first walks the enabled layers and measures each
 * attached surface against the swap's rectangles and the display size, through a helper for the
 * source rectangle. The second looks only at the kinds of layer that would be visible together and
 * counts them. Neither keeps state or changes its input; they report through the log and the
 * return value.
 */
#include "display/framebuffer/swap/swap_checks.h"

#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {
const char kSubmit[] = "swap_submit_lyx";

// The source rectangle must lie inside the surface; every overrun is
// logged, and the walk goes on.
bool source_inside(const SwapRect& src, const Surface* surface) {
    bool ok = true;
    // Held in 64 bits so the sums below cannot wrap: x = 2147483647 with w = 1 gives 2147483648,
    // which still compares as too wide.
    int64_t width = surface->width(), height = surface->height();
    if (src.x < 0) {
        GLB_LOG("%s srcRect.x (%d) less than zero\n", kSubmit, src.x);
        ok = false;
    }
    if (int64_t(src.x) + src.width > width) {
        GLB_LOG("%s Buffer width (%d) doesn't cover read region (x = %d, w = %d)\n", kSubmit, int(width), src.x,
                src.width);
        ok = false;
    }
    if (src.y < 0) {
        GLB_LOG("%s srcRect.y (%d) less than zero\n", kSubmit, src.y);
        ok = false;
    }
    if (int64_t(src.y) + src.height > height) {
        GLB_LOG("%s Buffer height (%d) doesn't cover read region(y = %d, h = %d)\n", kSubmit, int(height), src.y,
                src.height);
        ok = false;
    }
    return ok;
}
}  // namespace

bool checkSwapLayers(const GLBSwap& swap, Surface* const surfaces[kSwapLayers], DisplaySize display) {
    bool valid = true;
    for (unsigned layer = 0; layer < kSwapLayers; ++layer) {
        if (!(swap.enabled >> layer & 1)) continue;
        const Surface* surface = surfaces[layer];
        if (swap.surface_required[layer] && !surface) {
            GLB_LOG("GLB %s: layer %u requires a surface\n", kSubmit, layer);
            return false;
        }
        if (!surface) continue;
        const SwapRect& dst = swap.dst[layer];
        if (isPassthroughFormat(surface->format())) {
            // The cast turns a negative size into a value of at least 2147483648 instead of a
            // small number.
            if (uint32_t(dst.width) != display.width || uint32_t(dst.height) != display.height) {
                GLB_LOG("ERROR: passthrough layers must be fullscreen: (%d, %d) != (%d, %d)\n", dst.width, dst.height,
                        int(display.width), int(display.height));
                return false;
            }
            if (dst.x || dst.y) {
                GLB_LOG("ERROR: passthrough layers cannot have dest offsets: (%d, %d) != (0, 0)\n", dst.x, dst.y);
                return false;
            }
        }
        // The non-short-circuit &= still calls the helper after an earlier layer failed, so later
        // layers get their log lines too.
        valid &= source_inside(swap.src[layer], surface);
    }
    return valid;
}

uint32_t checkLayerKinds(const uint32_t kinds[kSwapLayers]) {
    unsigned passthrough = 0, normal = 0;
    for (unsigned layer = 0; layer < kSwapLayers; ++layer) {
        // Each comparison adds 0 or 1; kinds 0 and 1 (nothing, empty) add to neither tally.
        passthrough += kinds[layer] == SwapRequest::kPassthrough;
        normal += kinds[layer] == SwapRequest::kSurface;
    }
    uint32_t status = 0;
    if (passthrough && normal) {
        GLB_LOG("ERROR: passthrough layer has to be the only layer enabled\n");
        status = kBadArgument;
    }
    if (passthrough > 1) {
        GLB_LOG("ERROR: not more than one passthrough layer allowed, given %d\n", int(passthrough));
        status = kBadArgument;
    }
    return status;
}

}  // namespace GLB
