#include "framework/ipc/shared_blocks.h"

#include <string.h>

#include "framework/core/ruz_lock.h"
#include "framework/heap/ruz_heap.h"

namespace {

struct sBlock {
    void* address;
    uint64_t size;
    uint32_t handle;
};

sBlock gBlocks[kSharedMemoryBlocks];
uint32_t gNextHandle = 0x10;
unsigned gRemapped;

}  // namespace

void* CMediaBusBlocks::Malloc(size_t size, uint32_t, void*, uint32_t* handle, uint32_t) {
    if (handle) *handle = 0;
    if (!size) return nullptr;
    void* p = _ruzAlignedAlloc(64, size);
    if (!p) return nullptr;
    memset(p, 0, size);
    {
        CSpinSection section;
        for (sBlock& b : gBlocks) {
            if (b.address) continue;
            b = {p, size, gNextHandle};
            gNextHandle = (gNextHandle + 1) & 0xFFFFFF;
            if (!gNextHandle) gNextHandle = 0x10;
            if (handle) *handle = b.handle;
            return p;
        }
    }
    _ruzFree(p);  // the table is full
    return nullptr;
}

void CMediaBusBlocks::Free(void* address) {
    if (!address) return;
    {
        CSpinSection section;
        for (sBlock& b : gBlocks)
            if (b.address == address) b = {};
    }
    _ruzFree(address);
}

void* CMediaBusBlocks::Remap(uint32_t handle, uint64_t* size) {
    CSpinSection section;
    for (const sBlock& b : gBlocks) {
        if (!b.address || b.handle != handle) continue;
        if (size) *size = b.size;
        ++gRemapped;
        return b.address;
    }
    return nullptr;
}

void CMediaBusBlocks::UnRemap(void* address) {
    CSpinSection section;
    if (address && gRemapped) --gRemapped;
}

unsigned CMediaBusBlocks::Remapped() { return gRemapped; }
