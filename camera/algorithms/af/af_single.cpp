// The one-shot contrast scan of the auto-focus core: one measured position
// a frame, the early-outs, and at the end the estimators' lens position.
#include <string.h>

#include "camera/algorithms/af/af_core.h"
#include "camera/algorithms/af/af_curve.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/services/motion_service.h"

namespace af {

// Only files the request: the next ProcessSingleAF finds kOneShotRequested, snapshots the windows
// and enters the scan. restartOnChange also reaches the single-window estimator, where it rules
// out the alternative quality floor.
void CAFAFE::SingleAF(bool restartOnChange) {
    mOneShotState = kOneShotRequested;
    mPt.state = kPtIdle;
    mRestartOnWindowChange = restartOnChange;
    StartSingleAF();
}

// Clears what the last scan measured, so that no stale peak, threshold or drop count can end or
// bias the new one. mScanPos and mBestScanPos are not touched here.
void CAFAFE::StartSingleAF() {
    memset(mScore, 0, sizeof mScore);
    mPeakMeasurement = mPreMeasurement = mEarlyOutThreshold = 0;
    // Index -1 marks the frame before the first measurement: ProcessSingleAF then settles the
    // direction, and Advance moves on to index 0.
    mCurIndex = mNextIndex = -1;
    mPeakIndex = 0;
    mEarlyOutCounter = 0;
    mHistoryCount = 0;
    memset(mFilterPeak, 0, sizeof mFilterPeak);
    memset(mFilterPrev, 0, sizeof mFilterPrev);
    memset(mFilterThreshold, 0, sizeof mFilterThreshold);
    memset(mFilterPeakIndex, 0, sizeof mFilterPeakIndex);
    memset(mEst.earlyOutDropCounter, 0, sizeof mEst.earlyOutDropCounter);
    mScanActive = true;
    mScanStart = IspTimeCodeGet();
    memset(mGravity, 0, sizeof mGravity);
    memset(mTimeStamps, 0, sizeof mTimeStamps);
    mBlurMissMarker = -1;
    mBlurTimeoutScan = mBlurTimeoutEnd = mBlurWaiting = false;
    mBlurMissingSince = mBlurSyncStart = mBlurSyncStop = 0;
    memset(mBlurObjHistory, 0, sizeof mBlurObjHistory);
    memset(mBlurLens, 0, sizeof mBlurLens);
    memset(mBlurFrame, 0, sizeof mBlurFrame);
    memset(&mSteps, 0, sizeof mSteps);
    mSteps.minStep = 20, mSteps.midStep = 40, mSteps.maxStep = 60, mSteps.increment = 5, mSteps.cur = 20;
    mSteps.direction = 1, mSteps.counterLimit = 2;
    memset(&mBlurSteps, 0, sizeof mBlurSteps);
    mBlurSteps.step = 20;
    JitterState& j = mJitter;
    j.state = 0;
    j.startAtZero = j.startAt255 = j.continueFromJitter = j.skipNextStepUpdate = j.decided = false;
    j.step = 20, j.direction = 1;
    memset(j.positions, 0, sizeof j.positions);
    memset(j.slopes, 0, sizeof j.slopes);
    memset(j.voteSums, 0, sizeof j.voteSums);
    mParams.positionPercentile = 75;
    mParams.qualityPercentile = 75;
    // The whole array is cleared, not just the active windows' share, because entries are packed
    // by the scan's window count and another count would land on old values.
    if (mMatrixCombined) memset(mMatrixCombined, 0, kWindows * kScanEntries * sizeof(uint64_t));
    for (uint64_t* bank : mMatrixBank)
        if (bank) memset(bank, 0, kWindows * kScanEntries * sizeof(uint64_t));
    for (uint32_t* values : mMatrixValues)
        if (values) memset(values, 0, kWindows * kScanEntries * sizeof(uint32_t));
    ClearBlurTileHistories();
    ClearAFTileHistories();
}

// Row 0 of mScore is the combined score and rows 1 to kFilters are the filter banks. With classic
// statistics the bank rows keep the zeros of StartSingleAF. k must be below kScanEntries.
void CAFAFE::Measure(int k, bool newStats) {
    mScore[0][k] = mFrame.score[0];
    for (unsigned f = 1; f <= kFilters && newStats; ++f) mScore[f][k] = mFrame.score[f];
    const unsigned n = mActiveWindows;
    for (unsigned w = 0; w < n; ++w) {
        // Window w at position k is stored at w + n * k: with 9 windows, window 2 at position 3 is
        // entry 29. The estimators are given the same n, so the active window count must not
        // change during a scan.
        if (mMatrixCombined) mMatrixCombined[w + n * k] = mFrame.windowScore[0][w];
        for (unsigned b = 0; b < kFilters; ++b)
            if (mMatrixBank[b]) mMatrixBank[b][w + n * k] = mFrame.windowScore[b + 1][w];
        for (unsigned v = 0; v < 4 && newStats; ++v)
            if (mMatrixValues[v]) mMatrixValues[v][w + n * k] = mFrame.windowValue[v][w];
    }
    if (mTilesOn) StoreAFTiles(static_cast<unsigned>(k), mTileScores);
    mTimeStamps[k] = mInput.timeWord;
    _sVector3d g;
    if (CMotionService::instance && mCurIndex <= static_cast<int>(kGravitySamples) - 1 &&
        k < static_cast<int>(kGravitySamples) && CMotionService::instance->GetGravityByTs(0, &g, false) == 0)
        mGravity[0][k] = g.x, mGravity[1][k] = g.y, mGravity[2][k] = g.z;
}

// The combined early-out: enough falls below the last score, the last one
// under the threshold set at the peak.
void CAFAFE::UpdateWeightedSumModeDataPerFilter(int k) {
    // Only a strictly higher score makes a peak, so the first of equal scores keeps it and a score
    // of 0 never sets one.
    for (unsigned f = 0; f < kFilters; ++f) {
        const uint64_t s = mScore[f + 1][k];
        if (s <= mFilterPeak[f]) continue;
        mFilterBestPos[f] = mScanPos[k];
        mFilterPeakIndex[f] = static_cast<uint16_t>(k);
        mFilterPeak[f] = s;
        // Dividing first leaves more headroom but loses the remainder: a peak of 6463 with
        // mEarlyOut[3] at 48 gives 100 * 48 = 4800. A peak below 64 gives 0, which no score can
        // fall under.
        mFilterThreshold[f] = s / 64 * mEarlyOut[3];
    }
}

// Per filter bank: falls below its last score, the last under the bank's
// threshold; filters 3 (and 4) decide, the rest only reach the debug record.
bool CAFAFE::peakPredictTensorEarlyOut(int k, MatrixFocusDebug* dbg, bool useFilter4) {
    // The counters hold falls in a row, since an equal or higher score resets them. mFilterPrev
    // must still hold the previous position's scores here. Filters 3 and 4 are indices 2 and 3.
    bool out3 = false, out4 = false;
    for (unsigned f = 0; f < kFilters; ++f) {
        const uint64_t s = mScore[f + 1][k];
        uint8_t& c = mEst.earlyOutDropCounter[f];
        if (s < mFilterPrev[f]) {
            ++c;
            if (f == 2) ++mEarlyOutCounter;
            // With mEarlyOut[1] at 0, a peak at the first position cannot stop the scan, as
            // nothing was measured on its other side.
            const bool out = c >= mEarlyOut[2] && s < mFilterThreshold[f] && (mEarlyOut[1] || mFilterPeakIndex[f] != 0);
            if (dbg && out) dbg->earlyOutFlags[f] = 1;
            if (f == 2) out3 = out;
            if (f == 3) out4 = out;
        } else {
            c = 0;
            if (f == 2) mEarlyOutCounter = 0;
            if (dbg) dbg->earlyOutFlags[f] = 0;
        }
    }
    if (dbg)
        for (unsigned f = 0; f < kFilters; ++f) {
            dbg->earlyOutDropCounters[f] = mEst.earlyOutDropCounter[f];
            dbg->earlyOutTotals[f] = mFilterThreshold[f];
        }
    return out3 || (useFilter4 && out4);
}

bool CAFAFE::EarlyOut(int k, const ScanFlags& fl, bool matrix) {
    const bool newStats = fl.newStats;
    const unsigned n = mActiveWindows;
    if (matrix) {
        // Without the first bank the new statistics fall back to the combined scores, and without
        // those too there is no early-out. mEarlyOut[0] is not consulted on the matrix path.
        if (newStats && mMatrixBank[0]) {
            sFilterBankMatrixAFScores s{};
            for (unsigned b = 0; b < kFilters; ++b) s.bank[b] = mMatrixBank[b];
            return tensorFocusEarlyOut(mEst, s, n, mWindowWeight, n, k + 1, mParams, &mDebug, fl.curveStep);
        }
        return mMatrixCombined && matrixFocusEarlyOut(mMatrixCombined, n, mWindowWeight, n, k + 1, mParams);
    }
    if (!mEarlyOut[0] || mBestScanPos == 0) return false;
    if (newStats) return peakPredictTensorEarlyOut(k, &mDebug, fl.curveStep);
    const uint64_t s = mScore[0][k];
    if (s >= mPreMeasurement) {
        mEarlyOutCounter = 0;
        return false;
    }
    // With mEarlyOut[2] at 2 and mEarlyOut[3] at 56, the scores 3200, 6400, 6000, 5500 set a
    // threshold of 5600 at the peak. 6000 is the first fall but above it, 5500 the second and
    // below it, so the scan ends at index 3.
    ++mEarlyOutCounter;
    return mEarlyOutCounter >= mEarlyOut[2] && s < mEarlyOutThreshold && (mEarlyOut[1] || mPeakIndex != 0);
}

// The position kept here is replaced when an estimator runs, but is the final answer outside
// matrix mode when peak prediction is off and the focus mode is not 1.
void CAFAFE::Peak(int k, bool) {
    if (mScore[0][k] <= mPeakMeasurement) return;
    mBestScanPos = mScanPos[k];
    mPeakIndex = static_cast<uint16_t>(k);
    mPeakMeasurement = mScore[0][k];
    mEarlyOutThreshold = mPeakMeasurement / 64 * mEarlyOut[3];
}

// An adaptive scan runs to an end of the lens range: the wider bank set,
// with peaks at the scan's ends rejected. A restricted scan, over the
// search positions the filter set, takes every window's peak.
uint16_t CAFAFE::TensorEstimate(int k, const ScanFlags& f) {
    if (!mMatrixBank[0]) return 0;
    sFilterBankMatrixAFScores s{};
    for (unsigned b = 0; b < kFilters; ++b) s.bank[b] = mMatrixBank[b];
    const unsigned n = mActiveWindows;
    return tensorFocusLensPosition(mEst, s, n, mWindowWeight, n, mScanPos, k + 1, mParams, &mDebug, f.curveStep,
                                   f.restricted);
}

// The filter banks with the blur metric; blur data out of step with the
// scan, or no blur tiles, leaves the blur metrics out.
bool CAFAFE::BlurFallback(int k, unsigned* tiles) const {
    // One entry whose recorded lens position differs from the scan position is enough to leave the
    // blur metrics out, as the blur and contrast curves would no longer share their positions.
    bool fallback = mBlurTimeoutScan || mBlurTimeoutEnd;
    for (int i = 0; i <= k && !fallback; ++i) fallback = mBlurLens[i] != mScanPos[i];
    unsigned n = mBlurTileCount[mBlurObject & 3];
    if (n == 0) fallback = true, n = mActiveWindows;
    if (tiles) *tiles = n;
    return fallback;
}

uint16_t CAFAFE::HybridEstimate(int k, const ScanFlags& f) {
    if (!mMatrixBank[0]) return 0;
    unsigned n;
    const bool fallback = BlurFallback(k, &n);
    sFilterBankMatrixAFScores s{};
    for (unsigned b = 0; b < kFilters; ++b) s.bank[b] = mMatrixBank[b];
    return tensorFocusLensPositionHybrid(mEst, mBlurObject, BlurTileHistories(), s, mActiveWindows, mWindowWeight, n,
                                         mScanPos, k + 1, mParams, &mDebug, f.restricted, fallback);
}

// An answer from the face tiles is final, and a miss there returns 0 without trying the windows.
// Otherwise the single-window peak stands only if it lies in 1..255 and its quality met the floor;
// failing that, all windows are evaluated together.
uint16_t CAFAFE::WeightedSumEstimate(int k, const ScanFlags& f) {
    if (!f.newStats) return PeakPredict(mScore[0], mScanPos, k + 1);
    if (f.tiles && decideAFTile4FD(true)) {
        const sBlurMTileScores blur = BlurTileHistories();
        const bool fallback = f.blurM && BlurFallback(k, nullptr);
        const long r =
            FaceTileEstimate(mScanPos, k + 1, true, f.blurM ? &blur : nullptr, fallback, f.restricted, f.curveStep);
        return static_cast<uint16_t>(IsEstimate(r) ? r : 0);
    }
    sFilterBankScanPosAFScores s{};
    for (unsigned b = 0; b < kFilters; ++b) s.bank[b] = mScore[b + 1];
    const SingleWindowContext ctx{mFaceRegion != 0, mRestartOnWindowChange};
    const uint16_t r = tensorSingleWinFocusLensPos(mEst, s, mScanPos, k + 1, mParams, &mDebug, f.curveStep, ctx);
    if (r >= 1 && r <= 255 && !mEst.matrixModeUsedOverrideDefaultPosition) return r;
    return TensorEstimate(k, f);
}

// Turns the measurements at indices 0 to k into the final mBestScanPos. A single position or an
// instant focus has no curve to fit, so the position just measured is the result.
void CAFAFE::BestPosition(int k, const ScanFlags& f, bool matrix) {
    if (k == 0 || f.instant) {
        mBestScanPos = mScanPos[k];
        mMaxGravityAngle = 0;
        return;
    }
    const unsigned samples = k + 1 < static_cast<int>(kGravitySamples) ? k + 1 : kGravitySamples;
    mMaxGravityAngle = GetMaxGravityAngle(mGravity[0], mGravity[1], mGravity[2], samples);
    long r;
    if (matrix) {
        const unsigned n = mActiveWindows;
        r = !f.newStats ? (mMatrixCombined ? matrixFocusLensPosition(mEst, mMatrixCombined, n, mWindowWeight, n,
                                                                     mScanPos, k + 1, mParams, &mDebug)
                                           : 0)
            : f.blurM   ? HybridEstimate(k, f)
                        : TensorEstimate(k, f);
        if (f.vorlex) {
            sFilterBankMatrixAFScores s{};
            s.perWindow[0] = mMatrixValues[0];
            r = vorlexFocusLensPosition(s, n, n, mScanPos, k + 1);
        }
    } else if (mPeakPrediction || mFocusMode == 1) {
        // Matrix mode narrowed to a slave window or a face takes the
        // weighted-sum estimators, whatever the peak prediction says.
        r = WeightedSumEstimate(k, f);
    } else {
        // No estimator applies, so the highest-scoring position that Peak kept stands, and the
        // default position is not used.
        return;
    }
    if (f.newStats && !f.vorlex && mEst.matrixModeUsedOverrideDefaultPosition) {
        // The estimators count a curve whose top is the scan's end as no
        // peak, so a focus at or past the last position left only noise to
        // choose from, and the scan ended where it measured far less than
        // at its end: where the score fell from the end as far as a trusted
        // peak's would, the end's own fit is taken.
        sFilterBankScanPosAFScores s{};
        for (unsigned b = 0; b < kFilters; ++b) s.bank[b] = mScore[b + 1];
        const uint16_t end = tensorSingleWinEndPeak(s, mScanPos, k + 1, mParams.qualityFloor);
        if (IsEstimate(end)) {
            r = end;
            mEst.matrixModeUsedOverrideDefaultPosition = false;
        }
    }
    // A position outside 1..255 is no estimate, from every estimator.
    if (!IsEstimate(r)) {
        r = mParams.defaultPosition;
        mEst.matrixModeUsedOverrideDefaultPosition = true;
    }
    mBestScanPos = static_cast<uint16_t>(r);
}

// Called with -1 it only selects index 0. An adaptive scan also gets its next position, clamped to
// the lens range: 250 with a step of 20 upward gives 270, stored as 255, where MeasureAndEnd then
// ends the scan.
void CAFAFE::Advance(int k, bool curveStep) {
    mNextIndex = static_cast<int16_t>(k + 1);
    if (k < 0) return;
    if (curveStep && mScanActive && k + 1 < static_cast<int>(kScanEntries)) {
        const float next = static_cast<float>(mScanPos[k]) + static_cast<float>(mSteps.cur) * mSteps.direction;
        mScanPos[k + 1] = static_cast<uint16_t>(next < 0 ? 0 : next > 255 ? 255 : next);
    }
    // A scan going on from the jitter has its three entries already.
    if (static_cast<uint32_t>(k) < mHistoryCount) {
        mHistoryPos[k] = mScanPos[k];
        return;
    }
    if (mHistoryCount < kScanEntries) mHistoryPos[mHistoryCount] = mScanPos[k];
    ++mHistoryCount;
}

// The scan's first frame: an adaptive scan that would start at or run
// against an end of the lens range starts from that end instead.
void CAFAFE::FirstFrameDirection(const ScanFlags& f) {
    if (!f.curveStep || mJitter.decided) return;
    if (mScanPos[1] != mScanPos[0]) mSteps.direction = mScanPos[1] > mScanPos[0] ? 1 : -1;
    InitAdaptiveStepSizeParams(f.narrow);
    if (!f.newStats) return;
    JitterState& j = mJitter;
    // With a step of 20 the reach is 60: a start at 50 going down (50 < 60) is turned upward from
    // 0, and one at 200 going up (200 > 195) downward from 255. Starts at exactly 60 or 195 keep
    // their direction.
    const int reach = 3 * mSteps.cur;
    if (mScanPos[0] == 0 || (mSteps.direction < 0 && mScanPos[0] < reach)) {
        j.decided = j.startAtZero = true, j.startAt255 = j.continueFromJitter = false;
        mSteps.direction = 1;
        mBlurSteps.step = mInput.stepSizes[1] > 0 ? mInput.stepSizes[1] : 1;
        InitScanAfterJitter(f.narrow, f.blurM);
    } else if (mSteps.direction > 0 && mScanPos[0] > 255 - reach) {
        j.decided = j.startAt255 = true, j.startAtZero = false;
        mSteps.direction = -1;
        mBlurSteps.step = mInput.stepSizes[1] > 0 ? mInput.stepSizes[1] : 1;
        InitScanAfterJitter(f.narrow, f.blurM);
    }
}

// The order matters: the peak and threshold are updated first, the early-out then compares with
// the previous position's scores, and only at the end do the current scores replace those. Saved
// earlier, a score would be compared with itself and never count as a fall.
bool CAFAFE::MeasureAndEnd(int k, int blurIndex, const ScanFlags& f, bool matrix) {
    // skipNextStepUpdate holds for one call, in which the position is neither measured again nor
    // used to change the step.
    const bool carried = f.jitterAF && f.curveStep && mJitter.skipNextStepUpdate;
    if (!carried) {
        Measure(k, f.newStats);
        if (f.blurM) UpdateOneShotBlurMScanData(blurIndex >= 0 ? blurIndex : k);
    }
    if (matrix) {
        mBestScanPos = mScanPos[k];
        mPeakIndex = static_cast<uint16_t>(k);
    } else {
        Peak(k, f.newStats);
        if (f.newStats) UpdateWeightedSumModeDataPerFilter(k);
    }
    const bool early = EarlyOut(k, f, matrix);
    bool end;
    if (f.curveStep) {
        if (carried) mJitter.skipNextStepUpdate = false;
        else GetStepSizeFromFocusCurve(k);
        // Going down, once the lens is at or below tensorPositions[4], the step becomes
        // stepSizes[1], but at least 1, since a step of 0 would leave the scan at the same
        // position.
        if (mSteps.direction < 0 && !f.narrow && mInput.lensPosition <= mParams.tensorPositions[4])
            mSteps.cur = static_cast<int16_t>(mInput.stepSizes[1] > 0 ? mInput.stepSizes[1] : 1);
        // k > 4 asks for at least six positions before an adaptive scan may stop early; otherwise
        // it runs on to 0 or 255. A vorlex scan ignores the early-out.
        end = (early && k > 4 && !f.vorlex) || (mScanPos[k] == 0 && mSteps.direction < 0) ||
              (mScanPos[k] == 255 && mSteps.direction > 0);
    } else {
        end = (early && !f.vorlex) || k + 1 >= mNumScanPositions;
    }
    mPreMeasurement = mScore[0][k];
    for (unsigned b = 0; b < kFilters && f.newStats; ++b) mFilterPrev[b] = mScore[b + 1][k];
    return end;
}

// Takes one frame through request, jitter, measurement and end. Without mHistory only the instant
// flag and the direction hint are kept, and the other flags take their defaults.
void CAFAFE::ProcessSingleAF(const ScanFlags& flags) {
    ScanFlags f = flags;
    if (!mHistory) {
        f = ScanFlags{};
        f.instant = flags.instant, f.directionHint = flags.directionHint;
    }
    if (f.restricted) {
        f.curveStep = f.jitterAF = false;
        f.blurM = f.blurM && mNumScanPositions != 1 && !f.instant;
    }
    mTilesOn = f.tiles && f.newStats;
    if (mOneShotState == kOneShotRequested) {
        TakeWindowSnapshot();
        mRestartedOnce = false;
        mEst.matrixModeWindowID = -1;
        EnterScan(f);
    } else {
        // mRestartedOnce allows one restart per request, so windows that keep changing cannot
        // restart the scan again and again.
        if (!mRestartedOnce && mRestartOnWindowChange && WindowChanged()) {
            TakeWindowSnapshot();
            mRestartedOnce = true;
            RestartSingleAF(true, f);
        }
        // The scan ended last frame: the lens is at its result now.
        if (mOneShotState == kOneShotFinished) {
            StoreLastFocus(f.newStats, mBestScanPos);
            mOneShotState = kOneShotFocused;
            mScanStop = IspTimeCodeGet();
        }
    }
    if (!mScanActive) return;
    if (f.curveStep && f.jitterAF && mOneShotState == kOneShotJitter) {
        JitterFrame(f);
        if (mOneShotState != kOneShotScanning) return;
    }
    const int k = mNextIndex;
    mCurIndex = static_cast<int16_t>(k);
    if (k < 0) {
        FirstFrameDirection(f);
        Advance(k, f.curveStep);
        return;
    }
    int blurIndex = k;
    if (f.blurM) {
        if (mBlur) ProcessBlurMTileStats();
        blurIndex = BlurScanIndex(k);
        // The lens stays and the position is measured again next frame.
        if (blurIndex < 0 && BlurMissing(k)) return;
    }
    const bool matrix = MatrixMode();
    // A frame in kOneShotBlurWait goes to the end step whatever its own scores say. MeasureAndEnd
    // stands first in the condition below so that it still runs on such a frame.
    const bool waiting = mOneShotState == kOneShotBlurWait;
    // The last index ends the scan, whatever the host set.
    if (MeasureAndEnd(k, blurIndex, f, matrix) || waiting || k + 1 >= static_cast<int>(kScanEntries)) {
        // Returning here leaves the scan active and the index unmoved, so the same position is
        // handled again next frame.
        if (f.blurM && !BlurEndWait(k, blurIndex)) return;
        // Cleared before Advance, which would otherwise add a further position to an adaptive
        // scan. The state is finished in this frame and becomes focused in the next.
        mScanActive = false;
        mBlurWaiting = false;
        mOneShotState = kOneShotFinished;
        BestPosition(k, f, matrix);
    }
    Advance(k, f.curveStep);
}

}  // namespace af
