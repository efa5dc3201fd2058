/*
 * Decodes a warp command into a grid of source positions and samples a picture through that grid.
 * points() consumes the words strictly in order, so each optional section the flags select shifts
 * everything behind it. source() blends the four corner points around one output pixel, and
 * resample() calls it per pixel before blending picture values. No state is kept between calls:
 * the Grid carries the result, or the reason there is none.
 */
#include "sim/devices/warp_core.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

struct Record {
    double x = 0, y = 0, w = 0;  // 12.4, 12.4, (weight - 1) x 65536
};

// Past the end, next() returns 0 and clears ok for good, so decoding can run on and test ok later
// instead of after each word. It refers to the caller's vector, which must outlive it.
struct Reader {
    const std::vector<uint32_t>& words;
    size_t at = 0;
    bool ok = true;
    uint32_t next() {
        if (at >= words.size()) {
            ok = false;
            return 0;
        }
        return words[at++];
    }
};

// Sign-extends the low half: 0xFFFF gives -1, and bits above 15 are ignored.
int32_t signed16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }

double round16(double v) { return std::round(v); }  // to the nearest 1/16 pixel

}  // namespace

WarpCore::Grid WarpCore::points(const std::vector<uint32_t>& words) {
    Grid g;
    Reader in{words};
    const uint32_t w0 = in.next(), w1 = in.next();
    const uint32_t kind = w0 & 0xFFFF, nx = w0 >> 16 & 0xFF, ny = w0 >> 24 & 0xFF;
    const uint32_t across = w1 & 0xFF, per_strip = w1 >> 8 & 0xFF, col_phase = w1 >> 16 & 0xFF,
                   row_phase = w1 >> 24 & 0xFF;
    const bool weighted = kind & 1, distorted = kind & 2, table = kind & 4, extra = kind & 8;
    // The comma expression stores the fault and then returns g, still with no columns, rows or
    // points.
    if (!in.ok) return g.fault = "command shorter than its two words", g;
    // across and per_strip are divisors further down, so zeros have to be turned away here.
    if (!nx || !ny || !across || !per_strip) return g.fault = "command names no tiles", g;
    double cx = 0, cy = 0, hs = 8, vs = 8, step = 0, unit = 0;
    if (distorted) {
        cx = static_cast<int32_t>(in.next()), cy = static_cast<int32_t>(in.next());
        const uint32_t s = in.next();
        hs = s & 0xFF, vs = s >> 8 & 0xFF;
        const uint32_t shift = s >> 16 & 0xFF, fraction = s >> 24 & 0xFF;
        // The header's radius shift is the radius's bit length (in 1/16
        // pixel) + 3: the step a table entry covers, in pixels.
        const int32_t k = static_cast<int32_t>(shift) - 3;
        // For k of 12 to 35 this is 2^(k - 12): a shift of 18 gives k = 15 and (1 << 11) >> 8 = 8
        // pixels. A step of 0 turns the distortion off below, which also avoids dividing by it.
        // The & 31 keeps the shift count defined for large header values.
        step = k >= 12 ? static_cast<double>((1u << ((k - 4) & 31)) >> 8) : 0;
        unit = std::ldexp(1.0, 4 - static_cast<int32_t>(fraction));  // pixels an entry's 1 is
    }
    // Stays all zero without a table, so distortion then displaces nothing.
    std::vector<int32_t> radial(kTableEntries, 0);
    if (table)
        for (uint32_t i = 0; i < kTableEntries / 2; ++i) {
            // Two signed entries share a word, low half first. The words are consumed even when
            // distortion is off, because the records follow them.
            const uint32_t v = in.next();
            radial[2 * i] = signed16(v), radial[2 * i + 1] = signed16(v >> 16);
        }
    // With col_phase 0, nx 40 and across 8 this gives 6 records, the ends of 5 segments.
    const uint32_t per_row = (col_phase + nx) / across + 1;
    if (per_row > kMaxRecords) return g.fault = "a corner row past the core's records", g;
    auto read_row = [&](std::vector<Record>& row) {
        row.resize(per_row);
        for (Record& r : row) {
            r.x = static_cast<int32_t>(in.next()), r.y = static_cast<int32_t>(in.next());
            r.w = weighted ? static_cast<int32_t>(in.next()) : 0;
        }
    };
    std::vector<Record> top, bottom;
    // The first row read ends up as top and the second as bottom, so the stream runs from the top
    // row down.
    read_row(bottom);
    top = bottom;
    read_row(bottom);
    g.columns = nx + 1, g.rows = ny + 1;
    uint32_t j = row_phase;
    for (uint32_t row = 0; row <= ny && in.ok; ++row) {
        uint32_t k = col_phase, seg = 0;
        for (uint32_t p = 0; p <= nx; ++p) {
            const double u = static_cast<double>(k) / across, v = static_cast<double>(j) / per_strip;
            // A row can end partway through a segment: nx 10 and across 8 give 2 records, and
            // points 8 to 10 have seg 1. Holding right at the last record keeps the index in
            // range.
            const uint32_t right = std::min(seg + 1, per_row - 1);
            auto blend = [&](double Record::*f) {
                const double left = top[seg].*f + (bottom[seg].*f - top[seg].*f) * v;
                const double rgt = top[right].*f + (bottom[right].*f - top[right].*f) * v;
                return left + (rgt - left) * u;
            };
            double x = round16(blend(&Record::x)), y = round16(blend(&Record::y));
            if (weighted) {
                // Undoes the stored form: a blended w of 65536 means weight 2 and halves x and y.
                // A weight of 0 leaves them undivided.
                const double w = 1.0 + blend(&Record::w) / 65536.0;
                if (w != 0) x = round16(x / w), y = round16(y / w);
            }
            if (distorted && step > 0) {
                // hs and vs are in eighths, so 8 leaves an axis unscaled; dx, dy and r stay in
                // 1/16 pixel.
                const double dx = (x - cx) * hs / 8, dy = (y - cy) * vs / 8, r = std::hypot(dx, dy);
                if (r != 0) {
                    // r = 1600 is 100 pixels; with step 8 the index is 12.5, halfway between
                    // entries 12 and 13. The cap at 255 holds the last entry for larger radii.
                    const double index = std::min(r / 16.0 / step, 255.0);
                    const uint32_t i = static_cast<uint32_t>(index);
                    const double f = index - i, next = i + 1 < kTableEntries ? radial[i + 1] : radial[i];
                    const double d = (radial[i] + (next - radial[i]) * f) * unit * 16.0;  // in 1/16 pixel
                    // dx / r and dy / r are the direction from the centre, so the point moves
                    // along it by d, inward when d is negative.
                    x = round16(x + dx * d / r), y = round16(y + dy * d / r);
                }
            }
            if (extra) {
                // One word per point, x in the low half. These words are interleaved with the
                // record rows, so they must be read exactly here.
                const uint32_t o = in.next();
                x += signed16(o), y += signed16(o >> 16);
            }
            g.points.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
            // Not wrapping before the last point lets it reach the far record with k == across,
            // that is u = 1.
            if (++k == across && p + 1 < nx) k = 0, ++seg;
        }
        ++j;
        // In the same way, the last row of points uses v = 1 of the current strip instead of
        // reading another record row.
        if (j == per_strip && row + 1 < ny) {
            j = 0;
            top = bottom;
            read_row(bottom);
        }
    }
    // Missing words were taken as 0, so the whole grid is dropped, not just its tail.
    if (!in.ok) {
        g.points.clear();
        g.columns = g.rows = 0;
        g.fault = "command ended early";
    }
    return g;
}

