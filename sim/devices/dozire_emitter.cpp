/*
 * Turns analog inputs given in physical units into 10-bit ADC codes and serves them through
 * PowerChip8's register reads. The setters keep one code per channel. A register write selects a
 * channel and starts a conversion; reads then count down the busy state before returning that
 * channel's code.
 */
#include "sim/devices/dozire_emitter.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {
constexpr uint8_t kAdc = 0x50, kHeadRoom = 0x52;
constexpr double kFullScale = 1.6, kSupply = 1.8;

uint16_t code_of(double v) {
    const double c = std::round(std::clamp(v, 0.0, kFullScale) / kFullScale * 1023.0);
    return static_cast<uint16_t>(c);
}
}  // namespace

DozireEmitter::DozireEmitter() {
    set_reg(0x00, 0x0E);
    set_reg(0x01, 0x75);
    set_reg(0x02, 0x01);
    set_ntc_celsius(25.0);
    set_die_celsius(25.0);
    set_trace_ohms(1000.0);
}

void DozireEmitter::set_volts(unsigned channel, double v) { codes_[channel & 15] = code_of(v); }

void DozireEmitter::set_ntc_celsius(double t) {
    const double kelvin = t + 273.15;
    const double r = 10000.0 * std::exp(3350.5 * (1.0 / kelvin - 1.0 / 298.15));
    // At 25 C r is 10000, giving 0.72 V and code 460; colder inputs above 1.6 V saturate at 1023.
    set_volts(kNtc, kSupply * r / (r + 15000.0));
}

// The trim byte picks the die sensor's coefficients (volts per degree, volts).
void DozireEmitter::set_die_celsius(double t) {
    // The trim is sampled here, so changing it later leaves the stored code as it was until the
    // next call.
    const bool late = reg(0x08) > 0x1F;
    set_volts(kDie, (late ? 0.8122 : 0.7849) + (late ? 0.00516 : 0.00504) * t);
}

void DozireEmitter::set_trace_ohms(double ohms) {
    const double reference = module_version_ > 0x8F ? 25000.0 : 60400.0;
    set_volts(kTamper, ohms > 0 ? kSupply * reference / (ohms + reference) : 0.0);
}

uint8_t DozireEmitter::filter(uint8_t r, uint8_t value) {
    if (r == kAdc && (value & 0x80)) {
        channel_ = value >> 2 & 15;
        // ~0u is never counted down, so a stuck conversion stays busy until another starts with
        // stuck_ clear.
        busy_ = stuck_ ? ~0u : 2;
        ++conversions_;
    }
    return value;
}

std::vector<uint8_t> DozireEmitter::read_source() {
    std::vector<uint8_t> out = PowerChip8::read_source();
    const uint8_t first = bus().size() > 1 ? bus()[1] : 0;
    if (first == kAdc && out.size() >= 2) {
        const bool busy = busy_ != 0;
        if (busy && busy_ != ~0u) --busy_;
        const uint16_t code = codes_[channel_];
        out[0] = static_cast<uint8_t>((busy ? 0x40 : 0) | (code >> 8 & 3));
        out[1] = busy ? 0 : static_cast<uint8_t>(code);
    } else if (first == kHeadRoom && out.size() >= 2) {
        // Low two bits go first, unlike the ADC: 0x2A5 reads as 0x01, 0xA9.
        out[0] = static_cast<uint8_t>(head_room_ & 3);
        out[1] = static_cast<uint8_t>(head_room_ >> 2);
    }
    return out;
}

}  // namespace sim
