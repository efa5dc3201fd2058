// The perf counter blocks and the DRAM counter rows behind Zura's perf
// drivers (register map: powermgmt/config/perf_chip.h): a plain register
// block (0 out of reset, presets, a log of firmware writes) whose registers
// may also count up with virtual time (`count`), as a hardware counter does
// while its block runs.
#pragma once
#include <cstdint>
#include <map>

#include "sim/core/clock.h"
#include "sim/devices/vorio_fabric.h"

namespace sim {

class PerfCounterBlock : public VorioFabric {
public:
    PerfCounterBlock(Clock& clock, uint64_t window_bytes) : VorioFabric(window_bytes), clock_(clock) {}

    // Sets a register (stops its counting) without logging a write.
    void set(uint64_t offset, uint64_t value, unsigned width = 4);
    // From now on the `width`-byte register at `offset` grows by
    // `per_tick_num / per_tick_den` per tick, from its present value.
    void count(uint64_t offset, uint64_t per_tick_num, uint64_t per_tick_den = 1, unsigned width = 8);
    uint64_t value(uint64_t offset, unsigned width = 4) const;

    uint64_t read(uint64_t offset, unsigned width) override { return value(offset, width); }
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    struct Counter {
        uint64_t start_value, start_tick, num, den;
        unsigned width;
    };
    // The counting register that covers `offset`, if any.
    const std::pair<const uint64_t, Counter>* counter_at(uint64_t offset) const;

    Clock& clock_;
    std::map<uint64_t, Counter> counters_;
};

}  // namespace sim
