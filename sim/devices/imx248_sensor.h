// The IMX248 as its driver sees it at 0x36: a 16-bit register file that
// answers only while powered, its identity 02 48 at 0x0000, streaming while
// 0x0100 is 1, two register contexts (0x0150), and a temperature sensor: a
// 1 written to 0x0140 starts a conversion whose busy bit (0x0140 bit 0)
// clears after two reads, the result at 0x0141 (bit 7 valid).
#pragma once
#include <cstdint>
#include <functional>

#include "sim/core/clock.h"
#include "sim/devices/isp_smbus_master.h"

namespace sim {

class Imx248Sensor : public SmbusRegisterFile16 {
 public:
  static constexpr uint8_t kAddress = 0x36;
  static constexpr uint16_t kModeSelect = 0x0100, kTempControl = 0x0140, kTempResult = 0x0141;

  // The clock is the rig's; the part keeps no time of its own.
  explicit Imx248Sensor(Clock&) : Imx248Sensor() {}
  Imx248Sensor();
  void set_powered(bool on) { powered_ = on; }
  bool powered() const { return powered_; }
  void set_identity(uint8_t high, uint8_t low);
  // The result byte a conversion gives (bit 7 valid, bits 0-6 degrees).
  void set_temperature(uint8_t result) { temperature_ = result; }
  // A conversion that never ends (the busy bit stays).
  void set_temperature_stuck(bool stuck) { stuck_ = stuck; }
  bool streaming() const { return reg(kModeSelect) == 1; }
  void set_on_stream(std::function<void(bool)> fn) { on_stream_ = std::move(fn); }
  uint32_t word(uint16_t r) const { return uint32_t{reg(r)} << 8 | reg(static_cast<uint16_t>(r + 1)); }
  size_t transfers() const { return transfers_; }

  bool start(uint8_t address_byte) override;

 private:
  bool powered_ = false;
  bool stuck_ = false;
  uint8_t temperature_ = 0x99;
  unsigned busy_reads_ = 0;
  size_t transfers_ = 0;
  std::function<void(bool)> on_stream_;
};

}  // namespace sim
