#include "camera/frame/stats/af_tiles.h"

#include <string.h>

#include "framework/log/logger.h"
#include "framework/object/dbg_base.h"

namespace festat {

namespace {

constexpr uint32_t kMinTile = 8, kAlignRounds = 10, kGrowRounds = 9, kBalanceRounds = 10, kMinTilesPerWindow = 3;

struct sAxis {
    uint32_t start, end, tile;
};

void Widen(uint32_t& start, uint32_t& end, uint32_t lo, uint32_t hi) {
    end = end < hi ? end + 1 : hi;
    start = start > lo ? start - 1 : lo;
}

// One axis: aligned to a multiple of 8 wide, then the tile size for at
// most `cells` tiles.
sAxis AlignAxis(uint32_t start, uint32_t end, uint32_t lo, uint32_t hi, uint32_t cells) {
    sAxis a{Round4(start), Round4(end), kMinTile};
    for (uint32_t n = 0; n < kAlignRounds && a.end > a.start && (a.end - a.start) % 8; ++n)
        Widen(a.start, a.end, lo, hi);
    uint32_t span = a.end > a.start ? a.end - a.start : 0;
    if (span / 8 <= cells) return a;
    if (span % cells == 0) return a.tile = span / cells, a;
    uint32_t divisor = cells;
    for (uint32_t n = 0; n < kAlignRounds; ++n) {
        Widen(a.start, a.end, lo, hi);
        span = a.end - a.start;
        if (span / divisor < kMinTile) divisor = span / 8 < cells ? span / 8 : cells;
        if (divisor && span % divisor == 0) break;
    }
    const uint32_t t = divisor ? span / divisor : kMinTile;
    a.tile = t > kMinTile ? t : kMinTile;
    return a;
}

// Rounded tile sizes, grown (before rounding) while the axis holds more
// cells than the grid.
void Fit(uint32_t start, uint32_t end, uint32_t& tile, uint32_t& count, uint32_t cells) {
    const uint32_t span = end > start ? end - start : 0;
    uint32_t raw = tile;
    tile = Round4(raw);
    count = tile ? span / tile : 0;
    for (uint32_t n = 0; n < kGrowRounds && count > cells; ++n) {
        tile = Round4(++raw);
        count = tile ? span / tile : 0;
    }
}

// One axis of an ROI's windows.
void Balance(uint32_t& first, uint32_t& last, uint32_t windows, uint32_t cells) {
    for (uint32_t n = 1; n <= kBalanceRounds; ++n) {
        const uint32_t span = last >= first ? last - first + 1 : 0;
        if (windows && span % windows == 0 && span / windows >= kMinTilesPerWindow) return;
        if (n % 2) {
            if (last < cells) ++last;
        } else if (first > 1) {
            --first;
        }
    }
}

uint32_t Max(uint32_t a, uint32_t b) { return a > b ? a : b; }
uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

constexpr uint32_t kWindowColumns[kMappedRois] = {5, 4, 4}, kWindowRows[kMappedRois] = {3, 4, 4};
// ROI k failing clears the enables of ROIs 0 .. kCleared[k] - 1.
constexpr uint32_t kCleared[kMappedRois] = {1, 2, 4};

// Window c of `windows` on one axis: its first and last tile. The last
// window ends at the last whole step the span holds.
void WindowTiles(uint32_t first, uint32_t last, uint32_t step, uint32_t windows, uint32_t c, uint32_t& a, uint32_t& b) {
    a = first + c * step, b = a + step - 1;
    const uint32_t ends = (last - first + 1) / step;
    if (c + 1 == windows && ends > windows) b = first + ends * step - 1;
}

sStatRegion RoiRegion(const _FE_3A_Stats_Ridez& h, uint32_t k) {
    uint32_t v[4];
    for (uint32_t i = 0; i < 4; ++i) {
        const auto w = static_cast<int32_t>(h.u32(kRoiRegions + 16 * k + 4 * i));
        v[i] = w > 0 ? static_cast<uint32_t>(w) : 0;
    }
    return {v[0], v[1], v[2], v[3]};
}

sDenseGrid GridOf(const _FE_3A_Stats_Ridez& h) {
    uint32_t v[8];
    for (uint32_t i = 0; i < 8; ++i) v[i] = h.u32(kDenseGrid + 4 * i);
    return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
}

void RoiTablesWrite(_FE_3A_Stats_Ridez& h, const sDenseGrid& g, const sRoiGrid& m, uint32_t d) {
    const uint32_t nc = kWindowColumns[d], nr = kWindowRows[d];
    const uint32_t spanC = m.lastC - m.firstC, spanR = m.lastR - m.firstR;
    const uint32_t words[11] = {nc, nr, m.firstC, m.firstR, m.lastC, m.lastR, spanC, spanR, spanC, spanR, nc * nr};
    for (uint32_t i = 0; i < 11; ++i) h.u32(kRoiTables + kRoiTableStride * i + 4 * d, words[i]);
    for (uint32_t j = 0; j < 4; ++j) {
        memset(h.bytes + kCornerColumns[j] + 4 * kColumnEntries * d, 0, 4 * kColumnEntries);
        memset(h.bytes + kCornerRows[j] + 4 * kRowEntries * d, 0, 4 * kRowEntries);
    }
    memset(h.bytes + kWindowWidths + 4 * kColumnEntries * d, 0, 4 * kColumnEntries);
    memset(h.bytes + kWindowHeights + 4 * kRowEntries * d, 0, 4 * kRowEntries);
    for (uint32_t r = 0; r < nr; ++r)
        for (uint32_t c = 0; c < nc; ++c) {
            uint32_t c0, c1, r0, r1;
            WindowTiles(m.firstC, m.lastC, m.stepC, nc, c, c0, c1);
            WindowTiles(m.firstR, m.lastR, m.stepR, nr, r, r0, r1);
            const uint32_t k = r * nc + c, col = 4 * kColumnEntries * d + 4 * k, row = 4 * kRowEntries * d + 4 * k;
            const uint32_t cols[4] = {c0, c1, c0, c1}, rows[4] = {r0, r0, r1, r1};
            for (uint32_t j = 0; j < 4; ++j)
                h.u32(kCornerColumns[j] + col, cols[j]), h.u32(kCornerRows[j] + row, rows[j]);
            // Whole tiles: the last tile's start less the first's, and one tile.
            h.u32(kWindowWidths + col, g.tileW * (c1 - c0 + 1));
            h.u32(kWindowHeights + row, g.tileH * (r1 - r0 + 1));
        }
}

void InvalidRoiLog(uint64_t channel, uint32_t k, const sStatRegion& in, const sStatRegion& r) {
    static constexpr const char* kNames[kMappedRois] = {"DEFAULT", "FD", "TTF"};
    const auto c = static_cast<unsigned long>(channel);
    auto i = [](uint32_t v) { return static_cast<int>(v); };
    CLogger::Print("WRN: CH[%lu]invalidAFTileROI[%s]: statIn[sx,sy,ex,ey]=[%d,%d,%d,%d]\n", c, kNames[k], i(in.x0),
                   i(in.y0), i(in.x1), i(in.y1));
    CLogger::Print("WRN: CH[%lu]invalidAFTileROI[%s]: afROI [sx,sy,ex,ey]=[%d,%d,%d,%d]\n", c, kNames[k], i(r.x0),
                   i(r.y0), i(r.x1), i(r.y1));
}

}  // namespace

void DenseGridStore(_FE_3A_Stats_Ridez& h, const sDenseGrid& g) {
    const uint32_t v[8] = {g.x0, g.y0, g.x1, g.y1, g.tileW, g.tileH, g.columns, g.rows};
    for (uint32_t i = 0; i < 8; ++i) h.u32(kDenseGrid + 4 * i, v[i]);
    h.u32(kTileOutSelect, 0);
}

void AfRoisMap(const sStatRegion& bounds, _FE_3A_Stats_Ridez& h, uint64_t channel, int debug) {
    const sDenseGrid g = GridOf(h);
    for (uint32_t k = 0; k < 4; ++k) h.u32(kRoiValid + 4 * k, h.u32(kRoiEnables + 4 * k));
    for (uint32_t k = 0; k < kMappedRois; ++k) {
        if (h.u32(kRoiEnables + 4 * k) != 1) continue;
        sStatRegion r = RoiRegion(h, k);
        r = {Max(r.x0, bounds.x0), Max(r.y0, bounds.y0), Min(r.x1, bounds.x1), Min(r.y1, bounds.y1)};
        const sRoiGrid m =
            r.x0 < r.x1 && r.y0 < r.y1 ? MapRoiToGrid(g, r, kWindowColumns[k], kWindowRows[k]) : sRoiGrid{};
        // A span under one tile a window has no windows to score.
        if (m.valid && m.stepC && m.stepR) {
            RoiTablesWrite(h, g, m, k);
            continue;
        }
        if (debug >= kDbgLevelWarning) InvalidRoiLog(channel, k, bounds, r);
        h.u32(kRoiValid + 4 * k, 0);
        for (uint32_t j = 0; j < kCleared[k]; ++j) h.u32(kRoiEnables + 4 * j, 0);
    }
}

uint32_t Round4(uint32_t v) { return (v + 2) / 4 * 4; }

sDenseGrid DenseAFGridAlign(const sStatRegion& region, const sStatRegion& bounds, uint32_t yLimit) {
    const sAxis x = AlignAxis(region.x0, region.x1, bounds.x0, bounds.x1, kGridColumns);
    const sAxis y = AlignAxis(region.y0, region.y1, bounds.y0, bounds.y1, kGridRows);
    sDenseGrid g{Round4(x.start), Round4(y.start), Round4(x.end), Round4(Min(y.end, yLimit)), x.tile, y.tile, 0, 0};
    Fit(g.x0, g.x1, g.tileW, g.columns, kGridColumns);
    Fit(g.y0, g.y1, g.tileH, g.rows, kGridRows);
    return g;
}

sRoiGrid MapRoiToGrid(const sDenseGrid& g, const sStatRegion& roi, uint32_t columns, uint32_t rows) {
    sRoiGrid m{};
    const uint32_t x0 = Max(roi.x0, g.x0), y0 = Max(roi.y0, g.y0), x1 = Min(roi.x1, g.x1), y1 = Min(roi.y1, g.y1);
    if (x0 >= x1 || y0 >= y1 || !g.tileW || !g.tileH || !columns || !rows) return m;
    m.firstC = (x0 - g.x0) / g.tileW + 1, m.lastC = (x1 - g.x0) / g.tileW;
    m.firstR = (y0 - g.y0) / g.tileH + 1, m.lastR = (y1 - g.y0) / g.tileH;
    Balance(m.firstC, m.lastC, columns, g.columns);
    Balance(m.firstR, m.lastR, rows, g.rows);
    m.stepC = m.lastC >= m.firstC ? (m.lastC - m.firstC + 1) / columns : 0;
    m.stepR = m.lastR >= m.firstR ? (m.lastR - m.firstR + 1) / rows : 0;
    m.valid = true;
    return m;
}

sDenseGrid SingleAFTile(const sStatRegion& region) {
    sDenseGrid g{region.x0 & ~3u, region.y0 & ~3u, (region.x1 + 3) & ~3u, (region.y1 + 3) & ~3u, 0, 0, 0, 0};
    const uint32_t w = g.x1 > g.x0 ? g.x1 - g.x0 : 0, h = g.y1 > g.y0 ? g.y1 - g.y0 : 0;
    g.columns = w > 511 ? kGridColumns : w / kMinTile;
    g.rows = h > 1023 ? kGridRows : h / kMinTile;
    // A region under one tile has no tiles (no division by 0).
    g.tileW = g.columns ? (w / g.columns) & ~3u : 0;
    g.tileH = g.rows ? (h / g.rows) & ~3u : 0;
    return g;
}

void AFGainRanges(uint32_t gain, const sGainRange* ranges, uint32_t out[kBandPassFilters]) {
    uint32_t k = 0;
    for (uint32_t i = 0; ranges && i < kGainRanges; ++i)
        if (ranges[i].minimum <= gain && gain <= ranges[i].maximum) {
            k = i;
            break;
        }
    out[0] = k;
    out[1] = k >= 6 ? 7 : k + 1;
    out[2] = out[1] < 6 ? out[1] + 1 : 7;
    out[3] = out[2] < 6 ? out[2] + 1 : 7;
}

}  // namespace festat
