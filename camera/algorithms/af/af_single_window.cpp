// The single-window tensor estimators: per filter bank one curve, the bank
// with the clearest peak chosen and its peak taken, with a verdict on
// whether that peak is clear enough to trust.
#include <string.h>

#include "camera/algorithms/af/af_curve.h"
#include "camera/algorithms/af/af_estimators.h"

namespace af {
namespace {

// Banks 4 and 5 are left out: their quality stays 0 and they are never chosen.
constexpr unsigned kEvaluated[] = {0, 1, 2, 3, 6, 7, 8, 9};

struct BankCurves {
    const uint64_t* bank[kFilters];
    unsigned long steps;
};

// Rates each evaluated bank's curve; a missing bank, an empty curve or a negative rating gives 0.
// c.steps must not exceed kScanEntries, the size of the local copy, which both callers see to by
// clamping.
void Qualities(const BankCurves& c, const uint16_t* pos, bool endRejection, uint64_t quality[kFilters]) {
    for (unsigned b = 0; b < kFilters; ++b) quality[b] = 0;
    const int16_t n = static_cast<int16_t>(c.steps);
    for (unsigned b : kEvaluated) {
        if (!c.bank[b] || n <= 0) continue;
        uint64_t curve[kScanEntries];
        // focusCurvePeakQuality works on a copy, so the measured scores stay intact for the peak
        // fits that follow.
        memcpy(curve, c.bank[b], c.steps * sizeof curve[0]);
        const int q = focusCurvePeakQuality(curve, n);
        quality[b] = q > 0 ? static_cast<uint64_t>(q) : 0;
        // A peak on the first or last position may be only the edge of a curve still rising
        // outside the scan. Over positions 100 to 200, a peak at 200 sets the bank's quality to 0.
        if (endRejection) {
            const int peak = PeakPredictGauss(c.bank[b], pos, n);
            if (peak == pos[0] || peak == pos[n - 1]) quality[b] = 0;
        }
    }
}

// Ties go to the lower bank, and bank 0 is returned when all qualities are 0.
unsigned Largest(const uint64_t quality[kFilters], bool firstFourOnly) {
    unsigned best = 0;
    for (unsigned b : kEvaluated)
        if ((!firstFourOnly || b < 4) && quality[b] > quality[best]) best = b;
    return best;
}

// Returns the chosen bank's peak even when its quality is too low: the verdict goes into
// matrixModeUsedOverrideDefaultPosition, which the caller must check. A quality equal to the floor
// is still trusted.
uint16_t Finish(AFEstimatorState& st, const BankCurves& c, const uint16_t* pos, const uint64_t quality[kFilters],
                unsigned best, const MatrixFocusParameters& p, const SingleWindowContext& ctx,
                MatrixFocusDebug* debug) {
    const uint64_t drop = p.windowValidityDrop;
    // The drop is squared to compare with the quality: a drop of 10 needs a quality above 100. The
    // result only reaches the debug record.
    const bool valid = quality[best] > drop * drop;
    const int peak = c.steps > 0 && c.bank[best] ? PeakPredictGauss(c.bank[best], pos, static_cast<int>(c.steps)) : 0;
    // Every estimator's result outside the lens range is no estimate.
    const uint16_t r = peak >= 1 && peak <= 255 ? static_cast<uint16_t>(peak) : 0;
    const bool alt = (p.altFloorEnable || ctx.faceRegion) && p.configLux < 4 && !ctx.restartOnWindowChange;
    const float floor = alt ? p.altQualityFloor : p.qualityFloor;
    st.matrixModeUsedOverrideDefaultPosition = floor > static_cast<float>(quality[best]);
    if (!debug) return r;
    debug->finalPosition = static_cast<int16_t>(r);
    debug->windowValid[0] = valid;
    debug->windowBestBank[0] = best;
    for (unsigned b = 0; b < kFilters; ++b) debug->bankQuality[b][0] = static_cast<double>(quality[b]);
    debug->blurWindowValues[0][0] = debug->blurWindowValues[1][0] = debug->blurWindowValues[3][0] = 0;
    return r;
}

}  // namespace

uint16_t tensorSingleWinFocusLensPos(AFEstimatorState& st, const sFilterBankScanPosAFScores& scores,
                                     const uint16_t* positions, unsigned long positionCount,
                                     const MatrixFocusParameters& params, MatrixFocusDebug* debug, bool wideBankSet,
                                     const SingleWindowContext& ctx) {
    if (debug) debug->estimatorKind = 1;
    BankCurves c{};
    for (unsigned b = 0; b < kFilters; ++b) c.bank[b] = scores.bank[b];
    // Missing positions count as an empty scan, which ends in position 0.
    c.steps = positions ? (positionCount < kScanEntries ? positionCount : kScanEntries) : 0;
    uint64_t quality[kFilters];
    Qualities(c, positions, wideBankSet, quality);
    unsigned best;
    // A limited set means banks 0 to 3 for a wide scan and only 2 or 3 for a narrow one, where
    // bank 2 wins a tie.
    if (!params.limitBankSet) best = Largest(quality, false);
    else if (wideBankSet) best = Largest(quality, true);
    else best = quality[3] > quality[2] ? 3 : 2;
    return Finish(st, c, positions, quality, best, params, ctx, debug);
}

// Takes the best fit at the scan's end over the evaluated banks. It returns 0 when no bank has
// one, when the position is outside 1..255 or when the quality is below the floor.
uint16_t tensorSingleWinEndPeak(const sFilterBankScanPosAFScores& scores, const uint16_t* positions,
                                unsigned long positionCount, float qualityFloor) {
    const int n = positionCount < kScanEntries ? static_cast<int>(positionCount) : static_cast<int>(kScanEntries);
    if (!positions) return 0;
    int best = -1;
    float most = 0;
    for (unsigned b : kEvaluated) {
        if (!scores.bank[b]) continue;
        float q;
        const int end = PeakPredictGaussAtEnd(scores.bank[b], positions, n, &q);
        // The test of end comes first because q is only relied on when a fit was found.
        if (end >= 0 && q > most) best = end, most = q;
    }
    return best >= 1 && best <= 255 && most >= qualityFloor ? static_cast<uint16_t>(best) : 0;
}

uint16_t tensorSingleWinFocusLensPosPeakTracking(AFEstimatorState& st,
                                                 const sFilterBankHillTrackAFScoresPerFilter& scores,
                                                 const uint16_t* positions, unsigned long positionCount,
                                                 const MatrixFocusParameters& params, MatrixFocusDebug* debug,
                                                 bool wideBankSet, const SingleWindowContext& ctx) {
    if (debug) debug->estimatorKind = 2;
    BankCurves c{};
    for (unsigned b = 0; b < kFilters; ++b) c.bank[b] = scores.bank[b];
    const unsigned long most = sFilterBankHillTrackAFScoresPerFilter::kSteps;
    c.steps = positions ? (positionCount < most ? positionCount : most) : 0;
    uint64_t quality[kFilters];
    Qualities(c, positions, wideBankSet, quality);
    // Unlike the one-shot estimator, tracking keeps to the limited banks whatever limitBankSet
    // says.
    const unsigned best = wideBankSet ? Largest(quality, true) : quality[3] > quality[2] ? 3 : 2;
    return Finish(st, c, positions, quality, best, params, ctx, debug);
}

}  // namespace af
