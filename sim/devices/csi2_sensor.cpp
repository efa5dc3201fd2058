/*
 * Produces numbered ramp frames on the simulation clock: start() schedules the first send(), and
 * each send() hands its frame to the sink and schedules the next one, while stop() cancels the
 * pending event.
 */
#include "sim/devices/csi2_sensor.h"

#include <algorithm>

namespace sim {

void Csi2Sensor::start() {
    // Cancels a pending send, so a second start does not leave two chains of frames running.
    stop();
    streaming_ = true;
    sent_ = 0;
    // Mode 0 waits 20 us x (2000 - 480) = 30,400 us, the wide mode 20 us x 920 = 18,400 us.
    next_ = clock_.schedule_after(clock_.us_to_ticks(kLineUs * (kFrameLines - height_)), [this] { send(); });
}

void Csi2Sensor::set_mode(uint32_t mode) {
    const bool wide = mode == 1;
    width_ = wide ? kWideWidth : kWidth;
    height_ = wide ? kWideHeight : kHeight;
    lane_bps_ = wide ? kWideLaneBps : kLaneBps;
}

void Csi2Sensor::stop() {
    if (!streaming_) return;
    streaming_ = false;
    clock_.cancel(next_);
}

void Csi2Sensor::send() {
    SensorFrame f;
    f.number = sent_++;
    f.width = width_;
    f.height = height_;
    f.bits = kBits;
    f.line_ticks = clock_.us_to_ticks(kLineUs);
    f.pixels.resize(size_t{width_} * height_);
    // Row y of the ramp is the codes from y on: one run, made once, holds
    // every row.
    const size_t run = size_t{width_} + 0x400;
    if (ramp_.size() != run) {
        ramp_.resize(run);
        for (size_t i = 0; i < run; ++i) ramp_[i] = static_cast<uint16_t>(i & 0x3FF);
    }
    for (uint32_t y = 0; y < height_; ++y) std::copy_n(&ramp_[y & 0x3FF], width_, &f.pixels[size_t{y} * width_]);
    f.pixels[0] = static_cast<uint16_t>(f.number & 0x3FF);
    if (sink_) sink_(f);
    const uint64_t lines = run_lines(frame_lines_ ? frame_lines_() : kFrameLines, height_);
    next_ = clock_.schedule_after(clock_.us_to_ticks(kLineUs * lines), [this] { send(); });
}

}  // namespace sim
