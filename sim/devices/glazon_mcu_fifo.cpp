/*
 * Holds one mailbox's words in a bounded queue and computes the status word from the queue's
 * length and two sticky flags, which push and pop set but do not clear.
 */
#include "sim/devices/glazon_mcu_fifo.h"

namespace sim {

namespace {
constexpr uint32_t kHasData = 1u << 0, kFull = 1u << 16, kEmpty = 1u << 17, kOverflow = 1u << 18, kUnderflow = 1u << 19;
}  // namespace

uint32_t GlazonMcuFifo::status() const {
    const uint32_t held = uint32_t(words.size()), free = kDepth - held;
    // With no sticky flag set, four held words read 0x14001 and an empty queue 0x20400.
    return (held ? kHasData : 0) | (held == kDepth ? kFull : 0) | (held == 0 ? kEmpty : 0) |
           (overflow ? kOverflow : 0) | (underflow ? kUnderflow : 0) | (held & 7) << 12 | (free & 7) << 8;
}

bool GlazonMcuFifo::push(uint32_t w) {
    if (words.size() >= kDepth) {
        overflow = true;
        ++overflows;
        return false;
    }
    words.push_back(w);
    return true;
}

uint32_t GlazonMcuFifo::pop() {
    if (words.empty()) {
        underflow = true;
        ++underflows;
        return 0;
    }
    const uint32_t w = words.front();
    words.pop_front();
    return w;
}

}  // namespace sim
