// The class decision and the feature edge cases, on tables of the test's
// own: with a zero projection every class's likelihood is its weight, so
// the weights set the probabilities a decision sees.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "alwayson/motion/activity/class_model.h"
#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/activity/features.h"

extern "C" const char __start___zma_log_string[];

namespace {

const float kZeroMeans[9 * 8] = {};
const float kZeroPrecisions[9 * 8 * 8] = {};

MtqClassModelParameters with_weights(std::initializer_list<float> w) {
    MtqClassModelParameters p = {{0.11f, 0.11f, 0.11f, 0.11f, 0.11f, 0.11f, 0.11f, 0.11f, 0.11f},
                                 {0x20080, 0x30000, 0x50080, 0x71000, 0x81000, 0x40, 0x10, 0x20, 0xc},
                                 kZeroMeans,
                                 kZeroPrecisions,
                                 {},
                                 {},
                                 nullptr};
    size_t i = 0;
    for (float v : w) p.weights[i++] = v;
    return p;
}

const float kNoFeatures[kMtqFeatures] = {};

struct Decision {
    MtqClassModelParameters parameters;
    MtqGaussianClassModel model;
    MtqClassPosterior posterior{&model};
    explicit Decision(MtqClassModelParameters p) : parameters(p) { model.start(&parameters); }
    uint32_t decide(uint64_t now) { return posterior.decide(kNoFeatures, now); }
};

TEST(MotionClassModel, AmbiguousAnswersAreAcceptedOnlyWhenVehicularAndTogetherLikely) {
    struct Case {
        std::initializer_list<float> weights;
        uint32_t want;
    };
    const Case cases[] = {
        // driving-arm 0.45, driving-stowed 0.40: 0.85 > 0.75
        {{0.03f, 0.03f, 0.03f, 0.45f, 0.40f, 0.02f, 0.02f, 0.01f, 0.01f}, 0x71000},
        // a pedestrian 0.4 and a vehicular 0.3: 0.7 is not enough
        {{0.05f, 0.05f, 0.05f, 0.3f, 0.05f, 0.05f, 0.4f, 0.03f, 0.02f}, 0},
        // a pedestrian 0.45 and a vehicular 0.35: accepted
        {{0.04f, 0.04f, 0.02f, 0.35f, 0.02f, 0.04f, 0.45f, 0.02f, 0.02f}, 0x10},
        // a vehicular 0.45 and a pedestrian 0.40: not in that order
        {{0.03f, 0.03f, 0.03f, 0.45f, 0.01f, 0.01f, 0.40f, 0.02f, 0.02f}, 0},
        // class 0 needs only 0.25
        {{0.26f, 0.24f, 0.1f, 0.1f, 0.1f, 0.1f, 0.05f, 0.03f, 0.02f}, 0x20080},
        // all zero: underflow, no decision
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        Decision d(with_weights(c.weights));
        EXPECT_EQ(d.decide(1000000), c.want) << *c.weights.begin();
    }
}

TEST(MotionClassModel, UnderflowRestartsFromThePriorAndMarksTheReset) {
    Decision d(with_weights({0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(d.decide(1000000), 0u);
    EXPECT_EQ(d.model.underflow, 1);
    EXPECT_EQ(d.posterior.resetFlag, 1);
    EXPECT_EQ(d.model.alpha[4], 0.11f);
    EXPECT_EQ(d.posterior.published[0], 0.0f);  // not published while reset
}

TEST(MotionClassModel, AConfidentClassKeepsATraceOfThePriorSoAnotherCanTakeOver) {
    Decision d(with_weights({0, 0, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(d.decide(1000000), 0x10u);
    EXPECT_FLOAT_EQ(d.model.alpha[6], 0.9999999f + 1e-7f * 0.11f);
    EXPECT_FLOAT_EQ(d.model.alpha[7], 1e-7f * 0.11f);
    d.parameters.weights[6] = 0;
    d.parameters.weights[7] = 1;  // running now
    EXPECT_EQ(d.decide(3560000), 0x20u);
}

TEST(MotionClassModel, AGapOfMoreThan12800MsDecaysTowardThePrior) {
    Decision d(with_weights({0, 0, 0, 0, 0, 0, 1, 0, 0}));
    ASSERT_EQ(d.decide(1000000), 0x10u);
    for (float& w : d.parameters.weights) w = 1;  // no evidence either way
    float before = d.model.alpha[6];
    d.decide(1000000 + 12800000 + 128000000);  // 128 s past the grace: e^-1 left
    float w = std::exp(-1.0f);
    float a6 = w * before + (1 - w) * 0.11f, others = w * 1e-7f * 0.11f + (1 - w) * 0.11f;
    EXPECT_NEAR(d.model.probabilities[6], a6 / (a6 + 8 * others), 1e-5);
    // Within the grace nothing decays.
    Decision e(with_weights({0, 0, 0, 0, 0, 0, 1, 0, 0}));
    e.decide(1000000);
    for (float& v : e.parameters.weights) v = 1;
    e.decide(1000000 + 12800000);
    EXPECT_GT(e.model.probabilities[6], 0.99f);
}

// A 50 Hz ring of constant samples and flat spectra.
struct Flat {
    float x[256], y[256], z[256], spectrum[kMtqBins];
    Flat() {
        for (int i = 0; i < 256; ++i) x[i] = 0, y[i] = 0, z[i] = -1;
        for (float& s : spectrum) s = 0.2f;
    }
};

TEST(MotionFeatures, AConstantSpectrumHasNoPeakinessBandsOrPeaks) {
    Flat f;
    MtqClassifierFeatures features;
    features.onSpectra({100, 1000000, f.x, f.y, f.z, 256}, f.spectrum, f.spectrum, f.spectrum, f.spectrum);
    features.onSpectra({50, 1000000, f.x, f.y, f.z, 256}, f.spectrum, f.spectrum, f.spectrum, f.spectrum);
    ASSERT_TRUE(features.isReady());
    const float* v = features.features();
    EXPECT_EQ(v[5], 0.0f);  // no bin above mean + deviation: not 0/0
    for (int i = 6; i <= 11; ++i) EXPECT_EQ(v[i], 0.0f) << i;
    for (int i = 14; i < 25; ++i) EXPECT_EQ(v[i], 0.0f) << i;
    for (int i = 0; i < 25; ++i) EXPECT_TRUE(std::isfinite(v[i])) << i;
    EXPECT_EQ(v[3], 0.0f);
    EXPECT_EQ(v[12], 0.0f);
    EXPECT_NEAR(v[0], 0.2f * 92, 1e-3);  // bins 36..127
}

TEST(MotionFeatures, AStale100HzSpectrumIsDoubledRatherThanSummed) {
    Flat f;
    float spike[kMtqBins] = {};
    spike[40] = 1;  // 15.6 Hz
    spike[39] = spike[41] = 0.1f;
    MtqClassifierFeatures features;
    features.onSpectra({100, 1000000, f.x, f.y, f.z, 256}, spike, spike, spike, spike);
    float fresh = features.features()[4];
    features.onSpectra({100, 1000000 + 624 * 16384, f.x, f.y, f.z, 256}, spike, spike, spike, spike);
    float summed = features.features()[4];
    features.onSpectra({100, 1000000 + 624 * 16384 + 625 * 16384, f.x, f.y, f.z, 256}, spike, spike, spike, spike);
    float stale = features.features()[4];
    EXPECT_FLOAT_EQ(fresh, 2.0f);
    EXPECT_FLOAT_EQ(summed, 2.0f);  // the previous spectrum plus this one
    EXPECT_FLOAT_EQ(stale, 2.0f);
    float other[kMtqBins] = {};
    other[40] = 3;
    other[39] = other[41] = 0.1f;
    features.onSpectra({100, 1000000 + 2000 * 16384, f.x, f.y, f.z, 256}, other, other, other, other);
    EXPECT_FLOAT_EQ(features.features()[4], 6.0f);  // stale: 2 x 3, not 1 + 3
    features.onSpectra({100, 1000000 + 2001 * 16384, f.x, f.y, f.z, 256}, spike, spike, spike, spike);
    EXPECT_FLOAT_EQ(features.features()[4], 4.0f);  // fresh: 3 + 1
}

TEST(MotionFeatures, PeaksAreFoundLargestFirstWithTheirProminence) {
    float s[kMtqBins];
    for (float& v : s) v = 0.05f;
    s[10] = 1.0f;  // 1.95 Hz at 50 Hz
    s[20] = 2.0f;  // 3.9 Hz
    MtqPeak peaks[kMtqPeaks];
    mtq_find_peaks(peaks, s, 50, 0.5f, 7.0f, 0.125f, 0);
    EXPECT_FLOAT_EQ(peaks[0].frequency, 20 * 50.0f / 256);
    EXPECT_FLOAT_EQ(peaks[0].magnitude, 2.0f);
    EXPECT_FLOAT_EQ(peaks[0].prominence, (2.0f - 0.125f) / 2.0f);  // valleys below the floor
    EXPECT_FLOAT_EQ(peaks[1].magnitude, 1.0f);
    EXPECT_EQ(peaks[2].magnitude, 0.0f);

    // Below fMin: 0.5 Hz is bin 3 at 50 Hz, so a peak at bin 2 is not one.
    float low[kMtqBins];
    for (float& v : low) v = 0.05f;
    low[2] = 1.0f;
    mtq_find_peaks(peaks, low, 50, 0.5f, 7.0f, 0.125f, 0);
    EXPECT_EQ(peaks[0].magnitude, 0.0f);
}

// The valley walk takes at most five steps out: a slope longer than that
// leaves the valley high and the peak less prominent.
TEST(MotionFeatures, TheValleyWalkEndsFiveStepsOut) {
    float s[kMtqBins] = {};
    for (int k = 0; k < int(kMtqBins); ++k) s[k] = 0.01f;
    for (int d = 0; d <= 10; ++d) s[40 - d] = s[40 + d] = 1.0f - 0.09f * float(d);
    MtqPeak peaks[kMtqPeaks];
    mtq_find_peaks(peaks, s, 100, 8, 50, 0.05f, 0);
    ASSERT_FLOAT_EQ(peaks[0].magnitude, 1.0f);
    EXPECT_FLOAT_EQ(peaks[0].prominence, 1.0f - (1.0f - 0.09f * 5));  // both valleys at bins 35 and 45
}

// Without a floor a peak is measured above 0.25, except a 100 Hz peak above
// 9 Hz, which is measured above the level just outside its valleys.
TEST(MotionFeatures, WithoutAFloorAFastPeakIsMeasuredAboveItsSurroundings) {
    float s[kMtqBins];
    for (float& v : s) v = 0.4f;
    const auto peak = [&s](int bin) {
        s[bin] = 1.0f;
        s[bin - 1] = s[bin + 1] = 0.2f;  // the valleys, at the rise back to 0.4
    };
    peak(40);  // 15.6 Hz at 100 Hz
    MtqPeak peaks[kMtqPeaks];
    const struct {
        float rate, floor, prominence;
    } cases[] = {
        {100, -1, 0.6f},     // above the 0.4 around the valleys
        {100, 0.05f, 0.8f},  // above the valleys themselves
    };
    for (const auto& c : cases) {
        mtq_find_peaks(peaks, s, c.rate, c.rate / 12.5f, c.rate / 2, c.floor, 0);
        ASSERT_FLOAT_EQ(peaks[0].magnitude, 1.0f) << c.rate << " " << c.floor;
        EXPECT_NEAR(peaks[0].prominence, c.prominence, 1e-6) << c.rate << " " << c.floor;
    }
    // Lower levels around the valleys: the 0.25 of a slow peak counts now,
    // and a fast one's surroundings count down to 0.01.
    const struct {
        int bin;
        float prominence;
    } bins[] = {
        {40, 0.99f},  // 15.7 Hz
        {23, 0.99f},  // 9.02 Hz, just above 9
        {22, 0.75f},  // 8.63 Hz: not above 9 Hz
        {20, 0.75f},  // 7.8 Hz
    };
    for (const auto& b : bins) {
        for (float& v : s) v = 0.005f;
        peak(b.bin);
        s[b.bin - 1] = s[b.bin + 1] = 0.001f;
        mtq_find_peaks(peaks, s, 100, 7, 50, -1, 0);
        ASSERT_FLOAT_EQ(peaks[0].magnitude, 1.0f) << b.bin;
        EXPECT_NEAR(peaks[0].prominence, b.prominence, 1e-6) << b.bin;
    }
    // Near the top of the spectrum the surroundings are the bins there are
    // (a falling background, so that it holds no candidates of its own).
    for (int k = 0; k < int(kMtqBins); ++k) s[k] = 0.3f + 0.0001f * float(127 - k);
    s[124] = 1.0f;
    s[123] = s[125] = 0.2f;
    s[127] = 0.5f;
    mtq_find_peaks(peaks, s, 100, 8, 50, -1, 0);
    ASSERT_FLOAT_EQ(peaks[0].magnitude, 1.0f);
    const float left = (s[122] + s[121] + s[120] + s[119]) / 4, right = (s[126] + s[127]) / 2;
    EXPECT_NEAR(peaks[0].prominence, 1.0f - (0.5f * left + 0.5f * right), 1e-5);
}

// The valley walk's step by rate: 4 bins at 25 Hz, 3 at 50 Hz, 1 at 100 Hz,
// five steps out on an even slope.
TEST(MotionFeatures, TheValleyWalkStepsByTheRate) {
    float s[kMtqBins];
    for (int k = 0; k < int(kMtqBins); ++k)
        s[k] = std::abs(k - 40) <= 25 ? 1.0f - 0.03f * float(std::abs(k - 40)) : 0.25f;
    const struct {
        float rate;
        int step;
    } rates[] = {{25, 4}, {50, 3}, {100, 1}};
    for (const auto& r : rates) {
        MtqPeak peaks[kMtqPeaks];
        mtq_find_peaks(peaks, s, r.rate, r.rate / 12.5f, r.rate / 2, 0, 0);
        ASSERT_FLOAT_EQ(peaks[0].magnitude, 1.0f) << r.rate;
        EXPECT_NEAR(peaks[0].prominence, 0.03f * 5 * float(r.step), 1e-5) << r.rate;
    }
}

TEST(MotionFeatures, AnUnexpectedRateIsLoggedByTheValleySearch) {
    MtqBinaryLog::resetForTest();
    float s[kMtqBins];
    for (float& v : s) v = 0.05f;
    s[40] = 1.0f;
    MtqPeak peaks[kMtqPeaks];
    mtq_find_peaks(peaks, s, 100, 8, 50, 0.05f, 0);
    EXPECT_EQ(MtqBinaryLog::ring().write, 0u);
    mtq_find_peaks(peaks, s, 200, 16, 100, 0.05f, 0);
    ASSERT_GT(MtqBinaryLog::ring().write, 0u);
    const MtqLogRing& ring = MtqBinaryLog::ring();
    EXPECT_STREQ(__start___zma_log_string + (ring.words[ring.write - 1] & kMtqLogOffsetMask),
                 "Unexpected data rate!\n");
    EXPECT_FLOAT_EQ(peaks[0].magnitude, 1.0f);  // one bin a step, as at 100 Hz
}

}  // namespace
