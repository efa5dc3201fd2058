// The one-shot scan's entry and restart, and its jitter phase: three
// measurements at and beside the lens position whose per-window slopes of
// filters 3 and 4 vote on where the peak lies, deciding the scan's
// direction and first position.
#include <string.h>

#include "camera/algorithms/af/af_core.h"
#include "camera/algorithms/af/af_curve.h"

namespace af {
namespace {

// A narrow scan starts 32 positions to one side of the narrow centre with a first step of 10:
// around centre 100 an upward scan starts at 68, a downward one at 132.
constexpr int16_t kNarrowStep = 10, kNarrowReach = 32;

int16_t AtLeastOne(int16_t v) { return v > 0 ? v : 1; }
// Takes a long so that a sum outside the lens range reaches the clamp intact; converted to
// uint16_t first, -5 would become 65531 and clamp to 255 instead of 0.
uint16_t ClampPos(long v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

// The order of the five values must match WindowChanged, which compares the two arrays byte by
// byte. The metadata getters also copy this snapshot out as the ROI snapshot.
void CAFAFE::TakeWindowSnapshot() {
    const uint16_t v[5] = {mDescriptors[0], mDescriptors[1], static_cast<uint16_t>(mFaceRegion >> 16),
                           static_cast<uint16_t>(mFaceRegion), mActiveWindowIndex};
    memcpy(mStartWindowSnapshot, v, sizeof v);
}

bool CAFAFE::WindowChanged() const {
    const uint16_t v[5] = {mDescriptors[0], mDescriptors[1], static_cast<uint16_t>(mFaceRegion >> 16),
                           static_cast<uint16_t>(mFaceRegion), mActiveWindowIndex};
    return memcmp(v, mStartWindowSnapshot, sizeof v) != 0;
}

// Jitter has two entries: the curve-step one needs enough light, the blur one ignores lux but not
// the restriction. Only the direct scan sets the percentiles here; the jitter path leaves them as
// they are.
void CAFAFE::EnterScan(const ScanFlags& f) {
    if ((f.curveStep && f.jitterAF && mInput.lux >= mParams.jitterLuxThreshold) || (f.blurM && !f.restricted)) {
        // Kept aside because InitScanAfterJitter may overwrite mScanPos[0].
        mJitter.startPos = mScanPos[0];
        mOneShotState = kOneShotJitter;
        mJitter.state = 0;
        return;
    }
    mOneShotState = kOneShotScanning;
    mParams.positionPercentile = f.restricted ? 66 : 75;
    mParams.qualityPercentile = 75;
}

void CAFAFE::RestartSingleAF(bool restartOnChange, const ScanFlags& f) {
    EnterScan(f);
    // Besides its own meaning, this flag lowers the far-start limit in InitScanAfterJitter from
    // 100 to 79.
    mRestartOnWindowChange = restartOnChange;
    StartSingleAF();
}

void CAFAFE::FarStart() {
    mParams.qualityFloor = 20000.0f;
    mParams.qualityPercentile = 75;
    mParams.positionPercentile = 50;
    mParams.bestPosSelectMode = TopWindowsMedian;
}

// Wipes entries 0 to 2, which the jitter filled, so that a scan starting at a new position doesn't
// mix its scores with them. It must not run when the scan continues from the jitter.
void CAFAFE::ClearFirstEntries(bool blurM) {
    mJitter.skipNextStepUpdate = false;
    for (auto& scores : mScore) scores[0] = scores[1] = scores[2] = 0;
    for (auto& axis : mGravity) axis[0] = axis[1] = axis[2] = 0;
    for (uint64_t* bank : mTileHistory)
        if (bank) memset(bank, 0, 3 * kTileStride * sizeof(uint64_t));
    const unsigned n = mActiveWindows;
    for (unsigned e = 0; e < 3; ++e)
        for (unsigned w = 0; w < n; ++w) {
            // The banks hold one row of active windows per scan entry: with 9 windows, window 4 of
            // entry 2 lies at 4 + 9 * 2 = 22.
            if (mMatrixCombined) mMatrixCombined[w + n * e] = 0;
            for (uint64_t* bank : mMatrixBank)
                if (bank) bank[w + n * e] = 0;
        }
    mPreMeasurement = 0;
    memset(mFilterPrev, 0, sizeof mFilterPrev);
    AdaptiveSteps& s = mSteps;
    memset(s.curveA, 0, sizeof s.curveA), memset(s.curveB, 0, sizeof s.curveB), memset(s.pos, 0, sizeof s.pos);
    s.slopeA = s.slopeB = s.curvA = s.curvB = s.prevSlopeA = s.prevSlopeB = 0;
    if (blurM) {
        // The blur step is the one value that outlives the reset of its struct.
        const int16_t step = mBlurSteps.step;
        memset(&mBlurSteps, 0, sizeof mBlurSteps);
        mBlurSteps.step = step;
        for (auto& history : mBlurObjHistory)
            for (auto& object : history) object[0] = object[1] = object[2] = 0;
    }
}

// Picks the scan's first position and step from the flags the jitter left: an end of the range,
// the jitter's own points, or its last point. The direction must be set beforehand, since the
// far-start test and the fourth position use it.
void CAFAFE::InitScanAfterJitter(bool narrow, bool blurM) {
    JitterState& j = mJitter;
    AdaptiveSteps& s = mSteps;
    const int16_t small = AtLeastOne(mInput.stepSizes[0]), medium = AtLeastOne(mInput.stepSizes[1]);
    const int16_t far = mParams.farStartMediumStep ? medium : AtLeastOne(mInput.stepSizes[2]);
    const uint16_t lowest = mRestartOnWindowChange ? 79 : 100;  // where a downward scan takes the far-start set
    const bool farStart = s.direction < 0 && mInput.lensPosition >= lowest;
    if (j.startAtZero) {
        mScanPos[0] = narrow ? ClampPos(long{mInput.narrowCentre} - kNarrowReach) : 0;
        s.cur = narrow ? kNarrowStep : small;
    } else if (j.startAt255) {
        mScanPos[0] = narrow ? ClampPos(long{mInput.narrowCentre} + kNarrowReach) : 255;
        s.cur = narrow ? kNarrowStep : far;
        if (s.direction < 0) FarStart();
    } else if (j.continueFromJitter) {
        // The three jitter points become the scan's first three entries with their scores kept,
        // and only the fourth position is new: from 100, 104, 108 with step 12 upward it is 120.
        for (unsigned i = 0; i < 3; ++i) mScanPos[i] = mHistoryPos[i] = j.positions[i];
        mHistoryCount = 3;
        mCurIndex = mNextIndex = 2;
        mScanPos[3] = ClampPos(long{j.positions[2]} + long{s.cur} * s.direction);
        j.skipNextStepUpdate = true;
        if (farStart) FarStart();
        // Leaves before ClearFirstEntries, which would erase the adopted scores and reset
        // skipNextStepUpdate.
        return;
    } else {
        // Reached when the curve falls along the jitter: the scan starts at its last point and
        // runs back over the others.
        mScanPos[0] = j.positions[2];
        s.cur = mInput.lensPosition < 128 ? small : far;
        if (farStart) FarStart();
    }
    ClearFirstEntries(blurM);
}

// Stores measurement k (0 to 2) for the later vote, with zeros for windows past the active ones.
// Measure comes first because the lines after it read row k of mScore.
void CAFAFE::JitterMeasure(int16_t k, bool newStats, bool blurM) {
    mJitter.measureIndex = k;
    for (unsigned w = 0; w < kWindows; ++w) {
        const bool on = w < mActiveWindows;
        mJitter.scores[0][k][w] = on ? mFrame.windowScore[3][w] : 0;
        mJitter.scores[1][k][w] = on ? mFrame.windowScore[4][w] : 0;
    }
    Measure(k, newStats);
    if (blurM) JitterBlurMeasure(k);
    mPreMeasurement = mScore[0][k];
    for (unsigned b = 0; b < kFilters && newStats; ++b) mFilterPrev[b] = mScore[b + 1][k];
    GetStepSizeFromFocusCurve(k);
    if (blurM) GetStepSizeFromBlurMSharpnessCurve(k);
}

void CAFAFE::JitterStart(const ScanFlags& f) {
    JitterState& j = mJitter;
    j.measureIndex = 0;
    InitAdaptiveStepSizeParams(f.narrow);
    memset(j.slopes, 0, sizeof j.slopes);
    // Peak tracking's finest second-phase step, in the table the host set.
    const sFocusPeakTrackingSpeedTable& table = mSpeedTable ? *mSpeedTable : DefaultPeakTrackingSpeedTable();
    const double microns = mInput.lensStepMicrons;
    // Converts microns to lens positions, truncating: 24 microns at 5 per position give 4. An
    // unknown lens step gives 0 instead of a division by zero.
    const double fine = microns > 0 ? table.entry[sFocusPeakTrackingSpeedTable::kEntries - 1][1] / microns : 0;
    j.fineStepRef = static_cast<int16_t>(fine < 32767 ? fine : 32767);
    j.step = mSteps.minStep;
    // Without a hint the jitter heads for the farther end: up from 126, down from 127.
    j.direction = f.directionHint == 1 ? 1 : f.directionHint == 2 ? -1 : j.centre < 127 ? 1 : -1;
    mSteps.direction = static_cast<int8_t>(j.direction);
    j.positions[0] = j.centre;
    if (f.narrow) {
        // A narrow scan skips the measurements. It runs towards the narrow centre from the side
        // the lens is on; a lens exactly at the centre scans downward.
        mSteps.direction = j.centre < mInput.narrowCentre ? 1 : -1;
        j.startAtZero = mSteps.direction > 0, j.startAt255 = mSteps.direction < 0;
        j.continueFromJitter = false;
        InitScanAfterJitter(true, f.blurM);
        j.decided = true, j.state = 0, mOneShotState = kOneShotScanning;
        return;
    }
    // Tests the jitter's last point, two steps away: from 250 with step 3 upward it is 256, so the
    // scan runs down from 255. Reaching 255 exactly also counts as leaving, reaching 0 does not.
    const long t = long{j.centre} + 2L * j.step * j.direction;
    if (t < 0 || t >= 255) {
        // The jitter would leave the lens range: start from that end.
        mSteps.direction = t < 0 ? 1 : -1;
        mScanPos[0] = t < 0 ? 0 : 255;
        j.startAtZero = t < 0, j.startAt255 = t >= 255;
        j.decided = true;
        j.continueFromJitter = j.skipNextStepUpdate = false;
        j.state = 0, mOneShotState = kOneShotScanning;
        InitScanAfterJitter(false, f.blurM);
        return;
    }
    JitterMeasure(0, f.newStats, f.blurM);
    for (int i = 1; i < 3; ++i) j.positions[i] = ClampPos(long{j.centre} + long{i} * j.step * j.direction);
    // The lens stays at the centre for another frame, and state 1 measures entry 0 again over this
    // one.
    j.lensTarget = j.centre;
    j.state = 1;
}

void CAFAFE::JitterDecide(const ScanFlags& f) {
    JitterState& j = mJitter;
    memset(j.voteSums, 0, sizeof j.voteSums);
    if (f.blurM) JitterBlurWindowWeights();
    for (unsigned i = 0; i < mActiveWindows; ++i)
        for (unsigned c = 0; c < 2; ++c) {
            const double slope = ThreePointSlope(j.scores[c][0][i], j.scores[c][1][i], j.scores[c][2][i], j.step);
            j.slopes[c][i] = slope;
            // Falling slopes add the window's weight to the even sum and the others to the odd
            // one: sums 0 and 1 for filter 3, 2 and 3 for filter 4. A zero slope counts as rising.
            j.voteSums[2 * c + (slope >= 0)] += c ? j.weightsB[i] : j.weightsA[i];
        }
    // One filter with more falling weight is enough, and falling wins over a rise of the other:
    // 40/60 with 60/40 falls. Flat means neither filter rises, so ties on both are flat.
    bool falls = j.voteSums[0] > j.voteSums[1] || j.voteSums[2] > j.voteSums[3];
    bool flat = !(j.voteSums[1] > j.voteSums[0]) && !(j.voteSums[3] > j.voteSums[2]);
    if (f.blurM) {
        // The blur values must agree: both curves fall, or both rise.
        JitterBlurVotes();
        // If the windows fall on both filters but the blur values rise, falls is dropped and flat
        // still holds, so the scan starts from the end nearer the lens.
        falls = falls && (j.voteSums[4] > j.voteSums[5] || j.voteSums[6] > j.voteSums[7]);
        flat = flat || (!(j.voteSums[5] > j.voteSums[4]) && !(j.voteSums[7] > j.voteSums[6]));
    }
    // An end closer than three steps is too near to approach: the scan starts at it and runs away.
    // With step 8, centre 20 and a curve falling upward, 20 < 24 gives a scan up from 0.
    const int reach = 3 * mSteps.cur;
    int8_t dir;
    j.continueFromJitter = false;
    if (falls) {
        // The peak lies behind the jitter, unless that end is too near.
        const bool nearEnd = j.direction > 0 ? j.centre < reach : j.centre > 255 - reach;
        dir = static_cast<int8_t>(nearEnd ? j.direction : -j.direction);
        (j.direction > 0 ? j.startAtZero : j.startAt255) = nearEnd;
    } else if (flat) {
        dir = j.centre < 127 ? 1 : -1;
        j.startAtZero = dir > 0, j.startAt255 = dir < 0;
    } else {
        // Here the peak lies ahead: the scan goes on from the jitter unless the end ahead is too
        // near, in which case it turns back from that end.
        const bool nearEnd = j.direction > 0 ? j.centre > 255 - reach : j.centre < reach;
        dir = static_cast<int8_t>(nearEnd ? -j.direction : j.direction);
        (j.direction > 0 ? j.startAt255 : j.startAtZero) = nearEnd;
        j.continueFromJitter = !nearEnd;
    }
    mSteps.direction = dir;
    InitScanAfterJitter(f.narrow, f.blurM);
    j.decided = true, j.state = 0, mOneShotState = kOneShotScanning;
}

// Advances the jitter by one state per call: each state measures the point the lens was sent to
// before and then sets the next target, and the last one measures and decides in the same call.
void CAFAFE::JitterFrame(const ScanFlags& f) {
    JitterState& j = mJitter;
    j.decided = false;
    // Read anew on each call, so JitterDecide's end tests use the lens position of the deciding
    // frame, while positions[] keeps the points planned at the start.
    j.centre = mInput.lensPosition;
    if (f.blurM) {
        SetBlurMObjectIdForAf();
        // A wait returns with state and target unchanged, so the same measurement is tried on the
        // next call.
        if (j.state >= 2 && JitterBlurWait()) return;
    }
    switch (j.state) {
        case 0: JitterStart(f); break;
        case 1:
            JitterMeasure(0, f.newStats, f.blurM);
            j.lensTarget = j.positions[1], j.state = 2;
            break;
        case 2:
            JitterMeasure(1, f.newStats, f.blurM);
            j.lensTarget = j.positions[2], j.state = 3;
            break;
        default:
            JitterMeasure(2, f.newStats, f.blurM);
            JitterDecide(f);
            break;
    }
}

}  // namespace af
