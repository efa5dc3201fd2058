// The one-shot scan's search positions (classic spacing, the new
// statistics' step table, restriction, hint ranges, the narrow and the
// time-of-flight lists) and the acceptable focus bands.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "camera/algorithms/af/af_focus_bands.h"
#include "camera/algorithms/af/af_search_positions.h"
#include "camera/foundation/device/tuning_params.h"

namespace {

using namespace affilter;

std::vector<int> List(const sSearchSetup& s) { return {s.searchPositions, s.searchPositions + s.Count()}; }

sAfStatsLensEntry Lens(uint16_t step, float gain, float knee, float slope) {
    sAfStatsLensEntry e{};
    e.stepMicrons = step;
    memcpy(e.gain, &gain, 4), memcpy(e.knee, &knee, 4), memcpy(e.slope, &slope, 4);
    return e;
}

TEST(AFSearchPositions, ClassicSpacingByLensModelAndStart) {
    struct Case {
        const char* what;
        uint32_t n, low, high, start;
        float knee, s1, s2;
        uint8_t linear;
        std::vector<int> want;
    } cases[] = {
        // The hint parameters' defaults: 13 positions over the lens model.
        {"defaults",
         13,
         13,
         255,
         13,
         70.0f,
         1.2f,
         1.0f,
         1,
         {13, 31, 48, 66, 86, 107, 128, 149, 171, 192, 213, 234, 255}},
        {"linear from the low end", 5, 0, 200, 0, 0, 0, 0, 1, {0, 50, 100, 150, 200}},
        // A start in the middle runs to the top and goes on from the bottom.
        {"linear wraps", 5, 0, 200, 120, 0, 0, 0, 1, {120, 160, 200, 40, 80}},
        {"reciprocal", 9, 0, 255, 0, 0, 0, 0, 0, {0, 42, 81, 116, 149, 178, 206, 231, 255}},
        {"reciprocal wraps", 6, 20, 200, 100, 0, 0, 0, 0, {100, 130, 158, 184, 32, 68}},
        {"model of slope 0 or less", 5, 0, 255, 0, 300.0f, -1.0f, 600.0f, 0, {0, 94, 162, 214, 255}},
        {"one position", 1, 40, 200, 40, 0, 0, 0, 1, {40}},
        {"equal ends", 3, 90, 90, 90, 0, 0, 0, 1, {90, 90, 90}},
    };
    for (const Case& c : cases) {
        sSearchSetup s;
        s.searchPositionCount = c.n, s.scanRangeLow = c.low, s.scanRangeHigh = c.high, s.scanStart = c.start;
        s.lensModelKnee = c.knee, s.lensModelSlopeLow = c.s1, s.lensModelSlopeHigh = c.s2;
        s.peakPredictionEnabled = c.linear;
        ClampScanStart(s);
        ClassicSearchPositions(s, 0);
        EXPECT_EQ(List(s), c.want) << c.what;
        EXPECT_EQ(s.restrictionApplied, 0) << c.what;
    }
}

TEST(AFSearchPositions, DefaultRangeStartAndClamps) {
    sSearchSetup s;
    s.scanStart = 200;
    DefaultFocusScanRange(s, false, 0);
    EXPECT_EQ(s.scanRangeLow, 13u);  // the classic statistics' floor
    EXPECT_EQ(s.scanStart, 13u);
    DefaultFocusScanRange(s, false, 4);  // gravity along -z: no floor
    EXPECT_EQ(s.scanRangeLow, 0u);
    DefaultFocusScanRange(s, true, 0);
    EXPECT_EQ(s.scanRangeLow, 0u);
    s.scanRangeLow = 30, s.scanRangeHigh = 100;
    for (auto [start, want, atLow] : {std::tuple{10u, 30u, 1}, {150u, 100u, 0}, {60u, 60u, 0}}) {
        s.scanStart = start;
        ClampScanStart(s);
        EXPECT_EQ(s.scanStart, want);
        EXPECT_EQ(s.startAtLow, atLow);
    }
    // Positions stay inside the default range and the highest allowed.
    sSearchSetup t;
    t.searchPositionCount = 3, t.scanRangeLow = 0, t.scanRangeHigh = 255, t.scanStart = 0;
    t.lensModelKnee = 0, t.scanRangeDefaultLow = 20, t.scanRangeMax = 200;
    ClampScanStart(t);
    ClassicSearchPositions(t, 0);
    EXPECT_EQ(List(t), (std::vector<int>{20, 128, 200}));
    // More than 256 asked for: the list stops at 256.
    t.searchPositionCount = 1000;
    ClassicSearchPositions(t, 0);
    EXPECT_EQ(t.Count(), 256u);
}

TEST(AFSearchPositions, RangeRestrictionKeepsTheEndsAndTwoBeyond) {
    auto restricted = [](std::vector<int> in, uint32_t mode, uint8_t* applied) {
        sSearchSetup s;
        s.searchPositionCount = static_cast<uint32_t>(in.size());
        s.scanRangeLow = 0, s.scanRangeHigh = 255, s.scanStart = 0;
        s.lensModelKnee = 0;
        RestrictionFractions(s, mode);
        // Positions over a linear spacing to get the list wanted, then the
        // restriction on it.
        for (size_t i = 0; i < in.size(); ++i) s.searchPositions[i] = static_cast<uint8_t>(in[i]);
        uint32_t n = s.Count();
        const bool trimmed = TrimBetween(s.searchPositions, n, static_cast<int>(255 * s.restrictStart + 0.5f),
                                         static_cast<int>(255 * s.restrictEnd + 0.5f));
        *applied = trimmed;
        return std::vector<int>(s.searchPositions, s.searchPositions + n);
    };
    std::vector<int> up, down;
    for (int p = 0; p <= 250; p += 10) up.push_back(p), down.insert(down.begin(), p);
    uint8_t applied = 0;
    std::vector<int> far;
    for (int p = 110; p <= 250; p += 10) far.push_back(p);
    EXPECT_EQ(restricted(up, 1, &applied), far);  // 130 nearest 128, 250 nearest 255
    EXPECT_EQ(applied, 1);
    // A falling list keeps the order from the start's side.
    EXPECT_EQ(restricted(down, 1, &applied), far);
    std::vector<int> near;
    for (int p = 0; p <= 120; p += 10) near.push_back(p);
    EXPECT_EQ(restricted(up, 2, &applied), near);
    EXPECT_EQ(restricted({128}, 1, &applied), (std::vector<int>{128}));
    EXPECT_EQ(applied, 0);

    // Through the classic builder: mode 1 flags it, mode 3 keeps the list.
    sSearchSetup s;
    s.searchPositionCount = 26, s.lensModelKnee = 0, s.scanRangeLow = 0, s.scanRangeHigh = 250, s.scanStart = 0;
    ClampScanStart(s);
    RestrictionFractions(s, 1);
    ClassicSearchPositions(s, 1);
    EXPECT_EQ(List(s), far);
    EXPECT_EQ(s.restrictionApplied, 1);
    RestrictionFractions(s, 3);
    s.searchPositionCount = 26;
    ClassicSearchPositions(s, 3);
    EXPECT_EQ(s.Count(), 26u);
    EXPECT_EQ(s.restrictionApplied, 0);
}

TEST(AFSearchPositions, NewStatisticsStepTable) {
    sSearchInputs in;
    in.lensStepMicrons = 2.5f;
    struct Case {
        const char* what;
        sAfStatsLensEntry lens;
        std::vector<int> want;
    } cases[] = {
        // The base configuration's entry: 32 lens steps apart.
        {"default", AfStatsConfigDefault().ranges[0].lens, {0, 32, 64, 96, 128, 160, 192, 224, 255}},
        {"model with a slope", Lens(100, 1.0f, 50.0f, 2.0f), {0, 25, 50, 87, 137, 187, 236, 255}},
        {"model without a slope", Lens(160, 1.0f, 8.0f, 0.0f), {0, 231, 247, 252, 255}},
        {"half gain", Lens(80, 0.5f, 0.0f, 1.0f), {}},
    };
    for (const Case& c : cases) {
        sSearchSetup s;
        ASSERT_TRUE(NewStatsSearchPositions(s, c.lens, in, 0)) << c.what;
        if (c.want.empty()) {
            ASSERT_EQ(s.Count(), 17u) << c.what;  // 0, 16 ... 240 and 255
            EXPECT_EQ(s.searchPositions[15], 240) << c.what;
            EXPECT_EQ(s.searchPositions[16], 255) << c.what;
            continue;
        }
        EXPECT_EQ(List(s), c.want) << c.what;
        EXPECT_EQ(std::vector<int>(s.tensorPositions, s.tensorPositions + s.tensorPositionCount), c.want) << c.what;
    }
    // A step that never passes 252 fills all 256 entries; no step at all
    // gives 256 zeros.
    sSearchSetup s;
    ASSERT_TRUE(NewStatsSearchPositions(s, Lens(1, 1.0f, 0.0f, 1.0f), in, 0));
    EXPECT_EQ(s.Count(), 256u);
    EXPECT_EQ(s.searchPositions[255], 255);
    ASSERT_TRUE(NewStatsSearchPositions(s, Lens(0, 1.0f, 0.0f, 1.0f), in, 0));
    EXPECT_EQ(s.Count(), 256u);
    EXPECT_EQ(s.searchPositions[255], 0);
    // No micrometres per lens step: refused, the list as it was.
    for (float bad : {0.0f, -2.5f}) {
        sSearchSetup t;
        t.searchPositionCount = 2, t.searchPositions[0] = 7, t.searchPositions[1] = 9;
        sSearchInputs b = in;
        b.lensStepMicrons = bad;
        EXPECT_FALSE(NewStatsSearchPositions(t, AfStatsConfigDefault().ranges[0].lens, b, 0));
        EXPECT_EQ(List(t), (std::vector<int>{7, 9}));
    }
    // Restriction trims the scan but not the tensor estimator's list.
    sSearchSetup r;
    RestrictionFractions(r, 1);
    ASSERT_TRUE(NewStatsSearchPositions(r, AfStatsConfigDefault().ranges[0].lens, in, 1));
    EXPECT_EQ(List(r), (std::vector<int>{64, 96, 128, 160, 192, 224, 255}));
    EXPECT_EQ(r.tensorPositionCount, 9u);
}

TEST(AFSearchPositions, HintNarrowAndTimeOfFlightLists) {
    const sAfStatsLensEntry lens = AfStatsConfigDefault().ranges[0].lens;
    auto build = [&](const sSearchInputs& in, sSearchSetup s = {}) {
        EXPECT_TRUE(NewStatsSearchPositions(s, lens, in, 0));
        return List(s);
    };
    sSearchInputs in;
    in.lensStepMicrons = 2.5f;
    // A hint's range: between the positions nearest its first and last.
    sSearchSetup h;
    h.hintRangeActive = 1, h.hintPositionCount = 3;
    h.hintPositions[0] = 100, h.hintPositions[1] = 120, h.hintPositions[2] = 150;
    EXPECT_EQ(build(in, h), (std::vector<int>{32, 64, 96, 128, 160, 192, 224}));
    h.hintPositionCount = 33;  // past the 32 a hint holds: ignored
    EXPECT_EQ(build(in, h).size(), 9u);

    // Low light: 15 either side of the prediction, in steps of 5, from the
    // side the lens is on.
    in.restricted = true;
    in.predictedPosition = 100, in.lensPosition = 50;
    EXPECT_EQ(build(in), (std::vector<int>{85, 90, 95, 100, 105, 110, 115}));
    in.lensPosition = 150;
    EXPECT_EQ(build(in), (std::vector<int>{115, 110, 105, 100, 95, 90, 85}));
    in.predictedPosition = 5, in.lensPosition = 0;
    EXPECT_EQ(build(in), (std::vector<int>{0, 5, 10, 15, 20}));
    in.predictedPosition = 252, in.lensPosition = 255;
    EXPECT_EQ(build(in), (std::vector<int>{255, 250, 245, 240, 237}));
    in.restricted = false;

    // Time of flight: target 90, upper 120, lower 60.
    in.tofAF = true;
    in.tofPositions[0] = 90, in.tofPositions[1] = 120, in.tofPositions[2] = 60;
    in.tofMode = 2, in.lensPosition = 10;
    EXPECT_EQ(build(in), (std::vector<int>{90}));  // instant focus
    in.tofMode = 1;
    EXPECT_EQ(build(in), (std::vector<int>{60, 65, 70, 75, 80, 85, 90, 95, 100, 105, 110, 115, 120}));
    in.lensPosition = 200;
    EXPECT_EQ(build(in).front(), 120);
    EXPECT_EQ(build(in).back(), 60);
    // Far from the target: from a fifth of the way to the bound, to the
    // target (first flag) or to the bound.
    in.tofScanFlags[0] = 1;
    sSearchSetup f;
    EXPECT_TRUE(NewStatsSearchPositions(f, lens, in, 0));
    EXPECT_EQ(f.tofScanStart, 184.0f);  // 200 + (120 - 200) / 5
    EXPECT_EQ(f.searchPositions[0], 184);
    EXPECT_EQ(f.searchPositions[1], 179);
    EXPECT_EQ(f.searchPositions[f.Count() - 2], 94);
    EXPECT_EQ(f.searchPositions[f.Count() - 1], 90);
    in.tofScanFlags[0] = 0, in.tofScanFlags[1] = 1, in.lensPosition = 88;
    EXPECT_EQ(build(in), (std::vector<int>{83, 88, 93, 98, 103, 108, 113, 118, 120}));  // 88 + (60 - 88) / 5
    // Near the end: the stepping stops short of it, the end closes; a
    // start within a step of the end gives the start, then the end.
    in.tofScanFlags[1] = 0, in.tofScanFlags[0] = 1, in.tofPositions[0] = 91, in.lensPosition = 89;
    EXPECT_EQ(build(in), (std::vector<int>{84, 89, 91}));
    in.tofPositions[0] = 90, in.tofPositions[2] = 89, in.lensPosition = 89;
    EXPECT_EQ(build(in), (std::vector<int>{89, 90}));
    // Another mode: the list as built.
    in.tofMode = 0, in.tofScanFlags[0] = 0;
    EXPECT_EQ(build(in).size(), 9u);
}

TEST(AFSearchPositions, MatrixDefaultPositionFromTheLensCalibration) {
    EXPECT_EQ(MatrixDefaultPosition(10, 30, 20, 1.0f), 50);   // facing up: (B - C) + B + A
    EXPECT_EQ(MatrixDefaultPosition(10, 30, 20, -1.0f), 40);  // facing down: B + A
    EXPECT_EQ(MatrixDefaultPosition(0, 0, 0, 0), 0);
    EXPECT_EQ(MatrixDefaultPosition(100, 30, 20, 0), 42);  // 135: too far
    EXPECT_EQ(MatrixDefaultPosition(-50, 0, 0, 0), 42);    // negative: as unsigned, too far
    EXPECT_EQ(MatrixDefaultPosition(0, 126.4f, 126.4f, 0), 126);
    EXPECT_EQ(MatrixDefaultPosition(0, 126.5f, 126.5f, 0), 42);  // rounds to 127
}

TEST(AFFocusBands, ScoresSecondMeasureAndWeights) {
    sFocusBands b;
    b.bandWindowCount = 16;
    const int64_t spread[7] = {100, 110, 90, 100, 105, 95, 100};
    const int64_t spike[7] = {0, 0, 0, 0, 0, 0, 700};
    for (unsigned w = 0; w < 16; ++w)
        for (unsigned k = 0; k < 7; ++k) {
            b.scoreHistory7[w][k] = w == 0 ? 1000 : w == 1 ? spread[k] : spike[k];
            b.metricHistory7[w][k] = w == 0 ? 40.0f : static_cast<float>(spread[k]);
        }
    SetAcceptableFocusBands(b, false);
    // Equal scores: no spread, 85 % of the mean below, the mean above.
    EXPECT_EQ(b.scoreStd[0], 0u);
    EXPECT_EQ(b.scoreBandLow[0], 850);
    EXPECT_EQ(b.scoreBandHigh[0], 1000);
    EXPECT_FLOAT_EQ(b.metricBandLow[0], 34.0f);
    EXPECT_FLOAT_EQ(b.metricBandHigh[0], 40.0f);
    // Mean 100, spread 6 (sqrt of 250 / 6, truncated): 3.25 spreads each side.
    EXPECT_EQ(b.scoreMean[1], 100);
    EXPECT_EQ(b.scoreStd[1], 6u);
    EXPECT_EQ(b.scoreBandLow[1], 80);
    EXPECT_EQ(b.scoreBandHigh[1], 119);
    EXPECT_NEAR(b.metricBandLow[1], 100.0f - 3.25f * 6.45497f, 1e-3);
    // Mean below 3.25 spreads: the floor.
    EXPECT_EQ(b.scoreStd[2], 264u);
    EXPECT_EQ(b.scoreBandLow[2], 85);
    EXPECT_EQ(b.scoreBandHigh[2], 100 + 858);
    // The centre-weighted 3 x 5 grid; window 15 only in version 3.
    const uint64_t centre[15] = {2, 8, 16, 8, 2, 4, 16, 16, 16, 4, 2, 8, 16, 8, 2};
    for (unsigned w = 0; w < 15; ++w) {
        EXPECT_EQ(b.bandWeight[w], centre[w]) << w;
        EXPECT_EQ(b.jitterWeightsA[w], static_cast<float>(centre[w])) << w;
    }
    EXPECT_EQ(b.bandWeight[15], 0u);
    SetAcceptableFocusBandsV3(b, false);
    EXPECT_EQ(b.bandWeight[15], 1u);
    b.uniformBandWeights = 1;
    SetAcceptableFocusBands(b, false);
    for (unsigned w = 0; w < 16; ++w) EXPECT_EQ(b.bandWeight[w], 1u) << w;
    // Only the windows with bands change.
    sFocusBands few;
    few.bandWindowCount = 2;
    SetAcceptableFocusBands(few, false);
    EXPECT_EQ(few.bandWeight[1], 8u);
    EXPECT_EQ(few.bandWeight[2], 0u);
    few.bandWindowCount = 99;  // at most 16
    SetAcceptableFocusBandsV3(few, false);
    EXPECT_EQ(few.bandWeight[15], 1u);
}

TEST(AFFocusBands, BlurAndTimeOfFlight) {
    sFocusBands b;
    b.bandWindowCount = 1;
    const double a[7] = {10, 12, 8, 10, 11, 9, 10};
    for (unsigned k = 0; k < 7; ++k) {
        b.blurHistory7[0][0][k] = a[k];
        b.blurHistory7[1][0][k] = k == 6 ? 70.0 : 0.0;  // mean 10, lower bound negative
        b.blurHistory7[2][0][k] = 5.0;
    }
    b.tofHistory7[0][0] = 10;
    for (unsigned k = 0; k < 7; ++k) b.tofHistory7[1][k] = static_cast<uint16_t>(10 * (k + 1));
    for (unsigned k = 0; k < 7; ++k) b.tofHistory7[2][k] = 10000;  // the 16-bit sum wraps
    SetAcceptableFocusBandsV3(b, true);
    const double sdA = 1.2909944487358056;  // sqrt(10 / 6)
    EXPECT_NEAR(b.blurLowerBound[0][0], 10.0 - 3.0 * sdA, 1e-12);
    EXPECT_NEAR(b.blurUpperBound[0][0], 10.0 + 3.0 * sdA, 1e-12);
    // A negative lower bound falls back to a share of the mean, below the
    // upper bound.
    EXPECT_NEAR(b.blurLowerBound[1][0], 8.5, 1e-12);
    EXPECT_GT(b.blurUpperBound[1][0], b.blurLowerBound[1][0]);
    EXPECT_EQ(b.blurLowerBound[2][0], 5.0);
    EXPECT_EQ(b.blurUpperBound[2][0], 5.0);
    EXPECT_EQ(b.tofMean[0], 1);
    EXPECT_EQ(b.tofMean[1], 40);
    EXPECT_EQ(b.tofStd[1], 21);    // sqrt(2800 / 6)
    EXPECT_EQ(b.tofMean[2], 637);  // 70000 wraps to 4464
    // Without time of flight its means stay.
    sFocusBands c;
    c.tofHistory7[0][0] = 70;
    SetAcceptableFocusBands(c, false);
    EXPECT_EQ(c.tofMean[0], 0);
}

}  // namespace

