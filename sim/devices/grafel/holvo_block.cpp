/*
 * Adds the power block's rules to the plain register store: a write is stored first and then
 * answered through put, while a read may change the stored word before or after taking its value.
 */
#include "sim/devices/grafel/holvo_block.h"

namespace sim {

HolvoBlock::HolvoBlock(uint32_t clusters) { set32(kIdentification, (clusters & 0xFF) << 12); }

void HolvoBlock::written(uint64_t offset, uint32_t value) {
    if (offset == kPowerUp) put(kPowerUpStatus, (get32(kPowerUpStatus) & ~1u) | (value & 1));
    else if (offset == kPowerDown) put(kPowerDown, 0);
    else if (offset == kPerfState && (value & 0x10)) {
        states_.push_back(value & 0xF);
        busy_left_ = busy_reads_;
        if (!busy_left_) put(kPerfState, value & ~0x10u);
    }
}

uint64_t HolvoBlock::read(uint64_t offset, unsigned width) {
    // The read that brings the count to 0 still returns bit 4 set: with busy_reads 2, two reads
    // show it and the third does not.
    if (offset == kPerfState && busy_left_ && --busy_left_ == 0) {
        uint64_t v = RegisterFile::read(offset, width);
        put(kPerfState, uint32_t(v) & ~0x10u);
        return v;
    }
    if (carry_offset_ && offset == carry_offset_ && width == 4) {
        // The low half is read between the two high reads: the counter moves.
        set64(carry_offset_, carry_value_);
        carry_offset_ = 0;
    }
    return RegisterFile::read(offset, width);
}

}  // namespace sim
