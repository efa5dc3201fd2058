// The OV7739 as its driver sees it at 0x3C: a 16-bit register file with
// its identity 77 39 at 0x300A, the 16-byte OTP copied into 0x3D00-0x3D0F
// when 0x3D10 goes from 0 to 1, and streaming while 0x3008 is 0x02 after
// 0x3000 = 0x20 (0x42 standby, 0x82 reset). A frame takes its frame length
// (0x380E) of line lengths (0x380C) at the pixel clock, the 230.84 MHz PLL
// over the divisor at 0x3011.
#pragma once
#include <array>
#include <cstdint>
#include <functional>

#include "sim/devices/isp_smbus_master.h"

namespace sim {

class Ov7739Sensor : public SmbusRegisterFile16 {
public:
    static constexpr uint8_t kAddress = 0x3C;

    Ov7739Sensor();
    void set_otp(const std::array<uint8_t, 16>& otp) { otp_ = otp; }
    bool streaming() const { return streaming_; }
    unsigned otp_loads() const { return loads_; }
    // Told when the part starts and stops streaming (its CSI-2 frames).
    void set_on_stream(std::function<void(bool)> fn) { on_stream_ = std::move(fn); }
    uint32_t word(uint16_t r) const { return uint32_t{reg(r)} << 8 | reg(static_cast<uint16_t>(r + 1)); }
    static constexpr uint16_t kClockDivisor = 0x3011, kLineLength = 0x380C, kFrameLength = 0x380E;
    static constexpr uint64_t kPllHz = 230840000;
    uint64_t pixel_clock_hz() const { return reg(kClockDivisor) ? kPllHz / reg(kClockDivisor) : 0; }
    // A frame's time; 0 while its lengths or clock are unset.
    uint64_t period_ns() const;

private:
    std::array<uint8_t, 16> otp_{};
    void stream(bool on);
    std::function<void(bool)> on_stream_;
    bool streaming_ = false;
    uint8_t load_ = 0;
    unsigned loads_ = 0;
};

}  // namespace sim
