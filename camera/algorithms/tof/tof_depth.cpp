/*
 * Turns clouds of distance points, and records of packed spot words, into depths, flags and a
 * status byte. Partition fits a plane through the whole cloud, copies the points into two parts
 * and runs TargetDepth on each, with the caller's histogram as shared scratch memory. TemporalStep
 * is the function here that carries state between calls, so samples must reach it in order.
 * SpotVerdict works apart from the clouds and rewrites the record it judges.
 */
#include "camera/algorithms/tof/tof_depth.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace tof {

namespace {

// 0.8 * 0.8 = 0.64. Distances of exactly 300 or 5000 mm still need the full 0.8.
constexpr float kLooseConfidence = kConfidence * kConfidence;  // outside 300..5000 mm
constexpr float kTrustedNearMm = 300.0f, kTrustedFarMm = 5000.0f;

bool Inside(const sBounds& b, float x, float y) { return x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1; }

// Takes the result by value, so the counts, ratio and spread measured so far survive; only the
// target is replaced.
sRegionDepth Invalid(sRegionDepth r, float defaultDepth) {
    r.invalid = true;
    r.target = defaultDepth;
    return r;
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// The view holds pointers, not copies, so the cloud must outlive it.
sCloudView ViewOf(const sCIspTofDepthPointCloud& c) {
    const uint32_t n = c.count < kMaxPoints ? c.count : kMaxPoints;
    return {n, c.confidence, c.weight, c.x, c.y, c.distance};
}

sRegionDepth TargetDepth(const sCloudView& c, const sBounds& b, float minRatio, float defaultDepth, sHistogram& h) {
    sRegionDepth r{};
    float keptDistance[kMaxPoints], keptWeight[kMaxPoints];
    const uint32_t n = c.count < kMaxPoints ? c.count : kMaxPoints;
    for (uint32_t i = 0; i < n; ++i) {
        if (!Inside(b, c.x[i], c.y[i])) continue;
        ++r.inRegion;
        // A point without a distance (NaN) has no bin: it is not kept.
        if (!(c.distance[i] == c.distance[i])) continue;
        // Clamping comes before the threshold is chosen: a reading of 2 mm counts as 5 mm and one
        // of 40000 mm as 32000 mm, both under the looser threshold.
        const float d = std::clamp(c.distance[i], kClampNearMm, kClampFarMm);
        const float needed = d < kTrustedNearMm || d > kTrustedFarMm ? kLooseConfidence : kConfidence;
        // Written as a negation so that a NaN confidence is rejected too.
        if (!(c.confidence[i] >= needed)) continue;
        keptDistance[r.kept] = d;
        keptWeight[r.kept] = c.weight[i];
        ++r.kept;
    }
    r.keptRatio = r.inRegion ? static_cast<float>(r.kept) / static_cast<float>(r.inRegion) : 0.0f;
    // The test for no kept points is needed even when minRatio is 0, because the next line reads
    // the first kept distance.
    if (!r.kept || r.keptRatio < minRatio) return Invalid(r, defaultDepth);
    float lo = floorf(keptDistance[0]), hi = ceilf(keptDistance[0]);
    double sum = 0, squares = 0, total = 0;
    for (int32_t i = 0; i < r.kept; ++i) {
        const float d = keptDistance[i];
        // Both ends stay whole millimetres, so a single point at 812.4 gives lo 812, hi 813 and a
        // range of 1.
        if (d <= lo) lo = floorf(d);
        if (d >= hi) hi = ceilf(d);
        sum += d;
        squares += double{d} * d;
        total += keptWeight[i];
    }
    r.range = hi - lo;
    const double k = r.kept, variance = (k * squares - sum * sum) / (k * k);
    r.spread = static_cast<float>(sqrt(variance > 0 ? variance : 0));
    // A cloud whose kept points weigh nothing has no percentile.
    if (!(total > 0)) return Invalid(r, defaultDepth);
    // The +1 gives both ends a bin. After clamping the widest case is 32000 - 5 + 1 = 31996 bins,
    // which fits in kBins.
    const uint32_t bins = std::min<uint32_t>(static_cast<uint32_t>(hi - lo) + 1, kBins);
    // Clears just the bins this call uses; the rest may hold old weights but are not read.
    memset(h.weight, 0, bins * sizeof h.weight[0]);
    for (int32_t i = 0; i < r.kept; ++i) {
        const uint32_t bin = static_cast<uint32_t>(roundf(keptDistance[i]) - lo);
        if (bin < bins) h.weight[bin] += keptWeight[i];
    }
    double cumulative = 0;
    uint32_t chosen = 0;
    for (uint32_t i = 0; i < bins; ++i) {
        cumulative += h.weight[i] / total;
        // Strictly greater: four points of equal weight in bins 0 to 3 accumulate 0.25, then 0.5,
        // so bin 1 is chosen.
        if (cumulative > kPercentile) {
            chosen = i;
            break;
        }
    }
    r.target = lo + static_cast<float>(chosen);
    if (r.target < kMinDepthMm) return Invalid(r, defaultDepth);
    return r;
}

// Reads the diagonal and the upper triangle only, so the caller must pass a truly symmetric
// matrix. On false, out is left unwritten.
bool SymmetricInverse3(const double m[3][3], double out[3][3]) {
    const double a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][1], e = m[1][2], f = m[2][2];
    const double adj[3][3] = {{d * f - e * e, c * e - b * f, b * e - c * d},
                              {c * e - b * f, a * f - c * c, b * c - a * e},
                              {b * e - c * d, b * c - a * e, a * d - b * b}};
    const double det = a * adj[0][0] + b * adj[0][1] + c * adj[0][2];
    if (!(fabs(det) > 1e-12)) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = adj[i][j] / det;
    return true;
}

sPartition Partition(const sCIspTofDepthPointCloud& cloud, const sBounds& b, float minRatio, float defaultDepth,
                     sHistogram& h, sPartitionParts& parts) {
    sPartition p{false, -1.0f, -1.0f, {}};
    const sCloudView c = ViewOf(cloud);
    double m[3][3] = {}, v[3] = {};
    // Builds the least-squares normal equations: m sums the products of (1, x, y) with itself, v
    // those with the distance. Every point takes part, whatever its confidence or position; bounds
    // and confidence apply later, in TargetDepth.
    for (uint32_t i = 0; i < c.count; ++i) {
        const double row[3] = {1.0, c.x[i], c.y[i]};
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) m[r][k] += row[r] * row[k];
            v[r] += row[r] * c.distance[i];
        }
    }
    double inverse[3][3];
    // An empty cloud leaves m all zero and returns here, with made false and both depths -1.
    if (!SymmetricInverse3(m, inverse)) return p;
    double plane[3] = {};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) plane[r] += inverse[r][k] * v[k];
    uint32_t n[2] = {};
    for (uint32_t i = 0; i < c.count; ++i) {
        const double residual = c.distance[i] - (plane[0] + plane[1] * c.x[i] + plane[2] * c.y[i]);
        const int part = residual <= 0 ? 0 : 1;
        const uint32_t at = n[part]++;
        parts.confidence[part][at] = c.confidence[i];
        parts.weight[part][at] = c.weight[i];
        parts.x[part][at] = c.x[i];
        parts.y[part][at] = c.y[i];
        parts.distance[part][at] = c.distance[i];
        // The view has no status, so it is read from the cloud; index i means the same point in
        // both.
        if (cloud.status[i] & kStatusBit9) ++p.counts[2 * part];
        if (cloud.status[i] & kStatusBit11) ++p.counts[2 * part + 1];
    }
    float depth[2];
    for (int part = 0; part < 2; ++part) {
        const sCloudView view{n[part],       parts.confidence[part], parts.weight[part],
                              parts.x[part], parts.y[part],          parts.distance[part]};
        const sRegionDepth r = TargetDepth(view, b, minRatio, defaultDepth, h);
        // The default depth that TargetDepth puts in an invalid result is dropped for -1, so
        // callers can tell a missing part from a measured one.
        depth[part] = r.invalid ? -1.0f : r.target;
    }
    p.made = true;
    p.nearDepth = depth[0];
    p.farDepth = depth[1];
    return p;
}

