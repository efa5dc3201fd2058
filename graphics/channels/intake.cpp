/*
 * Takes entries from a host channel ring into command records and hands them on for submission.
 * vrezChannelIntake binds the row and drains the ring through vrezChannelIntakeRing, where
 * take_entry sorts entries by type into commands, waits and attachments. Waits come ahead of their
 * command in the ring, so they raise counts in a record that vrezDAGRegisterStamp later fills
 * without losing them. A wait on an unbound row blocks the channel's row until the awaited row's
 * own intake runs and resumes the blocked ones.
 */
#include "graphics/channels/channels_detail.h"
#include "graphics/host/trace_ring.h"
#include "ziv/abort.h"

using namespace vrez_channels_detail;

namespace {

constexpr uint32_t kTypeBytes[] = {1504, 2312, 1608, 728, 32, 24, 32};
constexpr uint32_t kTypeDataMaster[] = {0, 1, 1, 2};
constexpr uint32_t kNoBlock = ~0u;

// A free chain entry: the summary skips groups of eight full words.
int32_t chain_alloc() {
    for (uint32_t g = 0; g < 32; ++g) {
        if (vrez_ch.chain_summary & (1u << g)) continue;
        for (uint32_t w = g * 8; w < g * 8 + 8; ++w) {
            uint32_t used = vrez_ch.chain_used[w];
            if (used == ~0u) continue;
            uint32_t b = __builtin_ctz(~used);
            vrez_ch.chain_used[w] = used | (1u << b);
            bool full = true;
            // Checks the whole group again after each allocation, so the summary bit is set as
            // soon as the last of its 256 entries goes.
            for (uint32_t k = g * 8; k < g * 8 + 8; ++k) full = full && vrez_ch.chain_used[k] == ~0u;
            if (full) vrez_ch.chain_summary |= 1u << g;
            return int32_t(w * 32 + b);
        }
    }
    return -1;
}

// The signed difference keeps the order right across wraparound: target 0x100 against a stamp of
// 0xFFFFFF00 gives 0x200, not reached yet.
bool stamp_reached(uint64_t stamp_address, uint32_t target) {
    const uint8_t* s = host_fresh(stamp_address, 4);
    if (!s) {
        // A wait on memory the host cannot have: nothing will ever arrive.
        ++vrez_ch.refused;
        vrezFirmwareLog("channel: wait on stamp %llx outside host memory ignored", (unsigned long long)stamp_address);
        return true;
    }
    return int32_t(target - get<uint32_t>(s, 0)) < 1;
}

// A wait entry (type 4): 0 taken, else the awaited row + 1 that is unbound.
uint32_t take_wait(const uint8_t* e, uint64_t channel, uint32_t data_master) {
    uint64_t stamp = get<uint64_t>(e, 4);
    uint32_t target = get<uint32_t>(e, 12);
    uint32_t awaited = e[16] & 0x7f;
    uint32_t position = e[20] & 0x7f;
    uint32_t waiting_row = e[21] & 0x7f;
    uint32_t poll_only = get<uint32_t>(e, 28);
    if (awaited >= kChannelRows || waiting_row >= kChannelRows) {
        ++vrez_ch.refused;
        vrezFirmwareLog("channel: wait entry names row %u/%u", awaited, waiting_row);
        return 0;
    }
    // Binding comes first because an unbound row has no command block to index. The result ~0u
    // means that binding failed, as opposed to an awaited row + 1.
    if (!vrezChannelBind(waiting_row, channel, data_master)) return ~0u;
    vrez_command& waiting = vrez_ch.rows[waiting_row].commands[position];
    if (!stamp_reached(stamp, target)) {
        if (poll_only) {
            // A polled wait takes no chain entry and leaves wait_count alone; the flag is its only
            // trace besides the barrier count.
            waiting.flags |= kCmdHasBarriers;
        } else if (!vrezRowBound(awaited)) {
            // Leaves before the barrier count is raised, so the same entry can be taken again
            // later without being counted twice.
            return awaited + 1;
        } else {
            int32_t n = chain_alloc();
            if (n < 0) ZIV_abort("%s: !!! Fatal Error: dependency chain table full", __func__);
            // Bits 8 to 14 of a stamp value are the ring position of the command that writes it:
            // 0x1234 names position 0x12.
            vrez_command& target_cmd = vrez_ch.rows[awaited].commands[(target >> 8) & 0x7f];
            // The waiting row sits in bits 0-6, its position in bits 7-13, and the link to the
            // next entry from bit 14 up.
            uint32_t entry = kChainPending | (position << 7) | waiting_row;
            if (target_cmd.flags & kCmdHasChain) {
                uint32_t head = target_cmd.flags & kCmdChainIndexMask;
                entry |= (head + 1 == uint32_t(n) ? kChainJustBelow : head) << kChainNextShift;
            } else {
                entry |= kChainEnd;
            }
            vrez_ch.chain[n] = entry;
            // The new entry becomes the head of the target's chain, in front of earlier waiters.
            // The matching wait_count is taken down when the target's stamp is written.
            target_cmd.flags = (target_cmd.flags & ~kCmdChainIndexMask) | kCmdHasChain | uint32_t(n);
            ++waiting.wait_count;
        }
    }
    // Waits already reached count here too. The count stops at 15, the most its four bits hold, so
    // it cannot spill into the neighbouring flag.
    uint32_t barriers = (waiting.flags >> kCmdBarrierShift) & kCmdBarrierMask;
    if (barriers < kCmdBarrierMask) ++barriers;
    waiting.flags = (waiting.flags & ~(kCmdBarrierMask << kCmdBarrierShift)) | (barriers << kCmdBarrierShift);
    return 0;
}

// One ring entry; false stops the intake (*awaited set).
bool take_entry(uint64_t address, uint32_t index, uint64_t channel, uint32_t data_master, uint32_t* awaited) {
    // The type has to be read first, since it decides how many bytes must be invalidated and
    // checked for the whole entry.
    const uint8_t* head = host_fresh(address, 4);
    uint32_t type = head ? get<uint32_t>(head, kHostCmdType) : ~0u;
    const uint8_t* e = type < 7 ? host_fresh(address, kTypeBytes[type]) : nullptr;
    if (!e) {
        ++vrez_ch.refused;
        vrezFirmwareLog("channel: ring entry %llx (type %u) outside host memory skipped", (unsigned long long)address,
                        type);
        // Returning true moves the ring past the bad entry; false would leave the intake stuck on
        // it.
        return true;
    }
    if (type <= 3) {
        uint32_t row = e[kHostCmdRow] & 0x7f;
        if (row >= kChannelRows) {
            ++vrez_ch.refused;
            vrezFirmwareLog("channel: command %llx names row %u", (unsigned long long)address, row);
            return true;
        }
        if (!vrezDAGRegisterStamp(address, row, e[kHostCmdPosition] & 0x7f, channel, kTypeDataMaster[type],
                                  get<uint64_t>(e, kHostCmdArgument))) {
            *awaited = ~0u;
            return false;
        }
        // These fields are filled after the registration, which resets the record and would wipe
        // them.
        vrez_command& c = vrez_ch.rows[row].commands[e[kHostCmdPosition] & 0x7f];
        c.stamp_address = get<uint64_t>(e, kHostCmdStampAddress);
        c.stamp_value = get<uint32_t>(e, kHostCmdStampValue);
        c.slot_mask = get<uint32_t>(e, kHostCmdSlotMask);
        c.memory_key = get<uint64_t>(e, kHostCmdMemKey);
        c.memory_request = get<uint32_t>(e, kHostCmdMemRequest);
        c.host_index = index;
        if (type == 3) vrez_ch.rows[row].context = c.argument;
    } else if (type == 4) {
        uint32_t r = take_wait(e, channel, data_master);
        if (r) {
            *awaited = r == ~0u ? ~0u : r - 1;
            return false;
        }
    } else if (type == 5 || type == 6) {
        uint32_t row = e[type == 5 ? 21 : 29] & 0x7f;
        if (row < kChannelRows && vrezChannelBind(row, channel, data_master)) {
            vrez_channel_row& r = vrez_ch.rows[row];
            // The entry is attached to the position the row takes in next; vrezDAGRegisterStamp
            // carries the address over when that command arrives.
            r.commands[r.intake].attached = address;
        }
    }
    return true;
}

}  // namespace

