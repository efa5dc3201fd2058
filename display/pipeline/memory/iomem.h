// Device-visible memory of the pipe's blocks: a buffer the host lends and
// maps for the display engine, or a slice of a memory window the blocks
// already have. The record belongs to the block that asked for it.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/byte_window.h"
#include "display/pipeline/memory/up_io_memory.h"

namespace GLB {

struct IOMemRecord {
    BufferDescriptor* buffer;
    MemoryMap* map;
    uint64_t deviceLength;
    uint64_t firmwareAddress;
    uint64_t deviceAddress;  // what the blocks program into their address registers
    uint32_t size;
    uint8_t mapped;
};

// With a window: `size` bytes of it at a device address aligned to 128.
// Otherwise a host buffer of `size` rounded up to 16 KiB, mapped here when
// `map_in_firmware`, then mapped for the engine by the host.
uint32_t iomem_alloc(IOMemRecord* record, uint32_t size, bool map_in_firmware, ByteWindow* window);
// The host unmaps what it mapped for the engine; the maps and the buffer go.
uint32_t iomem_free(IOMemRecord* record);

}  // namespace GLB
