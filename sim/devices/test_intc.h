// A small interrupt controller for the kernel core's tests and the kernel
// test image: 192 external lines (identifier 0x10000 | n) with mask set/clear,
// software trigger and pending clear, and two timer groups (0x70000, 0x70008)
// fed by the cores' generic timers. Its registers sit at the offsets of the
// wrapper's interrupt controller, so the kernel driver speaks one layout.
#pragma once
#include <array>
#include <cstdint>

#include "sim/core/bus.h"

namespace sim {

class Cpu;

class TestIntc : public MmioDevice {
 public:
  static constexpr uint64_t kWindowBytes = 0x2000;
  static constexpr unsigned kLines = 192;

  explicit TestIntc(Cpu& target) : target_(target) {}

  void set_line(unsigned n, bool level);
  void set_timer_group(unsigned group, bool level);
  bool line_enabled(unsigned n) const { return !(masked_[n / 32] & (1u << (n % 32))); }

  uint64_t read(uint64_t offset, unsigned width) override;
  void write(uint64_t offset, unsigned width, uint64_t value) override;

 private:
  uint32_t next_pending();
  void update();

  Cpu& target_;
  std::array<uint32_t, 6> level_{};
  std::array<uint32_t, 6> soft_{};
  std::array<uint32_t, 6> masked_{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  std::array<bool, 2> timer_level_{};
  std::array<bool, 2> timer_enabled_{};
};

}  // namespace sim
