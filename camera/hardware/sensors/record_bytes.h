// A value at a byte position of a calibration record, in the record's own
// (host) byte order: the records are plain byte arrays the lens control
// reads at fixed places.
#pragma once
#include <stdint.h>
#include <string.h>

namespace recbytes {

template <typename T>
void put(uint8_t* record, uint32_t at, T v) {
    memcpy(record + at, &v, sizeof v);
}

template <typename T>
T get(const uint8_t* record, uint32_t at) {
    T v;
    memcpy(&v, record + at, sizeof v);
    return v;
}

}  // namespace recbytes