// Passes each value through a low-pass section with two equal poles, then compares the smoothed
// values. Setting samples to 0 restarts the filter, since the first sample ignores all earlier
// state.
uint8_t TemporalStep(sTemporalFilter& f, double count, double target, double farDepth, bool invalid) {
    constexpr double kSlow = 0.5, kFast = 0.3, kCountScale = 7.0, kRatioLimit = 105.0;
    const uint32_t sample = ++f.samples;
    double t = 0;
    if (sample == 1) t = count > 2 || invalid ? kSlow : kFast;
    else if (sample >= 5) t = f.smoothed[0] >= kCountScale ? f.smoothed[0] / kCountScale : invalid ? kSlow : kFast;
    if (t > 0) f.pole = exp(-1.0 / t);
    // The gain m equals 1 + l + o, so a constant input settles at its own value.
    const double p = f.pole, m = (1 - p) * (1 - p), l = -2 * p, o = p * p;
    const double values[3] = {count, target, farDepth};
    for (int s = 0; s < 3; ++s) {
        auto& sec = f.section[s];
        if (sample == 1) sec = {};
        double x = values[s];
        if (sample >= 5) x = (values[s] + sec.input[0] + sec.input[1] + sec.input[2]) / 4;
        const double y = m * x - l * sec.y1 - o * sec.y2;
        sec.input[2] = sec.input[1];
        sec.input[1] = sec.input[0];
        // Stores the raw value, not the average, so that the mean of four is taken over unsmoothed
        // samples.
        sec.input[0] = values[s];
        sec.y2 = sec.y1;
        sec.y1 = y;
        f.smoothed[s] = y;
    }
    // Right after an invalid sample any positive ratio passes.
    const double limit = sample == 1 ? kRatioLimit : f.lastInvalid ? 0 : kRatioLimit;
    // Hysteresis: setting the flag takes a smoothed count of 7, keeping it only 3. The old flag
    // and lastInvalid must be read before they are overwritten below.
    const double reference = sample == 1 ? 7 : f.flag ? 3 : 7;
    const double ratio = f.smoothed[1] > 0 ? f.smoothed[2] / f.smoothed[1] * 100 : 0;
    f.flag = (ratio > limit || invalid) && f.smoothed[0] >= reference;
    f.lastInvalid = invalid;
    return f.flag;
}

