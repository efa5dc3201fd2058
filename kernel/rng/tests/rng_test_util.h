// Shared helpers of the generator tests: the input rule of gen_vectors.py,
// hex conversion, and runs on the simulated core.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "rng_vectors.h"
#include "testing/harness.h"

namespace rng_test {

using Bytes = std::vector<uint8_t>;

// pattern(seed, length) of gen_vectors.py.
inline Bytes pattern(unsigned seed, size_t length) {
    Bytes out(length);
    for (size_t i = 0; i < length; ++i) out[i] = uint8_t(seed * 0x3B + i * 0x9D + (i >> 8));
    return out;
}

inline Bytes unhex(const char* hex) {
    Bytes out;
    for (const char* p = hex; p[0] && p[1]; p += 2) out.push_back(uint8_t(std::stoul(std::string(p, 2), nullptr, 16)));
    return out;
}

inline std::string hex(const uint8_t* data, size_t length) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", data[i]);
        out += two;
    }
    return out;
}
inline std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }

inline Bytes bytes_of(const rng_vectors::Message& m) { return m.hex ? unhex(m.hex) : pattern(m.seed, m.length); }

inline std::string pointer_text(const void* p) { return ziv_test::firmware_pointer_text(p); }

// Runs `body` as thread "init" and expects the core still running after.
inline void run_on_core(ziv_test::KernelHarness& h, std::function<void()> body) {
    h.boot([body] {
        ziv_test::become_thread("init", 30);
        body();
        ziv_test::park();
    });
    h.run_until_idle();
    EXPECT_FALSE(h.halted()) << h.halt_message();
}

}  // namespace rng_test
