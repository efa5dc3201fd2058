/*
 * Keeps words in a sparse map where a word not yet set reads 0; get32, which read goes through,
 * lets held values win over it. A write is stored before the written hook runs, so a rule finds
 * the new value in place and can replace it with put.
 */
#include "sim/devices/grafel/register_file.h"

namespace sim {

uint32_t RegisterFile::get32(uint64_t offset) const {
    auto h = held_.find(offset);
    if (h != held_.end()) return h->second;
    auto w = words_.find(offset);
    return w == words_.end() ? 0 : w->second;
}

void RegisterFile::set64(uint64_t offset, uint64_t value) {
    words_[offset] = uint32_t(value);
    words_[offset + 4] = uint32_t(value >> 32);
}

void RegisterFile::put(uint64_t offset, uint32_t value) { words_[offset] = value; }

uint64_t RegisterFile::read(uint64_t offset, unsigned width) {
    uint64_t aligned = offset & ~3ull;
    uint64_t v = get32(aligned);
    if (width == 8) v |= uint64_t(get32(aligned + 4)) << 32;
    if (width < 4) v = (v >> (8 * (offset & 3))) & ((1ull << (8 * width)) - 1);
    return v;
}

void RegisterFile::write(uint64_t offset, unsigned width, uint64_t value) {
    ++writes_;
    if (logging_) log_.push_back({offset, width, value});
    uint64_t aligned = offset & ~3ull;
    // Both halves are stored before either hook runs, so a rule on the low word can already read
    // the new high word.
    if (width == 8) {
        put(aligned, uint32_t(value));
        put(aligned + 4, uint32_t(value >> 32));
        written(aligned, uint32_t(value));
        written(aligned + 4, uint32_t(value >> 32));
        return;
    }
    uint32_t v = uint32_t(value);
    if (width < 4) {
        unsigned shift = 8 * unsigned(offset & 3);
        uint32_t mask = uint32_t(((1ull << (8 * width)) - 1) << shift);
        // 0xAB written as one byte at offset 2 over 0x11223344 gives 0x11AB3344, and the hook gets
        // that merged word.
        v = (get32(aligned) & ~mask) | ((v << shift) & mask);
    }
    put(aligned, v);
    written(aligned, v);
}

}  // namespace sim
