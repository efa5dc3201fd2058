#include "sim/host/framework_host_rings.h"

#include <cstdio>
#include <cstring>

namespace sim {

using namespace ruzhost;

uint64_t FrameworkHostRings::field(uint64_t e, uint32_t offset) const {
  uint64_t v = 0;
  dram_.read(e + offset, &v, entry_.wide ? 8 : 4);
  return v;
}

void FrameworkHostRings::set_field(uint64_t e, uint32_t offset, uint64_t v) {
  dram_.write(e + offset, &v, entry_.wide ? 8 : 4);
}

void FrameworkHostRings::for_each_rung(const sChannelTableLayout& layout, uint32_t bits,
                                       const std::function<void(uint32_t, uint32_t)>& channel) {
  for (uint32_t g = 0; g < 32; ++g) {
    if (!((bits >> g) & 1)) continue;
    for (uint32_t i = 0; i < kChannelCount; ++i)
      if (layout.channels[i].group == g) channel(i, g);
  }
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
  *refused = !(length <= kTerminalSlotBytes && at >= sys_shared_base && at + length <= sys_shared_base + sys_shared_size);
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

bool FrameworkHostRings::serve_allocations(uint64_t ring, uint32_t depth, uint32_t* read, uint64_t* next,
                                           const std::function<void(const Allocation&)>& answered,
                                           const Remap& remap) {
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
      const uint64_t end = sys_shared_base + sys_shared_size;
      const bool known = remap(static_cast<uint32_t>(a.tag), &address, &size) && address >= sys_shared_base &&
                         address <= end && size <= end - address;
      a.answer = known ? address : 0;
      a.length = known ? size : 0;
    } else if (!a.free) {
      const uint64_t bytes = (a.length + 0xFFF) & ~uint64_t{0xFFF};
      if (*next + bytes <= sys_shared_base + sys_shared_size) {
        a.answer = *next;
        *next += bytes;
      }
    }
    answered(a);
    set_field(e, entry_.length, a.length);
    set_field(e, entry_.argument, 0);
    set_field(e, entry_.address, a.answer | kOwnerBit);
    *read = (*read + 1) % depth;
    any = true;
  }
  return any;
}

}  // namespace sim
