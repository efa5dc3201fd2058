// The parameter maths' helpers against numpy's answers (algo_vectors.py):
// matrix products and inverses, piecewise-linear values, histogram
// percentiles, the HLG-to-PQ table; then the exact edge cases by hand.
#include "camera/foundation/parammaths/algo_misc.h"

#include <math.h>

#include <vector>

#include "camera/foundation/parammaths/algo_templates.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

#include "algo_vectors.inc"

// Copies n doubles from a reference table into a fresh float vector. The copy matters because the
// tables stay const while MatrixMultiply transposes its B argument in place. Nothing checks the
// range, so at + n has to stay within the table.
std::vector<float> slice(const double* v, size_t at, size_t n) { return std::vector<float>(v + at, v + at + n); }

// The allowance is tol * (1 + |want|): absolute near zero, relative for large values. With tol
// 1e-5 a wanted 0 may be off by 1e-5 and a wanted 999 by 0.01. The size assertion comes first, so
// a result vector that was not filled fails here instead of being read past its end.
void expectNear(const std::vector<float>& got, const double* want, size_t n, double tol, const char* what) {
    ASSERT_EQ(got.size(), n) << what;
    for (size_t i = 0; i < n; ++i) EXPECT_NEAR(got[i], want[i], tol * (1 + fabs(want[i]))) << what << " [" << i << "]";
}

TEST(AlgoMisc, MatrixHelpersAgreeWithNumpy) {
    Camera c;
    std::vector<float> products, bAfter, rect, diagAfter, inverses;
    std::vector<float> bBefore;
    c.run([&] {
        for (int n = 0; n < 4; ++n) {
            std::vector<float> a = slice(kMulA, 9 * n, 9), b = slice(kMulB, 9 * n, 9), out(9);
            MatrixMultiply(a.data(), 3, 3, b.data(), 3, 3, out.data());
            products.insert(products.end(), out.begin(), out.end());
            bAfter.insert(bAfter.end(), b.begin(), b.end());
            // Get3x3MatrixInverse divides by the determinant without a check, so the matrices in
            // kInvSrc have to be invertible.
            std::vector<float> src = slice(kInvSrc, 9 * n, 9), dst(9);
            Get3x3MatrixInverse(src.data(), dst.data());
            inverses.insert(inverses.end(), dst.begin(), dst.end());
        }
        // A may be rectangular here, but B has to stay square: MatrixMultiply steps through it
        // with j * rowsB + k, which matches the transposed layout for a square B.
        std::vector<float> a = slice(kRectA, 0, 6), d = slice(kDiag, 0, 3), b(9), out(6);
        MatrixDiag(d.data(), 3, b.data());
        bBefore = b;
        MatrixMultiply(a.data(), 2, 3, b.data(), 3, 3, out.data());
        rect = out;
        diagAfter = b;
    });
    expectNear(products, kMulC, 36, 1e-5, "A x B");
    expectNear(inverses, kInvDst, 36, 1e-5, "inverse");
    expectNear(rect, kRectC, 6, 1e-5, "A x diag");
    EXPECT_EQ(diagAfter, bBefore);  // a diagonal transposed is itself
    for (int n = 0; n < 4; ++n)     // a full B is left transposed
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_FLOAT_EQ(bAfter[9 * n + 3 * i + j], static_cast<float>(kMulB[9 * n + 3 * j + i]));
}

TEST(AlgoMisc, MatrixHelpersLeaveDegenerateShapesAlone) {
    float m[6] = {1, 2, 3, 4, 5, 6};
    Transpose(m, 2, 3);  // not square: untouched
    EXPECT_EQ(std::vector<float>(m, m + 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    float b[4] = {1, 2, 3, 4}, out[4] = {9, 9, 9, 9};
    // The early return on rowsA < 1 comes before the transposition, which is why b[1] is still 2
    // afterwards.
    MatrixMultiply(m, 0, 2, b, 2, 2, out);  // no rows: nothing written, B untouched
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{9, 9, 9, 9}));
    EXPECT_EQ(b[1], 2.0f);
    // colsA is not part of the early return. B is transposed to {1, 3, 2, 4}, the inner loop runs
    // zero times and the four sums are stored as 0 over the nines.
    MatrixMultiply(m, 2, 0, b, 2, 2, out);  // no inner dimension: zero rows
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0, 0, 0, 0}));
}

