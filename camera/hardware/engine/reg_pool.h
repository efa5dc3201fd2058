// A static pool of equal elements over one memory block, with a holder
// count per element: images share a table buffer by holding it together,
// and an element returns to the pool when its last holder lets go. The
// pools live in static storage and keep their holder counts in memory the
// caller gives (the engine's host-shared block), so that the engine's
// 130-odd pools take nothing from the kernel heap. Holder counts are
// changed under the framework spinlock (images on different tasks share
// buffers).
#pragma once
#include <stddef.h>
#include <stdint.h>

class CIspRegPool {
public:
    static constexpr int32_t kNone = -1;

    constexpr CIspRegPool() = default;
    void Configure(const char* name, void* memory, size_t elementBytes, uint32_t count, uint16_t* holders);
    void Clear() { *this = CIspRegPool(); }
    bool Configured() const { return mHolders != nullptr; }
    // A free element held once, or kNone when every element is held.
    int32_t Get();
    void Retain(int32_t element);
    void Release(int32_t element);
    uint32_t Holders(int32_t element) const;
    uint8_t* Address(int32_t element) const;
    size_t ElementBytes() const { return mElementBytes; }
    uint32_t Count() const { return mCount; }
    uint32_t Free() const;
    const char* Name() const { return mName; }
    static size_t SizeGet(size_t elementBytes, uint32_t count) { return Round(elementBytes) * count; }
    static size_t Round(size_t bytes) { return (bytes + 63) & ~size_t{63}; }

private:
    bool valid(int32_t element) const { return element >= 0 && static_cast<uint32_t>(element) < mCount; }

    char mName[24] = {};
    uint8_t* mMemory = nullptr;
    size_t mElementBytes = 0;
    uint32_t mCount = 0;
    uint16_t* mHolders = nullptr;
};
