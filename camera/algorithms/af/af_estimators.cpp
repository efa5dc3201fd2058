/*
 * Turns a scan's scores, one row per lens position, into a lens position, and tells from the same
 * rows whether the scan can stop early. The tensor estimators judge each window's curve per filter
 * bank, keep its best bank and Gaussian peak, rank the windows by quality and use the confident
 * ones, or a percentile over all peaks if none stand out. The matrix estimator has one bank: it
 * drops flat curves and takes the weighted percentile of the remaining peaks. Besides the return
 * value, results go to the caller's AFEstimatorState and an optional debug record.
 */
#include "camera/algorithms/af/af_estimators.h"

#include <math.h>
#include <string.h>

#include "camera/algorithms/af/af_curve.h"
#include "camera/algorithms/af/af_tensor_select.h"

namespace af {
namespace {

// Banks 4 and 5 are not judged for windows. Their quality stays at the initial 0, so BestBank
// cannot prefer them to a bank with a real peak.
constexpr unsigned kTensorBanks[] = {0, 1, 2, 3, 6, 7, 8, 9};

// Carries the window's index along, since sorting by quality breaks the link between place and
// window.
struct sTensorWindowCandidate {
    uint64_t window, bank, peak, quality;
};

// The zero initialisers matter: banks that are not judged and windows beyond the count are read
// later and must count as quality 0.
struct TensorWindows {
    uint64_t quality[kFilters][kWindows] = {};
    uint32_t bestBank[kWindows] = {};
    uint64_t bestQuality[kWindows] = {};
    uint8_t valid[kWindows] = {};
    uint16_t peak[kWindows] = {};
};

// Picks one window's column out of the rows. `out` must hold `steps` values, which the caller
// ensures by clipping to kScanEntries.
void Curve(const uint64_t* matrix, unsigned long stride, unsigned w, unsigned long steps, uint64_t* out) {
    for (unsigned long p = 0; p < steps; ++p) out[p] = matrix[p * stride + w];
}

// Where a window's (or tile's) bank scores lie: entry p x stride + w x step
// + offset of each bank, and the banks whose curves are judged.
struct BankSource {
    const uint64_t* const* bank;
    unsigned long stride, step, offset;
    const unsigned* banks;
    unsigned bankCount;
    void Curve(unsigned b, unsigned w, unsigned long steps, uint64_t* out) const {
        // A bank without scores yields a curve of zeros. For tiles, step is the number of objects
        // and offset the object: with four objects, tile 3 of object 2 is column 14.
        for (unsigned long p = 0; p < steps; ++p) out[p] = bank[b] ? bank[b][p * stride + w * step + offset] : 0;
    }
};

constexpr unsigned kTileBanks[] = {0, 1, 2, 3};

// The limited set compares banks 2 and 3 only, the limited set with `wide` banks 0 to 3, and the
// unlimited one all banks. Comparisons are strict, so a tie goes to the lower bank.
unsigned BestBank(const TensorWindows& t, unsigned w, bool limit, bool wide) {
    if (limit && !wide) return t.quality[3][w] > t.quality[2][w] ? 3 : 2;
    const unsigned last = limit ? 3 : kFilters - 1;
    unsigned best = 0;
    for (unsigned b = 1; b <= last; ++b)
        if (t.quality[b][w] > t.quality[best][w]) best = b;
    return best;
}

void Qualities(TensorWindows& t, const BankSource& s, unsigned long windows, const uint16_t* pos, unsigned long steps,
               const MatrixFocusParameters& prm, bool wide) {
    uint64_t curve[kScanEntries];
    const int n = static_cast<int>(steps);
    for (unsigned w = 0; w < windows; ++w) {
        for (unsigned i = 0; i < s.bankCount; ++i) {
            const unsigned b = s.banks[i];
            s.Curve(b, w, steps, curve);
            t.quality[b][w] = static_cast<uint64_t>(focusCurvePeakQuality(curve, static_cast<int16_t>(n)));
            // The end check below belongs to the wide set. Leaving at n == 0 also keeps pos[0] and
            // pos[n - 1] from being read for an empty scan.
            if (!wide || n == 0) continue;
            // Fetched again because the quality check smoothed the curve in place, and the
            // predictor is to see the measured scores.
            s.Curve(b, w, steps, curve);
            const int peak = PeakPredictGauss(curve, pos, n);
            // A peak exactly on the first or last scanned position may be just the edge of a rise
            // that goes on outside the scan, so this bank loses its quality for the window.
            if (peak == pos[0] || peak == pos[n - 1]) t.quality[b][w] = 0;
        }
        const unsigned b = BestBank(t, w, prm.limitBankSet, wide);
        t.bestBank[w] = b;
        t.bestQuality[w] = t.quality[b][w];
        // The quality is compared with the drop squared: a drop of 20 needs more than 400. The
        // flag only goes to the debug record; the ranking uses the quality itself.
        t.valid[w] = t.bestQuality[w] > uint64_t{prm.windowValidityDrop} * prm.windowValidityDrop;
        s.Curve(b, w, steps, curve);
        // A result of -1 becomes 65535 in 16 bits, which is still outside 1..255, so
        // PeakPercentile leaves it out.
        t.peak[w] = static_cast<uint16_t>(PeakPredictGauss(curve, pos, n));
    }
}

// Percentile of the peaks in 1..255, sorted descending; none gives 0.
// -1 when the percentile fails.
long PeakPercentile(const sTensorWindowCandidate* c, unsigned n, uint16_t percent) {
    uint64_t peaks[kWindows];
    for (unsigned i = 0; i < n; ++i) peaks[i] = c[i].peak;
    ExchangeSortDescending(peaks, n, [](uint64_t v) { return v; });
    uint64_t kept[kWindows];
    unsigned m = 0;
    for (unsigned i = 0; i < n; ++i)
        if (IsEstimate(static_cast<long>(peaks[i]))) kept[m++] = peaks[i];
    // Keeps computePercentile from getting an empty list; the single 0 then comes back as the
    // result.
    if (m == 0) kept[m++] = 0;
    const float p = computePercentile(kept, m, percent);
    if (p == -1.0f) return -1;
    return lroundf(p);
}

long AllWindows(AFEstimatorState& st, const sTensorWindowCandidate* ranked, unsigned n,
                const MatrixFocusParameters& prm) {
    // Set even if the percentile succeeds: the flag marks a result that did not come from
    // confident windows. A percentile of 0 is returned like any other, and only -1 leads on to the
    // override position, or to the default if the override is negative.
    st.matrixModeUsedOverrideDefaultPosition = true;
    const long pos = PeakPercentile(ranked, n, prm.positionPercentile);
    if (pos != -1) {
        ListWindows(st, ranked, n);
        return pos;
    }
    return st.matrixModeOverrideDefaultPosition >= 0 ? st.matrixModeOverrideDefaultPosition : prm.defaultPosition;
}

long Confident(AFEstimatorState& st, const sTensorWindowCandidate* ranked, unsigned k, unsigned n,
               const MatrixFocusParameters& prm, bool& confident) {
    // Only the first `k` ranked windows take part, while the fallback passed along looks at all
    // `n`. `confident` goes in by reference, and TensorEstimate reads it again afterwards.
    return ConfidentPosition(st, ranked, k, prm, confident, PeakPercentile,
                             [&] { return AllWindows(st, ranked, n, prm); });
}

void DebugCommon(MatrixFocusDebug& d, const TensorWindows& t, const uint8_t* weights, unsigned long windows, long pos) {
    d.finalPosition = static_cast<int16_t>(pos);
    // Runs over all kWindows and not just the windows in use, so that values of an earlier
    // estimate with more windows are overwritten by zeros.
    for (unsigned i = 0; i < kWindows; ++i) {
        const bool in = i < windows;
        d.windowPeak[i] = in ? t.peak[i] : 0;
        d.windowWeight[i] = in ? weights[i] : 0;
        d.windowValid[i] = in ? t.valid[i] : 0;
        d.windowBestBank[i] = in ? t.bestBank[i] : 0;
        d.windowIndex[i] = static_cast<uint8_t>(i);
        for (unsigned b = 0; b < kFilters; ++b) d.bankQuality[b][i] = in ? static_cast<double>(t.quality[b][i]) : 0;
        d.blurWindowValues[0][i] = d.blurWindowValues[1][i] = d.blurWindowValues[3][i] = 0;
    }
}

void DebugScan(MatrixFocusDebug& d, const BankSource& s, unsigned b, unsigned long windows, const uint16_t* pos,
               unsigned long steps) {
    // The record has room for 20 positions. Scores are packed with `n` as the row length, so a
    // reader needs scanPositionCount to find them: with 12 positions, window 3, entry 5 is element
    // 41.
    const unsigned long n = steps < 20 ? steps : 20;
    d.estimateWindowCount = static_cast<uint16_t>(windows);
    d.scanPositionCount = static_cast<uint16_t>(n);
    for (unsigned i = 0; i < 20; ++i) d.scanPositions[i] = i < steps ? pos[i] : 0;
    memset(d.bankScores, 0, sizeof d.bankScores);
    uint64_t curve[kScanEntries];
    for (unsigned long w = 0; w < windows; ++w) {
        s.Curve(b, static_cast<unsigned>(w), n, curve);
        for (unsigned long p = 0; p < n; ++p) d.bankScores[w * n + p] = curve[p];
    }
}

// Drop count of one window: steps below the ratio of the running maximum
// since the maximum was last reached.
uint8_t DropCount(const uint64_t* matrix, unsigned long stride, unsigned long w, unsigned long steps, uint16_t ratio) {
    uint64_t m = 0;
    uint8_t c = 0;
    for (unsigned long p = 0; p < steps; ++p) {
        // With a ratio of 48 (48/64, or 75 percent) and scores 100, 70, 80, 74 the count ends at
        // 2: 70 and 74 lie below 75, while 80 neither adds nor resets. Only a score that reaches
        // the maximum again starts over, so drops need not be consecutive. An all-zero curve
        // counts none.
        const uint64_t s = matrix[p * stride + w];
        if (s >= m) {
            m = s;
            c = 0;
        } else if (s * 64 < m * ratio) {
            ++c;
        }
    }
    return c;
}

uint32_t DroppedWeight(const uint64_t* matrix, unsigned long stride, const uint8_t* weights, unsigned long windows,
                       unsigned long steps, const MatrixFocusParameters& prm, uint8_t* counter) {
    uint32_t dropped = 0;
    for (unsigned long w = 0; w < windows; ++w) {
        const uint8_t c = DropCount(matrix, stride, w, steps, prm.earlyOutDropRatio);
        if (counter) *counter = c;
        // A window counts with its whole weight once it has dropped often enough; how far it fell
        // makes no difference.
        if (c >= prm.earlyOutDropCount) dropped += weights[w];
    }
    return dropped;
}

uint32_t WeightTotal(const uint8_t* weights, unsigned long windows, const MatrixFocusParameters& prm) {
    uint32_t sum = 0;
    for (unsigned long w = 0; w < windows; ++w) sum += weights[w];
    // The percentage is not divided out, so callers compare with 100 times the dropped weight.
    // Weights summing to 16 at 50 percent give 800, reached when windows of weight 8 have dropped.
    return sum * prm.positionPercentile;
}

unsigned long Clip(unsigned long v, unsigned long limit) { return v < limit ? v : limit; }

uint16_t TensorEstimate(AFEstimatorState& st, const BankSource& src, const uint8_t* windowWeights,
                        unsigned long windowCount, const uint16_t* positions, unsigned long positionCount,
                        const MatrixFocusParameters& params, MatrixFocusDebug* debug, bool wideBankSet,
                        bool forceAllWindows) {
    st.matrixModeWindowID = -1;
    if (debug) debug->estimatorKind = 0;
    // Both counts are clipped before use, since the window tables and curve buffers have fixed
    // sizes.
    windowCount = Clip(windowCount, kWindows);
    positionCount = Clip(positionCount, kScanEntries);
    TensorWindows t;
    Qualities(t, src, windowCount, positions, positionCount, params, wideBankSet);
    sTensorWindowCandidate ranked[kWindows];
    const unsigned n = static_cast<unsigned>(windowCount);
    for (unsigned w = 0; w < n; ++w) ranked[w] = {w, t.bestBank[w], t.peak[w], t.bestQuality[w]};
    ExchangeSortDescending(ranked, n, [](const sTensorWindowCandidate& c) { return c.quality; });
    uint64_t qualities[kWindows];
    for (unsigned i = 0; i < n; ++i) qualities[i] = ranked[i].quality;
    float threshold = computePercentile(qualities, n, params.qualityPercentile);
    // The percentile adapts to the scene, and the floor keeps a scene of uniformly poor curves
    // from calling its best ones good.
    if (threshold < params.qualityFloor) threshold = params.qualityFloor;
    // As the ranking descends, `k` is the number of windows that reach the threshold: qualities
    // 900, 400, 100 with a threshold of 400 give 2.
    unsigned k = n;
    for (unsigned i = 0; i < n; ++i)
        if (static_cast<float>(ranked[i].quality) < threshold) {
            k = i;
            break;
        }
    // If every window passes, none stands out, and if none passes, there is nothing to trust; both
    // take all windows. With no windows at all k equals n too, so ranked[0] is not read below.
    bool confident = !(k == n || k == 0 || forceAllWindows);
    const long pos = confident ? Confident(st, ranked, k, n, params, confident) : AllWindows(st, ranked, n, params);
    if (debug) {
        DebugCommon(*debug, t, windowWeights, windowCount, pos);
        // Tested anew because Confident can clear it. On a fallback the record's scan and best
        // window are not written and keep their former values.
        if (confident) {
            DebugScan(*debug, src, 2, windowCount, positions, positionCount);
            debug->bestWindow = static_cast<uint32_t>(ranked[0].window);
        }
    }
    return static_cast<uint16_t>(pos);
}

}  // namespace

uint16_t tensorFocusLensPosition(AFEstimatorState& st, const sFilterBankMatrixAFScores& scores, unsigned long stride,
                                 const uint8_t* windowWeights, unsigned long windowCount, const uint16_t* positions,
                                 unsigned long positionCount, const MatrixFocusParameters& params,
                                 MatrixFocusDebug* debug, bool wideBankSet, bool forceAllWindows) {
    const BankSource src{scores.bank, stride, 1, 0, kTensorBanks, sizeof kTensorBanks / sizeof kTensorBanks[0]};
    return TensorEstimate(st, src, windowWeights, windowCount, positions, positionCount, params, debug, wideBankSet,
                          forceAllWindows);
}

uint16_t tensorFocusLensPositionAFTiles(AFEstimatorState& st, uint16_t object, const sFilterBankAFTileScores& scores,
                                        const uint8_t* tileWeights, unsigned long tileCount, const uint16_t* positions,
                                        unsigned long positionCount, const MatrixFocusParameters& params,
                                        MatrixFocusDebug* debug, bool wideBankSet, bool forceAllWindows) {
    if (object >= kTileObjects) {
        // No such object: no estimate, as the callers' fallback expects.
        st.matrixModeWindowID = -1;
        st.matrixModeUsedOverrideDefaultPosition = true;
        return 0;
    }
    // Only banks 0 to 3 are judged for tiles, so the others stay at quality 0. The rows are
    // kTileStride long, whatever `tileCount` is.
    const BankSource src{scores.bank, kTileStride, kTileObjects, object, kTileBanks, 4};
    return TensorEstimate(st, src, tileWeights, tileCount, positions, positionCount, params, debug, wideBankSet,
                          forceAllWindows);
}

bool tensorFocusEarlyOut(AFEstimatorState& st, const sFilterBankMatrixAFScores& scores, unsigned long stride,
                         const uint8_t* windowWeights, unsigned long windowCount, unsigned long positionCount,
                         const MatrixFocusParameters& params, MatrixFocusDebug* debug, bool wideBankSet) {
    windowCount = Clip(windowCount, kWindows);
    positionCount = Clip(positionCount, kScanEntries);
    uint32_t dropped[kFilters];
    // All banks are counted for the state and the debug record, although the decision rests on
    // bank 2 and, with the wide set, bank 3 as an alternative.
    for (unsigned b = 0; b < kFilters; ++b) {
        st.earlyOutDropCounter[b] = 0;
        dropped[b] = DroppedWeight(scores.bank[b], stride, windowWeights, windowCount, positionCount, params,
                                   &st.earlyOutDropCounter[b]);
    }
    const uint32_t total = WeightTotal(windowWeights, windowCount, params);
    if (debug)
        for (unsigned b = 0; b < kFilters; ++b) {
            debug->earlyOutFlags[b] = total <= 100 * dropped[b];
            debug->earlyOutDropCounters[b] = st.earlyOutDropCounter[b];
            debug->earlyOutTotals[b] = total;
        }
    return total <= 100 * dropped[2] || (wideBankSet && total <= 100 * dropped[3]);
}

uint16_t matrixFocusLensPosition(AFEstimatorState& st, const uint64_t* scores, unsigned long stride,
                                 const uint8_t* windowWeights, unsigned long windowCount, const uint16_t* positions,
                                 unsigned long positionCount, const MatrixFocusParameters& params,
                                 MatrixFocusDebug* debug) {
    st.matrixModeWindowID = -1;
    windowCount = Clip(windowCount, kWindows);
    positionCount = Clip(positionCount, kScanEntries);
    uint8_t valid[kWindows] = {};
    uint32_t entry[kWindows];
    unsigned n = 0;
    uint32_t weight = 0;
    uint64_t curve[kScanEntries];
    // With fewer than two positions no window is looked at, the weight stays 0 and the fallback
    // position is returned.
    for (unsigned w = 0; w < windowCount && positionCount >= 2; ++w) {
        Curve(scores, stride, w, positionCount, curve);
        uint64_t hi = curve[0], lo = curve[0];
        for (unsigned long p = 1; p < positionCount; ++p)
            hi = curve[p] > hi ? curve[p] : hi, lo = curve[p] < lo ? curve[p] : lo;
        // The curve's range must exceed the given percentage of its maximum: with a maximum of 200
        // and a drop of 20, more than 40. An all-zero curve fails, as 0 is not above 0.
        if (!((hi - lo) * 100.0 > static_cast<double>(hi) * params.windowValidityDrop)) continue;
        valid[w] = 1;
        weight += windowWeights[w];
        const uint16_t peak = PeakPredict(curve, positions, static_cast<int>(positionCount));
        // The peak sits in the top bits, so sorting the plain numbers orders by peak, then weight,
        // then window. Window 3 with weight 2 and peak 120 becomes 120 * 65536 + 2 * 256 + 3 =
        // 7864835.
        entry[n++] = w | uint32_t{windowWeights[w]} << 8 | uint32_t{peak} << 16;
    }
    // Holds when no curve was valid or the valid ones weigh nothing. Past this point n is at least
    // 1, which n - 1 below relies on.
    if (weight == 0) {
        st.matrixModeUsedOverrideDefaultPosition = true;
        return static_cast<uint16_t>(st.matrixModeOverrideDefaultPosition >= 0 ? st.matrixModeOverrideDefaultPosition
                                                                               : params.defaultPosition);
    }
    st.matrixModeUsedOverrideDefaultPosition = false;
    ExchangeSortDescending(entry, n, [](uint32_t e) { return ~e; });  // ascending
    // Stands if the loop finds nothing, as with a percentile above 100: the farthest peak is then
    // taken.
    unsigned chosen = n - 1;
    uint32_t running = 0;
    for (unsigned i = 0; i < n; ++i) {
        running += (entry[i] >> 8) & 0xFF;
        // Peaks 100, 120, 140 with weights 1, 2, 1 at 50 percent need 200: the first gives 100,
        // the second 300, so 120 is chosen. The 64-bit products cannot overflow.
        if (uint64_t{running} * 100 >= uint64_t{weight} * params.positionPercentile) {
            chosen = i;
            break;
        }
    }
    const uint16_t pos = static_cast<uint16_t>(entry[chosen] >> 16);
    st.matrixModeWindowID = static_cast<int32_t>(entry[chosen] & 0xFF);
    if (debug) {
        debug->finalPosition = static_cast<int16_t>(pos);
        debug->bestWindow = entry[chosen] & 0xFF;
        // Rows follow the sorted peaks here, and windowIndex names the window of each; in the
        // tensor estimators' record the row number is the window itself.
        for (unsigned i = 0; i < kWindows; ++i) {
            const bool in = i < n;
            debug->windowPeak[i] = in ? entry[i] >> 16 : 0;
            debug->windowWeight[i] = in ? static_cast<uint8_t>(entry[i] >> 8) : 0;
            debug->windowIndex[i] = in ? static_cast<uint8_t>(entry[i]) : 0;
            debug->windowValid[i] = in ? valid[entry[i] & 0xFF] : 0;
        }
        // Wraps the single matrix as bank 0, with the other pointers null, so that DebugScan can
        // read it like a filter bank.
        const uint64_t* const one[kFilters] = {scores};
        constexpr unsigned kFirst[] = {0};
        DebugScan(*debug, BankSource{one, stride, 1, 0, kFirst, 1}, 0, windowCount, positions, positionCount);
    }
    return pos;
}

bool matrixFocusEarlyOut(const uint64_t* scores, unsigned long stride, const uint8_t* windowWeights,
                         unsigned long windowCount, unsigned long positionCount, const MatrixFocusParameters& params) {
    windowCount = Clip(windowCount, kWindows);
    positionCount = Clip(positionCount, kScanEntries);
    // The null counter means that no per-bank drop count is kept, so unlike the tensor version
    // this one changes no state.
    const uint32_t dropped = DroppedWeight(scores, stride, windowWeights, windowCount, positionCount, params, nullptr);
    return WeightTotal(windowWeights, windowCount, params) <= 100 * dropped;
}

}  // namespace af
