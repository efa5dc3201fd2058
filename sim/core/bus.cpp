#include "sim/core/bus.h"

namespace sim {

void Bus::map(uint64_t base, uint64_t size, MmioDevice* device) { ranges_[base] = {size, device}; }

void Bus::unmap(MmioDevice* device) {
  for (auto it = ranges_.begin(); it != ranges_.end();)
    it = it->second.device == device ? ranges_.erase(it) : std::next(it);
}

MmioDevice* Bus::find(uint64_t pa, unsigned width, uint64_t* offset) {
  auto it = ranges_.upper_bound(pa);
  if (it == ranges_.begin()) return nullptr;
  --it;
  uint64_t off = pa - it->first;
  if (off + width > it->second.size) return nullptr;
  *offset = off;
  return it->second.device;
}

bool Bus::read(uint64_t pa, unsigned width, uint64_t* value) {
  uint64_t off;
  MmioDevice* d = find(pa, width, &off);
  if (!d) return false;
  *value = d->read(off, width);
  return true;
}

bool Bus::write(uint64_t pa, unsigned width, uint64_t value) {
  uint64_t off;
  MmioDevice* d = find(pa, width, &off);
  if (!d) return false;
  d->write(off, width, value);
  return true;
}

}  // namespace sim
