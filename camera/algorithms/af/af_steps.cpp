// The adaptive scan's step sizes: limits from the frame's step sizes and
// frame rate, and the step rule over the filter-3/filter-4 focus curve.
#include <string.h>

#include "camera/algorithms/af/af_core.h"
#include "camera/algorithms/af/af_curve.h"

namespace af {
namespace {

// Both compare as int and narrow only the result, so a step plus or minus the increment meets its
// limit before it is cut to 16 bits.
int16_t Min16(int a, int b) { return static_cast<int16_t>(a < b ? a : b); }
int16_t Max16(int a, int b) { return static_cast<int16_t>(a > b ? a : b); }

// Takes three samples, oldest first, with distances d0 and d1 between them, and divides by the
// newest so that curves of different height compare. The slope is the mean of the two segment
// slopes and the curvature their difference: 50, 80, 100 at distances of 10 give 0.025 and -0.01.
// A newest value or a distance of 0 gives a non-finite result, and a comparison with NaN is false.
void Slope(const double a[3], int d1, int d0, double& slope, double& curvature) {
    const double r1 = a[1] / a[2], r0 = a[0] / a[2];
    slope = ((1 - r1) / d1 + (r1 - r0) / d0) * 0.5;
    curvature = 1.0 / d1 + r0 / d0 - r1 * (d1 + d0) / (static_cast<double>(d1) * d0);
}

}  // namespace

void CAFAFE::InitAdaptiveStepSizeParams(bool narrow) {
    AdaptiveSteps& s = mSteps;
    // The direction must outlive the clearing, which empties the curves, counters and previous
    // slopes of the last scan.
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
    // A third of the gap between the two lower limits, but at least 2: a gap of 20 gives 6, a gap
    // of 5 gives 2.
    s.increment = static_cast<int16_t>(d > 5 ? d / 3 : 2);
    s.cur = narrow ? 10 : s.midStep;
    s.counterLimit = 2;
}

// Serves the focus curve and the blur curve, which pass their own step, counter and slowdown
// state; the limits, the increment and the counter limit come from mSteps for both. The branches
// are tried in order, so a restart outranks a passed peak, and that outranks a slowdown hint.
void CAFAFE::StepRule(StepCounter c, bool restart, int k, bool peakPassed, bool slowdownHint, double slopeB) {
    const AdaptiveSteps& s = mSteps;
    int16_t& cur = c.cur;
    const int up = cur + s.increment, down = cur - s.increment;
    if (restart) {
        cur = s.maxStep, c.counter = 0, c.slowdown = 0;
    } else if (peakPassed && k >= 3) {
        // Index 3 is the first whose previous slope also came from three measured positions, so a
        // change of sign means something from here on.
        cur = Min16(up, s.maxStep), c.slowdown = 0;
        // The falling-slope branches count in the same counter, so one fall just before can make
        // this the second.
        if (++c.counter > 1) mSteps.peakPassedTwice = 1;
    } else if (k >= 2 && slowdownHint) {
        cur = Max16(down, s.minStep), c.slowdown = 1, c.counter = 0;
    } else if (!c.slowdown) {
        if (slopeB < 0) {
            // The first falling slope leaves the step alone; with a counter limit of 2 the second
            // one sets the middle step.
            if (++c.counter >= s.counterLimit) cur = s.midStep;
        } else {
            cur = Min16(up, s.maxStep), c.counter = 0;
        }
    } else if (slopeB > 0) {
        // While slowed down, a rising curve shortens the step further: with an increment of 6 and
        // a minimum of 20, 40 goes to 34, 28, 22 and then 20.
        cur = Max16(down, s.minStep), c.counter = 0;
    } else if (slopeB < 0) {
        cur = Max16(down, s.minStep);
        if (++c.counter >= s.counterLimit) cur = s.midStep, c.slowdown = 0;
    } else {
        cur = Min16(up, s.maxStep), c.slowdown = 0, c.counter = 0;
    }
}

void CAFAFE::GetStepSizeFromFocusCurve(int k) {
    // The jitter has three positions, so a later index reads its last one.
    const int32_t pos = mOneShotState == kOneShotJitter ? mJitter.positions[k < 3 ? k : 2] : mScanPos[k];
    FocusCurveStep(mScore[3][k], mScore[4][k], pos, k == 0, k, true);
}

// `k` is the scan index the rule's index conditions see; without `hints`
// the curve gives neither hint.
void CAFAFE::FocusCurveStep(uint64_t score3, uint64_t score4, int32_t pos, bool first, int k, bool hints) {
    AdaptiveSteps& s = mSteps;
    s.stepScore = score4;
    for (int i = 0; i < 2; ++i) s.curveA[i] = s.curveA[i + 1], s.curveB[i] = s.curveB[i + 1], s.pos[i] = s.pos[i + 1];
    s.curveA[2] = static_cast<double>(score3);
    s.curveB[2] = static_cast<double>(score4);
    s.pos[2] = pos;
    const int d1 = static_cast<int16_t>(s.pos[2] - s.pos[1]), d0 = static_cast<int16_t>(s.pos[1] - s.pos[0]);
    Slope(s.curveA, d1, d0, s.slopeA, s.curvA);
    Slope(s.curveB, d1, d0, s.slopeB, s.curvB);
    // Without earlier samples the previous values are set to the current ones, so neither a zero
    // left by the clearing nor a change of sign can trigger the rule.
    if (first) {
        s.prevStepScore = s.maxStepScore = s.stepScore;
        s.prevSlopeA = s.slopeA, s.prevSlopeB = s.slopeB;
    }
    const bool slowdownHint = hints && (s.curvA < 0 || s.curvB < 0 || s.slopeA < s.slopeB);
    const bool peakPassed = hints && ((s.slopeA < 0 && s.prevSlopeA > 0) || (s.slopeB < 0 && s.prevSlopeB > 0));
    StepRule({s.cur, s.counter, s.slowdown}, s.stepScore == 0 || s.prevStepScore == 0, k, peakPassed, slowdownHint,
             s.slopeB);
    // The previous values move on only after the hints and the rule have compared against them.
    s.prevStepScore = s.stepScore;
    s.maxStepScore = s.stepScore > s.maxStepScore ? s.stepScore : s.maxStepScore;
    s.prevSlopeA = s.slopeA, s.prevSlopeB = s.slopeB;
    mPtHints[0] = slowdownHint, mPtHints[1] = peakPassed;
}

}  // namespace af

