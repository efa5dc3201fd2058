// Where a register stream and its register-DMA engine find the display
// registers: the physical range of a register map. The CPU reaches it with
// the kernel's register accessors (by physical address); the engine's packets
// carry addresses relative to its physical start. And the memory the engine
// records its commands into.
#pragma once
#include <stdint.h>

namespace GLB {

struct RegisterMap {
    uint64_t physicalAddress;
    uint64_t length;
};

class BufferDescriptor;
class MemoryMap;

// DMA memory the engine writes packets into and the hardware reads: the
// platform's (from the descriptor's allocation callback) or a buffer the
// host lent, with its mapping.
struct DmaBuffer {
    uint32_t* cpu = nullptr;
    uint64_t device = 0;
    uint64_t handle = 0;  // from the DMA-map callback
    uint32_t bytes = 0;
    BufferDescriptor* descriptor = nullptr;
    MemoryMap* map = nullptr;
};

}  // namespace GLB
