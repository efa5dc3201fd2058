/*
 * Adds packed matrix products into C, writes packed matrix-vector products to y, and provides a
 * dot product and an in-place sort. The matrix product takes the full 8-column panels in column
 * blocks, sending rows in fours through the 4x8 kernel; leftover rows and narrower panels go
 * through a four-lane helper. The matrix-vector product walks row blocks and asks one index
 * function where each value lies in the packing. Rounding depends on the order of addition, so the
 * number of partial sums and the way they are joined are part of the result.
 */
#include "camera/foundation/maths/blaslite_lstm.h"

#include <math.h>
#include <string.h>

namespace {

// A K x w panel's start within Bp: 8-column panels first, then 4, 2, 1.
const float* panel(const float* Bp, uint32_t K, uint32_t N, uint32_t column) {
    const uint32_t full = N & ~7u;
    if (column < full) return Bp + static_cast<size_t>(column) * K;
    size_t offset = static_cast<size_t>(full) * K;
    if (column == full) return Bp + offset;
    // Each wider tail panel that N has is skipped at 4K or 2K floats. With N = 15, column 12
    // starts at 8K + 4K and column 14 at 12K + 2K.
    if (N & 4) offset += 4ull * K;
    if (column == full + ((N & 4) ? 4 : 0)) return Bp + offset;
    if (N & 2) offset += 2ull * K;
    return Bp + offset;
}

// `rows` rows from `r0` against one panel of `w` columns at `c0`: lanes
// of four consecutive k, added at the end.
void rowsOverPanel(uint32_t r0, uint32_t rows, uint32_t c0, uint32_t w, uint32_t K, uint32_t N, const float* P,
                   const float* A, float* C) {
    for (uint32_t r = r0; r < r0 + rows; ++r)
        for (uint32_t c = 0; c < w; ++c) {
            float lane[4] = {0, 0, 0, 0};
            for (uint32_t k = 0; k < K; ++k)
                lane[k & 3] = fmaf(A[static_cast<size_t>(r) * K + k], P[static_cast<size_t>(k) * w + c], lane[k & 3]);
            // Lanes 0 and 2 are joined before 1 and 3; a plain left-to-right sum could round
            // differently.
            C[static_cast<size_t>(r) * N + c0 + c] += (lane[0] + lane[2]) + (lane[1] + lane[3]);
        }
}

}  // namespace

uint32_t lite_sgemm_compute_block_4x8x2_arm64(uint32_t M, uint32_t N, uint32_t K, const float* Bp, const float* A,
                                              float* C, uint32_t ldc) {
    // Refused sizes return before C is touched. M = 0 also returns 0, the same value as a finished
    // product.
    if (M == 0 || N == 0 || (M & 3) || (N & 7)) return M;
    for (uint32_t r = 0; r < M; r += 4)
        for (uint32_t p = 0; p < N; p += 8) {
            const float* P = Bp + static_cast<size_t>(p) * K;
            // One running sum per element here, against four lanes in rowsOverPanel, so the same
            // row can round differently depending on which path computes it.
            float acc[4][8] = {};
            for (uint32_t k = 0; k < K; ++k)
                for (uint32_t i = 0; i < 4; ++i) {
                    const float a = A[static_cast<size_t>(r + i) * K + k];
                    for (uint32_t c = 0; c < 8; ++c) acc[i][c] = fmaf(a, P[static_cast<size_t>(k) * 8 + c], acc[i][c]);
                }
            for (uint32_t i = 0; i < 4; ++i)
                for (uint32_t c = 0; c < 8; ++c) C[static_cast<size_t>(r + i) * ldc + p + c] += acc[i][c];
        }
    return 0;
}

