// The power monitor's filtered-power controllers, in 16.16 fixed point.
#include "powermgmt/telemetry/telemetry_internal.h"

namespace {

constexpr int64_t kOne = 65536;
constexpr int64_t kCeiling = int64_t(1) << 32;

int64_t clamp(int64_t v) { return v < 0 ? 0 : v > kCeiling ? kCeiling : v; }

}  // namespace

uint32_t pm_pmon_period_fixed(uint32_t period_us) {
    uint64_t t = uint64_t(period_us) * kOne / 1000000;
    return t ? uint32_t(t) : 1;
}

void pm_pmon_retune(pm_pmon_controller* c, uint32_t t_fixed) {
    if (t_fixed == 0) t_fixed = 1;
    c->divisor = kOne + (int64_t(c->tau) << 16) / t_fixed;
    c->ki_t = (int64_t(c->ki) * t_fixed) >> 16;
}

// accumulator += P - filtered (P in W), filtered = accumulator / divisor:
// a first-order filter with time constant tau; then a PI controller on
// filtered - target whose output M is 0 to 65536.
void pm_pmon_step(pm_pmon_controller* c, int64_t power_mw) {
    if (c->divisor <= 0) c->divisor = kOne;
    c->accumulator += power_mw * 8192 / 125 - c->filtered;
    c->filtered = c->accumulator * kOne / c->divisor;
    c->error = c->filtered - int64_t(c->target);
    c->integrator = clamp(c->integrator + ((c->error * c->ki_t) >> 16));
    c->output = uint32_t(clamp(c->integrator + ((c->error * int64_t(c->kp)) >> 16)) >> 16);
}
