#include "sim/devices/zura/core_aux.h"

#include "powermgmt/config/core_chip.h"

namespace sim {

namespace cc = core_chip;

bool ZuraAuxOutput::take(unsigned channel, std::vector<uint8_t>* packet) {
  if (channel < 1 || channel > kChannels || channels_[channel - 1].packets.empty()) return false;
  Channel& c = channels_[channel - 1];
  *packet = std::move(c.packets.front());
  c.packets.pop_front();
  return true;
}

uint64_t ZuraAuxOutput::read(uint64_t offset, unsigned) {
  unsigned index = unsigned(offset / cc::kAuxChannelStride);
  if (index >= kChannels) return 0;
  const Channel& c = channels_[index];
  switch (offset % cc::kAuxChannelStride) {
    case cc::kAuxControl: return c.control;
    case cc::kAuxStatus: return c.packets.size() >= cc::kAuxDepth ? cc::kAuxFull : 0;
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
      if (c.building.size() < cc::kAuxPacketMax)
        for (unsigned b = 0; b < 4; ++b) c.building.push_back(uint8_t(value >> (8 * b)));
      break;
    case cc::kAuxCommit: {
      size_t bytes = value < c.building.size() ? size_t(value) : c.building.size();
      if (!(c.control & cc::kAuxEnable) || c.packets.size() >= cc::kAuxDepth) {
        ++refused_;
      } else {
        c.packets.emplace_back(c.building.begin(), c.building.begin() + bytes);
      }
      c.building.clear();
      break;
    }
    default: break;
  }
}

}  // namespace sim
