/*
 * Emits frames as a chain of clock events: start() schedules the first, and each samples the
 * registers, reports the frame and schedules the next.
 */
#include "sim/devices/sensor_frame_timer.h"

#include <algorithm>

namespace sim {

SensorFrameTimer::SensorFrameTimer(Clock& clock, SmbusRegisterFile16& regs, Registers at, uint32_t pixel_clock_hz)
    : clock_(clock), regs_(regs), at_(at), pixel_clock_hz_(pixel_clock_hz) {}

uint32_t SensorFrameTimer::frame_lines() const {
    // High byte first: bytes 08 0C 00 mask to 0xC00, 3072 lines.
    const uint16_t r = at_.frame_length;
    return (uint32_t{regs_.reg(r)} << 16 | uint32_t{regs_.reg(static_cast<uint16_t>(r + 1))} << 8 |
            regs_.reg(static_cast<uint16_t>(r + 2))) &
           0x7FFFF;
}

uint32_t SensorFrameTimer::line_pixels() const {
    return uint32_t{regs_.reg(at_.line_length)} << 8 | regs_.reg(static_cast<uint16_t>(at_.line_length + 1));
}

uint64_t SensorFrameTimer::period_ns() const {
    return uint64_t{frame_lines()} * line_pixels() * 1000000000ull / pixel_clock_hz_;
}

void SensorFrameTimer::start() {
    if (running_) return;
    const uint64_t ns = period_ns();
    if (ns == 0) return;  // no timing programmed: nothing comes out
    running_ = true;
    schedule(ns);
}

void SensorFrameTimer::stop() {
    if (!running_) return;
    running_ = false;
    clock_.cancel(next_);
}

void SensorFrameTimer::schedule(uint64_t ns) {
    // Whole microseconds: 33333333 ns waits 33333 us, and anything under 1000 ns still waits 1.
    next_ = clock_.schedule_after(clock_.us_to_ticks(std::max<uint64_t>(ns / 1000, 1)), [this] { frame(); });
}

void SensorFrameTimer::frame() {
    // The register gets the count after the increment, cut to a byte: frame 0 writes 1, frame 255
    // writes 0.
    const Frame f{count_++, frame_lines(), line_pixels(), period_ns()};
    regs_.set_reg(at_.frame_count, static_cast<uint8_t>(count_));
    frames_.push_back(f);
    if (on_frame_) on_frame_(f);
    if (f.period_ns == 0) {
        running_ = false;
        return;
    }
    // This period was sampled before the callback, so timing registers changed there first count
    // at the next frame.
    schedule(f.period_ns);
}

}  // namespace sim