namespace {

TEST(AFSearchPositions, SlaveScanAboutTheMastersFocus) {
    using affilter::sSlaveScan;
    struct Case {
        int32_t pos, far, near, min, max;
        int32_t code;
        std::vector<int> want;
    } cases[] = {
        // 500 um of 0..1000 is code 128; far 1000 (255): 8 steps, at most
        // 6; near 400 (102): 2 steps below.
        {500, 1000, 400, 0, 1000, 128, {96, 112, 128, 144, 160, 176, 192, 208, 224}},
        // Within a step each way: one step each.
        {500, 500, 500, 0, 1000, 128, {112, 128, 144}},
        // Near the ends: moved in, one step on the outer side.
        {10, 900, 0, 0, 1000, 3, {0, 16, 32, 48, 64, 80, 96, 112}},
        {1000, 1000, 200, 0, 1000, 255, {143, 159, 175, 191, 207, 223, 239, 255}},
        // 254 is a position; past it, 255.
        {933, 1000, 933, 0, 1000, 238, {222, 238, 254, 255}},
    };
    for (const Case& c : cases) {
        sSlaveScan s;
        ASSERT_TRUE(affilter::SlaveScanList(c.pos, c.far, c.near, c.min, c.max, &s)) << c.pos;
        EXPECT_EQ(s.code, c.code) << c.pos;
        EXPECT_EQ(std::vector<int>(s.positions, s.positions + s.count), c.want) << c.pos;
    }
    // A range of 0 or less: no code, no list.
    sSlaveScan s;
    int32_t code = -7;
    for (auto [min, max] : {std::pair{300, 300}, {400, 100}}) {
        EXPECT_FALSE(affilter::SlaveFocusCode(250, min, max, &code));
        EXPECT_FALSE(affilter::SlaveScanList(250, 300, 200, min, max, &s));
    }
    EXPECT_EQ(code, -7);
    EXPECT_EQ(s.count, 0u);
}

}  // namespace

