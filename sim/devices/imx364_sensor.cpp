/*
 * Models a sensor on the register bus: the constructor fills in identity, unity gain and black
 * levels, and a mode-select write of exactly 1 runs the frame timer. Periods, gain and size are
 * worked out from the registers when asked for, so the latest writes count.
 */
#include "sim/devices/imx364_sensor.h"

#include "sim/devices/link_exposure.h"

namespace sim {

Imx364Sensor::Imx364Sensor(Clock& clock)
    : frames_(
          clock, [this] { return period_ns(); }, [this](uint32_t n) { send(n); }) {
    set_identity(0x03, 0x14);
    // High byte of an 8.8 word: 0x0100 / 256.0 makes 1.0 in send().
    set_reg(kDigitalGain, 0x01);  // unity at reset
    auto black = [this](uint16_t at) {
        set_reg(at, kPedestal >> 8);
        set_reg(static_cast<uint16_t>(at + 1), kPedestal & 0xFF);
    };
    for (uint16_t total : {kBlackTotal, kBlackSecondTotal}) black(total);
    for (uint16_t colours : {kBlackColours, kBlackSecondColours})
        for (uint16_t k = 0; k < 4; ++k) black(static_cast<uint16_t>(colours + 4 * k));
    set_on_write([this](uint16_t r, uint8_t value) {
        if (r == kModeSelect) frames_.set(value == 1);
    });
}

// The timer's callbacks capture this, so it stops before the object goes.
Imx364Sensor::~Imx364Sensor() { frames_.stop(); }

void Imx364Sensor::set_identity(uint8_t high, uint8_t low) {
    set_reg(0x0000, high);
    set_reg(0x0001, low);
}

bool Imx364Sensor::start(uint8_t address_byte) {
    if (!powered_) return false;
    ++transfers_;
    return SmbusRegisterFile16::start(address_byte);
}

// A divider of 0 gives rate 0 instead of dividing by zero.
uint64_t Imx364Sensor::lane_rate() const {
    const uint32_t divider = reg(kPllDivider);
    return divider ? uint64_t{kInputClockHz} * word(kPllMultiplier) / divider : 0;
}

uint64_t Imx364Sensor::period_ns() const {
    // Even 65535 x 65535 x 10^9, about 4.3 x 10^18, fits 64 bits, so multiplying first is exact.
    return uint64_t{word(kFrameLength)} * word(kLineLength) * 1000000000ull / kPixelClockHz;
}

void Imx364Sensor::send(uint32_t number) {
    const double gain = analog_code_gain(reg(kAnalogGain)) * (word(kDigitalGain) / 256.0);
    const Frame f{number,
                  word(kOutputWidth),
                  word(kOutputHeight),
                  word(kLineLength) * 1000000000ull / kPixelClockHz,
                  word(kIntegration),
                  gain};
    if (on_frame_) on_frame_(f);
}

}  // namespace sim
