// Perf-driver kinds over plain registers: scaled, plain, summing, offset
// table.
#include "powermgmt/perf/perf_kinds.h"
#include "ziv/status.h"

namespace {

// Answers the numbered operations for four driver kinds that read plain registers. pm_perf_op
// enters through slot 0 of the tables at the end; each entry handles the operations it owns and
// passes the rest to pm_perf_common. The casts to the larger records hold because each embeds
// pm_perf_driver first.
uint32_t selector_kind(uint64_t selector) { return uint32_t(selector >> 16) & 0xFFFF; }
uint32_t selector_index(uint64_t selector) { return uint32_t(selector) & 0xFFFF; }

uint32_t scaled_op(pm_perf_driver* d, uint32_t op, uint64_t argument, uint64_t* out) {
    if (op != PM_OP_DERIVED) return pm_perf_common(d, op, argument, out);
    if (!out) return ZIV_ST_INVALID_PARAMETER;
    *out = pm_perf_scale(pm_perf_read32(d, d->offsets[0]), d->scale);
    return ZIV_ST_OK;
}

uint32_t plain_op(pm_perf_driver* d, uint32_t op, uint64_t argument, uint64_t* out) {
    return pm_perf_common(d, op, argument, out);
}

uint32_t summing_op(pm_perf_driver* d, uint32_t op, uint64_t argument, uint64_t* out) {
    if (op != PM_OP_DERIVED) return pm_perf_common(d, op, argument, out);
    auto* s = reinterpret_cast<pm_perf_summing*>(d);
    uint32_t index = selector_index(argument);
    if (index < 1 || index > 6 || !out) return ZIV_ST_INVALID_PARAMETER;
    uint32_t instances = s->instances ? s->instances : 1;
    uint32_t stride = s->stride ? s->stride : 64;
    uint64_t sum = 0;
    // The 64-bit sum keeps carries from 32-bit readings. With selector 6, two instances and stride
    // 0, it reads offsets[5] and offsets[5] + 64.
    for (uint32_t i = 0; i < instances; ++i) sum += pm_perf_read32(d, d->offsets[index - 1] + i * stride);
    *out = sum;
    return ZIV_ST_OK;
}

// The register of (kind, index), or false when either is out of range.
bool table_offset(const pm_perf_offset_table* t, uint64_t selector, uint32_t* offset) {
    uint32_t kind = selector_kind(selector), index = selector_index(selector);
    // The kind is tested first because it indexes counts, which has six entries. Kind 2, index 3
    // then gives offsets[2] + 12.
    if (kind >= 6 || index >= t->counts[kind]) return false;
    *offset = t->base.offsets[kind] + index * 4;
    return true;
}

uint32_t offset_table_op(pm_perf_driver* d, uint32_t op, uint64_t argument, uint64_t* out) {
    auto* t = reinterpret_cast<pm_perf_offset_table*>(d);
    uint32_t offset = 0;
    if (op == PM_OP_DERIVED) {
        if (!out || !table_offset(t, argument, &offset)) return ZIV_ST_INVALID_PARAMETER;
        *out = pm_perf_read32(d, offset);
        return ZIV_ST_OK;
    }
    if (op == PM_OP_PROGRAM) {
        // Writes need an initialised driver; derived reads above do not check for it.
        if (!d->initialised) return ZIV_ST_NOT_ACTIVE;
        // The selector sits in the upper 32 bits and the value in the lower: kind 4, index 15
        // arrives as 0x4000F once shifted down.
        if (!table_offset(t, argument >> 32, &offset)) return ZIV_ST_INVALID_PARAMETER;
        pm_perf_write32(d, offset, uint32_t(argument));
        return ZIV_ST_OK;
    }
    return pm_perf_common(d, op, argument, out);
}

}  // namespace

const ziv_method_t pm_perf_scaled_methods[1] = {ZIV_METHOD(scaled_op)};
const ziv_method_t pm_perf_plain_methods[1] = {ZIV_METHOD(plain_op)};
const ziv_method_t pm_perf_summing_methods[1] = {ZIV_METHOD(summing_op)};
const ziv_method_t pm_perf_offset_table_methods[1] = {ZIV_METHOD(offset_table_op)};
