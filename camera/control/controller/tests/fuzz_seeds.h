// The seeded random host-input tests' common pieces: the seed count
// (ZIV_FUZZ_SEEDS, 2 by default), the guard after a message and its fill,
// and values near a limit (below, just past, or anything).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <random>

namespace camtest {

inline constexpr size_t kGuard = 64;
inline constexpr uint8_t kCanary = 0xA5;

inline unsigned seeds() {
    const char* s = getenv("ZIV_FUZZ_SEEDS");
    return s ? static_cast<unsigned>(atoi(s)) : 2;
}

inline uint32_t near(std::mt19937_64& rnd, uint32_t limit) {
    switch (rnd() % 4) {
        case 0: return static_cast<uint32_t>(rnd());
        case 1: return limit + static_cast<uint32_t>(rnd() % 3);
        default: return static_cast<uint32_t>(rnd() % (limit + 1));
    }
}

}  // namespace camtest
