/*
 * Measures gradients per colour plane, accumulates a grid of tiles in place and lays it out as
 * bytes. Accumulation has to come before tile_records(), which copies the words as they stand.
 */
#include "sim/devices/fe_stats_af_tiles.h"

namespace sim {

// The region must lie inside the frame's pixels, as no read is checked.
std::array<uint64_t, 4> plane_filters(const SensorFrame& f, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    std::array<uint64_t, 4> s{};
    if (x1 < x0 + 2 || y1 < y0 + 2) return s;
    const size_t w = f.width;
    const uint32_t qx = (x1 - x0) / 2, qy = (y1 - y0) / 2;
    auto diff = [](uint32_t a, uint32_t b) { return a > b ? a - b : b - a; };
    for (uint32_t j = 0; j < qy; ++j)
        for (unsigned k = 0; k < 4; ++k) {
            const uint16_t* p = f.pixels.data() + (y0 + 2 * j + (k >> 1)) * w + x0 + (k & 1);
            uint64_t sum = 0;
            // Sites 10, 14 above 9, 20 give 4 + 11 across and 1 + 6 down, 22 in all.
            for (uint32_t i = 1; i < qx; ++i) sum += diff(p[2 * i], p[2 * i - 2]);
            if (j)
                for (uint32_t i = 0; i < qx; ++i) sum += diff(p[2 * i], p[2 * i - 2 * w]);
            s[k] += sum;
        }
    return s;
}

void integrate_tiles(TileWords& tiles, uint32_t columns) {
    if (!columns) return;
    for (size_t i = 0; i < tiles.size(); ++i)
        for (unsigned k = 0; k < 4; ++k) {
            const size_t c = i % columns;
            const uint64_t left = c ? tiles[i - 1][k] : 0, up = i >= columns ? tiles[i - columns][k] : 0,
                           corner = c && i >= columns ? tiles[i - columns - 1][k] : 0;
            // Raster order makes the three neighbours finished totals already: with two columns,
            // 1, 2, 3, 4 becomes 1, 3, 4, 10.
            tiles[i][k] += left + up - corner;
        }
}

std::vector<uint8_t> tile_records(const TileWords& tiles, uint32_t bytes, uint64_t room) {
    std::vector<uint8_t> area;
    for (const auto& t : tiles) {
        if (area.size() >= room) break;
        const size_t at = area.size();
        area.resize(at + bytes, 0);
        for (unsigned k = 0; k < 4 && 8 * k + 8 <= bytes; ++k)
            for (unsigned b = 0; b < 8; ++b) area[at + 8 * k + b] = static_cast<uint8_t>(t[k] >> (8 * b));
    }
    // With 40-byte records and room for 100, three are made and the last keeps 20 bytes.
    if (area.size() > room) area.resize(room);
    return area;
}

}  // namespace sim
