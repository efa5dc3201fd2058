// The limiters of a power tick, on the power state object and the host's
// tuning in the second host region.
#include <string.h>

#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/limiter/limiter.h"
#include "graphics/limiter/thermal.h"
#include "graphics/power/power_state.h"
#include "graphics/pstate/pstate.h"
#include "graphics/stats/stats.h"

namespace ps = vrez_ps;

namespace {

constexpr uint32_t kWindowTarget = 35080, kWindowTargetOverride = 35092, kWindowResultOverride = 35096,
                   kWindowTuning = 35104, kWindowFilterCount = 35108, kWindowFinalLength = 35112,
                   kWindowFinalKi = 35116, kWindowFinalKp = 35120, kWindowFinalLower = 35124, kWindowSmoothing = 35128,
                   kWindowFilters = 35132;
constexpr uint32_t kLimiterTuning = 35244, kUtilizationEnable = 35400, kReportedPower = 98;
// Must match the room in window_block's array; larger counts are cut to it before the filters are
// indexed.
constexpr uint32_t kWindowFilterRoom = 4;

template <typename T>
T second(uint32_t offset) {
    // Volatile because the host can change the field at any time. Without a pointer to the field
    // the value reads as zero, which the callers take as no override.
    volatile T* p = vrezSecondField<T>(offset);
    return p ? *p : T{};
}
// A host flag that publishes tuning: true (and cleared) when set.
bool take_flag(uint32_t offset) {
    // The flag is cleared before the caller reads the values it announces, so a host that sets it
    // again meanwhile is noticed on the next run.
    volatile uint32_t* f = vrezSecondField<uint32_t>(offset);
    if (!f || !*f) return false;
    *f = 0;
    return true;
}
// A view into the state object, not a copy; the struct is packed, so the offset needs no
// alignment.
vrez_limiter* limiter_at(uint8_t* state, uint32_t offset) { return reinterpret_cast<vrez_limiter*>(state + offset); }
float filter(float f, float x, float a, float b) { return b * x + a * f; }

// The multi-window block (our names for its fields).
struct __attribute__((packed)) window_filter {
    float filtered;
    uint32_t cap, threshold;
    int32_t limit;
    float alpha, beta;
    uint8_t unused[8];
};
// Laid over the state object in place, so order and sizes are fixed: 36 bytes of header, then four
// filters of 32. limiting is the filter's index plus one, with 0 for no filter limiting.
struct __attribute__((packed)) window_block {
    uint32_t count, default_cap, current_cap, target_input, limiting;
    float smoothed, alpha, beta;
    int32_t limit;
    window_filter filters[kWindowFilterRoom];
};
static_assert(sizeof(window_block) == 2616 - 2580 + 4 * 32);

// Takes over new host tuning and restarts the filters from zero, dropping their history.
// default_cap is only read here, and the final limiter keeps its integral and output.
void window_tuning(window_block& w, vrez_limiter& final_limiter) {
    uint32_t count = second<uint32_t>(kWindowFilterCount);
    if (count > kWindowFilterRoom) {
        vrezFirmwareLog("window limiter: %u filters beyond %u: %u taken", count, kWindowFilterRoom, kWindowFilterRoom);
        count = kWindowFilterRoom;
    }
    w.count = count;
    for (uint32_t i = 0; i < count; ++i) {
        window_filter& f = w.filters[i];
        uint32_t base = kWindowFilters + 12 * i;
        int32_t n = second<int32_t>(base + 8);
        // A length below 1 would divide by zero; length 1 gives alpha 0 and beta 1, so the filter
        // simply follows its input.
        if (n < 1) n = 1;
        // Length 4 gives alpha 0.75, beta 0.25 and a limit of 16 periods.
        f = {0.0f, second<uint32_t>(base), second<uint32_t>(base + 4), 4 * n, float(n - 1) / float(n), 1.0f / float(n),
             {}};
    }
    int32_t m = second<int32_t>(kWindowSmoothing), l = second<int32_t>(kWindowFinalLength);
    if (m < 1) m = 1;
    if (l < 1) l = 1;
    w.alpha = float(m - 1) / float(m), w.beta = 1.0f / float(m), w.smoothed = 0.0f;
    final_limiter.step_limit = 4 * l;
    final_limiter.alpha = float(l - 1) / float(l), final_limiter.beta = 1.0f / float(l);
    final_limiter.ki = second<float>(kWindowFinalKi), final_limiter.kp = second<float>(kWindowFinalKp);
    final_limiter.result_lower = second<uint32_t>(kWindowFinalLower);
    final_limiter.filtered = 0.0f;
    final_limiter.target = w.default_cap;
    w.current_cap = w.default_cap;
}

// The filter formula of the limiter step over n periods.
float catch_up_filter(float f, float x, float a, float b, uint32_t n) {
    // Covers all n periods at once, unlike the limiter's catch-up, which leaves the last one to
    // the normal step. An n of 0 still counts as one period.
    if (n <= 1) return filter(f, x, a, b);
    float ak = 1.0f;
    for (uint32_t i = 0; i < n; ++i) ak *= a;
    if (x == 0.0f) return ak * f;
    float sum = a == 1.0f ? float(n) : (1.0f - ak) / (1.0f - a);
    return b * x * sum + ak * f;
}

}  // namespace

