// The dense AF tile grid's arithmetic: a grid of at most 64 x 128 tiles
// aligned over a region, the regions of interest mapped onto it as a fixed
// number of windows of whole tiles, the single-grid tile mode, and the
// gain ranges of the AF band-pass filters. Every loop is bounded (9 or 10
// rounds) and every table holds at most 64 columns and 128 rows.
#pragma once
#include <stdint.h>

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
