/*
 * Lays AF tile grids over a region and maps ROIs onto the dense one, in integer arithmetic.
 * ConfigDenseAFTile widens each axis, picks a tile size and stores the grid in the unit, its
 * header and its driver. DenseAfTablesFill turns the header's words into tile positions, and
 * MapAFRoi2DenseAFTileGrid reads both the header and those positions, so they must describe the
 * same grid and be filled in this order. ROI tile numbers count from 1, with 0 for an empty entry,
 * while the position tables are indexed from 0.
 */
#include "camera/frame/blocksetup/ridez_dense_af.h"

#include <string.h>

#include <initializer_list>

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/foundation/records/stats_header.h"

namespace denseaf {
namespace {

constexpr uint32_t kWidenSteps = 9, kGrowSteps = 10;
constexpr uint32_t kMinTile = 8, kAlign = 64;
// Coordinates past this (far beyond the block's 13 bits) count as it, so
// that the arithmetic stays inside 32 bits.
constexpr uint32_t kMaxCoord = 1u << 30;
constexpr uint32_t kPlainTiles = kMaxColumns * kMaxRows;

constexpr uint32_t Up64(uint32_t v) { return (v + kAlign - 1) & ~(kAlign - 1); }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

// The three AF output sections behind the last regular one, for `tiles`.
void Sections(_FE_3A_Stats_Ridez& h, uint32_t tiles) {
    // The last regular section's offset and size must already be in the header. If it ends at
    // 1024, 10 tiles give sizes 400, 560 and 360 at offsets 1024, 1472 and 2048: sizes stay exact,
    // only offsets are rounded.
    uint32_t at = Up64(h.u32(kLastSection) + h.u32(kLastSection + 4));
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t size = tiles * kTileBytes[k];
        h.u32(kAfSections[k], at);
        h.u32(kAfSections[k] + 4, size);
        at = Up64(at + size);
    }
}

// One axis of the dense grid: the region's edges, widened inside the
// window's limits until the span suits the tile size.
struct sAxis {
    int32_t start, end, low, high;
    int32_t Span() const { return end - start; }
    // The span grows by 2, or by 1 once one side has met its limit. An edge that starts outside
    // low..high is pulled back to it by the first call, so the span can also shrink.
    void Widen() {
        end = Min(end + 1, high);
        start = Max(start - 1, low);
    }
};

// Both edges arrive as multiples of 4, so two steps are enough when neither side is blocked:
// 100..200 becomes 98..202, a span of 104. With both sides at their limits the span stays as it
// is.
void WidenToEight(sAxis& a) {
    for (uint32_t i = 0; i < kWidenSteps && a.Span() % 8 != 0; ++i) a.Widen();
}

// The tile size of an axis that takes at most `tiles` tiles.
int32_t TileSize(sAxis& a, int32_t tiles) {
    if (a.Span() / 8 < tiles + 1) return kMinTile;
    if (a.Span() % tiles == 0) return a.Span() / tiles;
    int32_t c = tiles, q = 0;
    // Widens until the tile count divides the span: 632 pixels for 64 tiles reach 640 in the
    // fourth step, and q is 10. If no step divides evenly, the last rounded-down quotient is used
    // and FitTiles corrects the count.
    for (uint32_t i = 0; i < kWidenSteps; ++i) {
        a.Widen();
        q = a.Span() / c;
        if (q < 8) c = Min(a.Span() / 8, tiles);
        if (c <= 0 || a.Span() % c == 0) break;
    }
    return Max(q, kMinTile);
}

// Grows the tile size until the span holds at most `tiles` tiles.
int32_t FitTiles(int32_t span, int32_t& size, int32_t tiles) {
    // Rounding to 4 can lower the size and so raise the count: size 9 rounds to 8, which puts 75
    // tiles into 600 pixels, so size goes to 10, the tile to 12 and the count to 50. A size of at
    // least 8, as TileSize returns, keeps the divisor above 0.
    int32_t tile = Near4(size);
    for (uint32_t i = 0; i < kWidenSteps && span / tile > tiles; ++i) tile = Near4(++size);
    return tile;
}

uint32_t Count(int32_t span, int32_t tile, uint32_t cap) {
    if (span <= 0 || tile <= 0) return 0;
    const uint32_t n = static_cast<uint32_t>(span / tile);
    // The tables are sized for the caps.
    return n < cap ? n : cap;
}

// A ROI's first and last tile on one axis, grown until the range splits
// into `parts` equal parts of at least 3 tiles, inside 1..limit.
void GrowRange(int32_t& first, int32_t& last, int32_t parts, int32_t limit) {
    // Odd steps extend the end, even ones the start, and a step against a limit changes nothing.
    // For 3 parts, 5..11 becomes 5..12 and then 4..12, whose 9 tiles split evenly. After ten steps
    // the range is left as it is, so Lists can be handed a remainder.
    for (uint32_t step = 1; step <= kGrowSteps; ++step) {
        const int32_t n = last - first + 1;
        if (n % parts == 0 && n >= 3 * parts) return;
        if (step % 2) last = Min(last + 1, limit);
        else first = Max(first - 1, 1);
    }
}

// Starts first, first + step, ... up to last; ends one tile short of the
// next start; an end list longer than `parts` gives its last entry to the
// entry before it, so that the last part reaches the range's end.
template <uint32_t N>
void Lists(int32_t first, int32_t last, int32_t step, uint32_t parts, uint8_t (&start)[N], uint32_t& starts,
           uint8_t (&end)[N], uint32_t& ends) {
    // For 1..8 in steps of 2 and 3 parts, the starts are 1, 3, 5, 7 and the ends 2, 4, 6, 8; the
    // third end then becomes 8, so part 3 covers 5..8. Tile numbers reach 128 at most and fit the
    // bytes.
    memset(start, 0, N), memset(end, 0, N);
    starts = ends = 0;
    for (int32_t v = first; v <= last && starts < N; v += step) start[starts++] = static_cast<uint8_t>(v);
    for (int32_t v = first + step - 1; v <= last && ends < N; v += step) end[ends++] = static_cast<uint8_t>(v);
    if (ends > parts && ends >= 2) end[ends - 2] = end[ends - 1];
}

// Clears one ROI's slot in the tables of all four corners, so that a mapping with fewer
// sub-windows keeps no corners of an earlier one.
void CornerTables(_FE_3A_Stats_Ridez& h, uint32_t roi) {
    for (const uint32_t* at : {kTopLeft, kTopRight, kBottomLeft, kBottomRight}) {
        memset(h.bytes + at[0] + kColTable * roi, 0, kColTable);
        memset(h.bytes + at[1] + kRowTable * roi, 0, kRowTable);
    }
}

void Corner(_FE_3A_Stats_Ridez& h, const uint32_t at[2], uint32_t roi, uint32_t k, uint32_t col, uint32_t row) {
    h.u32(at[0] + kColTable * roi + 4 * k, col);
    h.u32(at[1] + kRowTable * roi + 4 * k, row);
}

void RoiWords(_FE_3A_Stats_Ridez& h, uint32_t roi, const sAlgoControlStatUnit::sAfRoiGrid& g) {
    // Offsets and values are paired by index, so both lists must keep the same order and length.
    const uint32_t at[] = {kRoiCols,    kRoiRows,    kRoiFirstCol, kRoiFirstRow, kRoiLastCol, kRoiLastRow,
                           kRoiColSpan, kRoiRowSpan, kRoiColSpan2, kRoiRowSpan2, kRoiCount};
    const int32_t v[] = {static_cast<int32_t>(g.cols),
                         static_cast<int32_t>(g.rows),
                         g.firstCol,
                         g.firstRow,
                         g.lastCol,
                         g.lastRow,
                         g.colSpan,
                         g.rowSpan,
                         g.colSpan,
                         g.rowSpan,
                         static_cast<int32_t>(g.count)};
    for (uint32_t i = 0; i < sizeof at / sizeof at[0]; ++i) h.u32(at[i] + 4 * roi, static_cast<uint32_t>(v[i]));
}

}  // namespace