void blaslite_lstm_sgemm_arm64(uint32_t M, uint32_t N, uint32_t K, const float* Bp, const float* A, float* C) {
    if (!M || !N || !Bp || !A || !C) return;
    const uint32_t full = N & ~7u, m4 = M & ~3u;
    uint32_t nb = BlasliteColumnBlock(K);
    // K above 12,288: a block of one panel rather than none.
    if (nb == 0) nb = 8;
    // nb is a multiple of 8, so each block starts on a panel boundary and its packed data at c0 *
    // K. For K = 100, 393216 / 400 = 983 rounds down to 976 columns.
    for (uint32_t c0 = 0; c0 < full; c0 += nb) {
        const uint32_t w = full - c0 < nb ? full - c0 : nb;
        const float* P = Bp + static_cast<size_t>(c0) * K;
        if (m4) lite_sgemm_compute_block_4x8x2_arm64(m4, w, K, P, A, C + c0, N);
        for (uint32_t p = 0; p < w; p += 8) {
            // Rows left after the fours: with M = 7, m4 is 4, this call takes rows 4 and 5, and
            // the next takes row 6.
            if (M & 2) rowsOverPanel(m4, 2, c0 + p, 8, K, N, P + static_cast<size_t>(p) * K, A, C);
            if (M & 1) rowsOverPanel(M - 1, 1, c0 + p, 8, K, N, P + static_cast<size_t>(p) * K, A, C);
        }
    }
    uint32_t c = full;
    static constexpr uint32_t kTails[3] = {4, 2, 1};
    for (uint32_t w : kTails) {
        // c moves on only past panels that N has, in the order they are packed, which is what
        // panel() expects.
        if (!(N & w)) continue;
        rowsOverPanel(0, M, c, w, K, N, panel(Bp, K, N, c), A, C);
        c += w;
    }
}

namespace {

// One block of `rows` rows of one packed matrix against x: the value of
// row i and column k inside the block's packing.
size_t blockIndex(uint32_t rows, uint32_t K, uint32_t i, uint32_t k) {
    switch (rows) {
        case 16: return static_cast<size_t>(k) * 16 + i;
        case 4: return static_cast<size_t>(k) * 4 + i;
        case 8: {
            // Four columns at a time fill 32 floats: rows 0-3 then rows 4-7, each half column by
            // column. With K = 6, row 5 of column 2 is at 16 + 8 + 1 = 25; column 5 is past the
            // group, so its row 3 is at 32 + 8 + 3 = 43.
            const uint32_t groups = K / 4;
            if (k < groups * 4) {
                const size_t g = k / 4, half = i / 4;
                return g * 32 + half * 16 + (k % 4) * 4 + (i % 4);
            }
            return static_cast<size_t>(groups) * 32 + static_cast<size_t>(k - groups * 4) * 8 + i;
        }
        case 2: {
            // Each row stores four columns in a run, then a pair, then a single. With K = 7, row 1
            // has column 2 at 4 + 2 = 6, column 5 at 8 + 2 + 1 = 11 and column 6 at 12 + 1 = 13.
            const uint32_t groups = K / 4;
            if (k < groups * 4) return (k / 4) * 8ull + i * 4ull + (k % 4);
            size_t base = groups * 8ull;
            const uint32_t rest = K - groups * 4;
            if (rest >= 2 && k < groups * 4 + 2) return base + i * 2ull + (k - groups * 4);
            if (rest >= 2) base += 4;
            return base + i;
        }
        default: return k;
    }
}

// Partial sums per block kind (two for 16 rows, four for 8, eight for 4,
// four lanes for 2 and 1), added at the end.
float blockRow(const float* block, uint32_t rows, uint32_t K, uint32_t i, const float* x) {
    const uint32_t sums = rows == 16 ? 2 : rows == 4 ? 8 : 4;
    float part[8] = {};
    for (uint32_t k = 0; k < K; ++k) part[k % sums] = fmaf(block[blockIndex(rows, K, i, k)], x[k], part[k % sums]);
    float s = 0;
    for (uint32_t p = 0; p < sums; ++p) s += part[p];
    return s;
}

}  // namespace

