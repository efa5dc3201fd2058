// Linear-algebra kernels for the lens actuators' state-space controllers
// (state vectors of 2 to 9 entries). Matrices are stored column by column:
// element (i, j) of an R-row matrix is A[i + j·R]. Outputs are accumulated
// into (y += …, C += …), never overwritten. Only 111 means "not
// transposed"; every other code transposes.
#pragma once
#include <stddef.h>

enum BLASLITE_TRANSPOSE { BlasliteNoTrans = 111, BlasliteTrans = 112 };

namespace blaslite_sizes {
template <int N>
concept DotLength = N == 2 || N == 4 || N == 5 || N == 8 || N == 9;
template <int R, int C>
concept MatrixShape = (R == C && (R == 4 || R == 5 || R == 8 || R == 9)) ||
                      (C == 2 && (R == 4 || R == 5 || R == 8 || R == 9)) || (R == 4 && C == 3);
}  // namespace blaslite_sizes

template <int N>
requires blaslite_sizes::DotLength<N>
inline float blaslite_dot(const float* a, const float* b) {
    float s = 0;
    for (int i = 0; i < N; ++i) s += a[i] * b[i];
    return s;
}

template <int R, int C>
requires blaslite_sizes::MatrixShape<R, C>
inline void blaslite_matrix_vector_mul_add(BLASLITE_TRANSPOSE t, const float* A, const float* x, float* y) {
    if (t == BlasliteNoTrans) {
        for (int j = 0; j < C; ++j)
            for (int i = 0; i < R; ++i) y[i] += A[i + j * R] * x[j];
    } else {
        for (int j = 0; j < C; ++j) {
            float s = 0;
            for (int i = 0; i < R; ++i) s += A[i + j * R] * x[i];
            y[j] += s;
        }
    }
}

void blaslite_matrix_vector_mul_add(BLASLITE_TRANSPOSE t, int rows, int cols, const double* A, const double* x,
                                    double* y);
void blaslite_matrix_matrix_mul_add(BLASLITE_TRANSPOSE ta, BLASLITE_TRANSPOSE tb, int M, int N, int K, const float* A,
                                    const float* B, float* C);
