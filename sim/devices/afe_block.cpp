#include "sim/devices/afe_block.h"

#include <cstring>
#include <initializer_list>

namespace sim {

AfeBlock::AfeBlock(Clock& clock, Dram& dram, RegisterFile& isp, FeConfigBlock& config, uint64_t frame_ticks)
    : clock_(clock), dram_(dram), isp_(isp), config_(config), frame_ticks_(frame_ticks) {}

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
      write_elements(k);
      config_.raise(kPipeStatus, 1u << (kDoneBit0 + k));
    });
  }
}

void AfeBlock::write_elements(unsigned block) {
  for (uint64_t bank : {uint64_t{0}, kBank1}) {
    const uint64_t d = kDma[block] + bank;
    if (!(isp_.reg(d + kDmaEnable) & 1)) continue;
    const uint64_t address = isp_.reg(d + kDmaAddress) & 0xFFFFFFC0u;
    const uint64_t bytes = uint64_t{isp_.reg(d + kDmaSize) & 0x3FFFFFF} * 4;
    uint8_t* out = bytes ? dram_.master_view(address, bytes) : nullptr;
    if (!out) {
      if (bytes) ++dma_faults_;
      return;
    }
    for (uint64_t i = 0; i + kElementBytes <= bytes; i += kElementBytes) {
      const uint32_t words[2] = {runs_[block], static_cast<uint32_t>(i / kElementBytes)};
      std::memcpy(out + i, words, sizeof words);
    }
    return;
  }
}

}  // namespace sim
