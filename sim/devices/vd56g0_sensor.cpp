#include "sim/devices/vd56g0_sensor.h"

namespace sim {

namespace {
constexpr uint16_t kSystemStatus = 0x00A7, kBootHigh = 0x00A8, kBootLow = 0x00A9, kKeyStatus = 0x00B8,
                   kTempStart = 0x0101, kTemperature = 0x00B0, kCertWindow = 0x0900;
}  // namespace

Vd56g0Sensor::Vd56g0Sensor() {
  set_identity(0x5060, 0x0B, 0x00);
  set_reg(kSystemStatus, 1);
  set_reg(kState, kNotClocked);
  set_on_write([this](uint16_t r, uint8_t v) {
    if (r == kBootCmd) boot_command(v);
    if (r == kStreamCmd) stream_command(v);
    if (r == kTempStart && v == 2) {
      set_reg(kTemperature, static_cast<uint8_t>(temperature_ >> 8));
      set_reg(kTemperature + 1, static_cast<uint8_t>(temperature_));
    }
  });
  set_on_read([this](uint16_t r, uint8_t& value) {
    if (r != 0x00B2) return false;
    value = !nvm_stuck_ && state() >= kStandby && state() != kHalted ? 4 : 0;
    return true;
  });
}

void Vd56g0Sensor::set_nvm(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n && i < 1024; ++i) set_reg(static_cast<uint16_t>(0x0310 + i), bytes[i]);
}

void Vd56g0Sensor::set_identity(uint16_t device, uint8_t major, uint8_t minor) {
  set_reg(0x0000, static_cast<uint8_t>(device >> 8));
  set_reg(0x0001, static_cast<uint8_t>(device));
  set_reg(0x0002, major);
  set_reg(0x0003, minor);
}

void Vd56g0Sensor::set_provisioned(bool on) {
  set_reg(kSystemStatus, static_cast<uint8_t>(on ? (reg(kSystemStatus) | 8) : (reg(kSystemStatus) & ~8)));
}

unsigned Vd56g0Sensor::boot_commands(uint8_t value) const { return commands_[value]; }

void Vd56g0Sensor::boot_command(uint8_t v) {
  ++commands_[v];
  const uint8_t s = state();
  switch (v) {
    case 0x01:
      if (s < kClocked) set_state(kClocked);
      break;
    case 0x04:
      certificate_ = reg(kCertWindow) == 0x30 && reg(kCertWindow + 1) == 0x81;
      if (certificate_) set_reg(kBootLow, reg(kBootLow) | 0x02);
      break;
    case 0x08:
      patch_ = certificate_;
      if (patch_) {
        set_reg(kBootHigh, reg(kBootHigh) | 0x7B);
        set_reg(kBootLow, reg(kBootLow) | 0x7E);
      }
      break;
    case 0x10:
      key_started_ = true;
      break;
    case 0x20:
      if (key_started_) set_reg(kKeyStatus, reg(kKeyStatus) | 0x04);
      break;
    case 0x40:
      set_reg(kKeyStatus, reg(kKeyStatus) | 0x10);
      set_reg(kBootLow, reg(kBootLow) | 0x10);
      break;
    case 0x80:
      if (patch_ && s == kClocked) set_state(kStandby);
      break;
    default:
      break;
  }
}

void Vd56g0Sensor::stream_command(uint8_t v) {
  const uint8_t s = state();
  if (v == 0x10) {
    set_reg(kStreamCmd, nonce_stuck_ ? 0x10 : 0x00);
    return;
  }
  if ((v == 2 || v == 4) && s == kStandby) {
    set_state(kStreaming);
    authenticated_ = v == 4;
    ++starts_;
    if (on_stream_) on_stream_(true);
  } else if (v == 1 && s == kStreaming) {
    set_state(kStandby);
    if (on_stream_) on_stream_(false);
  }
}

bool Vd56g0Sensor::start(uint8_t address_byte) {
  if (!powered_) return false;
  ++transfers_;
  return SmbusRegisterFile16::start(address_byte);
}

}  // namespace sim
