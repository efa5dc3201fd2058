/*
 * Raises a line on each ring and lowers it when a write with kBit set arrives.
 */
#include "sim/devices/neural/receive_doorbell.h"

namespace sim {

void NeuralReceiveDoorbell::ring() {
    ++rings_;
    pending_ = true;
    line_(kLine, true);
}

void NeuralReceiveDoorbell::write(uint64_t offset, unsigned width, uint64_t value) {
    if (offset != 0 || width != 4) return;
    const uint32_t v = static_cast<uint32_t>(value);
    acknowledges_.push_back(v);
    // A repeated clear is still recorded but does not call line_ again.
    if (!(v & kBit) || !pending_) return;
    pending_ = false;
    line_(kLine, false);
}

}  // namespace sim
