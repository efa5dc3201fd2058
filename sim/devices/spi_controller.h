// The always-on SPI controller's register file: 0x84 bytes (33 words) of
// 32-bit registers that hold what is written to them, with an access log.
// The kernel only programs two of them; clients load the rest from the
// register image the kernel builds.
//
// Register map (offsets in the window at 0x24A850000):
//   0x00  control: a write with bits 2 and 3 (0x0C) counts as a reset; the
//         model keeps every value as written (what a reset does inside the
//         controller is the hardware's)
//   0x3C  idle time in clock B cycles
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class SpiController : public MmioDevice {
 public:
  static constexpr uint64_t kBase = 0x24A850000ull;
  static constexpr uint64_t kWindowBytes = 0x84;
  static constexpr uint64_t kControl = 0x00, kIdleTime = 0x3C;
  static constexpr uint32_t kControlReset = 0x0C;

  struct Access {
    uint64_t offset;
    bool write;
    uint32_t value;
    bool operator==(const Access&) const = default;
  };

  void attach(Bus& bus, uint64_t base = kBase) { bus.map(base, kWindowBytes, this); }

  uint32_t reg(uint64_t offset) const { return offset < kWindowBytes ? regs_[offset / 4] : 0; }
  void poke(uint64_t offset, uint32_t value);
  unsigned resets() const { return resets_; }
  const std::vector<Access>& log() const { return log_; }

  uint64_t read(uint64_t offset, unsigned width) override;
  void write(uint64_t offset, unsigned width, uint64_t value) override;

 private:
  std::array<uint32_t, kWindowBytes / 4> regs_{};
  unsigned resets_ = 0;
  std::vector<Access> log_;
};

}  // namespace sim
