// The focus-curve maths at the values the scan uses and at their ends, and
// the Gaussian fit with its quality against numpy's fit of the same points.
#include <math.h>

#include <gtest/gtest.h>

#include "camera/algorithms/af/af_curve.h"

namespace {

#include "af_vectors.inc"

using namespace af;

TEST(AfCurve, SmoothingHalvesTheFirstAndAveragesTheInputs) {
    uint64_t v[] = {10, 20, 30};
    focusCurveSmooth(v, 3);
    EXPECT_EQ(v[0], 5u);
    EXPECT_EQ(v[1], 15u);
    EXPECT_EQ(v[2], 25u);
    double d[] = {1, 4, 9, 16};
    focusCurveSmoothDBL(d, 4);
    EXPECT_DOUBLE_EQ(d[0], 0.5);
    EXPECT_DOUBLE_EQ(d[3], 12.5);
    uint64_t untouched[] = {7};
    focusCurveSmooth(untouched, 0);
    EXPECT_EQ(untouched[0], 7u);
}

TEST(AfCurve, FlipTurnsBlurIntoSharpness) {
    double v[] = {3, 1, 2};
    EXPECT_DOUBLE_EQ(blurCurveFlipDBL(v, 3), -3);
    EXPECT_DOUBLE_EQ(v[0], 0);
    EXPECT_DOUBLE_EQ(v[1], 2);
    EXPECT_DOUBLE_EQ(v[2], 1);
    EXPECT_DOUBLE_EQ(blurCurveFlipDBL(v, 0), 0);
}

TEST(AfCurve, Percentiles) {
    const uint64_t two[] = {80, 40};
    EXPECT_FLOAT_EQ(computePercentile(two, 2, 50), 60);
    EXPECT_FLOAT_EQ(computePercentile(two, 2, 60), 80);
    const uint64_t one[] = {9};
    EXPECT_FLOAT_EQ(computePercentile(one, 1, 75), 9);
    EXPECT_FLOAT_EQ(computePercentile(one, 0, 75), -1);
    // Four descending values: ranks 87.5, 62.5, 37.5, 12.5.
    const uint64_t four[] = {400, 300, 200, 100};
    EXPECT_FLOAT_EQ(computePercentile(four, 4, 75), 350);
    EXPECT_FLOAT_EQ(computePercentile(four, 4, 50), 250);
    EXPECT_FLOAT_EQ(computePercentile(four, 4, 100), 400);
    EXPECT_FLOAT_EQ(computePercentile(four, 4, 0), -1);  // below every rank
    EXPECT_FLOAT_EQ(computePercentile(four, 4, 62), 300 - 0.5f * 100 / 25);
    const double fd[] = {400, 300, 200, 100};
    EXPECT_DOUBLE_EQ(computePercentileDBL(fd, 4, 75), 350);
}

TEST(AfCurve, QualityIsTheProductOfBothFalls) {
    struct Case {
        std::vector<uint64_t> v;
        int quality;
    } cases[] = {
        {{0, 10, 0}, 10000},
        {{1, 2, 3, 4}, 0},
        {{4, 3, 2, 1}, 0},
        {{0, 0, 0}, 0},
        {{50, 100, 75}, 1250},
        {{60, 100, 100, 20}, 3200},  // the first of equal tops
        {{7}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(focusCurveQualityCheck(c.v.data(), static_cast<int16_t>(c.v.size())), c.quality);
        std::vector<double> d(c.v.begin(), c.v.end());
        EXPECT_DOUBLE_EQ(focusCurveQualityCheckDBL(d.data(), static_cast<int16_t>(d.size())), c.quality);
    }
}

// The scan's curve judged smoothed, except where the smoothing's lag moves a
// peak measured before the last step onto it.
TEST(AfCurve, PeakQualityKeepsAPeakTheSmoothingPushedToTheEnd) {
    struct Case {
        std::vector<uint64_t> v;
        int quality;
    } cases[] = {
        // A focus between the last two of nine positions 32 apart: smoothed,
        // (50 + 38) / 2 tops (50 + 26) / 2 at the end; measured, the falls
        // are 86 % and 24 %.
        {{7, 7, 7, 7, 7, 9, 26, 50, 38}, 86 * 24},
        {{10, 40, 100, 60, 30}, 4102},  // smoothed peak inside: the smoothed quality
        {{1, 2, 3, 4}, 0},              // still rising at the end
        {{0, 5, 1, 3, 5}, 0},           // back up to the top at the end: no fall
        {{7}, 0},
        {{5, 9}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint64_t> v = c.v;
        EXPECT_EQ(focusCurvePeakQuality(v.data(), static_cast<int16_t>(v.size())), c.quality) << v.size();
    }
    std::vector<uint64_t> smoothed = {10, 20, 30};
    focusCurvePeakQuality(smoothed.data(), 3);
    EXPECT_EQ(smoothed, (std::vector<uint64_t>{5, 15, 25})) << "the curve is left smoothed";
}

// Scores measured on Kaltro's nine positions with the bars' focus at 250
// and 240, where the score still rises at 255: the Gaussian through the
// last three (numpy's fit of their logarithms: 252.64, 240.10, and 2.36
// for the 250 curve scanned down the mirrored positions), with the fall
// from the top squared (86.4 % there). A Gaussian of width 1,000 about
// 250 is fitted exactly and falls 3.08 % by 0.
TEST(AfCurve, GaussianAtTheEndFitsTheLastThree) {
    const std::vector<uint16_t> up = {0, 32, 64, 96, 128, 160, 192, 224, 255},
                                down = {255, 223, 191, 159, 127, 95, 63, 31, 0}, inner = {0, 32, 64, 96, 128};
    const std::vector<uint64_t> at250 = {6859232, 6897360,  6890146,  6888157, 6875548,
                                         6983359, 12657786, 37127425, 50462618},
                                at240 = {6859232, 6897360,  6890449,  6888258, 6874402,
                                         7316770, 18608819, 44946335, 45672153},
                                steep = {1, 1, 1, 1, 1, 1, 10, 1000, 1000000}, peak = {10, 40, 100, 60, 30};
    // The 250 curve's last five, measured in a host's order: 224 first, so
    // the top's nearer neighbour is the first measurement.
    const std::vector<uint16_t> hostList = {224, 255, 192, 160, 128};
    const std::vector<uint64_t> hostAt250 = {37127425, 50462618, 12657786, 6983359, 6875548};
    std::vector<uint64_t> wide;
    for (uint16_t x : up) wide.push_back(static_cast<uint64_t>(1e9 * exp(-0.5 * (x - 250.0) * (x - 250.0) / 1e6)));
    struct Case {
        const char* what;
        const std::vector<uint64_t>& v;
        const std::vector<uint16_t>& pos;
        int n;
        int want;
        float quality;
    } cases[] = {
        {"focus at 250", at250, up, 9, 253, 86.407f * 86.407f},
        {"focus at 240", at240, up, 9, 240, 84.982f * 84.982f},
        {"scanned down to a focus near 0", at250, down, 9, 2, 86.407f * 86.407f},
        {"a fit past the end is held at the end", steep, up, 9, 255, 99.9999f * 99.9999f},
        {"a wide curve falls little", wide, up, 9, 250, 3.0767f * 3.0767f},
        {"a host's list starting next to the top", hostAt250, hostList, 5, 253, 86.375f * 86.375f},
        {"a top with both sides measured", peak, inner, 5, -1, 0},
        {"two positions are no fit", at250, up, 2, -1, 0},
    };
    for (const Case& c : cases) {
        float q = -1;
        EXPECT_EQ(PeakPredictGaussAtEnd(c.v.data(), c.pos.data(), c.n, &q), c.want) << c.what;
        EXPECT_NEAR(q, c.quality, c.quality * 1e-3f + 1e-3f) << c.what;
    }
}

TEST(AfCurve, DifferencesAreOneSidedAtTheEnds) {
    const uint8_t pos[] = {10, 20, 40, 80};
    float d[4];
    diff1d(pos, 4, d);
    EXPECT_FLOAT_EQ(d[0], 10);
    EXPECT_FLOAT_EQ(d[1], 15);
    EXPECT_FLOAT_EQ(d[2], 30);
    EXPECT_FLOAT_EQ(d[3], 40);
}

TEST(AfCurve, PeakPredictors) {
    // Equal tops at 40 and 80: the larger position is the peak.
    const uint64_t tops[] = {50, 50};
    const uint16_t pos[] = {40, 80};
    EXPECT_EQ(PeakPredict(tops, pos, 2), 80);
    const uint16_t swapped[] = {80, 40};
    EXPECT_EQ(PeakPredict(tops, swapped, 2), 80);
    // An exact Gaussian is found where it peaks, between the samples.
    uint64_t g[5];
    const uint16_t gp[] = {0, 50, 100, 150, 200};
    for (int i = 0; i < 5; ++i) g[i] = static_cast<uint64_t>(1e9 * exp(-0.5 * pow((gp[i] - 117.0) / 40, 2)));
    EXPECT_EQ(PeakPredictGauss(g, gp, 5), 117);
    // A peak at the last position is mirrored: the fit returns it.
    const uint64_t rising[] = {10, 20, 30};
    const uint16_t rp[] = {100, 150, 200};
    EXPECT_EQ(PeakPredictGauss(rising, rp, 3), 200);
    EXPECT_EQ(PeakPredict(rising, rp, 3), 200);
    // The parabola through 60, 100, 60 at 0, 40, 80 tops at 40.
    const uint64_t par[] = {60, 100, 60};
    const uint16_t pp[] = {0, 40, 80};
    EXPECT_EQ(PeakPredict(par, pp, 3), 40);
    const uint64_t skew[] = {50, 100, 90};
    EXPECT_GT(PeakPredict(skew, pp, 3), 40);
    EXPECT_EQ(PeakPredict(par, pp, 0), 0);
    EXPECT_EQ(PeakPredictGauss(par, pp, 0), 0);
}

TEST(AfCurve, GaussianFitQualityMatchesNumpy) {
    for (const GaussCase& c : kGaussCases) {
        double snr = 0, mse = 0;
        EXPECT_EQ(PeakPredictGaussDBL(c.v, c.pos, c.n, &snr, &mse), c.result);
        EXPECT_NEAR(snr, c.snr, 1e-6 * fabs(c.snr));
        EXPECT_NEAR(mse, c.mse, 1e-6 * fabs(c.mse));
    }
}

TEST(AfCurve, GaussianFitStaysInTheLensRangeWhereTheIntegerOneNeedNot) {
    const uint16_t pos[] = {250, 260, 270};
    const double v[] = {0.5, 1.0, 0.9};
    const uint64_t u[] = {500, 1000, 900};
    EXPECT_EQ(PeakPredictGaussDBL(v, pos, 3, nullptr, nullptr), 255);
    EXPECT_GT(PeakPredictGauss(u, pos, 3), 260);
    const uint16_t mid[] = {155, 205, 255};
    const double falling[] = {0.9, 0.5, 0.2};
    EXPECT_EQ(PeakPredictGaussDBL(falling, mid, 3, nullptr, nullptr), 155);
    const uint64_t flat[] = {5, 5, 5};
    EXPECT_EQ(PeakPredictGauss(flat, mid, 3), 0);  // no peak: no estimate
    const uint16_t low[] = {0, 50, 100};
    EXPECT_EQ(PeakPredictGaussDBL(falling, low, 3, nullptr, nullptr), 0);
}

TEST(AfCurve, FrameRateStepLimit) {
    EXPECT_EQ(FrameRateStepLimit(30 * 256), 25u);
    EXPECT_EQ(FrameRateStepLimit(60 * 256), 15u);
    EXPECT_EQ(FrameRateStepLimit(120 * 256), 9u);
    EXPECT_EQ(FrameRateStepLimit(0), 1u);    // no frame rate: one step
    EXPECT_EQ(FrameRateStepLimit(256), 1u);  // 1 fps: no n fits in 900 ms
}

}  // namespace
