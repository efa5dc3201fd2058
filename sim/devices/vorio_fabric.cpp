#include "sim/devices/vorio_fabric.h"

namespace sim {

void VorioFabric::preset(uint64_t offset, uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t VorioFabric::value(uint64_t offset, unsigned width) const {
  uint64_t v = 0;
  for (unsigned i = 0; i < width; ++i) {
    auto it = bytes_.find(offset + i);
    if (it != bytes_.end()) v |= uint64_t(it->second) << (8 * i);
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
  preset(offset, v, width);
}

}  // namespace sim
