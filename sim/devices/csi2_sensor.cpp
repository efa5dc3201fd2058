#include "sim/devices/csi2_sensor.h"

namespace sim {

void Csi2Sensor::start() {
  stop();
  streaming_ = true;
  sent_ = 0;
  next_ = clock_.schedule_after(clock_.us_to_ticks(kLineUs * (kFrameLines - kHeight)), [this] { send(); });
}

void Csi2Sensor::stop() {
  if (!streaming_) return;
  streaming_ = false;
  clock_.cancel(next_);
}

void Csi2Sensor::send() {
  SensorFrame f;
  f.number = sent_++;
  f.width = kWidth;
  f.height = kHeight;
  f.bits = kBits;
  f.line_ticks = clock_.us_to_ticks(kLineUs);
  f.pixels.resize(size_t{kWidth} * kHeight);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) f.pixels[size_t{y} * kWidth + x] = (x + y) & 0x3FF;
  f.pixels[0] = static_cast<uint16_t>(f.number & 0x3FF);
  if (sink_) sink_(f);
  const uint64_t lines = run_lines(frame_lines_ ? frame_lines_() : kFrameLines);
  next_ = clock_.schedule_after(clock_.us_to_ticks(kLineUs * lines), [this] { send(); });
}

}  // namespace sim
