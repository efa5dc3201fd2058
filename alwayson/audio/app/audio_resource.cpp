#include "alwayson/audio/app/audio_resource.h"

#include <string.h>

#include "alwayson/audio/framework/af_status.h"

namespace af {

namespace {

uint32_t assertFail(const char* file, uint32_t line, const char* condition, uint32_t status) {
    logLine(file, line, "AssertMacros: (%s) %s", condition, "failed");
    return status;
}
#define RESOURCE_FAIL(cond, status) assertFail(__FILE__, __LINE__, #cond, status)

}  // namespace

uint32_t CorvaneRadezAudioResource::relocate(size_t capacity, void* buffer) {
    if (isWriteAccessLocked()) return RESOURCE_FAIL(!(isWriteAccessLocked()), kWriteLocked);
    mCapacity = buffer ? capacity : 0;
    mOwn = static_cast<uint8_t*>(buffer);
    mExternal = nullptr;
    return kOk;
}

uint32_t CorvaneRadezAudioResource::updateDescriptor(const Descriptor* descriptor) {
    if (!descriptor) return RESOURCE_FAIL(resourceDescriptor, kBadArgument);
    if (isWriteAccessLocked()) return RESOURCE_FAIL(!(isWriteAccessLocked()), kWriteLocked);
    mDescriptor = *descriptor;
    return kOk;
}

uint32_t CorvaneRadezAudioResource::updateWithResource(size_t size, const void* record) {
    if (!record) return RESOURCE_FAIL(resourceDescriptor, kBadArgument);
    if (size < sizeof(FWdtResource)) return RESOURCE_FAIL(inResourceDataSize >= sizeof(FWdtResource), kBadArgument);
    FWdtResource head;
    memcpy(&head, record, sizeof head);
    const Descriptor descriptor = head.descriptor;
    if (uint32_t status = updateDescriptor(&descriptor)) return status;
    if (head.size > size - sizeof head)
        return RESOURCE_FAIL(inResourceDataSize >= sizeof(FWdtResource) + dataSize, kBadArgument);
    return copyResourceData(head.size, static_cast<const uint8_t*>(record) + sizeof head, true);
}

uint32_t CorvaneRadezAudioResource::updateWithResourceNoDescriptor(uint16_t a, uint16_t b, size_t size,
                                                                   const void* data) {
    const Descriptor d{kFirmwareData, a, b};
    if (uint32_t status = updateDescriptor(&d)) {
        logLine(__FILE__, __LINE__, "AssertMacros: (%s) %s",
                "super::updateWithResource(sizeof(descriptorHeader), &descriptorHeader, inFlag) == 0 ", "failed");
        return status;
    }
    if (!data) return RESOURCE_FAIL(inResourceData != nullptr, kBadArgument);
    if (size == 0) return RESOURCE_FAIL(inResourceDataSize > 0, kBadArgument);
    uint32_t status = copyResourceData(size, data, true);
    if (status != kOk) logLine(__FILE__, __LINE__, "AssertMacros: (%s) %s", "result == 0 ", "failed");
    return status;
}

// The size is taken only once the data is in place: a size beyond the
// buffer would let every later reader run past it.
uint32_t CorvaneRadezAudioResource::copyResourceData(size_t size, const void* data, bool byReference) {
    if (size == 0) return RESOURCE_FAIL(inResourceDataSize > 0, kBadArgument);
    if (!data) return RESOURCE_FAIL(bufferInWord != nullptr, kBadArgument);
    if (isWriteAccessLocked()) return RESOURCE_FAIL(!(isWriteAccessLocked()), kWriteLocked);
    if (mOwn) {
        if (size > mCapacity) {
            logLine(__FILE__, __LINE__,
                    "CorvaneRadezAudioResource::%s(..) inResourceDataSize(%lu) > mAllocatedMemoryDataSize(%lu)",
                    "copyResourceData", (unsigned long)size, (unsigned long)mCapacity);
            return kNoMemory;
        }
        if (data != mOwn) memmove(mOwn, data, size);
    } else if (byReference) {
        mExternal = static_cast<const uint8_t*>(data);
    } else {
        logLine(__FILE__, __LINE__,
                "CorvaneRadezAudioResource::%s(..) unable to copy resource. No memory resource available",
                "copyResourceData");
        return kBadArgument;
    }
    mDataSize = size;
    uint32_t sum = 0;
    const uint8_t* bytes = getBuffer();
    for (size_t i = 0; i + 4 <= size; i += 4) {
        uint32_t w;
        memcpy(&w, bytes + i, 4);
        sum ^= w;
    }
    mChecksum = sum;
    return kOk;
}

}  // namespace af