ridez::sRoiRegion StatsInput(const sAlgoControlStatUnit& u) {
    // Capped before the narrowing cast, then shifted, then aligned: 930 at shift 1 gives 465 and
    // so 464.
    auto clip = [](int64_t v, uint8_t shift) {
        const uint32_t c = static_cast<uint32_t>(v < kMaxCoord ? v : kMaxCoord);
        return static_cast<int32_t>((c >> (shift & 31)) & ~3u);
    };
    auto start = [&](uint32_t at, uint32_t crop, uint8_t shift) {
        // Taken in 64 signed bits, so a region that starts before the crop gives 0 instead of
        // wrapping to a huge value.
        const int64_t s = int64_t{at} - crop;
        return clip(s > 0 ? s : 0, shift);
    };
    auto end = [&](uint32_t at, uint32_t size, uint32_t crop, uint32_t limit, uint8_t shift) {
        int64_t e = int64_t{at} + size - crop;
        // The minimum of 8 counts in pixels before the shift. The limit is applied after it, so a
        // crop narrower than 8 wins; a limit of 0 means none.
        if (e < 8) e = 8;
        if (limit && e > limit) e = limit;
        return clip(e, shift);
    };
    const sBTRect& r = u.region[15];
    return {start(r.x, u.crop.x, u.shiftX), start(r.y, u.crop.y, u.shiftY),
            end(r.x, r.width, u.crop.x, u.crop.width, u.shiftX), end(r.y, r.height, u.crop.y, u.crop.height, u.shiftY)};
}