namespace af {

// The blur curve's step: sharpness (value 0), value 1 and the difference
// of values 3 and 2 over the blur's own last three positions, whose line
// crossing zero pulls the step towards it.
void CAFAFE::GetStepSizeFromBlurMSharpnessCurve(int k) {
    // The mask keeps the index within the four objects.
    const unsigned o = mBlurObject & 3;
    double v[4];
    for (unsigned m = 0; m < 4; ++m) v[m] = mBlurObjHistory[m][o][k];
    const int32_t pos = mOneShotState == kOneShotJitter ? mJitter.positions[k < 3 ? k : 2] : mScanPos[k];
    BlurCurveStep(v, pos, k == 0, k, true);
}

void CAFAFE::BlurCurveStep(const double v[4], int32_t pos, bool first, int k, bool hints) {
    BlurSteps& b = mBlurSteps;
    const AdaptiveSteps& s = mSteps;
    b.value0 = v[0], b.value2 = v[2], b.value3 = v[3];
    for (int i = 0; i < 2; ++i)
        b.curveV1[i] = b.curveV1[i + 1], b.curveV0[i] = b.curveV0[i + 1], b.curveDiff[i] = b.curveDiff[i + 1],
        b.pos[i] = b.pos[i + 1];
    b.curveV1[2] = v[1], b.curveV0[2] = v[0], b.curveDiff[2] = v[3] - v[2];
    b.pos[2] = pos;
    const int d1 = static_cast<int16_t>(b.pos[2] - b.pos[1]), d0 = static_cast<int16_t>(b.pos[1] - b.pos[0]);
    double curvDiff;
    Slope(b.curveV1, d1, d0, b.slopeA, b.curvA);
    Slope(b.curveV0, d1, d0, b.slopeB, b.curvB);
    Slope(b.curveDiff, d1, d0, b.slopeDiff, curvDiff);
    if (first) {
        b.prevValue0 = b.maxValue0 = v[0], b.prevValue2 = v[2], b.prevValue3 = v[3];
        b.prevSlopeA = b.slopeA, b.prevSlopeB = b.slopeB, b.prevSlopeDiff = b.slopeDiff;
    }
    b.slowdownHint = hints && (b.curvA < 0 || b.curvB < 0 || b.slopeA < b.slopeB);
    b.peakPassed = hints && ((b.slopeA < 0 && b.prevSlopeA > 0) || (b.slopeB < 0 && b.prevSlopeB > 0) ||
                             (b.slopeDiff > 0 && b.prevSlopeDiff < 0));
    // A line through the raw differences: the mean segment slope, then the mean intercept at the
    // three points. Differences 0.3, 0.1, -0.1 at 60, 80, 100 give m = -0.01, c = 0.9 and a
    // crossing at 90.
    const double m = ((b.curveDiff[2] - b.curveDiff[1]) / d1 + (b.curveDiff[1] - b.curveDiff[0]) / d0) * 0.5;
    const double c =
        ((b.curveDiff[2] - m * b.pos[2]) + (b.curveDiff[0] - m * b.pos[0]) + (b.curveDiff[1] - m * b.pos[1])) / 3;
    const double z = -c / m;
    b.lineSlope = m, b.lineIntercept = c;
    b.zeroCross = z > 0 ? (z < 255 ? z : 255) : 0;  // a non-finite crossing is 0
    // No sharpness, or a blur past 0.75: the largest step.
    const bool flat =
        v[0] <= 0 || b.prevValue0 <= 0 || v[3] >= 0.75 || b.prevValue3 >= 0.75 || v[2] <= 0 || b.prevValue2 <= 0;
    StepRule({b.step, b.counter, b.slowdown}, flat, k, b.peakPassed, b.slowdownHint, b.slopeB);
    // The rule's growing branches check just the maximum and its shrinking ones just the minimum,
    // so the step is held to both here.
    b.step = Min16(Max16(b.step, s.minStep), s.maxStep);
    if (k > 3 && v[2] >= 0) {
        const double p = b.pos[2];
        // The distance to the crossing if it lies ahead in the scan direction; -1 if it lies
        // behind or no direction is set, which leaves the step as it is.
        const double d = s.direction > 0 && b.zeroCross > p   ? b.zeroCross - p
                         : s.direction < 0 && b.zeroCross < p ? p - b.zeroCross
                                                              : -1;
        // Averages the step with the distance: 20 with a crossing 30 ahead gives 25. The distance
        // is capped but the result is not clamped again, so it can reach one and a half times
        // maxStep.
        if (d >= 1) b.step = static_cast<int16_t>((b.step + (d < 2.0 * s.maxStep ? d : 2.0 * s.maxStep)) / 2);
        else if (d >= 0) b.step = s.minStep;
    }
    b.prevValue0 = v[0], b.prevValue2 = v[2], b.prevValue3 = v[3];
    b.prevSlopeA = b.slopeA, b.prevSlopeB = b.slopeB, b.prevSlopeDiff = b.slopeDiff;
    b.maxValue0 = v[0] > b.maxValue0 ? v[0] : b.maxValue0;
}

}  // namespace af