void VrezPowerLimiterRun(uint8_t* state, uint32_t n) {
    vrez_limiter* l = limiter_at(state, ps::kPowerLimiter);
    // Tuning is copied only when the host raises the flag; otherwise the values of the last copy
    // stay in force. The filter and integral are kept, so new gains act on the running state.
    if (take_flag(kLimiterTuning)) {
        l->target = second<uint32_t>(kLimiterTuning + 4);
        l->kp = second<float>(kLimiterTuning + 8);
        l->ki = second<float>(kLimiterTuning + 12);
        l->output_override = second<float>(kLimiterTuning + 16);
        l->result_override = second<uint32_t>(kLimiterTuning + 20);
    }
    uint32_t power;
    memcpy(&power, state + ps::kMeasuredPower, 4);
    VrezPowerLimiterStep(l, n, power);
    if (vrezTraceEnabled(kTracePower)) vrezTraceEvent(535, l->target, uint64_t(l->filtered), l->result, 0, 0);
}

void VrezPowerWindowLimiterRun(uint8_t* state, uint32_t n) {
    uint32_t enabled;
    memcpy(&enabled, state + ps::kLimitingEnable, 4);
    // Returning before the flag is taken leaves pending tuning in place until limiting is enabled.
    if (!enabled) return;
    window_block& w = *reinterpret_cast<window_block*>(state + ps::kWindowBlock);
    vrez_limiter& final_limiter = *limiter_at(state, ps::kWindowFinal);
    if (take_flag(kWindowTuning)) window_tuning(w, final_limiter);
    uint32_t power;
    memcpy(&power, state + ps::kMeasuredPower, 4);
    // Each run decides afresh, so a cap ends as soon as its filter falls back to the threshold.
    w.current_cap = w.default_cap;
    w.limiting = 0;
    uint32_t count = w.count > kWindowFilterRoom ? kWindowFilterRoom : w.count;
    for (uint32_t i = 0; i < count; ++i) {
        window_filter& f = w.filters[i];
        // Bounds the catch-up loop after a long gap. For length 4 the old value's weight after 16
        // periods is 0.75^16, about 0.01, so more periods would hardly change the result.
        uint32_t k = f.limit > 0 && n > uint32_t(f.limit) ? uint32_t(f.limit) : n;
        f.filtered = catch_up_filter(f.filtered, float(power), f.alpha, f.beta, k);
        // The lowest cap among the filters over their thresholds wins, and on a tie the earlier
        // filter is kept. With a default of 100 and caps 80 and 60 both exceeded, current_cap
        // becomes 60 and limiting 2.
        if (f.filtered > float(f.threshold) && f.cap < w.current_cap) {
            w.current_cap = f.cap;
            w.limiting = i + 1;
        }
    }
    uint32_t input = w.current_cap < second<uint32_t>(kWindowTarget) ? w.current_cap : second<uint32_t>(kWindowTarget);
    // Advances one step per run whatever n is, so a change of cap reaches the final target
    // gradually.
    w.smoothed = filter(w.smoothed, float(input), w.alpha, w.beta);
    uint32_t override_target = second<uint32_t>(kWindowTargetOverride);
    final_limiter.target = override_target ? override_target : uint32_t(w.smoothed);
    // Read on every run without the tuning flag, so a host that writes 0 ends the override at the
    // next run. It must be set before the step, which computes the result from it.
    final_limiter.result_override = second<uint32_t>(kWindowResultOverride);
    VrezPowerLimiterStep(&final_limiter, n, power);
    vrezSecondSet<uint32_t>(kReportedPower, uint32_t(final_limiter.filtered));
    vrezStatsAdd(9, final_limiter.result, w.current_cap, w.limiting, uint64_t(final_limiter.filtered));
    if (vrezTraceEnabled(kTracePower)) vrezTraceEvent(521, final_limiter.result, w.current_cap, w.limiting, 0, 0);
}

