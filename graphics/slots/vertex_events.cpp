/*
 * Moves the two vertex slots through their states, driven by latched event masks and by the
 * parameter buffer bound to a slot. vrezVertexEventsLatch gathers the masks in vrez_vdm;
 * vrezVertexSlotEvents consumes them, sets the matching slot states and then runs decide,
 * with_pixel or done on the slots concerned. Progress is judged from counts in the buffer record,
 * which lies in host memory and is reached through bound. The hardware registers for going on,
 * growing and handing over act on the slot last written to kSelect, so that write comes first.
 */
#include "graphics/slots/vertex_events.h"

#include <string.h>

#include "graphics/channels/channels.h"
#include "graphics/core/events.h"
#include "graphics/datamasters/buffers.h"
#include "graphics/core/state.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/host/host_window.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"
#include "graphics/mmu/context.h"
#include "graphics/sampler/sampler.h"
#include "graphics/sched/sched.h"
#include "graphics/slots/release.h"
#include "graphics/stats/stats.h"
#include "ziv/cache.h"
#include "graphics/host/fields.h"

vrez_vertex_events vrez_vdm;

namespace {

using vrez_fields::get;

constexpr uint32_t kSelect = 0x100e8, kContextRegister = 0x10208, kCounter = 0x16920, kGrowAddress = 0x16930,
                   kHandOver = 0x16998, kGoOn = 0x169a0;
// Parameter-buffer record fields of this path.
constexpr uint32_t kProgress = 0, kConsumed = 16, kHandA = 108, kHandB = 112, kUses = 116, kGrow = 132,
                   kBufferBytes = 140;
constexpr uint32_t kTraceWork = 0x1;
constexpr uint32_t kEventBufferRequest = 7;
constexpr uint32_t kGrowHostWord = 0x14;  // second region: the host may grow buffers
constexpr uint32_t kUnitControl = 0x246;

// The clean pushes the new value out of the cache. It is also needed because bound invalidates the
// record on its next use, which could drop a value still held in the cache alone.
void set_field(uint8_t* p, uint32_t at, uint32_t v) {
    memcpy(p + at, &v, 4);
    ZIV_cache_clean(p + at, 4);
}

void trace(uint32_t code, uint32_t slot) {
    if (vrezTraceEnabled(kTraceWork)) vrezTraceEvent(code, 0, slot, 0, 0, 0);
}

// The parameter buffer bound under the vertex slot's word, or null.
uint8_t* bound(uint32_t slot, int32_t* id) {
    // An index outside the table or an empty entry gives null with an id of -1; callers treat both
    // as no buffer.
    uint32_t i = vrezParameterBufferCurrent[slot];
    *id = -1;
    if (i >= vrez_pb::kSlots || !vrezParameterBufferTable[i]) return nullptr;
    // The table's pointer goes back through the host window check for the full 140 bytes, so later
    // field reads stay inside it.
    uint64_t host = vrezHostAddressOf(vrezParameterBufferTable[i]);
    auto* p = static_cast<uint8_t*>(vrezHostPtr(host, kBufferBytes));
    if (p) {
        // Drops cached copies so that the counts read next are those now in memory.
        ZIV_dcache_invalidate(p, kBufferBytes);
        *id = int32_t(i);
    }
    return p;
}

// Recovery is told only when a hang state was really set, so ordinary starts and ends post
// nothing.
void clear_hang(uint32_t slot) {
    if (!vrez_slots.hang[0][slot]) return;
    vrezHangStateSet(0, slot, 0);
    vrezPostEvent(&vrezRecoveryEvents, bit(kRecoveryHang));
}

bool sample_on_events() {
    volatile uint8_t* enable = vrezRuntimeField<uint8_t>(vrez_layout::kSamplerEnable);
    volatile uint8_t* flags = vrezRuntimeField<uint8_t>(kUnitControl);
    return enable && *enable && flags && (*flags & 2);
}

// Does not change the slot's state: callers set kVertexIdle afterwards. The value of how is 1 from
// decide and 2 from with_pixel.
void go_on(uint32_t slot, uint32_t how) {
    vrezGpuWrite32(kSelect, slot);
    trace(28, slot);
    vrezGpuWrite32(kGoOn, how);
    ++vrez_vdm.render_steps[slot];
    if (sample_on_events()) vrezKickSampleCollect(1, 0, slot, 0, 0, nullptr);
}

void request_buffer(uint32_t slot, uint8_t* b) {
    vrezGpuWrite32(kSelect, slot);
    uint32_t context = (vrezGpuRead32(kContextRegister) >> 8) & 0x3f;
    // The event carries the count from before the increment: with 4 in the record, the host is
    // sent 4 and the record then holds 5.
    uint32_t requests = get<uint32_t>(b, vrez_pb::kHostRequests);
    set_field(b, vrez_pb::kHostRequests, requests + 1);
    vrez_vdm.request[slot] = kBufferRequestSent;
    trace(31, slot);
    // The five words fill 20 bytes, so the 64-bit sequence lands at an offset that is not a
    // multiple of 8 and is copied bytewise. The rest stays zero.
    uint8_t record[56] = {};
    uint32_t words[5] = {kEventBufferRequest, context, get<uint32_t>(b, vrez_pb::kRequestedSlot), requests, slot};
    memcpy(record, words, sizeof words);
    uint64_t sequence = vrez_host.request ? vrez_host.request->serial : 0;
    memcpy(record + 20, &sequence, 8);
    vrezEventRingAppend(record);
}

void hand_over(uint32_t slot) {
    // Cleared so that the next decision for this slot starts without an old answer.
    vrez_vdm.request[slot] = kBufferRequestNone;
    vrezGpuWrite32(kSelect, slot);
    vrezGpuWrite32(kHandOver, 1);
    vrezSlotStateSet(0, slot, kVertexHandedOver);
}

// The order of the tests matters: an unanswered request, no buffer, a hardware grow, new progress,
// work not yet consumed, the host's answer, and last the hand-over. With a last count of 3, a
// progress of 4 lets the slot go on. With progress and consumed both 3, it asks the host or hands
// over.
void decide(uint32_t slot) {
    if (vrez_vdm.request[slot] == kBufferRequestSent) return;  // the host has not answered yet
    int32_t id;
    uint8_t* b = bound(slot, &id);
    if (!b) {
        // Nothing to grow or wait for: the slot goes on.
        go_on(slot, 1);
        vrezSlotStateSet(0, slot, kVertexIdle);
        return;
    }
    if (vrez_vdm.grow_requested[slot]) {
        // The other vertex slots writing into this buffer stop before it
        // grows under them.
        uint32_t sharing = 0;
        for (uint32_t s = 0; s < kSlotsOf[0]; ++s)
            if (s != slot && vrezParameterBufferCurrent[s] == uint32_t(id)) sharing |= 1u << s;
        if (sharing) vrezPreemptSlots(0, sharing, ~0ull);
        vrezGpuWrite32(kSelect, slot);
        // Bit 0 goes out in the same 64-bit write as the address, so 0x44000 is written as
        // 0x44001.
        vrezGpuWrite64(kGrowAddress, get<uint64_t>(b, kGrow) | 1);
        // vrezVertexSlotEvents has no action for this state, so the slot rests until something
        // else changes it.
        vrezSlotStateSet(0, slot, kVertexGrowing);
        trace(48, slot);
        vrez_vdm.grow_requested[slot] = 0;
        return;
    }
    // Counts of two buffers cannot be compared. Starting again from 0 makes a nonzero count in the
    // new buffer read as progress.
    if (vrez_vdm.last_buffer[slot] != id) {
        vrez_vdm.last_buffer[slot] = id;
        vrez_vdm.last_count[slot] = 0;
    }
    uint32_t count = get<uint32_t>(b, kProgress);
    if (count != vrez_vdm.last_count[slot]) {
        vrez_vdm.last_count[slot] = count;
        go_on(slot, 1);
        vrezSlotStateSet(0, slot, kVertexIdle);
        return;
    }
    // Some progress is not consumed yet. The slot stays in kVertexDecide for a later pass, and a
    // completion pass is requested unless recovery is running.
    if (get<uint32_t>(b, kConsumed) != count) {
        if (!vrez.recovery_in_progress) vrezPostEvent(&vrezInterruptEvents, bit(kIntCompletionPass));
        return;
    }
    // A reference, so clearing word below also clears the slot's entry in vrez_vdm.
    uint32_t& word = vrez_vdm.request[slot];
    volatile uint32_t* host_grows = vrezSecondField<uint32_t>(kGrowHostWord);
    bool may_ask = vrez_vdm.grow_allowed[slot] || (host_grows && *host_grows);
    if (word == kBufferRequestNone && may_ask) return request_buffer(slot, b);
    if (word == kBufferGrown) {
        word = kBufferRequestNone;
        vrez_vdm.last_count[slot] = count;
        go_on(slot, 1);
        vrezSlotStateSet(0, slot, kVertexIdle);
        return;
    }
    hand_over(slot);  // declined, or asking is not allowed
}

void with_pixel(uint32_t slot) {
    int32_t id;
    uint8_t* b = bound(slot, &id);
    // done raises the first of these counts. While the two differ the slot stays in
    // kVertexWithPixel and is looked at again on a later pass.
    if (b && get<uint32_t>(b, kHandA) != get<uint32_t>(b, kHandB)) return;
    if (b) set_field(b, kUses, get<uint32_t>(b, kUses) + 1);
    go_on(slot, 2);
    vrezSlotStateSet(0, slot, kVertexIdle);
}

// The render that waits for this slot's hand-over, named by the vertex
// command (its target byte's bit 7 set).
void release_render(uint32_t slot) {
    const vrez_command* c = vrez_ch.dm[0].slots[slot].command;
    if (!c) return;
    // The low four bits of the address are masked off before the lookup, and the length runs up to
    // and including the last byte read here.
    auto* cmd = static_cast<uint8_t*>(vrezHostPtr(c->host_address & ~0xfull, kVertexCmdPixelPosition + 1));
    if (!cmd) return;
    ZIV_dcache_invalidate(cmd, kVertexCmdPixelPosition + 1);
    uint8_t target = cmd[kVertexCmdPixelRow];
    // Seven bits can name up to row 127, hence the check against kChannelRows. A target of 0x83
    // has bit 7 set and names row 3.
    uint32_t row = target & 0x7f;
    if ((target & kVertexPixelTargetSet) && row < kChannelRows)
        vrezReleaseRequest(slot, row, cmd[kVertexCmdPixelPosition]);
}

// The command's statistics: the hardware's count, and its partial counts
// added to its total.
void record_statistics(uint32_t slot, uint32_t counter) {
    const vrez_command* c = vrez_ch.dm[0].slots[slot].command;
    if (!c) return;
    auto* cmd = static_cast<uint8_t*>(vrezHostPtr(c->host_address & ~0xfull, kVertexCmdStatsEnd));
    if (!cmd) return;
    ZIV_dcache_invalidate(cmd, kVertexCmdStatsEnd);
    set_field(cmd, kVertexCmdCounter, counter);
    // Partial counts of 5 and 7 turn a total of 100 into 112; the partial counts themselves are
    // left as they are.
    set_field(cmd, kVertexCmdTotal,
              get<uint32_t>(cmd, kVertexCmdTotal) + get<uint32_t>(cmd, kVertexCmdPartialA) +
                  get<uint32_t>(cmd, kVertexCmdPartialB));
}

// Finishes with kVertexWithPixel even when no buffer or command was found. A pass looks at a
// slot's state once, so with_pixel follows in a later call.
void done(uint32_t slot) {
    vrezGpuWrite32(kSelect, slot);
    record_statistics(slot, vrezGpuRead32(kCounter) & 0x3fffff);
    int32_t id;
    if (uint8_t* b = bound(slot, &id)) set_field(b, kHandA, get<uint32_t>(b, kHandA) + 1);
    release_render(slot);
    ++vrez_vdm.handovers;
    if (!vrez.recovery_in_progress) vrezPostEvent(&vrezInterruptEvents, bit(kIntCompletionPass));
    vrezSlotStateSet(0, slot, kVertexWithPixel);
}

// Calls each for the set bits from the lowest up (mask 3 gives slot 0, then slot 1), then clears
// the mask and its pending bit. The mask served is returned so that the caller knows which slots
// to evaluate.
template <typename F>
uint32_t take(uint32_t& mask, uint32_t pending_bit, F each) {
    uint32_t served = mask;
    for (uint32_t m = mask; m; m &= m - 1) each(uint32_t(__builtin_ctz(m)));
    mask = 0;
    vrez_vdm.pending &= ~(1u << pending_bit);
    return served;
}

}  // namespace

