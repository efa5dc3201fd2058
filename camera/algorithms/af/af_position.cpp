// Positions reached without a contrast scan: the phase-detection target,
// the host's manual position and another channel's follow position.
#include <math.h>
#include <string.h>

#include "camera/algorithms/af/af_core.h"
#include "camera/hardware/phase_layouts/pdaf_result.h"

namespace af {
namespace {

bool Tracks(uint32_t status) { return status == PDAF::TRACKING || status == PDAF::PENDING; }
bool NotTracking(uint32_t status) { return status == PDAF::NA || status == PDAF::NO_DATA || status == PDAF::LOCKED; }
uint16_t ClampLens(long v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

void CAFAFE::UpdatePDAF(const sLCStatus& lc, const CPDAFResult& result) {
    const float c = result.confidence(), t = result.focusPosTarget();
    // A non-finite target or confidence would poison the filter for good.
    if (isfinite(c) && isfinite(t)) {
        mPdafConfidence = c, mPdafRawTarget = t;
        if (mPdafFilteredTarget == -1 || c <= 0) {
            mPdafFilteredTarget = t;
            if (c == -1) mPdafRawTarget = mPdafFilteredTarget = mBestScanPos;
        } else {
            mPdafFilteredTarget = (t + mPdafFilteredTarget * c) / (c + 1);
        }
    }
    const double f = mPdafFilteredTarget;
    uint16_t p = ClampLens(isnan(f) ? 0 : f > 1e6 ? 255 : f < -1e6 ? 0 : lround(f));
    if (NotTracking(result.status())) {
        p = ClampLens(static_cast<int16_t>(result.focusPos()));
        if (lc.lensPosition[0] != lc.lensPosition[1]) mPdafRawTarget = mPdafFilteredTarget = lc.lensPosition[1];
    }
    mPdafTargetPos = p;
}

// Called with the lens at rest: its step starts where the lens controller
// reports the lens, which a host's direct move may have placed away from
// the last position asked here.
bool CAFAFE::ProcessPDAF(const sLCStatus& lc, const CPDAFResult& result) {
    const long target = mPdafTargetPos, current = ClampLens(lc.lensPosition[1]);
    const long distance = labs(current - target);
    PDAF::CurvePoint curve[CPDAFResult::kCurvePoints];
    for (unsigned i = 0; i < CPDAFResult::kCurvePoints; ++i) curve[i] = result.speedCurve(i);
    float w = PDAF::EstimateCurve(curve, CPDAFResult::kCurvePoints, static_cast<float>(distance));
    // A blend weight outside 0..1 would overshoot; a broken curve holds the lens.
    w = isfinite(w) ? (w < 0 ? 0 : w > 1 ? 1 : w) : 0;
    long g = static_cast<long>(w * target + (1 - w) * current);
    const int16_t minMove = static_cast<int16_t>(result.minStep());
    const int16_t maxMove = static_cast<int16_t>(result.maxStep());
    if (minMove > 0) {
        if (distance <= minMove) g = target;
        // A blend that does not move at all goes towards the target.
        else if (labs(g - current) < minMove)
            g = current + ((g != current ? g < current : target < current) ? -minMove : minMove);
    }
    if (maxMove > 0) g = g < current - maxMove ? current - maxMove : g > current + maxMove ? current + maxMove : g;
    if (g > 254) g = 255;
    mPdafLensPos = ClampLens(lc.lensPosition[1]);
    const uint32_t status = result.status();
    if (NotTracking(status)) {
        StoreLastFocus(true, mPdafLensPos);
        mBestScanPos = mPdafLensPos;
    } else if (Tracks(status)) {
        mBestScanPos = ClampLens(g);
    }
    mPdafState = status;
    mPdafRunFlag = result.runFlag();
    return mPdafLensPos != mBestScanPos;
}

// The PDAF region's scores are the frame's region ones in this generation.
void CAFAFE::StoreLastFocus(bool newStats, uint16_t pos) {
    mLastFocus.score = mFrame.score[0];
    for (unsigned f = 0; f < kFilters; ++f) mLastFocus.filterScore[f] = newStats ? mFrame.score[f + 1] : 0;
    mLastFocus.position = pos;
}

void CAFAFE::ClearForPosition(bool clearHistories) {
    mHistoryCount = 0;
    memset(mHistoryPos, 0, sizeof mHistoryPos);
    if (mMatrixCombined) memset(mMatrixCombined, 0, kWindows * kScanEntries * sizeof(uint64_t));
    if (clearHistories && mHistory) {
        for (uint64_t* bank : mMatrixBank) memset(bank, 0, kWindows * kScanEntries * sizeof(uint64_t));
        for (uint32_t* values : mMatrixValues) memset(values, 0, kWindows * kScanEntries * sizeof(uint32_t));
        ClearAFTileHistories();
        ClearBlurTileHistories();
    }
    mPdafState = 0, mPdafRunFlag = 0;
    mOneShotState = kOneShotIdle;
    mPt.state = kPtIdle;
    mScanActive = false;
    mRestartOnWindowChange = false;
}

void CAFAFE::ManualPositionSet(unsigned id, uint16_t pos, bool clearHistories) {
    ClearForPosition(clearHistories);
    mFollowState = kPositionIdle;
    mManualState = kPositionSet;
    mManualTargetPos = ClampLens(pos);
    mManualRequestId = id;
}

void CAFAFE::FollowPositionSet(uint16_t pos, bool clearHistories) {
    ClearForPosition(clearHistories);
    mFollowState = kPositionSet;
    mFollowTargetPos = ClampLens(pos);
}

void CAFAFE::ProcessManualPosition(bool newStats) {
    if (mManualState == kPositionSet) {
        mBestScanPos = mManualTargetPos;
        mManualState = kPositionMoving;
    } else if (mManualState == kPositionMoving) {
        StoreLastFocus(newStats, mBestScanPos);
        mManualState = kPositionIdle;
    }
}

void CAFAFE::ProcessFollowPosition(bool newStats) {
    if (mFollowState == kPositionSet) {
        mBestScanPos = mFollowTargetPos;
        mFollowState = kPositionMoving;
    } else if (mFollowState == kPositionMoving) {
        StoreLastFocus(newStats, mBestScanPos);
        mFollowState = kFollowDone;
    }
}

}  // namespace af
