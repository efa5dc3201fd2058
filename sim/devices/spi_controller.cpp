#include "sim/devices/spi_controller.h"

namespace sim {

void SpiController::poke(uint64_t offset, uint32_t value) {
  if (offset < kWindowBytes) regs_[offset / 4] = value;
}

uint64_t SpiController::read(uint64_t offset, unsigned) {
  uint32_t value = reg(offset & ~3ull);
  log_.push_back({offset, false, value});
  return value;
}

void SpiController::write(uint64_t offset, unsigned, uint64_t value) {
  uint32_t word = static_cast<uint32_t>(value);
  log_.push_back({offset, true, word});
  if ((offset & ~3ull) == kControl && (word & kControlReset) == kControlReset) ++resets_;
  poke(offset & ~3ull, word);
}

}  // namespace sim
