// The plant identification's maths, apart from the lens controller so that
// a reference script can check them: the phase scan of a step response's
// first difference and the gel fit by recursive least squares.
#include "camera/algorithms/lens/af_plant_maths.h"

#include <math.h>

namespace af_plant {

namespace {

constexpr int kStep = kStepSamples, kScanBins = 101;
constexpr double kFullTurn = 6.283185307179586;
constexpr int kPeakWindow = 64;

// The vertex of the parabola through s[i-1], s[i], s[i+1] (µm): value and
// position; false for three points on a line.
bool vertex(const float* s, int i, float* value, float* position) {
    const float y0 = s[i - 1] / 256, y1 = s[i] / 256, y2 = s[i + 1] / 256;
    // The parabola has its origin at sample i - 1, so position counts samples from one: a
    // symmetric peak at s[i] gives i + 1.
    const float a = (y0 + y2 - 2 * y1) / 2, b = (4 * y1 - y2 - 3 * y0) / 2;
    if (a == 0) return false;
    *value = (4 * a * y0 - b * b) / (4 * a);
    *position = static_cast<float>(i) - b / (2 * a);
    return true;
}

int argExtreme(const float* s, int from, int to, bool largest) {
    int k = from;
    for (int i = from + 1; i < to; ++i)
        if (largest ? s[i] > s[k] : s[i] < s[k]) k = i;
    return k;
}

}  // namespace

int Overshoots(const float* s, int count, float final, float* zeta, float* pos1, float* pos2) {
    if (!s || count < kPeakWindow) return 0;
    // Each search starts where the last one ended: the highest peak, the lowest point after it,
    // then the next peak, within the first 64 samples.
    const int p1 = argExtreme(s, 0, kPeakWindow, true), t = argExtreme(s, p1, kPeakWindow, false);
    const int p2 = argExtreme(s, t, kPeakWindow, true);
    float peakA = 0, peakB = 0;
    // The index checks come first because vertex reads a sample on either side.
    if (!(p1 > 0 && p2 > p1 && p2 + 1 < kPeakWindow && vertex(s, p1, &peakA, pos1) && vertex(s, p2, &peakB, pos2)))
        return 0;
    // The logarithmic decrement of the two peaks above final; the constant in the next line is 4
    // pi squared. An excess that halves gives dl = -0.693 and a damping ratio of about 0.11.
    const float dl = logf((peakB * 256 - final) / (peakA * 256 - final));
    *zeta = sqrtf(dl * dl / (dl * dl + 39.47841760435743f));
    return 1;
}

int PhaseScan(const float* s, int count, float base, float final, float f0, float* frequency, float* magnitude) {
    const float span = base / 256 - final / 256;
    if (span == 0 || !(f0 > 0) || !(f0 < 1000) || count < 2) return 0;
    float h[kStep + 1];
    const int n = count - 1 < kStep ? count - 1 : kStep;
    for (int i = 0; i < n; ++i) {
        // The share of the step done, 0 at base and 1 at final; its differences are the impulse
        // response.
        const float a = 1 - (s[i] / 256 - final / 256) / span, b = 1 - (s[i + 1] / 256 - final / 256) / span;
        h[i] = b - a;
    }
    // Bins of a 2048-point transform at 1 kHz, about 0.49 Hz each. f0 = 100 gives k0 = 204, and
    // the scan covers bins 154 to 254, about 75 to 124 Hz.
    const int k0 = static_cast<int>(f0 * 2048 / 1000);
    double re[kScanBins], im[kScanBins];
    int best = 0;
    double bestMiss = 1e9;
    for (int j = 0; j < kScanBins; ++j) {
        const double bin = k0 - 50 + j;
        re[j] = im[j] = 0;
        for (int k = 1; k <= n; ++k) {
            const double phi = kFullTurn * bin * k / 2048;
            re[j] += h[k - 1] * cos(phi);
            im[j] -= h[k - 1] * sin(phi);
        }
        // How far the phase lies from a quarter turn of either sign; there the real part crosses
        // zero.
        const double miss = fabs(fabs(atan2(im[j], re[j]) * 180 / M_PI) - 90);
        if (miss < bestMiss) bestMiss = miss, best = j;
    }
    if (best >= kScanBins - 1 || re[best + 1] == re[best]) return 0;
    // Interpolates that zero crossing linearly: real parts 0.2 and -0.6 give frac = 0.25.
    const double frac = -re[best] / (re[best + 1] - re[best]);
    *frequency = static_cast<float>((k0 - 50 + frac * (best + 1) + (1 - frac) * best) * 1000 / 2048);
    *magnitude = static_cast<float>(hypot(re[best], im[best]) * (1 - frac) + hypot(re[best + 1], im[best + 1]) * frac);
    return 1;
}

int GelFit(const float* samples, int count, float* fit, float base, float final, float frequency, float q) {
    for (int i = 0; i < 4; ++i) fit[i] = 0;
    const double span = final / 256.0 - base / 256.0;
    // q above 0.5 keeps the damping below 1, so d is real and not zero; count is bound by the
    // arrays below. Failure returns 1 here, unlike in the functions above.
    if (!samples || count < 2 || count > kStep || !(q > 0.5f) || !(frequency > 0) || span == 0) return 1;
    const double w = kFullTurn * frequency, z = 0.5 / q, d = sqrt(1 - z * z), T = 0.001, e = exp(-z * w * T);
    const double sn = sin(w * d * T), cs = cos(w * d * T);
    // The exact one-millisecond step of a second-order system with unit gain; its second state is
    // the velocity times T.
    const double A[2][2] = {{e * (z * sn + d * cs) / d, e * sn / (d * w * T)},
                            {-T * w * e * sn / d, e * (d * cs - z * sn) / d}};
    const double B[2] = {1 - A[0][0], T * w * e * sn / d};
    float Q[kStep], S[kStep + 2] = {};
    double xu[2] = {}, xy[2] = {};
    float acc = 0;
    for (int i = 0; i < count; ++i) {
        const double u = i == 0 ? 0 : 1, y = (samples[i] / 256.0 - base / 256.0) / span;
        // Q holds the filtered measurement and S the running sum of model minus measurement,
        // shifted by two so that the delayed reads in the fit start from zeros.
        Q[i] = static_cast<float>(xy[0]);
        acc += static_cast<float>(xu[0] - y);
        S[i + 2] = acc;
        const double u0 = A[0][0] * xu[0] + A[0][1] * xu[1] + B[0] * u,
                     u1 = A[1][0] * xu[0] + A[1][1] * xu[1] + B[1] * u;
        const double y0 = A[0][0] * xy[0] + A[0][1] * xy[1] + B[0] * y,
                     y1 = A[1][0] * xy[0] + A[1][1] * xy[1] + B[1] * y;
        xu[0] = u0, xu[1] = u1, xy[0] = y0, xy[1] = y1;
    }
    double P[4][4] = {{-782.38717373725, 1557.406991565868, 1787.351548577735, 1554.778901775566},
                      {4157.355251890671, -4642.883214258104, 2577.401305783334, -3288.133121884382},
                      {2922.073295595544, 3491.293058687771, 24313.24681249162, 2060.460880196088},
                      {4594.92426392903, 4339.932477575505, -1077.729804658318, -4681.671536225793}};
    double theta[4] = {};
    for (int i = 0; i + 1 < count; ++i) {
        const double phi[4] = {i > 0 ? -Q[i - 1] : 0.0, S[i + 2], S[i + 1], S[i]};
        double Pphi[4] = {}, phiP[4] = {};
        // P does not start symmetric, so both products are needed.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) Pphi[r] += P[r][c] * phi[c], phiP[c] += phi[r] * P[r][c];
        double quad = 0;
        for (int r = 0; r < 4; ++r) quad += phi[r] * Pphi[r];
        const double g = static_cast<double>(static_cast<float>(quad) + 1.0f);
        if (g == 0 || !isfinite(g)) return 1;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) P[r][c] -= Pphi[r] * phiP[c] / g;
        // The gain uses P as just updated, while the prediction uses theta from before this
        // sample.
        double update[4] = {}, predicted = 0;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) update[r] += P[r][c] * phi[c];
            predicted += phi[r] * theta[r];
        }
        for (int r = 0; r < 4; ++r) theta[r] += update[r] * (Q[i] - predicted);
    }
    const double h = theta[0], o = theta[1], m = theta[2], l = theta[3];
    const double disc = m * m - 4 * o * l;
    // Two distinct real roots are needed: the weights below divide by lo - hi and by o.
    if (!(disc > 0) || o == 0) return 1;
    const double r1 = (sqrt(disc) - m) / (2 * o), r2 = (-m - sqrt(disc)) / (2 * o);
    const double lo = fmin(r1, r2), hi = fmax(r1, r2);
    fit[0] = static_cast<float>(lo), fit[1] = static_cast<float>(hi);
    fit[2] = static_cast<float>((h + lo) / (o * (lo - hi)));
    fit[3] = static_cast<float>((h + hi) / (o * (hi - lo)));
    // A root beyond 1 in size means a growing mode, reported as failure although fit is already
    // filled.
    return fabs(r1) > 1 || fabs(r2) > 1 ? 1 : 0;
}

}  // namespace af_plant
