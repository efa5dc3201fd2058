/*
 * Relates grids, rectangles and phase-pixel layouts to one another in integer arithmetic, and
 * turns a lens position into a focus distance. The axis helpers solve one direction at a time;
 * resampling, snapping and cropping call them separately for x and y. Nothing is kept between
 * calls, as results go into the return value or the caller's arguments. Pitches are used as
 * divisors without a check, so they must be positive beforehand.
 */
#include "camera/hardware/phase_layouts/pdaf_geometry.h"

#include <string.h>

#include <algorithm>

namespace PDAF {
namespace {

int32_t max0(int32_t v) { return v > 0 ? v : 0; }
int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }

// The source cell of a coordinate and the offset into it; past the last
// node the offset is a whole pitch, so the far edge is taken exactly.
void cellOf(int32_t at, int32_t origin, int32_t nodes, int32_t pitch, int32_t& cell, int32_t& frac) {
    const int32_t r = max0(at - origin);
    cell = r / pitch;
    frac = r % pitch;
    // Cell nodes - 2 is the last one with a node on its far side, so the clamp keeps Interp2D's
    // read of the next node inside the source. With origin 0, 3 nodes and pitch 10, coordinate 25
    // becomes cell 1, offset 10, which is node 2.
    if (cell > nodes - 2) {
        cell = nodes - 2;
        frac = pitch;
    }
}

// One axis of SnapRect: the first node at or after lo, and the end of the
// whole cells that fit before hi and inside the grid.
void snapAxis(int32_t origin, int32_t nodes, int32_t pitch, int& lo, int& hi) {
    const int32_t last = origin + pitch * (nodes - 2);
    const int32_t s = origin + pitch * ((max0(lo - origin) + pitch - 1) / pitch);
    // A cell fits when its start lies below hi - (pitch - 1) and not beyond the last cell's start.
    // With origin 8, 5 nodes, pitch 16 and the span 10 to 70, s is 24, e is 55 and k is 2, giving
    // 24 to 56.
    const int32_t e = min32(hi - (pitch - 1), last + 1);
    const int32_t k = (max0(e - s) + pitch - 1) / pitch;
    lo = s;
    hi = s + k * pitch;
}

// One axis of Crop: the first surviving node and how many survive.
void cropAxis(int32_t origin, int32_t nodes, int32_t pitch, int lo, int hi, int32_t& s, int32_t& k) {
    const int32_t last = origin + (nodes - 1) * pitch;
    s = origin + pitch * ((max0(lo - origin) + pitch - 1) / pitch);
    // Nodes count here, not cells, so one just before hi survives: the grid and span of the
    // snapping example keep 24, 40 and 56.
    const int32_t e = min32(hi, last + 1);
    k = (max0(e - s) + pitch - 1) / pitch;
}

}  // namespace

const char* PixelTypeName(int32_t type) {
    static constexpr const char* kNames[] = {"H0", "H1", "V0", "V1"};
    return type >= 0 && type < 4 ? kNames[type] : "";
}

void Grid::Interp2D(const Grid& src, const Grid& dst, const int16_t* v, int16_t* out) {
    if (dst.nx < 1 || dst.ny < 1) return;
    for (int32_t r = 0; r < dst.ny; ++r) {
        int32_t j, fy;
        cellOf(dst.y + r * dst.dy, src.y, src.ny, src.dy, j, fy);
        for (int32_t c = 0; c < dst.nx; ++c) {
            int32_t i, fx;
            cellOf(dst.x + c * dst.dx, src.x, src.nx, src.dx, i, fx);
            const int32_t a = v[j * src.nx + i], b = v[j * src.nx + i + 1];
            const int32_t cc = v[(j + 1) * src.nx + i], d = v[(j + 1) * src.nx + i + 1];
            // Rows are divided before they are blended, so merging the divisions would change the
            // truncation. The weights sum to the pitch, which keeps the result within 16 bits.
            const int32_t top = ((src.dx - fx) * a + fx * b) / src.dx;
            const int32_t bottom = ((src.dx - fx) * cc + fx * d) / src.dx;
            out[r * dst.nx + c] = static_cast<int16_t>((top * (src.dy - fy) + bottom * fy) / src.dy);
        }
    }
}

Grid Grid::Bin(const Grid& g, int binX, int binY) {
    Grid b = g;
    if (binX >= 2) {
        // For x = 13 and factor 2 the parity is 1 and the quad index 13 / 4 = 3, which gives 7.
        b.x = g.x % 2 + 2 * (g.x / (2 * binX));
        b.dx = g.dx / binX;
    }
    if (binY >= 2) {
        b.y = g.y % 2 + 2 * (g.y / (2 * binY));
        b.dy = g.dy / binY;
    }
    return b;
}

