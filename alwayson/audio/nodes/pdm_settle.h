// Microphones need time after their clock starts: the frames captured
// before the longest settle time has passed are dropped.
#pragma once
#include <stdint.h>

namespace af {

// Property 206's block: a count, then up to five settle times in ms.
struct PdmSettleTable {
    uint32_t count;
    uint32_t ms[5];
};

// Frames to drop at `sampleRate` when data starts `elapsedUs` after the
// clock; a count above five reads only the five times the block holds.
uint32_t pdmSettleDiscard(const PdmSettleTable& table, uint64_t elapsedUs, uint32_t sampleRate);

}  // namespace af
