// The pipe base's checks of the two non-linear plane kinds a host may
// hand over: a graphics-processor (twiddled or tiled) plane and an
// interchange plane in the pipe's own compression. Each logs what is wrong
// and answers false; sizes are worked in 64 bits, saturating, so no host
// value wraps a check into a pass.
#pragma once
#include <stdint.h>

#include "display/framebuffer/swap/swap_records.h"

namespace GLB {

// Tiling kinds 2 (twiddled) and 3 (tiled): pitch, padded size and, for a
// graphics-compressed plane, its header and data regions.
bool verify_zelk_surface(const Surface& surface, uint32_t plane);
// Tiling kind 5: tile pitch, the compressed size at the plane's format
// index and level, region alignment and the levels the format allows.
bool verify_uc_surface(const Surface& surface, uint32_t plane);

}  // namespace GLB
