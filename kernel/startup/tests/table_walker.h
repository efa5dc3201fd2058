// A software walker over the kernel's translation tables, as the core's
// table walk would read them (4 KB granule, 2 MB or 1 GB top level).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>

namespace ziv_test {

struct Translation {
  uint64_t pa;
  uint64_t descriptor;  // the leaf descriptor (page or block)
  uint32_t shift = 12;  // its level's shift: 12 a page, 21 or 30 a block
};

// `table_at(pa)` gives the host view of a table page, or nullptr.
inline std::optional<Translation> walk(uint64_t root_pa, uint32_t top_shift, uint32_t region_bits, uint64_t va,
                                       const std::function<const uint64_t*(uint64_t)>& table_at) {
  constexpr uint64_t kValid = 1, kTable = 2, kOutput = 0x0000FFFFFFFFF000ull;
  if (region_bits < 64 && (va >> region_bits) != 0) return std::nullopt;
  uint64_t table = root_pa;
  for (uint32_t shift = top_shift;; shift -= 9) {
    const uint64_t* entries = table_at(table);
    if (!entries) return std::nullopt;
    uint64_t index = (va >> shift) & (shift == top_shift ? ((1ull << (region_bits - shift)) - 1) : 511);
    uint64_t d = entries[index];
    if (!(d & kValid)) return std::nullopt;
    if (shift == 12) return (d & kTable) ? std::optional(Translation{(d & kOutput) | (va & 0xFFF), d, 12}) : std::nullopt;
    if (!(d & kTable)) {  // a block: 2 MB or 1 GB
      uint64_t span = 1ull << shift;
      return Translation{(d & kOutput & ~(span - 1)) | (va & (span - 1)), d, shift};
    }
    table = d & kOutput;
  }
}

}  // namespace ziv_test
