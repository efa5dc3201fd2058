/*
 * Takes commands off hardware slots, writes their stamps in ring order and later clears their
 * records. vrezRetireCommand frees the slot and hands a finished command to vrezWriteStamp, which
 * either parks it or advances retire, releases its waiters and wakes the completion pass.
 * vrezRetirePass then moves retire_scan up to retire, asking the data master's callback about each
 * record. A chain is therefore walked twice: first to release the waiters, then to give its
 * entries back.
 */
#include "graphics/channels/channels_detail.h"
#include "graphics/core/progress.h"
#include "graphics/datamasters/datamasters.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/host/trace_ring.h"
#include "graphics/sched/sched.h"
#include "graphics/slots/compute_start.h"
#include "ziv/abort.h"

using namespace vrez_channels_detail;

namespace {

uint32_t next_entry(uint32_t n, uint32_t entry) {
    uint32_t link = (entry >> kChainNextShift) & 0x3fff;
    return link == kChainJustBelow ? n - 1 : link;
}

void chain_release(uint32_t n) {
    vrez_ch.chain_used[n / 32] &= ~(1u << (n % 32));
    // One free entry is enough to make the group worth searching again: entry 300 is bit 12 of
    // word 9, in group 1.
    vrez_ch.chain_summary &= ~(1u << (n / 256));
}

// Walks the chain that starts at `n`, calling `step` on each entry; a chain
// that leaves the table or runs longer than the table is broken host input
// that reached us through the wait entries.
template <typename F>
void walk_chain(uint32_t n, F step) {
    for (uint32_t steps = 0; steps < kChainEntries; ++steps) {
        if (n >= kChainEntries) break;
        uint32_t entry = vrez_ch.chain[n];
        step(n, entry);
        if (entry & kChainEnd) return;
        n = next_entry(n, entry);
    }
    ZIV_abort("%s: !!! Fatal Error: dependency chain broken at entry 0x%x", __func__, n);
}

void release_dependants(vrez_command& c) {
    if (!(c.flags & kCmdHasChain)) return;
    walk_chain(c.flags & kCmdChainIndexMask, [](uint32_t, uint32_t entry) {
        if (!(entry & kChainPending)) return;
        uint32_t row = entry & 0x7f;
        if (!vrezRowBound(row)) return;
        vrez_command& d = vrez_ch.rows[row].commands[(entry >> 7) & 0x7f];
        // Only the last outstanding wait makes the row ready. The test for zero first keeps the
        // count from wrapping.
        if (d.wait_count && --d.wait_count == 0) {
            vrez_ch.pending.set(row);
            vrez_ch.dm[vrez_ch.rows[row].data_master].ready.set(row);
        }
    });
}

void clear_chain(vrez_command& c) {
    if (!(c.flags & kCmdHasChain)) return;
    walk_chain(c.flags & kCmdChainIndexMask, [](uint32_t n, uint32_t) {
        // walk_chain has copied the entry before this step, so changing it here does not disturb
        // the walk.
        vrez_ch.chain[n] &= ~kChainPending;
        chain_release(n);
    });
}

void store_stamp(uint64_t address, uint32_t value) {
    uint8_t* s = static_cast<uint8_t*>(vrezHostPtr(address, 4, 4));
    if (!s) {
        ++vrez_ch.refused;
        vrezFirmwareLog("channel: stamp address %llx outside host memory", (unsigned long long)address);
        return;
    }
    put<uint32_t>(s, 0, value);
}

// Distance from the oldest unretired position, so it survives the ring's wrap: with retire at 126,
// position 1 has age 3.
uint32_t age(const vrez_channel_row& r, const vrez_command& c) {
    return (c.ring_position + kRingPositions - r.retire) % kRingPositions;
}

// Sets a command aside to run again: hold slot 0 keeps the older of two.
void hold_command(vrez_channel_row& r, uint32_t row, vrez_command& c) {
    // Both hold slots are in use once hold[1] is set, because a second command always moves
    // something into it.
    if (r.hold[1]) ZIV_abort("%s: !!! Fatal Error: row %u holds two commands already", __func__, row);
    if (r.hold[0] && age(r, *r.hold[0]) < age(r, c)) {
        r.hold[1] = &c;
    } else {
        r.hold[1] = r.hold[0];
        r.hold[0] = &c;
    }
    c.state = kCmdSubmitted;
    vrez_ch.pending.set(row);
    vrez_ch.dm[r.data_master].ready.set(row);
}

}  // namespace

void vrezWriteStamp(vrez_command& c, uint64_t stamp_address, uint32_t value) {
    uint32_t row = vrezCommandRow(c);
    vrez_channel_row& r = vrez_ch.rows[row];
    // The command finished ahead of an older one, so its stamp must wait. There is room for a
    // single parked command; a second, different one aborts.
    if (c.ring_position != r.retire) {
        if (r.rob_command && r.rob_command != &c)
            ZIV_abort(
                "Noncontig stamp value retire: stampAddress %p input Stamp Value 0x%x ROB Stamp Value 0x%x "
                "current current value at addr is 0x%x",
                reinterpret_cast<void*>(stamp_address), value, r.rob_value, 0u);
        r.rob_command = &c;
        r.rob_value = value;
        return;
    }
    r.retire = next(r.retire);
    vrez_ch.completed.set(row);
    c.state = kCmdRetired;
    release_dependants(c);
    store_stamp(stamp_address, value);
    // The wake comes last, when the completed bit and retire already show the pass what to clear.
    wake_completion_pass();
}

