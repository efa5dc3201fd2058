#include "sim/devices/afe_block.h"

namespace sim {

AfeBlock::AfeBlock(Clock& clock, RegisterFile& isp, FeConfigBlock& config, uint64_t frame_ticks)
    : clock_(clock), isp_(isp), config_(config), frame_ticks_(frame_ticks) {}

bool AfeBlock::set_up(unsigned block) const {
  const uint64_t w = kWindow0 + kStride * block + kInputSize;
  return isp_.reg(w) != 0 || isp_.reg(w + kBank1) != 0;
}

void AfeBlock::go() {
  for (unsigned k = 0; k < kBlocks; ++k) {
    if (!set_up(k)) continue;
    ++runs_[k];
    clock_.schedule_after(frame_ticks_, [this, k] {
      if (drop_) {
        drop_ = false;
        return;
      }
      ++completions_[k];
      config_.raise(kPipeStatus, 1u << (kDoneBit0 + k));
    });
  }
}

}  // namespace sim
