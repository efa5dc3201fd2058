// The AF-tile, blur-metric and hybrid estimators on one scene: filter-bank
// window scores, AF-tile scores and blur figures of a Gaussian focus curve
// peaking at P, over a nine-position scan; and their edge cases.
#include <math.h>

#include <vector>

#include <gtest/gtest.h>

#include "camera/algorithms/af/af_estimators.h"

namespace {

using namespace af;

constexpr uint16_t kPositions[9] = {0, 32, 64, 96, 128, 160, 192, 224, 255};
constexpr unsigned kSteps = 9, kWin = 4;

double Gauss(double pos, double peak, double sigma) {
    const double x = (pos - peak) / sigma;
    return exp(-0.5 * x * x);
}

// Every source of the scene, laid as the core keeps its histories.
struct Scene {
    std::vector<uint64_t> banks[kFilters], tiles[kFilters];
    std::vector<double> blur[4];
    uint8_t weights[kWindows];

    explicit Scene(double peak, unsigned object = 0) {
        for (auto& b : banks) b.assign(kWindows * kScanEntries, 0);
        for (auto& t : tiles) t.assign(64 * 256, 0);
        for (auto& v : blur) v.assign(64 * 256, 0);
        memset(weights, 1, sizeof weights);
        for (unsigned p = 0; p < kSteps; ++p)
            for (unsigned w = 0; w < kWin; ++w) {
                for (unsigned b = 0; b < kFilters; ++b) {
                    const double g = Gauss(kPositions[p], peak, 40 + 3 * b);
                    banks[b][p * kWin + w] = static_cast<uint64_t>((1 + w) * 1e8 * g) + 128;
                    tiles[b][p * 64 + 4 * w + object] = static_cast<uint64_t>((1 + w) * 1e7 * g) + 64;
                }
                const double g = Gauss(kPositions[p], peak, 40);
                for (unsigned m = 0; m < 4; ++m)
                    blur[m][p * 64 + 4 * w + object] = m < 2 ? (m + 1) * g : m == 2 ? 0.1 : 0.1 + (1 - g);
            }
    }
    sFilterBankMatrixAFScores Banks() {
        sFilterBankMatrixAFScores s{};
        for (unsigned b = 0; b < kFilters; ++b) s.bank[b] = banks[b].data();
        return s;
    }
    sFilterBankAFTileScores Tiles() const {
        sFilterBankAFTileScores s{};
        for (unsigned b = 0; b < kFilters; ++b) s.bank[b] = tiles[b].data();
        return s;
    }
    sBlurMTileScores Blur() const { return {{blur[0].data(), blur[1].data(), blur[2].data(), blur[3].data()}}; }
};

TEST(AfTileEstimators, EachEndsANinePositionScanAtThePeak) {
    for (int peak = 30; peak <= 225; peak += 15) {
        Scene s(peak);
        const sFilterBankMatrixAFScores banks = s.Banks();
        const sFilterBankAFTileScores tiles = s.Tiles();
        const sBlurMTileScores blur = s.Blur();
        MatrixFocusParameters p;
        p.qualityFloor = 0;
        MatrixFocusDebug d{};
        AFEstimatorState st;
        const SingleWindowContext ctx{false, false};
        const struct {
            const char* what;
            uint16_t pos;
        } results[] = {
            {"AF tiles",
             tensorFocusLensPositionAFTiles(st, 0, tiles, s.weights, kWin, kPositions, kSteps, p, &d, false, false)},
            {"blur metric", tensorFocusLensPositionBlurM(st, 0, blur, s.weights, kWin, kPositions, kSteps, p, &d, ctx)},
            {"hybrid", tensorFocusLensPositionHybrid(st, 0, blur, banks, kWin, s.weights, kWin, kPositions, kSteps, p,
                                                     &d, false, false)},
            {"hybrid, banks only", tensorFocusLensPositionHybrid(st, 0, blur, banks, kWin, s.weights, kWin, kPositions,
                                                                 kSteps, p, &d, false, true)},
            {"hybrid AF tiles", tensorFocusLensPositionHybridAFTiles(st, 0, blur, 0, tiles, s.weights, kWin, kPositions,
                                                                     kSteps, p, &d, false, false)},
        };
        for (const auto& r : results) EXPECT_NEAR(r.pos, peak, 2) << r.what << " P " << peak;
        EXPECT_EQ(st.matrixModeWindowList[kWin], 0u);  // only the tiles there are
    }
}

TEST(AfTileEstimators, AfTilesReadOneObjectsBanksZeroToThree) {
    Scene s(100, 2);
    sFilterBankAFTileScores tiles = s.Tiles();
    MatrixFocusParameters p;
    p.qualityFloor = 0;
    MatrixFocusDebug d{};
    AFEstimatorState st;
    auto estimate = [&](uint16_t object, unsigned long count) {
        return tensorFocusLensPositionAFTiles(st, object, tiles, s.weights, count, kPositions, kSteps, p, &d, false,
                                              false);
    };
    const uint16_t r = estimate(2, kWin);
    EXPECT_NEAR(r, 100, 2);
    for (unsigned b = 4; b < kFilters; ++b) EXPECT_EQ(d.bankQuality[b][0], 0) << b;
    EXPECT_GT(d.bankQuality[2][0], 0);
    // Banks 4 to 9 holding another scene change nothing.
    Scene other(200, 2);
    for (unsigned b = 4; b < kFilters; ++b) tiles.bank[b] = other.tiles[b].data();
    EXPECT_EQ(estimate(2, kWin), r);
    // Another object's tiles are empty: flat, no estimate; a bad object is none.
    EXPECT_EQ(estimate(1, kWin), 0);
    EXPECT_TRUE(st.matrixModeUsedOverrideDefaultPosition);
    EXPECT_EQ(estimate(4, kWin), 0);
    // Past the last object even where the next window's first object holds a scene.
    Scene first(100, 0);
    EXPECT_NEAR(tensorFocusLensPositionAFTiles(st, 0, first.Tiles(), first.weights, kWin, kPositions, kSteps, p, &d,
                                               false, false),
                100, 2);
    EXPECT_EQ(tensorFocusLensPositionAFTiles(st, 4, first.Tiles(), first.weights, kWin, kPositions, kSteps, p, &d,
                                             false, false),
              0);
    EXPECT_EQ(st.matrixModeWindowID, -1);
    // A host-sized count is cut at 16 tiles: the empty ones rank last.
    EXPECT_NEAR(estimate(2, 1000), 100, 2);
    EXPECT_EQ(d.windowPeak[15], 0u);
}

TEST(AfTileEstimators, FlatTilesGiveNoEstimate) {
    std::vector<uint64_t> flat(kTileHistoryEntries, 5000);
    sFilterBankAFTileScores tiles{};
    for (auto& b : tiles.bank) b = flat.data();
    uint8_t weights[kWindows];
    memset(weights, 1, sizeof weights);
    MatrixFocusParameters p;
    AFEstimatorState st;
    MatrixFocusDebug d{};
    const uint16_t r =
        tensorFocusLensPositionAFTiles(st, 0, tiles, weights, 16, kPositions, kSteps, p, &d, false, false);
    EXPECT_TRUE(r < 1 || r > 255) << r;
    EXPECT_TRUE(st.matrixModeUsedOverrideDefaultPosition);
}

// Tile t of object o gets the blur figures of a curve peaking at `peak`.
void BlurTile(Scene& s, unsigned t, unsigned o, double peak) {
    for (unsigned p = 0; p < kSteps; ++p) {
        const double g = Gauss(kPositions[p], peak, 40);
        for (unsigned m = 0; m < 4; ++m)
            s.blur[m][p * 64 + 4 * t + o] = m < 2 ? (m + 1) * g : m == 2 ? 0.1 : 0.1 + (1 - g);
    }
}

// The face object in a restarting scan: peaks spread wide are no estimate
// (the tile of rank 0 still named), close ones their percentile.
TEST(AfTileEstimators, TheFaceObjectsBlurPeaksMustAgree) {
    MatrixFocusParameters p;
    MatrixFocusDebug d{};
    for (const bool wide : {true, false}) {
        Scene s(100, 1);
        BlurTile(s, 2, 1, wide ? 220 : 110), BlurTile(s, 3, 1, wide ? 220 : 110);
        AFEstimatorState st;
        const uint16_t spread =
            tensorFocusLensPositionBlurM(st, 1, s.Blur(), s.weights, kWin, kPositions, kSteps, p, &d, {false, true});
        if (wide) {
            EXPECT_EQ(spread, 0);
            EXPECT_GE(st.matrixModeWindowID, 0);
        } else {
            EXPECT_NEAR(spread, 108, 4);
        }
        EXPECT_TRUE(st.matrixModeUsedOverrideDefaultPosition);
        // Without a restarting scan no spread check.
        const uint16_t plain =
            tensorFocusLensPositionBlurM(st, 1, s.Blur(), s.weights, kWin, kPositions, kSteps, p, &d, {false, false});
        EXPECT_TRUE(plain >= 100 && plain <= 222) << plain;
        EXPECT_GT(d.blurWindowValues[0][0], 0);
        EXPECT_EQ(d.bankQuality[0][0], 0);
    }
    Scene s(100);
    AFEstimatorState st;
    EXPECT_EQ(tensorFocusLensPositionBlurM(st, 0, s.Blur(), s.weights, 0, kPositions, kSteps, p, &d, {}), 0);
    EXPECT_EQ(tensorFocusLensPositionBlurM(st, 7, s.Blur(), s.weights, kWin, kPositions, kSteps, p, &d, {}), 0);
}

TEST(AfTileEstimators, SharpnessEarlyOutOnBlurMetricsZeroAndOne) {
    MatrixFocusParameters p;
    p.positionPercentile = 50, p.earlyOutDropCount = 2, p.earlyOutDropRatio = 32;
    MatrixFocusDebug d{};
    AFEstimatorState st;
    Scene s(100);
    // Past the peak by two steps below half of it: the early-out.
    EXPECT_FALSE(tensorBlurMSharpnessEarlyOut(st, 0, s.Blur(), s.weights, kWin, 4, p, &d));  // rising to 96
    EXPECT_FALSE(tensorBlurMSharpnessEarlyOut(st, 0, s.Blur(), s.weights, kWin, 6, p, &d));  // one drop
    EXPECT_TRUE(tensorBlurMSharpnessEarlyOut(st, 0, s.Blur(), s.weights, kWin, 7, p, &d));
    EXPECT_EQ(d.sharpnessEarlyOut.flags[0], 1);
    EXPECT_EQ(d.sharpnessEarlyOut.counters[0], 2);
    EXPECT_EQ(d.sharpnessEarlyOut.totals[0], 4.0 * 50);
    EXPECT_TRUE(tensorBlurMSharpnessEarlyOut(st, 0, s.Blur(), s.weights, 0, 7, p, &d));  // no tiles: total 0
    // Metric 1 alone falling ends it too.
    for (unsigned q = 0; q < kSteps; ++q)
        for (unsigned w = 0; w < kWin; ++w) s.blur[0][q * 64 + 4 * w] = 1 + q;
    EXPECT_TRUE(tensorBlurMSharpnessEarlyOut(st, 0, s.Blur(), s.weights, kWin, 7, p, &d));
    EXPECT_EQ(d.sharpnessEarlyOut.flags[0], 0);
    EXPECT_EQ(d.sharpnessEarlyOut.flags[1], 1);
    EXPECT_FALSE(tensorBlurMSharpnessEarlyOut(st, 1, s.Blur(), s.weights, kWin, 7, p, &d));  // object 1 is empty
}

// Banks whose curves all peak at an end have no figure: with the blur
// metrics left out the window takes bank 0 and is not valid; with them in
// the blur metrics win and the confident record shows blur values.
TEST(AfTileEstimators, HybridChannelChoice) {
    Scene s(100);
    for (unsigned b = 0; b < kFilters; ++b)
        for (unsigned p = 0; p < kSteps; ++p)
            for (unsigned w = 0; w < kWin; ++w) s.banks[b][p * kWin + w] = 1000 + 100 * p;
    const sFilterBankMatrixAFScores banks = s.Banks();
    MatrixFocusParameters p;
    MatrixFocusDebug d{};
    AFEstimatorState st;
    tensorFocusLensPositionHybrid(st, 0, s.Blur(), banks, kWin, s.weights, kWin, kPositions, kSteps, p, &d, false,
                                  true);
    EXPECT_EQ(d.bankQuality[0][0], 0);
    EXPECT_EQ(d.windowBestBank[0], 0u);
    EXPECT_EQ(d.windowValid[0], 0);
    EXPECT_TRUE(st.matrixModeUsedOverrideDefaultPosition);
    // With the blur metrics in, they win and the confident record shows blur values.
    p.limitBankSet = 0;
    const uint16_t r = tensorFocusLensPositionHybrid(st, 0, s.Blur(), banks, kWin, s.weights, kWin, kPositions, kSteps,
                                                     p, &d, false, false);
    EXPECT_GE(d.windowBestBank[0], 10u);
    EXPECT_NEAR(r, 100, 2);
    EXPECT_GT(d.blurWindowValues[0][0], 0);
}

// A blur peak at lens position 1 is never collected: no estimate.
TEST(AfTileEstimators, ABlurPeakAtOneIsNoEstimate) {
    const uint16_t positions[5] = {0, 1, 2, 3, 4};
    std::vector<double> blur[4];
    for (auto& v : blur) v.assign(64 * 256, 0);
    const double curve[5] = {0.5, 1, 0.5, 0.2, 0.1};
    for (unsigned p = 0; p < 5; ++p) blur[0][p * 64] = blur[1][p * 64] = curve[p];
    const sBlurMTileScores s{{blur[0].data(), blur[1].data(), blur[2].data(), blur[3].data()}};
    uint8_t weights[kWindows];
    memset(weights, 1, sizeof weights);
    MatrixFocusParameters p;
    MatrixFocusDebug d{};
    AFEstimatorState st;
    EXPECT_EQ(tensorFocusLensPositionBlurM(st, 0, s, weights, 1, positions, 5, p, &d, {}), 0);
    EXPECT_EQ(d.windowPeak[0], 1u);  // the tile's peak, not collected
}

}  // namespace
