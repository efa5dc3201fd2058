#include "sim/devices/imx364_sensor.h"

#include <algorithm>

namespace sim {

Imx364Sensor::Imx364Sensor(Clock& clock) : clock_(clock) {
  set_identity(0x03, 0x14);
  set_on_write([this](uint16_t r, uint8_t value) {
    if (r == kModeSelect) stream(value == 1);
  });
}

Imx364Sensor::~Imx364Sensor() { stream(false); }

void Imx364Sensor::set_identity(uint8_t high, uint8_t low) {
  set_reg(0x0000, high);
  set_reg(0x0001, low);
}

bool Imx364Sensor::start(uint8_t address_byte) {
  if (!powered_) return false;
  ++transfers_;
  return SmbusRegisterFile16::start(address_byte);
}

uint64_t Imx364Sensor::lane_rate() const {
  const uint32_t divider = reg(kPllDivider);
  return divider ? uint64_t{kInputClockHz} * word(kPllMultiplier) / divider : 0;
}

uint64_t Imx364Sensor::period_ns() const {
  return uint64_t{word(kFrameLength)} * word(kLineLength) * 1000000000ull / kPixelClockHz;
}

void Imx364Sensor::stream(bool on) {
  if (on == streaming_) return;
  streaming_ = on;
  if (!on) {
    clock_.cancel(next_);
    return;
  }
  sent_ = 0;
  const uint64_t ns = period_ns();
  if (ns == 0) {  // no timing programmed: nothing comes out
    streaming_ = false;
    return;
  }
  next_ = clock_.schedule_after(clock_.us_to_ticks(std::max<uint64_t>(ns / 1000, 1)), [this] { send(); });
}

void Imx364Sensor::send() {
  const uint64_t ns = period_ns();
  const Frame f{sent_++, word(kOutputWidth), word(kOutputHeight),
                word(kLineLength) * 1000000000ull / kPixelClockHz};
  next_ = clock_.schedule_after(clock_.us_to_ticks(std::max<uint64_t>(ns / 1000, 1)), [this] { send(); });
  if (on_frame_) on_frame_(f);
}

}  // namespace sim
