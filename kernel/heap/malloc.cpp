// The C allocation interface of the kernel and of every image, over the one
// ZIVHeap instance. Every call takes the heap lock, so these may block and
// are for threads only; a lock owner may call in again (the nested take
// answers 0x20002 and is not released). The names are the C library's: the
// firmware build binds them to the kernel's own.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "heap/heap.h"
#include "ziv/abort.h"
#include "ziv/config.h"
#include "ziv/heap.h"
#include "ziv/lock.h"

ZIVHeap* gMemoryAllocator;
_ziv_lock gHeapLock;

namespace {

constinit ZIVHeap gHeapInstance;

// The first pool; images whose heap is given at run time configure it empty
// and add their range with ZIV_heap_add_pool before anything allocates.
#if ZIV_CONFIG_HEAP_SIZE > 0
alignas(16) __attribute__((section("_ziv_heap"))) uint8_t gHeapSection[ZIV_CONFIG_HEAP_SIZE];
#endif

class HeapLock {
public:
    HeapLock() : lock_status(ZIV_lock_lock(&gHeapLock)) { ZIV_ASSERT(!ZIV_ST_IS_ERROR(lock_status)); }
    ~HeapLock() {
        if (lock_status != ZIV_ST_ALREADY_OWNED) ZIV_lock_unlock(&gHeapLock);
    }
    HeapLock(const HeapLock&) = delete;
    HeapLock& operator=(const HeapLock&) = delete;

private:
    ziv_status_t lock_status;
};

// Called with the heap lock held. A range passed to the very first call
// (ZIV_heap_add_pool) counts towards the minimum, which lets an image with
// an empty heap section bring its own.
ZIVHeap* heapInstance(void* extraBase = nullptr, size_t extraSize = 0) {
    if (gMemoryAllocator != nullptr) return gMemoryAllocator;
#if ZIV_CONFIG_HEAP_SIZE > 0
    gHeapInstance.addToPool(gHeapSection, sizeof gHeapSection);
#endif
    if (extraSize != 0) gHeapInstance.addToPool(extraBase, extraSize);
    gMemoryAllocator = &gHeapInstance;
    ZIV_ASSERT(ZIV_heap_size() >= ZIVHeap::kMinPoolBlockSize);
    return gMemoryAllocator;
}

}  // namespace

extern "C" {

void* malloc(size_t size) noexcept {
    HeapLock lock;
    return heapInstance()->allocateBlock(size);
}

void* calloc(size_t count, size_t size) noexcept {
    size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes)) return nullptr;
    HeapLock lock;
    void* result = heapInstance()->allocateBlock(bytes);
    if (result != nullptr) memset(result, 0, bytes);
    return result;
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    HeapLock lock;
    return heapInstance()->allocateAligned(alignment, size);
}

void* realloc(void* pointer, size_t size) noexcept {
    HeapLock lock;
    return heapInstance()->reallocate(pointer, size);
}

void free(void* pointer) noexcept {
    // NULL is a valid argument even before the heap exists.
    if (pointer == nullptr) return;
    ZIV_ASSERT(gMemoryAllocator != 0);
    HeapLock lock;
    gMemoryAllocator->release(pointer);
}

void ZIV_heap_add_pool(void* base, size_t size) {
    HeapLock lock;
    if (gMemoryAllocator == nullptr) {
        heapInstance(base, size);
        return;
    }
    gMemoryAllocator->addToPool(base, size);
}

// The queries report an empty heap before the first allocation instead of
// setting it up, so that asking never stops the system.
size_t ZIV_heap_size(void) {
    HeapLock lock;
    return gMemoryAllocator != nullptr ? gMemoryAllocator->totalBytes() : 0;
}

size_t ZIV_heap_free(void) {
    HeapLock lock;
    return gMemoryAllocator != nullptr ? gMemoryAllocator->freePoolBytes() : 0;
}

}  // extern "C"