uint32_t vrezChannelIntakeRing(uint64_t channel, uint32_t row, uint32_t data_master) {
    uint8_t* c = host_fresh(channel, kChanRecordBytes);
    if (!c) return 0;
    uint64_t ring = get<uint64_t>(c, kChanRing);
    uint32_t size = get<uint32_t>(c, kChanRingSize), read = get<uint32_t>(c, kChanRead),
             write = get<uint32_t>(c, kChanWrite);
    // With the indices below size and the whole ring inside host memory, the loop can read its
    // slots without a further null test.
    if (size == 0 || size > kRingEntriesLimit || read >= size || write >= size || !vrezHostPtr(ring, size * 8ull, 8)) {
        ++vrez_ch.refused;
        vrezFirmwareLog("channel %llx: ring %llx size %u read %u write %u refused", (unsigned long long)channel,
                        (unsigned long long)ring, size, read, write);
        return 0;
    }
    uint32_t stopped = 0;
    while (read != write) {
        const uint8_t* slot = host_fresh(ring + read * 8ull, 8);
        uint32_t awaited = 0;
        if (!take_entry(get<uint64_t>(slot, 0), read, channel, data_master, &awaited)) {
            // The row is passed on as row + 1 so that a wait on row 0 differs from 0, which means
            // the ring was drained.
            stopped = awaited == ~0u ? kNoBlock : awaited + 1;
            break;
        }
        read = (read + 1) % size;
    }
    // Published once, also after a stop. The index then still names the entry that stopped the
    // intake, so the next run begins with it.
    put<uint32_t>(c, kChanRead, read);
    (void)row;
    return stopped;
}

