// The sensor interface's phase-detection pixel map: up to 16 regions of
// phase pixels, each a grid in the readout's (binned) coordinates, as
// three tables of 16 words (enable, pattern and pitch; origin; counts).
#pragma once
#include <stdint.h>

#include "camera/hardware/phase_layouts/pdaf_geometry.h"

struct sBTRect;

namespace pdm {

inline constexpr uint32_t kRegions = 16, kWords = 3 * kRegions;

// The map of the layout of `sensor` inside its window, or inside `rect`
// (in binned readout pixels of the window; a rect without width or
// height is none); with `copies` of 2 or more the regions are repeated
// for each following readout, the window's binned height further down
// each time, as far as the table has room. `out` is cleared first. The
// result is the number of PD cells of the regions (not of their copies);
// 0 without a focus layout.
uint32_t Build(const PDAF::Sensor& sensor, unsigned long copies, const sBTRect* rect, uint32_t out[kWords]);

}  // namespace pdm