void ConfigAFTile(statwin::sUnit& t, const statwin::sRegion& region, bool integral) {
    const uint16_t x = region.x0 & 0xFFFC, y = region.y0 & 0xFFFC;
    const uint16_t w = static_cast<uint16_t>(((region.x1 + 3) & 0xFFFC) - x);
    const uint16_t h = static_cast<uint16_t>(((region.y1 + 3) & 0xFFFC) - y);
    // 512 pixels hold exactly 64 tiles of 8, so from there on the column count stays and the tiles
    // grow; rows do the same from 1024.
    const uint16_t cols = w > 511 ? kMaxColumns : w / 8, rows = h > 1023 ? kMaxRows : h / 8;
    uint32_t mode = 0;
    if (t.h) {
        const uint16_t v[6] = {x, y, w, h, cols, rows};
        for (uint32_t i = 0; i < 6; ++i) t.h->u16(kPlainGrid + 2 * i, v[i]);
        memset(t.h->bytes + kPlainCleared, 0, 8);
        Sections(*t.h, kPlainTiles);
        mode = t.h->u32(kOutSelect);
    }
    if (!t.drv) return;
    // Tile sizes are cut to a multiple of 4, so the driver's region can end before the rectangle
    // in the header: a width of 1000 gives 64 tiles of 12 pixels, 768 in all. A side under 8 has
    // no tiles, and its size is 0 without a division.
    const uint32_t tw = cols ? (w / cols) & ~3u : 0, th = rows ? (h / rows) & ~3u : 0;
    t.drv->AFTileRegisonSet(x, y, x + tw * cols, y + th * rows);
    t.drv->AFTileIntervalSet(static_cast<uint16_t>(th), static_cast<uint16_t>(tw));
    t.drv->AFTileOutSelectSet(mode);
    t.drv->AFTileIntegralModeSet(mode, integral);
}

