// Small matrix and interpolation helpers of the parameter maths. Matrices
// are row-major. The piecewise-linear forms use integers with 64-bit
// intermediate products, truncate their quotients toward zero, take a zero
// denominator as a quotient of 0, and expect their queries in increasing
// order: the segment reached by one query is where the next one starts.
#pragma once
#include <stdint.h>

// In place, square matrices only.
template <typename T>
void Transpose(T* m, int rows, int cols) {
    if (rows != cols) return;
    for (int i = 0; i < rows; ++i)
        for (int j = i + 1; j < cols; ++j) {
            const T t = m[i * cols + j];
            m[i * cols + j] = m[j * cols + i];
            m[j * cols + i] = t;
        }
}

// dst = adjugate(src) / det(src); no check for a singular src.
template <typename T>
void Get3x3MatrixInverse(T* src, T* dst) {
    const T* a = src;
    const T c00 = a[4] * a[8] - a[5] * a[7], c01 = a[5] * a[6] - a[3] * a[8], c02 = a[3] * a[7] - a[4] * a[6];
    const T det = a[0] * c00 + a[1] * c01 + a[2] * c02;
    dst[0] = c00 / det;
    dst[1] = (a[2] * a[7] - a[1] * a[8]) / det;
    dst[2] = (a[1] * a[5] - a[2] * a[4]) / det;
    dst[3] = c01 / det;
    dst[4] = (a[0] * a[8] - a[2] * a[6]) / det;
    dst[5] = (a[2] * a[3] - a[0] * a[5]) / det;
    dst[6] = c02 / det;
    dst[7] = (a[1] * a[6] - a[0] * a[7]) / det;
    dst[8] = (a[0] * a[4] - a[1] * a[3]) / det;
}

template <typename T>
void MatrixDiag(T* diag, int n, T* dst) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) dst[i * n + j] = i == j ? diag[i] : T(0);
}

// C = A x B for a square B, which is left transposed: the product walks B's
// columns as rows.
template <typename T>
void MatrixMultiply(T* A, int rowsA, int colsA, T* B, int rowsB, int colsB, T* C) {
    if (rowsA < 1 || colsB < 1) return;
    if (rowsB == colsB) Transpose(B, rowsB, colsB);
    for (int i = 0; i < rowsA; ++i)
        for (int j = 0; j < colsB; ++j) {
            T sum = T(0);
            for (int k = 0; k < colsA; ++k) sum += A[i * colsA + k] * B[j * rowsB + k];
            C[i * colsB + j] = sum;
        }
}

namespace algo_detail {

inline int64_t Quotient(int64_t num, int64_t den) { return den == 0 ? 0 : num / den; }

// The polyline's value at q between (or, outside, on the line through)
// nodes i and k.
template <typename Node, typename Value>
Value Segment(Node xi, Value yi, Node xk, Value yk, int64_t q, bool inside) {
    const int64_t di = static_cast<int64_t>(xi), dk = static_cast<int64_t>(xk);
    const int64_t vi = static_cast<int64_t>(yi), vk = static_cast<int64_t>(yk);
    if (inside) return static_cast<Value>(Quotient((dk - q) * vi + (q - di) * vk, dk - di));
    return static_cast<Value>(vi + Quotient((q - di) * (vk - vi), dk - di));
}

// Node access for the two forms: arrays, or x0 + k dx.
template <typename Value>
struct ArrayNodes {
    const int* X;
    const Value* Y;
    int n;
    int64_t x(int k) const { return X[k]; }
};
template <typename Value>
struct EvenNodes {
    int64_t x0, dx;
    const Value* Y;
    int n;
    int64_t x(int k) const { return x0 + k * dx; }
};

template <typename Nodes, typename Value>
Value At(const Nodes& nodes, int& seg, int64_t q) {
    if (nodes.n < 2) return nodes.n == 1 ? nodes.Y[0] : Value(0);
    int i = seg, k = seg + 1;
    if (q >= nodes.x(i))
        while (nodes.x(k) < q && k < nodes.n - 1) i = k++;
    seg = i;
    const bool inside = q >= nodes.x(i) && q <= nodes.x(k);
    return Segment(nodes.x(i), nodes.Y[i], nodes.x(k), nodes.Y[k], q, inside);
}

}  // namespace algo_detail

// Yq[j] = the polyline (X[i], Y[i]), i < n, at Xq[j], for m queries.
template <typename XT, typename YT>
void LinearInterpolate(int n, const XT* X, const YT* Y, int m, const XT* Xq, YT* Yq) {
    const algo_detail::ArrayNodes<YT> nodes{X, Y, n};
    int seg = 0;
    for (int j = 0; j < m; ++j) Yq[j] = algo_detail::At<algo_detail::ArrayNodes<YT>, YT>(nodes, seg, Xq[j]);
}

// The polyline of nodes x0 + k dx (up to xLast) with values Y[k], at
// q0, q0 + dq, ... up to qLast. A step of 0 or below takes one node or one
// query (the walk would not end).
template <typename T>
void LinearInterpolate(T x0, T dx, T xLast, const T* Y, T q0, T dq, T qLast, T* out) {
    const int64_t span = static_cast<int64_t>(xLast) - x0;
    const int n = dx > 0 ? (span < 0 ? 1 : static_cast<int>(span / dx) + 1) : 1;
    const algo_detail::EvenNodes<T> nodes{x0, dx, Y, n};
    int seg = 0;
    int j = 0;
    for (int64_t q = q0; q <= qLast; q += dq) {
        out[j++] = algo_detail::At<algo_detail::EvenNodes<T>, T>(nodes, seg, q);
        if (dq <= 0) break;
    }
}
