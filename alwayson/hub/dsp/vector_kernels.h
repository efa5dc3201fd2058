// The hub's single-precision numeric kernels: strided element-wise and
// reduction kernels, four element-wise math functions, two real FFTs of
// fixed size and the one form of the BLAS matrix-vector product the motion
// and audio code use. Pure functions: no state, no allocation, no locks.
//
// Strides count elements (not bytes) and may be negative (walking back from
// the pointer given) or 0 (one element repeated).
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {

void vec_int16_to_float(const int16_t* a, int64_t sa, float* c, int64_t sc, uint64_t n);
void vec_mul(const float* a, int64_t sa, const float* b, int64_t sb, float* c, int64_t sc, uint64_t n);
void vec_neg(const float* a, int64_t sa, float* c, int64_t sc, uint64_t n);
void vec_scalar_add(const float* a, int64_t sa, const float* b, float* c, int64_t sc, uint64_t n);
void vec_muladd(const float* a, int64_t sa, const float* b, const float* c, float* d, int64_t sd, uint64_t n);
void vec_scalar_muladd(const float* a, int64_t sa, const float* b, const float* c, int64_t sc, const float* d, float* e,
                       int64_t se, uint64_t n);
void vec_complex_power(const float* a, int64_t sa, float* c, int64_t sc, uint64_t n);
void vec_mac(const float* a, int64_t sa, const float* b, int64_t sb, float* c, uint64_t n);
void vec_sum(const float* a, int64_t sa, float* c, uint64_t n);
void vec_mean(const float* a, int64_t sa, float* c, uint64_t n);

void vec_exp(float* y, const float* x, const int32_t* n);
void vec_log(float* y, const float* x, const int32_t* n);
void vec_reciprocal(float* y, const float* x, const int32_t* n);
void vec_sqrt(float* y, const float* x, const int32_t* n);

// Out of place; out[k] = 2·X[k] for 1 <= k < n, out[0] = (2·X[0], 2·X[n]).
void rfft128(const float* in, float* out);
void rfft256(const float* in, float* out);

}  // extern "C"

enum : int32_t {
    kQelRowMajor = 101,
    kQelColMajor = 102,
    kQelNoTrans = 111,
    kQelTrans = 112,
    kQelConjTrans = 113,
};

// Y[i] += Σ A[i·lda + j]·X[j] in the supported form (row-major, no
// transpose, alpha = beta = 1, unit strides); false (Y unchanged) for a
// call that fails the argument checks or has another form.
bool qel_sgemv(int32_t order, int32_t trans, int32_t m, int32_t n, float alpha, const float* a, int32_t lda,
               const float* x, int32_t incx, float beta, float* y, int32_t incy);
