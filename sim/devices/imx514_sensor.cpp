#include "sim/devices/imx514_sensor.h"

namespace sim {

using namespace imx514;

Imx514Sensor::Imx514Sensor(Clock&) {
  set_identity({0x05, 0x14, 0, 0, 0, 0, 0, 0});
  set_fuses(4, 0x09, 0x00);
  set_temperature_raw(0x0400);
  set_on_write([this](uint16_t r, uint8_t v) { written(r, v); });
  set_on_read([this](uint16_t r, uint8_t& v) {
    if (r < kUniqueId || r >= kUniqueId + uid_.size()) return false;
    v = clock_running_ ? uid_[r - kUniqueId] : 0;
    return true;
  });
}

void Imx514Sensor::set_powered(bool on) {
  if (powered_ && !on) {
    streaming_ = clock_running_ = false;
    set_reg(kModeSelect, 0);
  }
  powered_ = on;
}

void Imx514Sensor::set_identity(const std::array<uint8_t, 8>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) set_reg(static_cast<uint16_t>(kIdentity + i), bytes[i]);
}

void Imx514Sensor::set_fuses(uint8_t fuse, uint8_t frev0, uint8_t frev1) {
  set_reg(kFuseType, fuse);
  set_reg(kFrev0, frev0);
  set_reg(kFrev1, frev1);
}

void Imx514Sensor::set_temperature_raw(uint16_t raw) {
  set_reg(kTemperature, static_cast<uint8_t>(raw >> 8));
  set_reg(static_cast<uint16_t>(kTemperature + 1), static_cast<uint8_t>(raw));
}

bool Imx514Sensor::start(uint8_t address_byte) {
  if (!powered_) return false;
  return SmbusRegisterFile16::start(address_byte);
}

std::vector<uint8_t> Imx514Sensor::written_to(uint16_t r) const {
  std::vector<uint8_t> out;
  for (const auto& [reg, value] : log_)
    if (reg == r) out.push_back(value);
  return out;
}

void Imx514Sensor::written(uint16_t r, uint8_t v) {
  log_.emplace_back(r, v);
  if (r == kModeSelect) streaming_ = (v & 1) != 0;
  // The clock starts once its rate (12 MHz) and both apply bits are in.
  if (r == kClockStart && v == 1)
    clock_running_ = reg(kClockFreq) == 0x0C && reg(kClockFreqLow) == 0 && reg(kClockApply) == 1;
}

}  // namespace sim
