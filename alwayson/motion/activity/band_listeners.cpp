/*
 * Turns 100, 50 and 25 Hz spectra into peak tables, band powers and an energy sum. Both listeners
 * keep just the latest result in public fields, and a rate that a listener does not use leaves its
 * earlier values standing.
 */
#include "alwayson/motion/activity/band_listeners.h"

#include <math.h>
#include <string.h>

#include "alwayson/motion/core/binary_log.h"

namespace {

constexpr float kAxisFloor = 0.08f, kSumFloor = 0.12f, kMinProminence = 0.42f;
constexpr uint32_t kEnergyFirst = 2, kEnergyLast = 21;

int rateSet(uint32_t rate) { return rate == 100 ? 0 : rate == 50 ? 1 : rate == 25 ? 2 : -1; }

// 0.25 x the sum of sqrt(S[k]) over [first, last].
float bandPower(const float* s, long first, long last) {
    float total = 0;
    for (long k = first; k <= last && k < long(kMtqSpectrumBins); ++k) total += sqrtf(s[k]);
    return 0.25f * total;
}

}  // namespace

void MtqBandFeatures::onSpectra(const MtqAxesRing& ring, const float* x, const float* y, const float* z,
                                const float* sum) {
    const int set = rateSet(ring.rate);
    if (set < 0) {
        MTQ_LOG0(1, "Unexpected data rate!\n");
        return;
    }
    // Until the ring holds a full view, the peak finder gets a cleared table instead of the
    // previous call's peaks.
    if (ring.x.count() < kMtqViewSamples) memset(peaks[set], 0, sizeof(peaks[set]));
    const float rate = static_cast<float>(ring.rate);
    const float* spectra[4] = {x, y, z, sum};
    for (int s = 0; s < 4; ++s)
        mtq_find_peaks(peaks[set][s], spectra[s], rate, fMin, fMax, s == 3 ? kSumFloor : kAxisFloor, kMinProminence);
    if (ring.rate != 50) return;
    // Bins lie 25 / 127 = 0.197 Hz apart, so split is 15 and top is 46: bins 1 to 14 are low, 16
    // to 45 high, and bins 0 and 15 count in neither.
    const float w = rate * 0.5f / 127.0f;
    const long split = lrintf(3.0f / w), top = lrintf(9.0f / w);
    lowPower = bandPower(sum, 1, split - 1);
    highPower = bandPower(sum, split + 1, top - 1);
}

void MtqEnergyProbe::onSpectra(const MtqAxesRing& ring, const float* x, const float* y, const float* z, const float*) {
    if (ring.rate != 100) return;
    float total = 0;
    for (uint32_t k = kEnergyFirst; k <= kEnergyLast; ++k) total += x[k] * x[k] + y[k] * y[k] + z[k] * z[k];
    energy = total;
}
