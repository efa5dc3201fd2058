// The bytes a chip model took over its bus, register by register and in
// order, as its tests ask for them.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace sim {

using RegisterWrites = std::vector<std::pair<uint16_t, uint8_t>>;

// The values written to one register, in order.
inline std::vector<uint8_t> writes_to(const RegisterWrites& log, uint16_t r) {
    std::vector<uint8_t> out;
    for (const auto& [reg, value] : log)
        if (reg == r) out.push_back(value);
    return out;
}

}  // namespace sim
