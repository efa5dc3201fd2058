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
bool decode_algo_metadata(const uint8_t* b, size_t bytes, std::vector<std::string>* lines);

// The distortion queries' answers for an output of w x h: the valid
// rectangle (x, y, width, height) centred in the output on even margins,
// the whole output where the module carries no distortion calibration;
// the strength above 0 and at most 1, 0.6 without a calibration. False
// (the line says WRONG) otherwise.
bool check_valid_rect(const uint32_t rect[4], uint32_t w, uint32_t h, bool calibrated, std::string* line);
bool check_max_gdc_strength(float strength, bool calibrated, std::string* line);

}  // namespace sim
