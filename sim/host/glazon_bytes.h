// What the Glazon host models read from the firmware's messages: a link
// selector's four characters (the first in the high byte) and
// little-endian words, 0 past the message's end so a short message fails
// its field checks instead of reading beyond it.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

constexpr uint32_t glazon_selector(std::string_view s) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

inline uint32_t glazon_u32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, &b[at], 4);
  return v;
}

inline uint64_t glazon_u64(const std::vector<uint8_t>& b, size_t at) {
  uint64_t v = 0;
  if (at + 8 <= b.size()) std::memcpy(&v, &b[at], 8);
  return v;
}

// A check that failed: why, for the caller's report.
inline bool glazon_fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

}  // namespace sim
