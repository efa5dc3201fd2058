// Memory cookies: handles of buffers shared between the firmware and the
// host. A remote cookie names host memory the host announced by physical
// address; the kernel gives it a range of the host-shared virtual region and
// maps it at once (kind 2) or only while the firmware has assumed it. A local
// cookie names firmware memory offered to the host. The cookie calls do the
// cache maintenance each hand-over needs, so callers never maintain shared
// buffers themselves.
#pragma once
#include <stdint.h>

#include "ziv/status.h"

#ifdef __cplusplus
extern "C" {
#endif

// One entry of the mapping table; a cookie is the address of its entry.
typedef struct _ziv_mc_mapping {
    void* vaddr;     // NULL: free entry; 1: entry being filled
    uint64_t psize;  // size in pages
    uint64_t paddr;
    uint64_t size;   // size in bytes
    uint32_t flags;  // ZIV_MC_KIND_MASK | ZIV_MC_FLAG_*
    uint32_t attr;   // attribute word used while the buffer is mapped
} _ziv_mc_mapping;
#ifdef __cplusplus
static_assert(sizeof(_ziv_mc_mapping) == 40, "memory-cookie entry");
#endif

typedef uint64_t _ziv_mc_cookie;
#define ZIV_MC_INVALID_COOKIE (~(_ziv_mc_cookie)0)

// Kinds (flags bits 0-7).
#define ZIV_MC_KIND_MASK 0x000000FFu
#define ZIV_MC_KIND_ASSUMED 0x01u     // cached, mapped only while assumed (remote default)
#define ZIV_MC_KIND_PERSISTENT 0x02u  // cached, mapped for the cookie's life (local default)
#define ZIV_MC_KIND_UNCACHED 0x04u    // inner non-cacheable, outer write-back, while assumed
#define ZIV_MC_KIND_CODE 0x08u        // executable while assumed

// Flags. Bits 8-11 come from the caller; 30 and 31 are the kernel's.
#define ZIV_MC_FLAG_READ_ONLY 0x00000100u  // the firmware only reads: never cleaned back
#define ZIV_MC_FLAG_TRANSIENT 0x00000200u  // mapped with the transient memory type
#define ZIV_MC_CALLER_FLAGS 0x00000F00u
#define ZIV_MC_FLAG_ASSUMED 0x40000000u
#define ZIV_MC_FLAG_REMOTE 0x80000000u

// The table, sized per image.
extern _ziv_mc_mapping _ziv_mc_mappings[];
extern const uint32_t _ziv_mc_num_mappings;

// Host memory at [physical, +size), physical 4 KB aligned; the buffer maps
// whole pages, ceil(size / page) of them, at a page-aligned address (plus
// the 4 KB offset inside a larger page). Kind 0 in `flags` means kind 1.
// Sets the out values to 0 and the invalid cookie first. 0; 0x80000001 a
// NULL out pointer or size 0; 0x80000002 physical 0, not 4 KB aligned, or a
// range ZIV_mc_check_host_range refuses; 0x80000005 no entry or no virtual space
// left. Threads only.
ziv_status_t ZIV_mc_register_remote(uint64_t physical, uint64_t size, uint64_t* address_out, _ziv_mc_cookie* cookie_out,
                                    uint32_t flags);
// Whether the host may name [physical, +size) as a shared buffer: 0, or
// 0x80000001 for size 0, 0x80000002 for physical 0, an address that is not
// 4 KB aligned, a range not wholly inside DRAM or one that reaches the
// firmware's own memory (image, heap pools, table pool). Any context.
ziv_status_t ZIV_mc_check_host_range(uint64_t physical, uint64_t size);
// Firmware memory at [address, +size); kind 0 means kind 2. 0; 0x80000001
// a NULL pointer, size 0, or an address that does not translate; 0x80000002
// a kind whose mapping changes (bit 0, 2 or 3) on a range that is not page
// aligned; 0x80000005 no entry left. Threads only.
ziv_status_t ZIV_mc_register_local(void* address, uint64_t size, _ziv_mc_cookie* cookie_out, uint32_t flags);
// 0, or 0x80000001 for 0, the invalid cookie, or a free entry.
ziv_status_t ZIV_mc_unregister(_ziv_mc_cookie cookie);

// Hand-over. Assume before the firmware uses the buffer; release (`written`
// non-zero when the firmware wrote it) before the host does. Any context.
// Assume: 0, the mapping status, or 0x8000000B for kinds other than 1, 2, 4
// and 8. Release: 0 or the unmapping status.
ziv_status_t ZIV_mc_assume(_ziv_mc_cookie cookie);
ziv_status_t ZIV_mc_release(_ziv_mc_cookie cookie, uint32_t written);

// Part of the buffer: invalidate before reading what the host wrote there,
// clean after writing it for the host. The lines enclosing the range are
// maintained; edge lines shared with neighbours are cleaned as well, so
// nothing next to the range is lost. 0 when maintained; 0x20001 when the
// kind needs nothing (kinds 4 and 8; for a clean also read-only buffers and
// a kind-1 cookie not assumed); the assume status when invalidating a kind-1
// cookie not assumed yet fails. A range outside the buffer stops the system.
ziv_status_t ZIV_mc_invalidate_range(_ziv_mc_cookie cookie, uint64_t offset, uint64_t size);
ziv_status_t ZIV_mc_clean_range(_ziv_mc_cookie cookie, uint64_t offset, uint64_t size);

// Transient memory type: cacheable while at least one user has begun.
void _ziv_mc_transients_begin(void);
void _ziv_mc_transients_end(void);
// Power-state callback of transient cookies (context unused): turns
// transients off across a low-power period and on again at running (33).
void _ziv_mc_transient_power_hook(void* context, uint32_t old_state, uint32_t new_state);

#ifdef __cplusplus
}
#endif
