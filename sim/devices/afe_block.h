// The front end's two AF-processing blocks as frames see them. Block k's
// window lies at 0x160000 + 0x10000 k of the ISP window (bank 1 0x8000
// higher); a block is set up while its input size (0x04) is not 0 in
// either bank. A go of any front-end data source runs every set-up block
// with the next frame: one frame time later the block reports its end,
// pipe status 0x07C bit 9 (block 0, source 53) or bit 10 (block 1, source
// 55). Before that, a block whose output DMA (0x310910 / 0x310C34, bank 1
// 0x8000 higher; 0x00 bit 0 enable, 0x10 address bits 6-31, 0x14 size / 4)
// is enabled in a bank writes its elements there: 8 bytes each, the
// block's run number and the element's index (32-bit little-endian); a
// range outside DRAM is not written and counted. A test may drop the next
// completion.
#pragma once
#include <array>
#include <cstdint>

#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/devices/fe_config_block.h"
#include "sim/devices/neural/register_file.h"

namespace sim {

class AfeBlock {
 public:
  static constexpr unsigned kBlocks = 2;
  static constexpr uint64_t kWindow0 = 0x160000, kStride = 0x10000, kBank1 = 0x8000, kInputSize = 0x04;
  static constexpr uint64_t kPipeStatus = 0x07C;
  static constexpr uint32_t kDoneBit0 = 9;
  static constexpr uint64_t kDma[kBlocks] = {0x310910, 0x310C34};
  static constexpr uint64_t kDmaEnable = 0x00, kDmaAddress = 0x10, kDmaSize = 0x14;
  static constexpr uint32_t kElementBytes = 8;

  AfeBlock(Clock& clock, Dram& dram, RegisterFile& isp, FeConfigBlock& config, uint64_t frame_ticks);

  // A go of a front-end data source.
  void go();
  bool set_up(unsigned block) const;
  void drop_next_completion() { drop_ = true; }
  unsigned runs(unsigned block) const { return runs_.at(block); }
  unsigned completions(unsigned block) const { return completions_.at(block); }
  unsigned dma_faults() const { return dma_faults_; }

 private:
  void write_elements(unsigned block);

  Clock& clock_;
  Dram& dram_;
  RegisterFile& isp_;
  FeConfigBlock& config_;
  uint64_t frame_ticks_;
  std::array<unsigned, kBlocks> runs_{}, completions_{};
  unsigned dma_faults_ = 0;
  bool drop_ = false;
};

}  // namespace sim
