// Where a statistics message's statistics are: its statistics buffer
// (buffer 0) when it has one, else the statistics section (11) of its host
// metadata (buffer 2), which the filter fills when the section has room.
#pragma once
#include <stdint.h>

class CBuffer;

namespace festat {

// The statistics and the bytes from them to their buffer's end; null when
// the message has neither, or the section's offset lies outside its buffer.
const uint8_t* StatsOfMessage(CBuffer* const* buffers, unsigned long count, uint32_t* bytes);

}  // namespace festat
