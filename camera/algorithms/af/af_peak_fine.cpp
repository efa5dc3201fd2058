// Peak tracking's fine phase: one step a frame along the curve, its history
// of the last 65 steps, the end once past the peak, the peak estimate and
// the range limits.
#include <string.h>

#include "camera/algorithms/af/af_core.h"
#include "camera/algorithms/af/af_curve.h"

namespace af {
namespace {

constexpr unsigned kGroup = PeakTrackingState::kGroup, kLast = PeakTrackingState::kSteps - 1;

uint16_t Clamp(long v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
// A step above 255 counts as 256, which leaves the range from any position in it and keeps the
// product with the direction small.
long Step(uint32_t s) { return s < 256 ? static_cast<long>(s) : 256; }

}  // namespace

// Writes slot k of the histories, one frame per slot, where entry 0 of the scores and windows is
// the combined value and entry b + 1 belongs to filter b. The caller stores the position and the
// count itself.
void CAFAFE::PtRecordStep(unsigned k, const PeakTrackingScores& cur, const uint64_t windows[kFilters + 1][kWindows],
                          const float gravity[3], const double tiles[4][4][16],
                          const uint64_t afTiles[kFilters][4][16]) {
    PeakTrackingState& p = mPt;
    if (k > kLast) return;
    StoreBlurTiles(k, tiles);
    StoreAFTiles(k, afTiles);
    p.historyScores[k] = cur.score[0];
    for (unsigned b = 0; b < kFilters; ++b) p.hill.bank[b][k] = cur.score[b + 1];
    for (unsigned m = 0; m < 4; ++m) p.hillBlur[m][k] = cur.blur[m];
    for (unsigned a = 0; a < 3; ++a) mGravity[a][k] = gravity[a];
    const unsigned n = mActiveWindows;
    for (unsigned w = 0; w < n; ++w) {
        // The matrices hold one run of n windows per step, so with 5 active windows, window 2 of
        // step 3 lands at 2 + 5 * 3 = 17. The active window count has to stay the same while a
        // history is in use, or old and new steps would be laid out differently.
        if (mMatrixCombined) mMatrixCombined[w + n * k] = windows[0][w];
        for (unsigned b = 0; b < kFilters; ++b)
            if (mMatrixBank[b]) mMatrixBank[b][w + n * k] = windows[b + 1][w];
    }
}

// The frame's AF-tile scores where the tracking uses them, else none.
const uint64_t (*CAFAFE::FrameAFTiles(const PeakTrackingFlags& f) const)[4][16] {
    static constexpr uint64_t kNoTiles[kFilters][4][16] = {};
    return f.tiles ? mTileScores : kNoTiles;
}

// Drops the oldest step and moves the other 64 down one slot. The last slot still holds its old
// values afterwards, so PtFine must record the new step and its position there.
void CAFAFE::PtShiftHistory() {
    PeakTrackingState& p = mPt;
    auto down = [](auto* a) { memmove(a, a + 1, kLast * sizeof a[0]); };
    down(p.historyScores);
    down(p.historyPositions);
    for (auto& bank : p.hill.bank) down(bank);
    for (auto& values : p.hillBlur) down(values);
    for (auto& axis : mGravity) down(axis);
    const unsigned n = mActiveWindows;
    if (mMatrixCombined) memmove(mMatrixCombined, mMatrixCombined + n, n * kLast * sizeof(uint64_t));
    for (uint64_t* bank : mMatrixBank)
        if (bank) memmove(bank, bank + n, n * kLast * sizeof(uint64_t));
    for (double* h : mBlurTileHistory)
        if (h) memmove(h, h + kTileStride, kTileStride * kLast * sizeof(double));
    for (uint64_t* h : mTileHistory)
        if (h) memmove(h, h + kTileStride, kTileStride * kLast * sizeof(uint64_t));
}

// The three-point curves start from the measurements before the newest
// (as many as there are), spaced a step apart in front where there are
// none; the newest then takes the first adaptive step without hints.
void CAFAFE::PtSeedCurves(const PeakTrackingFlags& f, const PeakTrackingScores& newest, uint16_t newestPos,
                          const PeakTrackingScores* older, const uint16_t* olderPos, unsigned n) {
    PeakTrackingState& p = mPt;
    PeakTrackingScores pts[2];
    int32_t pos[3];
    pos[2] = newestPos;
    // Signed, because invented positions may lie outside the range: a newest position of 0 going
    // up by 10 gets -10 and -20 in front of it.
    const int32_t gap = p.direction * static_cast<int32_t>(Step(p.step));
    // With nothing older the newest scores stand in, and a single older measurement fills both
    // points, so the missing part of the curve is flat.
    pts[1] = n >= 1 ? older[n - 1] : newest;
    pos[1] = n >= 1 ? olderPos[n - 1] : pos[2] - gap;
    pts[0] = n >= 2 ? older[n - 2] : pts[1];
    pos[0] = n >= 2 ? olderPos[n - 2] : pos[1] - gap;
    AdaptiveSteps& s = mSteps;
    BlurSteps& b = mBlurSteps;
    for (int i = 0; i < 2; ++i) {
        s.curveA[i + 1] = static_cast<double>(pts[i].score[3]), s.curveB[i + 1] = static_cast<double>(pts[i].score[4]);
        s.pos[i + 1] = pos[i];
        b.curveV1[i + 1] = pts[i].blur[1], b.curveV0[i + 1] = pts[i].blur[0];
        b.curveDiff[i + 1] = pts[i].blur[3] - pts[i].blur[2], b.pos[i + 1] = pos[i];
    }
    s.cur = static_cast<int16_t>(Step(p.step));
    b.step = s.cur;
    p.fineSteps = 0;
    PtAdaptiveStep(f, newest, newestPos, true);
}

// Feeds one measurement to the curve in use, the blur one or that of filters 3 and 4, and takes
// the next step from it.
void CAFAFE::PtAdaptiveStep(const PeakTrackingFlags& f, const PeakTrackingScores& cur, uint16_t pos, bool first) {
    PeakTrackingState& p = mPt;
    // PtStartFine's clear sets fineSteps back to 0 after the seeding, so hints begin with the
    // third PtFine frame, when the count has reached 2.
    const bool hints = !first && p.fineSteps > 1;
    const int k = static_cast<int>(p.fineSteps < 64 ? p.fineSteps : 64);
    if (f.blurM) {
        BlurCurveStep(cur.blur, pos, first, k, hints);
        // A zero step would hold the lens still, and a negative one would turn into a huge
        // unsigned value.
        p.step = static_cast<uint32_t>(mBlurSteps.step > 0 ? mBlurSteps.step : 1);
    } else {
        // The rule's index conditions do not apply here: the hints decide.
        FocusCurveStep(cur.score[3], cur.score[4], pos, first, 3, hints);
        p.step = static_cast<uint32_t>(mSteps.cur > 0 ? mSteps.cur : 1);
    }
    ++p.fineSteps;
}

// Opens the fine history either by replaying the group's recorded measurements or with this
// frame's alone, then moves the lens one step on. PtFine appends from there.
void CAFAFE::PtStartFine(const PeakTrackingFlags& f, const PeakTrackingScores& cur) {
    PeakTrackingState& p = mPt;
    const bool fromGroup = p.state == kPtFineFromGroup;
    const unsigned count = fromGroup ? (p.groupCount < kGroup ? p.groupCount : kGroup) : 1;
    if (!f.newPeakTracking) {
        p.fineStep = PeakTrackingFineStepCap(mSpeedTable, p.fineStep, f.newStats, mInput.lensStepMicrons);
        p.step = PtReducedStep(f, p.fineStep);
    } else if (fromGroup) {
        PtSeedCurves(f, p.group[count - 1], p.groupPositions[count - 1], p.group, p.groupPositions, count - 1);
    } else {
        PtSeedCurves(f, cur, mBestScanPos, nullptr, nullptr, 0);
    }
    ClearPeakTrackingHistories();
    if (fromGroup) {
        for (unsigned k = 0; k < count; ++k) {
            const float g[3] = {p.groupGravity[0][k], p.groupGravity[1][k], p.groupGravity[2][k]};
            PtRecordStep(k, p.group[k], p.groupWindows[k], g, p.groupBlurTiles[k], p.groupAFTiles[k]);
            p.historyPositions[k] = p.groupPositions[k];
        }
        // groupMax spans the rounds since the last start or turn, so this peak may be older than
        // the replayed measurements.
        p.peak = p.groupMax;
    } else {
        float g[3] = {};
        GravityNow(g);
        PtRecordStep(0, cur, mFrame.windowScore, g, mBlurTiles, FrameAFTiles(f));
        p.historyPositions[0] = mBestScanPos;
        // A fresh start at a range end: the group's peak lies elsewhere.
        p.peak = cur;
    }
    p.historyCount = count;
    p.lastPos = mBestScanPos;
    p.state = kPtFine;
    mBestScanPos = Clamp(long{mBestScanPos} + Step(p.step) * p.direction);
}

// One fine frame: choose the step, record the measurement with the position held before the move,
// then finish, give up or move on. Recording comes before the finish test so that the estimate in
// PtFinish includes this frame.
void CAFAFE::PtFine(const PeakTrackingFlags& f, const PeakTrackingScores& cur) {
    PeakTrackingState& p = mPt;
    if (!f.newPeakTracking) {
        // p.prev is the measurement PtEndFrame kept last. A change above 6 percent cuts the step
        // by a fifth, down to a floor of 6: 20 goes to 16, 12, 9 and 7, and the 5 after that
        // becomes 6.
        if (PeakTrackingPercent(cur.score[0], p.prev.score[0]) > 6) p.fineStep = p.fineStep * 4 / 5;
        if (p.fineStep <= 5) p.fineStep = 6;
        p.step = p.fineStep;
    } else {
        PtAdaptiveStep(f, cur, mBestScanPos, false);
    }
    unsigned k = p.historyCount;
    // Once 65 steps are recorded the count stays there, and slot 64 is reused after the shift.
    if (k > kLast) {
        PtShiftHistory();
        k = kLast;
    } else {
        ++p.historyCount;
    }
    float g[3] = {};
    GravityNow(g);
    PtRecordStep(k, cur, mFrame.windowScore, g, mBlurTiles, FrameAFTiles(f));
    p.historyPositions[k] = mBestScanPos;
    bool hint = false;
    if (!f.newPeakTracking && f.returnToLast) {
        p.targetPos = Clamp(mLastFocus.position);
        p.state = kPtFinalMove;
        PtBoundedMove();
        return;
    }
    if (f.newPeakTracking) {
        bool early = false;
        if (f.blurM) {
            const unsigned o = mBlurObject & 3;
            early = tensorBlurMSharpnessEarlyOut(mEst, o, BlurTileHistories(), mWindowWeight, mBlurTileCount[o],
                                                 p.historyCount, mParams, &mDebug);
        } else if (mMatrixBank[0]) {
            sFilterBankMatrixAFScores s{};
            for (unsigned b = 0; b < kFilters; ++b) s.bank[b] = mMatrixBank[b];
            const unsigned n = mActiveWindows;
            early = tensorFocusEarlyOut(mEst, s, n, mWindowWeight, n, p.historyCount, mParams, &mDebug, true);
        }
        const bool passed = f.blurM ? mBlurSteps.peakPassed && p.fineSteps > 3 : mPtHints[1];
        // A hint does not end a history of four steps or fewer. A start from three group steps has
        // five recorded on the second PtFine frame, a start from a single one on the fourth.
        hint = (early || passed) && p.historyCount > 4;
        if (p.boundaryHits > 2) {
            PtReturnToLast();
            return;
        }
    }
    const bool newPeak = f.blurM ? cur.blur[0] > p.peak.blur[0] : cur.score[0] > p.peak.score[0];
    if (newPeak) {
        p.peak = cur;
        p.lastPos = mBestScanPos;
    } else {
        // In the new tracking a hint ends the phase only on a frame that sets no new peak. The
        // score's percentage is truncated, so against a peak of 1000 a score of 961 gives 3 and
        // goes on, while 960 gives 4 and finishes.
        bool finish;
        if (f.newPeakTracking) finish = hint;
        else if (f.blurM) finish = PeakTrackingPercent(cur.blur[0], p.peak.blur[0]) >= 4;
        else finish = PeakTrackingPercent(cur.score[0], p.peak.score[0]) > 3;
        if (finish) {
            PtFinish(f);
            return;
        }
    }
    uint32_t state = p.state;
    // The next position is passed unclamped so that the check can see it leave the range. What
    // comes back is a position to take at once or, with kPtFinalMove, a target to approach in
    // bounded steps.
    const int16_t r = CheckForPeakTrackingLimits(f, static_cast<int>(mBestScanPos + p.direction * Step(p.step)),
                                                 p.historyCount, &p.direction, &state);
    p.state = state;
    if (state == kPtFinalMove) {
        p.targetPos = static_cast<uint16_t>(r);
        PtBoundedMove();
    } else {
        mBestScanPos = static_cast<uint16_t>(r);
    }
}

long CAFAFE::BlurEstimate(unsigned object, unsigned steps, const SingleWindowContext& ctx) {
    return tensorFocusLensPositionBlurM(mEst, static_cast<uint16_t>(object), BlurTileHistories(), mWindowWeight,
                                        mBlurTileCount[object & 3], mPt.historyPositions, steps, mParams, &mDebug, ctx);
}

// The state is set before the move because PtBoundedMove reports arrival only from kPtFinalMove.
// The estimate is taken before the move because it may fall back on the present position.
void CAFAFE::PtFinish(const PeakTrackingFlags& f) {
    mPt.state = kPtFinalMove;
    mPt.targetPos = PtEstimate(f);
    PtBoundedMove();
}

// Passes a position within the range through. From 250 a step of 10 gives 260: with one or two
// steps recorded the tracking restarts at 255 heading down, with more it ends at the estimate.
int16_t CAFAFE::CheckForPeakTrackingLimits(const PeakTrackingFlags& f, int nextPos, unsigned count, int16_t* direction,
                                           uint32_t* state) {
    if (nextPos >= 0 && nextPos <= 255) return static_cast<int16_t>(nextPos);
    if (count <= 2) {
        // The fine phase left the range at once: it starts again from that end.
        *direction = nextPos < 0 ? 1 : -1;
        *state = kPtFineHere;
        return nextPos < 0 ? 0 : 255;
    }
    *state = kPtFinalMove;
    return static_cast<int16_t>(PtEstimate(f));
}

// The estimate over the fine phase's history; no estimate (outside 1..255,
// from any estimator) leaves the lens where the phase ended.
uint16_t CAFAFE::PtEstimate(const PeakTrackingFlags& f) {
    PeakTrackingState& p = mPt;
    const unsigned n = p.historyCount < PeakTrackingState::kSteps ? p.historyCount : PeakTrackingState::kSteps;
    const SingleWindowContext ctx{mFaceRegion != 0, mRestartOnWindowChange};
    long r = 0;
    if (!f.newStats) {
        r = PeakPredict(p.historyScores, p.historyPositions, static_cast<int>(n));
    } else if (!f.newPeakTracking) {
        r = tensorSingleWinFocusLensPosPeakTracking(mEst, p.hill, p.historyPositions, n, mParams, &mDebug, false, ctx);
    } else if (!f.blurM && f.tiles && decideAFTile4FD(true)) {
        r = FaceTileEstimate(p.historyPositions, n, false, nullptr, false, false, true);
    } else if (!f.blurM) {
        r = tensorSingleWinFocusLensPosPeakTracking(mEst, p.hill, p.historyPositions, n, mParams, &mDebug, true, ctx);
        // The matrix estimate replaces a missing result, and also one for which the override flag
        // is set.
        if ((!IsEstimate(r) || mEst.matrixModeUsedOverrideDefaultPosition) && mMatrixBank[0]) {
            sFilterBankMatrixAFScores s{};
            for (unsigned b = 0; b < kFilters; ++b) s.bank[b] = mMatrixBank[b];
            const unsigned w = mActiveWindows;
            r = tensorFocusLensPosition(mEst, s, w, mWindowWeight, w, p.historyPositions, n, mParams, &mDebug, true,
                                        false);
        }
    } else {
        r = BlurEstimate(mBlurObject & 3, n, ctx);
        // The face's estimate with the whole scene's, where both are one.
        if ((mBlurObject & 3) == 1) {
            // Two valid estimates are averaged and truncated, 120 and 131 giving 125; if one is
            // missing the other stands alone.
            const long whole = BlurEstimate(0, n, ctx);
            if (!IsEstimate(r)) r = whole;
            else if (IsEstimate(whole)) r = static_cast<long>((static_cast<float>(r) + static_cast<float>(whole)) / 2);
        }
    }
    mMaxGravityAngle = GetMaxGravityAngle(mGravity[0], mGravity[1], mGravity[2], n);
    return IsEstimate(r) ? static_cast<uint16_t>(r) : mBestScanPos;
}

}  // namespace af
