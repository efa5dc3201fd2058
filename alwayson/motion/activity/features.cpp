/*
 * Computes the classifier's feature array from spectra and samples. The 100 Hz spectrum is added
 * to the one before it and yields a peak sum, two band records and the mean drop of peaks inside
 * bands; the 50 Hz pass fills the other entries. Both passes write into one array and share the
 * peak finder. Only the 50 Hz pass marks the array ready, so the 100 Hz entries can still be zero
 * then.
 */
#include "alwayson/motion/activity/features.h"

#include <math.h>
#include <string.h>

#include "alwayson/motion/core/binary_log.h"

namespace {

constexpr int kMaxCandidates = 20;
constexpr double kPi = 3.141592653589793;

// Outward from a peak: the first position where the descent ends (a rise,
// or a drop under a tenth of the deepest), else the last one walked.
int valley(int direction, const float* x, int peak, float rate) {
    // The stride grows as bins get narrower: 4 bins of 0.098 Hz at 25 Hz, 3 of 0.195 Hz at 50 Hz,
    // 1 of 0.39 Hz at 100 Hz. Another rate is logged and walks one bin at a time.
    int step = 1;
    if (rate == 25) step = 4;
    else if (rate == 50) step = 3;
    else if (rate != 100) MTQ_LOG0(1, "Unexpected data rate!\n");
    int positions = (peak < 6 ? peak : 6) - 1;
    int at = peak;
    float deepest = 0;
    for (int i = 1; i <= positions; ++i) {
        int next = peak + direction * i * step;
        if (next < 0 || next >= int(kMtqBins)) break;
        if (x[next] > x[at]) break;
        float drop = x[peak] - x[next];
        if (drop > deepest) deepest = drop;
        at = next;
        if (drop < 0.1f * deepest) break;
    }
    return at;
}

// Mean of up to four bins from `from` outward, those inside the spectrum.
float outer_mean(const float* x, int from, int direction) {
    float sum = 0;
    int n = 0;
    for (int k = from; n < 4 && k >= 0 && k < int(kMtqBins); k += direction, ++n) sum += x[k];
    return n ? sum / float(n) : 0;
}

// The level a peak's prominence is measured above: the floor, or without
// one 0.25, except that a 100 Hz peak above 9 Hz takes the level just
// outside its valleys.
float prominence_floor(const float* x, float rate, float floor, int bin, int left, int right) {
    if (floor >= 0) return floor;
    if (rate != 100 || !(float(bin) * 0.3921f > 9)) return 0.25f;
    return fmaxf(0.01f, 0.5f * outer_mean(x, left - 1, -1) + 0.5f * outer_mean(x, right + 1, 1));
}

// The range leaves out `to`, and the deviation divides by n. An empty range gives 0 for both.
void mean_and_deviation(const float* v, int from, int to, float* mean, float* deviation) {
    double s = 0, q = 0;
    int n = to - from;
    for (int k = from; k < to; ++k) s += v[k];
    double m = n ? s / n : 0;
    for (int k = from; k < to; ++k) q += (v[k] - m) * (v[k] - m);
    *mean = float(m);
    *deviation = float(n ? sqrt(q / n) : 0);
}

float sum_of(const float* v, int from, int to) {
    float s = 0;
    for (int k = from; k <= to; ++k) s += v[k];
    return s;
}

// The level averages first to last - 1 and the width is last - first bins, so a record with first
// equal to last has level and width 0.
MtqSpectralBand band_of(uint32_t side, int first, int last, const float* a, float bin) {
    MtqSpectralBand b{side, first, last, 0, 0, 0, 0};
    int n = last - first;
    if (n > 0) b.level = sum_of(a, first, last - 1) / float(n);
    b.start = float(first) * bin;
    b.width = float(last - first) * bin;
    b.centre = b.start + b.width / 2;
    return b;
}

constexpr MtqSpectralBand kEmptyBand = {2, 0, 0, 0, 0, 0, 0};

int length_of(const MtqSpectralBand& b) { return b.side == 2 ? 0 : b.last - b.first + 1; }

// The 100 Hz band analysis: bands of high bins, the two latest records, and
// the relative drops of the peaks that lie inside bands.
struct BandTracker {
    const float* a;
    float bin;
    const MtqPeak* peaks;
    MtqSpectralBand records[2] = {kEmptyBand, kEmptyBand};
    float dropSum = 0;
    int dropCount = 0;

