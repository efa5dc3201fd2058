// Highlight recovery's three tables from one threshold x (a level below
// full scale): the recovery weight, its complement for the input blend,
// and five soft-knee compression curves.
#include <math.h>

#include "camera/foundation/parammaths/algo_misc.h"

namespace {

constexpr int kRecovery = 17, kBlend = 129, kCurve = 65, kCurves = 5;

// The slopes divide by 1 - x.
bool Threshold(float x) { return x < 1.0f; }

// 1.0 becomes 4096. Adding 0.5 rounds to nearest, and the clamp comes before the integer cast.
uint16_t Q12(float v) {
    const double r = static_cast<double>(v) * 4096.0 + 0.5;
    return static_cast<uint16_t>(static_cast<int32_t>(r < 0 ? 0 : r > 65535 ? 65535 : r));
}

}  // namespace

// An S-curve from 0 at lo to 1 at hi, made of two parabolas. level is changed too: values above hi
// are cut to hi in place.
void AlgoMiscRidez::weightlum(float* level, float* out, float hi, float lo, int n) {
    if (!level || !out) return;
    lo = fminf(lo, hi);
    // For 0.5 ... 1 the halves meet at 0.75 with weight 0.5; 0.625 gives 0.125 and 0.875 gives
    // 0.875. If lo equals hi, every value takes the first branch and half is never divided by.
    const float mid = (lo + hi) / 2, half = (hi - lo) / 2;
    for (int i = 0; i < n; ++i) {
        const float v = fminf(level[i], hi);
        level[i] = v;
        if (v <= lo) {
            out[i] = 0.0f;
        } else if (v <= mid) {
            const float t = (v - lo) / half;
            out[i] = static_cast<float>(0.5 * static_cast<double>(t) * t);
        } else {
            const float u = (hi - v) / half;
            out[i] = static_cast<float>(1.0 - 0.5 * static_cast<double>(u) * u);
        }
    }
}

void AlgoMiscRidez::quadra(float* in, float* out, float x0, float x1, float y0, float y1, float d0, float d1, int n) {
    if (!in || !out) return;
    // A rational quadratic through both end points with slopes d0 and d1 there. If both slopes
    // equal s, w is 0 and the curve is the straight line. x1 must differ from x0, and y1 from y0.
    const float dx = x1 - x0, dy = y1 - y0, s = dy / dx, w = d0 + d1 - 2 * s;
    for (int i = 0; i < n; ++i) {
        const float t = (in[i] - x0) / dx;
        out[i] = y0 + dy * (s * t * t + d0 * t * (1 - t)) / (s + w * t * (1 - t));
    }
}

// With x = 0.5 the first nine entries are 0 and the last is 4096. A threshold of 1 or more leaves
// the table untouched.
void AlgoMiscRidez::CalcHRrcvLUT(uint16_t* out, float x) {
    if (!out || !Threshold(x)) return;
    float level[kRecovery], w[kRecovery];
    for (int i = 0; i < kRecovery; ++i) level[i] = static_cast<float>(i) / 16.0f;
    weightlum(level, w, 1.0f, x, kRecovery);
    for (int i = 0; i < kRecovery; ++i) out[i] = Q12(w[i]);
}

void AlgoMiscRidez::CalcHRInBlendLUT(uint16_t* out, float x) {
    if (!out || !Threshold(x)) return;
    float level[kBlend], w[kBlend];
    for (int i = 0; i < kBlend; ++i) level[i] = static_cast<float>(i) / 128.0f;
    weightlum(level, w, 1.0f, x, kBlend);
    for (int i = 0; i < kBlend; ++i) {
        // One minus the weight, so entries up to the threshold are 4096 and the last is 0.
        const double v = round((1.0 - static_cast<double>(w[i])) * 4096.0);
        out[i] = static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v);
    }
}

void AlgoMiscRidez::CalcHRSoftClipLUT(uint16_t* out, float x) {
    if (!out || !Threshold(x)) return;
    static constexpr float kTop[kCurves] = {1, 2, 4, 8, 16}, kEnd[kCurves] = {1, -2, -6, -14, -30};
    float level[kCurve], y[kCurve];
    for (int c = 0; c < kCurves; ++c) {
        // The start slope grows with the curve's top: for x = 0.5, curve 0 gets 0.333 and curve 1
        // gets 1.5 / 0.5 = 3.
        const float d0 = c == 0 ? (1 - x) / (2 - x) : (kTop[c] - x) / (1 - x);
        // The end slope is the start slope times e to kEnd: curve 1 ends at 3 * exp(-2) = 0.41, so
        // higher tops end flatter.
        const float d1 = static_cast<float>(static_cast<double>(d0) * exp(static_cast<double>(kEnd[c])));
        for (int i = 0; i < kCurve; ++i) level[i] = static_cast<float>(i) / 64.0f;
        // The end points are fixed, so each curve runs from 0 to 4096 whatever its slopes.
        quadra(level, y, 0, 1, 0, 1, d0, d1, kCurve);
        for (int i = 0; i < kCurve; ++i) out[c * kCurve + i] = Q12(y[i]);
    }
}
