// What the cookie table (mc) asks of the translation and cache code
// (mc_vmsa): mapping a cookie's pages, and the code hand-over of kind 8.
#pragma once
#include <stdint.h>

#include "ziv/lock.h"
#include "ziv/mc.h"

// Guards the table's entries while they are taken or freed, the mapping
// calls of cookies, and the transient count.
extern "C" _ziv_spinlock _ziv_mc_lock;
inline ziv_status_t ziv_mc_lock() { return ZIV_spinlock_lock(&_ziv_mc_lock); }
// A nested take (0x20002) leaves the lock to the outer holder.
inline void ziv_mc_unlock(ziv_status_t token) {
    if (token == ZIV_ST_OK) ZIV_spinlock_unlock(&_ziv_mc_lock);
}

// The buffer's virtual address as a number.
inline uint64_t ziv_mc_address(const _ziv_mc_mapping* mapping) { return reinterpret_cast<uintptr_t>(mapping->vaddr); }

// Maps the cookie's pages (its physical pages, kept in the entry) with
// `attributes`, under the memory-cookie spinlock; attribute 0 removes the
// mapping. Answers the mapping status.
ziv_status_t ziv_mc_map_pages(const _ziv_mc_mapping* mapping, uint32_t attributes);
// The mapping a new remote cookie starts with: its attribute word for kinds
// mapped for their whole life, otherwise none (the range is reserved but
// faults until assumed). A failure stops the system.
void ziv_mc_map_registered(const _ziv_mc_mapping* mapping);
// Code written by the firmware becomes visible to instruction fetch: the
// data lines are cleaned, the instruction cache invalidated.
void ziv_mc_sync_code(const _ziv_mc_mapping* mapping);
// Whether [physical, +size) reaches memory the firmware holds itself (the
// image, the table pool, the heap's pools, the image's mapped segments).
// Any context.
extern "C" bool _ziv_mc_reaches_own_ram(uint64_t physical, uint64_t size);
// Registers the transient power hook with the power-state machine (once).
void ziv_mc_install_transient_power_hook(void);
