#include "sim/devices/imx248_sensor.h"

#include <algorithm>

namespace sim {

Imx248Sensor::Imx248Sensor(Clock& clock) : clock_(clock) {
  set_identity(0x02, 0x48);
  set_on_write([this](uint16_t r, uint8_t value) {
    if (r == kModeSelect) {
      if (on_stream_) on_stream_(value == 1);
      stream(value == 1);
    }
    if (r == kTempControl && (value & 1)) {
      busy_reads_ = stuck_ ? ~0u : 2;
      set_reg(kTempControl, 1);
      set_reg(kTempResult, temperature_);
    }
  });
  set_on_read([this](uint16_t r, uint8_t& value) {
    if (r != kTempControl) return false;
    if (busy_reads_ > 0 && busy_reads_ != ~0u) --busy_reads_;
    value = busy_reads_ ? 1 : 0;
    set_reg(kTempControl, value);
    return true;
  });
}

Imx248Sensor::~Imx248Sensor() { stream(false); }

void Imx248Sensor::set_identity(uint8_t high, uint8_t low) {
  set_reg(0x0000, high);
  set_reg(0x0001, low);
}

bool Imx248Sensor::start(uint8_t address_byte) {
  if (!powered_) return false;
  ++transfers_;
  return SmbusRegisterFile16::start(address_byte);
}

uint64_t Imx248Sensor::lane_rate() const {
  const uint64_t divider = uint64_t{reg(kPllDivider)} * reg(kOpSysDivider);
  return divider ? uint64_t{kInputClockHz} * word(kOpMultiplier) / divider : 0;
}

uint64_t Imx248Sensor::period_ns() const {
  return uint64_t{word(kFrameLength)} * word(kLineLength) * 1000000000ull / kPixelClockHz;
}

void Imx248Sensor::stream(bool on) {
  if (on == sending_) return;
  sending_ = on;
  if (!on) {
    clock_.cancel(next_);
    return;
  }
  sent_ = 0;
  const uint64_t ns = period_ns();
  if (ns == 0) {  // no timing programmed: nothing comes out
    sending_ = false;
    return;
  }
  next_ = clock_.schedule_after(clock_.us_to_ticks(std::max<uint64_t>(ns / 1000, 1)), [this] { send(); });
}

void Imx248Sensor::send() {
  const uint64_t ns = period_ns();
  const Frame f{sent_++, word(kOutputWidth), word(kOutputHeight),
                word(kLineLength) * 1000000000ull / kPixelClockHz};
  next_ = clock_.schedule_after(clock_.us_to_ticks(std::max<uint64_t>(ns / 1000, 1)), [this] { send(); });
  if (on_frame_) on_frame_(f);
}

}  // namespace sim
