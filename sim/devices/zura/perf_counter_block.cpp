/*
 * Nothing steps the counters: each entry holds a start value, a start tick and a rate, and value
 * computes the count from the clock when asked. An entry hides the stored register beneath it, so
 * set and write erase it before storing.
 */
#include "sim/devices/zura/perf_counter_block.h"

namespace sim {

const std::pair<const uint64_t, PerfCounterBlock::Counter>* PerfCounterBlock::counter_at(uint64_t offset) const {
    auto it = counters_.upper_bound(offset);
    if (it == counters_.begin()) return nullptr;
    --it;
    return offset < it->first + it->second.width ? &*it : nullptr;
}

void PerfCounterBlock::set(uint64_t offset, uint64_t value, unsigned width) {
    counters_.erase(offset);
    preset(offset, value, width);
}

void PerfCounterBlock::count(uint64_t offset, uint64_t num, uint64_t den, unsigned width) {
    // Read before the entry is replaced, so a new rate carries on from the present count.
    uint64_t start = value(offset, width);
    counters_[offset] = Counter{start, clock_.now(), num, den ? den : 1, width};
}

uint64_t PerfCounterBlock::value(uint64_t offset, unsigned width) const {
    const auto* c = counter_at(offset);
    if (!c) return VorioFabric::value(offset, width);
    const Counter& k = c->second;
    // Multiplying before dividing keeps fractional rates: at 1/12 per tick, 30 ticks add 2.
    uint64_t full = k.start_value + (clock_.now() - k.start_tick) * k.num / k.den;
    if (k.width < 8) full &= (1ull << (8 * k.width)) - 1;
    // A 4-byte read at 0x104 of an 8-byte counter at 0x100 shifts by 32 and gets its upper half.
    uint64_t shift = 8 * (offset - c->first);
    uint64_t v = shift < 64 ? full >> shift : 0;
    return width < 8 ? v & ((1ull << (8 * width)) - 1) : v;
}

void PerfCounterBlock::write(uint64_t offset, unsigned width, uint64_t v) {
    counters_.erase(offset);
    VorioFabric::write(offset, width, v);
}

}  // namespace sim
