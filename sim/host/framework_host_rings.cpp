#include "sim/host/framework_host_rings.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace sim {

using namespace fwire;

uint64_t FrameworkHostRings::field(uint64_t e, uint32_t offset) const {
    uint64_t v = 0;
    dram_.read(e + offset, &v, entry_.wide ? 8 : 4);
    return v;
}

void FrameworkHostRings::set_field(uint64_t e, uint32_t offset, uint64_t v) {
    dram_.write(e + offset, &v, entry_.wide ? 8 : 4);
}

bool FrameworkHostRings::take_text(uint64_t ring, uint32_t depth, uint32_t* read, uint64_t* kind, std::string* text,
                                   bool* refused) {
    const uint64_t e = ring + *read * kRingEntryBytes;
    const uint64_t word = field(e, entry_.address);
    if ((word & kOwnerBit) || !(word & kOneWayBit)) return false;
    const uint64_t at = word & ~(kOwnerBit | kOneWayBit);
    const uint64_t length = field(e, entry_.length);
    *kind = field(e, entry_.argument);
    text->clear();
    *refused = !(length <= kTerminalSlotBytes && in_region(at, length));
    if (*refused) {
        char line[64];
        snprintf(line, sizeof line, "(refused: %llu bytes at 0x%llx)", static_cast<unsigned long long>(length),
                 static_cast<unsigned long long>(at));
        *text = line;
    } else {
        char buf[kTerminalSlotBytes + 1] = {};
        dram_.read(at, buf, length);
        text->assign(buf, strnlen(buf, length));
        while (!text->empty() && text->back() == '\n') text->pop_back();
    }
    set_field(e, entry_.address, word | kOwnerBit);  // given back
    *read = (*read + 1) % depth;
    return true;
}

uint64_t FrameworkHostRings::allocate(uint64_t bytes, uint64_t* next) {
    uint64_t at = 0;
    for (auto it = holes_.begin(); it != holes_.end(); ++it) {
        if (it->second < bytes) continue;
        at = it->first;
        if (it->second > bytes) holes_[at + bytes] = it->second - bytes;
        holes_.erase(it);
        break;
    }
    if (!at && bytes && in_region(*next, bytes)) {
        at = *next;
        *next += bytes;
    }
    if (at) live_[at] = bytes;
    return at;
}

// A block returns to the holes, joined with its free neighbours; an
// address never handed out (or freed twice) changes nothing.
void FrameworkHostRings::release(uint64_t at) {
    auto it = live_.find(at);
    if (it == live_.end()) return;
    uint64_t bytes = it->second;
    live_.erase(it);
    auto next = holes_.lower_bound(at);
    if (next != holes_.end() && next->first == at + bytes) {
        bytes += next->second;
        next = holes_.erase(next);
    }
    if (next != holes_.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == at) {
            prev->second += bytes;
            return;
        }
    }
    holes_[at] = bytes;
}

bool FrameworkHostRings::serve_allocations(uint64_t ring, uint32_t depth, uint32_t* read, uint64_t* next,
                                           const std::function<void(const Allocation&)>& answered, const Remap& remap) {
    bool any = false;
    for (;;) {
        const uint64_t e = ring + *read * kRingEntryBytes;
        const uint64_t word = field(e, entry_.address);
        if (word & kOwnerBit) break;  // nothing posted
        Allocation a{word != 0 || field(e, entry_.length) == 0, field(e, entry_.length), field(e, entry_.argument), 0,
                     word & ~uint64_t{3}};
        if (remap && word == 0 && a.length == 0) {
            a.free = false;
            a.remap = true;
            uint64_t address = 0, size = 0;
            const bool known = remap(static_cast<uint32_t>(a.tag), &address, &size) && in_region(address, size);
            a.answer = known ? address : 0;
            a.length = known ? size : 0;
        }
        uint64_t argument = 0;
        if (!a.remap && !a.free) {
            uint64_t at = 0;
            a.answer = place_ && place_(a.length, a.tag, &at, &argument)
                           ? at
                           : allocate((a.length + align_ - 1) & ~(align_ - 1), next);
        } else if (a.free && !(unplace_ && unplace_(a.freed))) {
            release(a.freed);
        }
        answered(a);
        set_field(e, entry_.length, a.length);
        set_field(e, entry_.argument, argument);
        set_field(e, entry_.address, a.answer | kOwnerBit);
        *read = (*read + 1) % depth;
        any = true;
    }
    return any;
}

}  // namespace sim
