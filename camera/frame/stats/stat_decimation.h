// Decimation and pre-ISP crop tracking per frame. The sensor tuning names
// the statistics decimation of the frame's mode; each frame's crop (its
// readout origin plus crop origin, and the crop size) is kept per
// processing index 0-2. When index 0 or 1 sees its decimation, pre-scale or
// crop change, every stored window, region and grid is programmed again
// under the new mapping; index 2 never re-programs.
#pragma once
#include <stdint.h>

#include "camera/frame/stats/stat_commands.h"

namespace festat {

// One axis of a statistics grid: a region `size` pixels long in cells of
// `cellSize` (both full resolution) has size / cellSize cells; spread over
// the `span` it measures, each cell is span / cells, masked by `align`
// (0 with no cells).
struct sGridAxis {
    uint32_t cells, cell;
};
sGridAxis GridAxis(uint32_t size, uint32_t cellSize, uint32_t span, uint32_t align);

// The frame's decimation (as the tuning answers it) and crop, for
// processing index `index`; true when the geometry was programmed again.
bool DecimationProcess(sStatCmdState& s, uint8_t decimationX, uint8_t decimationY, const sBTRect& crop, uint32_t index);
// The pending shifts made current, then every stored window, component
// region, the tile grid, thumbnails, local histogram, lens-shading grid and
// FPNS settings programmed again, the header filled.
void DecimationAndCropUpdate(sStatCmdState& s);
// At a stop: no decimation, no crops kept, both indices due to program the
// geometry on their next frame.
void DecimationReset(sStatCmdState& s);

}  // namespace festat
