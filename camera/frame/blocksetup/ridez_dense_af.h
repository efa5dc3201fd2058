// The AF tile grids of a front-end statistics unit and the mapping of the
// AF regions of interest onto the dense grid. The plain grid covers a
// rectangle with tiles of at least 8 pixels; the dense grid widens its
// region until the tile sizes divide it, at most 64 columns and 128 rows;
// each ROI's tile range is grown to split into equal sub-windows whose
// corner tiles and pixel sizes the unit's header carries to the host. All
// coordinates are decimated statistics coordinates; the header or driver
// of a unit may be absent, and what is absent is skipped.
#pragma once
#include <stdint.h>

#include "camera/frame/blocksetup/algo_stat_windows.h"
#include "camera/frame/blocksetup/af_roi.h"

namespace denseaf {

// Header places of the AF tile fields.
constexpr uint32_t kPlainGrid = 0x208;   // u16 x, y, width, height
constexpr uint32_t kGridCounts = 0x210;  // u16 columns, rows
constexpr uint32_t kPlainCleared = 0x214, kOutSelect = 0x218;
constexpr uint32_t kDenseRect = 0x22C, kDenseTile = 0x23C, kDenseCounts = 0x244;
constexpr uint32_t kRoiCols = 0x24C, kRoiRows = 0x25C, kRoiFirstCol = 0x26C, kRoiFirstRow = 0x27C, kRoiLastCol = 0x28C,
                   kRoiLastRow = 0x29C, kRoiColSpan = 0x2AC, kRoiRowSpan = 0x2BC, kRoiColSpan2 = 0x2CC,
                   kRoiRowSpan2 = 0x2DC, kRoiCount = 0x2EC;
// Sub-window tables: per ROI 64 column entries (256 bytes) and 128 row
// entries (512 bytes) for each corner, then the widths and heights.
constexpr uint32_t kTopLeft[2] = {0x2FC, 0x6FC}, kTopRight[2] = {0xEFC, 0x12FC}, kBottomLeft[2] = {0x1AFC, 0x1EFC},
                   kBottomRight[2] = {0x26FC, 0x2AFC}, kSubSize[2] = {0x32FC, 0x36FC};
constexpr uint32_t kColTable = 256, kRowTable = 512;
// The last regular section (offset, size) and the three AF output sections.
constexpr uint32_t kLastSection = 0x3FD0, kAfSections[3] = {0x3FE0, 0x3FF0, 0x4000};
constexpr uint32_t kTileBytes[3] = {40, 56, 36};
constexpr uint32_t kMaxColumns = 64, kMaxRows = 128;

// near4: the nearest multiple of 4, halves up.
constexpr int32_t Near4(int32_t v) { return (v + 2) / 4 * 4; }

// The statistics input window (sx, sy, ex, ey) of a unit: its AF tile
// region (component 15) inside the crop, decimated, each edge rounded
// down to 4, the right and bottom edges at least 8.
ridez::sRoiRegion StatsInput(const sAlgoControlStatUnit& u);

// The plain grid over `region` (low 16 bits of each corner).
void ConfigAFTile(statwin::sUnit& t, const statwin::sRegion& region, bool integral);
// The dense grid over `region`, its bottom at most `maxRow`.
void ConfigDenseAFTile(statwin::sUnit& t, const statwin::sRegion& region, uint32_t maxRow);

// The AF post's tables of the grid the frame's header describes.
void DenseAfTablesFill(sAlgoControlStatUnit& u, const _FE_3A_Stats_Ridez& h);

// What a ROI mapping works on: the unit's state and header (the frame's
// copy), the statistics input window, the channel and debug level for the
// warnings.
struct sRoiTarget {
    uint64_t channel;
    sAlgoControlStatUnit& u;
    _FE_3A_Stats_Ridez& h;
    ridez::sRoiRegion window;
    int debug;
};
// Maps ROI `roi` (0-3) onto the dense grid as `cols` x `rows` sub-windows;
// the region is clipped and made relative to the window in place. An
// empty one is logged and its validation word cleared.
void MapAFRoi2DenseAFTileGrid(const sRoiTarget& t, uint16_t roi, ridez::sRoiRegion& region, uint16_t cols,
                              uint16_t rows);

}  // namespace denseaf
