#include "framework/ipc/shared_blocks.h"

#include <string.h>

#include "framework/core/ruz_lock.h"
#include "framework/heap/ruz_heap.h"
#include "ziv/cache.h"

namespace {

struct sBlock {
    void* address;
    uint64_t size;
    uint32_t handle;
};

sBlock gBlocks[kSharedMemoryBlocks];
uint32_t gNextHandle = 0x10;
unsigned gRemapped;

// The shared region's placement (two images), and each block's header there.
constexpr uint32_t kBlockMagic = 0x4D424C4Bu;  // "MBLK"
constexpr uint64_t kGranule = 64;
struct sRegionHeader {
    uint32_t magic;
    uint32_t handle;
    uint64_t size;
};
uint8_t* gRegion;
uint64_t gRegionBytes, gLocalOffset, gLocalBytes;

uint64_t roundUp(uint64_t v) { return (v + kGranule - 1) & ~(kGranule - 1); }

// First fit among this side's blocks (header granule + payload each).
uint64_t regionPlace(uint64_t need) {
    uint64_t at = gLocalOffset;
    for (;;) {
        bool moved = false;
        for (const sBlock& b : gBlocks) {
            if (!b.address) continue;
            const uint64_t start = static_cast<uint64_t>(static_cast<uint8_t*>(b.address) - gRegion) - kGranule;
            const uint64_t end = start + kGranule + roundUp(b.size);
            if (at < end && start < at + need) {
                at = end;
                moved = true;
            }
        }
        if (!moved) break;
    }
    return at + need <= gLocalOffset + gLocalBytes ? at : 0;
}

void* regionMalloc(size_t size, uint32_t* handle) {
    CSpinSection section;
    sBlock* slot = nullptr;
    for (sBlock& b : gBlocks)
        if (!b.address && !slot) slot = &b;
    const uint64_t need = kGranule + roundUp(size);
    const uint64_t at = slot ? regionPlace(need) : 0;
    if (!at) return nullptr;
    uint8_t* payload = gRegion + at + kGranule;
    const auto h = static_cast<uint32_t>((at + kGranule) / kGranule);
    sRegionHeader header{kBlockMagic, h, size};
    memcpy(gRegion + at, &header, sizeof header);
    memset(payload, 0, size);
    ZIV_cache_clean(gRegion + at, need);
    *slot = {payload, size, h};
    if (handle) *handle = h;
    return payload;
}

void* regionRemap(uint32_t handle, uint64_t* size) {
    const uint64_t offset = uint64_t{handle} * kGranule;
    if (handle == 0 || offset >= gRegionBytes) return nullptr;
    sRegionHeader header;
    ZIV_dcache_invalidate(gRegion + offset - kGranule, kGranule);
    memcpy(&header, gRegion + offset - kGranule, sizeof header);
    if (header.magic != kBlockMagic || header.handle != handle || header.size > gRegionBytes - offset) return nullptr;
    if (size) *size = header.size;
    CSpinSection section;
    ++gRemapped;
    return gRegion + offset;
}

}  // namespace

void CMediaBusBlocks::UseRegion(void* base, uint64_t bytes, uint64_t localOffset, uint64_t localBytes) {
    const bool fits = base && localOffset >= kGranule && localOffset <= bytes && localBytes <= bytes - localOffset;
    gRegion = fits ? static_cast<uint8_t*>(base) : nullptr;
    gRegionBytes = fits ? bytes : 0;
    gLocalOffset = fits ? localOffset : 0;
    gLocalBytes = fits ? localBytes : 0;
}

void* CMediaBusBlocks::Malloc(size_t size, uint32_t, void*, uint32_t* handle, uint32_t) {
    if (handle) *handle = 0;
    if (!size) return nullptr;
    if (gRegion) return regionMalloc(size, handle);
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
        bool known = false;
        for (sBlock& b : gBlocks) {
            if (b.address != address) continue;
            b = {};
            known = true;
        }
        if (gRegion) {
            if (!known) return;  // not a block of this side's
            // The header goes with the block, so a stale handle no longer remaps.
            const uint32_t none = 0;
            memcpy(static_cast<uint8_t*>(address) - kGranule, &none, sizeof none);
            ZIV_cache_clean(static_cast<uint8_t*>(address) - kGranule, kGranule);
            return;
        }
    }
    _ruzFree(address);
}

void* CMediaBusBlocks::Remap(uint32_t handle, uint64_t* size) {
    if (gRegion) return regionRemap(handle, size);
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
