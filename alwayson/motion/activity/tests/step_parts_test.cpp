// The step detector's pieces: its peak assessment, harmonic agreement,
// filters, cadence cut, stride model, child's-gait test and step state.
#include <gtest/gtest.h>
#include <math.h>

#include "alwayson/motion/activity/step_model.h"
#include "alwayson/motion/activity/step_peaks.h"
#include "alwayson/motion/activity/step_state_machine.h"

namespace {

TEST(MotionStepSpectra, TheFundamentalItsHarmonicAndTheGaitEnergy) {
    // Strongest first, as the peak finder leaves them.
    const MtqPeak walk[kMtqPeaks] = {{2.0f, 4.0f, 0.9f}, {4.1f, 2.25f, 0.8f}, {1.0f, 1.0f, 0.7f}, {0.3f, 9.0f, 0.9f}};
    MtqPeakAssessment a;
    mtq_assess_peaks(walk, 8.0f, 0.5f, &a);
    // 0.3 Hz is too low to be listed; by frequency 1.0 comes first and is
    // strong enough beside the listed peaks.
    EXPECT_EQ(a.fundamental.frequency, 1.0f);
    EXPECT_EQ(a.harmonic.frequency, 2.0f);
    // 2.0 (2), then 4.1 (1.5); 1.0 lies below the last taken.
    EXPECT_FLOAT_EQ(a.energy, 3.5f);
    // A smaller energy next time is smoothed, a larger one taken.
    const MtqPeak weaker[kMtqPeaks] = {{2.0f, 1.0f, 0.9f}, {4.0f, 1.0f, 0.8f}};
    mtq_assess_peaks(weaker, 8.0f, 0.5f, &a);
    EXPECT_FLOAT_EQ(a.energy, 0.3f * 2.0f + 0.7f * 3.5f);
    // One peak under 1.5 Hz is no gait: its energy is 0, taken at once.
    const MtqPeak slow[kMtqPeaks] = {{1.2f, 4.0f, 0.9f}};
    mtq_assess_peaks(slow, 8.0f, 0.5f, &a);
    EXPECT_EQ(a.energy, 0.0f);
    EXPECT_EQ(a.fundamental.frequency, 1.2f);
    EXPECT_EQ(a.harmonic.frequency, 0.0f);
    // A weak first peak leaves the second as the fundamental; none past
    // the first two.
    const MtqPeak weakFirst[kMtqPeaks] = {{3.0f, 5.0f, 0.9f}, {1.5f, 4.0f, 0.6f}, {1.0f, 5.0f, 0.5f}};
    mtq_assess_peaks(weakFirst, 8.0f, 0.5f, &a);
    EXPECT_EQ(a.fundamental.frequency, 1.5f);
    EXPECT_EQ(a.harmonic.frequency, 3.0f);
    const MtqPeak weakBoth[kMtqPeaks] = {{3.0f, 5.0f, 0.9f}, {1.5f, 0.5f, 0.6f}, {1.0f, 5.0f, 0.5f}};
    mtq_assess_peaks(weakBoth, 8.0f, 0.5f, &a);
    EXPECT_EQ(a.fundamental.frequency, 0.0f);
}

TEST(MotionStepSpectra, HarmonicRingsAgreeOnThreeOfFourPositions) {
    struct Case {
        float a[4], b[4];
        bool agree;
    };
    const Case cases[] = {
        {{2.0f, 2.1f, 0, 0}, {0, 0, 4.0f, 0}, true},      // 4.0 is twice 2.0
        {{2.0f, 0, 0, 0}, {0, 2.2f, 0, 0}, false},        // two positions only
        {{0, 0, 0, 0}, {1.0f, 1.1f, 2.0f, 0.9f}, true},   // either ring may lead
        {{1.0f, 3.0f, 5.0f, 7.0f}, {0, 0, 0, 0}, false},  // nothing related
    };
    for (const Case& c : cases) {
        MtqHarmonicRing a, b;
        for (float v : c.a) a.push(v);
        for (float v : c.b) b.push(v);
        EXPECT_EQ(mtq_harmonics_agree(a, b), c.agree) << c.a[0] << " " << c.b[0];
    }
}

TEST(MotionStepModel, FiltersPassTheirBandAtUnitGainAndTheChoiceFollowsTheFrequency) {
    const MtqStepFilter* f = mtq_step_filters();
    for (uint32_t i = 0; i < kMtqStepFilters; ++i) {
        float ones[kMtqStepTaps], fast[kMtqStepTaps];
        for (uint32_t k = 0; k < kMtqStepTaps; ++k) {
            ones[k] = 1;
            fast[k] = (k % 2) ? 1.0f : -1.0f;  // 25 Hz
        }
        EXPECT_NEAR(mtq_step_filtered(f[i], ones), 1.0f, 1e-5f) << f[i].cutoff;
        EXPECT_NEAR(mtq_step_filtered(f[i], fast), 0.0f, 1e-3f) << f[i].cutoff;
    }
    EXPECT_EQ(mtq_choose_step_filter(nullptr, 1.0f)->cutoff, 2.0f);
    EXPECT_EQ(mtq_choose_step_filter(nullptr, 2.8f)->cutoff, 2.5f);
    EXPECT_EQ(mtq_choose_step_filter(nullptr, 3.6f)->cutoff, 3.5f);
    EXPECT_EQ(mtq_choose_step_filter(nullptr, 5.0f)->cutoff, 4.0f);
    EXPECT_EQ(mtq_choose_step_filter(&f[1], 2.9f), &f[1]);  // kept within 0.5 Hz
    EXPECT_EQ(mtq_choose_step_filter(&f[1], 3.0f)->cutoff, 3.0f);
}

TEST(MotionStepModel, ABurstCountedTooFastIsCutToTheModesCadence) {
    struct Case {
        int32_t added;
        float duration;
        int32_t mode;
        int32_t kept;
    };
    const Case cases[] = {
        {30, 5.0f, 2, 12},  // 6 a second, past twice 2.5: cut to 2.5 x 5 s
        {16, 4.0f, 2, 8},   // 4 a second: halved
        {27, 8.0f, 2, 14},  // just 1.35 times the limit: halved, the odd one up
        {12, 4.0f, 2, 8},   // 3 a second: two thirds
        {10, 5.0f, 2, 10},  // 2 a second: as counted
        {20, 5.0f, 4, 20},  // running's limit is 4.25
        {20, 5.0f, 3, 13},  // brisk's 3.4: two thirds
        {16, 4.0f, 1, 8},   // mode 1's limit is walking's
        {10, 0.0f, 2, 10},  // no duration: as counted
    };
    for (const Case& c : cases) {
        MtqCadenceRounding r;
        EXPECT_EQ(mtq_correct_cadence(c.added, c.duration, mtq_max_cadence(c.mode), &r), c.kept) << c.added;
    }
    // Odd halves round up every other time; two-thirds remainders by their
    // own counts.
    MtqCadenceRounding r;
    int32_t halves[4], ones[3], twos[3];
    for (int32_t& h : halves) h = mtq_correct_cadence(17, 4.0f, 2.5f, &r);
    for (int32_t& o : ones) o = mtq_correct_cadence(11, 4.0f, 2.5f, &r);  // 22 = 3 x 7 + 1
    for (int32_t& t : twos) t = mtq_correct_cadence(10, 3.8f, 2.5f, &r);  // 20 = 3 x 6 + 2
    EXPECT_EQ(std::vector<int32_t>(halves, halves + 4), (std::vector<int32_t>{9, 8, 9, 8}));
    EXPECT_EQ(std::vector<int32_t>(ones, ones + 3), (std::vector<int32_t>{7, 8, 8}));
    EXPECT_EQ(std::vector<int32_t>(twos, twos + 3), (std::vector<int32_t>{6, 7, 6}));
}

TEST(MotionStepModel, TheStrideFollowsCarryHeightAndVigourWithinItsRange) {
    struct Case {
        MtqStrideInputs in;
        float cm;
    };
    const Case cases[] = {
        {{0, 0, 170, 0, 0}, 100 * (0.415f * 1.7f - 0.02821f) + 0.5f},
        {{0, 1, 170, 0, 2.0f}, 100 * (0.415f * 1.7f - 0.05428f + 0.1102f * 2) + 0.5f},
        {{1, 2, 180, 0, 16.0f}, 100 * (0.585f * 1.8f - 0.83473f + 0.58884f) + 0.5f},
        {{0, 2, 170, 1.0f, 0}, 100 * (0.415f * 1.7f + 0.26505f + 0.50129f) + 0.5f},
        {{1, 3, 1000, 0, 0}, 244},   // never past 244 cm
        {{1, 1, 50, 0, 0}, 0},       // nor below 0
        {{0, 0, 170, NAN, NAN}, 0},  // nor not a number
    };
    for (const Case& c : cases) EXPECT_NEAR(mtq_stride(c.in), c.cm, 1e-3f) << c.in.heightCm;
}

TEST(MotionStepModel, AChildsGaitInABandPowerPair) {
    EXPECT_TRUE(mtq_kid_gait(2.5f, 0.6f));
    EXPECT_FALSE(mtq_kid_gait(2.0f, 0.55f));  // under 2.4 - 0.3
    EXPECT_TRUE(mtq_kid_gait(2.2f, 0.55f));
    EXPECT_FALSE(mtq_kid_gait(5.0f, 0.5f));  // q must pass 0.5
    EXPECT_FALSE(mtq_kid_gait(1.5f, 2.0f));  // p must pass 1.5
}

TEST(MotionStepState, SessionsAndRunUpdatesTakeTheirRows) {
    struct Case {
        uint8_t event;
        MtqStepRunUpdate update;
        uint8_t state, output;
    };
    // From state 0, one session through its rows.
    const Case walk[] = {
        {2, {3, 0, 9, 0}, 0, 0},  // no session: nothing happens
        {0, {}, 1, 0},
        {2, {1, 0, 9, 0}, 1, 0},     // one confirmation is not enough
        {2, {2, 0, 2.0f, 0}, 1, 0},  // nor is little energy
        {2, {2, 0, 9, 0}, 3, 6},
        {2, {0, 0, 9, 0}, 2, 12},
        {2, {0, 0, 1.0f, 0}, 1, 9},   // no step and little energy
        {2, {2, 0, 2.25f, 0}, 1, 9},  // energy must pass 2.25
        {2, {2, 0, 9, 0}, 3, 6},
        {2, {0, 0, 9, 0}, 2, 12},
        {2, {1, 0, 9, 0}, 3, 8},
        {2, {0, 0, 1.0f, 0}, 1, 10},
        {2, {0, 3, 400, 0}, 3, 7},  // a burst without confirmation
        {2, {2, 2, 9, 1}, 1, 5},    // lying still
        {2, {2, 0, 9, 0}, 3, 6},
        {1, {}, 0, 3},
    };
    MtqStepStateMachine m;
    for (const Case& c : walk) {
        if (c.event == 2) m.runUpdate(c.update);
        else m.post(c.event);
        EXPECT_EQ(m.machine.state, c.state) << int(c.output);
        EXPECT_EQ(m.output, c.output);
    }
    // State 2 leaves for 1 after more than five quiet runs, even with energy.
    MtqStepStateMachine q;
    q.sessionStart();
    q.runUpdate({2, 0, 9, 0});
    q.runUpdate({0, 0, 9, 0});
    ASSERT_EQ(q.machine.state, 2);
    for (int i = 0; i < 4; ++i) q.runUpdate({0, 0, 9, 0});
    EXPECT_EQ(q.machine.state, 2);
    q.runUpdate({0, 0, 9, 0});
    EXPECT_EQ(q.machine.state, 1);
    EXPECT_EQ(q.output, 11);
}

TEST(MotionStepState, StillWhenEveryAxisIsQuietOverSomeWindow) {
    MtqAxesRing ring;
    for (int i = 0; i < 24; ++i) ring.push(0, 0, -1);
    EXPECT_FALSE(mtq_axes_still(ring));  // too few samples
    ring.push(0, 0, -1);
    EXPECT_TRUE(mtq_axes_still(ring));
    for (int i = 0; i < 200; ++i) ring.push(0.2f * float(i % 2), 0, -1);  // shaking
    EXPECT_FALSE(mtq_axes_still(ring));
    for (int i = 0; i < 25; ++i) ring.push(0, 0, -1);  // a quiet window among the newest 32
    EXPECT_TRUE(mtq_axes_still(ring));
}

}  // namespace
