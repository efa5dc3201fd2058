// The IMX405 as the driver sees it over its control bus at 0x10: a 16-bit
// register file that answers only while the module's shutdown line is
// high, with the part's identity (04 05) and revision (0x0008: 2 for an
// ES2 part, 1 for ES1), frames timed from its frame-length (0x0155, 3 bytes of lines)
// and line-length (0x015A, pixel clocks) registers at 1.02 GHz while 0x0100
// is 1, counted at 0x0018, and the temperature latched into 0x012A by
// 0x0129.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/imx405_regs.h"
#include "sim/devices/isp_smbus_master.h"

namespace sim {

class Imx405Sensor : public SmbusRegisterFile16 {
 public:
  struct Frame {
    uint32_t number;
    uint32_t frame_lines, line_pixels;
    uint64_t period_ns;
  };

  explicit Imx405Sensor(Clock& clock);
  ~Imx405Sensor() override;

  void set_powered(bool on);
  bool powered() const { return powered_; }
  void set_identity(uint8_t high, uint8_t low);
  void set_revision(uint8_t revision) { set_reg(imx405::kRevision, revision); }
  void set_temperature_raw(uint16_t raw) { temp_raw_ = raw; }
  // The receiver's DPCD as the AUX window reads it; by default the lane
  // status of a trained link (0x77 at 0x202 once the part trained).
  void set_dpcd(std::function<uint8_t(uint32_t)> fn) { dpcd_ = std::move(fn); }
  // The training start list (0x0500, then 0x0510 = 1 after 0x052C = 0x21)
  // with the link powered (0xD640 = 0) trains the link: state 0x4D, no
  // error; a lane that never locks leaves state 0x4C and the lanes at 0.
  void set_lane_never_locks(bool on) { lane_stuck_ = on; }
  bool link_trained() const { return trained_; }
  // The module's 6144-byte NVM (the rest 0), read a 64-byte page at a time:
  // 0x3202 the page, 0x3200 = 1 copies it into 0x3204-0x3243 and sets the
  // status 0x3201.
  void set_nvm(const std::vector<uint8_t>& image);
  size_t page_reads() const { return page_reads_; }

  bool streaming() const { return streaming_; }
  const std::vector<Frame>& frames() const { return frames_; }
  uint32_t word(uint16_t r) const { return uint32_t{reg(r)} << 8 | reg(static_cast<uint16_t>(r + 1)); }
  uint32_t triple(uint16_t r) const { return uint32_t{reg(r)} << 16 | word(static_cast<uint16_t>(r + 1)); }
  uint64_t period_ns() const;
  // Bytes written to one register over the bus, in order.
  std::vector<uint8_t> written_to(uint16_t r) const;
  size_t bytes_written() const { return log_.size(); }

  bool start(uint8_t address_byte) override;

 private:
  void written(uint16_t r, uint8_t v);
  void aux_request(uint8_t v);
  void begin_frames();
  void end_frames();
  void frame();

  Clock& clock_;
  bool powered_ = false, streaming_ = false, trained_ = false, lane_stuck_ = false;
  std::function<uint8_t(uint32_t)> dpcd_;
  std::vector<uint8_t> nvm_ = std::vector<uint8_t>(6144, 0);
  size_t page_reads_ = 0;
  uint16_t temp_raw_ = 0x0400;
  std::vector<Frame> frames_;
  std::vector<std::pair<uint16_t, uint8_t>> log_;
  Clock::EventId next_{};
  uint32_t count_ = 0;
};

}  // namespace sim
