// The PMU registers of the neural engine's five power domains: u32 at
// 0x23B70C008 + 8 * domain. Writing 0x3FF asks for on, 0x3F0 for off;
// reads follow writes (the low byte 0xFF on, 0x00 off) once the domain has
// settled, `settle_ticks` after the write. The domains are on out of reset.
// A stuck domain (fault injection) ignores writes, so a switch never ends.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class Clock;

class NeuralPowerDomains : public MmioDevice {
 public:
  static constexpr uint64_t kBase = 0x23B70C008ull;
  static constexpr unsigned kDomains = 5;
  static constexpr uint64_t kStride = 8;
  static constexpr uint32_t kOn = 0x3FF, kOff = 0x3F0;

  explicit NeuralPowerDomains(Clock& clock) : clock_(clock) { value_.fill(kOn); }
  void attach(Bus& bus) { bus.map(kBase, kDomains * kStride, this); }
  void detach(Bus& bus) { bus.unmap(this); }

  uint64_t read(uint64_t offset, unsigned width) override;
  void write(uint64_t offset, unsigned width, uint64_t value) override;

  bool on(unsigned domain) const { return (value_[domain] & 0xFF) == 0xFF; }
  void set_settle_ticks(uint64_t ticks) { settle_ticks_ = ticks; }
  void set_stuck(unsigned domain, bool stuck) { stuck_[domain] = stuck; }
  // The domain reads `value` from now on, whatever was written.
  void force(unsigned domain, uint32_t value) {
    value_[domain] = value;
    pending_[domain] = false;
  }
  // Domain numbers in the order they were written, with the value.
  struct Write {
    unsigned domain;
    uint32_t value;
    bool operator==(const Write&) const = default;
  };
  const std::vector<Write>& writes() const { return writes_; }
  void clear_writes() { writes_.clear(); }

 private:
  Clock& clock_;
  std::array<uint32_t, kDomains> value_{};    // what reads give
  std::array<uint32_t, kDomains> target_{};   // the last write
  std::array<uint64_t, kDomains> ready_at_{}; // when reads follow it
  std::array<bool, kDomains> pending_{};
  std::array<bool, kDomains> stuck_{};
  uint64_t settle_ticks_ = 24;
  std::vector<Write> writes_;
};

}  // namespace sim
