// The statistics commands that configure the block beyond windows, tiles
// and areas (colour conversions, histograms, pixel filters, AF filters and
// sum modes, lens shading, the companding table) and the switches and
// records the filter keeps for later steps. stat_commands.cpp dispatches
// to them; lengths count the payload from the apply flag.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/frame/stats/stat_commands.h"

namespace festat {

constexpr uint32_t kColorHistBytes = 16384;

// 0 for a number without a handler here.
size_t BlockCommandLength(uint32_t cmd);
int BlockCommandExecute(sStatCmdState& s, uint32_t cmd, uint8_t* payload);
// The dense AF tile region (component 15, sensor coordinates): on channels
// 0 and 1 the grid aligned over it (bottom at most that of its central
// half), programmed, and its counts, dense-AF words and AF tile areas in
// the header; above, dense AF off.
int DenseAFTileRegion(sStatCmdState& s, const sBTRect& r);
// The grid over the kept region reaching down to at least `bottom`
// (statistics lines) on channels 0 and 1.
void DenseAFTileGrid(sStatCmdState& s, uint32_t bottom);

}  // namespace festat
