#include "camera/algorithms/af/af_curve.h"

#include <math.h>

namespace af {
namespace {

template <typename T>
void Smooth(T* v, int16_t n) {
    double prev = 0;
    for (int i = 0; i < n; ++i) {
        const double cur = static_cast<double>(v[i]);
        v[i] = static_cast<T>(0.5 * cur + 0.5 * prev);
        prev = cur;
    }
}

template <typename F, typename V>
F Percentile(const V* v, size_t n, uint16_t p) {
    if (n == 0) return -1;
    if (n == 1) return static_cast<F>(v[0]);
    if (n == 2) return p <= 50 ? (static_cast<F>(v[0]) + static_cast<F>(v[1])) / 2 : static_cast<F>(v[0]);
    auto value = [&](size_t j) { return static_cast<F>(j == 0 ? v[0] : j <= n ? v[j - 1] : v[n - 1]); };
    auto rank = [&](size_t j) -> F {
        if (j == 0) return 100;
        return (static_cast<F>(n - j + 1) - F(0.5)) * F(100) / static_cast<F>(n);
    };
    const F pf = p;
    long lo = -1, hi = -1;
    for (size_t j = 0; j < n; ++j)
        if (rank(j) <= pf) {
            lo = static_cast<long>(j);
            break;
        }
    for (size_t j = 0; j < n; ++j)
        if (rank(j) < pf) {
            hi = static_cast<long>(j) - 1;
            break;
        }
    if (lo < 0 && hi < 0) return -1;
    if (lo == hi || lo < 0) return value(static_cast<size_t>(hi));
    if (hi < 0) return value(static_cast<size_t>(lo));
    const F rl = rank(static_cast<size_t>(lo)), rh = rank(static_cast<size_t>(hi));
    const F vl = value(static_cast<size_t>(lo)), vh = value(static_cast<size_t>(hi));
    return vl + (pf - rl) * (vh - vl) / (rh - rl);
}

template <typename F, typename V>
F Quality(const V* v, int16_t n) {
    if (n <= 1) return 0;
    int k = 0;
    for (int i = 1; i < n; ++i)
        if (v[i] > v[k]) k = i;
    const V m = v[k];
    if (m == 0 || k == 0 || k == n - 1) return 0;
    V lo = v[0], hi = v[k];
    for (int i = 1; i <= k; ++i) lo = v[i] < lo ? v[i] : lo;
    for (int i = k; i < n; ++i) hi = v[i] < hi ? v[i] : hi;
    const F fm = static_cast<F>(m);
    return (static_cast<F>(m - lo) * 100 / fm) * (static_cast<F>(m - hi) * 100 / fm);
}

// The highest score (the larger position among equals) and its nearest
// neighbours by lens position; -1 where there is none.
template <typename V>
void Neighbours(const V* v, const uint16_t* pos, int n, int& k, int& lower, int& upper) {
    k = 0;
    for (int i = 1; i < n; ++i)
        if (v[i] > v[k] || (v[i] == v[k] && pos[i] > pos[k])) k = i;
    lower = upper = -1;
    for (int i = 0; i < n; ++i) {
        if (pos[i] < pos[k] && (lower < 0 || pos[i] > pos[lower])) lower = i;
        if (pos[i] > pos[k] && (upper < 0 || pos[i] < pos[upper])) upper = i;
    }
}

// The three points of the Gaussian fit, an end mirrored where the peak has
// no neighbour on that side.
template <typename F, typename V>
bool GaussPoints(const V* v, const uint16_t* pos, int n, F x[3], F y[3], int& k) {
    int lo, up;
    Neighbours(v, pos, n, k, lo, up);
    if (lo < 0 && up < 0) return false;
    x[0] = pos[k], y[0] = static_cast<F>(v[k]);
    if (lo >= 0) x[1] = pos[lo], y[1] = static_cast<F>(v[lo]);
    if (up >= 0) x[2] = pos[up], y[2] = static_cast<F>(v[up]);
    if (lo < 0) x[1] = x[0] - fabs(x[2] - x[0]), y[1] = y[2];
    if (up < 0) x[2] = x[0] + fabs(x[0] - x[1]), y[2] = y[1];
    return true;
}

template <typename F>
struct Fit {
    F a, b, c;
};

template <typename F>
Fit<F> FitLog(const F x[3], const F l[3]) {
    const F d = (x[0] - x[1]) * (x[1] - x[2]) * (x[0] - x[2]);
    Fit<F> f;
    f.a = (x[2] * l[1] + x[0] * l[2] + x[1] * l[0] - x[0] * l[1] - x[2] * l[0] - x[1] * l[2]) / d;
    f.b = -(x[2] * x[2] * l[1] + x[0] * x[0] * l[2] + x[1] * x[1] * l[0] - x[0] * x[0] * l[1] - x[2] * x[2] * l[0] -
            x[1] * x[1] * l[2]) /
          d;
    f.c = (x[2] * x[1] * x[1] * l[0] + x[2] * x[2] * x[0] * l[1] + x[1] * x[0] * x[0] * l[2] -
           x[2] * x[0] * x[0] * l[1] - x[1] * x[1] * x[0] * l[2] - x[2] * x[2] * x[1] * l[0]) /
          d;
    return f;
}

}  // namespace

void focusCurveSmooth(uint64_t* v, int16_t n) { Smooth(v, n); }
void focusCurveSmoothDBL(double* v, int16_t n) { Smooth(v, n); }

double blurCurveFlipDBL(double* v, int16_t n) {
    if (n < 1) return 0;
    double m = -v[0];
    for (int i = 0; i < n; ++i) {
        v[i] = -v[i];
        m = v[i] < m ? v[i] : m;
    }
    for (int i = 0; i < n; ++i) v[i] -= m;
    return m;
}

float computePercentile(const uint64_t* v, size_t n, uint16_t p) { return Percentile<float>(v, n, p); }
double computePercentileDBL(const double* v, size_t n, uint16_t p) { return Percentile<double>(v, n, p); }

void diff1d(const uint8_t* v, unsigned n, float* d) {
    if (n == 0) return;
    if (n == 1) {
        d[0] = 0;
        return;
    }
    d[0] = static_cast<float>(v[1] - v[0]);
    for (unsigned i = 1; i + 1 < n; ++i) d[i] = static_cast<float>(v[i + 1] - v[i - 1]) / 2;
    d[n - 1] = static_cast<float>(v[n - 1] - v[n - 2]);
}

int focusCurveQualityCheck(const uint64_t* v, int16_t n) { return static_cast<int>(lroundf(Quality<float>(v, n))); }
double focusCurveQualityCheckDBL(const double* v, int16_t n) { return Quality<double>(v, n); }

int focusCurvePeakQuality(uint64_t* v, int16_t n) {
    const int measured = focusCurveQualityCheck(v, n);
    const int last = n - 1;
    bool lastIsTop = true;
    for (int i = 0; i < last && lastIsTop; ++i) lastIsTop = v[i] <= v[last];
    focusCurveSmooth(v, n);
    const int smoothed = focusCurveQualityCheck(v, n);
    int top = 0;
    for (int i = 1; i < n; ++i)
        if (v[i] > v[top]) top = i;
    return top == last && !lastIsTop ? measured : smoothed;
}

int PeakPredictGauss(const uint64_t* v, const uint16_t* pos, int n) {
    if (n <= 0) return 0;
    float x[3] = {}, y[3] = {}, l[3];
    int k;
    if (!GaussPoints(v, pos, n, x, y, k)) return pos[k];
    // A flat top has no peak: no estimate rather than a wild one.
    if (y[1] == y[0] && y[2] == y[0]) return 0;
    for (int i = 0; i < 3; ++i) l[i] = logf(y[i]);
    const Fit<float> f = FitLog(x, l);
    const float sigma = sqrtf(-1.0f / (2 * f.a));
    const float mu = roundf(sigma * sigma * f.b);
    if (!isfinite(mu) || fabsf(mu) > 65535.0f) return 0;
    return static_cast<int>(mu);
}

int PeakPredictGaussDBL(const double* v, const uint16_t* pos, int n, double* snr, double* mse) {
    if (n <= 0) return 0;
    double x[3] = {}, y[3] = {}, l[3];
    int k;
    if (!GaussPoints(v, pos, n, x, y, k)) return pos[k];
    for (int i = 0; i < 3; ++i) l[i] = log(y[i]);
    const Fit<double> f = FitLog(x, l);
    const double sigma = sqrt(-1.0 / (2 * f.a));
    const double mu = sigma * sigma * f.b;
    double err = 0;
    for (int i = 0; i < n; ++i) {
        const double g = exp(-0.5 * ((pos[i] - mu) / sigma) * ((pos[i] - mu) / sigma));
        err += (v[i] / v[k] - g) * (v[i] / v[k] - g);
    }
    err /= n;
    if (mse) *mse = err;
    if (snr) *snr = 20 * log10(1 / sqrt(err));
    if (!isfinite(mu)) return pos[k];
    return static_cast<int>(round(mu < 0 ? 0 : mu > 255 ? 255 : mu));
}

uint16_t PeakPredict(const uint64_t* v, const uint16_t* pos, int n) {
    if (n <= 0) return 0;
    int k, lo, up;
    Neighbours(v, pos, n, k, lo, up);
    if (lo < 0 || up < 0) return pos[k];
    const int64_t p0 = pos[k], pl = pos[lo], pu = pos[up];
    // Wrapping products, as the integer form computes them.
    uint64_t b = (v[k] - v[up]) * static_cast<uint64_t>(p0 - pl);
    const uint64_t c = b * static_cast<uint64_t>(pu - pl);
    b += (v[k] - v[lo]) * static_cast<uint64_t>(pu - p0);
    const int64_t sb = static_cast<int64_t>(b), sc = static_cast<int64_t>(c);
    const int64_t q = sb == 0 || (sb == -1 && sc == INT64_MIN) ? 0 : sc / sb;
    const uint32_t t = static_cast<uint32_t>(pu - p0 - q + 1);
    return static_cast<uint16_t>(p0 + (static_cast<int32_t>(t) >> 1));
}

int PeakPredictGaussAtEnd(const uint64_t* v, const uint16_t* pos, int n, float* quality) {
    if (quality) *quality = 0;
    if (n < 3) return -1;
    int k, lo, up;
    Neighbours(v, pos, n, k, lo, up);
    if ((lo >= 0) == (up >= 0)) return -1;
    const int near = lo >= 0 ? lo : up;
    int far = -1;
    uint64_t least = v[0];
    for (int i = 0; i < n; ++i) {
        least = v[i] < least ? v[i] : least;
        const bool beyond = lo >= 0 ? pos[i] < pos[near] : pos[i] > pos[near];
        if (beyond && (far < 0 || (lo >= 0 ? pos[i] > pos[far] : pos[i] < pos[far]))) far = i;
    }
    if (far < 0 || v[k] == 0) return -1;
    const float fall = static_cast<float>(v[k] - least) * 100 / static_cast<float>(v[k]);
    if (quality) *quality = fall * fall;
    // In double precision: a wide curve's logarithms differ in their last
    // few single-precision digits.
    const double x[3] = {static_cast<double>(pos[k]), static_cast<double>(pos[near]), static_cast<double>(pos[far])};
    double l[3];
    for (int i = 0; i < 3; ++i) l[i] = log(static_cast<double>(v[i == 0 ? k : i == 1 ? near : far]));
    const Fit<double> f = FitLog(x, l);
    // No maximum (a curve rising ever faster), or no fit: the top itself.
    const double mu = -f.b / (2 * f.a);
    if (!(f.a < 0) || !isfinite(mu)) return pos[k];
    const double a = x[1] < x[0] ? x[1] : x[0], b = x[1] < x[0] ? x[0] : x[1];
    return static_cast<int>(round(mu < a ? a : mu > b ? b : mu));
}

unsigned FrameRateStepLimit(uint32_t frameRate) {
    if (frameRate == 0) return 1;
    const double interval = 1000.0 / (frameRate / 256.0);
    unsigned best = 0;
    for (unsigned n = 1; n <= 256; ++n)
        if (interval + (2 * interval + 16) * n < 900) best = n;
    if (best == 0) return 1;
    return 256 / best < 25 ? 256 / best : 25;
}

}  // namespace af
