/*
 * Keeps scripted registers as 32-bit words in a map keyed by byte offset, and splits 64-bit
 * accesses into two of them. Reading a high word also uses up a carry set for it, which replaces
 * both halves for later reads.
 */
#include "sim/devices/zura/thermal_sampler_regs.h"

#include "sim/devices/zura/thermal_map.h"

namespace sim {

void SamplerRegisters::attach(Bus& bus, uint64_t base) { bus.map(base, thermal_chip::kSamplerRegsWindow, this); }

void SamplerRegisters::set64(uint64_t offset, uint64_t value) {
    words_[offset] = uint32_t(value);
    words_[offset + 4] = uint32_t(value >> 32);
}

void SamplerRegisters::carry_after_read(uint64_t offset, uint32_t next_high, uint32_t next_low) {
    carries_[offset] = {next_high, next_low};
}

uint32_t SamplerRegisters::word(uint64_t offset) {
    auto it = words_.find(offset);
    uint32_t v = it == words_.end() ? 0 : it->second;
    // Carries are keyed by the low word, so one fires when the word 4 bytes above is read; v
    // already holds the old value.
    auto carry = carries_.find(offset - 4);
    if (carry != carries_.end()) {
        words_[offset] = carry->second.high;
        words_[offset - 4] = carry->second.low;
        carries_.erase(carry);
    }
    return v;
}

uint64_t SamplerRegisters::read(uint64_t offset, unsigned width) {
    ++reads_;
    if (width == 8) {
        // Low word first: the carry fires on the high one, so a 64-bit read still returns the old
        // pair.
        uint64_t low = word(offset);
        return low | (uint64_t(word(offset + 4)) << 32);
    }
    return word(offset);
}

void SamplerRegisters::write(uint64_t offset, unsigned width, uint64_t value) {
    words_[offset] = uint32_t(value);
    if (width == 8) words_[offset + 4] = uint32_t(value >> 32);
}

}  // namespace sim
