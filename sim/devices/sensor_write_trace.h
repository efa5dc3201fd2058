// Each write to a sensor on its control bus, timed against the frame it
// lands in: from the frame's start (its first line leaving the part) to
// its latch line, where the sensor takes what was written for the next
// frame. A write that straddles the latch line can split one setting over
// two frames: it is the one outside the blanking's budget. A write that
// ends before the latch, or begins after it, is whole.
#pragma once
#include <cstdint>
#include <string>

#include "sim/core/clock.h"
#include "sim/devices/isp_smbus_master.h"

namespace sim {

class SensorWriteTrace {
public:
    SensorWriteTrace(Clock& clock, std::string sensor) : clock_(clock), sensor_(std::move(sensor)) {}

    // Frame `number` starts now: `period_ns` long, latching `latch_ns`
    // before its end.
    void frame(uint32_t number, uint64_t period_ns, uint64_t latch_ns);
    // The write's trace line, with its start and end from the frame's start.
    std::string write(const IspSmbusMaster::Write& w);

    uint32_t writes() const { return writes_; }
    uint32_t across_latch() const { return across_; }

private:
    Clock& clock_;
    std::string sensor_;
    // The last two frames: a write reported at its end may have begun in
    // the frame before.
    struct Frame {
        bool seen = false;
        uint32_t number = 0;
        uint64_t start = 0, period = 0, latch = 0;  // ticks; the latch from the frame's start
    };
    Frame now_, before_;
    uint32_t writes_ = 0, across_ = 0;
};

}  // namespace sim
