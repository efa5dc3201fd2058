// The blaslite kernels against numpy's column-major products
// (lens_vectors.py): every fixed matrix-vector size both ways, the
// run-time double kernel, the matrix-matrix kernel in all four transpose
// combinations; 113 transposes as 112 does, and outputs accumulate.
#include "camera/foundation/maths/blaslite.h"

#include <math.h>

#include <vector>

#include <gtest/gtest.h>

namespace camtest {
namespace {

#include "lens_vectors.inc"

std::vector<float> f32(const double* v, size_t n) { return std::vector<float>(v, v + n); }

// Each case holds the matrix, x, the starting y, then the expected results without and with
// transpose. Vectors are nine long whatever the shape, so a kernel that writes past its own size
// changes a tail entry and is caught.
template <int R, int C>
void checkShape(size_t index) {
    const double* const* k = kBlasCases[index];
    // A table in another order than the template arguments stops this shape here, before R * C
    // values are read from the wrong case.
    ASSERT_EQ(kBlasShapes[2 * index], R);
    ASSERT_EQ(kBlasShapes[2 * index + 1], C);
    const std::vector<float> a = f32(k[0], R * C), x = f32(k[1], 9);
    std::vector<float> yn = f32(k[2], 9), yt = f32(k[2], 9), y113 = f32(k[2], 9);
    blaslite_matrix_vector_mul_add<R, C>(BlasliteNoTrans, a.data(), x.data(), yn.data());
    blaslite_matrix_vector_mul_add<R, C>(BlasliteTrans, a.data(), x.data(), yt.data());
    blaslite_matrix_vector_mul_add<R, C>(static_cast<BLASLITE_TRANSPOSE>(113), a.data(), x.data(), y113.data());
    for (int i = 0; i < 9; ++i) {
        // The plain product fills R entries and the transposed one C: for 4 x 2, yn changes in 0
        // to 3 and yt in 0 to 1. The rest must equal the starting values exactly.
        if (i < R) EXPECT_NEAR(yn[i], k[3][i], 1e-5) << R << "x" << C << " [" << i << "]";
        else EXPECT_EQ(yn[i], static_cast<float>(k[2][i])) << R << "x" << C << " untouched [" << i << "]";
        if (i < C) EXPECT_NEAR(yt[i], k[4][i], 1e-5) << R << "x" << C << " T [" << i << "]";
        else EXPECT_EQ(yt[i], static_cast<float>(k[2][i])) << R << "x" << C << " T untouched [" << i << "]";
        EXPECT_EQ(y113[i], yt[i]);
    }
    // The double kernel of run-time size does the same sums.
    std::vector<double> ad(a.begin(), a.end()), xd(x.begin(), x.end()), dn(k[2], k[2] + 9), dt(k[2], k[2] + 9);
    // The inputs are widened from the float copies, so the 1e-9 tolerance holds only for table
    // values that float represents closely enough.
    blaslite_matrix_vector_mul_add(BlasliteNoTrans, R, C, ad.data(), xd.data(), dn.data());
    blaslite_matrix_vector_mul_add(static_cast<BLASLITE_TRANSPOSE>(113), R, C, ad.data(), xd.data(), dt.data());
    for (int i = 0; i < R; ++i) EXPECT_NEAR(dn[i], k[3][i], 1e-9);
    for (int i = 0; i < C; ++i) EXPECT_NEAR(dt[i], k[4][i], 1e-9);
}

TEST(Blaslite, MatrixVectorAgreesWithNumpy) {
    // The argument is the shape's place in the tables. A failed assert leaves only that checkShape
    // call, so the other shapes are still tested.
    checkShape<4, 4>(0);
    checkShape<5, 5>(1);
    checkShape<8, 8>(2);
    checkShape<9, 9>(3);
    checkShape<4, 2>(4);
    checkShape<4, 3>(5);
    checkShape<5, 2>(6);
    checkShape<8, 2>(7);
    checkShape<9, 2>(8);
}

TEST(Blaslite, DotProducts) {
    // b is a reversed, so each length has its own sum: two terms give 9 + 16 = 25, four add 21 +
    // 24 for 70. Small integers are exact in float, which allows plain equality.
    const float a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, b[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(blaslite_dot<2>(a, b), 25);
    EXPECT_EQ(blaslite_dot<4>(a, b), 70);
    EXPECT_EQ(blaslite_dot<5>(a, b), 95);
    EXPECT_EQ(blaslite_dot<8>(a, b), 156);
    EXPECT_EQ(blaslite_dot<9>(a, b), 165);
}

TEST(Blaslite, MatrixMatrixAgreesWithNumpyInEveryTransposeCombination) {
    for (const auto& k : kMmCases) {
        // The first row of a case packs the sizes and both transpose codes as doubles, hence the
        // casts. k[3] is the starting output and k[4] the expected one, so accumulation is tested
        // too.
        const int m = static_cast<int>(k[0][0]), n = static_cast<int>(k[0][1]), kk = static_cast<int>(k[0][2]);
        const auto ta = static_cast<BLASLITE_TRANSPOSE>(k[0][3]), tb = static_cast<BLASLITE_TRANSPOSE>(k[0][4]);
        const std::vector<float> a = f32(k[1], m * kk), b = f32(k[2], kk * n);
        std::vector<float> out = f32(k[3], m * n);
        blaslite_matrix_matrix_mul_add(ta, tb, m, n, kk, a.data(), b.data(), out.data());
        for (int i = 0; i < m * n; ++i)
            EXPECT_NEAR(out[i], k[4][i], 1e-5)
                << m << "x" << n << "x" << kk << " " << ta << "/" << tb << " [" << i << "]";
    }
}

TEST(Blaslite, ClearedOutputGetsThePlainProductAndSizesBelowOneChangeNothing) {
    // Stored by columns, b is diagonal with 1, 2, 3, and a's second column is 4, 5, 6, which
    // doubles to 8, 10, 12.
    const float a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, b[9] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
    float c[9] = {};
    blaslite_matrix_matrix_mul_add(BlasliteNoTrans, BlasliteNoTrans, 3, 3, 3, a, b, c);
    const float want[9] = {1, 2, 3, 8, 10, 12, 21, 24, 27};  // column j of A scaled by j + 1
    for (int i = 0; i < 9; ++i) EXPECT_EQ(c[i], want[i]);
    // Non-zero starting values show up a kernel that clears its output before finding there is
    // nothing to add. The calls cover an inner size of 0, no rows, and a negative column count.
    float keep[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
    blaslite_matrix_matrix_mul_add(BlasliteNoTrans, BlasliteNoTrans, 3, 3, 0, a, b, keep);
    blaslite_matrix_matrix_mul_add(BlasliteNoTrans, BlasliteNoTrans, 0, 3, 3, a, b, keep);
    double ad[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, x[3] = {1, 1, 1}, y[3] = {7, 7, 7};
    blaslite_matrix_vector_mul_add(BlasliteNoTrans, 0, 3, ad, x, y);
    blaslite_matrix_vector_mul_add(BlasliteTrans, 3, -1, ad, x, y);
    for (float v : keep) EXPECT_EQ(v, 5);
    for (double v : y) EXPECT_EQ(v, 7);
}

}  // namespace
}  // namespace camtest
