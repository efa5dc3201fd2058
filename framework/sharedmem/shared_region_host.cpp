#include "framework/sharedmem/shared_region_host.h"

#include <string.h>

#include "framework/log/logger.h"
#include "ziv/cache.h"

CSharedRegionBlocks::CSharedRegionBlocks(uint8_t* base, uint64_t bytes, uint64_t tableOffset, uint64_t localOffset,
                                         uint64_t localBytes, uint64_t page)
    : mBase(nullptr), mBytes(0), mTable(0), mLocal(0), mLocalBytes(0), mPage(page), mRemaps{} {
    const uint64_t granules = bytes / kGranule;
    const uint64_t tableEnd = tableOffset + granules * sizeof(sHeader);
    const bool fits = base && page >= kGranule && page % kGranule == 0 && bytes % kGranule == 0 &&
                      granules <= kMaxGranules && tableEnd <= bytes && localOffset % page == 0 &&
                      localOffset <= bytes && localBytes <= bytes - localOffset &&
                      (tableEnd <= localOffset || tableOffset >= localOffset + localBytes);
    if (!fits) return;
    mBase = base;
    mBytes = bytes;
    mTable = tableOffset;
    mLocal = localOffset;
    mLocalBytes = localBytes;
}

bool CSharedRegionBlocks::Live(uint64_t offset, sHeader* header) const {
    if (offset == 0 || offset % kGranule || offset >= mBytes) return false;
    ZIV_dcache_invalidate(HeaderOf(offset), sizeof(sHeader));
    memcpy(header, HeaderOf(offset), sizeof *header);
    return header->magic == kMagic && uint64_t{header->handle} * kHandleUnit == offset && header->size != 0 &&
           header->size <= mBytes - offset;
}

void CSharedRegionBlocks::Write(uint64_t offset, const sHeader& header) {
    memcpy(HeaderOf(offset), &header, sizeof header);
    ZIV_cache_clean(HeaderOf(offset), sizeof header);
}

// First fit on the page grid among this side's live blocks.
uint8_t* CSharedRegionBlocks::Allocate(uint64_t bytes, uint32_t* handle, uint64_t* size) {
    if (!mBase || !bytes || bytes > mLocalBytes) return nullptr;
    const uint64_t need = (bytes + mPage - 1) / mPage * mPage;
    const uint64_t end = mLocal + mLocalBytes;
    uint64_t at = mLocal;
    for (bool moved = true; moved && at + need <= end;) {
        moved = false;
        for (uint64_t g = mLocal; g < end; g += kGranule) {
            sHeader h;
            if (!Live(g, &h) || g >= at + need || g + h.size <= at) continue;
            at = (g + h.size + mPage - 1) / mPage * mPage;
            moved = true;
        }
    }
    if (at + need > end) return nullptr;
    Write(at, sHeader{kMagic, static_cast<uint32_t>(at / kHandleUnit), need});
    mRemaps[at / kGranule] = 0;
    if (handle) *handle = static_cast<uint32_t>(at / kHandleUnit);
    if (size) *size = need;
    return mBase + at;
}

uint8_t* CSharedRegionBlocks::Remap(uint32_t handle, uint64_t* size) {
    sHeader h;
    const uint64_t offset = uint64_t{handle} * kHandleUnit;
    if (!mBase || !Live(offset, &h)) return nullptr;
    ++mRemaps[offset / kGranule];
    if (size) *size = h.size;
    return mBase + offset;
}

// An unmap is honoured by this side's own record of the remap: the owner
// may already have freed the block (and cleared its header) by then.
CSharedRegionBlocks::eRelease CSharedRegionBlocks::Release(const void* address) {
    const auto* p = static_cast<const uint8_t*>(address);
    if (!mBase || p < mBase || p >= mBase + mBytes) return eReleaseRefused;
    const auto offset = static_cast<uint64_t>(p - mBase);
    if (offset % kGranule) return eReleaseRefused;
    uint16_t& remaps = mRemaps[offset / kGranule];
    if (remaps) {
        --remaps;
        return eReleaseUnmapped;
    }
    sHeader h;
    if (!Local(offset) || !Live(offset, &h)) return eReleaseRefused;  // a peer's block never remapped here
    Write(offset, sHeader{});
    return eReleaseFreed;
}

CSharedRegionHost::CSharedRegionHost(const char* name, CObject* parent, CChannelManager* manager, unsigned long index,
                                     const CSharedRegionBlocks& blocks)
    : CObject(name, parent), mManager(manager), mRing(nullptr), mBlocks(blocks), mServed(0), mRefused(0) {
    if (!mBlocks.Usable()) CLogger::Print("ERR: %s: the region's layout is refused\n", name);
    if (mManager) mRing = mManager->RegisterByIndex(static_cast<uint32_t>(index), &Signal, this);
}

CSharedRegionHost::~CSharedRegionHost() {
    if (mRing) mManager->Unregister(mRing);
}

// Runs in the host end's channel task.
void CSharedRegionHost::Signal(void* self) { static_cast<CSharedRegionHost*>(self)->Serve(); }

void CSharedRegionHost::Serve() {
    uint64_t address = 0;
    uint32_t length = 0, argument = 0;
    while (mRing && IOProcessorChannelReceive(mRing, &address, &length, &argument) == 0) {
        uint64_t answer = 0, size = 0;
        uint32_t handle = 0;
        if (address) {
            if (mBlocks.Release(reinterpret_cast<void*>(static_cast<uintptr_t>(address))) ==
                CSharedRegionBlocks::eReleaseRefused) {
                ++mRefused;
                CLogger::Print("ERR: %s: free of 0x%llx, no block of the region\n", Name(),
                               static_cast<unsigned long long>(address));
            }
        } else if (length) {
            answer = reinterpret_cast<uintptr_t>(mBlocks.Allocate(length, &handle, &size));
        } else {
            answer = reinterpret_cast<uintptr_t>(mBlocks.Remap(argument, &size));
            if (!answer) ++mRefused;
        }
        IOProcessorChannelSend(mRing, answer, static_cast<uint32_t>(size), handle);
        ++mServed;
    }
}
