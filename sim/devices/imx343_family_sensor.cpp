#include "sim/devices/imx343_family_sensor.h"

namespace sim {

using namespace imx343;

Imx343FamilySensor::Imx343FamilySensor(Clock& clock, const Part& part)
    : part_(part), frames_(clock, *this, {kFrameLength, kLineLength, kFrameCount}, part.pixel_clock_hz) {
  set_reg(kIdentity, 0x03);
  set_reg(kIdentity + 1, part.letter);
  set_reg(kChipVersion, part.chip_version);
  set_reg(kRevision, part.revision);
  set_on_write([this](uint16_t r, uint8_t v) { written(r, v); });
}

void Imx343FamilySensor::set_powered(bool on) {
  powered_ = on;
  if (!on) frames_.stop();
}

void Imx343FamilySensor::written(uint16_t r, uint8_t v) {
  log_.emplace_back(r, v);
  const uint16_t select = (part_.revision & 0x0F) < 2 ? kEs1ModeSelect : kModeSelect;
  if (r == select) (v & 1) ? frames_.start() : frames_.stop();
  // A stop always goes through 0x0100, whichever register started.
  if (r == kModeSelect && !(v & 1)) frames_.stop();
}

}  // namespace sim
