/*
 * Keeps the ranges sorted by base and answers the lookups that miss both ways of the inline cache.
 * A range found here is written into that cache, so a change to the list must also empty the
 * cache, or accesses would still reach the old device.
 */
#include "sim/core/bus.h"

#include <algorithm>

namespace sim {

void Bus::map(uint64_t base, uint64_t size, MmioDevice* device) {
    auto it =
        std::lower_bound(ranges_.begin(), ranges_.end(), base, [](const Range& r, uint64_t b) { return r.base < b; });
    if (it != ranges_.end() && it->base == base) {
        *it = {base, size, device};
    } else {
        ranges_.insert(it, {base, size, device});
    }
    forget_slots();
}

void Bus::unmap(MmioDevice* device) {
    std::erase_if(ranges_, [device](const Range& r) { return r.device == device; });
    forget_slots();
}

void Bus::forget_slots() {
    for (auto& set : slots_)
        for (Slot& s : set.way) s = Slot{};
    for (uint8_t& v : victim_) v = 0;
}

MmioDevice* Bus::find_range(uint64_t pa, unsigned width, uint64_t* offset) {
    auto next =
        std::upper_bound(ranges_.begin(), ranges_.end(), pa, [](uint64_t a, const Range& r) { return a < r.base; });
    if (next == ranges_.begin()) return nullptr;
    const Range& r = *std::prev(next);
    uint64_t off = pa - r.base;
    if (off + width > r.size) return nullptr;
    // Reach ends where a nested block begins: with 0x1000 bytes at 0x1000 and another range at
    // 0x1800 it is 0x800, so 0x1900 misses this slot.
    uint64_t reach = next == ranges_.end() ? r.size : std::min(r.size, next->base - r.base);
    unsigned set = set_of(pa);
    slots_[set].way[victim_[set]] = {r.base, reach, r.size, r.device};
    victim_[set] ^= 1;
    *offset = off;
    return r.device;
}

}  // namespace sim
