/*
 * Decides whether a running slot must yield and how the groups share the hardware. Both work on
 * in-flight words holding four 16-bit counts, priority 0 lowest.
 */
#include "graphics/sched/sched.h"
#include "ziv/abort.h"

uint32_t vrezHighestPriority(uint64_t in_flight) {
    for (uint32_t p = 0; p < 4; ++p)
        if ((in_flight >> (16 * p)) & 0xffff) return p;
    // An empty word also gives 0, so callers can't tell it from priority 0 work.
    return 0;
}

uint32_t VrezASchedulerContextSwitchRequired(uint32_t data_master, uint64_t in_flight, uint32_t running_priority,
                                             bool waiting) {
    if (data_master > 2) ZIV_abort("Invalid DM %d in %s\n", int(data_master), __func__);
    if (data_master == 1) in_flight &= ~0xffffull;
    if (vrezHighestPriority(in_flight) < running_priority) return 1;
    return waiting ? 1 : 0;
}

vrez_arbiter_result vrezArbiterCompute(const vrez_arbiter_input& in) {
    vrez_arbiter_result r{};
    uint32_t key[kArbiterGroups];
    for (uint32_t g = 0; g < kArbiterGroups; ++g) {
        if (!in.work[g]) {
            key[g] = 0x80000000u;
            r.priority[g] = 3;
            continue;
        }
        uint32_t p = vrezHighestPriority(in.in_flight[g]);
        // Priority sits above usage, so usage only breaks ties while it stays below 1 << 29.
        key[g] = in.usage[g][p] | p << 29;
        r.priority[g] = p;
    }
    for (uint32_t g = 1; g < kArbiterGroups; ++g)
        if (key[g] < key[r.winner]) r.winner = g;
    uint32_t sum = 0;
    for (uint32_t g = 0; g < kArbiterGroups; ++g) {
        uint32_t d = key[g] - key[r.winner];
        // A key 100 behind the winner weighs 540; the winner's 640 keeps the sum above zero.
        r.weight[g] = g == r.winner ? 640 : (d <= 640 ? 640 - d : 0);
        sum += r.weight[g];
    }
    uint32_t shares = 0;
    for (uint32_t g = 0; g < kArbiterGroups; ++g) {
        r.share[g] = r.weight[g] * kArbiterShares / sum;
        shares += r.share[g];
    }
    // Group 1 takes the rounding remainder.
    r.share[1] += kArbiterShares - shares;
    return r;
}