uint32_t vrezRetireCommand(uint32_t data_master, uint32_t slot, uint32_t kind) {
    if (data_master >= kDataMasters || slot >= kHardwareSlots) return 0;
    vrez_data_master& dm = vrez_ch.dm[data_master];
    vrez_slot_record& s = dm.slots[slot];
    if (!s.command) return 0;
    vrez_command& c = *s.command;
    vrez_channel_row& r = vrez_ch.rows[s.row];
    // A repeated run frees its slot like the others but writes no stamp and makes the function
    // return 0.
    bool repeat = kind == 0 && s.repeat;
    if (repeat) {
        // A kept command's run: no stamp, the slot goes back; the command
        // waits at its position for its release.
        dm.scheduled.clear(s.row);
        s.counters[0] = s.counters[1];
        s.repeat = 0;
    }
    if (kind != 2 && s.counted) {
        --dm.scheduled_count;
        s.counted = 0;
    }
    if (kind == 0 && !repeat) {
        vrezWriteStamp(c, c.stamp_address, c.stamp_value);
        vrez_command* parked = r.rob_command;
        // The stamp just written may have made the parked command the next in line. Neighbouring
        // positions differ by 256, so after 0x500 the parked value has to be 0x600.
        if (parked && parked != &c && r.rob_value != c.stamp_value) {
            if (r.rob_value != c.stamp_value + 256)
                ZIV_abort(
                    "Noncontig stamp value retire: stampAddress %p input Stamp Value 0x%x ROB Stamp Value 0x%x "
                    "current current value at addr is 0x%x",
                    reinterpret_cast<void*>(c.stamp_address), c.stamp_value, r.rob_value, c.stamp_value);
            // Empties the re-order entry before the write, leaving it free for the next command
            // that finishes early.
            r.rob_command = nullptr;
            vrezWriteStamp(*parked, parked->stamp_address, r.rob_value);
        }
        ++vrez_ch.retired_total;
    } else if (kind != 0) {
        // Any other kind keeps the command alive: it goes to the row's hold slots and the row
        // becomes ready again.
        hold_command(r, s.row, c);
    }
    r.allowed_slots |= 1u << slot;
    dm.busy &= ~(1u << slot);
    vrez_preempt.stopping[data_master] &= ~(1u << slot);
    if (data_master == 2) {
        vrez_progress.timed_out &= ~(1u << slot);
        vrez_cdm_start.started &= ~(1u << slot);
        vrez_cdm_start.running &= ~(1u << slot);
    }
    if (data_master == 0) vrezVertexValidSet(slot, 0);
    else vrezSlotStateSet(data_master, slot, 0);
    if (r.on_hardware) --r.on_hardware;
    if (dm.reservation[slot] != 0xff) {
        vrezSlotMemoryRelease(dm.reservation[slot]);
        dm.reservation[slot] = 0xff;
    }
    // Cleared last, since the row and command are read from it above. A second call for the same
    // slot then finds no command and returns 0.
    s = {};
    return kind == 0 && !repeat;
}

void vrezRetirePass(uint32_t data_master, uint32_t priority) {
    if (data_master >= kDataMasters) return;
    vrez_dm_callbacks& cb = vrez_ch.dm[data_master].callbacks;
    vrez_retire_accumulator pass = {};
    uint32_t any = 0;
    for (uint32_t row = 0; row < kChannelRows; ++row) {
        vrez_channel_row& r = vrez_ch.rows[row];
        if (!vrez_ch.completed.test(row) || r.data_master != data_master || r.priority != priority) continue;
        uint32_t retired = 0;
        // The records between retire_scan and retire have had their stamps written and wait only
        // for this cleanup.
        while (r.retire_scan != r.retire) {
            vrez_command& c = r.commands[r.retire_scan];
            // A callback result of 0 stops the row here. Its completed bit stays set, so a later
            // pass resumes at the same record.
            if (cb.retire && !cb.retire(&pass, &r, c.host_address & ~0xfull, 0, &c)) break;
            // Must precede the reset of the record, whose flags hold the chain's head.
            clear_chain(c);
            c = {};
            c.host_address = kRetiredPointer;
            c.argument = kRetiredPointer;
            r.retire_scan = next(r.retire_scan);
            ++retired;
            ++vrez_ch.cleared_total;
        }
        if (r.retire_scan == r.retire) {
            vrez_ch.completed.clear(row);
            vrezChannelUnbind(row);
        }
        if (retired) {
            any = 1;
            // Phase 0 runs per command, phase 1 once for a row that had records cleared, and phase
            // 2 once at the end of the pass if any row did.
            if (cb.retire) cb.retire(&pass, &r, 0, 1, nullptr);
        }
    }
    if (any && cb.retire) cb.retire(&pass, nullptr, 0, 2, nullptr);
}
