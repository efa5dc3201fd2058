// The host's reading of the sections algorithm control writes into a
// processed frame's host metadata: the lux-adaptive section (header word
// 0x18), the colour section's range (0x34), the knobs (0x38), the reported
// crop and field of view (0x14) and the slave summaries (0x9C). Written
// from the metadata's layout: offsets from the header word at 0x14 + 4 n,
// sections in the order of their offsets.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace sim {

// One line per section present; false (the line says why) when a section
// does not lie inside the buffer or a field holds what no setting gives.
bool DecodeAlgoMetadata(const uint8_t* b, size_t bytes, std::vector<std::string>* lines);

}  // namespace sim
