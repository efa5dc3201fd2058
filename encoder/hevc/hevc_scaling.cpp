// The scaling-list data of the second and later picture parameter sets:
// the controller's own quantisation matrices, sent as explicit lists
// (prediction mode 1), each coefficient as its difference from the one
// before in zigzag order.
#include "encoder/hevc/hevc_scaling.h"

#include <string.h>

namespace {

// Offsets within the scaling-list data.
constexpr uint32_t kDcCoefMinus8 = 0, kPredMatrixIdDelta = 48, kPredModeFlag = 144, kDeltaCoef = 168;
constexpr int kSizes = 4, kMatrices = 6, kCoefs = 64;

constexpr uint8_t kIntra4x4[16] = {16, 16, 16, 19, 16, 16, 17, 22, 16, 17, 28, 43, 19, 22, 43, 84};
constexpr uint8_t kInter4x4[16] = {16, 16, 16, 18, 16, 16, 18, 23, 16, 18, 23, 31, 18, 23, 31, 60};
constexpr uint8_t kIntra8x8[64] = {16, 16, 16, 16, 17, 18, 21, 24,  16, 16, 16, 16, 17, 19, 22,  25,
                                   16, 16, 17, 18, 20, 22, 25, 29,  16, 16, 18, 21, 24, 27, 31,  36,
                                   17, 17, 20, 24, 30, 35, 43, 51,  18, 19, 22, 27, 35, 48, 62,  75,
                                   21, 22, 25, 31, 43, 62, 84, 108, 24, 25, 29, 36, 51, 75, 108, 149};
constexpr uint8_t kInter8x8[64] = {16, 16, 16, 16, 17, 18, 20, 24, 16, 16, 16, 17, 18, 20, 24, 25,
                                   16, 16, 17, 18, 20, 24, 25, 28, 16, 17, 18, 20, 24, 25, 28, 33,
                                   17, 18, 20, 24, 25, 28, 33, 42, 18, 20, 24, 25, 28, 33, 42, 60,
                                   20, 24, 25, 28, 33, 42, 60, 84, 24, 25, 28, 33, 42, 60, 84, 114};

// The raster position of each step of the n x n zigzag: anti-diagonals
// walked in turn, each opposite to the one before, the first to the right.
void zigzag(int n, uint8_t* order) {
    int k = 0;
    for (int d = 0; d < 2 * n - 1; ++d) {
        const int lo = d < n ? 0 : d - n + 1, hi = d < n ? d : n - 1;
        for (int i = lo; i <= hi; ++i) {
            const int row = d % 2 ? i : d - i;  // odd diagonals walk down-left
            order[k++] = static_cast<uint8_t>(row * n + (d - row));
        }
    }
}

void put32(uint8_t* s, uint32_t at, int32_t v) { memcpy(s + at, &v, 4); }
void put16(uint8_t* s, uint32_t at, int16_t v) { memcpy(s + at, &v, 2); }

// One matrix as differences, starting from `start`; each difference kept
// within a signed byte, as the syntax's range asks.
void deltas(uint8_t* s, int size, int matrix, const uint8_t* values, const uint8_t* order, int count, int start) {
    int previous = start;
    for (int i = 0; i < count; ++i) {
        int d = values[order[i]] - previous;
        if (d > 127) d -= 256;
        if (d < -128) d += 256;
        put16(s, kDeltaCoef + 2 * ((size * kMatrices + matrix) * kCoefs + i), static_cast<int16_t>(d));
        previous = (previous + d) & 0xFF;
    }
}

}  // namespace

void HevcFillScalingListData(uint8_t* s) {
    uint8_t zigzag4x4[16], zigzag8x8[64];
    zigzag(4, zigzag4x4);
    zigzag(8, zigzag8x8);
    for (int size = 0; size < kSizes; ++size)
        for (int m = 0; m < kMatrices; ++m) {
            s[kPredModeFlag + size * kMatrices + m] = 1;
            put32(s, kPredMatrixIdDelta + 4 * (size * kMatrices + m), 0);
        }
    for (int m = 0; m < kMatrices; ++m) {
        const bool intra = m < 3;
        deltas(s, 0, m, intra ? kIntra4x4 : kInter4x4, zigzag4x4, 16, 8);
        deltas(s, 1, m, intra ? kIntra8x8 : kInter8x8, zigzag8x8, 64, 8);
        put32(s, kDcCoefMinus8 + 4 * m, 8);
        deltas(s, 2, m, intra ? kIntra8x8 : kInter8x8, zigzag8x8, 64, 16);
    }
    for (int m = 0; m < kMatrices; m += 3) {
        put32(s, kDcCoefMinus8 + 4 * (kMatrices + m), 8);
        deltas(s, 3, m, m < 3 ? kIntra8x8 : kInter8x8, zigzag8x8, 64, 16);
    }
}
