// The split phase-detection side band an IMX503 sends beside a frame: a
// synthetic low-light scene seen by the left and right halves of its
// pixels. Row pair p of the side band is a left line then a right line of
// `width` luminance samples, each line padded to `padded` bytes; RAW12
// packs two samples in three bytes (s0 >> 4, s1 >> 4, (s0 & 15) |
// (s1 & 15) << 4), RAW10 four in five (the high eight bits of each, then
// their low two bits, first sample lowest). The rest of the side band's
// bytes are zero.
//
// The scene: vertical bars 16 samples wide, dark 180 and bright 260, the
// right half's bars lagging the left's by kDisparity samples (a defocused
// edge), plus a fixed noise of -32..31 per sample:
//   h = (x * 73856093) ^ (p * 19349663) ^ ((side + 1) * 83492791), mod 2^32
//   noise = ((h >> 10) mod 64) - 32
// with x the sample, p the row pair and side 0 left, 1 right. The scene is
// the same every frame (sim/tests/split_pd_truth.py rebuilds it).
#pragma once
#include <cstdint>
#include <vector>

namespace sim {

struct SplitPdScene {
    static constexpr uint32_t kBarWidth = 16, kDark = 180, kBright = 260, kDisparity = 3;
    static uint16_t sample(uint32_t x, uint32_t pair, uint32_t side);
    // The side band's bytes (`bytes` of them, at least the lines' 2 x height
    // x padded); `raw12` false packs RAW10.
    static void fill(std::vector<uint8_t>& out, uint32_t width, uint32_t height, uint32_t padded, uint32_t bytes,
                     bool raw12);
};

}  // namespace sim