    // Shifts the new record in first, so records[0] is its predecessor when the level is worked
    // out below. Gaps stop there.
    void feed(const MtqSpectralBand& r) {
        records[0] = records[1];
        records[1] = r;
        if (r.side != 0) return;
        int bins = r.last - r.first + 1;
        // A band of fewer than four bins takes half its level from the record before it: 2.0 after
        // 1.0 becomes 1.5.
        float level = bins >= 4 ? r.level : 0.5f * r.level + 0.5f * records[0].level;
        for (int i = 0; i < int(kMtqPeaks); ++i) {
            const MtqPeak& p = peaks[i];
            if (p.magnitude <= 0) continue;
            // Half a bin is added at each end so that a peak exactly on the first or last bin
            // counts as inside.
            float lo = float(r.first) * bin - bin / 2, hi = float(r.last) * bin + bin / 2;
            if (p.frequency < lo || p.frequency > hi) continue;
            float drop = (p.magnitude - level) / p.magnitude;
            if (drop < 0) drop = 0;
            // A peak of 10 over a level of 3 drops by 0.7 and counts; over a level of 5 it drops
            // by 0.5 and does not.
            if (drop > 0.6f) {
                dropSum += drop;
                ++dropCount;
            }
        }
    }
    void close(int first, int lastHigh, int k) {
        feed(band_of(0, first, lastHigh, a, bin));
        if (lastHigh + 1 < k) feed(band_of(1, lastHigh + 1, k, a, bin));
    }
};

}  // namespace

void mtq_find_peaks(MtqPeak out[kMtqPeaks], const float x[kMtqBins], float rate, float fMin, float fMax, float floor,
                    float minProminence) {
    float b = rate / 256.0f;
    int kLow = int(lrintf(fminf(fMin / b, 127)));
    int kHigh = int(fminf(fMax / b, 127));
    int start = kHigh > 1 && kLow < 2 ? 2 : kLow;
    // The test below reads k - 2 and k + 1, so bins run from 2 at the lowest to 125 at the
    // highest. For 0.5 to 7 Hz at 50 Hz they are 3 to 34.
    if (start < 2) start = 2;
    int end = kHigh < 126 ? kHigh : 126;
    if (end < start) end = start;
    MtqPeak found[kMaxCandidates];
    int count = 0;
    for (int k = start; k < end; ++k) {
        // Equal neighbours pass, so a plateau can yield candidates. A zero bin does not: 0/0 is
        // NaN and fails the comparison.
        if (!(x[k] >= x[k - 1] && x[k + 1] <= x[k] && x[k - 2] / x[k] <= 1.2f)) continue;
        float hz = float(k) * b;
        // Candidates within two bins count as one. The later replaces the earlier only when
        // clearly larger: 8 then 10 has ratio 0.8 and swaps, 9.5 then 10 does not.
        if (count > 0 && hz - found[count - 1].frequency < 2.5f * b) {
            if (found[count - 1].magnitude / x[k] < 0.9f) found[count - 1] = {hz, x[k], 0};
            continue;
        }
        if (count < kMaxCandidates) found[count++] = {hz, x[k], 0};
    }
    for (int i = 1; i < count; ++i)  // largest first, stable
        for (int j = i; j > 0 && found[j].magnitude > found[j - 1].magnitude; --j) {
            MtqPeak t = found[j];
            found[j] = found[j - 1];
            found[j - 1] = t;
        }
    int kept = 0;
    // Only the six largest are judged, and a rejected one is not replaced by the seventh.
    for (int i = 0; i < count && i < int(kMtqPeaks); ++i) {
        int bin = int(lrintf(found[i].frequency / b));
        int left = valley(-1, x, bin, rate), right = valley(1, x, bin, rate);
        float th = prominence_floor(x, rate, floor, bin, left, right);
        float m = found[i].magnitude;
        // Magnitude 1 with valleys 0.2 and 0.02 and a level of 0.05 gives 1 - (0.2 + 0.05) / 2 =
        // 0.875. A peak under the level comes out negative, and a minimum of 0 drops it.
        float prominence = (m - (fmaxf(th, x[left]) + fmaxf(th, x[right])) / 2) / m;
        if (prominence >= minProminence) out[kept++] = {found[i].frequency, m, prominence};
    }
    for (int i = kept; i < int(kMtqPeaks); ++i) out[i] = {0, 0, 0};
}

