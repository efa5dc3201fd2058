#include <string.h>

#include "graphics/channels/channels_detail.h"
#include "graphics/host/trace_ring.h"
#include "graphics/sched/sched.h"

using namespace vrez_channels_detail;

vrez_channels vrez_ch;

void vrezChannelsReset() {
    vrez_dm_callbacks saved[kDataMasters];
    for (uint32_t d = 0; d < kDataMasters; ++d) saved[d] = vrez_ch.dm[d].callbacks;
    memset(&vrez_ch, 0, sizeof vrez_ch);
    for (uint32_t d = 0; d < kDataMasters; ++d) {
        vrez_ch.dm[d].callbacks = saved[d];
        vrez_ch.dm[d].usable = (1u << kHardwareSlots) - 1;
        memset(vrez_ch.dm[d].reservation, 0xff, sizeof vrez_ch.dm[d].reservation);
    }
    // The link value 0x1800 means "the entry just below", so the entry of
    // that index is never handed out.
    vrez_ch.chain_used[kChainJustBelow / 32] |= 1u << (kChainJustBelow % 32);
    vrezSlotMemoryReset();
}

bool vrezChannelBind(uint32_t row, uint64_t channel, uint32_t data_master) {
    if (row >= kChannelRows || data_master >= kDataMasters) return false;
    const uint8_t* c = host_fresh(channel, kChanRecordBytes);
    if (!c) return false;
    vrez_channel_row& r = vrez_ch.rows[row];
    if (r.channel == channel && r.commands) return true;
    if (!r.commands) {
        uint32_t free = ~vrez_ch.blocks_used & ((1u << kCommandBlocks) - 1);
        if (!free) {
            vrezFirmwareLog("channel %llx: no command block free for row %u", (unsigned long long)channel, row);
            return false;
        }
        uint32_t b = __builtin_ctz(free);
        vrez_ch.blocks_used |= 1u << b;
        r.commands = vrez_ch.blocks[b];
        memset(r.commands, 0, sizeof vrez_ch.blocks[b]);
    }
    // A drained row keeps its positions for its channel's next commands; a
    // new channel starts its own.
    if (r.channel != channel) r.intake = r.submit = r.schedule = r.retire_scan = r.retire = 0;
    r.channel = channel;
    r.data_master = data_master;
    r.priority = get<uint32_t>(c, kChanPriority) & 3;
    r.allowed_slots = get<uint32_t>(c, kChanAllowedSlots);
    r.process = get<uint32_t>(c, kChanProcess);
    vrezQueueTableAssign(data_master, channel, row);  // a channel without a queue record is not scheduled by weight
    return true;
}

void vrezChannelUnbind(uint32_t row) {
    if (row >= kChannelRows) return;
    vrez_channel_row& r = vrez_ch.rows[row];
    if (r.intake != r.submit || r.submit != r.retire || r.retire != r.retire_scan || r.on_hardware) return;
    vrezQueueRowIdle(r.channel, row);
    vrezPreemptRowRemove(row);
    if (r.commands) vrez_ch.blocks_used &= ~(1u << uint32_t((r.commands - vrez_ch.blocks[0]) / kRingPositions));
    r.commands = nullptr;
}