TEST(AlgoMisc, LinearInterpolateFollowsNumpyWithinTruncation) {
    constexpr int kNodes = sizeof kLinX / sizeof kLinX[0], kQueries = sizeof kLinQ / sizeof kLinQ[0];
    std::vector<int> got(kQueries);
    LinearInterpolate(kNodes, kLinX, kLinY, kQueries, kLinQ, got.data());
    // Truncating a quotient toward zero loses less than one unit, so the integer result stays
    // strictly within 1 of the exact value on either side.
    for (int j = 0; j < kQueries; ++j) EXPECT_LT(fabs(got[j] - kLinRef[j]), 1.0) << "query " << kLinQ[j];
}

TEST(AlgoMisc, LinearInterpolateEdgeCases) {
    struct Case {
        const char* what;
        std::vector<int> x, y, q, want;
    };
    // Last case: 15 moves on to the segment 10..20 and gives (5 * 10 + 5 * 40) / 10 = 25. Query 5
    // stays on that segment and extrapolates to 10 + (5 - 10) * 30 / 10 = -5, where the first
    // segment would have given 5.
    const Case cases[] = {
        {"below the first node: first segment", {10, 20, 40}, {100, 200, 0}, {0, 5}, {0, 50}},
        {"past the last node: last segment", {10, 20, 40}, {100, 200, 0}, {50, 60}, {-100, -200}},
        {"inside, truncated toward zero", {0, 3}, {0, -10}, {1, 2}, {-3, -6}},
        {"equal nodes contribute 0", {5, 5, 9}, {7, 8, 9}, {5}, {0}},
        {"one node: its value", {5}, {42}, {0, 99}, {42, 42}},
        {"the segment never moves back", {0, 10, 20}, {0, 10, 40}, {15, 5}, {25, -5}},
    };
    for (const Case& t : cases) {
        std::vector<int> got(t.q.size());
        LinearInterpolate(static_cast<int>(t.x.size()), t.x.data(), t.y.data(), static_cast<int>(t.q.size()),
                          t.q.data(), got.data());
        EXPECT_EQ(got, t.want) << t.what;
    }
    // The products are about 50 * 4000000000 = 2e11, beyond 32 bits, and the node values
    // themselves are beyond a signed int.
    const int x[] = {0, 100};
    const unsigned y[] = {4000000000u, 4000000100u};
    const int q[] = {50};
    unsigned u = 0;
    LinearInterpolate(2, x, y, 1, q, &u);
    EXPECT_EQ(u, 4000000050u);  // 64-bit products, unsigned values
    // The span 20 / 10 gives three nodes. Queries -5, 5, 15 and 25 give -50, 50, 75 and 100 - 15 *
    // 50 / 10 = 25; the fifth entry keeps its -1, so exactly four values were written.
    const int even[] = {0, 100, 50};
    int out[6] = {-1, -1, -1, -1, -1, -1};
    LinearInterpolate(0, 10, 20, even, -5, 10, 25, out);  // nodes 0, 10, 20; queries -5 .. 25
    EXPECT_EQ(std::vector<int>(out, out + 5), (std::vector<int>{-50, 50, 75, 25, -1}));
    LinearInterpolate(0, 10, 20, even, 30, 10, 25, out);  // qLast below q0: nothing
    EXPECT_EQ(out[0], -50);
    // Just out[0] becomes 75; out[1] still holds the 50 of the first call.
    LinearInterpolate(0, 10, 20, even, 15, 0, 25, out);  // no step: one query, not an endless walk
    EXPECT_EQ(std::vector<int>(out, out + 2), (std::vector<int>{75, 50}));
}

