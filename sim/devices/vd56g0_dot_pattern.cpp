#include "sim/devices/vd56g0_dot_pattern.h"

#include <cmath>

namespace sim {

uint32_t Vd56g0DotPattern::noise(uint32_t u, uint32_t v) {
    uint32_t x = u * 0x9E3779B1u + v * 0x85EBCA77u + 0x1234567u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    x *= 0x297A2D39u;
    x ^= x >> 15;
    return x >> 22;
}

uint16_t Vd56g0DotPattern::pattern(int64_t u, int64_t v) {
    uint32_t s = 0;
    for (int64_t dv = -1; dv <= 1; ++dv)
        for (int64_t du = -1; du <= 1; ++du) {
            const int64_t uu = u + du < 0 ? 0 : u + du, vv = v + dv < 0 ? 0 : v + dv;
            s += noise(static_cast<uint32_t>(uu), static_cast<uint32_t>(vv));
        }
    return static_cast<uint16_t>(64 + (900u * s + 4603u) / 9207u);
}

void Vd56g0DotPattern::render(uint32_t w, uint32_t h, double depth_mm, std::vector<uint16_t>* pixels) {
    const double d = depth_mm > 0 ? disparity(depth_mm) : 0;
    const int64_t whole = static_cast<int64_t>(std::floor(d));
    const double a = d - static_cast<double>(whole);
    pixels->assign(size_t{w} * h, 0);
    for (uint32_t y = 0; y < h; ++y) {
        // One row of the pattern from the frame's first column's source on.
        std::vector<uint16_t> row(size_t{w} + 1);
        for (uint32_t x = 0; x <= w; ++x) row[x] = pattern(int64_t{x} + whole, y);
        for (uint32_t x = 0; x < w; ++x)
            (*pixels)[size_t{y} * w + x] = static_cast<uint16_t>(std::floor((1 - a) * row[x] + a * row[x + 1] + 0.5));
    }
}

void Vd56g0DotPattern::reference(uint32_t w, uint32_t h, std::vector<uint16_t>* pixels) { render(w, h, 0, pixels); }

}  // namespace sim
