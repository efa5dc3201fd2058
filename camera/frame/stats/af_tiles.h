// The dense AF tile grid's arithmetic: a grid of at most 64 x 128 tiles
// aligned over a region, the regions of interest mapped onto it as a fixed
// number of windows of whole tiles, the single-grid tile mode, and the
// gain ranges of the AF band-pass filters. Every loop is bounded (9 or 10
// rounds) and every table holds at most 64 columns and 128 rows.
#pragma once
#include <stdint.h>

#include "camera/foundation/records/stats_header.h"
#include "camera/frame/stats/stat_commands.h"

namespace festat {

constexpr uint32_t kGridColumns = 64, kGridRows = 128, kGainRanges = 8, kBandPassFilters = 4;

// int((v + 2) / 4) x 4: the nearest multiple of 4.
uint32_t Round4(uint32_t v);

struct sDenseGrid {
    uint32_t x0, y0, x1, y1;
    uint32_t tileW, tileH, columns, rows;
};
// The grid over `region` (statistics-input coordinates) inside `bounds`,
// its bottom edge at most `yLimit`.
sDenseGrid DenseAFGridAlign(const sStatRegion& region, const sStatRegion& bounds, uint32_t yLimit);

// An ROI as windows of whole tiles: 1-based first and last tile column and
// row, and the tiles per window. `valid` is false when the ROI does not
// meet the grid.
struct sRoiGrid {
    uint32_t firstC, lastC, firstR, lastR;
    uint32_t stepC, stepR;
    bool valid;
};
sRoiGrid MapRoiToGrid(const sDenseGrid& g, const sStatRegion& roi, uint32_t columns, uint32_t rows);

// Header places of the dense grid and of its ROIs (u32 each). The grid:
// x0, y0, x1, y1, tile width, tile height, columns, rows. Per ROI D at
// +4D, one table of 4 words apart each: window columns, window rows,
// first column, first row, last column, last row (1-based tiles), the
// column and row spans twice, the window count. The corner tables (tile
// column per window at +256D, tile row at +512D) of the top-left,
// top-right, bottom-left and bottom-right tiles, the windows' widths and
// heights likewise; the ROI enables, regions (x0, y0, x1, y1, i32) and
// validation words.
constexpr uint32_t kTileOutSelect = 0x218, kDenseGrid = 0x22C, kRoiTables = 0x24C, kRoiTableStride = 16;
constexpr uint32_t kCornerColumns[4] = {0x2FC, 0xEFC, 0x1AFC, 0x26FC}, kCornerRows[4] = {0x6FC, 0x12FC, 0x1EFC, 0x2AFC};
constexpr uint32_t kWindowWidths = 0x32FC, kWindowHeights = 0x36FC, kColumnEntries = 64, kRowEntries = 128;
constexpr uint32_t kRoiEnables = 0x21C, kRoiRegions = 0x4024, kRoiValid = 0x4054, kMappedRois = 3;

// The grid's words in the header, its tile output select 0.
void DenseGridStore(_FE_3A_Stats_Ridez& h, const sDenseGrid& g);
// After an AF collection on a changed grid: the enables copied to the
// validation words, then ROIs 0-2 (5 x 3, 4 x 4 and 4 x 4 windows) clipped
// to `bounds` (the dense AF region) and mapped onto the header's grid, their
// tables written. A ROI left empty, or too small to split, is logged from
// `debug` 20 and fails: ROI 0 clears its own enable, ROI 1 those of 0 and
// 1, ROI 2 all four.
void AfRoisMap(const sStatRegion& bounds, _FE_3A_Stats_Ridez& h, uint64_t channel, int debug);

// The single-grid tile mode over a region: edges to multiples of 4, 8-pixel
// tiles (64 columns above 511 pixels, 128 rows above 1023).
sDenseGrid SingleAFTile(const sStatRegion& region);

// The four band-pass filters' gain ranges for a frame gain: the first range
// holding it, else 0, then the next three (at most 7).
struct sGainRange {
    uint32_t minimum, maximum;
};
void AFGainRanges(uint32_t gain, const sGainRange* ranges, uint32_t out[kBandPassFilters]);

}  // namespace festat
