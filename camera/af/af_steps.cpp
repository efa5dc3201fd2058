// The adaptive scan's step sizes: limits from the frame's step sizes and
// frame rate, and the step rule over the filter-3/filter-4 focus curve.
#include <string.h>

#include "camera/af/af_core.h"
#include "camera/af/af_curve.h"

namespace af {
namespace {

int16_t Min16(int a, int b) { return static_cast<int16_t>(a < b ? a : b); }
int16_t Max16(int a, int b) { return static_cast<int16_t>(a > b ? a : b); }

// Dividing by the newest score a[2] makes the results independent of the scores' scale. The slope
// is the mean of the two secants; the curvature is the newer secant minus the older, so it is
// negative over a peak. Scores 50, 80, 100 at distances of 10 give secants 0.03 and 0.02, hence
// 0.025 and -0.01.
void Slope(const double a[3], int d1, int d0, double& slope, double& curvature) {
    const double r1 = a[1] / a[2], r0 = a[0] / a[2];
    slope = ((1 - r1) / d1 + (r1 - r0) / d0) * 0.5;
    curvature = 1.0 / d1 + r0 / d0 - r1 * (d1 + d0) / (static_cast<double>(d1) * d0);
}

}  // namespace

void CAFAFE::InitAdaptiveStepSizeParams(bool narrow) {
    AdaptiveSteps& s = mSteps;
    // The scan direction survives the clearing, which drops the curve history, counter and
    // slowdown state.
    const int8_t dir = s.direction;
    memset(&s, 0, sizeof s);
    s.direction = dir;
    const int f = static_cast<int>(FrameRateStepLimit(mInput.frameRate));
    const int16_t small = mInput.stepSizes[0], medium = mInput.stepSizes[1], large = mInput.stepSizes[2];
    int d;
    if (mParams.limitBankSet) {
        s.minStep = small, s.midStep = medium, s.maxStep = Max16(f, large), d = medium - small;
    } else if (narrow) {
        s.minStep = s.midStep = s.maxStep = 10, d = 0;
    } else {
        s.minStep = medium, s.midStep = large, s.maxStep = Max16(f, large), d = large - medium;
    }
    // A step of 0 would measure one position for ever.
    s.minStep = Max16(s.minStep, 1), s.midStep = Max16(s.midStep, 1), s.maxStep = Max16(s.maxStep, 1);
    // A third of the gap between two nominal sizes: 4 and 16 give an increment of 4, while a gap
    // of 5 or less gives 2.
    s.increment = static_cast<int16_t>(d > 5 ? d / 3 : 2);
    s.cur = narrow ? 10 : s.midStep;
    s.counterLimit = 2;
}

void CAFAFE::StepRule(int k, bool peakPassed, bool slowdownHint) {
    AdaptiveSteps& s = mSteps;
    const int up = s.cur + s.increment, down = s.cur - s.increment;
    if (s.stepScore == 0 || s.prevStepScore == 0) {
        s.cur = s.maxStep, s.counter = 0, s.slowdown = 0;
    } else if (peakPassed && k >= 3) {
        // The counter is shared with the falling-slope branches, so a falling step just before
        // counts towards the second pass.
        s.cur = Min16(up, s.maxStep), s.slowdown = 0;
        if (++s.counter > 1) s.peakPassedTwice = 1;
    } else if (k >= 2 && slowdownHint) {
        // Three measured points exist only from k = 2 on. With increment and minimum both 4, a
        // step of 16 shrinks to 12, 8, then stays at 4.
        s.cur = Max16(down, s.minStep), s.slowdown = 1, s.counter = 0;
    } else if (!s.slowdown) {
        if (s.slopeB < 0) {
            // The size holds until the counter reaches its limit, so one falling step alone does
            // not change it.
            if (++s.counter >= s.counterLimit) s.cur = s.midStep;
        } else {
            s.cur = Min16(up, s.maxStep), s.counter = 0;
        }
    } else if (s.slopeB > 0) {
        s.cur = Max16(down, s.minStep), s.counter = 0;
    } else if (s.slopeB < 0) {
        s.cur = Max16(down, s.minStep);
        if (++s.counter >= s.counterLimit) s.cur = s.midStep, s.slowdown = 0;
    } else {
        s.cur = Min16(up, s.maxStep), s.slowdown = 0, s.counter = 0;
    }
}

void CAFAFE::GetStepSizeFromFocusCurve(int k) {
    AdaptiveSteps& s = mSteps;
    s.stepScore = mScore[4][k];
    for (int i = 0; i < 2; ++i) s.curveA[i] = s.curveA[i + 1], s.curveB[i] = s.curveB[i + 1], s.pos[i] = s.pos[i + 1];
    s.curveA[2] = static_cast<double>(mScore[3][k]);
    s.curveB[2] = static_cast<double>(mScore[4][k]);
    s.pos[2] = mOneShotState == kOneShotJitter ? mJitter.positions[k < 3 ? k : 2] : mScanPos[k];
    const int d1 = static_cast<int16_t>(s.pos[2] - s.pos[1]), d0 = static_cast<int16_t>(s.pos[1] - s.pos[0]);
    Slope(s.curveA, d1, d0, s.slopeA, s.curvA);
    Slope(s.curveB, d1, d0, s.slopeB, s.curvB);
    // Seeding the previous values with the current ones keeps a cleared prevStepScore from forcing
    // maxStep on the first step, and rules out a sign change there.
    if (k == 0) {
        s.prevStepScore = s.maxStepScore = s.stepScore;
        s.prevSlopeA = s.slopeA, s.prevSlopeB = s.slopeB;
    }
    const bool slowdownHint = s.curvA < 0 || s.curvB < 0 || s.slopeA < s.slopeB;
    const bool peakPassed = (s.slopeA < 0 && s.prevSlopeA > 0) || (s.slopeB < 0 && s.prevSlopeB > 0);
    // The rule has to run before the previous values are overwritten below, since it tests
    // prevStepScore.
    StepRule(k, peakPassed, slowdownHint);
    s.prevStepScore = s.stepScore;
    s.maxStepScore = s.stepScore > s.maxStepScore ? s.stepScore : s.maxStepScore;
    s.prevSlopeA = s.slopeA, s.prevSlopeB = s.slopeB;
}

}  // namespace af