// params holds, in order, the minimum confidence, spot count and percentage, then the largest
// defocus and spread.
sSpotVerdict SpotVerdict(uint8_t* record, const float params[5]) {
    constexpr uint32_t kRowsAt = 36, kColumnsAt = 37, kFirstAt = 2, kSecondAt = 4;
    constexpr int kCentreLow = 425, kCentreHigh = 575;
    // The cap keeps counted from overflowing, as two bytes can multiply to far more than a fixed
    // array holds.
    const uint32_t examined = std::min<uint32_t>(uint32_t{record[kRowsAt]} * record[kColumnsAt], kSpots);
    int32_t counted[kSpots];
    uint32_t n = 0;
    int64_t sum = 0, squares = 0;
    for (uint32_t i = 0; i < examined; ++i) {
        uint8_t* w = record + kSpotWordsAt + 2 * i;
        const int16_t word = static_cast<int16_t>(Get16(w));
        // Bit 0 is the valid bit, bits 1 to 3 the confidence and the upper 12 a signed defocus in
        // eighths of a pixel. The word 331 is valid, with confidence 5 and defocus 20, or 2.5
        // pixels.
        const bool counts = (word & 1) && static_cast<float>((word >> 1) & 7) >= params[0];
        // Only bit 0 changes. A spot cleared here stays out if the same record is judged again,
        // even with a lower minimum.
        const uint16_t rewritten = static_cast<uint16_t>((static_cast<uint16_t>(word) & ~1u) | (counts ? 1u : 0u));
        w[0] = static_cast<uint8_t>(rewritten);
        w[1] = static_cast<uint8_t>(rewritten >> 8);
        if (!counts) continue;
        const int32_t t = word >> 4;
        counted[n++] = t;
        sum += t;
        squares += int64_t{t} * t;
    }
    sSpotVerdict v{};
    if (n) {
        const double k = n, numerator = k * static_cast<double>(squares) - static_cast<double>(sum) * sum;
        v.spread = static_cast<float>(sqrt((numerator > 0 ? numerator : 0) / (64.0 * k * k)));
        std::sort(counted, counted + n);
        // An even count averages the middle two: 16 and 20 give 36 / 16 = 2.25 pixels. With no
        // counted spots, defocus and spread stay 0 and pass any non-negative limit.
        v.defocus = n % 2 ? counted[n / 2] / 8.0f : (counted[n / 2 - 1] + counted[n / 2]) / 16.0f;
    }
    // Multiplying out avoids a division by zero when nothing was examined. At 40 percent, 35
    // examined spots need 14 counted.
    const bool enough = static_cast<float>(n) >= params[1] && params[2] * examined <= 100.0f * n;
    const int first = Get16(record + kFirstAt), second = static_cast<int16_t>(Get16(record + kSecondAt));
    const bool centred = first >= kCentreLow && first <= kCentreHigh && second >= kCentreLow && second <= kCentreHigh;
    const bool inRange = fabsf(v.defocus) <= params[3], tight = v.spread <= params[4];
    // Bit 0 reports success and the higher bits each name a failed test. Centring does not affect
    // bit 0, so a status of 3 is possible.
    v.status = static_cast<uint8_t>((tight && inRange && enough ? 1 : 0) | (centred ? 0 : 2) | (enough ? 0 : 4) |
                                    (inRange ? 0 : 8) | (tight ? 0 : 16));
    return v;
}

}  // namespace tof
