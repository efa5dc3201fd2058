// The host's reader of the display layer's relay serialization, the form
// dictionaries and arrays take inside the service proxies' and property
// relays' requests: one tag byte per item, little-endian, no alignment:
// 'd' u32 count then per entry an 's' key and its value, 'a' u32 count then
// the elements, 's' u32 length, the characters and a 0 byte, 'n' u64,
// 'b' u8. What follows the first item in its area must be zero.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/host/glazon_opux.h"

namespace sim {

// Decodes the item at the start of `area` into `out` (the Qumb value kinds:
// dictionary, array, string, number, boolean); false and why otherwise.
bool glazon_relay_decode(const std::vector<uint8_t>& area, QumbValue* out, std::string* why);

}  // namespace sim
