/*
 * Computes output maps of signed bytes directly from a 128 by 128 image of one byte per pixel,
 * stored row by row. Map rows are 64 bytes apart and only their first cells are used, so the rest
 * of a row stays 0. attention_program ignores the image; landmark_program finds the box of pixels
 * brighter than the mean and places peaks in it through landmark_at; object_program marks dark
 * blocks.
 */
#include "sim/host/neuvar_attention_programs.h"

namespace sim {

namespace {

constexpr uint32_t kSide = 128, kCells = 16, kCell = kSide / kCells, kRowBytes = 64;
constexpr uint8_t kHigh = 127, kLow = 0x80;  // the signed bytes +127 and -128
constexpr uint32_t kBlock = 4, kCovered = 16;

uint32_t mean(const uint8_t* input) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < kSide * kSide; ++i) sum += input[i];
    return static_cast<uint32_t>(sum / (kSide * kSide));
}

}  // namespace

std::vector<uint8_t> attention_program(const uint8_t*) {
    std::vector<uint8_t> out(kAttentionOutputBytes, 0);
    out[0] = 100;
    // Stored in two's complement as the byte 156, at the start of the second row.
    out[kRowBytes] = static_cast<uint8_t>(-100);
    return out;
}

// Gives a position as fractions of the box's width and height from its top left corner, and 0, 0
// for k of 7 or more.
void landmark_at(uint32_t k, double* fx, double* fy) {
    // Eye corners (outer of one eye 2 to its inner 0, inner of the other 1
    // to its outer 3), the nose 4 and the mouth's corners 5 and 6.
    static constexpr double kAt[7][2] = {{0.40, 0.38}, {0.60, 0.38}, {0.22, 0.38}, {0.78, 0.38},
                                         {0.50, 0.58}, {0.34, 0.76}, {0.66, 0.76}};
    *fx = k < 7 ? kAt[k][0] : 0;
    *fy = k < 7 ? kAt[k][1] : 0;
}

std::vector<uint8_t> landmark_program(const uint8_t* input) {
    std::vector<uint8_t> out(kLandmarkOutputBytes, 0);
    // Eight maps of 16 rows follow one another, so map c starts at byte 1024 * c. All their cells
    // start low.
    for (uint32_t c = 0; c < 8; ++c)
        for (uint32_t y = 0; y < kCells; ++y)
            for (uint32_t x = 0; x < kCells; ++x) out[(kCells * c + y) * kRowBytes + x] = kLow;
    const uint32_t m = mean(input);
    uint32_t x0 = kSide, y0 = kSide, x1 = 0, y1 = 0;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            if (input[y * kSide + x] > m) {
                x0 = x < x0 ? x : x0, x1 = x > x1 ? x : x1;
                y0 = y < y0 ? y : y0, y1 = y > y1 ? y : y1;
            }
    if (x0 > x1) return out;  // a flat input: no face, no landmark peaks
    const double w = x1 - x0 + 1.0, h = y1 - y0 + 1.0;
    for (uint32_t k = 0; k < 7; ++k) {
        double fx, fy;
        landmark_at(k, &fx, &fy);
        // For a box from 32 to 95 both ways, w and h are 64: landmark 4 lies at 64 and 69.12,
        // which is cell 8, 8. The fractions stay below 1, so the cell stays within the box.
        const uint32_t cx = static_cast<uint32_t>((x0 + fx * w) / kCell),
                       cy = static_cast<uint32_t>((y0 + fy * h) / kCell);
        out[(kCells * k + cy) * kRowBytes + cx] = kHigh;
    }
    for (uint32_t cy = y0 / kCell; cy <= y1 / kCell; ++cy)
        for (uint32_t cx = x0 / kCell; cx <= x1 / kCell; ++cx) {
            uint32_t sum = 0;
            for (uint32_t y = 0; y < kCell; ++y)
                for (uint32_t x = 0; x < kCell; ++x) sum += input[(cy * kCell + y) * kSide + cx * kCell + x];
            // The eighth map marks the cells touching the box whose average is no brighter than
            // the whole image's, so dark spots inside the bright box stand out.
            if (sum / (kCell * kCell) <= m) out[(kCells * 7 + cy) * kRowBytes + cx] = kHigh;
        }
    return out;
}

std::vector<uint8_t> object_program(const uint8_t* input) {
    std::vector<uint8_t> out(kObjectOutputBytes, 0);
    constexpr uint32_t kMap = kSide / kBlock;
    for (uint32_t by = 0; by < kMap; ++by)
        for (uint32_t bx = 0; bx < kMap; ++bx) {
            uint32_t sum = 0;
            for (uint32_t y = 0; y < kBlock; ++y)
                for (uint32_t x = 0; x < kBlock; ++x) sum += input[(by * kBlock + y) * kSide + bx * kBlock + x];
            // The average is cut to a whole number: a block summing to 255 gives 15 and is high,
            // one summing to 256 gives 16 and is low.
            out[by * kRowBytes + bx] = sum / (kBlock * kBlock) < kCovered ? kHigh : kLow;
        }
    return out;
}

}  // namespace sim
