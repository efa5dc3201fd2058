/*
 * Serves allocations from a private instance of the kernel's heap class and falls back to malloc,
 * calloc or aligned_alloc when that instance does not exist or cannot satisfy a request.
 * _ruzHeapInit has to run first; until it sets gMyMemoryAllocator, requests go straight to the
 * fallback. Each region given to the instance is recorded in sRanges, and the free path looks a
 * pointer up there to choose between the two heaps. Pool changes and block operations run under
 * sHeapLock.
 */
#include "framework/heap/ruz_heap.h"

#include <stdlib.h>
#include <string.h>

#include "heap/heap.h"
#include "ziv/abort.h"
#include "ziv/heap.h"
#include "ziv/lock.h"
#include "ziv/thread.h"

extern "C" {
ZIVHeap* gMyMemoryAllocator;
}

namespace {

struct sHeapRange {
    uint64_t base;
    uint64_t size;
};

ZIVHeap sAllocator;
_ziv_lock sHeapLock;
sHeapRange sRanges[kRuzHeapMaxRanges];
uint32_t sRangeCount;

constexpr uint64_t kAlignedMarker = 0xAB5C155Aull;

// The heap lock, skipped by its owner (nested heap calls) and in the
// single-threaded start-up, where no lock may be taken yet.
class CHeapLock {
public:
    CHeapLock() {
        _ziv_thread* self = _ziv_thread_get_current_thread_pointer();
        mTaken = self != ZIV_THREAD_INIT_THREAD && ZIV_lock_owner(&sHeapLock) != self;
        if (mTaken) ZIV_lock_lock(&sHeapLock);
    }
    ~CHeapLock() {
        if (mTaken) ZIV_lock_unlock(&sHeapLock);
    }

private:
    bool mTaken;
};

bool inRanges(const void* p) {
    uint64_t a = reinterpret_cast<uintptr_t>(p);
    for (uint32_t i = 0; i < sRangeCount; ++i)
        if (a >= sRanges[i].base && a - sRanges[i].base < sRanges[i].size) return true;
    return false;
}

void recordRange(void* base, size_t size) {
    // A full table stops the firmware, since blocks from an unrecorded range would later be freed
    // to the wrong heap. Start-up uses one of the four entries, which leaves three for extra
    // heaps.
    if (sRangeCount == kRuzHeapMaxRanges) ZIV_abort("framework heap: range %u", sRangeCount + 1);
    sRanges[sRangeCount++] = {reinterpret_cast<uintptr_t>(base), size};
}

void* allocate(size_t size) {
    if (!gMyMemoryAllocator) return nullptr;
    CHeapLock lock;
    return gMyMemoryAllocator->allocateBlock(size);
}

}  // namespace

ziv_status_t _ruzHeapInit(void* base, size_t size) {
    if (size <= kRuzHeapMinimum) ZIV_abort("framework heap of %zu bytes is too small", size);
    ZIV_heap_add_pool(base, kRuzHeapKernelShare);
    gMyMemoryAllocator = &sAllocator;
    sRangeCount = 0;
    ZIV_lock_init(&sHeapLock);
    CHeapLock lock;
    uint8_t* own = static_cast<uint8_t*>(base) + kRuzHeapKernelShare;
    // A 0x200000-byte region leaves 0x180000 for this heap; the size check above keeps the
    // subtraction from wrapping.
    ziv_status_t st = sAllocator.addToPool(own, size - kRuzHeapKernelShare);
    if (st != ZIV_ST_OK) return st;
    recordRange(own, size - kRuzHeapKernelShare);
    (void)sAllocator.allocateBlock(4);  // kept for the heap's life
    return st;
}

void* _ruzMalloc(size_t size) {
    void* p = allocate(size);
    return p ? p : malloc(size);
}

void* _ruzCalloc(size_t count, size_t size) {
    size_t bytes = 0;
    // An overflowing product skips the framework heap and hands calloc the original factors, so
    // the wrapped byte count is not used.
    void* p = __builtin_mul_overflow(count, size, &bytes) ? nullptr : allocate(bytes);
    if (!p) return calloc(count, size);
    memset(p, 0, bytes);
    return p;
}

void* _ruzAlignedAlloc(size_t alignment, size_t size) {
    const bool powerOfTwo = alignment && (alignment & (alignment - 1)) == 0;
    if (powerOfTwo && gMyMemoryAllocator) {
        if (alignment <= 8) {
            if (void* p = allocate(size)) return p;
        } else if (size <= SIZE_MAX - alignment - 16) {
            if (auto* block = static_cast<uint8_t*>(allocate(size + alignment + 15))) {
                // The padding leaves at least 16 bytes below the result for the two words
                // MyZIV_free reads. With alignment 64 and a block at 0x1030, 0x1030 + 79 rounds
                // down to 0x1040, exactly 16 bytes in.
                uintptr_t a = (reinterpret_cast<uintptr_t>(block) + alignment + 15) & ~(uintptr_t{alignment} - 1);
                reinterpret_cast<uint64_t*>(a)[-2] = reinterpret_cast<uintptr_t>(block);
                reinterpret_cast<uint64_t*>(a)[-1] = kAlignedMarker;
                return reinterpret_cast<void*>(a);
            }
        }
    }
    return aligned_alloc(alignment, size);
}

void MyZIV_free(void* p) {
    // A pointer outside the recorded ranges is ignored here, whereas _ruzFree passes it to free.
    if (!gMyMemoryAllocator || !p || !inRanges(p)) return;
    CHeapLock lock;
    auto* words = static_cast<uint64_t*>(p);
    void* block = words[-1] == kAlignedMarker ? reinterpret_cast<void*>(words[-2]) : p;
    gMyMemoryAllocator->releaseBlock(block);
}

void _ruzFree(void* p) {
    if (!p) return;
    if (gMyMemoryAllocator && inRanges(p)) {
        MyZIV_free(p);
        return;
    }
    free(p);
}

bool _ruzHeapOwns(const void* p) { return gMyMemoryAllocator && inRanges(p); }

ziv_status_t _ruzHeapAddExtra(void* base, size_t size) {
    if (size == 0) return ZIV_ST_OK;
    if (!gMyMemoryAllocator) return ZIV_ST_NOT_ACTIVE;
    CHeapLock lock;
    ziv_status_t st = gMyMemoryAllocator->addToPool(base, size);
    // Recorded after the pool has accepted it, so the free path does not claim a refused region.
    if (st == ZIV_ST_OK) recordRange(base, size);
    return st;
}

size_t _ruzHeapSize() { return gMyMemoryAllocator ? gMyMemoryAllocator->totalBytes() : 0; }

size_t _ruzHeapfree() {
    if (!gMyMemoryAllocator) return 0;
    CHeapLock lock;
    return gMyMemoryAllocator->freePoolBytes();
}

void _ruzHeapInsertPrintf(int (*)(const char*, ...)) {}
