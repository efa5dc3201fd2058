/*
 * Holds 64 doorbell bits in one word and passes each change on to the line its doorbell is routed
 * to. The host's ring and the firmware's register writes both end in set, so pending bit and line
 * change together. A doorbell rung before route stays pending but drives no line, and routing it
 * later does not replay the level.
 */
#include "sim/devices/zura/core_doorbells.h"

#include "sim/devices/zura/core_map.h"

namespace sim {

namespace cc = core_chip;

namespace {
// The group a page offset names: pages 8-14 alias groups 1-7.
unsigned group_of(uint64_t offset) {
    unsigned page = unsigned(offset >> cc::kDoorbellPageShift);
    unsigned alias = unsigned(cc::kDoorbellAlias >> cc::kDoorbellPageShift);
    // Page 9 gives 9 - 7 = group 2; page 15 gives 8, which read and write reject.
    return page > alias ? page - alias : page;
}
}  // namespace

void ZuraDoorbells::route(unsigned index, unsigned line) {
    if (index < routes_.size()) routes_[index] = line;
}

void ZuraDoorbells::ring(unsigned index) { set(index, true); }

void ZuraDoorbells::set(unsigned index, bool on) {
    if (index >= routes_.size()) return;
    uint64_t bit = 1ull << index;
    pending_ = on ? pending_ | bit : pending_ & ~bit;
    if (routes_[index] != kUnrouted && set_line_) set_line_(routes_[index], on);
}

uint64_t ZuraDoorbells::read(uint64_t offset, unsigned) {
    unsigned group = group_of(offset);
    if ((offset & 0x3FFF) != cc::kDoorbellPending || group >= 8) return 0;
    return (pending_ >> (8 * group)) & 0xFF;
}

void ZuraDoorbells::write(uint64_t offset, unsigned, uint64_t value) {
    unsigned group = group_of(offset);
    uint64_t reg = offset & 0x3FFF;
    if (group >= 8 || (reg != cc::kDoorbellRing && reg != cc::kDoorbellClear)) return;
    // Doorbell 21 is bit 5 of group 2: 8 * 2 + 5.
    for (unsigned b = 0; b < 8; ++b)
        if ((value >> b) & 1) set(8 * group + b, reg == cc::kDoorbellRing);
}

}  // namespace sim
