// The best-position analysis over the windows' maximum values: the peak of
// a Gaussian scene across the lens range on the default nine positions,
// the brightest window left out, and the counts that give no estimate.
#include <math.h>

#include <vector>

#include <gtest/gtest.h>

#include "camera/algorithms/af/af_estimators.h"

namespace {

using namespace af;

const uint16_t kNine[] = {0, 32, 64, 96, 128, 160, 192, 224, 255};

// 15 windows' maxima over nine positions, peaking at P; window `bright`
// (if any) ten times the others, with its own peak far off.
std::vector<uint32_t> Scene(double peak, int bright = -1, unsigned stride = 15) {
    std::vector<uint32_t> v(kWindows * kScanEntries, 0);
    for (unsigned p = 0; p < 9; ++p)
        for (unsigned w = 0; w < 15; ++w) {
            const double x = (kNine[p] - peak) / 45.0;
            double m = 100000 * (1 + 0.01 * w) * exp(-0.5 * x * x) + 50;
            if (static_cast<int>(w) == bright) m = 4e6 + 1000 * p;
            v[p * stride + w] = static_cast<uint32_t>(m);
        }
    return v;
}

uint16_t Estimate(std::vector<uint32_t>& v, unsigned long stride, unsigned long windows, unsigned long n = 9) {
    sFilterBankMatrixAFScores s{};
    s.perWindow[0] = v.data();
    return vorlexFocusLensPosition(s, stride, windows, kNine, n);
}

TEST(AfVorlex, PeakAcrossTheLensRange) {
    for (int peak = 30; peak <= 225; peak += 13) {
        std::vector<uint32_t> v = Scene(peak);
        EXPECT_NEAR(Estimate(v, 15, 15), peak, 2) << peak;
        std::vector<uint32_t> b = Scene(peak, 7);  // left out of every average
        EXPECT_NEAR(Estimate(b, 15, 15), peak, 2) << peak;
    }
}

TEST(AfVorlex, CountsThatGiveNoEstimateOrAreCut) {
    std::vector<uint32_t> v = Scene(120);
    EXPECT_EQ(Estimate(v, 15, 1), 0);  // one window: every average 0
    EXPECT_EQ(Estimate(v, 15, 0), 0);
    EXPECT_EQ(Estimate(v, 15, 15, 0), 0);
    sFilterBankMatrixAFScores none{};
    EXPECT_EQ(vorlexFocusLensPosition(none, 15, 15, kNine, 9), 0);
    std::vector<uint32_t> flat(kWindows * kScanEntries, 500);
    EXPECT_EQ(Estimate(flat, 15, 15), 0);
    // Host-sized counts past the histories: 16 windows of 256 steps at most.
    std::vector<uint32_t> wide = Scene(120, -1, 16);
    uint16_t many[1000];
    for (unsigned i = 0; i < 1000; ++i) many[i] = i < 9 ? kNine[i] : 255;
    sFilterBankMatrixAFScores s{};
    s.perWindow[0] = wide.data();
    const uint16_t r = vorlexFocusLensPosition(s, 1000, 1000, many, 1000);
    EXPECT_TRUE(r == 0 || (r >= 1 && r <= 255));
}

}  // namespace
