/*
 * Derives the sensor's behaviour from register writes: one hook loads the OTP and drives stream,
 * which reports only real changes, while period_ns computes frame time from the current registers.
 */
#include "sim/devices/ov7739_sensor.h"

namespace sim {

Ov7739Sensor::Ov7739Sensor() {
    set_reg(0x300A, 0x77);
    set_reg(0x300B, 0x39);
    set_on_write([this](uint16_t r, uint8_t v) {
        if (r == 0x3D10) {
            if (load_ == 0 && v == 1) {
                for (uint16_t i = 0; i < 16; ++i) set_reg(static_cast<uint16_t>(0x3D00 + i), otp_[i]);
                ++loads_;
            }
            load_ = v;
        } else if (r == 0x3008) {
            stream(v == 0x02 && reg(0x3000) == 0x20);
        } else if (r == 0x3000 && v == 0x20) {
            stream(reg(0x3008) == 0x02);
        }
    });
}

uint64_t Ov7739Sensor::period_ns() const {
    const uint64_t clock = pixel_clock_hz();
    // Multiplying first keeps precision, and two 16-bit lengths times 10^9 stay below 2^64.
    return clock ? uint64_t{word(kFrameLength)} * word(kLineLength) * 1000000000ull / clock : 0;
}

void Ov7739Sensor::stream(bool on) {
    if (on == streaming_) return;
    streaming_ = on;
    if (on_stream_) on_stream_(on);
}

}  // namespace sim
