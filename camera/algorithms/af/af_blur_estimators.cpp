// The blur-metric and hybrid tensor estimators: every curve of a tile (or
// window) judged by the quality of its Gaussian fit, so that blur figures
// and contrast scores compete on one scale; and the sharpness early-out
// over blur metrics 0 and 1.
#include <math.h>
#include <string.h>

#include "camera/algorithms/af/af_curve.h"
#include "camera/algorithms/af/af_estimators.h"
#include "camera/algorithms/af/af_tensor_select.h"

namespace af {
namespace {

// Turns the scan curves of tiles or windows into one lens position. Each curve gets a Gaussian
// fit, whose quality is its figure. The best-figured channel speaks for its window, and the
// windows are then ranked by figure before a percentile of their peaks gives the position. Both
// hybrid entry points only build a HybridSource and hand over to Hybrid, while the blur-only
// estimator runs its own shorter loop over three metrics. Results leave through the return value,
// the estimator state and an optional debug record. The early-out works on raw blur values and
// needs no fit.
constexpr unsigned kChannels = 13;  // ten filter banks, three blur metrics
constexpr unsigned kFirstBlur = 10;

struct Candidate {
    double window, channel, peak, figure;
};

// Callers clip their counts to kWindows and kScanEntries with this before touching the fixed-size
// stack arrays, so a larger count drops the tail instead of overrunning them.
unsigned long Clip(unsigned long v, unsigned long limit) { return v < limit ? v : limit; }

// Blur metric m (0..2) of tile t and object o over the steps: metric 2 is
// value 3 - value 2 flipped into a sharpness curve.
void BlurCurve(const sBlurMTileScores& s, unsigned o, unsigned t, unsigned m, unsigned long steps, double* out) {
    // Four object slots sit side by side per tile, so tile 2 of object 1 is at offset 9 within a
    // step. A null plane reads as 0, giving a flat curve rather than a crash.
    auto at = [&](unsigned a, unsigned long p) { return s.blur[a] ? s.blur[a][p * kTileStride + 4 * t + o] : 0.0; };
    for (unsigned long p = 0; p < steps; ++p) out[p] = m < 2 ? at(m, p) : at(3, p) - at(2, p);
    // The flip works on the whole curve, so it has to wait until the loop above has filled all
    // steps.
    if (m == 2) blurCurveFlipDBL(out, static_cast<int16_t>(steps));
}

// The fit's quality in dB as the curve's figure, with its peak; 0 for a
// peak at either end (and, with `zeroPeak`, for a peak of 0).
double Figure(const double* curve, const uint16_t* pos, unsigned long steps, bool zeroPeak, int* peak) {
    // Both are outputs of the fit. Only the signal-to-noise ratio is used further; the error is
    // dropped.
    double snr = 0, mse = 0;
    *peak = steps ? PeakPredictGaussDBL(curve, pos, static_cast<int>(steps), &snr, &mse) : 0;
    // The test for no steps comes first because pos[0] and pos[steps - 1] do not exist then. A
    // peak at an end may belong to a maximum outside the scanned range, so it earns no figure. The
    // peak itself is still handed back: with positions 0 to 255 and a peak of 255, the figure is 0
    // but *peak stays 255.
    if (!steps || *peak == pos[0] || *peak == pos[steps - 1] || (zeroPeak && *peak == 0)) return 0;
    // An infinite or NaN ratio would upset the later comparisons and sorts, so it counts as no
    // quality.
    return isfinite(snr) ? snr : 0;
}

// Percentile of the values in (1, 255], sorted descending (none: one 0);
// -1 when the percentile fails.
long PeakPercentile(double* v, unsigned n, uint16_t percent) {
    // Sorts the caller's array in place, so pass a scratch copy, as RankedPercentile does.
    ExchangeSortDescending(v, n, [](double x) { return x; });
    double kept[3 * kWindows];
    unsigned m = 0;
    // Peaks 300, 120, 1 and 0 leave only 120: 0 and 1 count as no peak, and values past 255 are no
    // lens position.
    for (unsigned i = 0; i < n && m < 3 * kWindows; ++i)
        if (v[i] > 1 && v[i] <= 255) kept[m++] = v[i];
    // Keeps the percentile from running on an empty list; the result then comes from this single
    // 0.
    if (m == 0) kept[m++] = 0;
    const double p = computePercentileDBL(kept, m, percent);
    // -1 is kept apart from lens positions as the failure mark. Callers test for it and put the
    // default position in its place.
    return p <= -1.0 ? -1 : lround(p);
}

// Copies the peaks out first, so the candidates keep their order by figure while the peaks are
// sorted by value. n must not exceed kWindows.
long RankedPercentile(const Candidate* c, unsigned n, uint16_t percent) {
    double peaks[kWindows] = {};
    for (unsigned i = 0; i < n; ++i) peaks[i] = c[i].peak;
    return PeakPercentile(peaks, n, percent);
}

// A negative override means none is set. An override of 0 is a real position and wins over the
// tuned default.
long DefaultPosition(const AFEstimatorState& st, const MatrixFocusParameters& p) {
    return st.matrixModeOverrideDefaultPosition >= 0 ? st.matrixModeOverrideDefaultPosition : p.defaultPosition;
}

// The face object's spread check: every metric's peak of every tile, no
// estimate (0) when they spread more than 50 steps.
long SpreadPosition(const int peaks[3][kWindows], unsigned n, uint16_t percent) {
    // Room for three peaks per tile, which holds because the caller has clipped n to kWindows.
    // Peaks enter here whatever their figure, so one at the end of the scan counts towards the
    // spread too.
    double v[3 * kWindows], kept[3 * kWindows];
    unsigned count = 0, m = 0;
    for (unsigned t = 0; t < n; ++t)
        for (unsigned k = 0; k < 3; ++k) v[count++] = peaks[k][t];
    ExchangeSortDescending(v, count, [](double x) { return x; });
    for (unsigned i = 0; i < count; ++i)
        if (v[i] > 1 && v[i] <= 255) kept[m++] = v[i];
    if (m == 0) return 0;
    // The sample deviation divides by m - 1, so a single peak skips the check and goes straight to
    // the percentile.
    if (m >= 2) {
        float mean = 0, var = 0;
        for (unsigned i = 0; i < m; ++i) mean += static_cast<float>(kept[i]);
        mean /= static_cast<float>(m);
        for (unsigned i = 0; i < m; ++i) {
            const float d = static_cast<float>(kept[i]) - mean;
            var += d * d;
        }
        // Peaks 60 and 140 have mean 100 and squared deviations summing to 3200; the root, 56.6,
        // is over 50 and gives 0. Peaks 80 and 140 give 42.4 and go on to the percentile.
        if (sqrtf(var / static_cast<float>(m - 1)) > 50.0f) return 0;
    }
    const double p = computePercentileDBL(kept, m, percent);
    return p <= -1.0 ? -1 : lround(p);
}

// Where the hybrid's channels come from: filter banks of the window
// matrices, or banks 0 to 3 of one object's AF tiles; blur metrics of one
// blur object.
struct HybridSource {
    // All pointers are borrowed. The struct lives on the stack of an entry point and is used only
    // while that call runs.
    const sBlurMTileScores* blur;
    uint16_t blurObject;
    const sFilterBankMatrixAFScores* banks;
    unsigned long stride;
    // Non-null selects the AF tiles as the bank source, and banks is then not read. When it is
    // null, banks and stride must be set.
    const sFilterBankAFTileScores* tiles;
    uint16_t tileObject;
    // Channels refused here are never fitted, so their figure and peak stay 0. Tiles offer banks 0
    // to 3; the window matrices offer the rest too, except banks 4 and 5.
    bool BankChannel(unsigned c) const { return tiles ? c < 4 : c < kFilters && c != 4 && c != 5; }
    void Curve(unsigned c, unsigned w, unsigned long steps, double* out) const {
        // Channel 10 becomes metric 0, 11 metric 1 and 12 metric 2. Blur always comes from the
        // blur tiles, whichever source serves the banks.
        if (c >= kFirstBlur) return BlurCurve(*blur, blurObject, w, c - kFirstBlur, steps, out);
        for (unsigned long p = 0; p < steps; ++p) {
            const uint64_t* b = tiles ? tiles->bank[c] : banks->bank[c];
            // Tiles use the same layout as the blur planes, with four objects per tile. Matrices
            // hold one value per window: with a stride of 9, step 2 of window 3 is entry 21.
            const unsigned long at = tiles ? p * kTileStride + 4 * w + tileObject : p * stride + w;
            // Windows past the matrices' stride have no bank scores.
            out[p] = b && (tiles || w < stride) ? static_cast<double>(b[at]) : 0;
        }
    }
};

// Figures and peaks are indexed by channel, then window, and stay in window order when the
// candidates are ranked. The zero start matters: a skipped channel holds figure 0 and cannot win a
// strict comparison.
struct HybridWindows {
    double figure[kChannels][kWindows] = {};
    int peak[kChannels][kWindows] = {};
    unsigned best[kWindows] = {};
    uint8_t valid[kWindows] = {};
};

void HybridFigures(HybridWindows& h, const HybridSource& s, unsigned n, const uint16_t* pos, unsigned long steps,
                   const MatrixFocusParameters& prm, bool excludeBlur) {
    double curve[kScanEntries];
    // The setting is squared, so a drop of 3 asks for a figure above 9. Converting first keeps the
    // square out of integer arithmetic.
    const double drop = static_cast<double>(prm.windowValidityDrop) * prm.windowValidityDrop;
    for (unsigned w = 0; w < n; ++w) {
        for (unsigned c = 0; c < kChannels; ++c) {
            if (c < kFirstBlur && !s.BankChannel(c)) continue;
            s.Curve(c, w, steps, curve);
            // Blur channels are fitted even when excluded from the choice, so their figures still
            // reach the debug record.
            h.figure[c][w] = Figure(curve, pos, steps, true, &h.peak[c][w]);
        }
        unsigned best = 0;
        // Channel 0 holds the place until a channel with a strictly higher figure takes it, so a
        // tie goes to the lower channel and a window without any figure reports channel 0.
        for (unsigned c = 1; c < kChannels; ++c) {
            // Banks 0 to 3 always compete. Banks 6 to 9 compete only for window matrices, and the
            // blur metrics only when the caller has not excluded them.
            const bool takesPart = c < 4 || (c < 6 ? !prm.limitBankSet : c < kFirstBlur ? !s.tiles : !excludeBlur);
            if (takesPart && h.figure[c][w] > h.figure[best][w]) best = c;
        }
        h.best[w] = best;
        h.valid[w] = h.figure[best][w] > drop;
    }
}

// The path without a trusted subset: all n windows vote by percentile. The flag is set even when
// the percentile succeeds, so it marks this path and not the default position alone. Windows are
// listed only for a real percentile result.
long HybridAllWindows(AFEstimatorState& st, const Candidate* ranked, unsigned n, const MatrixFocusParameters& prm) {
    st.matrixModeUsedOverrideDefaultPosition = true;
    const long pos = RankedPercentile(ranked, n, prm.positionPercentile);
    if (pos == -1) return DefaultPosition(st, prm);
    ListWindows(st, ranked, n);
    return pos;
}

// Splits the ranking at a percentile of the figures. As the list is descending, ranks 0 to k - 1
// are those at or above the threshold: figures 30, 24, 18 and 9 with a threshold of 20 give k = 2.
long HybridSelect(AFEstimatorState& st, const Candidate* ranked, unsigned n, const MatrixFocusParameters& prm,
                  bool forceAllWindows, bool& confident) {
    double figures[kWindows] = {};
    for (unsigned i = 0; i < n; ++i) figures[i] = ranked[i].figure;
    const double threshold = computePercentileDBL(figures, n, prm.qualityPercentile);
    unsigned k = n;
    // The figure is narrowed to float while the threshold stays double. Dropping the cast can move
    // k when a figure lies within float rounding of the threshold.
    for (unsigned i = 0; i < n; ++i)
        if (static_cast<float>(ranked[i].figure) < threshold) {
            k = i;
            break;
        }
    // With k == n nothing falls below the threshold and with k == 0 nothing reaches it, so neither
    // case separates good windows from poor ones.
    confident = !(k == n || k == 0 || forceAllWindows);
    if (!confident) return HybridAllWindows(st, ranked, n, prm);
    // The all-window path goes along as a callback, so the selection can still fall back to it.
    return ConfidentPosition(st, ranked, k, prm, confident, RankedPercentile,
                             [&] { return HybridAllWindows(st, ranked, n, prm); });
}

void BlurDebugScan(MatrixFocusDebug& d, const sBlurMTileScores& blur, uint16_t object, unsigned n, const uint16_t* pos,
                   unsigned long steps) {
    // The debug record takes at most the first 20 steps; the position slots past the scan are set
    // to 0 below.
    const unsigned long m = steps < 20 ? steps : 20;
    d.estimateWindowCount = static_cast<uint16_t>(n);
    d.scanPositionCount = static_cast<uint16_t>(m);
    for (unsigned i = 0; i < 20; ++i) d.scanPositions[i] = i < steps ? pos[i] : 0;
    memset(d.bankScores, 0, sizeof d.bankScores);
    for (unsigned t = 0; t < n && blur.blur[0]; ++t)
        for (unsigned long p = 0; p < m; ++p) {
            const double v = blur.blur[0][p * kTileStride + 4 * t + object];
            // Rows are packed by m and not by 20, so a reader needs scanPositionCount to find tile
            // t. The range test comes before the cast because converting a negative, NaN or too
            // large double to uint64_t is undefined; 1.8e19 lies just under 2 to the power 64.
            d.bankScores[t * m + p] = v > 0 && v < 1.8e19 ? static_cast<uint64_t>(v) : 0;
        }
}

// The common body of both hybrid entry points: fit, choose a channel per window, rank, select,
// then report. The caller must have checked the object indices already, since they go straight
// into array offsets.
uint16_t Hybrid(AFEstimatorState& st, const HybridSource& src, const uint8_t* weights, unsigned long windowCount,
                const uint16_t* positions, unsigned long positionCount, const MatrixFocusParameters& params,
                MatrixFocusDebug* debug, bool forceAllWindows, bool excludeBlur) {
    st.matrixModeWindowID = -1;
    if (debug) debug->estimatorKind = 0;
    const unsigned n = static_cast<unsigned>(Clip(windowCount, kWindows));
    const unsigned long steps = Clip(positionCount, kScanEntries);
    HybridWindows h;
    HybridFigures(h, src, n, positions, steps, params, excludeBlur);
    Candidate ranked[kWindows] = {};
    for (unsigned w = 0; w < n; ++w)
        ranked[w] = {static_cast<double>(w), static_cast<double>(h.best[w]), static_cast<double>(h.peak[h.best[w]][w]),
                     h.figure[h.best[w]][w]};
    // Only the candidates are sorted. Their window field leads back to h, which the debug block
    // reads in window order.
    ExchangeSortDescending(ranked, n, [](const Candidate& c) { return c.figure; });
    bool confident = false;
    // No windows: no estimate.
    const long pos = n ? HybridSelect(st, ranked, n, params, forceAllWindows, confident) : 0;
    if (!n) st.matrixModeUsedOverrideDefaultPosition = true;
    if (debug) {
        MatrixFocusDebug& d = *debug;
        d.finalPosition = static_cast<int16_t>(pos);
        // Walks all kWindows slots, so entries past n are cleared and do not carry over from an
        // earlier, larger estimate.
        for (unsigned i = 0; i < kWindows; ++i) {
            const bool in = i < n;
            d.windowPeak[i] = in ? static_cast<uint32_t>(h.peak[h.best[i]][i]) : 0;
            d.windowWeight[i] = in ? weights[i] : 0;
            d.windowValid[i] = in ? h.valid[i] : 0;
            d.windowBestBank[i] = in ? h.best[i] : 0;
            d.windowIndex[i] = static_cast<uint8_t>(i);
            for (unsigned b = 0; b < kFilters; ++b) d.bankQuality[b][i] = in ? h.figure[b][i] : 0;
            d.blurWindowValues[0][i] = in ? h.figure[10][i] : 0;
            d.blurWindowValues[1][i] = in ? h.figure[11][i] : 0;
            // Channel 12, the difference metric, goes to row 3; row 2 is not written here.
            d.blurWindowValues[3][i] = in ? h.figure[12][i] : 0;
        }
        // The scan scores and bestWindow are refreshed only for a confident result, so otherwise
        // they hold what the record had before.
        if (confident) {
            BlurDebugScan(d, *src.blur, src.blurObject, n, positions, steps);
            d.bestWindow = static_cast<uint32_t>(ranked[0].window);
        }
    }
    return static_cast<uint16_t>(pos);
}

// Blur metric m's drop count of one tile, as the filter banks' early-out
// counts them, in double precision.
uint8_t DropCount(const double* v, unsigned at, unsigned long steps, uint16_t ratio) {
    double m = 0;
    uint8_t c = 0;
    for (unsigned long p = 0; p < steps; ++p) {
        const double s = v[p * kTileStride + at];
        // A value equal to the running maximum also restarts the count. With ratio 48, the values
        // 100, 70, 76, 60 give 2: 70 and 60 lie under 75, while 76 neither counts nor resets. The
        // count stops at 255 instead of wrapping.
        if (s >= m) m = s, c = 0;
        else if (s * 64 < m * ratio && c < 255) ++c;
    }
    return c;
}

}  // namespace

// Judges each tile by the best of its three blur metrics and takes a percentile over all tiles,
// with no cut by quality. The used-default flag is therefore set on every path, including the
// early return.
uint16_t tensorFocusLensPositionBlurM(AFEstimatorState& st, uint16_t object, const sBlurMTileScores& scores,
                                      const uint8_t* tileWeights, unsigned long tileCount, const uint16_t* positions,
                                      unsigned long positionCount, const MatrixFocusParameters& params,
                                      MatrixFocusDebug* debug, const SingleWindowContext& ctx) {
    st.matrixModeWindowID = -1;
    st.matrixModeUsedOverrideDefaultPosition = true;
    if (debug) debug->estimatorKind = 0;
    if (object >= kTileObjects) return 0;  // no such object: no estimate
    const unsigned n = static_cast<unsigned>(Clip(tileCount, kWindows));
    const unsigned long steps = Clip(positionCount, kScanEntries);
    double figure[3][kWindows] = {}, curve[kScanEntries];
    int peak[3][kWindows] = {};
    unsigned best[kWindows] = {};
    uint8_t valid[kWindows] = {};
    const double drop = static_cast<double>(params.windowValidityDrop) * params.windowValidityDrop;
    Candidate ranked[kWindows] = {};
    for (unsigned t = 0; t < n; ++t) {
        for (unsigned m = 0; m < 3; ++m) {
            BlurCurve(scores, object, t, m, steps, curve);
            // Unlike the hybrid, a peak of 0 is not refused for its value, only when it is the
            // first or last scan position.
            figure[m][t] = Figure(curve, positions, steps, false, &peak[m][t]);
            if (figure[m][t] > figure[best[t]][t]) best[t] = m;
        }
        valid[t] = figure[best[t]][t] > drop;
        ranked[t] = {static_cast<double>(t), static_cast<double>(best[t]), static_cast<double>(peak[best[t]][t]),
                     figure[best[t]][t]};
    }
    ExchangeSortDescending(ranked, n, [](const Candidate& c) { return c.figure; });
    // The spread check applies to object 1 only, with window restarts on, the bank limit off and
    // spread mode 0. Its 0 for a wide spread is kept as the result, while -1 turns into the
    // default position below.
    const bool spread = !params.limitBankSet && ctx.restartOnWindowChange && object == 1 && params.blurSpreadMode == 0;
    long pos = spread ? SpreadPosition(peak, n, params.positionPercentile)
                      : RankedPercentile(ranked, n, params.positionPercentile);
    // No tiles: no estimate.
    if (n == 0) pos = 0;
    else if (pos == -1) pos = DefaultPosition(st, params);
    else ListWindows(st, ranked, n);
    if (debug) {
        MatrixFocusDebug& d = *debug;
        d.finalPosition = static_cast<int16_t>(pos);
        for (unsigned i = 0; i < kWindows; ++i) {
            const bool in = i < n;
            d.windowPeak[i] = in ? static_cast<uint32_t>(peak[best[i]][i]) : 0;
            d.windowWeight[i] = in ? tileWeights[i] : 0;
            d.windowIndex[i] = in ? static_cast<uint8_t>(i) : 0;
            d.windowValid[i] = in ? valid[i] : 0;
            d.windowBestBank[i] = in ? best[i] : 0;
            for (unsigned b = 0; b < kFilters; ++b) d.bankQuality[b][i] = 0;
            d.blurWindowValues[0][i] = in ? figure[0][i] : 0;
            d.blurWindowValues[1][i] = in ? figure[1][i] : 0;
            d.blurWindowValues[3][i] = in ? figure[2][i] : 0;
        }
    }
    return static_cast<uint16_t>(pos);
}

// Tells whether enough tile weight has passed its sharpness peak to stop the scan. Either metric
// is enough by itself.
bool tensorBlurMSharpnessEarlyOut(AFEstimatorState& st, uint16_t object, const sBlurMTileScores& scores,
                                  const uint8_t* tileWeights, unsigned long tileCount, unsigned long positionCount,
                                  const MatrixFocusParameters& params, MatrixFocusDebug* debug) {
    const unsigned n = static_cast<unsigned>(Clip(tileCount, kWindows));
    const unsigned long steps = Clip(positionCount, kScanEntries);
    double dropped[2] = {};
    uint32_t sum = 0;
    for (unsigned t = 0; t < n; ++t) sum += tileWeights[t];
    for (unsigned m = 0; m < 2; ++m) {
        st.blurEarlyOutDropCounter[m] = 0;
        for (unsigned t = 0; t < n && scores.blur[m] && object < kTileObjects; ++t) {
            // The state holds one counter per metric, overwritten for each tile, so after the loop
            // it shows the last tile's count. The weight sum in dropped is what carries all tiles.
            st.blurEarlyOutDropCounter[m] = DropCount(scores.blur[m], 4 * t + object, steps, params.earlyOutDropRatio);
            if (st.blurEarlyOutDropCounter[m] >= params.earlyOutDropCount) dropped[m] += tileWeights[t];
        }
    }
    // Compares weight shares without dividing. Four tiles of weight 255 sum to 1020; at 50 percent
    // the total is 51000, so 100 * dropped reaches it once two tiles, 510, have dropped. Equality
    // counts as reached.
    const double total = static_cast<double>(uint32_t{sum * params.positionPercentile});
    const bool out[2] = {total <= 100 * dropped[0], total <= 100 * dropped[1]};
    if (debug) {
        auto& e = debug->sharpnessEarlyOut;
        for (unsigned m = 0; m < 2; ++m) e.flags[m] = out[m], e.counters[m] = st.blurEarlyOutDropCounter[m];
        e.totals[0] = e.totals[1] = total;
    }
    return out[0] || out[1];
}

uint16_t tensorFocusLensPositionHybrid(AFEstimatorState& st, uint16_t blurObject, const sBlurMTileScores& blurScores,
                                       const sFilterBankMatrixAFScores& banks, unsigned long stride,
                                       const uint8_t* windowWeights, unsigned long windowCount,
                                       const uint16_t* positions, unsigned long positionCount,
                                       const MatrixFocusParameters& params, MatrixFocusDebug* debug,
                                       bool forceAllWindows, bool excludeBlurMetrics) {
    // A blur object past 3 gives the blur metrics nothing to stand on.
    const bool noBlur = blurObject >= kTileObjects;
    // Object 0 stands in for an invalid one so that the curve reads stay within their tile; the
    // blur metrics are then kept out of the choice by the last argument of the call below.
    const HybridSource src{&blurScores, static_cast<uint16_t>(noBlur ? 0 : blurObject), &banks, stride, nullptr, 0};
    return Hybrid(st, src, windowWeights, windowCount, positions, positionCount, params, debug, forceAllWindows,
                  excludeBlurMetrics || noBlur);
}

uint16_t tensorFocusLensPositionHybridAFTiles(AFEstimatorState& st, uint16_t blurObject,
                                              const sBlurMTileScores& blurScores, uint16_t tileObject,
                                              const sFilterBankAFTileScores& tileScores, const uint8_t* tileWeights,
                                              unsigned long tileCount, const uint16_t* positions,
                                              unsigned long positionCount, const MatrixFocusParameters& params,
                                              MatrixFocusDebug* debug, bool forceAllWindows, bool excludeBlurMetrics) {
    // Without a valid tile object there are no bank scores to read, so this leaves the same state
    // as a run without windows and returns 0.
    if (tileObject >= kTileObjects) {
        st.matrixModeWindowID = -1;
        st.matrixModeUsedOverrideDefaultPosition = true;
        return 0;
    }
    const bool noBlur = blurObject >= kTileObjects;
    // Null banks and stride 0 go with non-null tiles, which is what the source checks to pick its
    // layout.
    const HybridSource src{&blurScores, static_cast<uint16_t>(noBlur ? 0 : blurObject), nullptr, 0, &tileScores,
                           tileObject};
    return Hybrid(st, src, tileWeights, tileCount, positions, positionCount, params, debug, forceAllWindows,
                  excludeBlurMetrics || noBlur);
}

}  // namespace af
