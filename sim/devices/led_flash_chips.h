// The LED flash chips on a strobe bus, written from their register tables:
//   Lm3566Chip  0x63 (a second at 0x67): revision at 0x0C; 0x01 reads 0x80
//               until initialised; fault flags 0x0A-0x0B, cleared by
//               reading them; torch codes 0x05-0x06, flash codes 0x03-0x04.
//   Lm3567Chip  0x65: identity at 0x1B; 0x00 reads 0x80 until initialised
//               (0x7A); enables 0x01, flash codes 0x05-0x08, torch codes
//               0x09-0x0C, fault flags 0x14-0x16.
// Each tells its LED currents (mA, from the chips' code formulas) when
// they change.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "sim/devices/camera_power_chips.h"

namespace sim {

class LedFlashChip : public PowerChip8 {
 public:
  // Told "<name>: torch|flash C mA cool, W mA warm" when the lit currents change.
  void set_on_currents(std::function<void(const std::string&)> fn) { on_currents_ = std::move(fn); }
  const std::string& last_currents() const { return last_; }

 protected:
  void report(const std::string& text);

 private:
  std::function<void(const std::string&)> on_currents_;
  std::string last_;
};

class Lm3566Chip : public LedFlashChip {
 public:
  static constexpr uint8_t kAddress = 0x63, kAddress2 = 0x67;
  explicit Lm3566Chip(const char* name, uint8_t revision = 3);
  void set_faults(uint8_t flags1, uint8_t flags2);

 protected:
  std::vector<uint8_t> read_source() override;
  void store(const std::vector<uint8_t>& written, bool transfer_ends) override;

 private:
  std::string name_;
};

class Lm3567Chip : public LedFlashChip {
 public:
  static constexpr uint8_t kAddress = 0x65;
  Lm3567Chip();
  void set_faults(uint8_t flags1, uint8_t flags2, uint8_t flags3);

 protected:
  void store(const std::vector<uint8_t>& written, bool transfer_ends) override;
};

}  // namespace sim
