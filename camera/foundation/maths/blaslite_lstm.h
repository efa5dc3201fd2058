// Dense kernels of the network post-processing: a blocked single-precision
// matrix product over a packed right-hand matrix, a batch of matrix-vector
// products over packed matrices, a four-lane dot product and an in-place
// heap sort. Portable code in the accumulation orders of the vector unit's
// kernels; the packed layouts are data formats (the weights come packed).
//
// Packed B of blaslite_lstm_sgemm_arm64 (K x N): 8-column panels for the
// first N rounded down to 8 columns, then a 4-, a 2- and a 1-column panel as
// N's bits 2, 1, 0 ask; a panel of w columns holds K rows of w floats.
//
// Packed W of blaslite_lstm_sdot_arm64: `count` matrices of n = total /
// count rows by K columns, each cut into blocks of 16 rows, then one of 8,
// 4, 2 and 1 as they remain (layouts in blaslite_lstm.cpp).
#pragma once
#include <stddef.h>
#include <stdint.h>

// C (M x N, row stride N) += A (M x K, row stride K) x B.
void blaslite_lstm_sgemm_arm64(uint32_t M, uint32_t N, uint32_t K, const float* Bp, const float* A, float* C);
// C += A x B for M a positive multiple of 4 and N a positive multiple of 8
// (8-column panels only, C's row stride ldc): 0; any other M or N: M,
// nothing done.
uint32_t lite_sgemm_compute_block_4x8x2_arm64(uint32_t M, uint32_t N, uint32_t K, const float* Bp, const float* A,
                                              float* C, uint32_t ldc);
// y[j n + i] = W_j[i] . x_j for j < count, i < n = total / count; nothing
// unless total > 0, count > 0 and count divides total.
void blaslite_lstm_sdot_arm64(uint32_t K, uint32_t total, uint32_t count, const float* Wp, const float* x, float* y);
float bmVectorDotCore(const float* a, const float* b, uint32_t n);
// Ascending by compare(first, second) > 0 meaning first goes after second;
// 0, or -1 for a size of 0. Fewer than 7 elements: a stable insertion sort.
int bmHeapsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));

// The column block of the product: the panels of one block fit 384 KiB.
inline uint32_t BlasliteColumnBlock(uint32_t K) { return K ? (393216u / (4u * K)) & ~7u : 0; }