bool WarpCore::source(const Grid& grid, uint32_t x, uint32_t y, double* sx, double* sy) {
    const uint32_t tx = x / kTile, ty = y / kTile;
    // tx + 1 and ty + 1 must exist as corners, and the size test covers a grid whose points do not
    // match its dimensions.
    if (tx + 1 >= grid.columns || ty + 1 >= grid.rows || grid.points.size() < size_t{grid.columns} * grid.rows)
        return false;
    const double u = double(x % kTile) / kTile, v = double(y % kTile) / kTile;
    const Point& a = grid.points[size_t(ty) * grid.columns + tx];
    const Point& b = grid.points[size_t(ty) * grid.columns + tx + 1];
    const Point& c = grid.points[size_t(ty + 1) * grid.columns + tx];
    const Point& d = grid.points[size_t(ty + 1) * grid.columns + tx + 1];
    *sx = ((a.x * (1 - u) + b.x * u) * (1 - v) + (c.x * (1 - u) + d.x * u) * v) / 16.0;
    *sy = ((a.y * (1 - u) + b.y * u) * (1 - v) + (c.y * (1 - u) + d.y * u) * v) / 16.0;
    return true;
}

std::vector<uint16_t> WarpCore::resample(const std::vector<uint16_t>& picture, uint32_t width, uint32_t height,
                                         uint32_t channels, const Grid& grid, uint32_t out_width, uint32_t out_height) {
    // Requiring 2 columns and rows also keeps the unsigned "- 1" from wrapping. Two columns allow
    // a width of 32, whose last pixel, 31, lies in tile 0.
    if (!width || !height || !channels || picture.size() < size_t{width} * height * channels || grid.columns < 2 ||
        grid.rows < 2 || out_width > (grid.columns - 1) * kTile || out_height > (grid.rows - 1) * kTile)
        return {};
    std::vector<uint16_t> out(size_t{out_width} * out_height * channels);
    auto at = [&](int64_t x, int64_t y, uint32_t c) {
        x = std::clamp<int64_t>(x, 0, width - 1), y = std::clamp<int64_t>(y, 0, height - 1);
        return static_cast<double>(picture[(size_t(y) * width + size_t(x)) * channels + c]);
    };
    for (uint32_t oy = 0; oy < out_height; ++oy)
        for (uint32_t ox = 0; ox < out_width; ++ox) {
            double sx = 0, sy = 0;
            source(grid, ox, oy, &sx, &sy);
            // floor, not truncation, keeps px and py in [0, 1) left of or above the picture: sx =
            // -0.25 gives ix = -1 and px = 0.75.
            const double fx = std::floor(sx), fy = std::floor(sy), px = sx - fx, py = sy - fy;
            const int64_t ix = static_cast<int64_t>(fx), iy = static_cast<int64_t>(fy);
            for (uint32_t ch = 0; ch < channels; ++ch) {
                const double top = at(ix, iy, ch) * (1 - px) + at(ix + 1, iy, ch) * px;
                const double low = at(ix, iy + 1, ch) * (1 - px) + at(ix + 1, iy + 1, ch) * px;
                out[(size_t(oy) * out_width + ox) * channels + ch] =
                    static_cast<uint16_t>(std::clamp(std::round(top * (1 - py) + low * py), 0.0, 65535.0));
            }
        }
    return out;
}

}  // namespace sim
