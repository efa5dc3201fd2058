// A sensor model's frames, timed from its registers as they read at each
// frame's start: the frame length (3 bytes of lines, 19 bits used) and the
// line length (2 bytes of pixel clocks) at the part's pixel clock. Each
// frame is counted into the part's one-byte frame-count register, kept
// and told; a frame of no time ends the stream.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/isp_smbus_master.h"

namespace sim {

class SensorFrameTimer {
public:
    struct Frame {
        uint32_t number;
        uint32_t frame_lines, line_pixels;
        uint64_t period_ns;
    };
    struct Registers {
        uint16_t frame_length, line_length, frame_count;
    };

    // `regs` is the part's register file, which outlives the timer.
    SensorFrameTimer(Clock& clock, SmbusRegisterFile16& regs, Registers at, uint32_t pixel_clock_hz);
    ~SensorFrameTimer() { stop(); }
    SensorFrameTimer(const SensorFrameTimer&) = delete;
    SensorFrameTimer& operator=(const SensorFrameTimer&) = delete;

    // The first frame comes one period from now; without timing nothing does.
    void start();
    void stop();
    bool running() const { return running_; }
    uint64_t period_ns() const;
    // A part whose clock its registers set: from the next frame on.
    void set_pixel_clock(uint32_t hz) { pixel_clock_hz_ = hz; }
    void set_on_frame(std::function<void(const Frame&)> fn) { on_frame_ = std::move(fn); }
    const std::vector<Frame>& frames() const { return frames_; }

private:
    uint32_t frame_lines() const;
    uint32_t line_pixels() const;
    void schedule(uint64_t ns);
    void frame();

    Clock& clock_;
    SmbusRegisterFile16& regs_;
    Registers at_;
    uint32_t pixel_clock_hz_;
    bool running_ = false;
    std::function<void(const Frame&)> on_frame_;
    std::vector<Frame> frames_;
    Clock::EventId next_{};
    uint32_t count_ = 0;
};

}  // namespace sim
