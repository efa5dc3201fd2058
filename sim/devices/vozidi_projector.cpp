/*
 * Serves a one-byte register map out of the store inherited from PowerChip8. The setters turn test
 * inputs, such as temperatures in degrees C, into register bytes. Two overrides add behaviour to
 * bus traffic: filter() acts on arming writes, and read_source() clears a status register once it
 * has been read.
 */
#include "sim/devices/vozidi_projector.h"

#include <algorithm>
#include <cmath>

namespace sim {

VozidiProjector::VozidiProjector() {
    set_identity(0x00, 0xB6, 0x10);
    set_reg(0x07, 0x10);
    set_ntc(30.0, 30.0, 30.0);
    set_die(30.0, 30.0, 30.0);
}

void VozidiProjector::set_identity(uint8_t b0, uint8_t b1, uint8_t b2) {
    set_reg(0x00, b0);
    set_reg(0x01, b1);
    set_reg(0x02, b2);
}

void VozidiProjector::set_otp(const std::array<uint8_t, 80>& bytes) {
    // The 80 bytes end exactly at 0xFF, so the address does not wrap.
    for (unsigned i = 0; i < bytes.size(); ++i) set_reg(static_cast<uint8_t>(0xB0 + i), bytes[i]);
}

void VozidiProjector::set_status(unsigned index, uint8_t value) {
    static const uint8_t regs[5] = {0x7C, 0x7E, 0x80, 0x82, 0x84};
    set_reg(regs[index % 5], value);
}

// The divider's sample of the thermistor's resistance (in 10 kOhm).
uint16_t VozidiProjector::ntc_sample(double t) {
    if (t <= -999.0) return 0;
    // At 25 C the exponent is 0 and r is 1, so s is 18000 / 32.52 = 553.51 and the sample is 554.
    // The clamp's floor of 1 keeps a real temperature apart from the 0 that means no reading.
    const double r = std::exp(3400.0 * (1.0 / (t + 273.0) - 1.0 / 298.0));
    const double s = 18000.0 * r / (14.941406 + 17.578125 * r);
    return static_cast<uint16_t>(std::clamp(std::lround(s), 1l, 1023l));
}

uint16_t VozidiProjector::die_sample(double t) {
    if (t <= -999.0) return 0;
    return static_cast<uint16_t>(std::clamp(std::lround(709.0 - 2.4213 * (t - 27.0)), 1l, 1023l));
}

// The samples are laid end to end, low bits first: three samples of 702 (0x2BE) become BE FA EA
// 2B.
void VozidiProjector::pack(uint8_t at, uint16_t s0, uint16_t s1, uint16_t s2) {
    set_reg(at, static_cast<uint8_t>(s0));
    set_reg(static_cast<uint8_t>(at + 1), static_cast<uint8_t>((s0 >> 8 & 3) | (s1 & 0x3F) << 2));
    set_reg(static_cast<uint8_t>(at + 2), static_cast<uint8_t>((s1 >> 6 & 0x0F) | (s2 & 0x0F) << 4));
    set_reg(static_cast<uint8_t>(at + 3), static_cast<uint8_t>(s2 >> 4 & 0x3F));
}

void VozidiProjector::set_ntc(double standby, double idle, double active) {
    pack(0x0E, ntc_sample(standby), ntc_sample(idle), ntc_sample(active));
}

void VozidiProjector::set_die(double standby, double idle, double active) {
    pack(0x03, die_sample(active), die_sample(standby), die_sample(idle));
}

uint8_t VozidiProjector::filter(uint8_t r, uint8_t value) {
    if (r == kArm) {
        // Storing 0x69 again while already armed is not a new firing; another value has to be
        // stored in between.
        const bool fire = value == kArmValue && !armed();
        set_reg(0x07, value == kArmValue ? 0x38 : 0x10);
        if (fire) {
            ++firings_;
            set_reg(0x08, static_cast<uint8_t>(reg(0x08) + 4));
            for (uint8_t c = 0x12; c <= 0x14; ++c) set_reg(c, static_cast<uint8_t>((reg(c) + 1) & 0x3F));
        }
    }
    return value;
}

// The status registers latch a fault until it is read.
std::vector<uint8_t> VozidiProjector::read_source() {
    // The bytes are fetched before the clear, so this read still returns the latched fault.
    std::vector<uint8_t> out = PowerChip8::read_source();
    const uint8_t r = command();
    if (r >= 0x7C && r <= 0x84 && (r - 0x7C) % 2 == 0) set_reg(r, 0);
    return out;
}

}  // namespace sim
