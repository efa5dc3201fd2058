// The numeric kernels against numpy's products (kernel_vectors.py) on a
// table of sizes, most not multiples of 4 x 8, and the sort's two regimes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "camera/foundation/maths/blaslite_lstm.h"
#include "kernel_vectors.inc"

namespace {

// The kernels are run on packed inputs and their output buffers compared with stored products
// through this helper, whose tolerance is relative for large values and absolute near zero.
// Buffers are filled beforehand with known values, which reveals whether a kernel adds, overwrites
// or leaves them alone. The sort tests need no tables: they check the order, the stability and the
// return code directly.
void near(const float* got, const float* want, size_t n, float tolerance, const char* what, size_t row) {
    for (size_t i = 0; i < n; ++i)
        ASSERT_NEAR(got[i], want[i], tolerance * (1.0f + std::fabs(want[i]))) << what << " case " << row << " at " << i;
}

TEST(NeuralKernels, SgemmAddsTheProductToCOnEverySizeAndPath) {
    size_t row = 0;
    for (const GemmCase& g : kGemmCases) {
        // C starts from the case's own C0, so a kernel that overwrote instead of adding would miss
        // the expected result.
        std::vector<float> C(g.C0, g.C0 + g.M * g.N);
        blaslite_lstm_sgemm_arm64(g.M, g.N, g.K, g.Bp, g.A, C.data());
        near(C.data(), g.C, C.size(), 2e-5f, "sgemm", row++);
    }
}

// Large K: blocks of 16 columns (393,216 / 4K rounded down to 8), so the
// 44 columns cross two whole blocks, a block of 8 and the 4-column panel.
TEST(NeuralKernels, SgemmCrossesColumnBlocksAtLargeK) {
    ASSERT_EQ(BlasliteColumnBlock(kBigK), 16u);
    std::vector<float> A(kBigM * kBigK), Bp, C(kBigM * kBigN, 0.0f);
    for (uint32_t i = 0; i < kBigM; ++i)
        for (uint32_t k = 0; k < kBigK; ++k) A[i * kBigK + k] = BigA(i, k);
    // B is packed in panels: five of 8 columns, each stored row by row over the whole of K, then
    // the last 4 columns as a narrower panel. The kernel walks the data in this order, so the two
    // loops cannot be swapped.
    for (uint32_t p = 0; p < 40; p += 8)
        for (uint32_t k = 0; k < kBigK; ++k)
            for (uint32_t c = 0; c < 8; ++c) Bp.push_back(BigB(k, p + c));
    for (uint32_t k = 0; k < kBigK; ++k)
        for (uint32_t c = 40; c < 44; ++c) Bp.push_back(BigB(k, c));
    blaslite_lstm_sgemm_arm64(kBigM, kBigN, kBigK, Bp.data(), A.data(), C.data());
    for (size_t i = 0; i < C.size(); ++i) ASSERT_EQ(C[i], kBigC[i]) << i;  // dyadic: exact in any order
}

TEST(NeuralKernels, BlockKernelTakesOnlyWholeFourByEightTiles) {
    const GemmCase& g = kGemmCases[4];  // 12 x 24
    ASSERT_EQ(g.M, 12u);
    std::vector<float> C(g.C0, g.C0 + g.M * g.N);
    // The return value is the number of rows left undone: 0 when the tiles cover everything. With
    // 6 rows or 12 columns the tiles do not fit, so the full row count comes back and C must stay
    // as it was.
    EXPECT_EQ(lite_sgemm_compute_block_4x8x2_arm64(g.M, g.N, g.K, g.Bp, g.A, C.data(), g.N), 0u);
    near(C.data(), g.C, C.size(), 2e-5f, "block", 4);
    const std::vector<float> before = C;
    EXPECT_EQ(lite_sgemm_compute_block_4x8x2_arm64(6, 8, g.K, g.Bp, g.A, C.data(), g.N), 6u);
    EXPECT_EQ(lite_sgemm_compute_block_4x8x2_arm64(4, 12, g.K, g.Bp, g.A, C.data(), g.N), 4u);
    EXPECT_EQ(lite_sgemm_compute_block_4x8x2_arm64(0, 8, g.K, g.Bp, g.A, C.data(), g.N), 0u);
    EXPECT_EQ(C, before);
}

TEST(NeuralKernels, SdotOverwritesYWithEachMatrixTimesItsVector) {
    size_t row = 0;
    for (const SdotCase& s : kSdotCases) {
        // The fill of 123 would show up in the result if the kernel added to y.
        std::vector<float> y(s.total, 123.0f);
        blaslite_lstm_sdot_arm64(s.K, s.total, s.count, s.Wp, s.x, y.data());
        near(y.data(), s.y, y.size(), 2e-5f, "sdot", row++);
    }
    // 10 rows do not split into 3 matrices: y untouched.
    std::vector<float> y(10, 5.0f);
    const SdotCase& s = kSdotCases[3];
    blaslite_lstm_sdot_arm64(s.K, 10, 3, s.Wp, s.x, y.data());
    blaslite_lstm_sdot_arm64(s.K, 0, 1, s.Wp, s.x, y.data());
    blaslite_lstm_sdot_arm64(s.K, 10, 0, s.Wp, s.x, y.data());
    EXPECT_EQ(y, std::vector<float>(10, 5.0f));
}

TEST(NeuralKernels, VectorDotMatchesNumpyAndSumsAShortTailInOrder) {
    for (const DotCase& d : kDotCases)
        EXPECT_NEAR(bmVectorDotCore(d.a, d.b, d.n), d.dot, 1e-5f * (1 + std::fabs(d.dot))) << d.n;
    // Floats near 1e8 are 8 apart, so adding 1 is lost and the sum in order is 0. Cancelling the
    // large terms first would give 1.
    const float a[3] = {1e8f, 1.0f, -1e8f}, b[3] = {1, 1, 1};
    EXPECT_EQ(bmVectorDotCore(a, b, 3), (1e8f + 1.0f) + -1e8f);  // the remainder sum alone, in order
}

struct Item {
    int key;
    int order;
};
// Subtraction cannot overflow here, because the keys lie between 0 and 12.
int byKey(const void* x, const void* y) { return static_cast<const Item*>(x)->key - static_cast<const Item*>(y)->key; }
int byByte(const void* x, const void* y) { return *static_cast<const uint8_t*>(x) - *static_cast<const uint8_t*>(y); }

TEST(NeuralKernels, HeapsortSortsInPlaceAndKeepsShortRunsStable) {
    for (size_t n : {0u, 1u, 2u, 6u, 7u, 8u, 31u, 100u}) {
        std::vector<Item> v(n);
        // 7919 leaves 2 modulo 13, so the keys run 0, 2, 4 and so on up to 12, then 1, 3, 5. They
        // repeat after 13 elements, which gives the longer runs duplicates.
        for (size_t i = 0; i < n; ++i) v[i] = {static_cast<int>((i * 7919) % 13), static_cast<int>(i)};
        ASSERT_EQ(bmHeapsort(v.data(), n, sizeof(Item), &byKey), 0);
        for (size_t i = 1; i < n; ++i) ASSERT_LE(v[i - 1].key, v[i].key) << n;
    }
    std::vector<Item> same(6);
    for (int i = 0; i < 6; ++i) same[i] = {4, i};
    bmHeapsort(same.data(), 6, sizeof(Item), &byKey);
    // Equal keys must keep their input order in a run of 6. The longer runs above are checked for
    // ascending keys only.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(same[i].order, i);
    std::vector<uint8_t> bytes = {9, 3, 7, 1, 8, 2, 6, 5, 4};  // 1-byte elements: swapped byte by byte
    bmHeapsort(bytes.data(), bytes.size(), 1, &byByte);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(bmHeapsort(bytes.data(), bytes.size(), 0, &byByte), -1);
}

}  // namespace
