/*
 * Turns the seven-frame histories in sFocusBands into means, sample spreads, lower and upper
 * limits and window weights, all written back into the same struct. Bands drives the work: the
 * time-of-flight measures once if asked for, then scores, the second measure and, for version 3,
 * the blur measures of each window in use. The histories must be filled before either public
 * function is called, since the sums run over all seven entries whatever they hold. Where the
 * spread is too large for the mean, the lower limit becomes a share of the mean instead.
 */
#include "camera/algorithms/af/af_focus_bands.h"

#include <math.h>

namespace affilter {
namespace {

// A grid of 3 rows x 5 columns, heaviest in the middle; window 15 (the
// covering one) counts once in version 3.
constexpr uint64_t kCentreWeights[kBandWindows] = {2, 8, 16, 8, 2, 4, 16, 16, 16, 4, 2, 8, 16, 8, 2, 1};

// The time-of-flight means in the 16-bit arithmetic the measures come in:
// sums wrap at 16 bits, a wrapped negative spread counts as none.
void TofBands(sFocusBands& b) {
    for (uint32_t r = 0; r < kTofMeasures; ++r) {
        int16_t sum = 0;
        for (uint16_t v : b.tofHistory7[r]) sum = static_cast<int16_t>(sum + v);
        const int16_t mean = static_cast<int16_t>(sum / static_cast<int16_t>(kBandFrames));
        int16_t squares = 0;
        for (uint16_t v : b.tofHistory7[r]) {
            const int d = static_cast<int16_t>(v) - mean;
            squares = static_cast<int16_t>(squares + d * d);
        }
        // Dividing by 6 gives the sample variance. Readings of six 10s and one 17 have mean 11,
        // squares 42 and q 7, so the stored spread is 2.
        const int q = squares / static_cast<int>(kBandFrames - 1);
        b.tofMean[r] = mean;
        b.tofStd[r] = static_cast<int16_t>(q > 0 ? sqrt(static_cast<double>(q)) : 0.0);
    }
}

// Casting a double outside the int64 range is undefined, so large values are clamped just short of
// it and NaN becomes 0.
int64_t Truncated(double v) {
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(v);
}

void ScoreBands(sFocusBands& b, uint32_t w) {
    int64_t sum = 0;
    for (int64_t v : b.scoreHistory7[w]) sum += v;
    const int64_t mean = sum / static_cast<int64_t>(kBandFrames);
    double squares = 0;
    for (int64_t v : b.scoreHistory7[w]) {
        const double d = static_cast<double>(v - mean);
        squares += d * d;
    }
    const double sd = sqrt(squares / (kBandFrames - 1));
    const uint64_t sigma = sd < 1.8e19 ? static_cast<uint64_t>(sd) : UINT64_MAX;
    b.scoreMean[w] = mean, b.scoreStd[w] = sigma;
    // The mean in spreads, in whole numbers; 0 for no spread.
    const int64_t ratio =
        sigma ? mean / static_cast<int64_t>(sigma > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : sigma) : 0;
    const double low = static_cast<double>(b.scoreBandLowPct) / 100.0,
                 high = static_cast<double>(b.scoreBandHighPct) / 100.0;
    // The ratio is a truncated quotient, so mean 1000 with sigma 290 counts as 3 and 3.25 spreads
    // take the floor, 850. With sigma 100 the ratio is 10 and the limit is 1000 - 325 = 675. A
    // zero sigma also takes the floor.
    b.scoreBandLow[w] = low > static_cast<double>(ratio)
                            ? Truncated(static_cast<double>(b.scoreBandFloorPct) / 100.0 * static_cast<double>(mean))
                            : Truncated(static_cast<double>(mean) - low * static_cast<double>(sigma));
    b.scoreBandHigh[w] = Truncated(static_cast<double>(mean) + high * static_cast<double>(sigma));
}

void MetricBands(sFocusBands& b, uint32_t w) {
    float sum = 0;
    for (float v : b.metricHistory7[w]) sum += v;
    const float mean = sum / kBandFrames;
    float squares = 0;
    for (float v : b.metricHistory7[w]) squares += (v - mean) * (v - mean);
    const float sd = sqrtf(squares / (kBandFrames - 1));
    b.metricMean[w] = mean, b.metricStd[w] = sd;
    // As the scores: no spread takes the floor.
    const float ratio = sd > 0.0f ? mean / sd : 0.0f;
    // This ratio keeps its fraction, unlike the scores' one. Mean 10 and spread 2 give 5, above
    // 3.25, so the limit is 10 - 6.5 = 3.5.
    b.metricBandLow[w] = b.metricBandLowPct / 100.0f > ratio ? mean * b.metricBandFloorPct / 100.0f
                                                             : mean - sd * b.metricBandLowPct / 100.0f;
    b.metricBandHigh[w] = mean + sd * b.metricBandHighPct / 100.0f;
}

void BlurBands(sFocusBands& b, uint32_t w) {
    for (uint32_t m = 0; m < kBlurMeasures; ++m) {
        double sum = 0;
        for (double v : b.blurHistory7[m][w]) sum += v;
        const double mean = sum / kBandFrames;
        double squares = 0;
        for (double v : b.blurHistory7[m][w]) squares += (v - mean) * (v - mean);
        const double sd = sqrt(squares / (kBandFrames - 1));
        b.blurMean[m][w] = mean, b.blurStd[m][w] = sd;
        // Measure 0 has no floor, so its lower bound may go below zero. The other two swap a
        // negative bound for a share of the mean: mean 2, spread 1 and factor 3 give -1, replaced
        // by 2 * 0.85 = 1.7.
        if (m == 0) {
            b.blurLowerBound[m][w] = mean - b.blurBandALow * sd;
            b.blurUpperBound[m][w] = mean + b.blurBandAHigh * sd;
        } else {
            const double low = mean - b.blurBandLow * sd;
            b.blurLowerBound[m][w] = low < 0.0 ? mean * b.blurBandFloor : low;
            b.blurUpperBound[m][w] = mean + b.blurBandHigh * sd;
        }
    }
}

void Bands(sFocusBands& b, bool tofAF, bool v3) {
    if (tofAF) TofBands(b);
    for (uint32_t w = 0; w < b.Windows(); ++w) {
        ScoreBands(b, w);
        MetricBands(b, w);
        if (v3) BlurBands(b, w);
        // Windows 0 to 14 add up to 128 from the table, and window 15 brings version 3 to 129.
        // Without version 3 or uniform weights, window 15 weighs nothing in the decision.
        const uint64_t weight = b.uniformBandWeights ? 1 : w < 15 || v3 ? kCentreWeights[w] : 0;
        b.bandWeight[w] = weight;
        b.jitterWeightsA[w] = b.jitterWeightsB[w] = static_cast<float>(weight);
    }
}

}  // namespace

void SetAcceptableFocusBands(sFocusBands& b, bool tofAF) { Bands(b, tofAF, false); }
void SetAcceptableFocusBandsV3(sFocusBands& b, bool tofAF) { Bands(b, tofAF, true); }

}  // namespace affilter
