// Peak tracking, the core's continuous focus: coarse groups of three
// positions probe the curve from the lens position, a rise starts the fine
// phase, which follows the curve until it has passed the peak; the peak is
// estimated from the fine phase's history and the lens moved there in
// bounded steps.
#include <string.h>

#include "camera/algorithms/af/af_core.h"
#include "camera/algorithms/af/af_curve.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/services/motion_service.h"

namespace af {
namespace {

constexpr uint32_t kMinStepRate = 238 * 256;  // 8.8 frames per second
constexpr unsigned kGroup = PeakTrackingState::kGroup, kLast = PeakTrackingState::kSteps - 1;

uint16_t Clamp(long v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

// A failed reading leaves g untouched, so callers fill it beforehand or check the result.
bool CAFAFE::GravityNow(float g[3]) {
    _sVector3d v;
    if (!CMotionService::instance || CMotionService::instance->GetGravityByTs(0, &v, false) != 0) return false;
    g[0] = v.x, g[1] = v.y, g[2] = v.z;
    return true;
}

// Empties the fine phase's histories but not the group records, which PtStartFine copies in right
// after this call.
void CAFAFE::ClearPeakTrackingHistories() {
    PeakTrackingState& p = mPt;
    memset(p.historyScores, 0, sizeof p.historyScores);
    memset(&p.hill, 0, sizeof p.hill);
    memset(p.hillBlur, 0, sizeof p.hillBlur);
    memset(p.historyPositions, 0, sizeof p.historyPositions);
    memset(mGravity, 0, sizeof mGravity);
    p.historyCount = p.fineSteps = 0;
    // The size covers the largest window count, as the next history may be laid out for a
    // different number of active windows.
    const unsigned entries = kWindows * kScanEntries;
    if (mMatrixCombined) memset(mMatrixCombined, 0, entries * sizeof(uint64_t));
    for (uint64_t* bank : mMatrixBank)
        if (bank) memset(bank, 0, entries * sizeof(uint64_t));
    for (uint32_t* values : mMatrixValues)
        if (values) memset(values, 0, entries * sizeof(uint32_t));
    ClearBlurTileHistories();
    ClearAFTileHistories();
}

// Resets the state without planning anything; PtPlanGroup settles the lens position and the first
// group on the next processed frame. The last focus and the speed override are kept, for
// PtReturnToLast and for the steps of the next start.
void CAFAFE::PeakTrackingAFStart(uint32_t type, bool) {
    PeakTrackingState& p = mPt;
    p.state = kPtStart;
    p.type = type;
    p.goToPeakActive = false;
    p.groupIndex = -1;
    p.lastPos = p.nextPos = mBestScanPos;
    p.blurWaiting = p.blurTimedOut = false;
    mScanStart = IspTimeCodeGet();
    mHistoryCount = 0;
    memset(mHistoryPos, 0, sizeof mHistoryPos);
    ClearPeakTrackingHistories();
    memset(p.group, 0, sizeof p.group);
    memset(p.groupWindows, 0, sizeof p.groupWindows);
    memset(p.groupGravity, 0, sizeof p.groupGravity);
    memset(&mSteps, 0, sizeof mSteps);
    mSteps.direction = 1;
    memset(&mBlurSteps, 0, sizeof mBlurSteps);
    mPtHints[0] = mPtHints[1] = false;
    memset(mJitter.voteSums, 0, sizeof mJitter.voteSums);
    mPdafState = 0, mPdafRunFlag = 0;
    mOneShotState = kOneShotIdle;
    mScanActive = false;
    mManualState = mFollowState = kPositionIdle;
    mRestartOnWindowChange = false;
}

void CAFAFE::ProcessPeakTrackingAF(const PeakTrackingFlags& f, const sMetaData* meta, uint16_t lensPos) {
    ProcessSinglePeakTrackingAF(f, meta, lensPos);
}

// The region's scores are the frame's in this generation, the PDAF region's too.
PeakTrackingScores CAFAFE::PtCurrent(const PeakTrackingFlags& f) const {
    PeakTrackingScores s{};
    s.score[0] = mFrame.score[0];
    for (unsigned b = 1; b <= kFilters && f.newStats; ++b) s.score[b] = mFrame.score[b];
    for (unsigned m = 0; m < 4 && f.blurM; ++m) s.blur[m] = mBlurObj[mBlurObject & 3][m];
    return s;
}

// Runs one step of the state machine per frame. A start, turn or continuation plans a group, which
// is measured one position a frame. That leads to the fine phase, another plan or the final move,
// and from there through kPtArrived and kPtStore to idle.
void CAFAFE::ProcessSinglePeakTrackingAF(const PeakTrackingFlags& flags, const sMetaData* meta, uint16_t lensPos) {
    PeakTrackingState& p = mPt;
    if (p.state == kPtIdle) return;
    PeakTrackingFlags f = flags;
    // Without mHistory the tracking falls back to the combined score alone.
    if (!mHistory) f.newStats = f.newPeakTracking = f.tiles = f.blurM = false;
    f.tiles = f.tiles && f.newStats;
    if (f.newPeakTracking) f.speedIndex = 10;
    TakeWindowSnapshot();
    // These run before PtCurrent, which reads the blur values of whichever object is selected at
    // that moment.
    if (f.blurM) {
        if (mBlur) ProcessBlurMTileStats();
        SetBlurMObjectIdForAf();
    }
    // The counter stops at its maximum rather than wrapping to 0.
    if (p.state != kPtStart && mHistoryCount < 0xFFFFFFFFu) ++mHistoryCount;
    const PeakTrackingScores cur = PtCurrent(f);
    switch (p.state) {
        case kPtReturn:
            // Marks a return to a known position, so that kPtStore does not overwrite the last
            // focus with this frame's scores.
            p.goToPeakActive = true;
            p.state = kPtFinalMove;
            [[fallthrough]];
        case kPtFinalMove: PtBoundedMove(); break;
        // Arrival takes a frame of its own, so the scores kPtStore keeps come two processed frames
        // after the move that reached the target.
        case kPtArrived:
            p.state = kPtStore;
            mScanStop = IspTimeCodeGet();
            break;
        case kPtStore:
            if (!p.goToPeakActive) {
                mLastFocus.score = cur.score[0];
                memcpy(mLastFocus.filterScore, cur.score + 1, sizeof mLastFocus.filterScore);
                memcpy(mLastFocus.blur, cur.blur, sizeof mLastFocus.blur);
                mLastFocus.position = mBestScanPos;
            }
            p.goToPeakActive = false;
            p.state = kPtIdle;
            break;
        case kPtStart:
        case kPtReverse:
        case kPtContinue:
            PtPlanGroup(f, meta, lensPos);
            p.peak = cur;
            break;
        case kPtGroup:
            // Leaving here skips PtEndFrame, so p.prev remains the last measurement that was used.
            if (f.blurM && PtBlurWait()) return;
            PtMeasureGroup(f, cur);
            break;
        case kPtFineFromGroup:
        case kPtFineHere: PtStartFine(f, cur); break;
        case kPtFine:
            if (f.blurM && PtBlurWait()) return;
            PtFine(f, cur);
            break;
        default: p.state = kPtIdle; return;
    }
    PtEndFrame(f, cur);
}

void CAFAFE::PtEndFrame(const PeakTrackingFlags&, const PeakTrackingScores& cur) {
    mPreMeasurement = cur.score[0];
    mPt.prev = cur;
}

uint32_t CAFAFE::PtReducedStep(const PeakTrackingFlags& f, uint32_t step) const {
    // The result is truncated: a step of 18 becomes 13 below 16 lux and 16 otherwise.
    if (f.slowSpeed) step = static_cast<uint32_t>(step / (f.lux < 16 ? 1.3 : 1.1));
    // A step of 0 would probe one position for ever.
    return step ? step : 1;
}

// Lays out the next group's positions from mBestScanPos. A start picks the direction and the
// table's steps; a reversal or continuation goes on with the values PtMeasureGroup left.
void CAFAFE::PtPlanGroup(const PeakTrackingFlags& f, const sMetaData* meta, uint16_t lensPos) {
    PeakTrackingState& p = mPt;
    const float microns = mInput.lensStepMicrons;
    if (p.state == kPtStart) {
        p.groupRounds = p.boundaryHits = 0;
        const PeakTrackingSteps s =
            PeakTrackingStartSteps(mSpeedTable, f.speedIndex, p.speedOverride, f.newStats, microns);
        p.speedOverride = s.speedOverride, p.coarseStep = s.coarse, p.fineStep = s.fine;
        mBestScanPos = Clamp(lensPos);
        bool up;
        // A hint of 1 means up and 2 means down. Without one the position decides, so that a lens
        // low in the range goes up: in the new tracking 100 goes up and 200 goes down.
        if (f.directionHint == 1 || f.directionHint == 2) up = f.directionHint == 1;
        else if (!f.newStats) up = lensPos < 150;
        else if (f.newPeakTracking) up = lensPos < 128;
        else up = lensPos <= long{p.fineStep} + mParams.defaultPosition;
        p.direction = up ? 1 : -1;
        p.groupCount = kGroup;
    }
    p.step = PeakTrackingCoarseStepCap(mSpeedTable, p.coarseStep, f.newStats, microns);
    if (!f.newPeakTracking) {
        p.step = PtReducedStep(f, p.step);
    } else {
        mSteps.direction = static_cast<int8_t>(p.direction);
        InitAdaptiveStepSizeParams(false);
        const uint32_t rate = meta ? meta->frameRateQ8 : mInput.frameRate;
        // The rate counts 256ths of a frame per second, so 120 frames per second is 30720, below
        // the limit of 60928, and takes minStep when that is enabled.
        const bool slowRate = mParams.ptMinStepEnable && rate < kMinStepRate;
        p.step = static_cast<uint32_t>(slowRate ? mSteps.minStep : mSteps.midStep);
    }
    const long step = p.step < 256 ? static_cast<long>(p.step) : 256;
    // The whole group has to fit, otherwise it starts at the range end and runs the other way.
    // Three positions up from 240 with a step of 13 would end at 266, so the group becomes 255,
    // 242, 229.
    const long end = long{mBestScanPos} + long{p.groupCount - 1} * p.direction * step;
    if (end < 0 || end > 255) {
        mBestScanPos = end < 0 ? 0 : 255;
        p.direction = end < 0 ? 1 : -1;
        ++p.boundaryHits;
        p.groupRounds = 0;
    }
    for (unsigned k = 0; k < p.groupCount && k < kGroup; ++k)
        p.groupPositions[k] = Clamp(long{mBestScanPos} + p.direction * long{k} * step);
    p.lastPos = mBestScanPos;
    // A continued group keeps the extremes, so a gentle slope can add up over several rounds until
    // it passes the thresholds.
    if (p.state != kPtContinue) {
        memset(&p.groupMax, 0, sizeof p.groupMax);
        for (uint64_t& v : p.groupMin.score) v = ~uint64_t{0};
        for (double& v : p.groupMin.blur) v = 100.0;
        p.groupMaxIndex = p.groupMinIndex = 0;
    }
    p.state = kPtGroup;
    p.groupIndex = 0;
    p.nextPos = p.groupPositions[0];
}

// Records the measurement of one group position, so that the fine phase can replay it, and then
// decides whether to go fine, turn round, measure on or give up.
void CAFAFE::PtMeasureGroup(const PeakTrackingFlags& f, const PeakTrackingScores& cur) {
    PeakTrackingState& p = mPt;
    const int i = p.groupIndex;
    if (i < 0 || i >= static_cast<int>(p.groupCount) || i >= static_cast<int>(kGroup)) {
        p.state = kPtStart;  // cannot happen: plan again
        return;
    }
    // groupRounds is 0 after a start, a reversal and a turn at a range end; the first measurement
    // then becomes both extremes, whatever they held before.
    const bool first = i == 0 && p.groupRounds == 0;
    if (first || (f.blurM ? cur.blur[0] < p.groupMin.blur[0] : cur.score[0] < p.groupMin.score[0]))
        p.groupMin = cur, p.groupMinIndex = static_cast<int16_t>(i);
    if (first || (f.blurM ? cur.blur[0] > p.groupMax.blur[0] : cur.score[0] > p.groupMax.score[0]))
        p.groupMax = cur, p.groupMaxIndex = static_cast<int16_t>(i);
    p.group[i] = cur;
    float g[3];
    if (GravityNow(g))
        for (unsigned a = 0; a < 3; ++a) p.groupGravity[a][i] = g[a];
    memcpy(p.groupWindows[i], mFrame.windowScore, sizeof p.groupWindows[i]);
    memcpy(p.groupBlurTiles[i], mBlurTiles, sizeof p.groupBlurTiles[i]);
    if (f.tiles) memcpy(p.groupAFTiles[i], mTileScores, sizeof p.groupAFTiles[i]);
    else memset(p.groupAFTiles[i], 0, sizeof p.groupAFTiles[i]);
    if (f.blurM) JitterBlurMeasure(static_cast<int16_t>(i));
    // The extremes already include this measurement, so a new lowest or highest gives 0 percent
    // against itself. Against a lowest score of 1000, 1049 truncates to 4 and is not yet a rise,
    // while 1050 is.
    const uint64_t pMax = PeakTrackingPercent(cur.score[0], p.groupMax.score[0]);
    const uint64_t pMin = PeakTrackingPercent(cur.score[0], p.groupMin.score[0]);
    const double bMax = PeakTrackingPercent(cur.blur[0], p.groupMax.blur[0]);
    const double bMin = PeakTrackingPercent(cur.blur[0], p.groupMin.blur[0]);
    bool rising = false, falling = false;
    if (f.newPeakTracking && i >= 2) rising = PtGroupVote(f, &falling);
    if ((f.returnToLast && !f.newPeakTracking) || (p.boundaryHits > 2 && f.newPeakTracking)) {
        PtReturnToLast();
        return;
    }
    const bool fine = f.newPeakTracking ? rising : pMin > 4;
    // A rise takes precedence, as PtGroupVote can report both.
    const bool reverse = !fine && (f.newPeakTracking ? falling : f.blurM ? bMax > 4 : pMax >= 5);
    if (fine) {
        // Trimmed to the positions measured in this group, so PtStartFine does not replay
        // leftovers of an earlier one.
        p.groupCount = static_cast<uint16_t>(i + 1);
        mBestScanPos = p.nextPos;
        p.state = kPtFineFromGroup;
        return;
    }
    if (reverse) {
        p.direction = static_cast<int16_t>(-p.direction);
        ++p.boundaryHits;
        p.groupRounds = 0;
        // The position just measured is where the next group, or the move back to the last focus,
        // has to begin.
        mBestScanPos = p.nextPos;
        p.state = kPtReverse;
        // Reversals that never complete a group would track for ever.
        if (p.boundaryHits >= 3) PtReturnToLast();
        return;
    }
    if (i + 1 < static_cast<int>(p.groupCount)) {
        p.groupIndex = static_cast<int16_t>(i + 1);
        p.nextPos = p.groupPositions[i + 1];
        return;
    }
    PtGroupEnd(f, bMin);
}

// Handles a full group that gave no decision. The third boundary hit or the tenth such round gives
// up; otherwise the next group begins at the last position, so 100, 113, 126 is followed by 126,
// 139, 152.
void CAFAFE::PtGroupEnd(const PeakTrackingFlags& f, double bMin) {
    PeakTrackingState& p = mPt;
    if (p.boundaryHits >= 3 || p.groupRounds >= 9) {
        PtReturnToLast();
        return;
    }
    p.state = !f.newPeakTracking && f.blurM && bMin > 4 ? kPtFineFromGroup : kPtContinue;
    mBestScanPos = p.nextPos;
    ++p.groupRounds;
}

// The first three group measurements vote as the jitter's do: per window
// on filters 3 and 4 (and the blur tiles' values 0 and 1).
bool CAFAFE::PtGroupVote(const PeakTrackingFlags& f, bool* falling) {
    PeakTrackingState& p = mPt;
    JitterState& j = mJitter;
    j.step = static_cast<int16_t>(p.step < 32767 ? p.step : 32767);
    memset(j.voteSums, 0, sizeof j.voteSums);
    if (f.blurM) JitterBlurWindowWeights();
    for (unsigned w = 0; w < mActiveWindows && w < kWindows; ++w)
        for (unsigned c = 0; c < 2; ++c) {
            const unsigned b = 3 + c;
            const double slope =
                ThreePointSlope(p.groupWindows[0][b][w], p.groupWindows[1][b][w], p.groupWindows[2][b][w], j.step);
            // Even entries add up the falling weight and odd ones the rising weight; a flat curve
            // counts as rising.
            j.voteSums[2 * c + (slope >= 0)] += c ? j.weightsB[w] : j.weightsA[w];
        }
    if (f.blurM) JitterBlurVotes();
    bool rising = false;
    *falling = false;
    for (unsigned c = 0; c < (f.blurM ? 4u : 2u); ++c) {
        // One channel is enough for either flag, so sums of 3 against 5 on one and 6 against 2 on
        // another set both. Equal sums set neither.
        rising = rising || j.voteSums[2 * c + 1] > j.voteSums[2 * c];
        *falling = *falling || j.voteSums[2 * c] > j.voteSums[2 * c + 1];
    }
    return rising;
}

void CAFAFE::PtReturnToLast() {
    mPt.targetPos = Clamp(mLastFocus.position);
    mPt.goToPeakActive = true;
    mPt.state = kPtFinalMove;
    PtBoundedMove();
}

// Runs once when a target is set and again on later kPtFinalMove frames. A target close enough is
// reached by the first call, which then goes straight to kPtArrived.
void CAFAFE::PtBoundedMove() {
    mBestScanPos = PeakTrackingBoundedMove(mBestScanPos, mPt.targetPos);
    if (mBestScanPos == mPt.targetPos && mPt.state == kPtFinalMove) mPt.state = kPtArrived;
}

}  // namespace af
