// The step detector on synthetic 50 Hz axes with the peak tables a walk's
// spectra would give.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "alwayson/motion/activity/step_detector.h"

namespace {

constexpr double kPi = 3.14159265358979;

struct Walk {
    MtqSamplePreprocessor p;
    MtqBandFeatures bands;
    MtqCarryPositionClassifier carry;
    float energy = 10;
    MtqStepDetector d;
    double t = 0;  // s, the newest sample

    // `hz` and `prominence` the gait's peak in the 50 Hz tables, its
    // harmonic as prominent as `harmonic`.
    explicit Walk(float hz = 2.0f, float harmonic = 0.8f) {
        const MtqPeak z[kMtqPeaks] = {{hz, 4.0f, 0.95f}, {2 * hz, 1.0f, harmonic}};
        for (int table : {2, 3})
            for (uint32_t i = 0; i < kMtqPeaks; ++i) bands.peaks[1][table][i] = z[i];
        d.start(&p, &bands, &carry, &energy);
    }
    // Seconds of the z axis bouncing at `hz` with `amplitude` g about -1 g.
    void walk(double seconds, double hz, double amplitude) {
        for (int i = 0; i < int(seconds * 50 + 0.5); ++i) {
            t += 0.02;
            p.ring50.push(0, 0, float(-1 + amplitude * sin(2 * kPi * hz * t)));
            p.newest = uint64_t(t * 1e6);
        }
    }
    // Runs as the motion state does, every 128 new samples once 256 are held.
    int32_t steps(double seconds, double hz, double amplitude) {
        walk(5.12, hz, amplitude);
        d.run();
        for (int runs = int(seconds / 2.56); runs > 0; --runs) {
            walk(2.56, hz, amplitude);
            d.run();
        }
        return d.stepCount;
    }
};

TEST(MotionStepDetector, AWalkIsCountedStepForStepOnceItsBoutIsConfirmed) {
    Walk w;
    w.walk(5.12, 2.0, 0);  // standing
    w.d.run();
    w.walk(2.56, 2.0, 0.3);
    w.d.run();
    // Fewer than a bout's eight candidates: nothing counted yet.
    EXPECT_EQ(w.d.stepCount, 0);
    EXPECT_EQ(w.d.confirmState, 1);
    EXPECT_GE(w.d.confirmCount, 3);
    w.walk(2.56, 2.0, 0.3);
    w.d.run();
    EXPECT_GE(w.d.stepCount, 8);  // the bout's steps at once, its first ones too
    for (int runs = 0; runs < 10; ++runs) {
        w.walk(2.56, 2.0, 0.3);
        w.d.run();
    }
    // 30.72 s at two steps a second, less the filter's 0.63 s delay.
    EXPECT_NEAR(w.d.stepCount, 2 * (30.72 - 0.63), 1.5);
    EXPECT_EQ(w.d.totals.totalSteps, uint32_t(w.d.stepCount));
    EXPECT_EQ(w.d.totals.stepsSince, w.d.stepCount);
    EXPECT_NEAR(w.d.totals.durationSince, 0.5f * float(w.d.stepCount - 1), 0.6f);
    EXPECT_GT(w.d.totals.earliestBoutStart, 5'120'000u);
    EXPECT_EQ(w.d.mode, 2);
    EXPECT_NEAR(w.carry.cadence, 2.0f, 0.1f);
    // The default stride (a slow carry of class 0) and its distance.
    EXPECT_NEAR(w.d.stride, 100 * (0.415f * 1.7f - 0.02821f) + 0.5f, 1.0f);
    EXPECT_NEAR(w.d.totals.distanceMSince, w.d.stride * 0.01f * float(w.d.stepCount), 0.5f);
}

// Whole strides from a stand to a stand, rising first or falling first:
// the first step after the pause and the last before it count when the
// bout ends by its timeout; a gait the spectrum loses first keeps the
// last one out.
TEST(MotionStepDetector, AWalkBetweenStandsCountsItsFirstAndLastSteps) {
    const struct {
        const char* what;
        double sign;
        bool spectrumLost;
        int strides, steps;
    } cases[] = {{"rising first", 1, false, 40, 40},
                 {"falling first", -1, false, 40, 40},
                 {"falling first, gait lost", -1, true, 40, 39},
                 {"a bout's eight and its last", -1, false, 9, 9}};
    for (const auto& c : cases) {
        const int kStrides = c.strides;
        SCOPED_TRACE(c.what);
        Walk w;
        int pending = 0;
        auto feed = [&](double amplitude, double from) {
            for (int i = 0; i < 50; ++i) {
                w.t += 0.02;
                const double s = w.t - from;
                const bool walking = s > 0 && s <= kStrides / 2.0;
                w.p.ring50.push(0, 0, float(-1 + (walking ? amplitude * sin(2 * kPi * 2.0 * s) : 0)));
                w.p.newest = uint64_t(w.t * 1e6);
                if (++pending == 128) {
                    pending = 0;
                    w.d.run();
                }
            }
        };
        const double from = 8.0;
        while (w.t < from + kStrides / 2.0 + 3) feed(c.sign * 0.3, from);
        if (c.spectrumLost) memset(w.bands.peaks, 0, sizeof w.bands.peaks);
        while (w.t < from + kStrides / 2.0 + 12) feed(c.sign * 0.3, from);
        EXPECT_EQ(w.d.stepCount, c.steps);
        EXPECT_EQ(w.d.totals.totalSteps, uint32_t(c.steps));
        EXPECT_EQ(w.d.totals.stepsSince, c.steps);
    }
}

TEST(MotionStepDetector, CandidatesThatAreNoStepsCountNothing) {
    struct Case {
        const char* what;
        float tableHz, harmonicProminence;
        double hz, amplitude;
        int32_t decision;
    };
    const Case cases[] = {
        {"steps 3.3 s apart", 2.0f, 0.8f, 0.3, 0.3, 2},  // each starts the bout again
        // Half of it passes the 2 Hz filter: a swing of 0.12 g.
        {"a bounce too small", 2.0f, 0.8f, 2.0, 0.12, -3},
        {"no periodic spectrum", 2.0f, 0.5f, 2.0, 0.3, 2},  // each candidate starts the bout again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Walk w(c.tableHz, c.harmonicProminence);
        EXPECT_EQ(w.steps(20, c.hz, c.amplitude), 0);
        EXPECT_EQ(w.d.decision, c.decision);
        EXPECT_EQ(w.d.totals.totalSteps, 0u);
    }
}

// A gentle walk after a brisk one still counts: each run measures the
// swing against the threshold's floor afresh, not against a quarter of the
// brisk swing.
TEST(MotionStepDetector, AGentleWalkAfterABriskOneIsCounted) {
    Walk w;
    const int32_t brisk = w.steps(20, 2.0, 1.0);
    EXPECT_NEAR(brisk, 2 * (23.04 - 0.63), 2);
    for (int runs = 0; runs < 8; ++runs) {
        w.walk(2.56, 2.0, 0.2);
        w.d.run();
        EXPECT_EQ(w.d.decision, 2) << runs;
    }
    // The change of gait costs a bout's confirmation (a few steps).
    EXPECT_NEAR(w.d.stepCount - brisk, 2 * 8 * 2.56, 6);
}

TEST(MotionStepDetector, ASpectrumWithoutAStepFrequencyResetsIt) {
    Walk w;
    w.steps(10, 2.0, 0.3);
    ASSERT_GT(w.d.stepCount, 0);
    for (int table = 0; table < 4; ++table)
        for (MtqPeak& p : w.bands.peaks[1][table]) p = {};
    w.walk(2.56, 2.0, 0.3);
    w.d.run();
    EXPECT_EQ(w.d.axis, -1);
    EXPECT_EQ(w.d.confirmCount, 0);
    EXPECT_EQ(w.d.mode, 0);
}

TEST(MotionStepDetector, SessionsChangeThePeriodAndTheBout) {
    MtqStepDetector d;
    Walk w;
    EXPECT_EQ(w.d.period, 128);
    EXPECT_EQ(w.d.needed, 8);
    w.d.configure(kMtqActivitySession);
    EXPECT_EQ(w.d.period, 64);
    EXPECT_EQ(w.d.needed, 6);
    EXPECT_EQ(w.d.stepState.machine.state, 1);
    w.d.configure(5);  // neither kind: nothing changes
    EXPECT_EQ(w.d.period, 64);
    w.d.configure(kMtqPlainSession);
    EXPECT_EQ(w.d.period, 128);
    EXPECT_EQ(w.d.stepState.machine.state, 0);
}

// The gait mode from the 50 Hz sum table, the z axis showing a walk.
TEST(MotionStepDetector, TheGaitModeFollowsTheSumSpectrum) {
    struct Case {
        const char* what;
        MtqPeak first, second;
        int32_t mode;
    };
    const Case cases[] = {
        {"a walk's peak and harmonic", {2.0f, 4, 0.95f}, {4.0f, 1, 0.8f}, 2},
        {"a strong brisk walk", {2.0f, 6, 0.95f}, {4.0f, 2, 0.8f}, 3},
        {"one peak above 2 Hz and nothing else", {2.5f, 9, 0.95f}, {}, 0},
        {"no prominent peak", {2.0f, 4, 0.5f}, {4.0f, 1, 0.5f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Walk w;
        for (uint32_t i = 0; i < kMtqPeaks; ++i) w.bands.peaks[1][3][i] = {};
        w.bands.peaks[1][3][0] = c.first;
        w.bands.peaks[1][3][1] = c.second;
        w.walk(5.12, 2.0, 0.3);
        w.d.run();
        EXPECT_EQ(w.d.mode, c.mode);
    }
}

// An aperiodic 50 Hz spectrum hands over to a strong 25 Hz one.
TEST(MotionStepDetector, ThePeriodicityOfTheSpectraChoosesTheirRate) {
    struct Case {
        const char* what;
        float harmonic50;  // prominence of the 50 Hz harmonic
        MtqPeak peak25;
        uint8_t use25;
    };
    const Case cases[] = {
        {"periodic at 50 Hz", 0.8f, {1.6f, 9, 0.95f}, 0},
        {"aperiodic, a strong 25 Hz gait", 0.5f, {1.6f, 9, 0.95f}, 1},
        {"aperiodic, a weak 25 Hz one", 0.5f, {1.6f, 1, 0.95f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Walk w(2.0f, c.harmonic50);
        w.bands.peaks[2][3][0] = c.peak25;
        w.walk(5.12, 2.0, 0.3);
        w.d.run();
        EXPECT_EQ(w.d.use25, c.use25);
    }
}

}  // namespace
