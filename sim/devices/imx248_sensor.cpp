/*
 * Models a sensor as a register file whose accesses drive behaviour: the constructor's write hook
 * switches the frame timer and starts temperature conversions, and its read hook answers the busy
 * poll. Size, timing and gain are worked out from the registers as a frame goes out, so a register
 * change needs no extra call.
 */
#include "sim/devices/imx248_sensor.h"

#include "sim/devices/link_exposure.h"

namespace sim {

Imx248Sensor::Imx248Sensor(Clock& clock)
    : frames_(
          clock, [this] { return period_ns(); }, [this](uint32_t n) { send(n); }) {
    set_identity(0x02, 0x48);
    set_reg(kDigitalGain, 0x01);  // unity at reset
    set_on_write([this](uint16_t r, uint8_t value) {
        if (r == kModeSelect) {
            if (on_stream_) on_stream_(value == 1);
            frames_.set(value == 1);
        }
        if (r == kTempControl && (value & 1)) {
            // From 2, the first poll reads 1 and the second 0; the all-ones count is never
            // decremented, so a stuck conversion stays busy.
            busy_reads_ = stuck_ ? ~0u : 2;
            set_reg(kTempControl, 1);
            set_reg(kTempResult, temperature_);
        }
    });
    set_on_read([this](uint16_t r, uint8_t& value) {
        if (r != kTempControl) return false;
        if (busy_reads_ > 0 && busy_reads_ != ~0u) --busy_reads_;
        value = busy_reads_ ? 1 : 0;
        set_reg(kTempControl, value);
        return true;
    });
}

Imx248Sensor::~Imx248Sensor() { frames_.stop(); }

void Imx248Sensor::set_identity(uint8_t high, uint8_t low) {
    set_reg(0x0000, high);
    set_reg(0x0001, low);
}

bool Imx248Sensor::start(uint8_t address_byte) {
    if (!powered_) return false;
    ++transfers_;
    return SmbusRegisterFile16::start(address_byte);
}

uint64_t Imx248Sensor::lane_rate() const {
    const uint64_t divider = uint64_t{reg(kPllDivider)} * reg(kOpSysDivider);
    // With multiplier 200 and dividers 4 and 1 this is 12 MHz x 200 / 4 = 600 MHz; a zero divider
    // gives 0 instead of dividing by it.
    return divider ? uint64_t{kInputClockHz} * word(kOpMultiplier) / divider : 0;
}

uint64_t Imx248Sensor::period_ns() const {
    return uint64_t{word(kFrameLength)} * word(kLineLength) * 1000000000ull / kPixelClockHz;
}

void Imx248Sensor::send(uint32_t number) {
    // The digital word is 8.8 fixed point: 0x0180 / 256 = 1.5.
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
