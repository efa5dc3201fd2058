// The checks a submitted swap passes before it is queued: each enabled
// layer's surface against the swap's own record (required surfaces,
// passthrough placement, the source rectangle inside the surface), and
// the layers the swap shows together with what earlier swaps left on the
// others (passthrough alone, at most one). Pure: the caller supplies the
// display size and the inherited layer kinds.
#pragma once
#include <stdint.h>

#include "display/framebuffer/swap/swap_records.h"

namespace GLB {

struct DisplaySize {
    uint32_t width, height;
};

// Step through the enabled layers of `swap` with the request's surfaces;
// false when the swap is invalid (each reason logged). A missing required
// surface or a misplaced passthrough layer ends the walk.
bool checkSwapLayers(const GLBSwap& swap, Surface* const surfaces[kSwapLayers], DisplaySize display);

// The layer kinds shown together (0 none, 1 empty, 2 surface, 3
// passthrough): a passthrough layer must be the only one with a surface,
// and only one may be passthrough. 0 or 0x80000001.
uint32_t checkLayerKinds(const uint32_t kinds[kSwapLayers]);

}  // namespace GLB
