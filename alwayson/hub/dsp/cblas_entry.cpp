// The standard BLAS entry point of the firmware (its callers preset Y with
// a layer's bias). A refused call leaves Y unchanged.
#include "alwayson/hub/dsp/vector_kernels.h"

extern "C" void cblas_sgemv(int32_t order, int32_t trans, int32_t m, int32_t n, float alpha, const float* a,
                            int32_t lda, const float* x, int32_t incx, float beta, float* y, int32_t incy) {
    qel_sgemv(order, trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
}
