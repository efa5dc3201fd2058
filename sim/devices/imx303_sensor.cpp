#include "sim/devices/imx303_sensor.h"

#include <algorithm>

namespace sim {

Imx303Sensor::Imx303Sensor() {
  set_identity(0x03, 0x03);
  set_revision(2, 0x20);
  set_reg(0xAA33, 1);
  set_on_write([this](uint16_t r, uint8_t) { log_.push_back(r); });
}

void Imx303Sensor::set_identity(uint8_t high, uint8_t low) {
  set_reg(0x0000, high);
  set_reg(0x0001, low);
}

void Imx303Sensor::set_revision(uint8_t revision, uint8_t chip_version) {
  set_reg(0x0008, revision);
  set_reg(0x0002, chip_version);
}

size_t Imx303Sensor::writes_to(uint16_t r) const { return static_cast<size_t>(std::count(log_.begin(), log_.end(), r)); }

bool Imx303Sensor::start(uint8_t address_byte) {
  if (!powered_) return false;
  ++transfers_;
  return SmbusRegisterFile16::start(address_byte);
}

}  // namespace sim
