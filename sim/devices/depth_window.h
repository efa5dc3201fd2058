// The depth block's register window at 0x22C000000: 36,097 words of
// storage (the depth area from 0x00000, the refinement area from 0x20000,
// one word past the 0x23400-byte image), written by the CPU and by the
// PIO-DMA engines' generic packets. The engines refuse a packet whose
// target starts inside the window but does not end inside it (guard()).
#pragma once
#include <cstdint>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class DepthWindow : public MmioDevice {
 public:
  static constexpr uint64_t kBase = 0x22C000000ull;
  static constexpr uint32_t kWords = 36097;
  static constexpr uint64_t kBytes = uint64_t{kWords} * 4;

  DepthWindow() : words_(kWords, 0) {}
  void attach(Bus& bus) { bus.map(kBase, kBytes, this); }

  uint64_t read(uint64_t offset, unsigned width) override;
  void write(uint64_t offset, unsigned width, uint64_t value) override;

  uint32_t word(uint32_t offset) const { return words_[offset / 4]; }
  void poke(uint32_t offset, uint32_t value) { words_[offset / 4] = value; }
  unsigned writes() const { return writes_; }

 private:
  std::vector<uint32_t> words_;
  unsigned writes_ = 0;
};

}  // namespace sim
