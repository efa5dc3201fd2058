// 'lpfw': the node that holds the DSP's firmware image for the devices
// that load it. Property 200 takes an image (up to the resource's
// capacity, 201); 202 and 203 are the loaded image's size and XOR. The
// host may read and patch the image in 32-bit words by register access
// with 4-byte addresses, inside the image only.
#pragma once
#include "alwayson/audio/app/audio_resource.h"
#include "alwayson/audio/framework/node.h"
#include "alwayson/audio/framework/property_table.h"

namespace af {

enum ZIVFirmwareAssetProperties : uint32_t {
    kFirmware = 200,
    kFirmwareCapacity = 201,
    kFirmwareSize = 202,
    kFirmwareChecksum = 203,
    kFirmwareReserved = 204,
};

class NuvexAudioFirmwareAsset : public Node {
public:
    // `storage` is the resource's own buffer of `capacity` bytes.
    NuvexAudioFirmwareAsset(uint32_t id, void* storage, size_t capacity);

    const uint8_t* getFirmwareData() const { return mFirmwareResource.getBuffer(); }
    size_t getFirmwareLength() const { return mFirmwareResource.getBufferSize(); }
    const CorvaneRadezAudioResource& resource() const { return mFirmwareResource; }

protected:
    uint32_t _setProperty(uint32_t id, const void* data, size_t size) override;
    uint32_t _readRegister(size_t addressSize, const void* address, size_t size, void* out) override;
    uint32_t _writeRegister(size_t addressSize, const void* address, size_t size, const void* data) override;

private:
    uint32_t checkRange(size_t addressSize, const void* address, size_t size, const void* data, const char* dataName,
                        uint32_t* start);

    PropertyStore<12> mStore;
    CorvaneRadezAudioResource mFirmwareResource;
};

}  // namespace af