bool Grid::SnapRect(const Grid& g, int& x0, int& y0, int& x1, int& y1) {
    snapAxis(g.x, g.nx, g.dx, x0, x1);
    snapAxis(g.y, g.ny, g.dy, y0, y1);
    return x1 <= x0 || y1 <= y0;
}

void FocusLayout::Sort(FocusLayout& layout) {
    const int32_t n = layout.count < kEntries ? layout.count : kEntries;
    auto before = [](const Entry& a, const Entry& b) {
        const int32_t d = a.grid.y - b.grid.y;
        return (d != 0 ? d : a.grid.x - b.grid.x) < 0;
    };
    for (int32_t i = 1; i < n; ++i)
        for (int32_t k = i; k > 0 && before(layout.entries[k], layout.entries[k - 1]); --k) {
            const Entry t = layout.entries[k];
            layout.entries[k] = layout.entries[k - 1];
            layout.entries[k - 1] = t;
        }
}

void FocusLayout::Crop(const FocusLayout& in, int x0, int y0, int x1, int y1, FocusLayout& out) {
    // Clearing comes before the input is read, so `out` must not be the same object as `in`.
    memset(&out, 0, sizeof out);
    const int32_t n = in.count < kEntries ? in.count : kEntries;
    for (int32_t i = 0; i < n; ++i) {
        const Grid& g = in.entries[i].grid;
        int32_t sx, kx, sy, ky;
        cropAxis(g.x, g.nx, g.dx, x0, x1, sx, kx);
        cropAxis(g.y, g.ny, g.dy, y0, y1, sy, ky);
        if (kx == 0 || ky == 0) continue;
        out.entries[out.count++] = {in.entries[i].type, {sx - x0, sy - y0, kx, ky, g.dx, g.dy}};
    }
}

int16_t FocusDistanceModel::PositionToDistance(int16_t angle, int16_t position) const {
    if (count == 0) return 0;
    const uint32_t n = count < kPoints ? count : kPoints;
    uint32_t k = 1;
    while (k < n && points[k].angle <= angle) ++k;
    // Angles past the last point use the final pair, and the clamp of t then holds the end value.
    // A single point serves as both ends.
    if (k > n - 1) k = n - 1;
    const Point& hi = points[k];
    const Point& lo = points[n == 1 ? 0 : k - 1];
    int32_t t = 256;
    if (hi.angle != lo.angle) {
        t = (static_cast<int32_t>(angle) - lo.angle) * 256 / (hi.angle - lo.angle);
        t = t < 0 ? 0 : t > 256 ? 256 : t;
    }
    const int32_t inf = (t * hi.infinityPosition + (256 - t) * lo.infinityPosition) >> 8;
    // Tested before the product, so a zero p further down can only come from a zero slope.
    if (inf == position) return 32767;
    const int32_t slope = (t * hi.slope + (256 - t) * lo.slope) >> 8;
    const int64_t p = static_cast<int64_t>(slope) * (position - inf);
    if (p == 0) return 0;
    // A slope of 64 at 1024 steps from infinity gives 2^24 / 65536 = 256; small products saturate
    // instead of wrapping in 16 bits.
    const int64_t d = (int64_t{1} << 24) / p;
    return static_cast<int16_t>(d > 32767 ? 32767 : d < -32768 ? -32768 : d);
}

// In 64 bits: a host's normalised rectangle times the window may pass
// 32 bits. A rectangle outside the window comes back empty at its edge.
Rect Sensor::normalizedConfigToAbsoluteSensor(const Rect& r, int scale) const {
    const int64_t ax = window.x, ay = window.y, aw = window.w, ah = window.h;
    if (scale <= 0) return {window.x, window.y, 0, 0};
    const int64_t half = scale / 2;
    auto scaled = [&](int32_t v, int64_t size) { return (int64_t{v} * size + half) / scale; };
    const int64_t x0 = scaled(r.x, aw), y0 = scaled(r.y, ah);
    const int64_t X = x0 > 0 ? ax + x0 : ax, Y = y0 > 0 ? ay + y0 : ay;
    // Uses the unclipped x0, so a rectangle starting left of the window loses the part cut off
    // there instead of being shifted.
    const int64_t right = std::min(ax + x0 + scaled(r.w, aw), ax + aw);
    const int64_t bottom = std::min(ay + y0 + scaled(r.h, ah), ay + ah);
    const int64_t W = right - X, H = bottom - Y;
    auto at = [](int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v); };
    const int32_t x = at(X, ax, ax + aw), y = at(Y, ay, ay + ah);
    if (W <= 0 || H <= 0) return {x, y, 0, 0};
    return {x, y, static_cast<int32_t>(W), static_cast<int32_t>(H)};
}

}  // namespace PDAF
