#include "sim/devices/depth_window.h"

namespace sim {

uint64_t DepthWindow::read(uint64_t offset, unsigned width) {
  const uint64_t word = words_[offset / 4];
  if (width == 4) return word;
  if (width == 8 && offset / 4 + 1 < kWords) return word | uint64_t{words_[offset / 4 + 1]} << 32;
  const unsigned shift = (offset & 3) * 8;
  return (word >> shift) & ((width >= 4 ? ~0ull : (1ull << (8 * width)) - 1));
}

void DepthWindow::write(uint64_t offset, unsigned width, uint64_t value) {
  ++writes_;
  uint32_t& w = words_[offset / 4];
  if (width == 4) {
    w = static_cast<uint32_t>(value);
    return;
  }
  if (width == 8) {
    w = static_cast<uint32_t>(value);
    if (offset / 4 + 1 < kWords) words_[offset / 4 + 1] = static_cast<uint32_t>(value >> 32);
    return;
  }
  const unsigned shift = (offset & 3) * 8;
  const uint32_t mask = ((1u << (8 * width)) - 1) << shift;
  w = (w & ~mask) | ((static_cast<uint32_t>(value) << shift) & mask);
}

}  // namespace sim
