#include "sim/devices/side_band_block.h"

namespace sim {

SideBandBlock::~SideBandBlock() {
  for (Clock::EventId id : pending_)
    if (id) clock_.cancel(id);
}

bool SideBandBlock::on_write(uint64_t offset, uint32_t value) {
  if (offset < kGo0 || offset >= kGo0 + 4 * kInputs || offset % 4) return false;
  const unsigned i = static_cast<unsigned>((offset - kGo0) / 4);
  const uint32_t outputs = (value >> 4) & 0x1F;
  if (!(value & 1) || pending_[i]) return true;
  if (!outputs) {
    isp_.poke(offset, value & ~1u);
    return true;
  }
  isp_.poke(offset + kBusy, isp_.reg(offset + kBusy) | 1);
  pending_[i] = clock_.schedule_after(clock_.us_to_ticks(kStreamUs), [this, i, outputs] { done(i, outputs); });
  return true;
}

void SideBandBlock::done(unsigned i, uint32_t outputs) {
  pending_[i] = 0;
  ++streams_[i];
  const uint64_t go = kGo0 + 4 * i;
  isp_.poke(go, isp_.reg(go) & ~1u);
  isp_.poke(go + kBusy, isp_.reg(go + kBusy) & ~1u);
  config_.raise(kInStatus0 + 8 * i, 1);
  for (unsigned o = 0; o < kInputs; ++o)
    if ((outputs >> o) & 1) config_.raise(kOutStatus0 + 8 * o, 1);
}

}  // namespace sim
