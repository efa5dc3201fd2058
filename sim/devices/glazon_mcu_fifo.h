// A mailbox FIFO of the display's microcontrollers: four words, sticky
// over- and underflow flags (cleared by a write of its control register)
// and the status word both cores report (bit 0 data, 8-10 free, 12-14 held,
// 16 full, 17 empty, 18 overflow, 19 underflow).
#pragma once
#include <stdint.h>

#include <deque>

namespace sim {

struct GlazonMcuFifo {
    static constexpr unsigned kDepth = 4;
    std::deque<uint32_t> words;
    bool overflow = false, underflow = false;
    uint32_t overflows = 0, underflows = 0;
    uint32_t status() const;
    bool push(uint32_t w);
    uint32_t pop();
};

}  // namespace sim
