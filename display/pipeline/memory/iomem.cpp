#include "display/pipeline/memory/iomem.h"

#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/memory/keln_relay.h"
#include "display/runtime/link/ap_link.h"

namespace GLB {

namespace {

constexpr uint32_t kMapFailed = 0x80000005u;
constexpr uint32_t kMappedOptions = 0x703, kUnmappedOptions = 0x80000703u, kFirmwareMap = 0x700;
constexpr uint64_t kBufferUnit = 16384, kWindowAlignment = 128;
constexpr uint32_t kD202 = fourcc("D202");

#pragma pack(push, 1)
struct Unmap {
    uint32_t id;
    uint8_t unused[4];
    uint64_t length, address;
    uint32_t zero;
};
#pragma pack(pop)
static_assert(sizeof(Unmap) == 28);

}  // namespace

uint32_t iomem_alloc(IOMemRecord* record, uint32_t size, bool map_in_firmware, ByteWindow* window) {
    if (!record) return kBadArgument;
    *record = {};
    record->size = size;
    if (window) {
        if (ByteWindow::take(window, size, &record->deviceAddress, &record->firmwareAddress, kWindowAlignment))
            return 0;
        GLB_LOG("GLB %s failed to allocate memory descriptor\n", "iomem_alloc");
        return kNoMemory;
    }
    const uint64_t bytes = (uint64_t(size) + kBufferUnit - 1) / kBufferUnit * kBufferUnit;
    record->buffer = BufferDescriptor::withOptions(map_in_firmware ? kMappedOptions : kUnmappedOptions, bytes,
                                                   uint32_t(kBufferUnit));
    if (!record->buffer) {
        GLB_LOG("GLB %s failed to allocate memory descriptor\n", "iomem_alloc");
        return kNoMemory;
    }
    if (map_in_firmware) {
        record->map = record->buffer->map(kFirmwareMap);
        if (!record->map || !record->map->getVirtualAddress()) {
            GLB_LOG("GLB %s kernel mapping failure\n", "iomem_alloc");
            return kMapFailed;
        }
        record->firmwareAddress = record->map->getVirtualAddress();
    }
    const uint32_t status = keln_map(record->buffer, &record->deviceLength, &record->deviceAddress, 0);
    record->mapped = 1;
    if (status) GLB_LOG("GLB %s keln mapping failure\n", "iomem_alloc");
    return status;
}

uint32_t iomem_free(IOMemRecord* record) {
    if (!record) return kBadArgument;
    if (!record->buffer) return 0;
    if (record->deviceAddress && link_is_up() && link_calls_allowed()) {
        const Unmap in = {record->buffer->getId(), {}, record->deviceLength, record->deviceAddress, 0};
        rpc_caller(kD202, &in, sizeof in, nullptr, 0);
    }
    record->mapped = 0;
    if (record->map) record->map->release();
    record->buffer->release();
    record->map = nullptr;
    record->buffer = nullptr;
    return 0;
}

}  // namespace GLB
