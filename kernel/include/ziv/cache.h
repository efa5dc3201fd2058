// Data-cache maintenance to the point of coherency. Addresses are virtual,
// sizes in bytes. Clean before another master reads what the core wrote;
// invalidate before the core reads what another master wrote. Every call
// returns at once on a core without caches, needs no lock, and may be made
// from any context.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Ranges of at least the largest data-cache size clean, or clean and
// invalidate, the whole cache instead.
void ZIV_cache_clean(const void* address, size_t size);
void ZIV_cache_clean_invalidate(const void* address, size_t size);
// Only ever the range: partial lines at its edges are cleaned as well as
// invalidated, so that data sharing those lines is kept.
void ZIV_dcache_invalidate(const void* address, size_t size);

void ZIV_dcache_clean_whole(void);
void ZIV_dcache_clean_invalidate_whole(void);

uint32_t ZIV_cache_get_line_size(void);
uint32_t ZIV_cache_get_instruction_line_size(void);

// The whole data cache by set and way: clean, invalidate, or both.
void arm_do_whole_dcache(uint32_t clean, uint32_t invalidate);

#ifdef __cplusplus
}
#endif
