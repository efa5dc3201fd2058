/*
 * Keeps input levels and enables as two 64-bit masks and derives the output from them. set_line
 * and register writes both end in update, which calls output_ only when the combined level flips.
 * Inputs are not latched, so one that falls before it is read leaves no trace.
 */
#include "sim/devices/zura/core_sintc.h"

#include "sim/devices/zura/core_map.h"

namespace sim {

namespace cc = core_chip;

namespace {
uint64_t word_bits(uint64_t offset, uint64_t base, uint64_t value) {
    return (offset - base) == 0 ? (value & 0xFFFFFFFFu) : (value & 0xFFFFFFFFu) << 32;
}
uint32_t word_of(uint64_t bits, uint64_t offset, uint64_t base) {
    return uint32_t((offset - base) == 0 ? bits : bits >> 32);
}
bool in_pair(uint64_t offset, uint64_t base) { return offset == base || offset == base + 4; }
}  // namespace

void ZuraSintc::set_line(unsigned line, bool level) {
    if (line >= cc::kSintcLines) return;
    uint64_t bit = 1ull << line;
    inputs_ = level ? inputs_ | bit : inputs_ & ~bit;
    update();
}

void ZuraSintc::update() {
    bool out = (inputs_ & enable_) != 0;
    if (out == out_) return;
    out_ = out;
    if (output_) output_(out);
}

uint64_t ZuraSintc::read(uint64_t offset, unsigned) {
    if (in_pair(offset, cc::kSintcStatus)) return word_of(inputs_, offset, cc::kSintcStatus);
    if (in_pair(offset, cc::kSintcEnableSet)) return word_of(enable_, offset, cc::kSintcEnableSet);
    if (in_pair(offset, cc::kSintcEnableClear)) return word_of(enable_, offset, cc::kSintcEnableClear);
    if (offset == cc::kSintcNext) {
        uint64_t live = inputs_ & enable_;
        return live ? uint32_t(__builtin_ctzll(live)) : cc::kSintcNone;
    }
    return 0;
}

void ZuraSintc::write(uint64_t offset, unsigned, uint64_t value) {
    if (in_pair(offset, cc::kSintcEnableSet)) enable_ |= word_bits(offset, cc::kSintcEnableSet, value);
    if (in_pair(offset, cc::kSintcEnableClear)) enable_ &= ~word_bits(offset, cc::kSintcEnableClear, value);
    update();
}

}  // namespace sim
