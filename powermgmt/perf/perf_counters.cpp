// Perf-driver kinds over compound and restarting counters: aggregating
// and accumulating.
#include "powermgmt/perf/perf_kinds.h"
#include "ziv/status.h"

namespace {

// Builds totals that one register read cannot give. The aggregating kind adds shifted readings
// from sub-devices and scales the sum by the group size. The accumulating kind adds a live counter
// to a base kept in memory, which the power operations adjust. Power-off and power-on must
// alternate for a pair, since the first leaves in saved what the second may take back.
constexpr uint32_t kStableReads = 8;  // bound on high-low-high retries

uint32_t log2_floor(uint32_t n) {
    uint32_t r = 0;
    while (n >>= 1) ++r;
    return r;
}

// Uses the sub-device's window but the aggregate's own offsets and shifts. Widening before the
// shift keeps the high bits.
uint64_t term(const pm_perf_aggregating* a, const pm_perf_driver* sub, uint32_t index) {
    return uint64_t(pm_perf_read32(sub, a->base.offsets[index])) << a->shift[index];
}

uint32_t group_sum(const pm_perf_aggregating* a, pm_perf_driver* const* group, uint32_t count, uint32_t index,
                   uint64_t* out) {
    uint64_t sum = 0;
    uint32_t used = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (group[i]) {
            sum += term(a, group[i], index);
            ++used;
        }
    if (!used) return ZIV_ST_INVALID_PARAMETER;
    // Null entries are not counted, and the logarithm is rounded down: three members summing to
    // 240 give 240 >> 1 = 120, not the mean of 80.
    uint32_t s = log2_floor(used);
    *out = a->shift_left ? sum << s : sum >> s;
    return ZIV_ST_OK;
}

uint32_t aggregating_op(pm_perf_driver* d, uint32_t op, uint64_t argument, uint64_t* out) {
    if (op != PM_OP_DERIVED) return pm_perf_common(d, op, argument, out);
    auto* a = reinterpret_cast<pm_perf_aggregating*>(d);
    uint32_t kind = uint32_t(argument >> 16) & 0xFFFF, index = uint32_t(argument) & 0xFFFF;
    if (index >= 8 || !out) return ZIV_ST_INVALID_PARAMETER;
    switch (kind) {
        case 0:
            if (!d->sub[0]) return ZIV_ST_INVALID_PARAMETER;
            *out = term(a, d->sub[0], index);
            return ZIV_ST_OK;
        case 1: return group_sum(a, d->sub, d->sub_count < 4 ? d->sub_count : 4, index, out);
        case 2: return group_sum(a, a->group2, a->group2_count < 8 ? a->group2_count : 8, index, out);
        default: return ZIV_ST_INVALID_PARAMETER;
    }
}

// If the low word wraps between the two reads, an old high word with a new low one would be wrong
// by 2^32. A changed high word therefore forces another read of the low word, up to the retry
// bound.
uint64_t read_wide(const pm_perf_driver* d, uint32_t offset) {
    uint32_t high = pm_perf_read32(d, offset + 4), low = 0;
    for (uint32_t tries = 0; tries < kStableReads; ++tries) {
        low = pm_perf_read32(d, offset);
        uint32_t again = pm_perf_read32(d, offset + 4);
        if (again == high) break;
        high = again;
    }
    return (uint64_t(high) << 32) | low;
}

uint32_t accumulating_power(pm_perf_accumulating* c, uint32_t op, uint64_t argument) {
    // The pair is in the upper half of the selector here, while the derived operation takes it
    // from the lower half.
    uint32_t pair = uint32_t(argument >> 16) & 0xFFFF;
    if (pair >= 2) return ZIV_ST_INVALID_PARAMETER;
    pm_perf_accum_pair& p = c->pair[pair];
    uint64_t raw = pm_perf_accum_raw(c, pair);
    // At a count of 500, power-off sets saved and base to 500. If power-on then reads 20, the
    // counter restarted and the total is 520; if it reads 500, the base drops back to 0.
    if (op == PM_OP_POWER_OFF) {
        p.saved = raw;
        p.base += raw;
    } else {
        // The block kept its count: what was added at the power-off would
        // be counted twice.
        if (raw >= p.saved) p.base -= p.saved;
        // Cleared so that a repeated power-on takes nothing more off the base.
        p.saved = 0;
    }
    return ZIV_ST_OK;
}

uint32_t accumulating_op(pm_perf_driver* d, uint32_t op, uint64_t argument, uint64_t* out) {
    auto* c = reinterpret_cast<pm_perf_accumulating*>(d);
    // Must come before the shared handler, which would accept both operations and do nothing.
    if (op == PM_OP_POWER_OFF || op == PM_OP_POWER_ON) return accumulating_power(c, op, argument);
    if (op != PM_OP_DERIVED) return pm_perf_common(d, op, argument, out);
    uint32_t kind = uint32_t(argument >> 16) & 0xFFFF, pair = uint32_t(argument) & 0xFFFF;
    if (pair >= 2 || kind >= 2 || !out) return ZIV_ST_INVALID_PARAMETER;
    *out = c->pair[pair].base + (kind == 0 ? pm_perf_accum_raw(c, pair) : 0);
    return ZIV_ST_OK;
}

}  // namespace

uint64_t pm_perf_accum_raw(const pm_perf_accumulating* c, uint32_t pair) {
    const pm_perf_accum_pair& p = c->pair[pair];
    uint64_t raw = p.wide ? read_wide(&c->base, p.offset) : pm_perf_read32(&c->base, p.offset);
    return pm_perf_scale(raw, c->base.scale);
}

const ziv_method_t pm_perf_aggregating_methods[1] = {ZIV_METHOD(aggregating_op)};
const ziv_method_t pm_perf_accumulating_methods[1] = {ZIV_METHOD(accumulating_op)};
