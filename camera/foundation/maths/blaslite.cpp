// The run-time-sized kernels.
#include "camera/foundation/maths/blaslite.h"

// Adds a double matrix-vector product and a float matrix-matrix product, both sized at run time,
// to what the outputs already hold. A dimension of zero or less leaves the output untouched.
void blaslite_matrix_vector_mul_add(BLASLITE_TRANSPOSE t, int rows, int cols, const double* A, const double* x,
                                    double* y) {
    if (rows <= 0 || cols <= 0) return;
    if (t == BlasliteNoTrans) {
        for (int j = 0; j < cols; ++j)
            for (int i = 0; i < rows; ++i) y[i] += A[i + j * rows] * x[j];
        return;
    }
    // rows and cols describe A as stored, so in this branch x has rows entries and y has cols.
    for (int j = 0; j < cols; ++j) {
        double s = 0;
        for (int i = 0; i < rows; ++i) s += A[i + j * rows] * x[i];
        y[j] += s;
    }
}

void blaslite_matrix_matrix_mul_add(BLASLITE_TRANSPOSE ta, BLASLITE_TRANSPOSE tb, int M, int N, int K, const float* A,
                                    const float* B, float* C) {
    if (M <= 0 || N <= 0 || K <= 0) return;
    const bool aPlain = ta == BlasliteNoTrans, bPlain = tb == BlasliteNoTrans;
    for (int n = 0; n < N; ++n)
        for (int m = 0; m < M; ++m) {
            float s = 0;
            for (int k = 0; k < K; ++k) {
                // A transposed A is stored with K rows and a transposed B with N rows, so the
                // stride changes along with the index order.
                const float a = aPlain ? A[m + k * M] : A[k + m * K];
                const float b = bPlain ? B[k + n * K] : B[n + k * N];
                s += a * b;
            }
            C[m + n * M] += s;
        }
}
