#include "sim/devices/bmp284_chip.h"

namespace sim {

Bmp284Chip::Bmp284Chip() {
  set_reg(128, 228);
  set_reg(129, 40);
  uint8_t r = kTrimRegister;
  for (int16_t w : kDefaultTrim) {
    set_reg(r++, uint8_t(uint16_t(w) & 0xFF));
    set_reg(r++, uint8_t(uint16_t(w) >> 8));
  }
  set_reg(r, uint8_t(kDefaultP10));
}

void Bmp284Chip::set_readings(uint32_t adc_pressure, uint32_t adc_temperature) {
  adc_p_ = adc_pressure & 0xFFFFF;
  adc_t_ = adc_temperature & 0xFFFFF;
}

std::vector<uint8_t> Bmp284Chip::read_source() {
  const auto& b = bus();
  if (b.size() < 2 || b[1] != kDataRegister) return SmbusRegisterFile::read_source();
  ++samples_read_;
  auto pack = [](uint32_t v) {
    return std::array<uint8_t, 3>{uint8_t((v & 0xF) << 4), uint8_t(v >> 4), uint8_t(v >> 12)};
  };
  auto p = pack(adc_p_), t = pack(adc_t_);
  return {p[0], p[1], p[2], t[0], t[1], t[2]};
}

}  // namespace sim
