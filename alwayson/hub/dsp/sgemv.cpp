// The matrix-vector product in the one form the hub computes; any other
// call is refused with Y unchanged.
#include <math.h>

#include "alwayson/hub/dsp/vector_kernels.h"

namespace {

bool arguments_valid(int32_t order, int32_t trans, int32_t m, int32_t n, int32_t lda, int32_t incx, int32_t incy) {
    if (order != kQelRowMajor && order != kQelColMajor) return false;
    if (trans != kQelNoTrans && trans != kQelTrans && trans != kQelConjTrans) return false;
    if (m < 0 || n < 0 || incx == 0 || incy == 0 || lda < 1) return false;
    return order == kQelRowMajor ? lda >= n : lda >= m;
}

// Columns below the last multiple of 4 go to four fused partial sums, the
// halves are added, a remaining pair is fused into them, and a last odd
// column is fused in last.
float row_dot(const float* row, const float* x, int32_t n) {
    float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t whole = n / 4 * 4;
    for (int32_t j = 0; j < whole; ++j) s[j % 4] = fmaf(row[j], x[j], s[j % 4]);
    float lo = s[0] + s[1], hi = s[2] + s[3];
    int32_t j = whole;
    if (n - j >= 2) {
        lo = fmaf(row[j], x[j], lo);
        hi = fmaf(row[j + 1], x[j + 1], hi);
        j += 2;
    }
    float total = lo + hi;
    if (j < n) total = fmaf(row[j], x[j], total);
    return total;
}

}  // namespace

bool qel_sgemv(int32_t order, int32_t trans, int32_t m, int32_t n, float alpha, const float* a, int32_t lda,
               const float* x, int32_t incx, float beta, float* y, int32_t incy) {
    if (!arguments_valid(order, trans, m, n, lda, incx, incy)) return false;
    if (order != kQelRowMajor || trans != kQelNoTrans || alpha != 1.0f || beta != 1.0f || incx != 1 || incy != 1)
        return false;
    for (int32_t i = 0; i < m; ++i) y[i] += row_dot(a + int64_t(i) * lda, x, n);
    return true;
}
