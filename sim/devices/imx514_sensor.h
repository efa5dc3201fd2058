// The IMX514 as the driver sees it over its control bus at 0x10: a 16-bit
// register file that answers only while the module's shutdown line is
// high, with the part's eight identity bytes at 0xFFC7 (05 14 ...), its
// fuse type at 0x1303 and reference bytes at 0xFFC9 and 0xFFCE, and its
// 16-byte unique id at 0x1310, which reads zeros until the clock list
// (0x1210 = 0x0C, 0x1211 = 0, 0x1103 = 1, 0x1113 = 1) has started the
// part's clock. Its temperature reads at 0x012E (two bytes); 0x0100 = 1
// streams.
#pragma once
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/isp_smbus_master.h"

namespace sim {

namespace imx514 {
inline constexpr uint8_t kAddress = 0x10;
inline constexpr uint16_t kIdentity = 0xFFC7;
inline constexpr uint16_t kFuseType = 0x1303;
inline constexpr uint16_t kFrev0 = 0xFFC9, kFrev1 = 0xFFCE;
inline constexpr uint16_t kUniqueId = 0x1310;
inline constexpr uint16_t kModeSelect = 0x0100;
inline constexpr uint16_t kTemperature = 0x012E;
inline constexpr uint16_t kClockFreq = 0x1210, kClockFreqLow = 0x1211, kClockApply = 0x1103, kClockStart = 0x1113;
}  // namespace imx514

class Imx514Sensor : public SmbusRegisterFile16 {
 public:
  explicit Imx514Sensor(Clock&);

  void set_powered(bool on);
  bool powered() const { return powered_; }
  void set_identity(const std::array<uint8_t, 8>& bytes);
  void set_fuses(uint8_t fuse, uint8_t frev0, uint8_t frev1);
  // A provisioned part has an id that is not all zero.
  void set_unique_id(const std::array<uint8_t, 16>& id) { uid_ = id; }
  void set_temperature_raw(uint16_t raw);
  bool clock_running() const { return clock_running_; }
  bool streaming() const { return streaming_; }
  // Bytes written to one register over the bus, in order.
  std::vector<uint8_t> written_to(uint16_t r) const;
  const std::vector<std::pair<uint16_t, uint8_t>>& log() const { return log_; }
  uint32_t word(uint16_t r) const { return uint32_t{reg(r)} << 8 | reg(static_cast<uint16_t>(r + 1)); }

  bool start(uint8_t address_byte) override;

 private:
  void written(uint16_t r, uint8_t v);

  bool powered_ = false, streaming_ = false, clock_running_ = false;
  std::array<uint8_t, 16> uid_{};
  std::vector<std::pair<uint16_t, uint8_t>> log_;
};

}  // namespace sim
