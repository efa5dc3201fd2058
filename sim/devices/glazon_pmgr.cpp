#include "sim/devices/glazon_pmgr.h"

namespace sim {

namespace {
constexpr uint32_t kFlags = 0x3u << 8, kResetBusy = 1u << 11;
constexpr unsigned kBusyReads = 2;
}  // namespace

uint32_t GlazonRegisterBlock::reg(uint64_t offset) const {
  auto it = regs_.find(offset);
  return it == regs_.end() ? 0 : it->second;
}

uint64_t GlazonRegisterBlock::read(uint64_t offset, unsigned) { return on_read(offset, reg(offset)); }

void GlazonRegisterBlock::write(uint64_t offset, unsigned, uint64_t value) {
  uint32_t word = uint32_t(value);
  writes_.push_back({offset, word});
  regs_[offset] = on_write(offset, reg(offset), word);
}

uint32_t GlazonPmgrBlock::on_read(uint64_t offset, uint32_t value) {
  return states_.count(offset) ? value & ~kResetBusy : value;
}

uint32_t GlazonPmgrBlock::on_write(uint64_t offset, uint32_t old_value, uint32_t value) {
  if (!states_.count(offset)) return value;
  uint32_t flags = old_value & kFlags & ~(value & kFlags);
  uint32_t programmed = value & 0xF;
  if (programmed != (old_value & 0xF)) state_changes_.push_back({offset, programmed});
  return (value & ~(kFlags | 0xF0u)) | flags | programmed << 4;
}

uint32_t GlazonClockBlock::on_read(uint64_t offset, uint32_t value) {
  auto it = busy_.find(offset);
  if (it == busy_.end()) return value;
  uint32_t bit = it->second.first;
  if (it->second.second == 0) {
    busy_.erase(it);
    return value & ~bit;
  }
  --it->second.second;
  return value | bit;
}

uint32_t GlazonClockBlock::on_write(uint64_t offset, uint32_t, uint32_t value) {
  for (unsigned d = 0; d < 2; ++d) {
    if (offset == kPll[d] + 0x08 && (value & (1u << 31))) busy_[kPll[d]] = {1u << 31, kBusyReads};
    if ((offset == kSource[d] || offset == kDivider[d]) && (value & (1u << 31)))
      busy_[offset] = {1u << 30, kBusyReads};
  }
  return value;
}

}  // namespace sim
