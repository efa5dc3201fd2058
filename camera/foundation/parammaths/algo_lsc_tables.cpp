// The lens-shading gain tables' extension and format change: the hardware
// grid needs rings of nodes around the profile's, filled by extrapolating
// inwards, with the four channels' ratios kept where a node would pass the
// 16-bit range.
#include <string.h>

#include "camera/foundation/parammaths/algo_misc.h"

namespace {

constexpr int kChannels = 4;
constexpr double kTop = 65535.0;

// The node rule: the four extrapolations scaled together under 65535, then
// each held to 1 ... 65535.
void Store(uint16_t** t, int at, const float (&e)[kChannels]) {
    double m = 0;
    for (float v : e) m = v > m ? v : m;
    for (int c = 0; c < kChannels; ++c) {
        double v = e[c];
        if (m > kTop) v = v * (kTop / m);
        v = v < 1.0 ? 1.0 : v > kTop ? kTop : v;
        t[c][at] = static_cast<uint16_t>(v);
    }
}

}  // namespace

void AlgoMisc::convertLSCGainTableIntoQfactor12(uint16_t* table, int width, int height, int strideBytes) {
    if (!table || width < 1 || height < 1 || strideBytes < 4 * width) return;
    auto* row = reinterpret_cast<uint8_t*>(table);
    for (int r = 0; r < 2 * height; ++r, row += strideBytes) {
        auto* v = reinterpret_cast<uint16_t*>(row);
        for (int c = 0; c < 2 * width; ++c) v[c] = static_cast<uint16_t>(v[c] >> 1);
    }
}

// Corners from the two nodes inward on each axis (towards the table's
// middle), then the edges from the two nodes inward; a ring without room
// between its ends along an axis leaves that axis's edges, and a node
// whose inward nodes lie outside the table is left.
void AlgoMisc::extendLSCGainBoundaryBy1(uint16_t** t, int stride, int height, int x0, int y0, int x1, int y1) {
    if (!t || x0 < 0 || y0 < 0 || x1 >= stride || y1 >= height || x1 < x0 || y1 < y0) return;
    for (int c = 0; c < kChannels; ++c)
        if (!t[c]) return;
    const auto g = [&](int c, int x, int y) { return static_cast<float>(t[c][y * stride + x]); };
    const auto inside = [&](int x, int y) { return x >= 0 && x < stride && y >= 0 && y < height; };
    const int corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}};
    for (const auto& k : corners) {
        const int x = k[0], y = k[1], dx = x <= stride / 2 ? 1 : -1, dy = y <= height / 2 ? 1 : -1;
        if (!inside(x + 2 * dx, y + 2 * dy)) continue;
        float e[kChannels];
        for (int c = 0; c < kChannels; ++c)
            e[c] = 4 * g(c, x + dx, y + dy) + g(c, x + 2 * dx, y + 2 * dy) - 2 * g(c, x + 2 * dx, y + dy) -
                   2 * g(c, x + dx, y + 2 * dy);
        Store(t, y * stride + x, e);
    }
    // One edge node from the two inward along (sx, sy).
    const auto edge = [&](int x, int y, int sx, int sy) {
        if (!inside(x + 2 * sx, y + 2 * sy)) return;
        float e[kChannels];
        for (int c = 0; c < kChannels; ++c) e[c] = 2 * g(c, x + sx, y + sy) - g(c, x + 2 * sx, y + 2 * sy);
        Store(t, y * stride + x, e);
    };
    if (x0 + 1 < x1) {
        for (int x = x0 + 1; x < x1; ++x) edge(x, y0, 0, 1);
        for (int x = x0 + 1; x < x1; ++x) edge(x, y1, 0, -1);
    }
    if (y0 + 1 < y1) {
        for (int y = y0 + 1; y < y1; ++y) edge(x0, y, 1, 0);
        for (int y = y0 + 1; y < y1; ++y) edge(x1, y, -1, 0);
    }
}

// In place: each node moved n rows down and n columns right from the last
// backwards, then the rings filled from the inside out.
void AlgoMisc::extendLSCGainTable(uint16_t** t, int width, int height, int n) {
    if (!t || n < 0 || width < 1 || height < 1) return;
    const int W = width + 2 * n, H = height + 2 * n;
    for (int c = 0; c < kChannels; ++c) {
        if (!t[c]) return;
        for (int r = height - 1; r >= 0; --r)
            for (int col = width - 1; col >= 0; --col) t[c][(r + n) * W + col + n] = t[c][r * width + col];
    }
    for (int k = n - 1; k >= 0; --k) extendLSCGainBoundaryBy1(t, W, H, k, k, W - 1 - k, H - 1 - k);
}
