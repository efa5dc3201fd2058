// The front end's two AF-processing blocks as frames see them. Block k's
// window lies at 0x160000 + 0x10000 k of the ISP window (bank 1 0x8000
// higher); a block is set up while its input size (0x04) is not 0 in
// either bank. A go of any front-end data source runs every set-up block
// with the next frame: one frame time later the block reports its end,
// pipe status 0x07C bit 9 (block 0, source 53) or bit 10 (block 1, source
// 55). Before that, a block whose output DMA (0x310910 / 0x310C34, bank 1
// 0x8000 higher; 0x00 bit 0 enable, 0x10 address bits 6-31, 0x14 size / 4)
// is enabled in a bank writes its elements there; a range outside DRAM is
// not written and counted. A test may drop the next completion.
//
// What the elements hold follows the bank's element layout register (the
// AF engine's register 3 at block window + 0x1D0 + 0x1D0: bits 0-2 the
// layout 0..6, bits 8-15 and 16-23 a position's width and height in
// pixels; 0 none). Without a layout each 8-byte element holds the block's
// run number and its index (32-bit little-endian). With one the block
// writes the phase data of a textured target: positions row by row over
// its window (register 1 x0, y0 and register 2 x1, y1, 13 bits each),
// cols = (x1 - x0) / width, 16 bytes per position in layouts 2, 5 and 6
// (a left and a right element), 8 in the others (elements alternating
// left and right). The target's brightness along a line is
// t(x) = 2000 + 1500 sin(2 pi x / 8) over position columns x; the left
// image sees t(x - d / 2w) and the right t(x + d / 2w), displaced by
// the disparity d = kSharpDisparity + kPixelsPerStep (P - L) pixels, held
// to +-kMaxDisparity (the pixel engine's search), with L the lens position
// and P the scene's in-focus position from the optics (L = P, in focus,
// without them). Every element carries the pair reference in D
// (ref = P + D for the left, P - D for the right pixel), the gradient
// A = 2 t'(x) / width with class 1, strength 2048, weight code 15, and
// D = A d / 4 (about (r - l) / 2) so that the engine's D / A reads d / 4; a place without
// gradient is a flat gain sample. Noise of +-2 from the frame number and
// the position is added to the pixel values. Bytes of the range past the
// last whole row of positions are written as excluded elements.

#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <utility>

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
  static constexpr uint64_t kLayoutRegister = 0x1D0 + 0x1C8 + 8, kWindowRegister = 0x1D0 + 0x1C8;
  static constexpr double kSharpDisparity = 0.428, kPixelsPerStep = 0.08, kMaxDisparity = 14;

  AfeBlock(Clock& clock, Dram& dram, RegisterFile& isp, FeConfigBlock& config, uint64_t frame_ticks);

  // A go of a front-end data source.
  void go();
  bool set_up(unsigned block) const;
  void drop_next_completion() { drop_ = true; }
  unsigned runs(unsigned block) const { return runs_.at(block); }
  unsigned completions(unsigned block) const { return completions_.at(block); }
  unsigned dma_faults() const { return dma_faults_; }
  // The lens position L and the scene's in-focus position P, read at each
  // completion.
  void set_optics(std::function<double()> lens, std::function<double()> focus) {
    lens_ = std::move(lens), focus_ = std::move(focus);
  }
  // The disparity the last written frame carried (pixels).
  double last_disparity() const { return last_disparity_; }
  // The element bytes of one frame (`frame` seeds the noise): exposed for
  // the tests and the dumps.
  static void phase_data(uint8_t* out, uint64_t bytes, uint32_t layout, uint32_t cols, uint32_t width,
                         double disparity, uint32_t frame);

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
  std::function<double()> lens_, focus_;
  double last_disparity_ = 0;
};

}  // namespace sim
