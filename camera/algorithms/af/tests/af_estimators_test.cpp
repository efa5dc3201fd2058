// The tensor and matrix lens-position estimators: the exchange sort's order
// of equal windows, the confident windows and the fallbacks, the weighted
// percentile and the early-outs.
#include <math.h>

#include <vector>

#include <gtest/gtest.h>

#include "camera/algorithms/af/af_estimators.h"

namespace {

using namespace af;

// Checks the lens-position estimators on synthetic scores whose right answer is known in advance.
// Matrices builds one Gaussian matrix per filter bank for the tensor functions, and Parabolas a
// single matrix for the matrix functions. Both store one row per lens position and one column per
// window, so the window count given to an estimator must equal the count the matrix was built
// with. The position tests compare the returned value with what the call leaves in
// AFEstimatorState and in the optional MatrixFocusDebug.
struct Ranked {
    unsigned window;
    uint64_t quality;
};

std::vector<unsigned> Rank(const std::vector<uint64_t>& q) {
    std::vector<Ranked> r;
    for (unsigned i = 0; i < q.size(); ++i) r.push_back({i, q[i]});
    ExchangeSortDescending(r.data(), static_cast<unsigned>(r.size()), [](const Ranked& e) { return e.quality; });
    std::vector<unsigned> w;
    for (const Ranked& e : r) w.push_back(e.window);
    return w;
}

// Equal windows come out neither in index order nor reversed: the three 3s at 0, 1 and 3 are
// expected as 1, 0, 3. A stable sort put in its place would fail here.
TEST(AfEstimators, ExchangeSortOrdersEqualWindowsItsOwnWay) {
    EXPECT_EQ(Rank({3, 3, 1, 3}), (std::vector<unsigned>{1, 0, 3, 2}));
    EXPECT_EQ(Rank({0, 0, 2, 0, 3}), (std::vector<unsigned>{4, 2, 0, 3, 1}));
    EXPECT_EQ(Rank({1, 2, 3}), (std::vector<unsigned>{2, 1, 0}));
}

// Score matrices of windows whose curves peak where asked (stride = windows).
struct Matrices {
    std::vector<uint64_t> bank[kFilters];
    // Holds raw pointers into bank, so the vectors must stay alive and keep their size while an
    // estimator reads the scores.
    sFilterBankMatrixAFScores scores{};
    std::vector<uint16_t> pos;
    unsigned windows;

