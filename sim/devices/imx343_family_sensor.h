// A part of the IMX343 family as its driver sees it over the control bus: a
// 16-bit register file that answers only while the module's shutdown line
// is high, with the part's record: its identity bytes at 0x0000 (03 and
// the family letter), the chip version at 0x0002 and the revision at
// 0x0008 (below 2 an ES1 part, which streams by 0x71C3 = 1; later ones by
// 0x0100 = 1). Frames are timed from the frame length (0x0155, 3 bytes)
// and line length (0x015A, 2 bytes) at the part's pixel clock, counted at
// 0x0018. Its AUX master at 0x05E0 reaches the receiver's DPCD once the
// start list (0x0500 = 1, then 0x0510 = 1) brought the link up (0x05E8
// reads 1); after the training list (0x052C = 0x11) the lane status reads
// 0x77 and the result at 0x05C4 'M'. A write's status lands at 0xB184.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/isp_smbus_master.h"
#include "sim/devices/register_write_log.h"
#include "sim/devices/sensor_frame_timer.h"

namespace sim {

namespace imx343 {
inline constexpr uint16_t kIdentity = 0x0000, kChipVersion = 0x0002, kRevision = 0x0008;
inline constexpr uint16_t kModeSelect = 0x0100, kEs1ModeSelect = 0x71C3;
inline constexpr uint16_t kFrameCount = 0x0018, kFrameLength = 0x0155, kLineLength = 0x015A;
inline constexpr uint32_t kPixelClockHz = 801600000u;
}  // namespace imx343

class Imx343FamilySensor : public SmbusRegisterFile16 {
 public:
  struct Part {
    uint8_t letter;     // the identity's second byte: 0x43, 0x53, 0x56 ...
    uint8_t revision;   // 0x0008's low four bits
    uint8_t chip_version;
    uint32_t pixel_clock_hz;
  };
  static constexpr Part kImx343Es2{0x43, 2, 0x20, imx343::kPixelClockHz};

  explicit Imx343FamilySensor(Clock& clock, const Part& part = kImx343Es2);

  void set_powered(bool on);
  bool powered() const { return powered_; }
  bool streaming() const { return frames_.running(); }
  const std::vector<SensorFrameTimer::Frame>& frames() const { return frames_.frames(); }
  uint64_t period_ns() const { return frames_.period_ns(); }
  uint32_t word(uint16_t r) const { return uint32_t{reg(r)} << 8 | reg(static_cast<uint16_t>(r + 1)); }
  uint32_t triple(uint16_t r) const { return uint32_t{reg(r)} << 16 | word(static_cast<uint16_t>(r + 1)); }
  std::vector<uint8_t> written_to(uint16_t r) const { return writes_to(log_, r); }
  size_t bytes_written() const { return log_.size(); }

  // The receiver's DPCD as the AUX master reads it (by default the lane
  // status of a trained link), and where its writes go.
  void set_dpcd(std::function<uint8_t(uint32_t)> fn) { dpcd_ = std::move(fn); }
  void set_dpcd_write(std::function<void(uint32_t, uint8_t)> fn) { dpcd_write_ = std::move(fn); }
  size_t aux_requests() const { return aux_requests_; }
  bool link_trained() const { return trained_; }

  bool start(uint8_t address_byte) override { return powered_ && SmbusRegisterFile16::start(address_byte); }

 private:
  void written(uint16_t r, uint8_t v);
  void aux_write(uint8_t v);

  Part part_;
  bool powered_ = false, trained_ = false;
  size_t aux_requests_ = 0;
  std::function<uint8_t(uint32_t)> dpcd_;
  std::function<void(uint32_t, uint8_t)> dpcd_write_;
  RegisterWrites log_;
  SensorFrameTimer frames_;
};

}  // namespace sim
