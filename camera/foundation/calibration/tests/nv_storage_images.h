// Module storage images for tests: a section's bytes sealed with the
// trailer its protection type gives, a shading body, a format-2 serial
// section.
#pragma once
#include <stdint.h>
#include <string.h>

#include <vector>

#include "framework/util/ruz_util.h"

namespace nvimages {

// A section's bytes with the trailer its protection type gives.
inline std::vector<uint8_t> Sealed(std::vector<uint8_t> body, int type) {
    if (type == 1) {
        body.push_back(static_cast<uint8_t>(CRC32(body.data(), body.size())));
        body.push_back(eccCompute8(body.data(), body.size()));
    } else {
        const uint32_t crc = CRC32(body.data(), body.size());
        for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(crc >> (8 * i)));
        const uint16_t code = eccCompute16(body.data(), body.size());
        body.push_back(static_cast<uint8_t>(code));
        body.push_back(static_cast<uint8_t>(code >> 8));
    }
    return body;
}

inline std::vector<uint8_t> LscBody() {
    std::vector<uint8_t> b(471);
    b[0] = 0x01;
    for (size_t i = 3; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7);
    return b;
}

// The serial text, least significant symbol first, as 11 bytes.
inline void PutSerial(uint8_t* at, const char* text) {
    static constexpr char kAlphabet[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
    unsigned __int128 n = 0;
    for (int i = 17; i >= 0; --i) n = n * 34 + static_cast<unsigned>(strchr(kAlphabet, text[i]) - kAlphabet);
    for (int i = 0; i < 11; ++i) at[i] = static_cast<uint8_t>(n >> (8 * i));
}

inline std::vector<uint8_t> SerialFormat2(const char* text) {
    std::vector<uint8_t> b(28);
    b[0] = 2;
    b[1] = 0x11;
    b[2] = 0x22;
    b[3] = 0x30;
    b[11] = 0x5A;
    PutSerial(&b[13], text);
    b[26] = 0x34;
    b[27] = 0x12;
    return Sealed(b, 1);
}

}  // namespace nvimages
