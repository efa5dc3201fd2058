/*
 * Directs each firmware access to the block that answers it and falls back on the map of stored
 * words. Reads try the blocks in turn and log what the compensation banks gave; writes pass
 * through store(), which the register-DMA engine shares. A write of the timestamp queue's low word
 * also starts its time.
 */
#include "sim/devices/glazon_display_regs.h"

namespace sim {

// A written word wins over a fixed answer; with neither, the result is 0.
uint32_t GlazonDisplayRegisters::word(uint64_t offset) const {
    auto it = words_.find(offset);
    if (it != words_.end()) return it->second;
    auto fixed = fixed_.find(offset);
    return fixed == fixed_.end() ? 0 : fixed->second;
}

bool GlazonDisplayRegisters::tsq_read(uint64_t offset, uint32_t* value) const {
    if (!tsqRunning_ || (offset != kTsqTimeLow && offset != kTsqTimeHigh)) return false;
    // The low word carries 26 bits of time from bit 6 up: time 0x4000001 reads as 0x40 low and 1
    // high.
    const uint64_t t = tsqBase_ + (clock_.now() - tsqStart_);
    *value = offset == kTsqTimeLow ? uint32_t((t & 0x3FFFFFF) << 6) : uint32_t(t >> 26);
    return true;
}

uint64_t GlazonDisplayRegisters::read(uint64_t offset, unsigned width) {
    uint64_t aligned = offset & ~uint64_t{3};
    if (in_engine(aligned)) return engine_.read(aligned - kRegisterDmaOffset);
    if (GlazonTimingMcu::in_block(aligned)) return mcu_.read(aligned);
    for (GlazonCompMcu& m : comp_mcus_) {
        if (m.in_block(aligned)) return m.read(aligned);
        if (m.in_mirror(aligned)) aligned -= GlazonCompMcu::kMirror;
    }
    if (in_mcu_mirror(aligned)) aligned -= GlazonTimingMcu::kMirror;
    uint32_t low = 0;
    // The banks come last because answer() uses up one read of the reset countdown; the || stops
    // before it when another block has answered.
    uint64_t value = scanout_.read(aligned, &low) || tsq_read(aligned, &low) || block_irq_read(aligned, &low) ||
                             banks_.answer(aligned, &low)
                         ? low
                         : word(aligned);
    banks_.read(aligned, uint32_t(value));
    if (width == 8) value |= uint64_t(word(aligned + 4)) << 32;
    return value;
}

void GlazonDisplayRegisters::write(uint64_t offset, unsigned width, uint64_t value) {
    uint64_t aligned = offset & ~uint64_t{3};
    if (in_engine(aligned)) {
        engine_.write(aligned - kRegisterDmaOffset, uint32_t(value));
        return;
    }
    store(aligned, uint32_t(value));
    if (width == 8) store(aligned + 4, uint32_t(value >> 32));
    if (aligned == kTsqTimeLow) {
        // Taken from the stored high word, which must therefore be written first or in the same
        // 8-byte write.
        tsqBase_ = uint64_t(word(kTsqTimeHigh)) << 26 | uint32_t(value) >> 6;
        tsqStart_ = clock_.now();
        tsqRunning_ = true;
    }
}

}  // namespace sim
