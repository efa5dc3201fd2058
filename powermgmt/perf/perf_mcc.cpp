// The memory controller's clock driver and its latency model, which turns
// a sampling period into the per-state delay bytes the controller counts.
#include "powermgmt/perf/perf_kinds.h"
#include "ziv/status.h"

namespace {

// Turns a sampling period into sixteen delay bytes. Initialisation reads rate table 0 and stores
// one latency per state; programming divides the period by those latencies and writes the packed
// bytes while the enable bit is down. Initialisation must therefore come first, and a later rate
// change does not reach the delays until it runs again.
constexpr uint64_t kControlEnable = 1ull << 63;
constexpr uint64_t kRateLocked = 1ull << 21;
constexpr double kBaseLatency[2] = {0.375, 0.5};
// Per-layout constant k: latency units per hertz of the state's clock.
constexpr double kLayoutConstant[2] = {1.0 / 24000000.0, 1.0 / 100000000.0};
constexpr double kDualControllerTrim = 8.365564;

uint64_t rate_register(const pm_perf_driver* d, uint32_t table, uint32_t state) {
    return pm_perf_read64(d, d->offsets[table] + state * 8);
}

double clock_of(uint64_t r) {
    if (!(r & kRateLocked)) return 24000000.0;
    // A fraction field of 5 and an integer field of 50 make 51; with the low four bits 0 the clock
    // is 612 MHz. The divisor adds 1, so it cannot be zero.
    double multiplier = double((r >> 14) & 7) * 0.2 + double((r >> 4) & 0x1FF);
    return multiplier * 12000000.0 / double((r & 0xF) + 1);
}

uint32_t controllers(const pm_perf_driver* d) { return d->sub_count ? d->sub_count : 1; }

uint32_t mcc_init(pm_perf_mcc* m) {
    uint32_t status = pm_perf_common(&m->base, PM_OP_INIT, 0, nullptr);
    for (uint32_t i = 0; i < kPmMccStates; ++i)
        m->latency[i] = pm_perf_mcc_latency(rate_register(&m->base, 0, i), m->layout, controllers(&m->base));
    return status;
}

// min(255, p / 1000 / L); a latency that is not positive (the trim can
// take a slow state below zero) counts as the largest delay.
uint64_t delay_byte(uint64_t period, double latency) {
    // Written as a negated comparison so that a NaN is caught as well as zero and negatives.
    if (!(latency > 0.0)) return 255;
    double v = double(period) / 1000.0 / latency;
    // The limit is tested before the cast, since converting a double too large for the integer
    // type is undefined.
    return v >= 255.0 ? 255 : uint64_t(v);
}

uint32_t mcc_program(pm_perf_mcc* m, uint64_t period) {
    pm_perf_driver* d = &m->base;
    if (!d->initialised) return ZIV_ST_NOT_ACTIVE;
    uint64_t words[2] = {0, 0};
    // State 9 goes to bits 8-15 of words[1]. No delay exceeds 255, so the OR cannot spill into a
    // neighbour.
    for (uint32_t i = 0; i < kPmMccStates; ++i) words[i / 8] |= delay_byte(period, m->latency[i]) << (8 * (i % 8));
    uint64_t control = pm_perf_read64(d, d->offsets[3]);
    // The other control bits are written back as read; the last write sets the enable bit even if
    // it was clear before.
    pm_perf_write64(d, d->offsets[3], control & ~kControlEnable);
    pm_perf_write64(d, d->offsets[4], words[0]);
    pm_perf_write64(d, d->offsets[5], words[1]);
    pm_perf_write64(d, d->offsets[3], control | kControlEnable);
    return ZIV_ST_OK;
}

uint32_t mcc_op(pm_perf_driver* d, uint32_t op, uint64_t argument, uint64_t* out) {
    auto* m = reinterpret_cast<pm_perf_mcc*>(d);
    switch (op) {
        case PM_OP_INIT: return mcc_init(m);
        case PM_OP_PROGRAM: return mcc_program(m, argument);
        case PM_OP_DERIVED: {
            uint32_t kind = uint32_t(argument >> 16) & 0xFFFF, index = uint32_t(argument) & 0xFFFF;
            if (kind > 2 || index >= kPmMccStates || !out) return ZIV_ST_INVALID_PARAMETER;
            *out = rate_register(d, kind, index);
            return ZIV_ST_OK;
        }
        default: return pm_perf_common(d, op, argument, out);
    }
}

}  // namespace

double pm_perf_mcc_latency(uint64_t rate, uint32_t layout, uint32_t count) {
    uint32_t l = layout ? 1 : 0;
    // In layout A an unlocked clock makes the middle factor 1: a top byte of 32 with two
    // controllers gives (0.375 + 0.1) * 2 = 0.95.
    double latency = (kBaseLatency[l] + double(rate >> 56) * 0.003125) * (kLayoutConstant[l] * clock_of(rate)) * count;
    if (l == 1 && count == 2) latency -= kDualControllerTrim;
    return latency;
}

const ziv_method_t pm_perf_mcc_methods[1] = {ZIV_METHOD(mcc_op)};
