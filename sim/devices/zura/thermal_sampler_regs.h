// Registers inside the sampler window (0x208000000) whose values tests
// script: any 4-byte aligned offset holds a 32-bit value (64-bit reads
// take two neighbours). A register can be given a high half that changes
// after its first read, as a counter carrying into its high word between
// the sampler's two reads of it.
#pragma once
#include <cstdint>
#include <map>

#include "sim/core/bus.h"

namespace sim {

class SamplerRegisters : public MmioDevice {
public:
    void attach(Bus& bus, uint64_t base);
    void set32(uint64_t offset, uint32_t value) { words_[offset] = value; }
    void set64(uint64_t offset, uint64_t value);
    // The next read of the high word at `offset` + 4 answers its value, then
    // the word becomes `next_high` (and the low word `next_low`).
    void carry_after_read(uint64_t offset, uint32_t next_high, uint32_t next_low);
    uint64_t reads() const { return reads_; }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    struct Carry {
        uint32_t high, low;
    };
    uint32_t word(uint64_t offset);
    std::map<uint64_t, uint32_t> words_;
    std::map<uint64_t, Carry> carries_;  // by the low word's offset
    uint64_t reads_ = 0;
};

}  // namespace sim
