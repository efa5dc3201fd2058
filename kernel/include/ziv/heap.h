// Kernel heap: a boundary-tag allocator over up to eight pools, one
// size-ordered free list (first fit is best fit), one kernel lock. Firmware
// code calls malloc/free/new/delete by their usual names; the build binds
// those names to the functions below.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void* _ziv_libc_malloc(size_t size);
void* _ziv_libc_calloc(size_t count, size_t size);
void* _ziv_libc_aligned_alloc(size_t alignment, size_t size);
void* _ziv_libc_realloc(void* pointer, size_t size);
void _ziv_libc_free(void* pointer);

void ZIV_heap_add_pool(void* base, size_t size);
size_t ZIV_heap_size(void);
size_t ZIV_heap_free(void);

#ifdef __cplusplus
}
#endif
