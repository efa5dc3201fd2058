#include "sim/devices/imx343_family_sensor.h"

#include "sim/devices/lpdp_aux_window.h"

namespace sim {

using namespace imx343;

Imx343FamilySensor::Imx343FamilySensor(Clock& clock, const Part& part)
    : part_(part), frames_(clock, *this, {kFrameLength, kLineLength, kFrameCount}, part.pixel_clock_hz) {
  set_reg(kIdentity, 0x03);
  set_reg(kIdentity + 1, part.letter);
  set_reg(kChipVersion, part.chip_version);
  set_reg(kRevision, part.revision);
  set_on_write([this](uint16_t r, uint8_t v) { written(r, v); });
  dpcd_ = [this](uint32_t address) -> uint8_t { return address == 0x00202 && trained_ ? 0x77 : 0; };
}

void Imx343FamilySensor::set_powered(bool on) {
  powered_ = on;
  if (on) return;
  frames_.stop();
  trained_ = false;
  set_reg(lpdp_aux::kReady, 0);
}

void Imx343FamilySensor::written(uint16_t r, uint8_t v) {
  log_.emplace_back(r, v);
  const uint16_t select = (part_.revision & 0x0F) < 2 ? kEs1ModeSelect : kModeSelect;
  if (r == select) (v & 1) ? frames_.start() : frames_.stop();
  // A stop always goes through 0x0100, whichever register started.
  if (r == kModeSelect && !(v & 1)) frames_.stop();
  if (r == 0x0510 && v == 1 && reg(0x0500) == 1) {
    set_reg(lpdp_aux::kReady, 1);
    trained_ = reg(0x052C) == 0x11;
    set_reg(0x05C4, trained_ ? 'M' : 'L');
  }
  if (r == lpdp_aux::kRequest) {
    ++aux_requests_;
    if ((v & 0xC0) == 0x80) lpdp_aux::answer(*this, v, dpcd_);
    if ((v & 0xC0) == 0xC0) aux_write(v);
  }
}

// A write's bytes go from the data window into the DPCD.
void Imx343FamilySensor::aux_write(uint8_t v) {
  const bool ready = reg(lpdp_aux::kReady) != 0;
  if (ready && dpcd_write_) {
    const uint32_t address = uint32_t{reg(0x05E0)} << 16 | uint32_t{reg(0x05E1)} << 8 | reg(0x05E2);
    for (unsigned i = 0; i <= (v & 0x0Fu); ++i) dpcd_write_(address + i, reg(static_cast<uint16_t>(lpdp_aux::kData + i)));
  }
  set_reg(0xB184, ready ? 1 : 2);
}

}  // namespace sim
