// The display engine's address translation belongs to the host: a buffer
// the host lent is mapped for the engine ("D201") and unmapped ("D202")
// by request on the host link.
#pragma once
#include <stdint.h>

#include "display/pipeline/memory/up_io_memory.h"

namespace GLB {

// Fills the outputs given (either may be null) with the buffer's device
// length and address; the host's relay status as a firmware status, or
// 0x8000000B when the host link cannot carry the request.
uint32_t keln_map(MemoryDescriptor* descriptor, uint64_t* length, uint64_t* address, uint8_t option);
// Tells the host the engine let go of what keln_map gave (a descriptor of
// null names no buffer).
void keln_unmap(MemoryDescriptor* descriptor, uint64_t length, uint64_t address);

}  // namespace GLB
