// The camera's record fuzz targets read their input the same way: bytes
// in order, zeros once it runs out, and every operation answers 0 or -1.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/fuzz/fuzz_target.h"

namespace camera_fuzz {

struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t u8() { return at < size ? data[at++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
    uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
    void bytes(void* to, size_t n) {
        auto* p = static_cast<uint8_t*>(to);
        for (size_t i = 0; i < n; ++i) p[i] = u8();
    }
    bool more() const { return at < size; }
};

inline void Check(int r, const char* what) {
    if (r != 0 && r != -1) ziv_fuzz::fail(std::string(what) + " answered neither 0 nor -1");
}

}  // namespace camera_fuzz
