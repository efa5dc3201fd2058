// The host's reading of the projector usage answer (0x625): 16-bit 1 at
// 12, then fifteen 32-bit words from 16: the on-time sums (us) of the
// second channel's long and short pulses, the first channel's, channels
// 2, 3 and 4, the idle time, channel 2's mean pulse, the lowest and the
// mean flood temperature (floats, degrees C), four stream-pause counters.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace sim {

struct ProjectorUsageExpect {
    uint64_t min_on_us;  // the least on-time the session's pulses add up to
};

// `words` from byte 8 of the answer. False (and WRONG in the line) on a
// short answer, a bad marker, a mean pulse past its sum, or a temperature
// no sensor reads.
bool decode_projector_usage_answer(uint32_t length, const std::vector<uint32_t>& words,
                                   const ProjectorUsageExpect& want, std::string* line);

}  // namespace sim
