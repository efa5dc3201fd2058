// The structured-light projector's controller at 0x55, as its register
// map gives it (one-byte registers): identity 0x00-0x02 (00 B6 10), device
// state 0x07 (0x38, active, while armed; 0x10 idle), strobe count 0x08 (advances
// by 4 a firing), pulse counters 0x12-0x14 (low six bits, one a firing),
// the temperature samples (three 10-bit samples packed in four bytes: the
// NTC's at 0x0E in the order standby, idle, active; the die's at 0x03 in
// the order active, standby, idle), the test-mode pin
// register 0x20, arming 0x2E (0x69 fires), the interrupt status 0x7C-0x84
// (each cleared once a read starts at it),
// and the OTP shadow 0xB0-0xFF. Temperatures are set in degrees C: the NTC
// is a 10 kOhm, B 3400 K thermistor in the chip's divider; the die sensor
// reads 709 at 27 C and falls 2.4213 counts a degree.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "sim/devices/camera_power_chips.h"

namespace sim {

class VozidiProjector : public PowerChip8 {
public:
    static constexpr uint8_t kAddress = 0x55;
    static constexpr uint8_t kArm = 0x2E, kArmValue = 0x69;

    VozidiProjector();
    void set_identity(uint8_t b0, uint8_t b1, uint8_t b2);
    void set_otp(const std::array<uint8_t, 80>& bytes);
    // -999 or below: no reading (a 0 sample).
    void set_ntc(double standby, double idle, double active);
    void set_die(double standby, double idle, double active);
    void set_test_pin(uint8_t value) { set_reg(0x20, value); }
    void set_status(unsigned index, uint8_t value);  // 0-4: 0x7C, 0x7E, 0x80, 0x82, 0x84
    bool armed() const { return reg(kArm) == kArmValue; }
    unsigned firings() const { return firings_; }
    // Bytes stored to `r` over the bus, in order.
    std::vector<uint8_t> writes_to(uint8_t r) const { return stored(r); }

protected:
    uint8_t filter(uint8_t r, uint8_t value) override;
    std::vector<uint8_t> read_source() override;

private:
    static uint16_t ntc_sample(double t);
    static uint16_t die_sample(double t);
    void pack(uint8_t at, uint16_t s0, uint16_t s1, uint16_t s2);

    unsigned firings_ = 0;
};

}  // namespace sim
