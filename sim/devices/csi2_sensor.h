// A sensor at the far end of a CSI-2 port: while streaming it sends a frame
// every frame time to its sink (the board's port, which passes or drops it).
// Mode 0: 640 x 480 RAW10 on 2 lanes at 400 Mbit/s, 480-clock lines at
// 24 MHz (20 us); mode 1: 1920 x 1080 on the same lines, its lanes at
// 600 Mbit/s (a line's 19,200 bits in 16 us of its 20). Each frame runs the length its registers latched (2000
// lines, 40 ms, out of reset; set_frame_lines). A frame carries a ramp
// ((x + y) & 0x3FF) with its number, counted from 0 at each start, in its
// first pixel.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/sensor_interface_block.h"

namespace sim {

class Csi2Sensor {
public:
    static constexpr uint32_t kWidth = 640, kHeight = 480, kBits = 10, kLanes = 2;
    static constexpr uint64_t kLaneBps = 400000000, kLineUs = 20, kFrameLines = 2000;
    static constexpr uint32_t kLineClocks = 480;  // a line's 20 us at 24 MHz
    // The module's lens: its focal length in the frame's pixels (a shaking
    // camera's picture moves by it times the turn's tangent). The module is
    // Kaltro's front camera (channel 4): it faces the user.
    static constexpr double kFocalPixels = 2860.0;
    static constexpr bool kFront = true;
    static constexpr uint32_t kWideWidth = 1920, kWideHeight = 1080;
    static constexpr uint64_t kWideLaneBps = 600000000;

    Csi2Sensor(Clock& clock, std::function<void(const SensorFrame&)> sink) : clock_(clock), sink_(std::move(sink)) {}
    ~Csi2Sensor() { stop(); }

    // The first frame's first line comes after a frame's vertical blanking
    // (its 1520 lines without pixels) from the start, as a sensor's does.
    void start();
    void stop();
    bool streaming() const { return streaming_; }
    uint32_t frames_sent() const { return sent_; }
    void set_lane_rate(uint64_t bps) { lane_bps_ = bps; }
    // The mode register: 1 the wide mode, any other value mode 0; a start
    // sends the mode last written.
    void set_mode(uint32_t mode);
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint64_t lane_rate() const { return lane_bps_; }
    unsigned lanes() const { return lanes_; }
    // Another part on the same port sends on its own lanes.
    void set_lanes(unsigned lanes) { lanes_ = lanes; }
    // The lines of each frame as the sensor's registers set them.
    void set_frame_lines(std::function<uint32_t()> fn) { frame_lines_ = std::move(fn); }
    // The lines a frame of that programmed length runs: never fewer than its
    // image and one line of blanking.
    static uint64_t run_lines(uint64_t programmed, uint32_t height) {
        return programmed < height + 1 ? height + 1 : programmed;
    }

private:
    void send();

    Clock& clock_;
    std::function<void(const SensorFrame&)> sink_;
    Clock::EventId next_{};
    bool streaming_ = false;
    uint32_t sent_ = 0;
    uint64_t lane_bps_ = kLaneBps;
    unsigned lanes_ = kLanes;
    uint32_t width_ = kWidth, height_ = kHeight;
    std::vector<uint16_t> ramp_;  // codes 0 to 1023 over and over, a row and 1024 long
    std::function<uint32_t()> frame_lines_;
};

}  // namespace sim