void MtqClassifierFeatures::onSpectra(const MtqRingView& ring, const float* x, const float* y, const float* z,
                                      const float* sum) {
    if (ring.rate == 100) at100(ring, sum);
    else if (ring.rate == 50) at50(ring, x, y, z, sum);
}

void MtqClassifierFeatures::at100(const MtqRingView& ring, const float* s) {
    constexpr uint64_t kStaleUnits = 624, kUnitUs = 16384;
    float a[kMtqBins];
    // After more than 624 whole units, about 10.2 s, the kept spectrum is too old; the new one is
    // then doubled so the scale stays that of two windows.
    bool stale = !havePrevious_ || (ring.timestamp - previousTime_) / kUnitUs > kStaleUnits;
    for (size_t k = 0; k < kMtqBins; ++k) a[k] = stale ? 2 * s[k] : previous_[k] + s[k];
    MtqPeak peaks[kMtqPeaks];
    mtq_find_peaks(peaks, a, 100, 8, 50, 0.05f, 0);
    features_[4] = 0;
    for (const MtqPeak& p : peaks) features_[4] += p.magnitude;

    const float bin = 0.390625f;
    const int first = 6, last = 127;
    float m, d;
    mean_and_deviation(a, first, last, &m, &d);
    BandTracker tracker{a, bin, peaks};
    int bandFirst = -1, lastHigh = -1;
    for (int k = first; k <= last; ++k) {
        bool high = a[k] > m + d;
        if (high) {
            // High bins up to three apart (1.17 Hz) stay in one band; four apart (1.56 Hz) closes
            // it.
            if (bandFirst >= 0 && float(k - lastHigh) * bin >= 1.5f) {
                tracker.close(bandFirst, lastHigh, k);
                bandFirst = -1;
            }
            if (bandFirst < 0) {
                if (lastHigh < 0) tracker.feed(band_of(1, 0, k, a, bin));
                bandFirst = k;
            }
            lastHigh = k;
        }
        if (k == last && bandFirst >= 0) tracker.close(bandFirst, lastHigh, k);
    }
    MtqSpectralBand* bands = tracker.records;
    int longest = length_of(bands[0]) > length_of(bands[1]) ? length_of(bands[0]) : length_of(bands[1]);
    // The longer record stays and the other must reach min(longest, 5): lengths 3 and 4 clear the
    // 3, while 6 and 9 both stay. With no high bin both records are empty.
    int keep = longest < 5 ? longest : 5;
    for (int i = 0; i < 2; ++i)
        if (length_of(bands[i]) < keep || keep < 1) bands[i] = kEmptyBand;
    features_[6] = bands[0].centre;
    features_[7] = bands[1].centre;
    features_[8] = bands[0].level;
    features_[9] = bands[1].level;
    features_[10] = bands[0].width;
    features_[11] = bands[1].width;
    features_[13] = tracker.dropCount ? tracker.dropSum / float(tracker.dropCount) : 0;
    // Keeps the single spectrum, not the sum, so the next sum again spans two windows.
    memcpy(previous_, s, sizeof previous_);
    previousTime_ = ring.timestamp;
    havePrevious_ = true;
}

