// A buffer of resource data (the DSP's firmware image): an own buffer of
// fixed capacity, or data held by reference when there is none, with a
// descriptor and the XOR of the data's 32-bit words.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace af {

class CorvaneRadezAudioResource {
public:
    static constexpr uint32_t kNoDescriptor = 0x6E6F6E65;  // 'none'
    static constexpr uint32_t kFirmwareData = 0x46576474;  // 'FWdt'
    struct Descriptor {
        uint32_t magic;
        uint16_t a, b;
    };
    // The record slot 3 takes: the descriptor, the data's size, the data.
    struct __attribute__((packed)) FWdtResource {
        Descriptor descriptor;
        uint32_t size;
    };
    static_assert(sizeof(FWdtResource) == 12);

    uint32_t relocate(size_t capacity, void* buffer);
    uint32_t updateWithResource(size_t size, const void* record);
    uint32_t updateWithResourceNoDescriptor(uint16_t a, uint16_t b, size_t size, const void* data);
    uint32_t copyResourceData(size_t size, const void* data, bool byReference);

    const uint8_t* getBuffer() const { return mOwn ? mOwn : mExternal; }
    uint8_t* ownBuffer() const { return mOwn; }
    size_t getBufferSize() const { return mDataSize; }
    size_t getMemoryAllocationSize() const { return mCapacity; }
    uint32_t checksum() const { return mChecksum; }
    Descriptor descriptor() const { return mDescriptor; }
    bool isWriteAccessLocked() const { return mWriteLocks != 0; }

private:
    uint32_t updateDescriptor(const Descriptor* descriptor);

    size_t mCapacity = 0;
    uint8_t* mOwn = nullptr;
    size_t mDataSize = 0;
    const uint8_t* mExternal = nullptr;
    Descriptor mDescriptor{kNoDescriptor, 0, 0};
    uint32_t mWriteLocks = 0;
    uint32_t mChecksum = 0;
};

}  // namespace af
