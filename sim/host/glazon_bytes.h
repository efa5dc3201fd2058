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

// Whether a call came with `in_want` bytes and room for `out_want`; if
// not, a problem naming both sizes and the ones expected.
inline bool glazon_sizes(std::vector<std::string>& problems, const std::string& name, const std::vector<uint8_t>& in,
                         size_t in_want, uint32_t out, uint32_t out_want) {
    if (in.size() == in_want && out == out_want) return true;
    problems.push_back(name + ": " + std::to_string(in.size()) + " bytes in, " + std::to_string(out) + " out, not " +
                       std::to_string(in_want) + " and " + std::to_string(out_want));
    return false;
}

// A check that failed: why, for the caller's report.
inline bool glazon_fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace sim
