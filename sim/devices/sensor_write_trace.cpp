/*
 * Sorts bus writes by the frame they began in and prints where each lies against that frame's
 * latch. frame() has to be called at the moment a frame starts, because it reads the start from
 * the clock and shifts the previous frame back; write() then chooses between those two by the
 * write's start time.
 */
#include "sim/devices/sensor_write_trace.h"

#include <cstdio>

namespace sim {

void SensorWriteTrace::frame(uint32_t number, uint64_t period_ns, uint64_t latch_ns) {
    const uint64_t per_us = clock_.frequency_hz() / 1000000;
    before_ = now_;
    now_.seen = true;
    now_.number = number;
    now_.start = clock_.now();
    now_.period = period_ns * per_us / 1000;
    // At 24 MHz, a 40000000 ns period latching 80000 ns before its end gives 39920000 * 24 / 1000
    // = 958080 ticks.
    now_.latch = (period_ns > latch_ns ? period_ns - latch_ns : 0) * per_us / 1000;
}

std::string SensorWriteTrace::write(const IspSmbusMaster::Write& w) {
    ++writes_;
    const auto us = [this](uint64_t ticks) { return static_cast<unsigned long long>(clock_.ticks_to_us(ticks)); };
    const Frame& f = now_.seen && w.start >= now_.start ? now_ : before_;
    char line[224];
    if (!f.seen || w.start < f.start) {
        std::snprintf(line, sizeof line, "%s write @ %llu-%llu us, %u bytes: before its frames", sensor_.c_str(),
                      us(w.start), us(w.end), w.bytes);
        return line;
    }
    const uint64_t from = w.start - f.start, until = w.end - f.start;
    // Both comparisons are strict: a write ending exactly on the latch counts as before it.
    const bool across = from < f.latch && until > f.latch;
    across_ += across;
    std::snprintf(
        line, sizeof line, "%s write @ %llu-%llu us, %u bytes: frame %u +%llu..+%llu us, latch +%llu of %llu: %s",
        sensor_.c_str(), us(w.start), us(w.end), w.bytes, f.number, us(from), us(until), us(f.latch), us(f.period),
        across             ? "ACROSS THE LATCH"
        : until <= f.latch ? "before the latch"
                           : "after the latch");
    return line;
}

}  // namespace sim
