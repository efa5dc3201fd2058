// The front end's five side-band inputs as their go registers see them
// (offsets in the ISP window): go register 0x690 + 4 i, bit 0 go, bits 4-8
// the outputs it feeds; its status 0x14 higher, bit 0 busy. A go with at
// least one output reads busy for one stream time, then the go and busy
// bits drop and the input raises bit 0 of its status (0x7FC + 8 i) and
// each output it fed bit 0 of its own (0x824 + 8 o). A go without an
// output is dropped.
#pragma once
#include <array>
#include <cstdint>

#include "sim/core/clock.h"
#include "sim/devices/fe_config_block.h"

namespace sim {

class SideBandBlock {
 public:
  static constexpr unsigned kInputs = 5;
  static constexpr uint64_t kGo0 = 0x690, kBusy = 0x14, kInStatus0 = 0x7FC, kOutStatus0 = 0x824;
  static constexpr uint64_t kStreamUs = 1000;

  SideBandBlock(Clock& clock, RegisterFile& isp, FeConfigBlock& config) : clock_(clock), isp_(isp), config_(config) {}
  ~SideBandBlock();

  // The ISP window's write hook: true when the write was a go register's.
  bool on_write(uint64_t offset, uint32_t value);
  unsigned streams(unsigned input) const { return streams_.at(input); }

 private:
  void done(unsigned input, uint32_t outputs);

  Clock& clock_;
  RegisterFile& isp_;
  FeConfigBlock& config_;
  std::array<Clock::EventId, kInputs> pending_{};
  std::array<unsigned, kInputs> streams_{};
};

}  // namespace sim
