// How the finger-occlusion filter reads a frame's two buffers: the
// statistics header buffer and the frame's metadata record.
#pragma once
#include "camera/occlusion/fod.h"

class CBuffer;

namespace fod {

// Statistics tiles are 64-byte records: 32 values of 16 bits.
inline constexpr uint32_t kValuesPerTile = 32;

// False when either buffer is missing or too short, or the tile region
// lies outside the statistics buffer.
bool FrameRead(unsigned long count, CBuffer* const* buffers, sFodFrame* f);

}  // namespace fod
