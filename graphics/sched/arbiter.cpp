// The hardware arbiter between the data-master groups (0 vertex, 1 pixel,
// 2 and 3 the compute sub-queues, 4 the fifth group): each group's usage at
// its highest in-flight priority decides the winner and the shares, which
// are kept in the group table and written to the arbiter's registers.
#include <string.h>

#include "graphics/core/state.h"
#include "graphics/datamasters/datamasters.h"
#include "graphics/host/host_layout.h"
#include "graphics/host/init_data.h"
#include "graphics/hw/command_path.h"
#include "graphics/hw/registers.h"
#include "graphics/sched/sched.h"

vrez_arbiter vrez_arb;

namespace {

namespace vl = vrez_layout;
constexpr uint32_t kGroupCode[kArbiterGroups] = {0, 1, 2, 6, 10};
constexpr uint32_t kVertexRegister = 0x1130, kPixelRegister = 0x1138, kControl = 0x10190;
constexpr uint32_t kArbitrationOption = 0x3D4, kOverrideWord = 72, kCreditWord = 0x54;
constexpr uint32_t kResetPeriod = 6;

uint32_t configured_credit() {
    volatile uint16_t* c = vrezSecondField<uint16_t>(kCreditWord);
    return c ? *c : 0;
}

// Reads and zeroes the counter in one go, so busy time is charged to a usage total once. The
// callers hold vrezCounterLock around it.
uint64_t busy_delta(uint32_t dm, uint32_t s) {
    vrez_slot_accounting& a = vrezSlotAccounting[dm][s];
    uint64_t d = a.accumulated;
    a.accumulated = 0;
    return d;
}

}  // namespace

// Without a hardware configuration the option word stays 0, and a missing override field counts as
// no override, so arbitration is on by default.
bool vrezArbitrationOn() {
    uint32_t option = 0;
    if (vrez_host.hwconfig) memcpy(&option, vrez_host.hwconfig + kArbitrationOption, 4);
    volatile uint32_t* over = vrezSecondField<uint32_t>(kOverrideWord);
    return !(option & 1) && !(over && *over);
}

void vrezArbiterLanes(uint64_t lanes[kArbiterGroups]) {
    lanes[0] = vrezLaneWord(0, 0);
    lanes[1] = vrezLaneWord(1, 0);
    lanes[2] = vrezLaneWord(2, 0);
    lanes[3] = vrezLaneWord(2, 1);
    lanes[4] = vrezRuntimeWord64(vl::kFifthGroupInFlight);
}

// Turns the lanes and the usage gathered so far into a winner and shares, so accounting has to
// come first for the new usage to count.
void vrezArbiterProgram(const uint64_t lanes[kArbiterGroups]) {
    vrez_arbiter_input in{};
    for (uint32_t g = 0; g < kArbiterGroups; ++g) {
        in.work[g] = lanes[g] != 0;
        in.in_flight[g] = lanes[g];
        memcpy(in.usage[g], vrez_arb.usage[g], sizeof in.usage[g]);
    }
    vrez_arbiter_result r = vrezArbiterCompute(in);
    bool many = vrez_sched.live_processes > 1;
    if (many) {
        // Winning costs 4096 credits, stopping at zero, and is charged only while more than one
        // process is live.
        uint32_t& c = vrez_arb.credit[r.winner];
        c = c > 4096 ? c - 4096 : 0;
    }
    uint32_t credit = configured_credit();
    for (uint32_t g = 0; g < kArbiterGroups; ++g) {
        vrez_arb.priority[g] = r.priority[g];
        vrez_arb.share[g] = r.share[g];
        // Credit sits in bits 0-15, share in 16-23, priority in 24-25 and the group code from 26.
        // Credit 0x100, share 5, priority 1 and group code 1 give 0x05050100.
        vrez_arb.words[g] =
            (credit & 0xffff) | (r.share[g] & 0xff) << 16 | (r.priority[g] & 3) << 24 | kGroupCode[g] << 26;
    }
    for (uint32_t g = 0; g < 2; ++g) {
        // With at most one live process the weights are a fixed 6 and 14. Otherwise the share is
        // used, with 0 raised to 1 so that the group keeps some weight. The weight starts at bit 2
        // and must stay below 64 to keep out of the credit at bit 8.
        uint32_t weight = many ? (r.share[g] ? r.share[g] : 1) : (g == 0 ? 6 : 14);
        vrezGpuWrite32(g == 0 ? kVertexRegister : kPixelRegister, credit << 8 | weight << 2 | (r.priority[g] & 3));
    }
    vrezGpuWrite32(kControl, vrezGpuRead32(kControl) | 1);
    ++vrez_arb.programmed;
}

void vrezArbiterAccount(bool skip_recompute) {
    uint32_t option = 0;
    if (vrez_host.hwconfig) memcpy(&option, vrez_host.hwconfig + kArbitrationOption, 4);
    if (option & 1) return;
    {
        vrez_hold counters(vrezCounterLock);
        uint64_t vertex = busy_delta(0, 0) + busy_delta(0, 1);
        uint64_t pixel = busy_delta(1, 0) + busy_delta(1, 1) + busy_delta(1, 2);
        // Usage goes to the priority the group was last programmed with, which is why this runs
        // before vrezArbiterProgram replaces it.
        vrez_arb.usage[0][vrez_arb.priority[0] & 3] += uint32_t(vertex / 3);
        vrez_arb.usage[1][vrez_arb.priority[1] & 3] += uint32_t(pixel / 5);
        for (uint32_t q = 0; q < 2; ++q)
            vrez_arb.usage[2 + q][vrez_arb.priority[2 + q] & 3] += uint32_t(busy_delta(2, q) / 2);
    }
    // Each sixth call starts a new period before the recompute below, so that recompute sees zero
    // usage and full credits.
    if (++vrez_arb.accounted % kResetPeriod == 0) {
        memset(vrez_arb.usage, 0, sizeof vrez_arb.usage);
        for (uint32_t& c : vrez_arb.credit) c = configured_credit();
        vrezGpuWrite32(kControl, vrezGpuRead32(kControl) | 0xe);
    }
    if (skip_recompute) return;
    uint64_t lanes[kArbiterGroups];
    vrezArbiterLanes(lanes);
    vrezArbiterProgram(lanes);
}

// Collects busy time outside the periodic accounting, taking a snapshot first so that the counters
// are current. Vertex work returns without a charge.
void vrezArbiterRetireUsage(uint32_t dm) {
    if (dm == 2) {
        for (uint32_t s = 0; s < 3; ++s) {
            vrezSlotBusySnapshot(2, 1u << s);
            vrez_hold counters(vrezCounterLock);
            vrez_arb.usage[2 + s][vrez_arb.priority[2 + s] & 3] += uint32_t(busy_delta(2, s) / 2);
        }
        return;
    }
    if (dm != 1) return;
    vrezSlotBusySnapshot(1, 7);
    vrez_hold counters(vrezCounterLock);
    uint64_t pixel = busy_delta(1, 0) + busy_delta(1, 1) + busy_delta(1, 2);
    vrez_arb.usage[1][vrez_arb.priority[1] & 3] += uint32_t(pixel / 5);
}
