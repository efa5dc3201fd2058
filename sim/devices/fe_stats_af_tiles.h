// The statistics block's colour-plane AF filters and its dense AF tile
// tables.
//
// A colour plane is one site of the 2 x 2 quad in raster order (0 top
// left, 1 top right, 2 bottom left, 3 bottom right), whatever colour the
// mosaic puts there. Its filter, over the whole quads of a region, is the
// sum of the absolute differences of each quad's site and the same site of
// its left and of its upper neighbour inside the region: the gradient the
// luma filters take of the green, taken plane by plane. These are the
// first four AF sums of a window (L0/H0).
//
// The dense AF tile areas (raw: 40 bytes a tile, Bayer-Y: 56, camera-Y:
// 36) carry, row by row, four u64 words a tile: the raw area the tile's
// four colour-plane filters, the Bayer-Y area its four luma filters; the
// rest of each record, and the camera-Y area, reads 0. With the tile
// integral word (S 0x20848) not 0 each entry (column c, row r) holds the
// sum over the tiles of columns 1..c and rows 1..r instead: a summed-area
// table, its row as long as the grid's.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "sim/devices/sensor_interface_block.h"

namespace sim {

std::array<uint64_t, 4> plane_filters(const SensorFrame& f, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);

// Four words a tile, row by row, `columns` tiles a row.
using TileWords = std::vector<std::array<uint64_t, 4>>;

// Each entry becomes the sum of the entries at or before its column and
// row: the summed-area table of the grid.
void integrate_tiles(TileWords& tiles, uint32_t columns);

// One area's records of `bytes` each, the four words first, cut at `room`.
std::vector<uint8_t> tile_records(const TileWords& tiles, uint32_t bytes, uint64_t room);

}  // namespace sim
