/*
 * Fits a per-bin allocation into a limited range, where a bin's cost is its value times its model
 * entry. A demand that costs too much is scaled down; otherwise Raise spends what is left, first
 * towards the ceilings and then towards the window. The smoothing and the two window builders are
 * independent helpers without shared state.
 */
#include "camera/algorithms/ltm/ltm53_tone_alloc.h"

#include "camera/algorithms/ltm/ltm53_curve_ops.h"

#include <math.h>
#include <string.h>

namespace ltm {

namespace {

constexpr int kMaxSmooth = 256;
constexpr float kBins = static_cast<float>(kLocalBins);

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

float Dot(const float* a, const float* b) {
    float s = 0.0f;
    for (uint32_t i = 0; i < kLocalBins; ++i) s += a[i] * b[i];
    return s;
}

// Raises out towards the target by the share the range leaves; returns
// false when the range ran out (the fitting stops there).
bool Raise(float out[kLocalBins], const float target[kLocalBins], const float model[kLocalBins], float range,
           float& total) {
    // s is the cost once each bin below its target has reached it. With total 6, s 10 and range 8,
    // k is 0.5: bins go half way and the range is spent.
    float s = 0.0f;
    for (uint32_t i = 0; i < kLocalBins; ++i) s += fmaxf(out[i], target[i]) * model[i];
    if (!(total < s)) return true;
    const float k = fminf(1.0f, (range - total) / (s - total));
    for (uint32_t i = 0; i < kLocalBins; ++i) out[i] += k * fmaxf(0.0f, target[i] - out[i]);
    if (k < 1.0f) return false;
    total = s;
    return true;
}

}  // namespace

void smoothHistogramMiddle(const float* in, float* out, int n, const float kernel[3], int passes, bool smoothEnds) {
    // A length outside 1 to 256 leaves out untouched, since the work arrays are fixed.
    if (n <= 0 || n > kMaxSmooth) return;
    float x[kMaxSmooth];
    memmove(x, in, static_cast<size_t>(n) * sizeof *x);
    for (int p = 0; p < passes && n >= 2; ++p) {
        float y[kMaxSmooth];
        for (int k = 1; k + 1 < n; ++k) y[k] = kernel[0] * x[k - 1] + kernel[1] * x[k] + kernel[2] * x[k + 1];
        // The missing neighbour is replaced by the end value itself: kernel 0.25, 0.5, 0.25 on 4,
        // 8 gives 4 * 0.75 + 8 * 0.25 = 5.
        y[0] = smoothEnds ? x[0] * (kernel[0] + kernel[1]) + x[1] * kernel[2] : x[0];
        y[n - 1] = smoothEnds ? x[n - 1] * (kernel[1] + kernel[2]) + x[n - 2] * kernel[0] : x[n - 1];
        memcpy(x, y, static_cast<size_t>(n) * sizeof *x);
    }
    memmove(out, x, static_cast<size_t>(n) * sizeof *x);
}

void scaleToFitRange(float out[kLocalBins], const float ceilings[kLocalBins], const float hist[kLocalBins],
                     const float model[kLocalBins], float range, const float window[kLocalBins], float used,
                     const float* base) {
    static const float kNone[kLocalBins] = {};
    const bool onBase = used > 0.0f;
    const float* b = base ? base : kNone;
    float d[kLocalBins];
    for (uint32_t i = 0; i < kLocalBins; ++i) d[i] = onBase ? fmaxf(0.0f, hist[i] - b[i]) : hist[i];
    const float s = Dot(d, model);
    if (s > 0.0f && (range - used) / s < 1.0f) {
        // Shrinks just the part above the base: range 10, used 4 and s 12 give k = 0.5.
        const float k = (range - used) / s;
        for (uint32_t i = 0; i < kLocalBins; ++i) out[i] = k * d[i] + (onBase ? b[i] : 0.0f);
        return;
    }
    for (uint32_t i = 0; i < kLocalBins; ++i) out[i] = onBase ? fmaxf(hist[i], b[i]) : hist[i];
    float total = s + used;
    if (!Raise(out, ceilings, model, range, total)) return;
    Raise(out, window, model, range, total);
}

void DarkWindow(float n, float w[kLocalBins]) { Window(n, w, static_cast<int>(kLocalBins)); }

void HighBand(float p, float w[kLocalBins]) {
    p = Clamp(p, 0.0f, kBins);
    const int first = static_cast<int>(floorf(p));
    for (int i = 0; i < static_cast<int>(kLocalBins); ++i) w[i] = i > first ? 1.0f : 0.0f;
    // At p = 64 first is one past the last bin, so nothing is written and the band stays empty.
    if (first < static_cast<int>(kLocalBins)) w[first] = ceilf(p) - p;
}

}  // namespace ltm
