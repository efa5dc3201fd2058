#include "sim/host/neuvar_zerx_programs.h"

namespace sim {

namespace {

// Scale 3 of the detector: a 10 x 7 map in rows of 64 bytes; anchor 0's
// channels come first in each tensor (class c of anchor 0 is channel c).
constexpr uint32_t kMapH = 7, kRow = 64;
// Where the filter's table places scale 3's tensors in the output.
constexpr uint32_t kClassAt = 0x1F4000, kBoxAt = 0x1FC000, kRollAt = 0x208000, kYawAt = 0x20C000,
                   kObjectnessAt = 0x204000;
constexpr uint8_t kLow = 0x80, kHigh = 127;
constexpr uint32_t kRollUpright = 6, kYawFrontal = 2;  // the bins of 0 degrees

// Element (channel c, row y, column x) of a channel-planar tensor of scale 3.
uint32_t element(uint32_t at, uint32_t c, uint32_t y, uint32_t x) { return at + kRow * (y + kMapH * c) + x; }

}  // namespace

const std::vector<ZerxCannedCell>& zerx_canned_cells() {
    static const std::vector<ZerxCannedCell> cells = {{2, 2, 1}, {6, 2, 1}, {4, 5, 3}};
    return cells;
}

std::vector<uint8_t> zerx_detection_output() {
    std::vector<uint8_t> out(kZerxDetectionOutputBytes, kLow);
    for (const ZerxCannedCell& cell : zerx_canned_cells()) {
        const uint32_t x = cell.x, y = cell.y;  // anchor 0, group 0
        out[element(kObjectnessAt, 0, y, x)] = kHigh;
        out[element(kClassAt, cell.detector_class, y, x)] = 20;              // p = 1 against -128 everywhere else
        for (uint32_t k = 0; k < 4; ++k) out[element(kBoxAt, k, y, x)] = 0;  // the anchor's own box
        out[element(kRollAt, kRollUpright, y, x)] = kHigh;
        out[element(kYawAt, kYawFrontal, y, x)] = kHigh;
    }
    return out;
}

std::vector<uint8_t> zerx_saliency_output() {
    std::vector<uint8_t> out(kZerxSaliencyOutputBytes, kLow);
    for (uint32_t y = 18; y <= 33; ++y)
        for (uint32_t x = 30; x <= 49; ++x) out[128 * y + x] = kHigh;
    return out;
}

}  // namespace sim
