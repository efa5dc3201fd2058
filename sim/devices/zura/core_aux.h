// The auxiliary output pair's four channels: a control word (bit 0 enable),
// a status word (bit 0 full), a data port collecting the packet's words and
// a commit register taking its byte count. Committed packets wait for the
// listener on the other side, at most kAuxDepth per channel (a ring of
// fixed packets: a packet goes out every few register writes).
#pragma once
#include <array>
#include <cstdint>
#include <cstddef>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class ZuraAuxOutput : public MmioDevice {
public:
    static constexpr unsigned kChannels = 4;
    static constexpr size_t kPacketMax = 64;  // bytes (core_chip::kAuxPacketMax)
    static constexpr size_t kDepth = 32;      // packets a channel holds (core_chip::kAuxDepth)

    bool enabled(unsigned channel) const { return channel >= 1 && channel <= kChannels && ch(channel).control & 1; }
    // Takes the oldest packet of channel 1-4; false when there is none.
    bool take(unsigned channel, std::vector<uint8_t>* packet);
    size_t queued(unsigned channel) const { return channel >= 1 && channel <= kChannels ? ch(channel).queued : 0; }
    unsigned refused() const { return refused_; }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    struct Packet {
        std::array<uint8_t, kPacketMax> bytes{};
        size_t size = 0;
    };
    struct Channel {
        uint32_t control = 0;
        Packet building;
        std::array<Packet, kDepth> packets;  // a ring: `queued` from `oldest`
        size_t oldest = 0, queued = 0;
    };
    const Channel& ch(unsigned channel) const { return channels_[channel - 1]; }
    std::array<Channel, kChannels> channels_;
    unsigned refused_ = 0;
};

}  // namespace sim
