// Unaligned little-endian fields of the motion library's records and
// commands (host-facing layouts may put any field at any byte).
#pragma once
#include <stdint.h>
#include <string.h>

namespace mtq {

template <typename T>
T read_le(const uint8_t* p) {
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void put_le(uint8_t* p, T v) {
    memcpy(p, &v, sizeof v);
}

}  // namespace mtq
