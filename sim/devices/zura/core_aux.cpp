/*
 * Collects data-port words in a channel's building packet, copies them into its ring on commit,
 * and lets take() remove packets oldest first. Bus offsets select channels from 0, while take()
 * numbers them from 1. The ring's state is just oldest and queued, so both ends must keep them in
 * step.
 */
#include "sim/devices/zura/core_aux.h"

#include <algorithm>

#include "sim/devices/zura/core_map.h"

namespace sim {

namespace cc = core_chip;

static_assert(ZuraAuxOutput::kPacketMax == cc::kAuxPacketMax && ZuraAuxOutput::kDepth == cc::kAuxDepth);

bool ZuraAuxOutput::take(unsigned channel, std::vector<uint8_t>* packet) {
    if (channel < 1 || channel > kChannels || channels_[channel - 1].queued == 0) return false;
    Channel& c = channels_[channel - 1];
    const Packet& p = c.packets[c.oldest];
    // The bytes are copied out before the slot is released for reuse.
    packet->assign(p.bytes.begin(), p.bytes.begin() + static_cast<std::ptrdiff_t>(p.size));
    c.oldest = (c.oldest + 1) % kDepth;
    --c.queued;
    return true;
}

uint64_t ZuraAuxOutput::read(uint64_t offset, unsigned) {
    unsigned index = unsigned(offset / cc::kAuxChannelStride);
    if (index >= kChannels) return 0;
    const Channel& c = channels_[index];
    switch (offset % cc::kAuxChannelStride) {
        case cc::kAuxControl: return c.control;
        case cc::kAuxStatus: return c.queued >= kDepth ? cc::kAuxFull : 0;
        default: return 0;
    }
}

void ZuraAuxOutput::write(uint64_t offset, unsigned, uint64_t value) {
    unsigned index = unsigned(offset / cc::kAuxChannelStride);
    if (index >= kChannels) return;
    Channel& c = channels_[index];
    switch (offset % cc::kAuxChannelStride) {
        case cc::kAuxControl: c.control = uint32_t(value); break;
        case cc::kAuxData:
            // Words past 64 bytes are dropped. Bytes go in low first: 0x44332211 is stored as 11
            // 22 33 44.
            if (c.building.size < kPacketMax) {
                for (unsigned b = 0; b < 4; ++b) c.building.bytes[c.building.size + b] = uint8_t(value >> (8 * b));
                c.building.size += 4;
            }
            break;
        case cc::kAuxCommit: {
            // The count can shorten a packet but not extend it: with 12 bytes collected, 10
            // commits 10 and 20 commits 12.
            size_t bytes = value < c.building.size ? size_t(value) : c.building.size;
            if (!(c.control & cc::kAuxEnable) || c.queued >= kDepth) {
                ++refused_;
            } else {
                // The next free slot wraps: oldest 30 with 3 queued gives slot 1.
                Packet& p = c.packets[(c.oldest + c.queued++) % kDepth];
                std::copy_n(c.building.bytes.begin(), bytes, p.bytes.begin());
                p.size = bytes;
            }
            // A refused commit discards the collected words too, so the next packet starts empty.
            c.building.size = 0;
            break;
        }
        default: break;
    }
}

}  // namespace sim
