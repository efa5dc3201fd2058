// GLB::HuffmanDecoder: the panel response correction's polarity curves as
// the host ships them ("gamma-calibration-lut"), entropy coded with this
// system's own prefix code. The decoder trusts nothing in the stream: every
// refill is bounded by the input, every code it builds is checked, and a
// failure leaves the caller's curves untouched.
#pragma once
#include <stdint.h>

namespace GLB {

class HuffmanDecoder {
public:
    static constexpr uint32_t kSamples = 257, kChannels = 3, kValues = kSamples * kChannels;
    static constexpr uint32_t kMagic = 0x00004D47;
    static constexpr uint8_t kVersion = 2;

    // Curves row by row (sample index, then channel), each a signed 16-bit
    // sample in a 32-bit slot.
    using Curves = int32_t[kValues];

    // The decoder's input is the container from its magic word on. False
    // (logged) on any fault; `out` is then unchanged.
    static bool decompress(const uint8_t* input, uint32_t length, Curves& out);
    // The property's bytes, container header included; false means the
    // caller keeps its defaults. A wrong version is refused silently.
    static bool decode_container(const uint8_t* blob, uint32_t length, Curves& out);
};

}  // namespace GLB
