#include "graphics/power/governor.h"

namespace {
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
float power(float a, int32_t k) {
    float r = 1.0f;
    for (int32_t i = 0; i < k; ++i) r *= a;
    return r;
}
}  // namespace

uint32_t vrezGovernorUpdate(vrez_governor& g, uint64_t busy, uint64_t period) {
    float a = float(g.override_level ? g.override_level : g.base_level);
    g.limit_seen = g.host_limit;
    uint32_t u = period ? uint32_t(busy * 100 / period) : 0;
    if (u > 100) u = 100;
    if (u <= g.threshold && g.output <= g.output_max) {
        g.last_utilisation = u;
        g.filtered = g.integral = g.output = 0.0f;
    } else {
        bool alternate = g.alternate_enabled && float(u) < g.filtered && u >= g.switch_threshold;
        float kf = alternate ? g.alt_kf : g.kf, ku = alternate ? g.alt_ku : g.ku;
        float ki = alternate ? g.alt_ki : g.ki, kp = alternate ? g.alt_kp : g.kp;
        float previous = g.filtered, filtered;
        if (g.fast) filtered = u == 0 ? previous * kf : float(u) * ku + previous * kf;
        else if (g.steps > 0) filtered = ku * float(u) + kf * previous;
        else {
            float ks = power(kf, -g.steps);
            filtered = u == 0 ? ks * previous
                              : (kf == 1.0f ? ku * float(u) * float(-g.steps) : ku * float(u) * (1 - ks) / (1 - kf)) +
                                    ks * previous;
        }
        float integral = clampf(g.integral + ki * (filtered - a), g.integral_min, g.integral_max);
        float output = clampf(kp * (filtered - (a - g.offset)) + integral, g.output_min, g.output_max);
        if (g.fixed_output != 0.0f) output = g.fixed_output;
        if (!(g.fast && output < g.output)) {
            g.filtered = filtered, g.integral = integral, g.output = output;
        }
        g.last_utilisation = u;
    }
    if (g.fixed_level) return g.request = g.fixed_level;
    int32_t level = int32_t(g.output * g.scale);
    if (level < int32_t(g.min_level)) level = int32_t(g.min_level);
    if (level > int32_t(g.max_level)) level = int32_t(g.max_level);
    return g.request = uint32_t(int32_t(g.offset) + level);
}
