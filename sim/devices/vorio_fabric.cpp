#include "sim/devices/vorio_fabric.h"

#include <cstring>

#include "sim/core/bounded_log.h"

namespace sim {

namespace {
// The widths a block is used with, loaded and stored whole and inline (a
// copy of a length known only at run time is a library call, and a word
// read back narrower than it was stored stalls).
uint64_t load_word(const uint8_t* p, unsigned width) {
    if (width == 4) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    }
    uint64_t w = 0;
    if (width == 8) {
        std::memcpy(&w, p, 8);
    } else {
        std::memcpy(&w, p, width);
    }
    return w;
}

void store_word(uint8_t* p, uint64_t value, unsigned width) {
    if (width == 4) {
        uint32_t w = static_cast<uint32_t>(value);
        std::memcpy(p, &w, 4);
        return;
    }
    if (width == 8) {
        std::memcpy(p, &value, 8);
    } else {
        std::memcpy(p, &value, width);
    }
}
}  // namespace

void VorioFabric::preset(uint64_t offset, uint64_t value, unsigned width) {
    if (width <= 8 && offset < window_.size() && width <= window_.size() - offset) {
        store_word(&window_[offset], value, width);  // little-endian, as the host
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
        return load_word(&window_[offset], width);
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
