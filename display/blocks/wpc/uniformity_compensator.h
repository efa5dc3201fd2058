// UniformityCompensator: the panel's two-dimensional uniformity grid, three
// planes of per-cell channel gains in 4.28 with the axis arrays and range
// the hardware interpolates them with. The calibration loader fills it; the
// white-point block programs it (or reads back what the boot loader left)
// and drops its loaded flag when the grid does not fit the hardware.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/heap_object.h"

namespace GLB {

struct UniformityCompensator : HeapObject {
    static constexpr uint32_t kLoaded = 1u << 0, kEnabled = 1u << 1, kReadBack = 1u << 2;
    static constexpr uint32_t kMaxGrid = 64, kAxisWords = 63, kAxes = 4, kPlanes = 3;
    static constexpr uint32_t kPlaneWords = kMaxGrid * kMaxGrid;  // row stride 64 words

    uint32_t flags = 0;
    uint32_t gridSize = 0;
    uint32_t rangeLow = 0, rangeHigh = 0;
    uint32_t axes[kAxes][kAxisWords] = {};
    int32_t planes[kPlanes][kPlaneWords] = {};

    bool loaded() const { return flags & kLoaded; }
    bool enabled() const { return flags & kEnabled; }
};

}  // namespace GLB
