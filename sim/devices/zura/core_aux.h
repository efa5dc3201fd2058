// The auxiliary output pair's four channels: a control word (bit 0 enable),
// a status word (bit 0 full), a data port collecting the packet's words and
// a commit register taking its byte count. Committed packets wait for the
// listener on the other side, at most kAuxDepth per channel.
#pragma once
#include <array>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class ZuraAuxOutput : public MmioDevice {
 public:
  static constexpr unsigned kChannels = 4;

  bool enabled(unsigned channel) const { return channel >= 1 && channel <= kChannels && ch(channel).control & 1; }
  // Takes the oldest packet of channel 1-4; false when there is none.
  bool take(unsigned channel, std::vector<uint8_t>* packet);
  size_t queued(unsigned channel) const { return channel >= 1 && channel <= kChannels ? ch(channel).packets.size() : 0; }
  unsigned refused() const { return refused_; }

  uint64_t read(uint64_t offset, unsigned width) override;
  void write(uint64_t offset, unsigned width, uint64_t value) override;

 private:
  struct Channel {
    uint32_t control = 0;
    std::vector<uint8_t> building;
    std::deque<std::vector<uint8_t>> packets;
  };
  const Channel& ch(unsigned channel) const { return channels_[channel - 1]; }
  std::array<Channel, kChannels> channels_;
  unsigned refused_ = 0;
};

}  // namespace sim