void vrezVertexEventsReset() {
    memset(&vrez_vdm, 0, sizeof vrez_vdm);
    // The memset leaves 0, which is a valid table index, so -1 has to be set for no buffer seen.
    vrez_vdm.last_buffer[0] = vrez_vdm.last_buffer[1] = -1;
}

void vrezVertexEventsLatch(uint32_t started, uint32_t done_mask, uint32_t released) {
    // Masks add up over several calls until they are taken, and & 3 keeps them to the two slots.
    vrez_vdm.started |= started & 3;
    vrez_vdm.done |= done_mask & 3;
    vrez_vdm.released |= released & 3;
    vrez_vdm.pending |=
        (vrez_vdm.started ? 1u << 4 : 0) | (vrez_vdm.done ? 1u << 3 : 0) | (vrez_vdm.released ? 1u << 5 : 0);
}

void vrezVertexSlotEvents(bool all_slots) {
    // With all_slots both slots are evaluated from their current state and the latched masks stay
    // for a later call.
    uint32_t set = 3;
    if (!all_slots) {
        set = take(vrez_vdm.started, 4, [](uint32_t s) {
            trace(2, s);
            vrezSlotStateSet(0, s, kVertexDecide);
            ++vrez_vdm.starts;
            clear_hang(s);
        });
        // A released slot only has its buffer's low flag cleared.
        take(vrez_vdm.released, 5, [](uint32_t s) {
            trace(41, s);
            int32_t id;
            if (uint8_t* b = bound(s, &id)) set_field(b, vrez_pb::kLowFlag, 0);
        });
        // Comes after the started slots, so a slot latched as both started and done ends up in
        // kVertexDone.
        set |= take(vrez_vdm.done, 3, [](uint32_t s) {
            trace(3, s);
            vrezGpuWrite32(kSelect, s);
            vrezSlotStateSet(0, s, kVertexDone);
            clear_hang(s);
            if (sample_on_events()) vrezKickSampleCollect(2, 0, s, 0, 0, nullptr);
        });
    }
    for (uint32_t s = 0; s < 2; ++s) {
        if (!(set & (1u << s)) || vrez_slots.valid[s] != 1) continue;
        switch (vrez_slots.state[0][s]) {
            case kVertexDecide: decide(s); break;
            case kVertexWithPixel: with_pixel(s); break;
            case kVertexDone: done(s); break;
            default: break;
        }
    }
}
