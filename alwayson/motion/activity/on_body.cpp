/*
 * Reduces each 100 Hz window to a saturation flag, two band energies and a tilt ratio, then turns
 * them into an on-body verdict. onSpectra only stores the features in the detector, and decide
 * reads them from there, so it has to run after the window it judges. Each decide call on an
 * enabled, unsaturated detector pushes one vote, so calling it twice for a window would count that
 * window twice. parameters supplies the bands, coefficients and thresholds that both steps use.
 */
#include "alwayson/motion/activity/on_body.h"

#include <math.h>
#include <string.h>

#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/core/little_endian.h"

namespace {

constexpr float kSaturationG = 10.0f;
constexpr uint32_t kSaturatedSamples = 230, kBins = 128;

bool modeUsesBandTwo(uint8_t m) {
    return (m >= 8 && m <= 14) || m == 16 || m == 17 || (m >= 21 && m <= 25) || m == 32 || (m >= 34 && m <= 38);
}

}  // namespace

// Both band ends are included, so a band of 5..5 sums one bin. In mode 19 the y spectrum is
// subtracted from the sum bin by bin.
float MtqOnBodyDetector::bandEnergy(const uint32_t band[2], const float* y, const float* sum) const {
    float e = 0;
    for (uint32_t k = band[0]; k <= band[1] && k < kBins; ++k) e += mode == 19 ? sum[k] - y[k] : sum[k];
    return 0.125f * e;
}

void MtqOnBodyDetector::onSpectra(const MtqAxesRing& ring, const float*, const float* y, const float*,
                                  const float* sum) {
    if (ring.rate != 100) return;
    const uint32_t n = ring.x.ring.count;
    uint32_t over = 0;
    double s = 0, s2 = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const float x = ring.x.ring[i], yy = ring.y.ring[i], z = ring.z.ring[i];
        over += sqrtf(x * x + yy * yy + z * z) > kSaturationG;
        // The angle of x against the y-z plane, in radians, from -pi/2 to pi/2.
        const double angle = atan2f(x, sqrtf(yy * yy + z * z));
        s += angle;
        s2 += angle * angle;
    }
    // Strictly more than 230, so 231 samples over 10 g are the fewest that mark the window
    // saturated.
    saturated = over > kSaturatedSamples;
    featureA = bandEnergy(band1, y, sum);
    featureB = bandEnergy(band2, y, sum);
    const double mean = n ? s / n : 0, variance = n ? s2 / n - mean * mean : 0;
    // The standard deviation relative to the size of the mean. Rounding can push the variance
    // slightly below zero, and the clamp keeps the square root from giving NaN.
    ratio = float(sqrt(variance > 0 ? variance : 0) / fabs(mean));
}

bool MtqOnBodyDetector::parameters(const uint8_t* r) {
    const uint8_t m = r[74];
    // Mode 0 switches the detector off and leaves the earlier bands, coefficients and votes in
    // place.
    if (m == 0) {
        enabled = 0;
        return true;
    }
    uint32_t bands[4];
    for (int i = 0; i < 4; ++i) bands[i] = mtq::read_le<uint32_t>(r + 36 + 4 * i);
    // Both bands are checked before any member is written, so a refused record leaves the running
    // configuration whole.
    for (int b = 0; b < 2; ++b) {
        const uint32_t lo = bands[2 * b], hi = bands[2 * b + 1];
        if (lo > hi || hi >= kBins) {
            uint32_t* w = MtqBinaryLog::reserve(3);
            w[0] = uint32_t(b + 1);
            w[1] = lo;
            w[2] = hi;
            MtqBinaryLog::commit(MTQ_FORMAT("OnBody parameters refused: band %u is bins %u..%u"));
            return false;
        }
    }
    for (int i = 0; i < 9; ++i) p[i] = mtq::read_le<float>(r + 4 * i);
    band1[0] = bands[0], band1[1] = bands[1], band2[0] = bands[2], band2[1] = bands[3];
    voteThreshold = mtq::read_le<float>(r + 56);
    ratioThreshold = mtq::read_le<float>(r + 60);
    windowLength = mtq::read_le<uint32_t>(r + 64);
    confidenceThreshold = mtq::read_le<float>(r + 68);
    anyVote = r[72] != 0;
    ratioCheck = r[73] != 0;
    mode = m;
    votes.clear();
    // A length outside 1..29 leaves the vote ring's capacity as it was.
    if (windowLength >= 1 && windowLength <= 29) votes.capacity = windowLength;
    enabled = 1;
    return true;
}

// The two limits on the first band settle clear cases before the logistic curve is used, the upper
// one first. Features and limits are scaled by 100 alike, so the coefficients apply to the scaled
// values. A polynomial of 0 gives 0.5.
float MtqOnBodyDetector::model() const {
    const float a = featureA * 100, b = featureB * 100;
    if (a > p[7] * 100) return 1.0f;
    if (a < p[6] * 100) return 0.0f;
    if (modeUsesBandTwo(mode) && b > p[8] * 100) return 1.0f;
    const float z = p[0] + p[1] * a + p[2] * b + p[3] * a * b + p[4] * a * a + p[5] * b * b;
    return 1.0f / (1.0f + expf(-z));
}

MtqOnBodyState MtqOnBodyDetector::decide() {
    if (!enabled) return {3, 0};
    // Saturation bypasses the model and casts no vote, so the history resumes unchanged with the
    // next ordinary window.
    if (saturated) {
        MTQ_LOG0(1, "Accel saturation detected, forcing OnBody.");
        return {1, 1};
    }
    probability = model();
    if (ratioCheck) ratios.push(ratio);
    votes.push(probability > voteThreshold);
    const float P = probability, T3 = confidenceThreshold;
    // From a fresh start the vote count stays one ahead of warmUp while the ring fills. With a
    // capacity of 5, five windows are undecided and the sixth is the first to be judged.
    if (votes.count > warmUp) {
        ++warmUp;
        return {3, P > T3};
    }
    uint32_t ones = 0;
    for (uint32_t i = 0; i < votes.count; ++i) ones += votes[i];
    MtqOnBodyState s;
    if (!anyVote) {
        // A tie counts as on body: 2 of 4 votes suffice, while 5 votes need 3. Confidence comes
        // from the newest probability alone, not from the vote margin.
        if (ones >= (uint32_t(votes.count) + 1) / 2) s = {1, P > T3};
        else return {0, 1 - P > T3};
    } else {
        // Here a single on-body vote in the window is enough, but the verdict is confident only if
        // the newest vote agrees.
        if (ones == 0) return {0, 1 - P > T3};
        s = {1, votes[votes.count - 1u] ? uint32_t(P > T3) : 0u};
    }
    // Off-body verdicts have already returned, so the tilt ratio can only overturn an on-body one.
    if (ratioCheck && ratios.count) {
        float mean = 0;
        for (uint32_t i = 0; i < ratios.count; ++i) mean += ratios[i];
        if (mean / float(ratios.count) > ratioThreshold) s = {0, 1};
    }
    return s;
}