bool vrezDAGRegisterStamp(uint64_t command, uint32_t row, uint32_t position, uint64_t channel, uint32_t data_master,
                          uint64_t argument) {
    vrez_channel_row& r = vrez_ch.rows[row];
    if (!vrezChannelBind(row, channel, data_master)) return false;
    r.data_master = data_master;
    // Positions must arrive without gaps: each registration moves intake on by one, and retirement
    // later follows the same order.
    if (position != r.intake)
        ZIV_abort(
            "DAG: Non Sequential Stamp Updates seen entryIdx 0x%x roots.dag 0x%x stampIdx 0x%x stampValue 0x%x "
            "channel %p channelRingCommandIndex 0x%x",
            position, row, r.intake, position << 8, reinterpret_cast<void*>(channel), r.intake);
    vrez_command& c = r.commands[position];
    // The wait entries ahead of the command in the ring have already given
    // it its wait count and barriers; a waiter on it, its chain.
    uint32_t kept =
        c.flags & (kCmdHasChain | kCmdChainIndexMask | kCmdHasBarriers | (kCmdBarrierMask << kCmdBarrierShift));
    uint32_t waits = c.wait_count;
    uint64_t attached = c.attached;
    // Resets what an earlier command left at this position; state thereby returns to kCmdIdle.
    c = {};
    c.wait_count = waits;
    c.attached = attached;
    // The low four address bits give way to the data master and the priority: master 2 at priority
    // 1 adds 6. Readers have to mask them off again.
    c.host_address = (command & ~0xfull) | (r.priority << 2) | data_master;
    c.flags = kept | (row << kCmdRowShift) | kCmdStampRegistered;
    c.argument = argument;
    c.ring_position = position;
    vrez_ch.pending.set(row);
    r.intake = next(r.intake);
    return true;
}

void vrezChannelIntake(uint64_t channel, uint32_t row, uint32_t data_master) {
    if (row >= kChannelRows || data_master >= kDataMasters) return;
    vrez_channel_row& r = vrez_ch.rows[row];
    // A blocked row takes nothing in on its own kick; the loop at the end of this function resumes
    // it.
    if (r.blocked) return;
    if (!vrezChannelBind(row, channel, data_master)) {
        ++vrez_ch.refused;
        vrezFirmwareLog("channel %llx: record outside host memory", (unsigned long long)channel);
        return;
    }
    uint32_t stopped = vrezChannelIntakeRing(channel, row, data_master);
    if (stopped == kNoBlock) return;  // no command block: the next kick retries
    if (stopped) {
        r.blocked = 1;
        ++vrez_ch.blocked_rows;
        // Marks the row being waited for, so that its own intake knows there are blocked rows to
        // resume.
        vrez_ch.awaited.set(stopped - 1);
        return;
    }
    vrezChannelSubmitPending(data_master, row);
    // Reaching this point means the row is bound and its ring drained, which is what rows waiting
    // on it need.
    if (!vrez_ch.awaited.test(row)) return;
    vrez_ch.awaited.clear(row);
    // Retries every blocked row, not just those that named this one, and ends early once none is
    // left.
    for (uint32_t b = 0; b < kChannelRows && vrez_ch.blocked_rows; ++b) {
        vrez_channel_row& w = vrez_ch.rows[b];
        if (!w.blocked) continue;
        uint32_t again = vrezChannelIntakeRing(w.channel, b, w.data_master);
        if (again == kNoBlock) continue;
        if (again) {
            // The row got further but met another unbound row; it stays blocked and now waits for
            // that one.
            vrez_ch.awaited.set(again - 1);
            continue;
        }
        w.blocked = 0;
        --vrez_ch.blocked_rows;
        vrezChannelSubmitPending(w.data_master, b);
    }
}