void ConfigDenseAFTile(statwin::sUnit& t, const statwin::sRegion& region, uint32_t maxRow) {
    // This window bounds the widening, so the unit must already hold the crop, shifts and region
    // 15 that apply now.
    const ridez::sRoiRegion in = StatsInput(t.u);
    auto edge = [](uint32_t v) { return Near4(static_cast<int32_t>(v < kMaxCoord ? v : kMaxCoord)); };
    sAxis ax{edge(region.x0), edge(region.x1), in.sx, in.ex};
    sAxis ay{edge(region.y0), edge(region.y1), in.sy, in.ey};
    WidenToEight(ax);
    int32_t cx = TileSize(ax, kMaxColumns);
    WidenToEight(ay);
    int32_t cy = TileSize(ay, kMaxRows);
    // The row limit cuts the bottom only after cy was chosen from the whole height.
    const int32_t bottom = Min(ay.end, static_cast<int32_t>(maxRow < kMaxCoord ? maxRow : kMaxCoord));
    const int32_t x0 = Near4(ax.start), y0 = Near4(ay.start), x1 = Near4(ax.end), y1 = Near4(bottom);
    const int32_t tw = FitTiles(x1 - x0, cx, kMaxColumns), th = FitTiles(y1 - y0, cy, kMaxRows);
    sAlgoControlStatUnit& u = t.u;
    u.denseTileWidth = static_cast<uint32_t>(tw), u.denseTileHeight = static_cast<uint32_t>(th);
    u.denseGridRect = {static_cast<uint32_t>(x0), static_cast<uint32_t>(y0), static_cast<uint32_t>(x1),
                       static_cast<uint32_t>(y1)};
    u.denseGridCols = Count(x1 - x0, tw, kMaxColumns), u.denseGridRows = Count(y1 - y0, th, kMaxRows);
    if (t.h) {
        const uint32_t v[8] = {u.denseGridRect.x0, u.denseGridRect.y0, u.denseGridRect.x1, u.denseGridRect.y1,
                               u.denseTileWidth,   u.denseTileHeight,  u.denseGridCols,    u.denseGridRows};
        // Eight words in a row: the rectangle, then the tile size at kDenseTile and the counts at
        // kDenseCounts, where DenseAfTablesFill and the ROI mapping read them.
        for (uint32_t i = 0; i < 8; ++i) t.h->u32(kDenseRect + 4 * i, v[i]);
        t.h->u16(kGridCounts, static_cast<uint16_t>(u.denseGridCols));
        t.h->u16(kGridCounts + 2, static_cast<uint16_t>(u.denseGridRows));
        t.h->u32(kOutSelect, 0);
        Sections(*t.h, u.denseGridCols * u.denseGridRows);
    }
    if (t.drv) {
        t.drv->AFTileRegisonSet(u.denseGridRect.x0, u.denseGridRect.y0, u.denseGridRect.x1, u.denseGridRect.y1);
        t.drv->AFTileIntervalSet(static_cast<uint16_t>(th), static_cast<uint16_t>(tw));
        t.drv->AFTileOutSelectSet(0);
        t.drv->AFTileIntegralModeSet(0, true);
    }
    u.denseGridConfigured = 1;
    u.denseAfChanged = 1;
}

// Stores the left edge of each column and the top edge of each row: from 16 with tiles of 12 they
// are 16, 28, 40. Filling ends at the first start past the rectangle, and the remaining entries
// stay 0.
void DenseAfTablesFill(sAlgoControlStatUnit& u, const _FE_3A_Stats_Ridez& h) {
    memset(u.denseAfX, 0, sizeof u.denseAfX), memset(u.denseAfY, 0, sizeof u.denseAfY);
    const int32_t x0 = static_cast<int32_t>(h.u32(kDenseRect)), y0 = static_cast<int32_t>(h.u32(kDenseRect + 4));
    const int32_t x1 = static_cast<int32_t>(h.u32(kDenseRect + 8)), y1 = static_cast<int32_t>(h.u32(kDenseRect + 12));
    const int32_t tw = static_cast<int32_t>(h.u32(kDenseTile)), th = static_cast<int32_t>(h.u32(kDenseTile + 4));
    const uint32_t cols = h.u32(kDenseCounts), rows = h.u32(kDenseCounts + 4);
    // The header travels with the frame: counts past the tables' sizes
    // fill what fits.
    for (uint32_t c = 0; c < cols && c < kMaxColumns && x0 + int64_t{tw} * c <= x1; ++c)
        u.denseAfX[c] = static_cast<int32_t>(x0 + int64_t{tw} * c);
    for (uint32_t r = 0; r < rows && r < kMaxRows && y0 + int64_t{th} * r <= y1; ++r)
        u.denseAfY[r] = static_cast<int32_t>(y0 + int64_t{th} * r);
}

