#include "alwayson/audio/app/firmware_asset.h"

#include <string.h>

namespace af {

NuvexAudioFirmwareAsset::NuvexAudioFirmwareAsset(uint32_t id, void* storage, size_t capacity) : Node(&mStore) {
    setIdentity(id, fourcc("FWAt"), 0);
    mFirmwareResource.relocate(capacity, storage);
    defineProperty(kFirmware, 1);
    defineProperty(kFirmwareCapacity, uint32_t(capacity), kReadOnly);
}

uint32_t NuvexAudioFirmwareAsset::_setProperty(uint32_t id, const void* data, size_t size) {
    if (!data) return AF_NULL_FAIL("inPropertyData", kBadArgument);
    if (id >= kFirmwareCapacity && id <= kFirmwareReserved) return kNotWritable;
    if (id != kFirmware) return kOk;
    if (size > mFirmwareResource.getMemoryAllocationSize())
        return AF_COND_FAIL(!(inPropertyDataSize > mFirmwareResource.getMemoryAllocationSize()), kOverrun);
    uint32_t status = mFirmwareResource.updateWithResourceNoDescriptor(0, 0, size, data);
    if (status != kOk)
        return AF_EXP_FAIL("mFirmwareResource.updateWithResourceNoDescriptor(0, 0, inPropertyDataSize, inPropertyData)",
                           status);
    defineProperty(kFirmwareSize, uint32_t(mFirmwareResource.getBufferSize()), kReadOnly);
    defineProperty(kFirmwareChecksum, mFirmwareResource.checksum(), kReadOnly);
    return kOk;
}

uint32_t NuvexAudioFirmwareAsset::checkRange(size_t addressSize, const void* address, size_t size, const void* data,
                                             const char* dataName, uint32_t* start) {
    if (addressSize != sizeof(uint32_t)) return AF_COND_FAIL(inAddressSize == sizeof(uint32_t), kBadArgument);
    if (size % sizeof(uint32_t)) return AF_COND_FAIL((inDataSize % sizeof(uint32_t)) == 0, kBadArgument);
    if (!address) return AF_NULL_FAIL("inAddress", kBadArgument);
    if (!data) return AF_NULL_FAIL(dataName, kBadArgument);
    memcpy(start, address, sizeof *start);
    size_t length = mFirmwareResource.getBufferSize();
    if (*start > length || size > length - *start) return AF_COND_FAIL(start + inDataSize <= imageSize, kBadArgument);
    return kOk;
}

uint32_t NuvexAudioFirmwareAsset::_readRegister(size_t addressSize, const void* address, size_t size, void* out) {
    uint32_t start = 0;
    if (uint32_t status = checkRange(addressSize, address, size, out, "outData", &start)) return status;
    memcpy(out, mFirmwareResource.getBuffer() + start, size);
    return kOk;
}

// Patches go into the image held here, never into data held by reference.
uint32_t NuvexAudioFirmwareAsset::_writeRegister(size_t addressSize, const void* address, size_t size,
                                                 const void* data) {
    uint32_t start = 0;
    if (uint32_t status = checkRange(addressSize, address, size, data, "inData", &start)) return status;
    uint8_t* own = mFirmwareResource.ownBuffer();
    if (!own) return AF_NULL_FAIL("mFirmwareResource.getBuffer()", kNotWritable);
    memcpy(own + start, data, size);
    return kOk;
}

}  // namespace af
