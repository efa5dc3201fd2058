// A command record's arguments as the host laid them out: values at byte
// offsets, copied (the record's bytes keep no alignment), and pointers as
// 64-bit words.
#pragma once
#include <stdint.h>
#include <string.h>

namespace filters3a {

template <typename T>
T At(const uint8_t* a, unsigned at) {
    T v;
    memcpy(&v, a + at, sizeof v);
    return v;
}
template <typename T>
void Put(uint8_t* a, unsigned at, T v) {
    memcpy(a + at, &v, sizeof v);
}
template <typename T>
T* PtrAt(const uint8_t* a, unsigned at) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(At<uint64_t>(a, at)));
}

}  // namespace filters3a
