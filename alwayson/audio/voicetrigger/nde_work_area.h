// The detector's memory: every array the keyword detector needs is carved
// out of the work area that its configuration blob reserves, and only while
// the detector is being built. Nothing is allocated while audio runs, and a
// build that asks for more than the area holds fails as a whole.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace nde {

class WorkArea {
public:
    // Starts a build over [base, base + size): cleared, aligned to 16.
    void begin(uint8_t* base, uint64_t size);
    void end() { building_ = false; }
    bool building() const { return building_; }

    // The next n bytes (rounded up to 16), zeroed; null outside a build or
    // when the area is spent.
    void* alloc(uint64_t bytes);
    template <typename T>
    T* array(uint64_t count) {
        if (count > (UINT64_MAX / sizeof(T))) return nullptr;
        return static_cast<T*>(alloc(count * sizeof(T)));
    }
    uint64_t used() const { return used_; }

private:
    uint8_t* base_ = nullptr;
    uint64_t size_ = 0;
    uint64_t used_ = 0;
    bool building_ = false;
};

// Little-endian fields of the blob, which may lie unaligned.
uint32_t readU32(const uint8_t* p);
int32_t readI32(const uint8_t* p);
float readF32(const uint8_t* p);

// A byte range of the blob whose bounds were checked once.
struct Span {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    bool contains(uint64_t offset, uint64_t bytes) const { return offset <= size && bytes <= size - offset; }
};

}  // namespace nde
