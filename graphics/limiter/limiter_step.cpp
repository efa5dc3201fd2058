/*
 * Smooths an input with a first-order filter, runs a clamped PI controller on its distance from
 * the target and turns the output into a cap on the performance level. When several periods have
 * passed, vrezLimiterStep has catch_up cover the earlier ones, at most step_limit of them, then
 * does the last one itself and stores what vrezLimiterResult returns. Filter, integral and output
 * stay in the vrez_limiter between steps.
 */
#include <math.h>

#include "graphics/limiter/limiter.h"
#include "graphics/power/power_state.h"

namespace {

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
float power(float a, int32_t k) {
    float r = 1.0f;
    for (int32_t i = 0; i < k; ++i) r *= a;
    return r;
}
// A state past the end reads the last state's share, so the neighbour above the top state can be
// looked up.
uint32_t share(const vrez_power_tables& t, uint32_t s) {
    uint32_t n = t.states ? t.states : 1;
    return t.share[s < n ? s : n - 1];
}

void catch_up(vrez_limiter& l, uint32_t n, uint32_t x) {
    bool alternate = l.alternate_enabled && float(x) < l.filtered && x >= l.alternate_lowest;
    float a = alternate ? l.alternate_alpha : l.alpha, b = alternate ? l.alternate_beta : l.beta;
    float ki = alternate ? l.alternate_ki : l.ki, kp = alternate ? l.alternate_kp : l.kp;
    int32_t k = l.step_limit < int32_t(n - 1) ? l.step_limit : int32_t(n - 1);
    if (k <= 0) return;
    float ak = power(a, k);
    if (k == 1) {
        l.filtered = b * float(x) + a * l.filtered;
    } else if (x != 0) {
        // Closed form of k filter steps on a constant input: with a 0.75, b 0.25, k 2, x 100 and a
        // filter at 0 it gives 0.25 * 100 * 1.75 = 43.75. An a of 1 would divide by zero, hence
        // its own case.
        float sum = a == 1.0f ? float(k) : (1.0f - ak) / (1.0f - a);
        l.filtered = b * float(x) * sum + ak * l.filtered;
    } else {
        l.filtered = ak * l.filtered;
    }
    float target = float(l.target);
    l.error = l.filtered - target;
    l.integral = clampf(l.integral + ki * (l.filtered - target), l.lower, l.upper);
    l.output = clampf(l.integral + kp * (l.filtered - (target - float(l.offset))), l.lower, l.upper);
    if (l.output_override != 0.0f) l.output = l.output_override;
    l.alpha_used = a, l.beta_used = b, l.ki_used = ki, l.kp_used = kp;
}

}  // namespace

uint32_t vrezLimiterResult(const vrez_limiter& l, const vrez_power_tables& t) {
    if (l.result_override) return l.result_override;
    // With upper 200, an output of 60 leaves x = 70; for shares 0, 40, 100 the search stops at
    // state 1 and adds 30 * 100 / 60, giving 150.
    int32_t x = l.upper > 0.0f ? 100 - int32_t(floorf(l.output * 100.0f / l.upper)) : 100;
    uint32_t n = t.states ? t.states : 1, r = l.result_lower;
    for (int32_t s = int32_t(n) - 1; s >= 0; --s) {
        int32_t p = int32_t(share(t, s));
        if (p > x) continue;
        r = 100 * uint32_t(s);
        if (uint32_t(s) + 1 < n && share(t, s + 1) != uint32_t(p))
            r += uint32_t((x - p) * 100 / (int32_t(share(t, s + 1)) - p));
        break;
    }
    if (r < l.result_lower) r = l.result_lower;
    if (l.result_upper && r > l.result_upper) r = l.result_upper;
    return r;
}

void vrezLimiterStep(vrez_limiter& l, uint32_t n, uint32_t x, const vrez_power_tables& t, uint32_t level) {
    if (n > 1) catch_up(l, n, x);
    float target = float(l.target);
    l.filtered = l.beta * float(x) + l.alpha * l.filtered;
    l.last_input = x;
    l.error = l.filtered - target;
    // The proportional term starts offset below the target; the integral works from the target
    // itself.
    float p = l.kp * (l.filtered - (target - float(l.offset)));
    if (l.integral == 0.0f && l.filtered > target && l.output == 0.0f) {
        // The limit engages: start from the output the current level needs.
        uint32_t lo = level / 100, hi = (level + 99) / 100;
        float q = float(share(t, lo)) + float(level % 100) * (float(share(t, hi)) - float(share(t, lo))) / 100.0f;
        // Taking p off here makes p + integral the output that maps back to share q, so unless
        // clamped the cap starts near the current level.
        l.integral = l.upper * (1.0f - q / 100.0f) - p;
    } else {
        l.integral += l.ki * (l.filtered - target);
    }
    l.integral = clampf(l.integral, l.lower, l.upper);
    l.output = clampf(p + l.integral, l.lower, l.upper);
    if (l.output_override != 0.0f) l.output = l.output_override;
    l.result = vrezLimiterResult(l, t);
    if (n <= 1) l.alpha_used = l.alpha, l.beta_used = l.beta, l.ki_used = l.ki, l.kp_used = l.kp;
}

void VrezPowerLimiterStep(vrez_limiter* l, uint32_t n, uint32_t x) {
    vrezLimiterStep(*l, n, x, vrezPowerTables, vrezPs<uint32_t>(vrez_ps::kCurrentValue));
}