void MapAFRoi2DenseAFTileGrid(const sRoiTarget& t, uint16_t roi, ridez::sRoiRegion& r, uint16_t cols, uint16_t rows) {
    if (roi >= sAlgoControlStatUnit::kAfRois) return;
    const ridez::sRoiRegion& in = t.window;
    r.sx = Max(in.sx, r.sx), r.sy = Max(in.sy, r.sy), r.ex = Min(r.ex, in.ex), r.ey = Min(r.ey, in.ey);
    _FE_3A_Stats_Ridez& h = t.h;
    if (r.sx >= r.ex || r.sy >= r.ey) {
        if (t.debug >= kDbgLevelWarning) ridez::InvalidAfRoiLog(t.channel, ridez::AfRoiName(roi), in, r);
        h.u32(ridez::kRoiValidAt + 4 * roi, 0);
        return;
    }
    r.sx -= in.sx, r.ex -= in.sx, r.sy -= in.sy, r.ey -= in.sy;
    const int32_t tw = static_cast<int32_t>(h.u32(kDenseTile)), th = static_cast<int32_t>(h.u32(kDenseTile + 4));
    const uint32_t cg = h.u32(kDenseCounts), rg = h.u32(kDenseCounts + 4);
    // No grid (or one past the tables) and no sub-windows: nothing to map.
    if (tw <= 0 || th <= 0 || !cg || !rg || cg > kMaxColumns || rg > kMaxRows || !cols || !rows ||
        uint32_t{cols} * rows > kMaxColumns)
        return;
    // The window may reach past the grid: a ROI is measured by the grid's
    // tiles only, and one beside the grid by none.
    const int32_t firstCol = r.sx / tw + 1, firstRow = r.sy / th + 1;
    if (firstCol > static_cast<int32_t>(cg) || firstRow > static_cast<int32_t>(rg)) {
        h.u32(ridez::kRoiValidAt + 4 * roi, 0);
        return;
    }
    sAlgoControlStatUnit::sAfRoiGrid& g = t.u.afRoi[roi];
    g.cols = cols, g.rows = rows, g.count = uint32_t{cols} * rows;
    // The first tile may be covered in part, but the last must end inside the ROI: with tiles of
    // 12, 100..200 gives tiles 9..16. A ROI within one tile, such as 100..104, gives 9..8, a count
    // of 0 that GrowRange then enlarges.
    g.firstCol = firstCol, g.lastCol = Min(r.ex / tw, static_cast<int32_t>(cg));
    g.firstRow = firstRow, g.lastRow = Min(r.ey / th, static_cast<int32_t>(rg));
    GrowRange(g.firstCol, g.lastCol, cols, static_cast<int32_t>(cg));
    GrowRange(g.firstRow, g.lastRow, rows, static_cast<int32_t>(rg));
    g.colSpan = g.lastCol - g.firstCol, g.rowSpan = g.lastRow - g.firstRow;
    // A part is a whole share of the range's tiles, at least one tile.
    g.colStep = Max((g.colSpan + 1) / cols, 1), g.rowStep = Max((g.rowSpan + 1) / rows, 1);
    Lists(g.firstCol, g.lastCol, g.colStep, cols, g.colStart, g.colStarts, g.colEnd, g.colEnds);
    Lists(g.firstRow, g.lastRow, g.rowStep, rows, g.rowStart, g.rowStarts, g.rowEnd, g.rowEnds);
    CornerTables(h, roi);
    for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t col = 0; col < cols; ++col) {
            // Sub-windows are numbered row by row; the check on cols * rows above keeps k below
            // 64, inside the ROI's slot of each table.
            const uint32_t k = row * cols + col;
            const uint32_t c0 = g.colStart[col], c1 = g.colEnd[col], r0 = g.rowStart[row], r1 = g.rowEnd[row];
            Corner(h, kTopLeft, roi, k, c0, r0);
            Corner(h, kTopRight, roi, k, c1, r0);
            Corner(h, kBottomLeft, roi, k, c0, r1);
            Corner(h, kBottomRight, roi, k, c1, r1);
            // A corner left empty (the range ran out) counts as tile 1.
            const uint32_t i0 = c0 ? c0 - 1 : 0, i1 = c1 ? c1 - 1 : 0, j0 = r0 ? r0 - 1 : 0, j1 = r1 ? r1 - 1 : 0;
            // Measured from the first tile's left edge to the last one's right edge: tiles 4..6 of
            // width 12 start 24 apart, which makes 36. The positions must come from a
            // DenseAfTablesFill run on this header.
            const int64_t w = int64_t{tw} + t.u.denseAfX[i1] - t.u.denseAfX[i0];
            const int64_t ht = int64_t{th} + t.u.denseAfY[j1] - t.u.denseAfY[j0];
            h.u32(kSubSize[0] + kColTable * roi + 4 * k, static_cast<uint32_t>(w));
            h.u32(kSubSize[1] + kRowTable * roi + 4 * k, static_cast<uint32_t>(ht));
        }
    }
    RoiWords(h, roi, g);
}

}  // namespace denseaf
