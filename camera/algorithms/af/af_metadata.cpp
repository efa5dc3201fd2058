// The auto-focus core's metadata getters: the frame's AF result, the host's
// AF section with the scan history, and the scan-history command's reply.
#include "camera/foundation/records/af_metadata.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "camera/algorithms/af/af_core.h"

namespace af {

// Largest angle in radians between any two of the vectors, found as the smallest cosine over all
// pairs. Perpendicular vectors give about 1.57; fewer than two vectors of non-zero length give 0,
// because the cosine starts at 1.
float GetMaxGravityAngle(const float* x, const float* y, const float* z, unsigned count) {
    float lowest = 1;
    for (unsigned i = 0; i < count; ++i) {
        const float li = sqrtf(x[i] * x[i] + y[i] * y[i] + z[i] * z[i]);
        // Written as a negation so that a NaN length is skipped along with zero, before the
        // division below.
        if (!(li > 0)) continue;
        for (unsigned j = i + 1; j < count; ++j) {
            const float lj = sqrtf(x[j] * x[j] + y[j] * y[j] + z[j] * z[j]);
            if (!(lj > 0)) continue;
            const float c = (x[i] * x[j] + y[i] * y[j] + z[i] * z[j]) / (li * lj);
            lowest = c < lowest ? c : lowest;
        }
    }
    // Rounding can push the cosine of opposite vectors just below -1, where acosf returns NaN. The
    // upper side needs no clamp, as lowest never exceeds 1.
    return acosf(lowest < -1 ? -1 : lowest);
}

// The first busy activity wins: one-shot, then peak tracking, phase detection and following. The
// time-of-flight codes 6 and 7 appear only while a one-shot runs, and a manual move alone reports
// 0.
int32_t CAFAFE::FocusModeCode(bool tofAFEnable, uint32_t tofAFMode, bool pdafActive, bool pdafLocked) const {
    if (mOneShotState != kOneShotIdle) return tofAFEnable && tofAFMode == 2 ? 7 : tofAFEnable && tofAFMode == 1 ? 6 : 1;
    if (mPt.state != kPtIdle) return mPt.type == 0 || mPt.type == 2 ? 2 : 3;
    if (pdafActive) return pdafLocked ? 8 : 4;
    return mFollowState != kPositionIdle ? 5 : 0;
}

// The ordinal is the number of used windows before w, counted by the caller. With three active
// windows, a fourth one in use has ordinal 3 and is refused.
bool CAFAFE::WindowInUse(unsigned w, unsigned ordinal) const { return mWin[w].inUse && ordinal < mActiveWindows; }

// Reads the combined scores by scan entry and ordinal, not by window number. The row length is the
// present mActiveWindows, as in ClearFirstEntries; a missing bank or an index past the end reads
// as 0.
uint64_t CAFAFE::WindowHistory(unsigned entry, unsigned ordinal) const {
    const unsigned at = entry * mActiveWindows + ordinal;
    return mMatrixCombined && at < kWindows * kScanEntries ? mMatrixCombined[at] : 0;
}

// Fills what the four getters share. They call it before setting the lens position and completion
// fields, and it also updates the stored mode codes, so it is not a pure read. The host section
// may be null.
void CAFAFE::GetMetaDataCommon(sAFMetaData* md, sCIspMetaDataSharedAF* host, bool tofAFEnable, uint32_t tofAFMode) {
    for (unsigned w = 0; w < kWindows; ++w) {
        // Entry k is the k-th window in use (with a size), whatever its enable.
        md->windowScores[w] = w < mWindowsInUse ? mFrame.windowScore[0][w] : 0;
        md->windowSlotScores[0][w] = w < mWindowsInUse ? mFrame.windowScore[3][w] : 0;
        md->windowSlotScores[1][w] = w < mWindowsInUse ? mFrame.windowScore[4][w] : 0;
    }
    // Unlike the scores above, the means are stored by window number, used or not.
    for (unsigned c = 0; c < 5; ++c)
        for (unsigned w = 0; w < kWindows; ++w) md->windowChannelMeans[c][w] = mWin[w].means[c];
    // Without statistics the record keeps its earlier height and floating index.
    if (mStats.Present()) {
        uint32_t tallest = 0;
        // Only enabled windows count, and the height is the low half of the size word: 0x00400030
        // gives 48.
        for (unsigned w = 0; w < kWindows; ++w)
            if (mStats.data[afhdr::kWindowEnable + w] && (mStats.WindowSize(w) & 0xFFFF) > tallest)
                tallest = mStats.WindowSize(w) & 0xFFFF;
        md->maxWindowHeight = tallest;
        md->floatingWindowIndex = mStats.U16(afhdr::kFloatingIndex);
    }
    md->floatingWindowScore = mFloatingScore;
    md->firstSearchPosition = mScanPos[0];
    memcpy(md->windowWeights, mWindowWeight, kWindows);
    md->valid = 1;
    const bool positioning = mManualState != kPositionIdle || mFollowState != kPositionIdle;
    const bool closing = mPt.state == kPtFinalMove || mPt.state == kPtArrived || mPt.state == kPtStore;
    if (mPdafState < 2) {
        md->pdafActive = 0;
        // Peak tracking's closing states report 1 even if something else is moving; otherwise any
        // running activity gives 2.
        md->focusActivity = closing ? 1 : mOneShotState != kOneShotIdle || positioning || mPt.state != kPtIdle ? 2 : 0;
    } else if (mPdafState <= 3) {
        // In states 2 and 3, phase detection counts as active only in continuous focus and while
        // its run flag is clear.
        const bool converged = mPdafRunFlag || !mContinuous;
        md->pdafActive = converged ? 0 : 1;
        md->focusActivity = converged ? 0 : 2;
    } else if (mPdafState == 4) {
        md->pdafActive = 0;
        md->focusActivity = 0;
    }  // a status past LOCKED leaves both as the record holds them
    md->pdafState = mPdafState;
    md->pdafRunning = mPdafRunFlag;
    uint32_t confidenceBits;
    // Passes on the raw 32 bits, not a converted number like the filtered target below; a reader
    // has to reinterpret them.
    memcpy(&confidenceBits, &mPdafConfidence, sizeof confidenceBits);
    md->pdafConfidence = confidenceBits;
    md->pdafFilteredTarget = static_cast<int32_t>(mPdafFilteredTarget);
    md->pdafTargetPosition = mPdafTargetPos;
    const uint32_t s = mOneShotState;
    // A scan that is only requested is not active here, although focusActivity above can already
    // count it as busy.
    md->oneShotActive = s == kOneShotScanning || s == kOneShotFinished || s == kOneShotJitter || s == kOneShotBlurWait;
    md->peakTrackingActive = mPt.state != kPtIdle;
    md->manualActive = mManualState != kPositionIdle;
    md->manualState = mManualState;
    md->manualRequestId = mManualRequestId;
    // Must follow the block that sets pdafActive. The lock flag is taken from the record as it
    // arrives, since this method doesn't write it.
    const int32_t code = FocusModeCode(tofAFEnable, tofAFMode, md->pdafActive != 0, md->pdafLockFlag != 0);
    // The previous code moves only on a change: after codes 1, 1, 5 it is 1, and it stays 1 while
    // 5 repeats.
    if (code != mLastModeCode) mPreviousModeCode = static_cast<uint32_t>(mLastModeCode);
    mLastModeCode = code;
    md->focusModeCode = code;
    md->lastSlaveWindowId = static_cast<uint32_t>(mSlaveWindow);
    md->reservedMinusOne = -1;
    memcpy(md->roiSnapshot, mStartWindowSnapshot, sizeof md->roiSnapshot);
    md->roiRestarted = mRestartedOnce;
    if (!host) return;
    host->frameAFScore = mFrame.score[0];
    host->bestScanPosition = mBestScanPos;
    host->earlyOutThreshold = mEarlyOutThreshold;
    host->earlyOutFlag = mEarlyOut[0];
    host->focusMode = mFocusMode;
    host->matrixParams[0] = mParams.positionPercentile;
    host->matrixParams[1] = mParams.earlyOutDropCount;
    host->matrixParams[2] = mParams.earlyOutDropRatio;
    host->afValid = 1;
    host->focusActivity = md->focusActivity;
    host->oneShotActive = md->oneShotActive;
    host->peakTrackingActive = md->peakTrackingActive;
    host->peakTrackingResultScore = mLastFocus.score;
    host->peakTrackingResultPosition = mLastFocus.position;
    host->pdafActive = md->pdafActive;
    host->manualActive = md->manualActive;
    host->previousFocusModeCode = mPreviousModeCode;
    host->focusModeCode = code;
    host->lastSlaveWindowId = md->lastSlaveWindowId;
    memcpy(host->roiSnapshot, mStartWindowSnapshot, sizeof host->roiSnapshot);
    host->roiRestarted = mRestartedOnce;
    host->floatingWindowScore = mFloatingScore;
    host->floatingWindowIndex = md->floatingWindowIndex;
    host->afValid2 = 1;
}

// Writes the slot after the last counted entry without raising the count, so repeated calls
// overwrite the same slot. A full history drops the position.
void CAFAFE::StoreReportedPosition(uint16_t pos) {
    if (mHistoryCount < kScanEntries) mHistoryPos[mHistoryCount] = pos;
}

void CAFAFE::GetMetaData(sAFMetaData* md, sCIspMetaDataSharedAF* host, bool handOverA, bool handOverB, bool tofAFEnable,
                         uint32_t tofAFMode) {
    if (!md) return;
    md->status = 3;
    const bool armed = mScanActive;
    // The jitter's target is the peak-tracking plan's next position.
    const bool handedOver = handOverA && handOverB && mOneShotState == kOneShotJitter;
    // 0xFFFF tells the host that no scan position is current yet.
    if (host) host->reportedPosition = handedOver ? mJitter.lensTarget : mCurIndex < 0 ? 0xFFFF : mScanPos[mCurIndex];
    GetMetaDataCommon(md, host, tofAFEnable, tofAFMode);
    // Must come before lensPosition is overwritten; it holds the previous target only if the
    // caller passes the same record again. The other getters do the same.
    md->previousLensPosition = md->lensPosition;
    // The order is the priority: a requested scan holds the best position, then come the jitter's
    // target and the scan's next position. An idle core uses the override, where 256 or more means
    // none is set.
    if (mOneShotState == kOneShotRequested) md->lensPosition = mBestScanPos;
    else if (handedOver) md->lensPosition = mJitter.lensTarget;
    else if (armed) md->lensPosition = mNextIndex < 0 ? mScanPos[0] : mScanPos[mNextIndex];
    else md->lensPosition = mFocusPosOverride < 256 ? mFocusPosOverride : mBestScanPos;
    md->focusDone = TakeFocusDone();
    md->scanInProgress = mOneShotState == kOneShotFinished;
    // While the lens is still being sent to the first scan position, the scan is reported as
    // requested, not running.
    md->oneShotState = armed && mNextIndex == 0 ? uint32_t{kOneShotRequested} : mOneShotState;
}

void CAFAFE::GetPeakTrackingMetaData(sAFMetaData* md, sCIspMetaDataSharedAF* host, bool tofAFEnable,
                                     uint32_t tofAFMode) {
    if (!md) return;
    const PeakTrackingState& p = mPt;
    md->status = 3;
    // The reported position can differ from the lens target set below: with group index -1 it is
    // the last position, while the target is the next or the best one.
    const uint16_t reported = p.groupIndex == -1 ? p.lastPos : p.state == kPtGroup ? p.nextPos : mBestScanPos;
    if (host) host->reportedPosition = reported;
    GetMetaDataCommon(md, host, tofAFEnable, tofAFMode);
    md->previousLensPosition = md->lensPosition;
    md->lensPosition = p.state == kPtGroup ? p.nextPos : mBestScanPos;
    md->focusDone = p.state == kPtStore;
    md->scanInProgress = 0;
    md->peakTrackingState = p.state;
    md->manualState = mManualState;
    md->oneShotState = mOneShotState;
    // Idle frames must not touch the history slot.
    if (p.state != kPtIdle) StoreReportedPosition(reported);
}

void CAFAFE::GetPDAFMetaData(sAFMetaData* md, sCIspMetaDataSharedAF* host, bool tofAFEnable, uint32_t tofAFMode) {
    if (!md) return;
    md->status = 3;
    if (host) host->reportedPosition = mPdafLensPos;
    GetMetaDataCommon(md, host, tofAFEnable, tofAFMode);
    md->previousLensPosition = md->lensPosition;
    md->lensPosition = mBestScanPos;
    // States 2 and 3 finish with the run flag and state 4 is done; a state past 4 leaves focusDone
    // as the record holds it.
    if (mPdafState < 2) {
        md->focusDone = 0;
    } else if (mPdafState <= 3) {
        md->focusDone = mPdafRunFlag;
        StoreReportedPosition(mPdafLensPos);
    } else if (mPdafState == 4) {
        md->focusDone = 1;
    }
    md->scanInProgress = 0;
    md->peakTrackingState = mPt.state;
    md->manualState = mManualState;
    md->oneShotState = mOneShotState;
}

void CAFAFE::GetManualPositionMetaData(sAFMetaData* md, sCIspMetaDataSharedAF* host) {
    if (!md) return;
    md->status = 3;
    if (host) host->reportedPosition = mManualTargetPos;
    GetMetaDataCommon(md, host);
    md->previousLensPosition = md->lensPosition;
    md->lensPosition = mBestScanPos;
    md->focusDone = mManualState == kPositionMoving;
    md->scanInProgress = 0;
    md->peakTrackingState = mPt.state;
    md->oneShotState = mOneShotState;
}

// Copies the first 16 scan entries to the host. Scores past the recorded count are zeroed, but all
// 16 positions are copied, including one that StoreReportedPosition left after the count.
void CAFAFE::GetScanHistoryMetaData(sCIspMetaDataSharedAF* host) const {
    if (!host) return;
    host->scanHistoryCount = mHistoryCount;
    const unsigned n = mHistoryCount < 16 ? mHistoryCount : 16;
    for (unsigned e = 0; e < 16; ++e) host->scanHistoryPositions[e] = mHistoryPos[e];
    unsigned ordinal = 0;
    for (unsigned w = 0; w < kWindows; ++w) {
        // Scores are stored by ordinal but handed out by window number: with windows 0, 3 and 5 in
        // use, window 3 reads column 1. The ordinal may advance only for used windows.
        const bool used = WindowInUse(w, ordinal);
        for (unsigned e = 0; e < 16; ++e)
            host->windowScoreHistory[w][e] = used && e < n ? WindowHistory(e, ordinal) : 0;
        ordinal += used;
    }
    for (unsigned e = 0; e < 16; ++e) host->frameScoreHistory[e] = e < n ? mScore[0][e] : 0;
    memcpy(host->matrixDebugWords, mDebug.windowPeak, sizeof host->matrixDebugWords);
    memcpy(host->matrixDebugPositions, mDebug.scanPositions, sizeof host->matrixDebugPositions);
    memcpy(host->matrixDebugFlagsA, mDebug.windowWeight, sizeof host->matrixDebugFlagsA);
    memcpy(host->matrixDebugFlagsB, mDebug.windowIndex, sizeof host->matrixDebugFlagsB);
    // The record's last 16 bytes: the blur early-out's total, twice.
    static_assert(offsetof(MatrixFocusDebug, sharpnessEarlyOut.totals) + 16 == sizeof(MatrixFocusDebug));
    memcpy(host->matrixDebugTail, mDebug.sharpnessEarlyOut.totals, sizeof host->matrixDebugTail);
}

// The command's reply, up to kScanEntries entries. The three output pointers must not be null,
// with room for kScanEntries positions and kWindows windows. Positions and scores past the count
// are not written, and an unused window gets only its valid flag cleared.
void CAFAFE::ScanHistoryGet(uint32_t* count, uint16_t* positions, sCIspAFScoreHistory* windows, bool vorlex) const {
    const unsigned n = mHistoryCount < kScanEntries ? mHistoryCount : kScanEntries;
    *count = n;
    for (unsigned e = 0; e < n; ++e) positions[e] = mHistoryPos[e];
    unsigned ordinal = 0;
    for (unsigned w = 0; w < kWindows; ++w) {
        const bool used = WindowInUse(w, ordinal);
        windows[w].valid = used;
        for (unsigned e = 0; e < n && used; ++e) {
            const unsigned at = e * mActiveWindows + ordinal;
            // With vorlex set, the scores come from the first bank of mMatrixValues, laid out like
            // the combined one; without that bank they are 0.
            windows[w].scores[e] = !vorlex ? WindowHistory(e, ordinal) : mMatrixValues[0] ? mMatrixValues[0][at] : 0;
        }
        ordinal += used;
    }
}

}  // namespace af
