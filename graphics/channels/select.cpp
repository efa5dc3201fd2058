/*
 * Chooses which ready row of a data master puts its next command on a hardware slot. The scan
 * takes rows in ascending order; a row's candidate must find a free slot and its slot memory
 * before the may_schedule callback gives a verdict, and the slot is marked busy after that. A row
 * enters the scan through its ready bit, so code that makes a waiting row runnable has to set that
 * bit again.
 */
#include "graphics/channels/channels_detail.h"

using namespace vrez_channels_detail;

namespace {

// Both masks that vrezSlotMemoryReserve intersects lose the slot here, so the row needs its
// allowed_slots bit back as well as a clear dm.busy bit before it can use that slot again.
void take_slot(vrez_data_master& dm, vrez_channel_row& r, uint32_t row, vrez_command& c, uint32_t slot) {
    dm.busy |= 1u << slot;
    r.allowed_slots &= ~(1u << slot);
    ++r.on_hardware;
    ++dm.scheduled_count;
    dm.slots[slot] = {&c, row, 1, 0, {0, 0}};
}

// The row's next command for the hardware: a held one first.
vrez_command* candidate(vrez_channel_row& r, bool* held) {
    *held = r.hold[0] != nullptr;
    if (*held) return r.hold[0];
    return r.schedule == r.submit ? nullptr : &r.commands[r.schedule];
}

}  // namespace

vrez_command* vrezSelectNextCommand(uint32_t data_master, uint32_t* slot, const vrez_row_mask* only) {
    if (data_master >= kDataMasters) return nullptr;
    vrez_data_master& dm = vrez_ch.dm[data_master];
    for (uint32_t row = 0; row < kChannelRows; ++row) {
        if (!dm.ready.test(row) || (only && !only->test(row))) continue;
        vrez_channel_row& r = vrez_ch.rows[row];
        bool held = false;
        vrez_command* c = candidate(r, &held);
        if (!c || c->wait_count) {
            dm.ready.clear(row);
            continue;
        }
        // A row keeps at most as many commands on the hardware as it can set
        // aside (two): a preemption or a recovery sets them all aside.
        uint32_t aside = (r.hold[0] != nullptr) + (r.hold[1] != nullptr);
        if (!held && r.on_hardware + aside >= kHoldSlots) continue;
        uint32_t s = 0;
        if (!vrezSlotMemoryReserve(*c, r, &s)) continue;
        uint32_t verdict = dm.callbacks.may_schedule ? dm.callbacks.may_schedule(r, *c) : kScheduleNow;
        // The reservation was made before the callback was asked, so a skip has to give it back,
        // or the memory stays taken with no command running.
        if (verdict == kScheduleSkip) {
            if (dm.reservation[s] != 0xff) {
                vrezSlotMemoryRelease(dm.reservation[s]);
                dm.reservation[s] = 0xff;
            }
            continue;
        }
        take_slot(dm, r, row, *c, s);
        *slot = s;
        // Neither r.schedule nor the hold entries move, so the command stays the row's candidate;
        // the raised wait_count keeps the scan from choosing it again while it runs.
        if (verdict == kScheduleKeep) {
            dm.ready.clear(row);
            ++c->wait_count;
            c->host_address &= ~1ull;
            dm.kept.set(row);
            // Its run ends without a stamp: the command stays at its position.
            dm.slots[s].repeat = 1;
            return c;
        }
        c->state = kCmdScheduled;
        dm.scheduled.set(row);
        if (held) {
            r.hold[0] = r.hold[1];
            r.hold[1] = nullptr;
        } else {
            r.schedule = next(r.schedule);
        }
        return c;
    }
    return nullptr;
}

uint32_t vrezSlotMemoryReserve(vrez_command& command, vrez_channel_row& row, uint32_t* slot) {
    vrez_data_master& dm = vrez_ch.dm[row.data_master];
    // The xor means "usable and not busy" as long as busy stays within usable: usable 0b1111 and
    // busy 0b0011 give 0b1100, so slot 2 is taken if the row and the command both allow it.
    uint32_t free = (dm.busy ^ dm.usable) & row.allowed_slots & command.slot_mask & ((1u << kHardwareSlots) - 1);
    if (!free) return 0;
    *slot = __builtin_ctz(free);
    uint32_t size = (command.memory_request >> 6) & 0x7ff;
    if (!size) return 1;
    int32_t n = vrezSlotMemoryTake(command.memory_key, command.memory_request);
    if (n < 0) return 0;
    dm.reservation[*slot] = uint8_t(n);
    return 1;
}

uint32_t vrezListRunningContexts(uint32_t data_master, uint64_t* contexts, uint64_t* addresses, uint32_t* slots) {
    if (data_master >= kDataMasters) return 0;
    vrez_data_master& dm = vrez_ch.dm[data_master];
    uint32_t n = 0;
    for (uint32_t s = 0; s < kHardwareSlots; ++s) {
        if (!(dm.busy & (1u << s)) || !dm.slots[s].command) continue;
        contexts[n] = vrez_ch.rows[dm.slots[s].row].context;
        addresses[n] = dm.slots[s].command->host_address & ~0xfull;
        slots[n] = s;
        ++n;
    }
    return n;
}