void MtqClassifierFeatures::at50(const MtqRingView& ring, const float* x, const float* y, const float* z,
                                 const float* s) {
    const float* spec[3] = {x, y, z};
    float high[3];
    for (int a = 0; a < 3; ++a) high[a] = sum_of(spec[a], 36, 127);
    int imax = 0, imin = 0;
    // Ties go to the later axis in both searches, so three equal axes give the same index twice
    // and a contrast of 0.
    for (int a = 1; a < 3; ++a) {
        if (high[a] >= high[imax]) imax = a;
        if (high[a] <= high[imin]) imin = a;
    }
    features_[0] = high[imax];
    float contrast = 0;
    for (int k = 36; k <= 126; ++k) contrast += spec[imax][k] - spec[imin][k];
    features_[1] = contrast;
    float low = 0;
    for (int a = 0; a < 3; ++a) low = fmaxf(low, sum_of(spec[a], 3, 25));
    features_[2] = low;

    size_t n = ring.count;
    double meanV = 0, meanTheta = 0, meanPhi = 0;
    for (size_t i = 0; i < n; ++i) {
        meanV +=
            sqrt(double(ring.x[i]) * ring.x[i] + double(ring.y[i]) * ring.y[i] + double(ring.z[i]) * ring.z[i]) / 8;
        meanTheta += atan2(hypot(ring.x[i], ring.y[i]), -ring.z[i]);
        meanPhi += atan2(ring.y[i], ring.x[i]);
    }
    if (n) {
        meanV /= double(n);
        meanTheta /= double(n);
        meanPhi /= double(n);
    }
    double spread = 0, varTheta = 0, varPhi = 0;
    for (size_t i = 0; i < n; ++i) {
        double v =
            sqrt(double(ring.x[i]) * ring.x[i] + double(ring.y[i]) * ring.y[i] + double(ring.z[i]) * ring.z[i]) / 8;
        // A sum, not a mean, so it grows with the number of samples.
        spread += fabs(v - meanV);
        double t = atan2(hypot(ring.x[i], ring.y[i]), -ring.z[i]) - meanTheta;
        double p = atan2(ring.y[i], ring.x[i]) - meanPhi;
        varTheta += t * t;
        varPhi += p * p;
    }
    features_[3] = float(spread);
    features_[12] = n ? float((sqrt(varTheta / double(n)) + sqrt(varPhi / double(n))) * 180 / kPi) : 0;

    // Peakiness: a flat spectrum has no bin above M + D, where the mean of
    // those bins over M would be 0/0: it counts as 0.
    float m, d;
    mean_and_deviation(s, 3, 128, &m, &d);
    double above = 0;
    int count = 0;
    for (int k = 3; k < 128; ++k)
        if (s[k] > m + d) {
            above += s[k];
            ++count;
        }
    features_[5] = count && m > 0 ? float(above / count) / m : 0;

    // Cleared first, because entry 14 is added to and pairs without a peak must read 0.
    for (int i = 14; i < 25; ++i) features_[i] = 0;
    MtqPeak peaks[kMtqPeaks];
    mtq_find_peaks(peaks, s, 50, 0.5f, 7.0f, 0.125f, 0);
    int pairs = 0;
    for (const MtqPeak& p : peaks) {
        if (!(p.prominence > 0.3f)) continue;
        // A sixth peak finds no pair left but still adds to entry 14.
        if (pairs < 5) {
            features_[15 + 2 * pairs] = p.prominence;
            features_[16 + 2 * pairs] = p.magnitude;
            ++pairs;
        }
        features_[14] += p.magnitude;
    }
    ready_ = 1;
}