void blaslite_lstm_sdot_arm64(uint32_t K, uint32_t total, uint32_t count, const float* Wp, const float* x, float* y) {
    // count is tested before the remainder is taken, so a zero count never divides.
    if (!total || !count || total % count || !Wp || !x || !y) return;
    const uint32_t n = total / count;
    const float* W = Wp;
    for (uint32_t j = 0; j < count; ++j) {
        const float* xj = x + static_cast<size_t>(j) * K;
        uint32_t r = 0;
        while (r < n) {
            const uint32_t left = n - r;
            // Takes the largest block that still fits: n = 29 is cut into 16, 8, 4 and 1. W
            // advances by rows * K and runs straight on into the next matrix, so the packing must
            // use the same cuts.
            const uint32_t rows = left >= 16 ? 16 : left >= 8 ? 8 : left >= 4 ? 4 : left >= 2 ? 2 : 1;
            for (uint32_t i = 0; i < rows; ++i) y[static_cast<size_t>(j) * n + r + i] = blockRow(W, rows, K, i, xj);
            W += static_cast<size_t>(rows) * K;
            r += rows;
        }
    }
}

float bmVectorDotCore(const float* a, const float* b, uint32_t n) {
    float lane[4] = {0, 0, 0, 0};
    const uint32_t n4 = n & ~3u;
    for (uint32_t i = 0; i < n4; ++i) {
        const float p = a[i] * b[i];
        lane[i & 3] = lane[i & 3] + p;
    }
    float rest = 0;
    // The tail has its own sum, added last: for n = 7, elements 4 to 6 never enter the lanes.
    for (uint32_t i = n4; i < n; ++i) {
        const float p = a[i] * b[i];
        rest = rest + p;
    }
    return ((lane[0] + lane[2]) + (lane[1] + lane[3])) + rest;
}

namespace {

void swapElements(uint8_t* a, uint8_t* b, size_t size) {
    if (a == b) return;
    if (size % 4 == 0) {
        for (size_t i = 0; i < size; i += 4) {
            // Copying through memcpy lets elements sit at any alignment.
            uint32_t t;
            memcpy(&t, a + i, 4);
            memcpy(a + i, b + i, 4);
            memcpy(b + i, &t, 4);
        }
    } else {
        for (size_t i = 0; i < size; ++i) {
            const uint8_t t = a[i];
            a[i] = b[i];
            b[i] = t;
        }
    }
}

void siftDown(uint8_t* base, size_t node, size_t end, size_t size, int (*compare)(const void*, const void*)) {
    for (;;) {
        const size_t left = 2 * node + 1;
        if (left >= end) return;
        size_t larger = left;
        const size_t right = left + 1;
        // end is exclusive, and a tie between the children keeps the left one.
        if (right < end && compare(base + right * size, base + larger * size) > 0) larger = right;
        if (compare(base + larger * size, base + node * size) <= 0) return;
        swapElements(base + larger * size, base + node * size, size);
        node = larger;
    }
}

}  // namespace

int bmHeapsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)) {
    if (size == 0) return -1;
    if (!base || !compare || count < 2) return 0;
    auto* b = static_cast<uint8_t*>(base);
    // Only a strictly greater neighbour is swapped, so equal elements keep their order here; the
    // heap path below gives no such guarantee.
    if (count < 7) {
        for (size_t i = 1; i < count; ++i)
            for (size_t j = i; j > 0 && compare(b + (j - 1) * size, b + j * size) > 0; --j)
                swapElements(b + (j - 1) * size, b + j * size, size);
        return 0;
    }
    // Builds the heap from the last parent back to the root: 7 elements sift nodes 2, 1 and 0.
    // count is at least 7 here, so count - 2 cannot wrap.
    for (size_t node = (count - 2) / 2 + 1; node-- > 0;) siftDown(b, node, count, size, compare);
    for (size_t end = count; end >= 2; --end) {
        // The root is the largest of the first end elements; it moves to its final place, and the
        // heap shrinks by one before the new root sinks.
        swapElements(b, b + (end - 1) * size, size);
        siftDown(b, 0, end - 1, size, compare);
    }
    return 0;
}
