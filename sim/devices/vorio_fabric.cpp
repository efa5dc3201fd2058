#include "sim/devices/vorio_fabric.h"

#include <cstring>

#include "sim/core/bounded_log.h"

namespace sim {

namespace {
// The register widths a block is read with, copied inline (a copy of a
// length known only at run time is a library call).
void copy_word(void* to, const void* from, unsigned width) {
  switch (width) {
    case 4: std::memcpy(to, from, 4); return;
    case 8: std::memcpy(to, from, 8); return;
    default: std::memcpy(to, from, width); return;
  }
}
}  // namespace

void VorioFabric::preset(uint64_t offset, uint64_t value, unsigned width) {
  if (width <= 8 && offset < window_.size() && width <= window_.size() - offset) {
    copy_word(&window_[offset], &value, width);  // little-endian, as the host
    return;
  }
  for (unsigned i = 0; i < width; ++i) {
    uint64_t at = offset + i;
    uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
    if (at < window_.size()) {
      window_[at] = byte;
    } else {
      beyond_[at] = byte;
    }
  }
}

uint64_t VorioFabric::value(uint64_t offset, unsigned width) const {
  uint64_t v = 0;
  if (width <= 8 && offset < window_.size() && width <= window_.size() - offset) {
    copy_word(&v, &window_[offset], width);
    return v;
  }
  for (unsigned i = 0; i < width; ++i) {
    uint64_t at = offset + i;
    if (at < window_.size()) {
      v |= uint64_t(window_[at]) << (8 * i);
    } else if (auto it = beyond_.find(at); it != beyond_.end()) {
      v |= uint64_t(it->second) << (8 * i);
    }
  }
  return v;
}

uint64_t VorioFabric::reads_of(uint64_t offset) const {
  auto it = reads_.find(offset);
  return it == reads_.end() ? 0 : it->second;
}

uint64_t VorioFabric::read(uint64_t offset, unsigned width) {
  ++reads_[offset];
  return value(offset, width);
}

void VorioFabric::write(uint64_t offset, unsigned width, uint64_t v) {
  writes_.push_back({offset, width, v});
  bound_log(writes_, kModelLogKeep);
  preset(offset, v, width);
}

}  // namespace sim
