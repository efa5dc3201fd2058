#include "sim/core/bus.h"

namespace sim {

void Bus::map(uint64_t base, uint64_t size, MmioDevice* device) {
  ranges_[base] = {size, device};
  recent_count_ = 0;
}

void Bus::unmap(MmioDevice* device) {
  recent_count_ = 0;
  for (auto it = ranges_.begin(); it != ranges_.end();)
    it = it->second.device == device ? ranges_.erase(it) : std::next(it);
}

MmioDevice* Bus::find(uint64_t pa, unsigned width, uint64_t* offset) {
  for (unsigned i = 0; i < recent_count_; ++i) {
    const Recent& r = recent_[i];
    uint64_t off = pa - r.base;
    if (pa >= r.base && off < r.reach && off + width <= r.size) {
      *offset = off;
      return r.device;
    }
  }
  auto it = ranges_.upper_bound(pa);
  if (it == ranges_.begin()) return nullptr;
  --it;
  uint64_t off = pa - it->first;
  if (off + width > it->second.size) return nullptr;
  auto next = std::next(it);
  uint64_t reach = next == ranges_.end() ? it->second.size : std::min(it->second.size, next->first - it->first);
  recent_[recent_next_] = {it->first, it->second.size, reach, it->second.device};
  recent_next_ = (recent_next_ + 1) % kRecentRanges;
  if (recent_count_ < kRecentRanges) ++recent_count_;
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
