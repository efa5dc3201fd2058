#include "sim/host/neuvar_face_program.h"

#include <cmath>

namespace sim {

namespace {

constexpr uint32_t kRows = 256, kRowBytes = 256, kColumns = 216;
constexpr uint32_t kCellW = 30, kCellH = 32, kGridW = 7, kGridH = 8;
constexpr uint32_t kMinPixels = 16;
// The camera's built-in reading (its output layer): value = gain x
// tanh(feature) + bias, the feature dequantised over [-0.1, 0.1].
constexpr double kLo = -0.1, kHi = 0.1, kOffsetGain = 160.0, kSizeGain = 1280.0, kSizeBias = 128.0;

uint8_t quantise(double hidden) {
    const double limit = std::tanh(kHi);
    if (hidden > limit) hidden = limit;
    if (hidden < -limit) hidden = -limit;
    const double q = std::round((std::atanh(hidden) - kLo) / (kHi - kLo) * 255.0);
    return static_cast<uint8_t>(q < 0 ? 0 : q > 255 ? 255 : q);
}

}  // namespace

std::vector<FaceDisc> face_discs(const uint8_t* input) {
    std::vector<int> label(kRows * kColumns, -1);
    std::vector<FaceDisc> discs;
    std::vector<uint32_t> stack;
    for (uint32_t y = 0; y < kRows; ++y)
        for (uint32_t x = 0; x < kColumns; ++x) {
            if (input[y * kRowBytes + x] < 128 || label[y * kColumns + x] >= 0) continue;
            FaceDisc d{x, y, x, y};
            uint32_t pixels = 0;
            const int id = static_cast<int>(discs.size());
            stack.assign(1, y * kColumns + x);
            label[y * kColumns + x] = id;
            while (!stack.empty()) {
                const uint32_t p = stack.back();
                stack.pop_back();
                const uint32_t px = p % kColumns, py = p / kColumns;
                ++pixels;
                d.x0 = std::min(d.x0, px), d.x1 = std::max(d.x1, px);
                d.y0 = std::min(d.y0, py), d.y1 = std::max(d.y1, py);
                const int64_t around[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
                for (const auto& a : around) {
                    const int64_t nx = px + a[0], ny = py + a[1];
                    if (nx < 0 || ny < 0 || nx >= kColumns || ny >= kRows) continue;
                    const uint32_t q = static_cast<uint32_t>(ny) * kColumns + static_cast<uint32_t>(nx);
                    if (input[ny * kRowBytes + nx] < 128 || label[q] >= 0) continue;
                    label[q] = id;
                    stack.push_back(q);
                }
            }
            discs.push_back(pixels >= kMinPixels ? d : FaceDisc{1, 1, 0, 0});  // too small: no face
        }
    std::vector<FaceDisc> kept;
    for (const FaceDisc& d : discs)
        if (d.x1 >= d.x0) kept.push_back(d);
    return kept;
}

std::vector<uint8_t> face_program(const uint8_t* input) {
    std::vector<uint8_t> map(1024 * 64, 0);
    for (const FaceDisc& d : face_discs(input)) {
        const double cx = (d.x0 + d.x1 + 1) / 2.0, cy = (d.y0 + d.y1 + 1) / 2.0;
        const double w = d.x1 - d.x0 + 1.0, h = d.y1 - d.y0 + 1.0;
        const uint32_t col = std::min<uint32_t>(static_cast<uint32_t>(cx / kCellW), kGridW - 1);
        const uint32_t row = std::min<uint32_t>(static_cast<uint32_t>(cy / kCellH), kGridH - 1);
        const double ax = kCellW * col + kCellW / 2.0, ay = kCellH * row + kCellH / 2.0;
        const double hidden[5] = {std::tanh(kHi), (cx - ax) / kOffsetGain, (cy - ay) / kOffsetGain,
                                  (w - kSizeBias) / kSizeGain, (h - kSizeBias) / kSizeGain};
        for (uint32_t f = 0; f < 5; ++f) map[(8 * f + row) * 64 + col] = quantise(hidden[f]);
    }
    return map;
}

}  // namespace sim
