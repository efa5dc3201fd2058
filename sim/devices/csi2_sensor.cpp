#include "sim/devices/csi2_sensor.h"

namespace sim {

void Csi2Sensor::start() {
    stop();
    streaming_ = true;
    sent_ = 0;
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
    for (uint32_t y = 0; y < height_; ++y)
        for (uint32_t x = 0; x < width_; ++x) f.pixels[size_t{y} * width_ + x] = (x + y) & 0x3FF;
    f.pixels[0] = static_cast<uint16_t>(f.number & 0x3FF);
    if (sink_) sink_(f);
    const uint64_t lines = run_lines(frame_lines_ ? frame_lines_() : kFrameLines, height_);
    next_ = clock_.schedule_after(clock_.us_to_ticks(kLineUs * lines), [this] { send(); });
}

}  // namespace sim
