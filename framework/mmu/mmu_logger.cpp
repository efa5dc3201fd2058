#include <stdio.h>

#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "ziv/thread.h"

namespace {

const char* operationName(uint32_t op) {
    static const char* const kNames[] = {"WIRED", "UNWIRED", "F_WIRING", "F_UNWIRING"};
    return op < 4 ? kNames[op] : "";
}

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

CMMULogger::CMMULogger(bool tracking, size_t pageSize)
    : mEntries(static_cast<sEntry*>(_ruzCalloc(kCapacity, sizeof(sEntry)))),
      mRing(0),
      mInUse(0),
      mCounters{},
      mPageSize(pageSize ? pageSize : 4096),
      mHistory(static_cast<sHistory*>(_ruzCalloc(kHistory, sizeof(sHistory)))),
      mHistoryIndex(0),
      mTracking(tracking) {}

CMMULogger::~CMMULogger() {
    _ruzFree(mEntries);
    _ruzFree(mHistory);
}

uint32_t CMMULogger::Search(const void* p, size_t length, unsigned long flags, size_t* index, size_t* parent,
                            bool diagnostics) const {
    const uintptr_t start = addr(p), end = start + length;
    const uintptr_t firstPage = start / mPageSize * mPageSize;
    const uintptr_t lastPageEnd = (end + mPageSize - 1) / mPageSize * mPageSize;
    uint32_t r = 0;
    size_t freeIndex = kCapacity, found = kCapacity, containing = kCapacity;
    for (size_t i = 0; i < mInUse; ++i) {
        const sEntry& e = mEntries[i];
        if (!e.start) {
            if (freeIndex == kCapacity) freeIndex = i;
            continue;
        }
        const uintptr_t es = addr(e.start), ee = es + e.length;
        const bool entryIsBase = e.parent == i;
        if (es < end && ee > start) {
            if (es == start && ee == end) {
                if ((flags & kMmuBaseRegion) || !entryIsBase) {
                    r |= kMmuExact;
                    found = i;
                    containing = e.parent;
                }
            } else if (start >= es && end <= ee) {
                if (!(flags & kMmuBaseRegion)) {
                    r |= kMmuInside;
                    containing = i;
                }
            } else if (diagnostics) {
                const int rc = start <= es && end >= ee ? 4 : 0x8000;
                CLogger::Print("rc: %d, virtualAddr: 0x%p, length: %zu, flag: 0x%zx\n", rc, p, length,
                               static_cast<size_t>(flags));
                for (size_t k = 0; k < mInUse; ++k)
                    if (mEntries[k].start)
                        CLogger::Print("Entry %zu: start: %p, length: %zu, refcount: %zu, parent: %zu\n", k,
                                       static_cast<const void*>(mEntries[k].start), mEntries[k].length,
                                       mEntries[k].refCount, mEntries[k].parent);
            }
        } else if (ee <= start) {
            if (ee > firstPage) r |= kMmuSharesFirstPage;
        } else if (es >= end) {
            if (end % mPageSize && es < lastPageEnd) r |= kMmuSharesLastPage;
        }
    }
    *index = found != kCapacity ? found : freeIndex != kCapacity ? freeIndex : mInUse;
    *parent = containing;
    return r;
}

uint32_t CMMULogger::LogSearchWired(const void* p, size_t length, unsigned long flags, size_t* index,
                                    size_t* parent) const {
    return Search(p, length, flags, index, parent, true);
}

uint32_t CMMULogger::LogSearchUnwired(const void* p, size_t length, unsigned long flags, size_t* index,
                                      size_t* parent) const {
    return Search(p, length, flags, index, parent, false);
}

void CMMULogger::Record(eLogOperation op, const void* p, size_t length, long callerId, unsigned long tag) {
    if (mHistory) {
        mHistory[mHistoryIndex] = {op, p, length, callerId, ZIV_thread_get_current_id(), tag};
        mHistoryIndex = static_cast<int>((static_cast<size_t>(mHistoryIndex) + 1) % kHistory);
    }
    ++mCounters[op];
}

uint32_t CMMULogger::LogEnter(eLogOperation op, const void* p, const void* second, size_t length, unsigned long flags,
                              unsigned long tag) {
    return LogEnterVerbose(op, p, second, length, flags, -1, false, tag);
}

uint32_t CMMULogger::LogEnterVerbose(eLogOperation op, const void* p, const void* second, size_t length,
                                     unsigned long flags, long callerId, bool verbose, unsigned long tag) {
    if (!mEntries) return 0;
    if (!mTracking) {
        mEntries[mRing] = {op,
                           static_cast<const uint8_t*>(p),
                           static_cast<const uint8_t*>(second),
                           length,
                           1,
                           kCapacity,
                           0,
                           tag,
                           callerId,
                           (flags & kMmuQuiet) != 0,
                           verbose};
        mRing = (mRing + 1) % kCapacity;
        if (mInUse < kCapacity) ++mInUse;
        Record(op, p, length, callerId, tag);
        return 0;
    }
    size_t index = 0, parent = kCapacity;
    uint32_t r = 0;
    if (op == eLogWired) {
        r = LogSearchWired(p, length, flags, &index, &parent);
        if ((r & kMmuExact) && index < kCapacity) {
            sEntry& e = mEntries[index];
            ++e.refCount;
            e.tag = tag;
            e.quiet = e.quiet && (flags & kMmuQuiet);
        } else if (index < kCapacity) {
            const bool isBase = flags & kMmuBaseRegion;
            mEntries[index] = {op,
                               static_cast<const uint8_t*>(p),
                               static_cast<const uint8_t*>(second),
                               length,
                               1,
                               isBase ? index : parent,
                               0,
                               tag,
                               callerId,
                               (flags & kMmuQuiet) != 0,
                               verbose};
            if (!isBase && parent < kCapacity) ++mEntries[parent].children;
            if (index == mInUse) ++mInUse;
        }
    } else if (op == eLogUnwired) {
        r = LogSearchUnwired(p, length, flags, &index, &parent);
        if ((r & kMmuExact) && index < kCapacity) {
            sEntry& e = mEntries[index];
            if (--e.refCount) {
                r &= ~kMmuExact;
            } else {
                const bool isBase = e.parent == index;
                if (!isBase && e.parent < kCapacity) {
                    if (e.parent >= mInUse) CLogger::Print("A\n");
                    else --mEntries[e.parent].children;
                    r &= ~kMmuExact;
                }
                e = {};
            }
        }
    }
    Record(op, p, length, callerId, tag);
    return r;
}

size_t CMMULogger::BaseRegionLength(const void* p) const {
    if (!mTracking || !mEntries) return 0;
    for (size_t i = 0; i < mInUse; ++i)
        if (mEntries[i].start == p && mEntries[i].parent == i) return mEntries[i].length;
    return 0;
}

int CMMULogger::IfWired(const void* p, int length, void** start, int* wiredLength) const {
    if (!mTracking || !mEntries || length < 0) return 0;
    const uintptr_t s = addr(p), e = s + static_cast<size_t>(length);
    int partial = 0;
    for (size_t i = 0; i < mInUse; ++i) {
        const sEntry& en = mEntries[i];
        if (!en.start) continue;
        const uintptr_t es = addr(en.start), ee = es + en.length;
        if (s >= es && e <= ee) {
            if (start) *start = const_cast<uint8_t*>(en.start);
            if (wiredLength) *wiredLength = static_cast<int>(en.length);
            return en.verbose ? 0x11 : 0x1;
        }
        if (!partial && s >= es && s < ee) {
            if (start) *start = const_cast<uint8_t*>(en.start);
            if (wiredLength) *wiredLength = static_cast<int>(en.length);
            partial = -1;
        }
    }
    return partial;
}

void CMMULogger::MmuLog(bool all, RuzOutputter out) const {
    if (!out) return;
    size_t used = 0;
    for (size_t i = 0; i < mInUse; ++i) used += mEntries && mEntries[i].start ? 1 : 0;
    if (used) {
        out("  Buffers operations = %zu\n", mInUse);
        out("      Wired: successful = %zu, failed = %zu\n", static_cast<size_t>(mCounters[eLogWired]),
            static_cast<size_t>(mCounters[eLogFailedWiring]));
        out("    UnWired: successful = %zu, failed = %zu\n", static_cast<size_t>(mCounters[eLogUnwired]),
            static_cast<size_t>(mCounters[eLogFailedUnwiring]));
        const uint64_t total = mCounters[0] + mCounters[1] + mCounters[2] + mCounters[3];
        out("  LOG: Last %zu operations [total = %zu]:\n", used, static_cast<size_t>(total));
        for (size_t i = mInUse; i-- > 0;) {
            const sEntry& e = mEntries[i];
            if (!e.start || (!all && e.quiet)) continue;
            out("[%4zu]:[%4zu] %10s: vir=%p, phy=%p, len=%#08x[%zu], %d, %d, %d, %d\n", i, e.parent,
                operationName(e.operation), static_cast<const void*>(e.start), static_cast<const void*>(e.second),
                static_cast<unsigned>(e.length), e.length, static_cast<int>(e.callerId), static_cast<int>(e.refCount),
                static_cast<int>(e.children), static_cast<int>(e.tag));
        }
    } else {
        out("  LOG: There no wiring/unwiring operations\n");
    }
    out("  Wiring history index = %d\n", mHistoryIndex);
    if (!mHistory) return;
    for (size_t k = 1; k <= kHistory; ++k) {
        const size_t i = (static_cast<size_t>(mHistoryIndex) + kHistory - k) % kHistory;
        const sHistory& h = mHistory[i];
        if (!h.address) break;
        out("[%4d]: %10s: vir=%p, len=%zu, poolId=%d, tid=%d, %d\n", static_cast<int>(i), operationName(h.operation),
            h.address, h.length, static_cast<int>(h.callerId), static_cast<int>(h.thread), static_cast<int>(h.tag));
    }
}
