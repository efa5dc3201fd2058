// Fields of host requests and blobs, which sit at any byte offset: read and
// written through memcpy so an unaligned field never faults.
#pragma once
#include <stdint.h>
#include <string.h>

namespace GLB::bytes {

template <typename T>
T at(const uint8_t* p, uint64_t offset) {
    T v;
    memcpy(&v, p + offset, sizeof v);
    return v;
}

template <typename T>
void set(uint8_t* p, uint64_t offset, T v) {
    memcpy(p + offset, &v, sizeof v);
}

}  // namespace GLB::bytes
