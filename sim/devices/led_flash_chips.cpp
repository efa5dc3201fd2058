#include "sim/devices/led_flash_chips.h"

#include <cstdio>

namespace sim {

namespace {
unsigned ma(double slope, double offset, uint8_t code) { return static_cast<unsigned>(code * slope + offset + 0.5); }
}  // namespace

void LedFlashChip::report(const std::string& text) {
  if (text == last_) return;
  last_ = text;
  if (on_currents_) on_currents_(text);
}

// ---- LM3566

Lm3566Chip::Lm3566Chip(const char* name, uint8_t revision) : name_(name) {
  set_reg(0x0C, revision);
  set_reg(0x01, 0x80);
}

void Lm3566Chip::set_faults(uint8_t flags1, uint8_t flags2) {
  set_reg(0x0A, flags1);
  set_reg(0x0B, flags2);
}

std::vector<uint8_t> Lm3566Chip::read_source() {
  std::vector<uint8_t> out = PowerChip8::read_source();
  if (command() == 0x0A || command() == 0x0B) set_faults(0, 0);  // reading clears them
  return out;
}

void Lm3566Chip::store(const std::vector<uint8_t>& written, bool transfer_ends) {
  PowerChip8::store(written, transfer_ends);
  const uint8_t mode = reg(0x01);
  char text[96];
  if ((mode & 0xF8) == 0x08 || (mode & 0xF8) == 0x18) {  // torch
    std::snprintf(text, sizeof text, "%s: torch %u mA cool, %u mA warm", name_.c_str(),
                  mode & 1 ? ma(1.4, 0.977, reg(0x05) & 0x7F) : 0, mode & 2 ? ma(1.4, 0.977, reg(0x06) & 0x7F) : 0);
  } else if ((mode & 0xA0) == 0xA0 && (mode & 3)) {  // main flash
    std::snprintf(text, sizeof text, "%s: flash %u mA cool, %u mA warm", name_.c_str(),
                  mode & 1 ? ma(11.725, 10.9, reg(0x03) & 0x7F) : 0, mode & 2 ? ma(11.725, 10.9, reg(0x04) & 0x7F) : 0);
  } else {
    std::snprintf(text, sizeof text, "%s: off", name_.c_str());
  }
  report(text);
}

// ---- LM3567

Lm3567Chip::Lm3567Chip() {
  set_reg(0x1B, 0x01);
  set_reg(0x00, 0x80);
}

void Lm3567Chip::set_faults(uint8_t flags1, uint8_t flags2, uint8_t flags3) {
  set_reg(0x14, flags1);
  set_reg(0x15, flags2);
  set_reg(0x16, flags3);
}

void Lm3567Chip::store(const std::vector<uint8_t>& written, bool transfer_ends) {
  PowerChip8::store(written, transfer_ends);
  const uint8_t en = reg(0x01);
  char text[96];
  const bool cool = en & 0x03, warm = en & 0x0C;
  if ((en & 0x0F) && reg(0x02) == 0xAA) {
    std::snprintf(text, sizeof text, "LM3567: torch %u mA cool, %u mA warm",
                  cool ? 2 * ma(1.41, 0.525, reg(0x09)) : 0, warm ? 2 * ma(1.41, 0.525, reg(0x0B)) : 0);
  } else if ((en & 0x0F) && reg(0x02) == 0xFF) {
    std::snprintf(text, sizeof text, "LM3567: flash %u mA cool, %u mA warm",
                  cool ? 2 * ma(7.8, 7.325, reg(0x05)) : 0, warm ? 2 * ma(7.8, 7.325, reg(0x07)) : 0);
  } else {
    std::snprintf(text, sizeof text, "LM3567: off");
  }
  report(text);
}

}  // namespace sim
