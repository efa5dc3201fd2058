/*
 * Computes a repeatable striped scene from sample coordinates alone, with no state kept between
 * calls, and packs it line by line as RAW12 or RAW10.
 */
#include "sim/devices/split_pd_scene.h"

#include <algorithm>

namespace sim {

uint16_t SplitPdScene::sample(uint32_t x, uint32_t pair, uint32_t side) {
    // Adding two bar widths, one full dark-bright period, keeps x - 3 from wrapping below zero
    // without moving the bars. At x = 16 the left is bright while the right (45 / 16 = 2) stays
    // dark until x = 19.
    const uint32_t at = side ? (x + kBarWidth * 2 - kDisparity) : x;
    const uint32_t bar = (at / kBarWidth) & 1 ? kBright : kDark;
    const uint32_t h = (x * 73856093u) ^ (pair * 19349663u) ^ ((side + 1) * 83492791u);
    const int noise = static_cast<int>((h >> 10) % 64) - 32;
    return static_cast<uint16_t>(static_cast<int>(bar) + noise);
}

void SplitPdScene::fill(std::vector<uint8_t>& out, uint32_t width, uint32_t height, uint32_t padded, uint32_t bytes,
                        bool raw12) {
    out.assign(std::max<size_t>(bytes, size_t{2} * height * padded), 0);
    for (uint32_t line = 0; line < 2 * height; ++line) {
        uint8_t* l = out.data() + size_t{line} * padded;
        const uint32_t pair = line / 2, side = line & 1;
        if (raw12) {
            // A group whose last byte would pass `padded` is left out, so no line spills into the
            // next.
            for (uint32_t x = 0; x < width && 3 * (x / 2) + 2 < padded; x += 2) {
                const uint16_t a = sample(x, pair, side), b = x + 1 < width ? sample(x + 1, pair, side) : 0;
                l[3 * (x / 2)] = static_cast<uint8_t>(a >> 4);
                l[3 * (x / 2) + 1] = static_cast<uint8_t>(b >> 4);
                l[3 * (x / 2) + 2] = static_cast<uint8_t>((a & 15) | (b & 15) << 4);
            }
            continue;
        }
        for (uint32_t x = 0; x < width && 5 * (x / 4) + 4 < padded; x += 4) {
            uint8_t low = 0;
            for (uint32_t k = 0; k < 4; ++k) {
                // RAW10 drops the two lowest bits of the sample: 260 becomes 65, stored as a high
                // byte of 16 and low bits of 1.
                const uint16_t s = x + k < width ? static_cast<uint16_t>(sample(x + k, pair, side) >> 2) : 0;
                l[5 * (x / 4) + k] = static_cast<uint8_t>(s >> 2);
                low = static_cast<uint8_t>(low | (s & 3) << (2 * k));
            }
            l[5 * (x / 4) + 4] = low;
        }
    }
}

}  // namespace sim
