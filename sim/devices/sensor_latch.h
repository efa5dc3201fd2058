// The simulated sensor's exposure registers and when they take effect
// (sim_sensor_regs.h): each frame latches what was written before its latch
// line, kLatchLinesBeforeFrame lines before the next frame starts. A value
// latched in frame n applies from frame n + 2 (exposure) or n + 1 (analog
// and digital gain, frame length). Writes of one burst (bytes less than
// kBurstGapUs apart) on both sides of a latch are counted: such a burst
// could split one setting over two frames.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "sim/core/clock.h"

namespace sim {

class SensorLatch {
public:
    static constexpr uint64_t kBurstGapUs = 50;
    struct Applied {
        uint32_t frame;
        uint16_t exposure_lines, analog_gain, digital_gain, frame_lines;
    };

    SensorLatch(Clock& clock, uint64_t line_us, uint16_t frame_lines);
    ~SensorLatch();

    // Back to the values out of reset (at each stream start).
    void reset();
    // A byte written to register `reg` of the sensor.
    void written(uint16_t reg, uint8_t value);
    // Frame `number` starts now: its applied values, and its latch scheduled.
    const Applied& frame_start(uint32_t number);
    // The frame length the current frame runs at.
    uint16_t frame_lines() const { return current_.frame_lines; }
    uint32_t bursts_across_latch() const { return split_bursts_; }
    const std::vector<Applied>& frames() const { return frames_; }
    uint64_t line_us() const { return line_us_; }

private:
    struct Registers {
        uint16_t exposure, analog, digital, frame_lines;
    };
    void latch();

    Clock& clock_;
    uint64_t line_us_;
    uint16_t reset_frame_lines_;
    Registers written_{};
    Applied current_{};
    int64_t frame_ = -1;
    std::map<int64_t, uint16_t> exposure_at_, analog_at_, digital_at_, lines_at_;
    std::vector<Applied> frames_;
    Clock::EventId latch_event_{};
    bool latch_scheduled_ = false;
    uint64_t last_write_ = 0, last_latch_ = 0;
    bool wrote_ = false;
    uint32_t split_bursts_ = 0;
};

}  // namespace sim
