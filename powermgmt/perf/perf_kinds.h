// The perf-driver kinds of the counter blocks: each record embeds pm_perf_driver
// first and is reached through its kind's method table.
#pragma once
#include <stdint.h>

#include "powermgmt/perf/perf_driver.h"

// A single counter register (offsets[0]) divided by the scale.
extern const ziv_method_t pm_perf_scaled_methods[1];
// Counter table only (operation 10 is not offered).
extern const ziv_method_t pm_perf_plain_methods[1];

// Replicated counters: selector 1-6 sums the register at offsets[index - 1]
// over `instances` copies `stride` bytes apart.
struct pm_perf_summing {
    pm_perf_driver base;
    uint32_t instances;  // 0 counts as 1
    uint32_t stride;     // 0: 64
};
extern const ziv_method_t pm_perf_summing_methods[1];

// Cluster counters: kind 0 reads sub-device 0, kind 1 sums the first group
// (base.sub), kind 2 the second (group2); each term is the register at
// offsets[index] shifted left by shift[index]; the sum is shifted by the
// base-2 logarithm of the group size, right unless `shift_left`.
struct pm_perf_aggregating {
    pm_perf_driver base;
    pm_perf_driver* group2[8];
    uint32_t group2_count;
    uint8_t shift[8];
    uint8_t shift_left;
};
extern const ziv_method_t pm_perf_aggregating_methods[1];

// Counters that restart when their block powers off: two pairs, each a
// raw counter (32 or 64 bits) and the base the firmware keeps across
// power-offs. Selector (kind, pair): kind 0 base + raw, kind 1 the base.
struct pm_perf_accum_pair {
    uint32_t offset;  // the low word; a 64-bit counter's high word follows
    uint8_t wide;     // 64-bit counter, read high-low-high
    uint64_t base;
    uint64_t saved;  // raw value added at the last power-off
};
struct pm_perf_accumulating {
    pm_perf_driver base;
    pm_perf_accum_pair pair[2];
};
extern const ziv_method_t pm_perf_accumulating_methods[1];
uint64_t pm_perf_accum_raw(const pm_perf_accumulating* driver, uint32_t pair);

// Register banks: kind 0-5 picks table base offsets[kind] with counts[kind]
// 32-bit registers; operation 9's argument is (selector << 32) | value.
struct pm_perf_offset_table {
    pm_perf_driver base;
    uint32_t counts[6];
};
extern const ziv_method_t pm_perf_offset_table_methods[1];
constexpr uint64_t pm_program_arg(uint64_t selector, uint32_t value) { return (selector << 32) | value; }

// The memory controller's clock: three rate tables of 16 64-bit registers
// (offsets[0..2]), the control register (offsets[3]) and the two latency
// registers (offsets[4], offsets[5]). Layout A (0) or B (1) selects the
// model's base latency and constant; sub_count is the number of controllers.
constexpr uint32_t kPmMccStates = 16;
struct pm_perf_mcc {
    pm_perf_driver base;
    uint32_t layout;
    double latency[kPmMccStates];  // L(i), from the rate table at initialisation
};
extern const ziv_method_t pm_perf_mcc_methods[1];
double pm_perf_mcc_latency(uint64_t rate, uint32_t layout, uint32_t controllers);
