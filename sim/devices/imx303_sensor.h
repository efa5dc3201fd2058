// The IMX303 as its driver sees it at 0x10: a 16-bit register file, its
// identity 03 03 at 0x0000, the revision at 0x0008 and the chip version
// at 0x0002, the output-swing patch's ready flag at 0xAA33 (set), and a
// temperature byte at 0x0129.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/isp_smbus_master.h"

namespace sim {

class Imx303Sensor : public SmbusRegisterFile16 {
 public:
  static constexpr uint8_t kAddress = 0x10;

  Imx303Sensor();
  // The clock is the rig's; the part keeps no time of its own.
  explicit Imx303Sensor(Clock&) : Imx303Sensor() {}
  void set_powered(bool on) { powered_ = on; }
  void set_identity(uint8_t high, uint8_t low);
  void set_revision(uint8_t revision, uint8_t chip_version);
  size_t transfers() const { return transfers_; }
  uint32_t word(uint16_t r) const { return uint32_t{reg(r)} << 8 | reg(static_cast<uint16_t>(r + 1)); }
  uint32_t triple(uint16_t r) const { return uint32_t{reg(r)} << 16 | word(static_cast<uint16_t>(r + 1)); }
  // Bytes written to one register since the last clear.
  size_t writes_to(uint16_t r) const;
  void clear_writes() { log_.clear(); }

  bool start(uint8_t address_byte) override;

 private:
  bool powered_ = true;
  size_t transfers_ = 0;
  std::vector<uint16_t> log_;
};

}  // namespace sim
