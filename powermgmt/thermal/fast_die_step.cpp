// One step of the fast-die PI controllers, and the sensor readings they
// and the heat map use. Products saturate: the gains are host properties.
#include <stdint.h>

#include "powermgmt/thermal/fast_die.h"
#include "powermgmt/thermal/outputs.h"

namespace {

constexpr uint32_t kKtrSensor = 0x86900000;
constexpr uint32_t kKtrOutput = 0x86800000, kKtrTerms = 0x86810000;
constexpr uint32_t kPercentScale = 100;

// An overflowing product takes the limit that matches its true sign.
int64_t sat_mul(int64_t a, int64_t b) {
    int64_t r;
    if (!__builtin_mul_overflow(a, b, &r)) return r;
    return ((a < 0) != (b < 0)) ? INT64_MIN : INT64_MAX;
}

// A sum can overflow only when both terms have the same sign, so the sign of a alone tells which
// limit applies.
int64_t sat_add(int64_t a, int64_t b) {
    int64_t r;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return a < 0 ? INT64_MIN : INT64_MAX;
}

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Negates in unsigned arithmetic, so INT64_MIN gives 2^63 instead of overflowing.
uint64_t magnitude(int64_t v) { return v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v); }

}  // namespace

int32_t pm_sensor_max(pm_sensor_entry* sensors, uint32_t count, int32_t ktr_slot) {
    int32_t hottest = kNoTemperature;
    for (uint32_t s = 0; s < count; ++s) {
        pm_sensor_entry& e = sensors[s];
        uint64_t raw = 0;
        if (!e.device) continue;
        // A failed read skips the sensor and leaves its last value as it was.
        if (pm_perf_op(&e.device->base.dev, PM_OP_DERIVED, pm_selector(e.index, 1), &raw) != 0) continue;
        // Readings are in 1/64 degree, so x 1024 makes them 16.16: 100 degrees is 6400, and 6400 x
        // 1024 = 100 x 65536.
        int64_t value = sat_add(e.offset, sat_mul(int64_t(raw), 1024));
        // The lower bound is one above INT32_MIN, so that a valid reading can't be taken for
        // kNoTemperature.
        e.last = int32_t(clamp64(value, INT32_MIN + 1, INT32_MAX));
        if (ktr_slot >= 0)
            pm_out.ktr(kKtrSensor + ((uint32_t(ktr_slot) * 8 + s) << 16), uint64_t(int64_t(e.last) << 8), 0, 0, 0);
        if (e.last > hottest) hottest = e.last;
    }
    return hottest;
}

bool pm_fast_die_step_controller(pm_fd_controller& c, uint32_t i) {
    int64_t t = pm_sensor_max(c.sensors, c.sensor_count, int32_t(i));
    // The proportional error is zero at engage_delta below the target: with target 80 and delta 5
    // it turns positive above 75. The integrator takes the delta off again and so measures from
    // the target itself.
    int64_t e = int64_t(c.engage_delta) + t - c.target;
    c.p = sat_mul(e, c.kp);
    // Products of two 16.16 values carry 32 fraction bits, so the limits are shifted up to match.
    // A negative int_max counts as 0, which keeps the clamp range from turning inside out.
    int64_t limit = sat_mul(c.int_max < 0 ? 0 : c.int_max, 1 << 16);
    c.integrator = clamp64(sat_add(c.integrator, sat_mul(e - c.engage_delta, c.ki_ts)), 0, limit);
    int64_t lo = sat_mul(c.ce_min, 1 << 16), hi = sat_mul(c.ce_max, 1 << 16);
    int64_t out = sat_add(c.p, c.integrator);
    out = (out < lo ? lo : out);
    // The upper limit is applied last and wins if ce_min exceeds ce_max. The shift turns 32
    // fraction bits into the 24 of 8.24, so 1.0 becomes 0x1000000.
    out = (out > hi ? hi : out) >> 8;
    uint32_t previous = c.out;
    c.out = uint32_t(clamp64(out, 0, UINT32_MAX));

    uint32_t base = i << 18;
    pm_out.ktr(kKtrOutput + base, uint64_t(t << 8), uint64_t(int64_t(c.target) << 8), uint64_t(c.integrator >> 8),
               c.out);
    pm_out.ktr(kKtrTerms + base, e > 0 ? uint64_t(e) << 8 : 0, e <= 0 ? magnitude(e) << 8 : 0,
               c.p > 0 ? uint64_t(c.p) >> 8 : 0, c.p > 0 ? 0 : magnitude(c.p) >> 8);
    pm_hist_sample(&c.ce_hist, (uint64_t(c.out) * kPercentScale) >> 24);

    // The previous output counts too: the step in which the output drops to zero must still write
    // the restored clock-enable before the controller lets go.
    bool engaged = previous || c.out || c.integrator;
    if (engaged) {
        int64_t ce = clamp64(int64_t(kFullSpeed) - int64_t(c.out), c.lowest, INT64_MAX);
        c.clock_enable = uint32_t(ce > int64_t(c.highest) ? c.highest : ce);
        pm_out.write(kClockEnableOffset + 4 + 4 * i, &c.clock_enable, 4);
    }
    return engaged;
}

// The offset is taken off because the alarm threshold applies to the reading before correction.
// Target 80, offset 1 and delta 5 give 74; fractions round down.
uint32_t pm_fast_die_threshold(const pm_fd_controller& c, const pm_sensor_entry& s) {
    int64_t t = (int64_t(c.target) - s.offset - c.engage_delta) >> 16;
    return t < 0 ? 0 : uint32_t(t);
}

// Must run after a change to host_limit, hs_target, engage_delta or an offset, because the
// thresholds in the alarm block are copies derived from them.
void pm_fast_die_retarget(pm_fd_controller& c) {
    c.target = c.host_limit < c.hs_target ? c.host_limit : c.hs_target;
    for (uint32_t s = 0; s < c.sensor_count; ++s) {
        pm_sensor_entry& e = c.sensors[s];
        if (!e.device) continue;
        pm_perf_op(&e.device->base.dev, PM_OP_PROGRAM, pm_alarm_write_arg(e.index, 2, pm_fast_die_threshold(c, e)),
                   nullptr);
    }
}

int32_t pm_fast_die_ki_ts(int32_t ki, uint32_t ts) {
    return int32_t(clamp64(sat_mul(ki, ts) >> 16, INT32_MIN, INT32_MAX));
}
