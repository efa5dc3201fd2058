/*
 * Takes SMBus transfers byte by byte, with first_ telling the pointer byte from the data bytes
 * that follow it.
 */
#include "sim/devices/glazon_backlight_lp8549.h"

namespace sim {

bool GlazonBacklightLp8549::start(uint8_t address_byte) {
    if (absent_ || (address_byte >> 1) != kAddress) return false;
    first_ = (address_byte & 1) == 0;  // a read goes on from the pointer
    return true;
}

bool GlazonBacklightLp8549::write(uint8_t byte) {
    if (first_) {
        pointer_ = byte;
        first_ = false;
        return true;
    }
    writes_.push_back({clock_.ticks_to_us(clock_.now()), pointer_, byte});
    // The 8-bit pointer wraps from 255 to 0, so it cannot leave the array.
    regs_[pointer_++] = byte;
    return true;
}

}  // namespace sim
