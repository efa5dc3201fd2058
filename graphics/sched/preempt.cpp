// Preempting hardware slots: the oldest started first; compute slots by
// their stop register, pixel and vertex slots asked through their control
// register and stopped once the hardware says they are finishing.
#include "graphics/channels/channels.h"
#include "graphics/core/state.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"
#include "graphics/kick/live_config.h"
#include "graphics/sched/sched.h"
#include "graphics/slots/slots.h"

vrez_preemption vrez_preempt;

namespace {

constexpr uint32_t kSelect[3] = {0x100e8, 0x100e0, 0x100f0};
constexpr uint32_t kControl[2] = {0x16850, 0x10040};
constexpr uint32_t kBusy[2] = {0x11860, 0x118a0};
constexpr uint32_t kStop[3] = {0x168b0, 0x16020, 0x10088};
constexpr uint32_t kFinishing[2] = {7u << 16, 3u << 17};
constexpr uint32_t kRequestPending = 1u << 16, kBusyBit = 1u << 1;
constexpr uint32_t kTraceWork = 0x1;
constexpr uint32_t kPreemptConfig = 0x18;  // live configuration: preemption off per data master

void trace(uint32_t code, uint32_t slot) {
    if (vrezTraceEnabled(kTraceWork)) vrezTraceEvent(code, 0, slot, 0, 0, 0);
}

// Candidates in start order (the oldest first).
uint32_t ordered(uint32_t dm, uint32_t candidates, uint32_t* order) {
    // Repeatedly picks the smallest sequence number among the remaining slots; equal numbers go to
    // the lower slot.
    uint32_t n = 0;
    while (candidates) {
        uint32_t best = 0, best_seq = ~0u;
        for (uint32_t m = candidates; m; m &= m - 1) {
            uint32_t s = uint32_t(__builtin_ctz(m));
            if (vrezStreams[dm][s].sequence < best_seq) best = s, best_seq = vrezStreams[dm][s].sequence;
        }
        order[n++] = best;
        candidates &= ~(1u << best);
    }
    return n;
}

// A context of all ones matches any slot, even one without a command.
bool runs(uint32_t dm, uint32_t s, uint64_t context) {
    const vrez_slot_record& r = vrez_ch.dm[dm].slots[s];
    return context == ~0ull || (r.command && vrez_ch.rows[r.row].context == context);
}

// A latched fault ends the wait, so a GPU that no longer answers can't hang the caller. Returning
// therefore doesn't prove that the bits are clear.
void wait_clear(uint32_t offset, uint32_t bits) {
    while ((vrezGpuRead32(offset) & bits) && !vrez.fault_latched) vrezSpin();
}

}  // namespace

bool vrezPreemptDisabled(uint32_t dm) { return dm > 2 || (vrezLiveConfig(kPreemptConfig) >> dm & 1); }

// Returns only the slots whose stop register was written. Slots that drained by themselves after
// the request are set to state 0 here and left out of the result.
uint32_t vrezPreemptSlots(uint32_t dm, uint32_t mask, uint64_t context) {
    if (dm > 2) return 0;
    uint32_t order[kHardwareSlots];
    uint32_t n = ordered(dm, mask & vrez_ch.dm[dm].busy & ((1u << kSlotsOf[dm]) - 1), order);
    uint32_t stopped = 0, collected = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t s = order[i];
        // A slot already being stopped is skipped, so it isn't stopped or counted twice.
        if (!runs(dm, s, context) || (vrez_preempt.stopping[dm] & (1u << s))) continue;
        if (dm == 2) {
            vrezGpuWrite32(kSelect[2], s);
            vrezGpuWrite32(kStop[2], 1);
            trace(21, s);
            stopped |= 1u << s;
            continue;
        }
        if (dm == 1 && vrez_slots.state[1][s] == 3) continue;
        // The select register decides which slot the control and busy registers refer to, so it
        // must be written before them.
        vrezGpuWrite32(kSelect[dm], s);
        vrezGpuWrite32(kControl[dm], 2);
        wait_clear(kControl[dm], kRequestPending);
        // A finishing slot is put off to the second loop, so requests reach the remaining slots
        // before any stop is written.
        if (vrezGpuRead32(kControl[dm]) & kFinishing[dm]) {
            collected |= 1u << s;
            continue;
        }
        wait_clear(kBusy[dm], kBusyBit);
        trace(dm == 1 ? 38 : 37, s);
        vrezSlotStateSet(dm, s, 0);
    }
    // The first loop has moved the selection on, so each slot is selected again before its stop.
    for (uint32_t m = collected; m; m &= m - 1) {
        uint32_t s = uint32_t(__builtin_ctz(m));
        vrezGpuWrite32(kSelect[dm], s);
        vrezGpuWrite32(kStop[dm], 1);
        trace(dm == 1 ? 19 : 17, s);
        stopped |= 1u << s;
    }
    vrez_preempt.stopping[dm] |= stopped;
    for (uint32_t m = stopped; m; m &= m - 1) {
        const vrez_slot_record& r = vrez_ch.dm[dm].slots[__builtin_ctz(m)];
        // The row is checked against the table size before it indexes the per-row counts.
        if (r.row < kChannelRows) ++vrez_preempt.per_row[r.row];
        ++vrez_preempt.count;
    }
    return stopped;
}
