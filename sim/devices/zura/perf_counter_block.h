// The perf counter blocks and the DRAM counter rows behind Zura's perf
// drivers (register map: powermgmt/config/perf_chip.h): plain 32/64-bit
// little-endian registers, 0 out of reset, that a test presets; a register
// may also count up with virtual time (`count`), as a hardware counter
// does while its block runs. Firmware writes are logged.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock.h"

namespace sim {

class PerfCounterBlock : public MmioDevice {
 public:
  struct Write {
    uint64_t offset;
    unsigned width;
    uint64_t value;
    bool operator==(const Write&) const = default;
  };

  PerfCounterBlock(Clock& clock, uint64_t window_bytes) : clock_(clock), window_bytes_(window_bytes) {}

  void attach(Bus& bus, uint64_t base) { bus.map(base, window_bytes_, this); }

  // Sets a register (stops its counting) without logging a write.
  void set(uint64_t offset, uint64_t value, unsigned width = 4);
  // From now on the `width`-byte register at `offset` grows by
  // `per_tick_num / per_tick_den` per tick, from its present value.
  void count(uint64_t offset, uint64_t per_tick_num, uint64_t per_tick_den = 1, unsigned width = 8);
  uint64_t value(uint64_t offset, unsigned width = 4) const;
  const std::vector<Write>& writes() const { return writes_; }

  uint64_t read(uint64_t offset, unsigned width) override;
  void write(uint64_t offset, unsigned width, uint64_t value) override;

 private:
  struct Counter {
    uint64_t start_value, start_tick, num, den;
    unsigned width;
  };
  uint64_t stored(uint64_t offset, unsigned width) const;
  void store(uint64_t offset, uint64_t value, unsigned width);
  // The counting register that covers [offset, offset + width), if any.
  const std::pair<const uint64_t, Counter>* counter_at(uint64_t offset) const;

  Clock& clock_;
  uint64_t window_bytes_;
  std::map<uint64_t, uint8_t> bytes_;
  std::map<uint64_t, Counter> counters_;
  std::vector<Write> writes_;
};

}  // namespace sim
