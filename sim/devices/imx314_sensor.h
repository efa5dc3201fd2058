// The IMX314 as its driver sees it at 0x10: a 16-bit register file, its
// identity 03 14 at 0x0000, the die's identity at 0xD400 (03 14 on an ES2
// die), the revision at 0x0008, the fab code at 0x1007 (16 ES1, 22 ES2)
// and the chip version at 0x0002, and a 2176-byte NVM read through a
// 64-byte window (0x3204-0x3243) onto the page 0x3202 selects once 0x3200
// has been written 1.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/isp_smbus_master.h"

namespace sim {

class Imx314Sensor : public SmbusRegisterFile16 {
 public:
  static constexpr uint8_t kAddress = 0x10;
  static constexpr uint16_t kNvmEnable = 0x3200, kNvmPage = 0x3202, kNvmWindow = 0x3204;
  static constexpr uint32_t kNvmBytes = 2176, kPageBytes = 64;

  Imx314Sensor();
  // The clock is the rig's; the part keeps no time of its own.
  explicit Imx314Sensor(Clock&) : Imx314Sensor() {}
  void set_powered(bool on) { powered_ = on; }
  void set_identity(uint8_t high, uint8_t low);
  void set_die(uint8_t high, uint8_t low);
  // Revision (0x0008's low nibble), fab code (0x1007) and chip version.
  void set_revision(uint8_t revision, uint8_t fab, uint8_t chip_version);
  // The module image (at most 2176 bytes, the rest 0).
  void set_nvm(const std::vector<uint8_t>& image);
  // Pages selected so far, in order.
  const std::vector<uint8_t>& pages_selected() const { return pages_; }
  size_t transfers() const { return transfers_; }
  uint32_t word(uint16_t r) const { return uint32_t{reg(r)} << 8 | reg(static_cast<uint16_t>(r + 1)); }

  bool start(uint8_t address_byte) override;

 private:
  bool powered_ = true;
  bool enabled_ = false;
  size_t transfers_ = 0;
  std::vector<uint8_t> nvm_ = std::vector<uint8_t>(kNvmBytes, 0);
  std::vector<uint8_t> pages_;
};

}  // namespace sim
