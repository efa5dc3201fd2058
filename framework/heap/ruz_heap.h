// The framework heap: a second instance of the kernel's heap class over the
// firmware's free RAM and the host-given extra heap. Every call falls back
// to the kernel heap (before the framework heap exists, or when it cannot
// satisfy a request); _ruzFree sends a block back to the heap it came from
// by the range table. Tasks only, never interrupt context.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ziv/status.h"

class ZIVHeap;

extern "C" {
extern ZIVHeap* gMyMemoryAllocator;
}

inline constexpr size_t kRuzHeapMaxRanges = 4;
inline constexpr size_t kRuzHeapKernelShare = 0x80000;  // given to the kernel heap first
inline constexpr size_t kRuzHeapMinimum = 0x100000;     // a heap this small stops the start-up

ziv_status_t _ruzHeapInit(void* base, size_t size);
void* _ruzMalloc(size_t size);
void* _ruzCalloc(size_t count, size_t size);
void* _ruzAlignedAlloc(size_t alignment, size_t size);
void _ruzFree(void* pointer);
void MyZIV_free(void* pointer);
ziv_status_t _ruzHeapAddExtra(void* base, size_t size);
size_t _ruzHeapSize();
size_t _ruzHeapfree();
void _ruzHeapInsertPrintf(int (*print)(const char*, ...));
// True when the pointer lies in one of the framework heap's ranges.
bool _ruzHeapOwns(const void* pointer);
