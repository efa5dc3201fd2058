// The two compensation cores as the tests and the fuzz target load them:
// a one-word program in each memory, and the BLM core's interrupt line.
#pragma once
#include <stdint.h>

#include "display/framebuffer/m3/m3_hal.h"

namespace comp_test {

inline const uint8_t kWord[] = {1, 2, 3, 4};
inline const GLB::M3Chunk kChunk[] = {{kWord, 4}};
inline const GLB::M3Segment kSegments[] = {{4, kChunk, 1}, {4, kChunk, 1}};
inline const GLB::M3Hal::descriptor kBlm = {"BLM", kSegments, 0x310000, 0, 0x2F0000, 0x2F2100, 0x2FC000, 0x2F4800};
inline const GLB::M3Hal::descriptor kLed = {"LED", kSegments, 0x224000, 0, 0x1F8000, 0x1FC100, 0x20C000, 0x1FDC00};
inline constexpr uint32_t kBlmIrq = 11;

}  // namespace comp_test
