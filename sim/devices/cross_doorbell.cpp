/*
 * Rings gather in rung_ until take_rung() collects and clears them, while bits given to deliver()
 * stay in pending_ until acknowledged. Both changes to pending_ end in update(), which may report
 * the same level again.
 */
#include "sim/devices/cross_doorbell.h"

namespace sim {

uint64_t CrossDoorbell::read(uint64_t offset, unsigned) { return offset == kPending ? pending_ : 0; }

void CrossDoorbell::write(uint64_t offset, unsigned, uint64_t value) {
    const auto bits = static_cast<uint32_t>(value);
    if (offset == kRing && bits) {
        rung_ |= bits;
        ++rings_;
    } else if (offset == kAcknowledge) {
        pending_ &= ~bits;
        ++acknowledges_;
        update();
    }
}

uint32_t CrossDoorbell::take_rung() {
    const uint32_t bits = rung_;
    rung_ = 0;
    return bits;
}

void CrossDoorbell::deliver(uint32_t bits) {
    pending_ |= bits;
    update();
}

void CrossDoorbell::update() {
    if (line_) line_(pending_ != 0);
}

}  // namespace sim
