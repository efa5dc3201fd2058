/*
 * Divides a region of interest into tiles built from the sensor's focus cells, hands out chunks of
 * them for processing and merges the results back. Region::set stores the tiling from GetTiling;
 * getNextChunk then walks it in overlapping column ranges through cursor, and update takes a
 * finished work item, keeps the part GetValidUpdateSubset selects and refreshes the aggregate.
 * applyDefocus, findMostInFocus and info work on the stored tile results. The overlap and the
 * trimming both come from windowMargin and have to agree, or gaps open between chunks.
 */
#include "camera/algorithms/pdaf/pdaf_region.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/device/le_bytes.h"
#include "framework/log/logger.h"

namespace PDAF {
namespace {

using PixelEngine::TileResult;
namespace ctx = PixelEngine::ctx;
namespace out = PixelEngine::out;

int32_t imin(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t imax(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t ceilDiv(int32_t a, int32_t b) { return b > 0 ? (a + b - 1) / b : 0; }

// The merge windows' size and the chunk overlap they need.
void windowMargin(int32_t w0, int32_t w1, int32_t neighbourhood, int32_t& k, int32_t& o) {
    // k is the larger window side, at least 1, and o the tiles lost at a cut edge: k - 1, or half
    // the neighbourhood if that is at least k. Windows of 3 and 2 give o = 2 without a
    // neighbourhood and o = 4 with one of 9.
    k = imax(imax(w0, w1), 1);
    const int32_t n = neighbourhood != 0 ? (neighbourhood - 1) / 2 : -1;
    o = neighbourhood != 0 && n >= k ? n : k - 1;
}

Rect intersect(const Rect& a, const Rect& b) {
    const int32_t x0 = imax(a.x, b.x), y0 = imax(a.y, b.y);
    const int32_t x1 = imin(a.x + a.w, b.x + b.w), y1 = imin(a.y + a.h, b.y + b.h);
    // Rects that are disjoint or only touch give a zero size at a's origin, so callers have to
    // test the size.
    if (x1 <= x0 || y1 <= y0) return {a.x, a.y, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

// Runs from 1 to 7, which keeps 8 minus the class positive where findMostInFocus takes its root.
int32_t weightClass(uint32_t w) {
    return w < 500 ? 1 : w < 1000 ? 2 : w < 5000 ? 3 : w < 10000 ? 4 : w < 50000 ? 5 : w < 100000 ? 6 : 7;
}

// Maps a map weight to 0 to 32, with a ramp between 16 and 47: 40 gives 24, and 48 or more counts
// as full.
int32_t coverageOf(uint8_t v) { return v < 16 ? 0 : v <= 47 ? v - 16 : 32; }

}  // namespace

const char* RoiTypeName(uint8_t type) {
    switch (type) {
        case ROI_NOT_SET: return "NOTSET";
        case ROI_DEFAULT: return "DEFAULT";
        case ROI_HUMAN_FACE: return "HUMAN_FACE";
        case ROI_HUMAN: return "HUMAN";
        case ROI_PET: return "PET";
        case ROI_SALIENCY: return "SALIENCY";
        default: return "TAP";
    }
}

bool GetTiling(const Sensor& sensor, const FocusTuning& tuning, const Rect& bounds, const Rect& roi, int maxTiles,
               Rect& outRect, Vector2& tiles, Vector2& tileSize) {
    // True means there is no tiling. The outputs are cleared first so that the early returns leave
    // zero tiles.
    tiles = tileSize = {0, 0};
    outRect = {};
    if (!sensor.descr) return true;
    const Grid& g = sensor.descr->focusGrid;
    const int32_t bw = g.dx, bh = g.dy;
    if (bw < 1 || bh < 1 || g.nx < 2 || g.ny < 2) return true;
    // A region holds 128 tiles, a focus map's grid 512 cells.
    maxTiles = maxTiles < 1 ? 1 : maxTiles > kMaxGridTiles ? kMaxGridTiles : maxTiles;
    // The region grows by about half a cell on each side before it is clipped and snapped: x = 100
    // and w = 50 with cells of 16 become 92 and 65.
    const int32_t x0 = roi.x - bw / 2, y0 = roi.y - bh / 2;
    const Rect grown = {x0, y0, roi.w + bw - 1, roi.h + bh - 1};
    const Rect r = grown.w > 0 && grown.h > 0 ? intersect(grown, bounds) : Rect{x0, y0, 0, 0};
    int sx0 = r.x, sy0 = r.y, sx1 = r.x + r.w, sy1 = r.y + r.h;
    if (r.w <= 0 || r.h <= 0 || Grid::SnapRect(g, sx0, sy0, sx1, sy1)) return true;
    outRect = {sx0, sy0, sx1 - sx0, sy1 - sy0};
    const int32_t nbx = outRect.w / bw, nby = outRect.h / bh;
    if (nbx < 1 || nby < 1) return true;
    // The tuning gives the tile size in pixels, turned into whole cells here. Both sides then grow
    // together until the count fits: 40 x 30 cells with tiles of 2 give 300, tiles of 3 give 140
    // and tiles of 4 give 80, which satisfies a limit of 128. The loop ends because one tile
    // always fits.
    int32_t tx = imax(tuning.values[0] / bw, 1), ty = imax(tuning.values[1] / bh, 1);
    while (ceilDiv(nbx, tx) * ceilDiv(nby, ty) > maxTiles) ++tx, ++ty;
    tx = imin(tx, nbx);
    ty = imin(ty, nby);
    // A last column or row under 64 pixels is spread over the others.
    const int32_t cols = ceilDiv(nbx, tx), rows = ceilDiv(nby, ty);
    // With 42 cells of 16 pixels and tx = 10, the fifth column would be 32 pixels wide, so tx
    // becomes 42 / 4 rounded up, 11, and four columns remain. The count can only fall, so the tile
    // limit still holds.
    if ((nbx % tx) != 0 && (nbx % tx) * bw < 64 && cols >= 2) tx = ceilDiv(nbx, cols - 1);
    if ((nby % ty) != 0 && (nby % ty) * bh < 64 && rows >= 2) ty = ceilDiv(nby, rows - 1);
    // The last column or row may be smaller than tileSize; getSensorRectForTiles clips it.
    tiles = {ceilDiv(nbx, imax(tx, 1)), ceilDiv(nby, imax(ty, 1))};
    tileSize = {tx * bw, ty * bh};
    return false;
}

void GetNextChunk(const FocusTuning::Engine& e, const Vector2& tiles, int budget, int& cursor, int& first,
                  Vector2& size) {
    int32_t k, o;
    windowMargin(e.windowSize[0], e.windowSize[1], e.neighbourhood, k, o);
    // A budget outside 1 to kMaxTiles is replaced by kMaxTiles.
    if (budget < 1 || budget > Region::kMaxTiles) budget = Region::kMaxTiles;
    const int32_t nx = tiles.x, ny = tiles.y;
    int32_t c = ny > 0 ? budget / ny : 0;
    // Chunks take the full height, so the budget buys whole columns. At least 2 * o + 1 are taken
    // even beyond the budget, otherwise the cursor would not advance after stepping back by the
    // overlap.
    c = imin(imax(c, 2 * o + 1), nx);
    const int32_t start = imax(cursor, 0), end = start + c;
    int32_t last;
    if (end > nx) {
        // A chunk running past the end is moved back to finish at the last column, which keeps its
        // full width.
        first = imax(nx - c, 0);
        last = nx;
    } else {
        first = start;
        last = end;
    }
    // Stepping back 2 * o makes the trimmed chunks meet. With 20 columns, c = 10 and o = 2, the
    // chunks are 0 to 10, 6 to 16 and 10 to 20, of which columns 0 to 8, 8 to 14 and 12 to 20 are
    // kept. The cursor then returns to 0.
    cursor = end < nx ? last - 2 * o : 0;
    size = {imax(last - first, 0), ny};
}

void GetValidUpdateSubset(const uint8_t* u, const Vector2& regionTiles, Rect& local, Rect& global) {
    using camera_bytes::Arg;
    const uint8_t* c = u + update::kContext;
    const bool corr = Arg<uint32_t>(c, ctx::kCorrelationEnable) != 0;
    int32_t k, o;
    windowMargin(Arg<int32_t>(c, ctx::kWindowSize), Arg<int32_t>(c, ctx::kWindowSize + 4),
                 corr ? Arg<int16_t>(c, ctx::kNeighbourhood) : 0, k, o);
    const int32_t fx = Arg<int32_t>(u, update::kTiles), fy = Arg<int32_t>(u, update::kTiles + 4);
    const int32_t w = imax(Arg<int32_t>(u, update::kTiles + 8), 0), h = imax(Arg<int32_t>(u, update::kTiles + 12), 0);
    int32_t x0 = fx, y0 = fy, x1 = fx + w, y1 = fy + h;
    // Only edges inside the region are trimmed, since no neighbours exist beyond its border. A
    // chunk of 10 columns from column 6 of 20, with o = 2, keeps columns 8 to 14, so local.x is 2
    // and global.x is 8.
    if (o > 0) {
        if (fx > 0) x0 += o;
        if (fx + w < regionTiles.x) x1 -= o;
        if (fy > 0) y0 += o;
        if (fy + h < regionTiles.y) y1 -= o;
    }
    local = {x0 - fx, y0 - fy, imax(x1 - x0, 0), imax(y1 - y0, 0)};
    const int32_t gx0 = imax(x0, 0), gy0 = imax(y0, 0);
    const int32_t gx1 = imin(x1, regionTiles.x), gy1 = imin(y1, regionTiles.y);
    global = {gx0, gy0, imax(gx1 - gx0, 0), imax(gy1 - gy0, 0)};
    // Whatever the clamp to the region cut off at the start is also skipped in local, so both
    // rects still name the same tiles.
    local.x += gx0 - x0;
    local.y += gy0 - y0;
    local.w = imin(local.w, global.w);
    local.h = imin(local.h, global.h);
}

// ---- the region

void Region::detach() {
    scene = nullptr;
    attached = 0;
    index = -1;
    type = ROI_NOT_SET;
    enabled = 0;
    // The largest value stands until getNextChunk sets the age to 0.
    age = 0xFFFFFFFFu;
    roi = clip = tiled = {};
    tileSize = tiles = {};
    cursor = 0;
    aggregate = {};
    coverage = 0;
    flare = 0;
    memset(tile, 0, sizeof tile);
    memset(sortTable, 0, sizeof sortTable);
}

// Sets only the link to the owner; tiles and results are left as they are.
void Region::init(Scene* owner, int32_t i) {
    scene = owner;
    attached = 1;
    index = i;
}

void Region::deinit() {
    if (type != ROI_NOT_SET) unset();
    scene = nullptr;
    attached = 0;
    index = -1;
}

// Drops the tiling and the results but stays attached to its scene. Does nothing when no type is
// set.
void Region::unset() {
    if (type == ROI_NOT_SET) return;
    flare = 0;
    memset(sortTable, 0, sizeof sortTable);
    memset(tile, 0, sizeof tile);
    aggregate = {};
    age = 0xFFFFFFFFu;
    roi = clip = tiled = {};
    tileSize = tiles = {};
    cursor = 0;
    type = ROI_NOT_SET;
    enabled = 0;
}

void Region::clearResults() {
    aggregate = {};
    memset(sortTable, 0, sizeof sortTable);
    coverage = 0;
    flare = 0;
    for (Tile& t : tile) {
        const uint8_t a = t.active;
        t = {};
        // -1 marks a score or rank as absent, so findMostInFocus starts afresh instead of
        // smoothing with old values. The active flags survive because they belong to the tiling,
        // not to the results.
        t.focusScore = t.focusRank = -1.0f;
        t.active = a;
    }
}

bool Region::set(const Sensor& sensor, const FocusTuning& tuning, const Rect& newClip, const Rect& newRoi,
                 uint8_t newType, unsigned maxTiles) {
    Rect c = newClip;
    // An empty clip rect stands for the whole sensor area.
    if (c.w < 1 || c.h < 1) c = sensor.descr ? Rect{0, 0, sensor.descr->sizeX, sensor.descr->sizeY} : Rect{};
    Rect t;
    Vector2 n, size;
    const bool empty =
        GetTiling(sensor, tuning, c, newRoi, static_cast<int>(maxTiles < kMaxTiles ? maxTiles : kMaxTiles), t, n, size);
    // The old count has to be read before tiles is overwritten below. If the tiling shrinks, the
    // entries past the new end are cleared; the others keep their results.
    const int32_t count = n.x * n.y, old = tileCount();
    if (count < old && count != kMaxTiles)
        memset(tile + count, 0, sizeof(Tile) * static_cast<size_t>(kMaxTiles - count));
    roi = newRoi;
    clip = c;
    tiled = t;
    tileSize = size;
    tiles = n;
    type = newType;
    for (Tile& x : tile) x.active = 0;
    if (count < 1) return empty;
    int32_t c0 = 0, c1 = n.x, r0 = 0, r1 = n.y;
    // Drops the outermost tiles on an axis that has at least 5 of them.
    if (RoiClass(type) == 1) {
        if (n.x >= 5) ++c0, --c1;
        if (n.y >= 5) ++r0, --r1;
    } else if (type <= ROI_DEFAULT) {
        // Takes a column from both sides until the width fits the tuning, stopping below 5
        // columns: 16 columns of 64 pixels with a limit of 700 go to 14, 12 and then 10, which is
        // 640 pixels. Rows work alike, and a limit of 0 or less switches this off.
        const int32_t maxW = tuning.values[6], maxH = tuning.values[7];
        if (maxW > 0)
            while (c1 - c0 >= 5 && size.x * (c1 - c0) > maxW) ++c0, --c1;
        if (maxH > 0)
            while (r1 - r0 >= 5 && size.y * (r1 - r0) > maxH) ++r0, --r1;
    }
    for (int32_t r = r0; r < r1; ++r)
        for (int32_t col = c0; col < c1; ++col) tile[r * n.x + col].active = 1;
    return true;
}

void Region::setSensorClipRect(const Sensor& sensor, const FocusTuning& tuning, const Rect& c, unsigned maxTiles) {
    if (c.x == clip.x && c.y == clip.y && c.w == clip.w && c.h == clip.h) return;
    // Only a region with a size needs a new tiling; otherwise the clip is just remembered for a
    // later call.
    if (roi.w > 0 && roi.h > 0) set(sensor, tuning, c, roi, type, maxTiles);
    else clip = c;
}

void Region::update(const uint8_t* u, unsigned debugFlags) {
    using camera_bytes::Arg;
    if (!u) return;
    const uint8_t* o = u + update::kContext + ctx::kOutput;
    flare = o[out::kFlare + 544];
    Rect local, global;
    GetValidUpdateSubset(u, tiles, local, global);
    const int32_t n = tileCount();
    // The update may stem from a larger tiling than the present one; entries past the current
    // count are then cleared.
    const int32_t un = Arg<int32_t>(u, update::kRegionTiles) * Arg<int32_t>(u, update::kRegionTiles + 4);
    if (n < un && n != kMaxTiles && n >= 0) memset(tile + n, 0, sizeof(Tile) * static_cast<size_t>(kMaxTiles - n));
    const int32_t ucols = Arg<int32_t>(u, update::kTiles + 8);
    // A disabled region takes over no tile results, but the aggregate below is still recomputed
    // from the stored ones.
    if (enabled && global.w > 0 && global.h > 0) {
        for (int32_t r = 0; r < local.h; ++r)
            for (int32_t c = 0; c < local.w; ++c) {
                // The source index uses the chunk's row length, the destination index the
                // region's.
                const int32_t s = local.x + c + ucols * (local.y + r), d = global.x + c + tiles.x * (global.y + r);
                if (s < 0 || s >= kMaxTiles || d < 0 || d >= kMaxTiles) continue;
                TileResult in;
                memcpy(&in, o + out::kTiles + sizeof(TileResult) * static_cast<size_t>(s), sizeof in);
                const int32_t old = tile[d].result.mapWeight;
                const int32_t diff = in.mapWeight - old;
                // Moves a quarter of the way to the new weight, rounding rises down and falls up:
                // from 40, a target of 60 gives 45 and a target of 20 gives 35. A fall therefore
                // reaches its target, while a rise stops once it is less than 4 away.
                in.mapWeight = static_cast<uint8_t>(old + (diff >= 0 ? diff / 4 : -((-diff + 3) / 4)));
                // A result that is not a number cannot be placed: not valid.
                if (!isfinite(in.defocus)) in.flags &= static_cast<uint8_t>(~PixelEngine::VALID);
                if (!isfinite(in.corrDefocus)) in.corrFlags &= static_cast<uint8_t>(~PixelEngine::VALID);
                tile[d].result = in;
            }
    }
    const int32_t m = n < kMaxTiles ? (n > 0 ? n : 0) : kMaxTiles;
    uint64_t count = 0, weight = 0;
    double sum = 0, wsum = 0;
    int64_t cov = 0;
    for (int32_t t = 0; t < m; ++t) {
        const TileResult& r = tile[t].result;
        count += r.count;
        weight += r.weight;
        // The defocus is a mean weighted over VALID tiles only: 1.0 with weight 100 and 3.0 with
        // weight 300 give 2.5. Count and weight are summed over all tiles.
        if (r.flags & PixelEngine::VALID) {
            sum += static_cast<double>(r.defocus) * r.weight;
            wsum += r.weight;
        }
        cov += coverageOf(r.mapWeight);
    }
    aggregate = {};
    aggregate.count = count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(count);
    aggregate.weight = weight > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(weight);
    aggregate.defocus = wsum > 0 ? static_cast<float>(sum / wsum) : 0.0f;
    aggregate.flags = aggregate.weight != 0 ? PixelEngine::VALID : PixelEngine::WEAK;
    if (debugFlags & (1u << 8)) {
        const uint8_t* f = o + out::kFlare + 516;
        CLogger::Print(
            "PDAF::CH%d %-10s (%3d tiles) 10%% = %4.1f | 25%% = %4.1f | 50%% = %4.1f | 75%% = %4.1f | 90%% = "
            "%4.1f | FLARE = %d\n",
            u[update::kFrameInfo], "GAINERROR", n, 100.0 * Arg<float>(f, 0), 100.0 * Arg<float>(f, 4),
            100.0 * Arg<float>(f, 8), 100.0 * Arg<float>(f, 12), 100.0 * Arg<float>(f, 16), static_cast<int>(flare));
    }
    // Percentage of full coverage, where one tile contributes up to 32: with 10 tiles, five full
    // and five empty, 160 * 100 / 320 gives 50.
    coverage = n > 0 ? static_cast<int32_t>(cov * 100 / (int64_t{n} * 32)) : 0;
}

// Goes through the whole tile array, not just the current tiling. The main VALID flag decides for
// corrDefocus too; corrFlags is not consulted.
void Region::applyDefocus(float d) {
    for (Tile& t : tile) {
        if (!(t.result.flags & PixelEngine::VALID)) continue;
        t.result.defocus -= d;
        t.result.corrDefocus -= d;
    }
    if (aggregate.flags & PixelEngine::VALID) aggregate.defocus -= d;
}

void Region::getNextChunk(const FocusTuning::Engine& e, int budget, int& first, Vector2& size) {
    // Without a budget the region asks for all of its tiles at once, subject to the limit in
    // GetNextChunk.
    if (budget < 1) budget = tiles.x * (tiles.y > 0 ? tiles.y : 0);
    GetNextChunk(e, tiles, budget, cursor, first, size);
    age = 0;
}

Rect Region::getSensorRectForTiles(const Rect& t) const {
    const int32_t x = tiled.x + t.x * tileSize.x, y = tiled.y + t.y * tileSize.y;
    // Clips a short last column: with tiled.w = 672 and tiles of 176, column 3 starts at 528 and
    // is 144 wide instead of 176.
    const int32_t right = imin(x + t.w * tileSize.x, tiled.x + tiled.w);
    const int32_t bottom = imin(y + t.h * tileSize.y, tiled.y + tiled.h);
    return {x, y, right - x, bottom - y};
}

void Region::getTilesAtSpot(const Vector2& centre, const Vector2& half, const Vector2& maxTiles, Vector2& first,
                            Vector2& count) const {
    first = count = {0, 0};
    const int32_t tw = tileSize.x, th = tileSize.y;
    if (tw < 1 || th < 1 || tiles.x < 1 || tiles.y < 1) return;
    // The half size is at least half a tile and at most what maxTiles covers, where the lower
    // bound wins. Tiles of 64, half.x = 10 and maxTiles.x = 3 give 32, well under the cap of 95.
    const int32_t hx = imin(imax(half.x, tw / 2), imax((maxTiles.x * tw - 1) / 2, tw / 2));
    const int32_t hy = imin(imax(half.y, th / 2), imax((maxTiles.y * th - 1) / 2, th / 2));
    int x0 = centre.x - hx - tw / 2, y0 = centre.y - hy - th / 2;
    int x1 = centre.x + hx + tw / 2 + 1, y1 = centre.y + hy + th / 2 + 1;
    // One more line than tiles on each axis, so that the far border is a grid line as well. It can
    // lie beyond tiled when the last tile is short, hence the trim after snapping.
    const Grid g = {tiled.x, tiled.y, tiles.x + 1, tiles.y + 1, tw, th};
    Grid::SnapRect(g, x0, y0, x1, y1);
    x1 = imin(x1, tiled.x + tiled.w);
    y1 = imin(y1, tiled.y + tiled.h);
    if (x1 <= x0 || y1 <= y0) return;
    // The spot must contain its centre strictly, or no tiles are returned.
    if (!(centre.x > x0 && centre.x < x1 && centre.y > y0 && centre.y < y1)) return;
    first = {(x0 - tiled.x) / tw, (y0 - tiled.y) / th};
    count = {ceilDiv(x1 - x0, tw), ceilDiv(y1 - y0, th)};
}

void Region::findMostInFocus(int* window, float* score, float* rank, Rect* tileRect) {
    const int32_t nx = tiles.x, ny = tiles.y;
    const int32_t n = imin(imax(nx * ny, 0), kMaxTiles);
    if (window) *window = 0;
    if (score) *score = 0;
    if (rank) *rank = 0;
    if (tileRect) *tileRect = {};
    if (n < 1) return;
    for (int32_t t = 0; t < n; ++t) {
        Tile& x = tile[t];
        if (x.result.flags & PixelEngine::VALID) {
            // Lower is better. A small weight raises the score: the factor is 1 from weight 100000
            // on and about 2.6 below 500. The score is never negative, so it cannot be mistaken
            // for the -1 marker.
            const float s = fabsf(x.result.defocus) * sqrtf(static_cast<float>(8 - weightClass(x.result.weight)));
            // Nine tenths of the old score are kept to damp noise; a tile without one takes the
            // new value directly.
            x.focusScore = x.focusScore == -1.0f ? s : (s + 9.0f * x.focusScore) / 10.0f;
        } else {
            x.focusScore = -1.0f;
        }
        sortTable[t] = &x;
    }
    // Insertion sort: ascending score, unscored last.
    auto before = [](const Tile* a, const Tile* b) {
        if (a->focusScore == -1.0f) return false;
        if (b->focusScore == -1.0f) return true;
        return a->focusScore < b->focusScore;
    };
    // Equal scores keep their tile order, as elements move only past strictly greater ones.
    for (int32_t i = 1; i < n; ++i) {
        Tile* v = sortTable[i];
        int32_t j = i - 1;
        while (j >= 0 && before(v, sortTable[j])) {
            sortTable[j + 1] = sortTable[j];
            --j;
        }
        sortTable[j + 1] = v;
    }
    for (int32_t i = 0; i < n; ++i) {
        Tile* x = sortTable[i];
        if (x->focusScore == -1.0f) x->focusRank = -1.0f;
        else x->focusRank = x->focusRank == -1.0f ? static_cast<float>(i) : (29.0f * x->focusRank + i) / 30.0f;
    }
    // About half as many candidate windows as tiles on each axis, at least one. Their pixel size
    // is rounded to nearest.
    const int32_t cw = imax(nx / 2, 1), ch = imax(ny / 2, 1);
    const int32_t rw = (tiled.w + cw / 2) / cw, rh = (tiled.h + ch / 2) / ch;
    if (tileSize.x < 1 || tileSize.y < 1) return;
    bool found = false;
    float best = 0, bestScore = 0;
    int bestWindow = 0;
    Rect bestRect = {};
    for (int32_t i = 0; i < ch; ++i)
        for (int32_t j = 0; j < cw; ++j) {
            // r1 and c1 are inclusive, so neighbouring windows share a row or column. With 8 rows
            // of 64 pixels there are four windows of 128, covering rows 0 to 2, 2 to 4, 4 to 6 and
            // 6 to 7.
            const int32_t r0 = i * rh / tileSize.y, r1 = imin(imin((i + 1) * rh, tiled.h) / tileSize.y, ny - 1);
            const int32_t c0 = j * rw / tileSize.x, c1 = imin(imin((j + 1) * rw, tiled.w) / tileSize.x, nx - 1);
            float total = 0, sc = 0;
            for (int32_t r = r0; r <= r1; ++r)
                for (int32_t c = c0; c <= c1; ++c) {
                    const int32_t t = r * nx + c;
                    if (t < 0 || t >= n) continue;
                    if (tile[t].focusRank == -1.0f) {
                        // An unranked tile costs the tile count, more than any real position, so
                        // windows full of such tiles lose.
                        total += static_cast<float>(nx * ny);
                    } else {
                        total += tile[t].focusRank;
                        sc += tile[t].focusScore;
                    }
                }
            // The lowest rank total wins; on a tie the earlier window stays.
            if (!found || total < best) {
                found = true;
                best = total;
                bestScore = sc;
                bestWindow = j + nx * i;
                bestRect = {c0, r0, c1 - c0 + 1, r1 - r0 + 1};
            }
        }
    if (window) *window = bestWindow;
    if (score) *score = bestScore;
    if (rank) *rank = best;
    if (tileRect) *tileRect = bestRect;
}

void Region::setGainErrorsOutsideRect(const Rect& t, uint8_t* flare) const {
    using camera_bytes::Arg;
    using camera_bytes::Put;
    if (!flare) return;
    // New values are appended after those already in the record, so several regions can add to it
    // in turn. The count sits at byte 0 and the floats start at byte 4.
    uint16_t n = Arg<uint16_t>(flare, 0);
    if (n > kMaxTiles) n = kMaxTiles;
    for (int32_t r = 0; r < tiles.y; ++r)
        for (int32_t c = 0; c < tiles.x; ++c) {
            if (n >= kMaxTiles) break;
            if (c >= t.x && c < t.x + t.w && r >= t.y && r < t.y + t.h) continue;
            const int32_t i = r * tiles.x + c;
            if (i < 0 || i >= kMaxTiles) continue;
            const float g = tile[i].result.gainError;
            // Written as a negation so that it skips not only the -1 of a tile without a gain
            // error but also a value that is not a number.
            if (!(g >= 0)) continue;
            Put<float>(flare, 4 + 4 * n, g);
            ++n;
        }
    Put<uint16_t>(flare, 0, n);
}

void Region::info(unsigned long channel) const {
    uint64_t count = 0, weight = 0;
    const int32_t n = imin(imax(tileCount(), 0), kMaxTiles);
    // Sums VALID tiles only, so the figures can be lower than those in aggregate.
    for (int32_t t = 0; t < n; ++t)
        if (tile[t].result.flags & PixelEngine::VALID) count += tile[t].result.count, weight += tile[t].result.weight;
    CLogger::Print(
        "CH%zu REGION%d    %-9s [RECT %04d x %04d @ (%04d, %04d)] [TILES %02d x %02d, %04d x %04d px] "
        "[COUNT %8d, CONF %12d]\n",
        static_cast<size_t>(channel), index, RoiTypeName(type), tiled.w, tiled.h, tiled.x, tiled.y, tiles.x, tiles.y,
        tileSize.x, tileSize.y, static_cast<int>(count), static_cast<int>(weight));
}

}  // namespace PDAF
