#include "sim/devices/neural/power_domains.h"

#include "sim/core/clock.h"

namespace sim {

uint64_t NeuralPowerDomains::read(uint64_t offset, unsigned) {
  const unsigned d = static_cast<unsigned>(offset / kStride);
  if (d >= kDomains || offset % kStride) return 0;
  if (pending_[d] && clock_.now() >= ready_at_[d]) {
    value_[d] = target_[d];
    pending_[d] = false;
  }
  return value_[d];
}

void NeuralPowerDomains::write(uint64_t offset, unsigned, uint64_t value) {
  const unsigned d = static_cast<unsigned>(offset / kStride);
  if (d >= kDomains || offset % kStride) return;
  writes_.push_back({d, static_cast<uint32_t>(value)});
  if (stuck_[d]) return;
  // The low byte is the domain's status (0xFF on, 0x00 off), the bits above
  // it echo the request: 0x3FF reads back 0x3FF, 0x3F0 reads 0x300.
  const uint32_t request = static_cast<uint32_t>(value);
  target_[d] = (request & ~0xFFu) | ((request & 0xF) == 0xF ? 0xFF : 0x00);
  ready_at_[d] = clock_.now() + settle_ticks_;
  pending_[d] = true;
}

}  // namespace sim
