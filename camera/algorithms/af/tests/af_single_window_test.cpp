// The single-window estimators: the bank with the clearest peak and its
// peak across the lens range on nine positions, the bank limits, the end
// rejection, the floor in force and the verdict at it, and short curves.
#include <math.h>

#include <vector>

#include <gtest/gtest.h>

#include "camera/algorithms/af/af_estimators.h"

namespace {

using namespace af;

const uint16_t kNine[] = {0, 32, 64, 96, 128, 160, 192, 224, 255};

// Bank b a Gaussian of width `width[b]` peaking at P (0: flat).
struct Curves {
    std::vector<std::vector<uint64_t>> bank =
        std::vector<std::vector<uint64_t>>(kFilters, std::vector<uint64_t>(256, 0));
    Curves(double peak, const double width[kFilters], double height = 1e7) {
        for (unsigned b = 0; b < kFilters; ++b)
            for (unsigned p = 0; p < 9; ++p) {
                const double x = width[b] > 0 ? (kNine[p] - peak) / width[b] : 0;
                bank[b][p] = static_cast<uint64_t>(height * exp(-0.5 * x * x)) + 100;
            }
    }
    sFilterBankScanPosAFScores Scores() const {
        sFilterBankScanPosAFScores s{};
        for (unsigned b = 0; b < kFilters; ++b) s.bank[b] = bank[b].data();
        return s;
    }
    sFilterBankHillTrackAFScoresPerFilter Hill() const {
        sFilterBankHillTrackAFScoresPerFilter h{};
        for (unsigned b = 0; b < kFilters; ++b)
            for (unsigned p = 0; p < 9; ++p) h.bank[b][p] = bank[b][p];
        return h;
    }
};

const double kWidths[kFilters] = {60, 55, 50, 45, 0, 0, 40, 42, 44, 46};

TEST(AfSingleWindow, PeakAcrossTheLensRange) {
    MatrixFocusParameters p;
    p.qualityFloor = 0;
    for (int peak = 30; peak <= 225; peak += 15) {
        const Curves c(peak, kWidths);
        AFEstimatorState st;
        MatrixFocusDebug d{};
        EXPECT_NEAR(tensorSingleWinFocusLensPos(st, c.Scores(), kNine, 9, p, &d, false, {}), peak, 2) << peak;
        EXPECT_EQ(d.estimatorKind, 1u);
        EXPECT_FALSE(st.matrixModeUsedOverrideDefaultPosition);
        EXPECT_NEAR(tensorSingleWinFocusLensPosPeakTracking(st, c.Hill(), kNine, 9, p, &d, false, {}), peak, 2);
        EXPECT_EQ(d.estimatorKind, 2u);
    }
}

TEST(AfSingleWindow, BankChoiceFollowsTheLimits) {
    const double w[kFilters] = {0, 0, 60, 35, 0, 0, 20, 0, 0, 0};  // bank 3 the clearer of 2 and 3
    const Curves c(128, w, 1e7);
    MatrixFocusParameters p;
    MatrixFocusDebug d{};
    AFEstimatorState st;
    tensorSingleWinFocusLensPos(st, c.Scores(), kNine, 9, p, &d, false, {});
    EXPECT_EQ(d.windowBestBank[0], 6u);
    EXPECT_GT(d.bankQuality[3][0], d.bankQuality[2][0]);
    p.limitBankSet = 1;
    tensorSingleWinFocusLensPos(st, c.Scores(), kNine, 9, p, &d, false, {});
    EXPECT_EQ(d.windowBestBank[0], 3u);
    tensorSingleWinFocusLensPosPeakTracking(st, c.Hill(), kNine, 9, p, &d, false, {});
    EXPECT_EQ(d.windowBestBank[0], 3u);  // bank 6 is never chosen here
    EXPECT_GT(d.bankQuality[6][0], 0);
    EXPECT_EQ(d.bankQuality[4][0], 0);
}

TEST(AfSingleWindow, FloorInForceAndTheVerdictAtIt) {
    const Curves c(128, kWidths);
    MatrixFocusParameters p;
    MatrixFocusDebug d{};
    AFEstimatorState st;
    p.qualityFloor = 0;
    tensorSingleWinFocusLensPos(st, c.Scores(), kNine, 9, p, &d, false, {});
    const double best = d.bankQuality[d.windowBestBank[0]][0];
    ASSERT_GT(best, 0);
    p.qualityFloor = static_cast<float>(best);  // equal counts as confident
    tensorSingleWinFocusLensPos(st, c.Scores(), kNine, 9, p, &d, false, {});
    EXPECT_FALSE(st.matrixModeUsedOverrideDefaultPosition);
    p.qualityFloor = static_cast<float>(best) + 1000;
    tensorSingleWinFocusLensPos(st, c.Scores(), kNine, 9, p, &d, false, {});
    EXPECT_TRUE(st.matrixModeUsedOverrideDefaultPosition);
    p.altQualityFloor = 0;
    const struct {
        bool face, alt, restart;
        uint16_t lux;
        bool unsure;
    } cases[] = {{true, false, false, 3, false},
                 {true, false, false, 4, true},
                 {false, true, false, 0, false},
                 {false, false, false, 0, true},
                 {true, false, true, 3, true}};
    for (const auto& k : cases) {
        p.altFloorEnable = k.alt, p.configLux = k.lux;
        tensorSingleWinFocusLensPos(st, c.Scores(), kNine, 9, p, nullptr, false, {k.face, k.restart});
        EXPECT_EQ(st.matrixModeUsedOverrideDefaultPosition, k.unsure) << k.face << k.alt << k.lux << k.restart;
    }
}

TEST(AfSingleWindow, ShortCurvesAndPeaksAtTheEnds) {
    const Curves c(128, kWidths);
    MatrixFocusParameters p;
    MatrixFocusDebug d{};
    AFEstimatorState st;
    tensorSingleWinFocusLensPos(st, c.Scores(), kNine, 1, p, &d, false, {});
    EXPECT_EQ(d.windowBestBank[0], 0u);
    EXPECT_TRUE(st.matrixModeUsedOverrideDefaultPosition);
    p.limitBankSet = 1;
    tensorSingleWinFocusLensPos(st, c.Scores(), kNine, 1, p, &d, false, {});
    EXPECT_EQ(d.windowBestBank[0], 2u);
    EXPECT_EQ(tensorSingleWinFocusLensPos(st, c.Scores(), kNine, 0, p, &d, false, {}), 0);
    EXPECT_EQ(tensorSingleWinFocusLensPos(st, c.Scores(), nullptr, 9, p, &d, false, {}), 0);
    // A clear bump whose highest score is at the last position: rejected
    // with the wide set.
    double w[kFilters] = {0, 0, 0, 30, 0, 0, 0, 0, 0, 0};
    Curves edge(128, w);
    edge.bank[3][8] = 12000000;  // smoothed, the bump stays the highest
    for (unsigned b = 0; b < kFilters; ++b)
        if (b != 3) edge.bank[b].assign(256, 100);
    p.limitBankSet = 0;
    tensorSingleWinFocusLensPos(st, edge.Scores(), kNine, 9, p, &d, false, {});
    const double kept = d.bankQuality[3][0];
    tensorSingleWinFocusLensPos(st, edge.Scores(), kNine, 9, p, &d, true, {});
    EXPECT_GT(kept, 0);
    EXPECT_EQ(d.bankQuality[3][0], 0);
    // Host counts past the histories are cut to them.
    sFilterBankHillTrackAFScoresPerFilter h = c.Hill();
    std::vector<uint16_t> many(1000, 128);
    const uint16_t r = tensorSingleWinFocusLensPosPeakTracking(st, h, many.data(), 1000, p, &d, true, {});
    EXPECT_LE(r, 255);
}

// A focus past the last position: every bank rises to its end. The bank
// that fell the most (the narrowest, 40 wide: 100 % from its top) gives
// its fit through the last three, a Gaussian fitted exactly; a floor above
// its fall squared, a top inside, or no positions give none.
TEST(AfSingleWindow, EndPeakTakesTheBankThatFellTheMost) {
    const double w[kFilters] = {0, 400, 0, 0, 0, 0, 40, 0, 0, 0};
    const Curves past(262, w);
    EXPECT_EQ(tensorSingleWinEndPeak(past.Scores(), kNine, 9, 1000), 255) << "held at the end";
    const Curves near(250, w);
    EXPECT_NEAR(tensorSingleWinEndPeak(near.Scores(), kNine, 9, 1000), 250, 1);
    // Bank 1 alone: 400 wide, it falls 17.7 % from 250 to 0 (quality 315).
    const double wide[kFilters] = {0, 400, 0, 0, 0, 0, 0, 0, 0, 0};
    const Curves flat(250, wide);
    EXPECT_NEAR(tensorSingleWinEndPeak(flat.Scores(), kNine, 9, 300), 250, 1);
    EXPECT_EQ(tensorSingleWinEndPeak(flat.Scores(), kNine, 9, 320), 0);
    EXPECT_EQ(tensorSingleWinEndPeak(Curves(128, kWidths).Scores(), kNine, 9, 0), 0) << "a top inside";
    EXPECT_EQ(tensorSingleWinEndPeak(near.Scores(), nullptr, 9, 0), 0);
    EXPECT_EQ(tensorSingleWinEndPeak(near.Scores(), kNine, 2, 0), 0);
}

}  // namespace
