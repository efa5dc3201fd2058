// Little-endian fields of peer and host messages, at any alignment: the one
// set of byte readers and writers the camera's wire formats share.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace camera_bytes {

inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint64_t get64(const uint8_t* p) { return get32(p) | uint64_t{get32(p + 4)} << 32; }
inline void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put64(uint8_t* p, uint64_t v) {
    put32(p, static_cast<uint32_t>(v));
    put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// A field of a record or a command's arguments in this machine's own order
// (the chip's and the host's, little-endian), at any alignment. The value
// is taken by copy: a packed record's field cannot be bound to a reference.
template <typename T>
inline T Arg(const uint8_t* p, size_t at) {
    T v;
    memcpy(&v, p + at, sizeof v);
    return v;
}
template <typename T>
inline void Put(uint8_t* p, size_t at, T v) {
    memcpy(p + at, &v, sizeof v);
}

}  // namespace camera_bytes
