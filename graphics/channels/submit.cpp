/*
 * Moves a row's commands from taken in to submitted, in ring order, and stops at the first one
 * whose barriers are unmet or whose submit callback refuses. Barriers are found by walking the
 * host ring backwards from the command. Both early stops leave r.submit on that command and the
 * row's pending bit set, so a later call resumes there.
 */
#include "graphics/channels/channels_detail.h"
#include "ziv/abort.h"

using namespace vrez_channels_detail;

// An unreadable channel record, ring or stamp counts as met; 0 is returned just for a readable
// stamp that is still short of its target.
uint32_t vrezBarriersMet(uint64_t channel, uint32_t position, uint32_t count) {
    const uint8_t* c = host_fresh(channel, kChanRecordBytes);
    if (!c) return 1;
    uint64_t ring = get<uint64_t>(c, kChanRing);
    uint32_t size = get<uint32_t>(c, kChanRingSize);
    if (size == 0 || size > kRingEntriesLimit || position >= size || !vrezHostPtr(ring, size * 8ull, 8)) return 1;
    uint32_t seen = 0;
    for (uint32_t k = 1; k < size && seen < count; ++k) {
        uint32_t index = (position + size - k) % size;
        const uint8_t* slot = host_fresh(ring + index * 8ull, 8);
        const uint8_t* e = host_fresh(get<uint64_t>(slot, 0), 32);
        uint32_t type = e ? get<uint32_t>(e, 0) : ~0u;
        if (type == 5 || type == 6) continue;
        if (type != 4)
            ZIV_abort("command type is %d channel %p commandIndex %d totalBarriers %d index %d", int(type),
                      reinterpret_cast<void*>(channel), int(position), int(count), int(index));
        ++seen;
        // An entry with a zero word here counts towards the barriers seen, but its stamp is not
        // polled.
        if (!get<uint32_t>(e, 28)) continue;
        const uint8_t* s = host_fresh(get<uint64_t>(e, 4), 4);
        // The signed difference survives wrapping: target 0 against stamp 0xffffff00 gives 0x100,
        // still unmet.
        if (s && int32_t(get<uint32_t>(e, 12) - get<uint32_t>(s, 0)) > 0) return 0;
    }
    return 1;
}

void vrezChannelSubmitPending(uint32_t data_master, uint32_t row) {
    if (row >= kChannelRows || data_master >= kDataMasters) return;
    vrez_channel_row& r = vrez_ch.rows[row];
    vrez_data_master& dm = vrez_ch.dm[data_master];
    while (r.submit != r.intake) {
        r.completed = 0;
        vrez_command& c = r.commands[r.submit];
        if ((c.flags & kCmdHasBarriers) &&
            !vrezBarriersMet(r.channel, c.host_index, (c.flags >> kCmdBarrierShift) & kCmdBarrierMask))
            return;
        if (dm.callbacks.submit && dm.callbacks.submit(r, c, c.host_address & ~0xfull) != 1) {
            vrez_ch.stalled = 1;
            return;
        }
        c.state = kCmdSubmitted;
        ++vrez_ch.submitted_total;
        r.submit = next(r.submit);
        dm.ready.set(row);
        wake_completion_pass();
    }
    vrez_ch.pending.clear(row);
    uint8_t* h = host_fresh(r.channel, kChanRecordBytes);
    if (h && get<uint32_t>(h, kChanRead) == get<uint32_t>(h, kChanWrite)) put<uint32_t>(h, kChanPending, 0);
}
