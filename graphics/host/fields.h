// Fields of the host's records at any alignment (the host packs them).
#pragma once
#include <stdint.h>
#include <string.h>

#include "ziv/cache.h"

namespace vrez_fields {

template <typename T>
T get(const uint8_t* p, uint32_t at) {
    T v;
    memcpy(&v, p + at, sizeof v);
    return v;
}
template <typename T>
void set(uint8_t* p, uint32_t at, T v) {
    memcpy(p + at, &v, sizeof v);
}
// A field the host or the GPU reads next: the write is cleaned out to memory.
template <typename T>
void put(uint8_t* p, uint32_t at, T v) {
    memcpy(p + at, &v, sizeof v);
    ZIV_cache_clean(p + at, sizeof v);
}

}  // namespace vrez_fields
