// CMediaBusBlocks: the media bus's blocks of memory that both coprocessors reach, each known
// by a handle that the other side remaps to its own address. In this
// system both sides see one physical memory, so a remap is a look-up of
// the block's registration; the table lives in the framework heap's range
// that both firmwares share.
#pragma once
#include <stddef.h>
#include <stdint.h>

inline constexpr unsigned kSharedMemoryBlocks = 128;

class CMediaBusBlocks {
public:
    // A 64-byte-aligned zeroed block; its handle into *handle (never 0).
    static void* Malloc(size_t size, uint32_t tag, void* owner, uint32_t* handle, uint32_t cacheMode);
    static void Free(void* address);
    // The block's address and size for a handle; null for an unknown one.
    static void* Remap(uint32_t handle, uint64_t* size);
    static void UnRemap(void* address);
    static unsigned Remapped();  // remaps not yet undone (diagnostics)

    // Two images: blocks live in a region both coprocessors map, each side
    // allocating in its own part of it, and a handle names the block's place
    // in the region, so the peer finds it there (its header is checked
    // before the block is believed). Null base: back to the framework heap.
    static void UseRegion(void* base, uint64_t bytes, uint64_t localOffset, uint64_t localBytes);
};
