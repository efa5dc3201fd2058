// The ranges an accepted package names, walked apart from the firmware's
// walk: for the fuzz tests, which check that all lie inside the package.
#pragma once
#include <stdint.h>
#include <string.h>

#include <vector>

namespace nvtest {

template <typename T>
T packageRead(const std::vector<uint8_t>& b, uint64_t at) {
    T v{};
    if (at <= b.size() && sizeof v <= b.size() - at) memcpy(&v, b.data() + at, sizeof v);
    return v;
}

inline bool packageRangesInside(const std::vector<uint8_t>& b) {
    const uint64_t n = b.size();
    auto in = [n](uint64_t at, uint64_t len) { return at <= n && len <= n - at; };
    const uint32_t programs = packageRead<uint32_t>(b, 32);
    if (!in(36, 8ull * programs)) return false;
    for (uint32_t i = 0; i < programs; ++i) {
        const uint64_t p = packageRead<uint64_t>(b, 36 + 8ull * i);
        if (!in(p, 296)) return false;
        const uint32_t sections = packageRead<uint32_t>(b, p + 292);
        if (!in(p + 296, 8ull * sections)) return false;
        for (uint32_t j = 0; j < sections; ++j) {
            const uint64_t s = packageRead<uint64_t>(b, p + 296 + 8ull * j);
            if (s > n || !in(p + s, 36)) return false;
            const uint64_t off = packageRead<uint64_t>(b, p + s + 20), len = packageRead<uint64_t>(b, p + s + 28);
            if (off > n || !in(p + s + off, len)) return false;
        }
    }
    return true;
}

}  // namespace nvtest
