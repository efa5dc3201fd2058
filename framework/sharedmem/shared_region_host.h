// Two images sharing one region (the framework pair): each image's own
// host side of "SHAREDMALLOC" places its blocks in its part of the region,
// so a block one side allocates is one the other can remap by its handle.
//
// CSharedRegionBlocks is the placement: a handle is the block's offset in
// the region in 64-byte units, and a table at a fixed offset of the region
// holds one header {"MBLK", handle, size} per 4 KB granule of it, written
// for a block's first granule. A remap believes a handle only when the
// header of its granule says the same, and a free clears the header, so a
// freed block's handle no longer remaps on either side.
//
// CSharedRegionHost answers the host end of the channel with it, in place:
// an allocation gets the block and its handle (the answer's argument), a
// remap (no address, no length) the block of the handle with its size, and
// a free of a block of this side's frees it; a free of a remapped block
// (free and unmap are one form) undoes the remap.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/channels/channel_manager.h"
#include "framework/object/object.h"

class CSharedRegionBlocks {
public:
    static constexpr uint32_t kMagic = 0x4D424C4Bu;  // "MBLK"
    static constexpr uint64_t kHandleUnit = 64;
    static constexpr uint64_t kGranule = 4096;
    static constexpr uint32_t kMaxGranules = 1024;
    struct sHeader {
        uint32_t magic;
        uint32_t handle;
        uint64_t size;
    };

    // `base`: the region as this side maps it, `bytes` long; the header
    // table at `tableOffset`; this side's blocks in [localOffset,
    // localOffset + localBytes), `page` aligned (whole pages each). A
    // layout that does not fit refuses every request.
    CSharedRegionBlocks(uint8_t* base, uint64_t bytes, uint64_t tableOffset, uint64_t localOffset, uint64_t localBytes,
                        uint64_t page);
    bool Usable() const { return mBase != nullptr; }
    // A block of at least `bytes` in this side's part; null when full.
    uint8_t* Allocate(uint64_t bytes, uint32_t* handle, uint64_t* size);
    // Any side's live block of `handle`; null for a handle no header confirms.
    uint8_t* Remap(uint32_t handle, uint64_t* size);
    enum eRelease { eReleaseFreed, eReleaseUnmapped, eReleaseRefused };
    eRelease Release(const void* address);

private:
    uint8_t* HeaderOf(uint64_t offset) const { return mBase + mTable + offset / kGranule * sizeof(sHeader); }
    bool Live(uint64_t offset, sHeader* header) const;
    bool Local(uint64_t offset) const { return offset >= mLocal && offset < mLocal + mLocalBytes; }
    void Write(uint64_t offset, const sHeader& header);

    uint8_t* mBase;
    uint64_t mBytes, mTable, mLocal, mLocalBytes, mPage;
    uint16_t mRemaps[kMaxGranules];  // remaps this side made of each granule's block
};

class CSharedRegionHost : public CObject {
public:
    CSharedRegionHost(const char* name, CObject* parent, CChannelManager* manager, unsigned long index,
                      const CSharedRegionBlocks& blocks);
    ~CSharedRegionHost() override;
    uint32_t Served() const { return mServed; }
    uint32_t Refused() const { return mRefused; }

private:
    static void Signal(void* self);
    void Serve();

    CChannelManager* mManager;
    sIOPChannel* mRing;
    CSharedRegionBlocks mBlocks;
    uint32_t mServed;
    uint32_t mRefused;
};
