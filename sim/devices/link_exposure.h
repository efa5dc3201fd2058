// What a serial-link part exposes a frame with, as its registers read:
// the coarse integration's lines of its line time, and the product of its
// analog and digital gains (the gain codes read alike on the CSI-2 parts).
#pragma once
#include <algorithm>
#include <cstdint>

#include "sim/devices/isp_smbus_master.h"

namespace sim {

struct LinkExposure {
    double ms = 0, gain = 1;
    bool operator==(const LinkExposure&) const = default;
};

// The gain of an analog gain code, 256 / (256 - code): 224 is the parts'
// largest (8x), and a code above it gives no more.
inline double analog_code_gain(uint32_t code) { return 256.0 / (256 - std::min<uint32_t>(code, 224)); }
// A digital gain byte of eighths of 8.8 (32 = 1x); a part out of reset (0)
// runs at unity.
inline double digital_code_gain(uint32_t code) { return code ? code / 32.0 : 1.0; }
// A 12-bit 8.8 digital gain (0x100 = 1x, 0 out of reset at unity).
inline double digital_word_gain(uint32_t word) { return word ? std::min<uint32_t>(word, 0x0FFF) / 256.0 : 1.0; }

inline LinkExposure link_exposure(uint32_t lines, uint64_t line_ns, double gain) {
    return {lines * static_cast<double>(line_ns) / 1e6, gain};
}

// A link part's optical-black averages as its driver reads them: the
// total at `total_at` and the four colours from `colours_at`, 16 bits
// each, big-endian; each the black its frames carry.
inline void set_optical_black(SmbusRegisterFile16& part, uint16_t level, uint16_t total_at = 0x0400,
                              uint16_t colours_at = 0x0404) {
    auto put = [&](uint16_t at) {
        part.set_reg(at, static_cast<uint8_t>(level >> 8));
        part.set_reg(static_cast<uint16_t>(at + 1), static_cast<uint8_t>(level));
    };
    put(total_at);
    for (uint16_t c = 0; c < 4; ++c) put(static_cast<uint16_t>(colours_at + 2 * c));
}

}  // namespace sim
