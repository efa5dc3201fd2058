/*
 * Interpolates sampled curves, inverts rising ones, builds soft-edged bin windows and measures
 * lightness steps. The samplers hold their end values outside the range, and the tests written as
 * !(v > x) send a NaN to the first entry as well.
 */
#include "camera/algorithms/ltm/ltm53_curve_ops.h"

#include <math.h>

namespace ltm {

// Weights that never rise from one bin to the next and sum to 0.99999, in effect one.
const float kTailModel[64] = {
    0.06154f, 0.05592f, 0.05128f, 0.04713f, 0.04322f, 0.04005f, 0.03712f, 0.03443f, 0.03223f, 0.03004f, 0.02808f,
    0.02637f, 0.02491f, 0.02344f, 0.02222f, 0.02100f, 0.01978f, 0.01880f, 0.01783f, 0.01685f, 0.01612f, 0.01538f,
    0.01465f, 0.01392f, 0.01343f, 0.01270f, 0.01221f, 0.01172f, 0.01123f, 0.01074f, 0.01050f, 0.01001f, 0.00952f,
    0.00928f, 0.00904f, 0.00855f, 0.00830f, 0.00806f, 0.00781f, 0.00757f, 0.00733f, 0.00708f, 0.00684f, 0.00659f,
    0.00635f, 0.00611f, 0.00611f, 0.00586f, 0.00562f, 0.00562f, 0.00537f, 0.00513f, 0.00513f, 0.00488f, 0.00488f,
    0.00464f, 0.00464f, 0.00440f, 0.00440f, 0.00415f, 0.00415f, 0.00391f, 0.00391f, 0.00391f};

namespace {

// f sampled at i / last, i = 0..last.
float AtLevels(const float* f, int last, float v) {
    if (!(v > 0.0f)) return f[0];
    if (v >= 1.0f) return f[last];
    const float at = v * static_cast<float>(last);
    const int k = static_cast<int>(at);
    return k >= last ? f[last] : f[k] + (at - static_cast<float>(k)) * (f[k + 1] - f[k]);
}

}  // namespace

float At65(const float* f, float v) { return AtLevels(f, 64, v); }
float At257(const float* f, float v) { return AtLevels(f, 256, v); }

// The axis must ascend but need not be even. A zero-width segment returns its upper sample,
// avoiding a division by zero.
float AtAxis(const float* axis, const float* f, int n, float v) {
    if (!(v > axis[0])) return f[0];
    if (v >= axis[n - 1]) return f[n - 1];
    int k = 1;
    while (k < n - 1 && v > axis[k]) ++k;
    const float span = axis[k] - axis[k - 1];
    return span > 0.0f ? f[k - 1] + (v - axis[k - 1]) / span * (f[k] - f[k - 1]) : f[k];
}

// Inverse lookup in a rising c, scaled by step: for c = 0, 0.2, 0.6 and t = 0.4 the position is
// 1.5, times step.
float LevelWhere(const float* c, int n, float t, float step) {
    if (!(t > c[0])) return 0.0f;
    if (c[n - 1] <= t) return static_cast<float>(n - 1) * step;
    int k = 1;
    while (k < n - 1 && c[k] < t) ++k;
    const float span = c[k] - c[k - 1];
    const float at = span > 0.0f ? static_cast<float>(k - 1) + (t - c[k - 1]) / span : static_cast<float>(k);
    return at * step;
}

// n = 2.5 with len 4 gives 1, 1, 0.5, 0. An n of zero makes whole -1, hence the guard on the last
// write.
void Window(float n, float* w, int len) {
    const float top = static_cast<float>(len);
    n = !(n > 0.0f) ? 0.0f : (n > top ? top : n);
    const int whole = static_cast<int>(ceilf(n)) - 1;
    for (int i = 0; i < len; ++i) w[i] = i < whole ? 1.0f : 0.0f;
    if (whole >= 0 && n < top) w[whole] = n - floorf(n);
}

// Signed and asymmetric: y = 10 against l = 5 gives about 7.0, the reverse about -5.74. Both
// branches meet at 0 when y equals l, and 0.39 keeps the divisors above zero for black.
float LightnessDifference(float y, float l) {
    const float d = fabsf(y - l);
    if (y >= l) return 8.22f * static_cast<float>(log10(static_cast<double>(1.0f + 6.58f * d / (l + 0.39f))));
    const float x = 1.0f + 6.58f * 0.945f * d / (y + 0.39f + 0.055f * d);
    return -7.07f * static_cast<float>(log10(static_cast<double>(x)));
}

}  // namespace ltm