    Matrices(const std::vector<double>& peaks, const std::vector<uint16_t>& p, double sigma = 40)
        : pos(p), windows(static_cast<unsigned>(peaks.size())) {
        for (unsigned b = 0; b < kFilters; ++b) {
            bank[b].assign(kWindows * kScanEntries, 0);
            for (size_t s = 0; s < pos.size(); ++s)
                for (unsigned w = 0; w < windows; ++w) {
                    // Each further bank has a curve 4 wider about the same peak. In bank 0, a peak
                    // of 130 seen from 128 gives x = -0.05 and a score of about 99.9 million.
                    const double x = (pos[s] - peaks[w]) / (sigma + 4 * b);
                    bank[b][s * windows + w] = static_cast<uint64_t>(1e8 * exp(-0.5 * x * x)) + 1;
                }
            scores.bank[b] = bank[b].data();
        }
    }
};

// Steps of 32, except the last, which is 31 so that the scan ends on 255.
const std::vector<uint16_t> kNine = {0, 32, 64, 96, 128, 160, 192, 224, 255};

TEST(AfEstimators, TensorTakesTheConfidentWindowsPeaks) {
    Matrices m({130, 128, 126}, kNine);
    AFEstimatorState st;
    MatrixFocusParameters prm;
    MatrixFocusDebug dbg{};
    const uint8_t weights[kWindows] = {1, 1, 1};
    const uint16_t r = tensorFocusLensPosition(st, m.scores, 3, weights, 3, m.pos.data(), 9, prm, &dbg, false, false);
    EXPECT_NEAR(r, 128, 2);
    EXPECT_GE(st.matrixModeWindowID, 0);
    EXPECT_EQ(dbg.finalPosition, r);
    // Debug entries past the three windows in use still carry their own index, while their peak
    // stays 0.
    EXPECT_EQ(dbg.windowIndex[15], 15);
    EXPECT_EQ(dbg.windowPeak[3], 0u);
    EXPECT_EQ(dbg.estimatorKind, 0u);
}

TEST(AfEstimators, TensorFallsBackWhenNoWindowIsClear) {
    // Flat curves: every quality 0, under the floor: all windows decide.
    std::vector<uint64_t> flat(kWindows * kScanEntries, 5);
    sFilterBankMatrixAFScores s{};
    for (auto& b : s.bank) b = flat.data();
    AFEstimatorState st;
    MatrixFocusParameters prm;
    const uint8_t weights[kWindows] = {1, 1};
    // Flat curves set the same override flag as in the matrix estimator, but the result here is 0,
    // not the default of 42.
    const uint16_t r = tensorFocusLensPosition(st, s, 2, weights, 2, kNine.data(), 9, prm, nullptr, false, false);
    EXPECT_TRUE(st.matrixModeUsedOverrideDefaultPosition);
    EXPECT_EQ(r, 0);  // a flat top has no peak: no estimate
}

TEST(AfEstimators, TensorEndRejectionDropsPeaksAtTheScanEnds) {
    // Window 0 peaks beyond the far end, window 1 inside.
    Matrices m({400, 100}, kNine);
    AFEstimatorState st;
    MatrixFocusParameters prm;
    prm.bestPosSelectMode = BestWindow;
    const uint8_t weights[kWindows] = {1, 1};
    const uint16_t r = tensorFocusLensPosition(st, m.scores, 2, weights, 2, m.pos.data(), 9, prm, nullptr, true, false);
    EXPECT_NEAR(r, 100, 2);
    EXPECT_EQ(st.matrixModeWindowID, 1);
}

TEST(AfEstimators, TensorEarlyOutWeighsTheWindowsPastTheirPeak) {
    Matrices m({40, 60}, kNine);
    AFEstimatorState st;
    MatrixFocusParameters prm;
    MatrixFocusDebug dbg{};
    const uint8_t weights[kWindows] = {1, 1};
    EXPECT_FALSE(tensorFocusEarlyOut(st, m.scores, 2, weights, 2, 3, prm, &dbg, false));
    // After five positions the sampled tops, at 32 and 64, lie three and two steps back. After
    // three, window 1 was still at its top.
    EXPECT_TRUE(tensorFocusEarlyOut(st, m.scores, 2, weights, 2, 5, prm, &dbg, false));
    EXPECT_EQ(dbg.earlyOutTotals[2], 150u);
    EXPECT_EQ(dbg.earlyOutFlags[2], 1);
    prm.earlyOutDropCount = 0;  // every window counts as past its peak
    EXPECT_TRUE(tensorFocusEarlyOut(st, m.scores, 2, weights, 2, 1, prm, nullptr, false));
}

// Curves 100000 - 4 (x - P)^2 over 20..180: the parabola finds P exactly.
std::vector<uint64_t> Parabolas(const std::vector<int>& peaks, const std::vector<uint16_t>& pos) {
    std::vector<uint64_t> m(kWindows * kScanEntries, 0);
    // With peaks {100, 60}, window 1's score at position 100 is entry 2 * 2 + 1, or 100000 - 4 *
    // 40 * 40 = 93600.
    for (size_t s = 0; s < pos.size(); ++s)
        for (size_t w = 0; w < peaks.size(); ++w)
            m[s * peaks.size() + w] = 100000 - 4 * (pos[s] - peaks[w]) * (pos[s] - peaks[w]);
    return m;
}

TEST(AfEstimators, MatrixTakesTheWeightedPercentileOfThePeaks) {
    const std::vector<uint16_t> pos = {20, 60, 100, 140, 180};
    const auto m = Parabolas({100, 60}, pos);
    AFEstimatorState st;
    MatrixFocusParameters prm;
    prm.positionPercentile = 50;
    MatrixFocusDebug dbg{};
    const uint8_t weights[kWindows] = {1, 3};
    // The weights sum to 4, so 50 percent asks for 2. Taken by rising position, the peak at 60
    // brings weight 3 and already reaches it.
    EXPECT_EQ(matrixFocusLensPosition(st, m.data(), 2, weights, 2, pos.data(), 5, prm, &dbg), 60);
    EXPECT_EQ(st.matrixModeWindowID, 1);
    EXPECT_FALSE(st.matrixModeUsedOverrideDefaultPosition);
    // Debug peaks and weights are listed by rising peak, so entry 0 describes window 1.
    EXPECT_EQ(dbg.windowPeak[0], 60u);
    EXPECT_EQ(dbg.windowWeight[0], 3);
    EXPECT_EQ(dbg.windowPeak[1], 100u);
    // The scores stay in window order, five positions to a window: index 5 is 1 * 5 + 0.
    EXPECT_EQ(dbg.bankScores[5], m[1]);  // window 1's first score
    // Past 100 percent no entry reaches the target: the highest peak.
    prm.positionPercentile = 101;
    EXPECT_EQ(matrixFocusLensPosition(st, m.data(), 2, weights, 2, pos.data(), 5, prm, nullptr), 100);
}

TEST(AfEstimators, MatrixWithoutContrastUsesTheDefaultOrOverride) {
    const std::vector<uint16_t> pos = {20, 60, 100};
    std::vector<uint64_t> flat(kWindows * kScanEntries, 777);
    AFEstimatorState st;
    MatrixFocusParameters prm;
    MatrixFocusDebug dbg{};
    dbg.finalPosition = 99;
    const uint8_t weights[kWindows] = {1, 1};
    EXPECT_EQ(matrixFocusLensPosition(st, flat.data(), 2, weights, 2, pos.data(), 3, prm, &dbg), 42);
    EXPECT_TRUE(st.matrixModeUsedOverrideDefaultPosition);
    EXPECT_EQ(st.matrixModeWindowID, -1);
    EXPECT_EQ(dbg.finalPosition, 99);  // untouched
    // An override of 0 is a real position; -1, set again below, means none and brings back 42.
    st.matrixModeOverrideDefaultPosition = 0;
    EXPECT_EQ(matrixFocusLensPosition(st, flat.data(), 2, weights, 2, pos.data(), 3, prm, nullptr), 0);
    // One step has no range at all.
    const auto m = Parabolas({100}, pos);
    st.matrixModeOverrideDefaultPosition = -1;
    EXPECT_EQ(matrixFocusLensPosition(st, m.data(), 1, weights, 1, pos.data(), 1, prm, nullptr), 42);
}

TEST(AfEstimators, MatrixEarlyOut) {
    const std::vector<uint16_t> pos = {20, 60, 100, 140, 180};
    const auto m = Parabolas({20}, pos);
    MatrixFocusParameters prm;
    const uint8_t weights[kWindows] = {1};
    // The top is the first position, so three measurements are two steps past it and four are
    // three steps past.
    EXPECT_FALSE(matrixFocusEarlyOut(m.data(), 1, weights, 1, 3, prm));
    EXPECT_TRUE(matrixFocusEarlyOut(m.data(), 1, weights, 1, 4, prm));
    EXPECT_TRUE(matrixFocusEarlyOut(m.data(), 1, weights, 0, 3, prm));  // no windows
}

}  // namespace
