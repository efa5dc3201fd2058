// The IMX303 as its driver sees it at 0x10: a 16-bit register file, its
// identity 03 03 at 0x0000, the revision at 0x0008 and the chip version
// at 0x0002, the output-swing patch's ready flag at 0xAA33 (set), a
// temperature byte at 0x0129, and the AUX bridge onto the receiver's
// configuration data: the address at 0xB180-0xB182, a request at 0xB183
// (bit 7 start, bit 6 write, bits 0-3 length - 1), the status at 0xB184
// (1 done), the ready flag at 0xB188 and the data at 0xB190. The link
// trains once the transmitter is on (0x0500 and 0x0510 both 1 after
// 0xD540 = 0): the lane status (0x202) reads 0x77 and 0x05C4-0x05C7 the
// training result 'M', -, 2, 0.
#pragma once
#include <cstdint>
#include <map>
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

  // The module image (4096 bytes, the rest 0): 0x3200 = 1 loads the page
  // 0x3202 selects into 0x3204-0x3243 and sets 0x3201 bit 0.
  void set_nvm(const std::vector<uint8_t>& image);
  const std::vector<uint8_t>& pages_loaded() const { return pages_; }
  // The receiver's configuration data as the bridge reaches it.
  uint8_t dpcd(uint32_t address) const;
  void set_dpcd(uint32_t address, uint8_t value) { dpcd_[address] = value; }
  // A bridge whose ready flag never comes back after a request.
  void set_bridge_stuck(bool stuck) { stuck_ = stuck; }
  bool trained() const { return trained_; }

  bool start(uint8_t address_byte) override;

 private:
  void request(uint8_t value);
  void transmitter();

  std::map<uint32_t, uint8_t> dpcd_;
  std::vector<uint8_t> nvm_ = std::vector<uint8_t>(4096, 0);
  std::vector<uint8_t> pages_;
  bool stuck_ = false;
  bool trained_ = false;
  bool powered_ = true;
  size_t transfers_ = 0;
  std::vector<uint16_t> log_;
};

}  // namespace sim
