// How the finger-occlusion filter reads a frame's two buffers: the
// statistics unit buffer (its header and the unit's tile area) and the
// frame's metadata record.
#pragma once
#include "camera/algorithms/occlusion/fod.h"

class CBuffer;

namespace fod {

// The unit's tiles are 64-byte records of sums: red, green and blue (8-bit
// values summed over the tile's quads) and the quad count, four words each
// (one per pixel filter), filter 0 first.
inline constexpr uint32_t kUnitTileBytes = 64;
inline constexpr uint32_t kRedSumAt = 0, kGreenSumAt = 16, kBlueSumAt = 32, kCountAt = 48;
// What the filter takes of a tile: four 16-bit values, filter 0's red,
// green and blue means and its luma (R + 2G + B) / 4, on a 16-bit scale.
inline constexpr uint32_t kValuesPerTile = 4;

// False when either buffer is missing or too short, or the tile region
// lies outside the statistics buffer. The tiles' values go into `values`
// (room for FOD::kMaxTiles tiles; more are not converted), which the frame
// then points at.
bool FrameRead(unsigned long count, CBuffer* const* buffers, sFodFrame* f, uint16_t* values);

}  // namespace fod
