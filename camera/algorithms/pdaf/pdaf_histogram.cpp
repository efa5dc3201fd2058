/*
 * Collects defocus masses in bins and answers percentile and average queries on them. Masses enter
 * through the public bins or through WeightedSum, and refresh derives from them the running sums,
 * the totals and the outermost occupied locations. The queries read those derived values, so a
 * caller that writes bins or runs filter has to refresh before asking.
 */
#include "camera/algorithms/pdaf/pdaf_histogram.h"

#include <string.h>

namespace PDAF {

Histogram::Histogram() {
    for (int32_t k = 0; k < kBins; ++k) bins[k].location = -184.0f + kStep * static_cast<float>(k);
    reset();
}

// Leaves each bin's location alone, as only the constructor sets it.
void Histogram::clearMasses() {
    for (Bin& b : bins) b.confidence = b.count = b.weighted = b.cumCount = b.cumWeighted = 0;
}

void Histogram::reset() {
    clearMasses();
    firstLocation = lastLocation = tileTotal = confidenceTotal = countTotal = weightedTotal = 0;
}

void Histogram::refresh() {
    confidenceTotal = 0;
    firstLocation = lastLocation = 0;
    bool first = true;
    for (int32_t k = 0; k < kBins; ++k) {
        Bin& b = bins[k];
        confidenceTotal += b.confidence;
        b.cumCount = b.count + (k ? bins[k - 1].cumCount : 0.0f);
        b.cumWeighted = b.weighted + (k ? bins[k - 1].cumWeighted : 0.0f);
        // Occupied means a count other than 0; confidence alone doesn't widen the range. Without
        // any counts both ends stay 0.
        if (b.count != 0) {
            if (first) firstLocation = b.location;
            first = false;
            lastLocation = b.location;
        }
    }
    countTotal = bins[kBins - 1].cumCount;
    weightedTotal = bins[kBins - 1].cumWeighted;
}

void Histogram::GetBinsForLocation(float x, int* bin, float* fraction) const {
    // Far past either end the answer is the end bin; clamping first keeps
    // the conversion to an integer defined (not a number: the low end).
    x = x > 1000.0f ? 1000.0f : x >= -1000.0f ? x : -1000.0f;
    // The cast truncates towards zero, so negative x takes its own branch to land on the bin
    // below: -2 gives bin 45 and fraction 0.5, and -4 gives bin 44 with fraction 1, the same point
    // as bin 45 with 0.
    int32_t b = x >= 0 ? kZeroBin + static_cast<int32_t>(x * 0.25f) : kZeroBin - 1 - static_cast<int32_t>(-x * 0.25f);
    // Stops one short of the last bin, because callers also use b + 1.
    const int32_t hi = binCount - 2;
    b = b < firstBin ? firstBin : b > hi ? hi : b;
    float f = (x - kStep * static_cast<float>(b - kZeroBin)) / kStep;
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    if (bin) *bin = b;
    if (fraction) *fraction = f;
}

namespace {
void add(Histogram::Bin& d, const Histogram::Bin& s, float share) {
    d.confidence += share * s.confidence;
    d.count += share * s.count;
    d.weighted += share * s.weighted;
}
}  // namespace

void Histogram::filter() {
    Bin work[kBins];
    memcpy(work, bins, sizeof work);
    clearMasses();
    const int32_t last = kBins - 1;
    if (work[1].count != 0) {
        add(bins[0], work[0], 0.75f);
        add(bins[1], work[0], 0.25f);
    } else {
        add(bins[0], work[0], 1.0f);
    }
    for (int32_t k = 1; k < last; ++k) {
        const bool left = work[k - 1].count != 0, right = work[k + 1].count != 0;
        // A quarter meant for an empty neighbour stays here, so the total is kept. A count of 8
        // with only the right neighbour occupied keeps 6 and passes on 2.
        add(bins[k], work[k], left ? 0.25f : 0.5f);
        if (left) add(bins[k - 1], work[k], 0.25f);
        add(bins[k], work[k], right ? 0.25f : 0.5f);
        if (right) add(bins[k + 1], work[k], 0.25f);
    }
    if (work[last - 1].count != 0) {
        add(bins[last], work[last], 0.75f);
        add(bins[last - 1], work[last], 0.25f);
    } else {
        add(bins[last], work[last], 1.0f);
    }
}

void Histogram::offset(float dx) {
    // Returns without a refresh, so sums that were out of date stay so.
    if (dx == 0) return;
    Bin work[kBins];
    memcpy(work, bins, sizeof work);
    clearMasses();
    for (const Bin& s : work) {
        if (s.confidence == 0) continue;
        int b;
        float f;
        GetBinsForLocation(s.location + dx, &b, &f);
        // Each mass is split between two bins: shifted by 1, the one at 0 leaves 3/4 in bin 46 and
        // puts 1/4 in bin 47. Masses pushed past an end gather in the end bin.
        add(bins[b], s, 1.0f - f);
        add(bins[b + 1], s, f);
    }
    refresh();
}

void Histogram::WeightedSum(const Histogram* in, const float* w, size_t n, Histogram& out) {
    // Clears out before any input is read, so out must not be one of the inputs.
    out.reset();
    if (n == 0 || !in || !w) return;
    for (size_t i = 0; i < n; ++i) {
        if (w[i] == 0) continue;
        for (int32_t k = 0; k < kBins; ++k) add(out.bins[k], in[i].bins[k], w[i]);
        out.tileTotal += w[i] * in[i].tileTotal;
    }
    out.refresh();
}

float Histogram::getLocationOfPercentile(float p, float* smallerTail, unsigned which) const {
    const float T = total(which);
    p = p < 0 ? 0 : p > 100 ? 100 : p;
    if (T == 0) {
        if (smallerTail) *smallerTail = 0;
        return 0;
    }
    const float target = T * p / 100.0f;
    float cumBefore = 0, location = lastLocation, below = T, above = 0;
    for (int32_t k = 0; k < kBins; ++k) {
        const float m = mass(k, which);
        if (cumBefore + m > target) {
            // With counts of 4 at locations 0 and 4, p 25 gives target 2, frac 0.5 and location 0;
            // the tails are 2 and 6.
            const float frac = 1.0f - (target - cumBefore) / m;
            location = bins[k].location + kStep / 2 - kStep * frac;
            below = target;
            above = m * frac;
            for (int32_t j = k + 1; j < kBins; ++j) above += mass(j, which);
            break;
        }
        cumBefore += m;
    }
    // Half a step of spread can reach past the outermost occupied bins; p 0 in that example gives
    // -2, pulled back to 0.
    location = location < firstLocation ? firstLocation : location > lastLocation ? lastLocation : location;
    if (smallerTail) *smallerTail = below < above ? below : above;
    return location;
}

float Histogram::getPercentileForLocation(float x, unsigned which) const {
    const float T = total(which);
    if (T == 0) return 50.0f;
    // The inverse of the location above: bin b's mass is all below x at
    // half a step past its location.
    int b;
    float f;
    // In the same example x 0 looks up -2, halfway between bins 45 and 46, and returns 25.
    GetBinsForLocation(x - kStep / 2, &b, &f);
    return ((1.0f - f) * cum(b, which) + f * cum(b + 1, which)) * 100.0f / T;
}

float Histogram::getLocationOfTruncatedAverage(float p, unsigned which) const {
    const float T = total(which);
    if (T == 0) return 0;
    const float target = T * p / 100.0f;
    float cumBefore = 0;
    for (int32_t k = 0; k < kBins; ++k) {
        const float m = mass(k, which);
        if (cumBefore + m > target) {
            // Averages what lies above the cut, weighted by mass times confidence; the bin holding
            // the cut counts only with its remainder. The example with equal confidences gives 16
            // / 6, about 2.67.
            float w = m * (1.0f - (target - cumBefore) / m) * bins[k].confidence;
            float S = w * bins[k].location, W = w;
            for (int32_t j = k + 1; j < kBins; ++j) {
                const float wj = mass(j, which) * bins[j].confidence;
                S += wj * bins[j].location;
                W += wj;
            }
            return W > 0 ? S / W : 0.0f;
        }
        cumBefore += m;
    }
    return 0;
}

}  // namespace PDAF