TEST(AlgoMisc, HistogramPercentileAndThePQTable) {
    Camera c;
    std::vector<float> percentiles, pq, edges;
    bool instance = false;
    c.run([&] {
        AlgoMisc* m = AlgoMisc::CreateInstance();
        // The instance is also expected in the static mpInstance. Without one the lambda returns
        // early, and the size check in expectNear then reports the empty vectors.
        instance = m && AlgoMisc::mpInstance == m;
        if (!m) return;
        for (int h = 0; h < 5; ++h) {
            const std::vector<float> hist = slice(kHist, 32 * h, 32);
            percentiles.push_back(m->histogramPercentile(hist.data(), 32, static_cast<float>(kHistP[h])));
        }
        pq.assign(m->PQTable(), m->PQTable() + AlgoMisc::kPQEntries);
        const float hist[4] = {0, 4, 0, 4}, empty[4] = {};
        // For {0, 4, 0, 4} the total is 8, so 0.25 aims at 2. Bin 0 is empty and bin 1 holds 4,
        // which gives 1 + 2 / 4 = 1.5.
        edges = {m->histogramPercentile(hist, 4, 1.5f),   // past every bin: the last
                 m->histogramPercentile(hist, 4, 0.25f),  // half of bin 1
                 m->histogramPercentile(hist, 4, 0.0f),   // target 0 on an empty bin: that bin
                 m->histogramPercentile(empty, 4, 0.5f), AlgoMisc::HLG2PQ(1.0f, 1000.0f, 0.0f)};
        // The PQ table was copied above, while the instance was alive. Setting mpInstance to null
        // afterwards leaves later tests no way to reach the deleted object through it.
        delete m;
        AlgoMisc::mpInstance = nullptr;
    });
    EXPECT_TRUE(instance);
    expectNear(percentiles, kHistRef, 5, 1e-4, "percentile");
    expectNear(pq, kPQ, 256, 1e-4, "PQ");
    EXPECT_EQ(edges.size(), 5u);
    EXPECT_FLOAT_EQ(edges[0], 3.0f);
    EXPECT_FLOAT_EQ(edges[1], 1.5f);
    EXPECT_FLOAT_EQ(edges[2], 0.0f);
    EXPECT_FLOAT_EQ(edges[3], 0.0f);
    EXPECT_NEAR(edges[4], 0.7518, 1e-4);
}

TEST(AlgoMisc, BilinearInterpolateAndPixelFilterSelections) {
    Camera c;
    std::vector<int> got;
    bool same = false, ones = true;
    c.run([&] {
        CInterpolation interp;
        const _BIDataPoints p = {10, 20, 30, 40};
        const _BIDataPointsCoord at = {0, 0, 100, 100}, line = {50, 0, 50, 100};
        // The fourth query fixes a further corner: 25 at (25, 0) is 0.75 * 20 + 0.25 * 40, so the
        // value 40 belongs to (100, 0).
        got = {interp.BilinearInterpolate(&p, &at, 0, 0), interp.BilinearInterpolate(&p, &at, 100, 100),
               interp.BilinearInterpolate(&p, &at, 50, 50), interp.BilinearInterpolate(&p, &at, 25, 0),
               interp.BilinearInterpolate(&p, &line, 50, 30)};
        // Two calls with different arguments have to return the same pointer, so one set of 16
        // ones serves both.
        const uint8_t* first = GetPixelFilterSeletionConfig(0, e3AControlPixelFilterUsage{});
        same = first == GetPixelFilterSeletionConfig(7, static_cast<e3AControlPixelFilterUsage>(3));
        for (int i = 0; i < 16; ++i) ones = ones && first[i] == 1;
    });
    // (x0, y0) is P1, (x1, y1) is P2; x0 = x1 = x gives rows of 0.
    EXPECT_EQ(got, (std::vector<int>{20, 30, 25, 25, 0}));
    EXPECT_TRUE(same);
    EXPECT_TRUE(ones);
}

}  // namespace
}  // namespace camtest
