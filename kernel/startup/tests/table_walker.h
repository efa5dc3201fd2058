// A software walker over the kernel's translation tables, as the core's
// table walk would read them, in the granule of the kernel copy the test is
// built against: 4 KB pages (9 bits a level: 2 MB and 1 GB blocks) or 16 KB
// pages (11 bits a level: 32 MB blocks).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>

#include "ziv/config.h"

namespace ziv_test {

constexpr uint32_t kWalkPageShift = ZIV_CONFIG_PAGE_SHIFT;
constexpr uint32_t kWalkLevelBits = kWalkPageShift - 3;

struct Translation {
    uint64_t pa;
    uint64_t descriptor;              // the leaf descriptor (page or block)
    uint32_t shift = kWalkPageShift;  // its level's shift: the page shift for a page, more for a block
};

// `table_at(pa)` gives the host view of a table page, or nullptr.
inline std::optional<Translation> walk(uint64_t root_pa, uint32_t top_shift, uint32_t region_bits, uint64_t va,
                                       const std::function<const uint64_t*(uint64_t)>& table_at) {
    constexpr uint64_t kValid = 1, kTable = 2;
    constexpr uint64_t kPageMask = (1ull << kWalkPageShift) - 1;
    constexpr uint64_t kOutput = 0x0000FFFFFFFFFFFFull & ~kPageMask;
    constexpr uint64_t kIndexMask = (1ull << kWalkLevelBits) - 1;
    if (region_bits < 64 && (va >> region_bits) != 0) return std::nullopt;
    uint64_t table = root_pa;
    for (uint32_t shift = top_shift;; shift -= kWalkLevelBits) {
        const uint64_t* entries = table_at(table);
        if (!entries) return std::nullopt;
        uint64_t index = (va >> shift) & (shift == top_shift ? ((1ull << (region_bits - shift)) - 1) : kIndexMask);
        uint64_t d = entries[index];
        if (!(d & kValid)) return std::nullopt;
        if (shift == kWalkPageShift)
            return (d & kTable) ? std::optional(Translation{(d & kOutput) | (va & kPageMask), d, shift}) : std::nullopt;
        if (!(d & kTable)) {  // a block
            uint64_t span = 1ull << shift;
            return Translation{(d & kOutput & ~(span - 1)) | (va & (span - 1)), d, shift};
        }
        table = d & kOutput;
    }
}

}  // namespace ziv_test
