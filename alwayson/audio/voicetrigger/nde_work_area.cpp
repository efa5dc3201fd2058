/*
 * Serves zeroed, 16-byte aligned blocks by advancing one offset through memory the caller owns,
 * and assembles blob fields byte by byte so that their alignment does not matter.
 */
#include "alwayson/audio/voicetrigger/nde_work_area.h"

#include <string.h>

namespace nde {

void WorkArea::begin(uint8_t* base, uint64_t size) {
    uintptr_t start = reinterpret_cast<uintptr_t>(base);
    uint64_t skip = (16 - (start & 15)) & 15;
    // A base ending in 9 skips 7 bytes; an area no larger than the skip becomes empty.
    base_ = base + (skip < size ? skip : size);
    size_ = skip < size ? size - skip : 0;
    used_ = 0;
    if (size_ != 0) memset(base_, 0, size_);
    building_ = true;
}

void* WorkArea::alloc(uint64_t bytes) {
    // Refusing oversized requests first keeps the rounding below from wrapping.
    if (!building_ || bytes > size_) return nullptr;
    uint64_t rounded = (bytes + 15) & ~uint64_t(15);
    if (rounded > size_ - used_) return nullptr;
    void* block = base_ + used_;
    used_ += rounded;
    return block;
}

uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t readI32(const uint8_t* p) { return int32_t(readU32(p)); }

float readF32(const uint8_t* p) {
    uint32_t bits = readU32(p);
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

}  // namespace nde
