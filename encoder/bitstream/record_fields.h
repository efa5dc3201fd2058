// Reading the host's parameter records: little-endian fields at byte
// offsets, and the profiles whose SPS carries chroma format, bit depths
// and scaling lists.
#pragma once
#include <stdint.h>
#include <string.h>

namespace orvo_record {

inline int32_t s32(const uint8_t* r, uint32_t at) {
    int32_t v;
    memcpy(&v, r + at, 4);
    return v;
}
inline uint32_t u32(const uint8_t* r, uint32_t at) { return static_cast<uint32_t>(s32(r, at)); }
inline uint16_t u16(const uint8_t* r, uint32_t at) {
    uint16_t v;
    memcpy(&v, r + at, 2);
    return v;
}
inline bool highProfile(uint32_t p) {
    switch (p) {
        case 44:
        case 83:
        case 86:
        case 100:
        case 110:
        case 118:
        case 122:
        case 128:
        case 244: return true;
        default: return false;
    }
}

}  // namespace orvo_record