uint32_t vrezUtilizationCap(bool enabled, uint32_t s, uint32_t r, const vrez_power_tables& t) {
    uint32_t n = t.states;
    // 100 * n means no cap. State 1 is exempt, since the state below it would give a cap of 0.
    if (!enabled || s == 1) return 100 * n;
    // State 0 has no state below it: its own value is the bound.
    uint32_t below = s == 0 ? 0 : s - 1;
    if (below >= vrez_pt::kMaxStates) return 100 * n;
    // In state 3 of 5 with share[2] at 60, a ratio of 50 caps at 200, while 70 leaves the full
    // 500.
    return t.share[below] < r ? 100 * n : 100 * below;
}

void VrezUtilizationCapUpdate(uint8_t* state) {
    // No activity recorded gives a ratio of 0 instead of a division by zero.
    uint32_t r = vrezActivity.b ? uint32_t(24 * vrezActivity.a / vrezActivity.b) : 0;
    if (vrezTraceEnabled(kTracePower)) vrezTraceEvent(531, r, 0, 0, 0, 0);
    uint32_t s, previous, period;
    memcpy(&s, state + ps::kCurrentState, 4);
    memcpy(&previous, state + ps::kPreviousState, 4);
    memcpy(&period, state + ps::kPeriodLength, 4);
    if (previous == 0) previous = 1;
    auto residency = [&](uint32_t st) -> uint64_t {
        if (st >= vrez_pt::kMaxStates || !period) return 0;
        uint64_t v;
        memcpy(&v, state + ps::kStateResidency + 8 * st, 8);
        // In ten-thousandths of the period: 300 out of 1200 gives 2500.
        return v * 10000 / period;
    };
    vrezStatsAdd(13, residency(s), residency(previous));
    // Cleared only after the ratio and the residency statistics have been taken, so the next
    // update covers just the time since this one.
    vrezActivity.a = vrezActivity.b = 0;
    memset(state + ps::kStateResidency, 0, 8 * vrez_pt::kMaxStates);
    memcpy(state + ps::kUtilizationRatio, &r, 4);
    uint32_t below = s == 0 ? 0 : s - 1;
    // The same share the cap rule compares the ratio with, stored even when the cap is disabled.
    uint32_t threshold = below < vrez_pt::kMaxStates ? vrezPowerTables.share[below] : 0;
    memcpy(state + ps::kUtilizationThreshold, &threshold, 4);
    uint32_t cap = vrezUtilizationCap(second<uint32_t>(kUtilizationEnable) != 0, s, r, vrezPowerTables);
    memcpy(state + ps::kUtilizationCap, &cap, 4);
    if (vrezTraceEnabled(kTracePower)) vrezTraceEvent(531, r, cap, 0, 0, 0);
}
