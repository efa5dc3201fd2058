/*
 * Finds the resonance of a damped system from its step response, first roughly in time and then
 * finely in frequency. StepFrequencyEstimate works from the first swing, and its result is the
 * kind of centre frequency PlantScan takes as fe. Both answer 0 when the samples give no usable
 * result, and PlantScan writes its two outputs only when it returns 1. They share no state.
 */
#include "camera/algorithms/lens/vaskel_cal_maths.h"

#include <math.h>

namespace vaskel_cal {

namespace {

constexpr double kPi = 3.141592653589793;

// The vertex of the parabola through y[i-1], y[i], y[i+1]: its position
// (samples) and value; the sample itself at the ends or on a line.
void refine(const int32_t* y, int count, int i, double* at, double* value) {
    *at = i, *value = y[i];
    if (i < 1 || i + 1 >= count) return;
    const double a = y[i - 1], b = y[i], c = y[i + 1], den = a - 2 * b + c;
    if (den == 0) return;
    // For 1, 3, 2 the divisor is -3, so the vertex lies 1/6 sample after the middle, at about
    // 3.04.
    const double d = 0.5 * (a - c) / den;
    *at = i + d, *value = b - 0.25 * (a - c) * d;
}

}  // namespace

double StepFrequencyEstimate(const int32_t* y, int count, int32_t final) {
    const int n = count < 64 ? count : 64;
    if (!y || n < 3) return 0;
    int peak = 0;
    for (int i = 1; i < n; ++i)
        if (y[i] > y[peak]) peak = i;
    int trough = peak;
    for (int i = peak + 1; i < n; ++i)
        if (y[i] < y[trough]) trough = i;
    if (trough == peak) return 0;
    double tp, vp, tt, vt;
    refine(y, count, peak, &tp, &vp);
    refine(y, count, trough, &tt, &vt);
    const double over = fabs(vp - final), under = fabs(vt - final), dt = tt - tp;
    if (!(over > 0) || !(under > 0) || !(dt > 0)) return 0;
    // An undershoot half the overshoot gives L = -0.693 and zeta = 0.216. With dt = 5 samples the
    // damped 100 Hz then becomes 102.4 Hz undamped, before the linear correction below.
    const double L = log(under / over), zeta = sqrt(L * L / (L * L + kPi * kPi));
    if (!(zeta < 1)) return 0;
    return 1 / (sqrt(1 - zeta * zeta) * 2 * dt * 0.001) * 0.99618716373019 - 0.846553559990145;
}

int PlantScan(const int32_t* y, int count, int32_t y0, int32_t final, double fe, float* frequency, float* q) {
    if (!y || count < 3 || count > kStepSamples || !(fe > 0) || !(fe < 500)) return 0;
    const double den = y0 / 256.0 + 100, g = (final / 256.0 + 100) / den - 1;
    if (den == 0 || g == 0) return 0;
    const int k0 = static_cast<int>(fe * 4096 / 1000);
    // All 41 bins must fit: fe = 100 gives k0 = 409 and bins 389 to 429, about 95.0 to 104.7 Hz.
    if (k0 - 20 < 1 || k0 + 20 >= 2048) return 0;
    double h[kStepSamples];
    const int m = count - 2;  // the differences the scan sums
    for (int i = 0; i < m; ++i) h[i] = (y[i] / 256.0 + 100) / den - (y[i + 1] / 256.0 + 100) / den;
    double re[kScanBins], im[kScanBins], mag[kScanBins];
    int best = 0;
    for (int j = 0; j < kScanBins; ++j) {
        const double k = k0 - 20 + j;
        re[j] = im[j] = 0;
        for (int n = 1; n <= m; ++n) {
            const double phi = 2 * kPi * k * n / 4096;
            re[j] += h[n - 1] * cos(phi);
            im[j] -= h[n - 1] * sin(phi);
        }
        mag[j] = hypot(re[j], im[j]);
        if (fabs(im[j]) > fabs(im[best])) best = j;
    }
    const auto change = [&](int a) { return (re[a] <= 0) != (re[a + 1] <= 0); };
    int a = -1;
    if (re[best] <= 0) {
        for (int i = best; i + 1 < kScanBins && a < 0; ++i)
            if (change(i)) a = i;
    } else {
        for (int i = best - 1; i >= 0 && a < 0; --i)
            if (change(i)) a = i;
    }
    if (a < 0) return 0;
    // One of the two real parts is above 0 and the other is not, so the divisor cannot be 0 and w
    // stays within 0 to 1.
    const double w = -re[a] / (re[a + 1] - re[a]);
    *frequency = static_cast<float>((k0 - 20 + a + w) * 1000 / 4096);
    *q = static_cast<float>(((1 - w) * mag[a] + w * mag[a + 1]) / fabs(g));
    return 1;
}

}  // namespace vaskel_cal
