// The front end's two AF-processing blocks as frames see them. Block k's
// window lies at 0x160000 + 0x10000 k of the ISP window (bank 1 0x8000
// higher); a block is set up while its input size (0x04) is not 0 in
// either bank. A go of any front-end data source runs every set-up block
// with the next frame: one frame time later the block reports its end,
// pipe status 0x07C bit 9 (block 0, source 53) or bit 10 (block 1, source
// 55). A test may drop the next completion.
#pragma once
#include <array>
#include <cstdint>

#include "sim/core/clock.h"
#include "sim/devices/fe_config_block.h"
#include "sim/devices/neural/register_file.h"

namespace sim {

class AfeBlock {
 public:
  static constexpr unsigned kBlocks = 2;
  static constexpr uint64_t kWindow0 = 0x160000, kStride = 0x10000, kBank1 = 0x8000, kInputSize = 0x04;
  static constexpr uint64_t kPipeStatus = 0x07C;
  static constexpr uint32_t kDoneBit0 = 9;

  AfeBlock(Clock& clock, RegisterFile& isp, FeConfigBlock& config, uint64_t frame_ticks);

  // A go of a front-end data source.
  void go();
  bool set_up(unsigned block) const;
  void drop_next_completion() { drop_ = true; }
  unsigned runs(unsigned block) const { return runs_.at(block); }
  unsigned completions(unsigned block) const { return completions_.at(block); }

 private:
  Clock& clock_;
  RegisterFile& isp_;
  FeConfigBlock& config_;
  uint64_t frame_ticks_;
  std::array<unsigned, kBlocks> runs_{}, completions_{};
  bool drop_ = false;
};

}  // namespace sim
