// CMMU: wiring of host-shared ranges into the MMU before the firmware or
// its DMA engines touch them. Each range is mapped at its own address
// (cached) and at an alias one bit 32 higher (uncached). CMMULogger keeps a
// registry of wired ranges with reference counts and parents, so that only
// pages not mapped yet are mapped, and a history of the last 256
// operations. Host-shared wirings are never removed (see mmu_glue.h): the
// last unwiring of a range cleans the data cache over it and forgets it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/core/ruz_lock.h"
#include "framework/object/object.h"

extern "C" {
// The host-shared region, as the host gives it at the boot handshake.
extern uint64_t sys_shared_base;
extern uint64_t sys_shared_size;
}

enum eLogOperation : uint32_t {
    eLogWired = 0,
    eLogUnwired = 1,
    eLogFailedWiring = 2,
    eLogFailedUnwiring = 3,
    eLogOther = 4,
};

// Search results.
inline constexpr uint32_t kMmuExact = 0x1;
inline constexpr uint32_t kMmuInside = 0x2;
inline constexpr uint32_t kMmuSharesFirstPage = 0x10;
inline constexpr uint32_t kMmuSharesLastPage = 0x20;
// Caller flags.
inline constexpr unsigned long kMmuQuiet = 0x1;
inline constexpr unsigned long kMmuBaseRegion = 0x2;

class CMMULogger {
public:
    static constexpr size_t kCapacity = 3072;
    static constexpr size_t kHistory = 256;

    struct sEntry {
        uint32_t operation;
        const uint8_t* start;  // null: free
        const uint8_t* second;
        size_t length;
        size_t refCount;
        size_t parent;  // own index for a base region, kCapacity for none
        size_t children;
        unsigned long tag;
        long callerId;
        bool quiet;
        bool verbose;
    };
    struct sHistory {
        uint32_t operation;
        const void* address;
        size_t length;
        long callerId;
        uint32_t thread;
        unsigned long tag;
    };

    CMMULogger(bool tracking, size_t pageSize);
    virtual ~CMMULogger();

    uint32_t LogEnter(eLogOperation op, const void* p, const void* second, size_t length, unsigned long flags,
                      unsigned long tag);
    uint32_t LogEnterVerbose(eLogOperation op, const void* p, const void* second, size_t length, unsigned long flags,
                             long callerId, bool verbose, unsigned long tag);
    uint32_t LogSearchWired(const void* p, size_t length, unsigned long flags, size_t* index, size_t* parent) const;
    uint32_t LogSearchUnwired(const void* p, size_t length, unsigned long flags, size_t* index, size_t* parent) const;
    void MmuLog(bool all, RuzOutputter out) const;
    size_t BaseRegionLength(const void* p) const;
    int IfWired(const void* p, int length, void** start, int* wiredLength) const;
    void CountOperation(eLogOperation op) { ++mCounters[op]; }

    size_t InUse() const { return mInUse; }
    const sEntry& Entry(size_t i) const { return mEntries[i]; }
    uint64_t Counter(eLogOperation op) const { return mCounters[op]; }

private:
    uint32_t Search(const void* p, size_t length, unsigned long flags, size_t* index, size_t* parent,
                    bool diagnostics) const;
    void Record(eLogOperation op, const void* p, size_t length, long callerId, unsigned long tag);

    sEntry* mEntries;
    size_t mRing;
    size_t mInUse;
    uint64_t mCounters[5];
    size_t mPageSize;
    sHistory* mHistory;
    int mHistoryIndex;
    bool mTracking;
};

class CMMU : public CObject {
public:
    CMMU(const char* name, CObject* parent, bool wiringEnabled, bool tracking);
    ~CMMU() override;
    using CObject::Info;
    void Info() const override;

    void InitLogger();
    ziv_status_t WireShared(const void* p, size_t length, unsigned long flags, unsigned long tag, bool force);
    ziv_status_t WireSharedVerbose(const void* p, size_t length, unsigned long callerId, bool verbose,
                                   unsigned long flags, unsigned long tag, bool force);
    ziv_status_t UnwireShared(const void* p, size_t length, unsigned long flags, unsigned long tag);
    void* WireHeap(void* p, size_t* length);
    size_t BaseRegionLength(const void* p) const;
    int IfWired(const void* p, int length, void** start, int* wiredLength) const;
    void EnableDMASanityCheck(bool on) { mDmaSanity = on; }
    bool IfDMASanityCheckEnabled() const { return mDmaSanity; }
    bool WiringEnabled() const { return mWiringEnabled; }
    CMMULogger* GetLoggerInstance() const { return mLogger; }
    void Log(RuzOutputter out) const;

    static CMMU* instance;
    static size_t wiringPageSize;
    static size_t wiringPageMask;
    static size_t cacheLineSize;

private:
    ziv_status_t WireSharedInternal(const void* p, size_t length, long callerId, bool verbose, unsigned long flags,
                                    unsigned long tag, bool force);
    // The page span of a range without the pages shared with neighbours;
    // false when nothing is left to map.
    bool Span(const void* p, size_t length, uint32_t search, uint64_t* start, uint64_t* bytes, ziv_status_t* st) const;
    _ruz_mutex* Mutex();

    CMMULogger* mLogger;
    bool mWiringEnabled;
    bool mTracking;
    _ruz_mutex* mMutex;
    bool mDmaSanity;
};