namespace {

TEST(AFSearchPositions, ScanStepsFromTheConfigurationsMicrometres) {
    const int16_t base[3] = {40, 20, 10};  // large, medium, small
    int16_t steps[3] = {1, 2, 3};
    ASSERT_TRUE(affilter::ScanStepsOf(base, 2.5f, steps, 0));
    EXPECT_EQ(std::vector<int16_t>(steps, steps + 3), (std::vector<int16_t>{4, 8, 16}));  // small, medium, large
    const int16_t big[3] = {100, 30, 7};
    ASSERT_TRUE(affilter::ScanStepsOf(big, 2.0f, steps, 0));
    EXPECT_EQ(std::vector<int16_t>(steps, steps + 3), (std::vector<int16_t>{3, 15, 25}));  // 3.5 truncated; 50 capped
    for (float bad : {0.0f, -1.0f}) {
        int16_t keep[3] = {4, 8, 16};
        EXPECT_FALSE(affilter::ScanStepsOf(base, bad, keep, 0));
        EXPECT_EQ(std::vector<int16_t>(keep, keep + 3), (std::vector<int16_t>{4, 8, 16}));
    }
    // The base configuration's steps are the ones the core took before.
    const int16_t* own = AfStatsConfigDefault().ranges[0].scanSteps;
    ASSERT_TRUE(affilter::ScanStepsOf(own, 2.5f, steps, 0));
    EXPECT_EQ(std::vector<int16_t>(steps, steps + 3), (std::vector<int16_t>{4, 8, 16}));
}

}  // namespace
