// Page tables and virtual memory. The kernel owns its core's translation
// tables (the low region through TTBR0, the high region through TTBR1) and
// describes every mapping by a 32-bit attribute word instead of descriptor
// bits. Above the tables, numbered virtual regions hand out address ranges
// (device windows, host-shared buffers) as reference-counted blocks.
//
// Page-table calls take page numbers (address >> the image's page shift)
// and page counts. Virtual-memory calls take byte addresses.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ziv/status.h"

#ifdef __cplusplus
extern "C" {
#endif

// Attribute word: permission code in bits 0-5, shareability in bits 6-7,
// memory type in bits 8-15 (exactly one bit), software bits in 24-27.
#define ZIV_VM_PERM_MASK 0x0000003Fu
#define ZIV_VM_SHARE_MASK 0x000000C0u
#define ZIV_VM_TYPE_MASK 0x0000FF00u
#define ZIV_VM_SOFTWARE_MASK 0x0F000000u
#define ZIV_VM_SOFTWARE_SHIFT 24

#define ZIV_VM_PERM_NONE 0x00u    // no access: the mapping is removed
#define ZIV_VM_PERM_KR 0x01u      // kernel read-only, never executable
#define ZIV_VM_PERM_KRW 0x03u     // kernel read/write, never executable
#define ZIV_VM_PERM_KRX 0x05u     // kernel read-only, executable
#define ZIV_VM_PERM_KUR 0x09u     // kernel and user read-only, never executable
#define ZIV_VM_PERM_KUR_UX 0x0Bu  // kernel and user read-only, executable at user level only
#define ZIV_VM_PERM_KURW 0x1Bu    // kernel and user read/write, never executable
#define ZIV_VM_PERM_KURX 0x2Du    // kernel and user read-only, executable

#define ZIV_VM_SHARE_DEFAULT 0x00u  // outer shareable, non-shareable when the kernel may execute
#define ZIV_VM_SHARE_NONE 0x40u
#define ZIV_VM_SHARE_OUTER 0x80u
#define ZIV_VM_SHARE_INNER 0xC0u

#define ZIV_VM_TYPE_NORMAL 0x0100u  // normal write-back
#define ZIV_VM_TYPE_DEVICE 0x0200u
#define ZIV_VM_TYPE_INNER_NC 0x0400u  // inner non-cacheable, outer write-back
#define ZIV_VM_TYPE_DEVICE_2 0x0800u
#define ZIV_VM_TYPE_OUTER_NC 0x2000u   // inner write-back, outer non-cacheable
#define ZIV_VM_TYPE_TRANSIENT 0x4000u  // normal while transients are cacheable, else device

#define ZIV_VM_ATTR_IMAGE_TEXT 0x12Du
#define ZIV_VM_ATTR_IMAGE_DATA 0x11Bu  // also host-shared buffers
#define ZIV_VM_ATTR_DEVICE 0x21Bu      // device register windows

// Virtual-region kinds.
enum ziv_vm_region_kind {
    ZIV_VM_REGION_GENERAL = 0,
    ZIV_VM_REGION_DEVICE = 1,  // register windows (kind 0 when absent)
    ZIV_VM_REGION_WINDOW_2 = 2,
    ZIV_VM_REGION_SHARED = 3,  // host-shared buffers
    ZIV_VM_REGION_WINDOW_4 = 4,
    ZIV_VM_REGION_EXPORT_DATA = 5,  // never hands out addresses
    ZIV_VM_REGION_EXPORT_CODE = 6,  // never hands out addresses
    ZIV_VM_REGION_IMAGE_TEXT = 7,
    ZIV_VM_REGION_IMAGE_DATA = 8,
};
#define ZIV_VM_NUM_REGIONS 9
#define ZIV_VM_REGION_NO_ALLOC 0x80000000u  // kind flag of regions 5 and 6

// Image tables read once by _ziv_vm_init (both optional).
typedef struct ziv_vm_memory_map_entry {
    uint64_t kind;
    uint64_t start;  // virtual, bytes
    uint64_t end;
} ziv_vm_memory_map_entry;  // ends with start = end = 0

typedef struct ziv_vm_mapped_memory_entry {
    uint64_t virtual_start;
    uint64_t physical_start;  // 0: not placed by the image (nothing is mapped)
    uint64_t virtual_end;
    uint32_t attributes;
    uint32_t reserved;
} ziv_vm_mapped_memory_entry;  // ends with virtual_start = 0

extern const ziv_vm_memory_map_entry ZIV_vm_memory_map[] __attribute__((weak));
extern const ziv_vm_mapped_memory_entry ZIV_vm_mapped_memory[] __attribute__((weak));

// Page tables. Statuses: 0; 0x80000001 invalid attribute word; 0x8000000B
// range outside both translation regions. Running out of table pages stops
// the system. Any context; the tables change under the MMU spinlock.
ziv_status_t ZIV_mmu_map(uint64_t physical_page, uint64_t virtual_page, uint64_t pages, uint32_t attributes);
// As ZIV_mmu_map, but a map the pool has too few table pages left for
// changes nothing and answers 0x80000005: for ranges sized by outside input.
ziv_status_t _ziv_mmu_map_if_tables(uint64_t physical_page, uint64_t virtual_page, uint64_t pages, uint32_t attributes);
ziv_status_t ZIV_mmu_unmap(uint64_t virtual_page, uint64_t pages);
// New attributes, same physical pages; pages that are not mapped stay so.
ziv_status_t ZIV_mmu_protect(uint64_t virtual_page, uint64_t pages, uint32_t attributes);
// The physical page, or all ones when the page is not mapped.
uint64_t ZIV_mmu_virt_to_phys(uint64_t virtual_page);
// The attribute word of the page's mapping rebuilt from its descriptor (0
// when unmapped); `physical_out` (optional) receives the physical page.
uint32_t _ziv_mmu_get_attributes(uint64_t virtual_page, uint64_t* physical_out);
// Memory-attribute index 5 (the transient type): 0xFF when on, 0x00 off.
void _ziv_mmu_set_transient_cacheable(uint32_t on);
// The same under the MMU lock, followed by a full TLB invalidation: 0.
ziv_status_t ZIV_mmu_transients_enable(uint32_t on);
// The MMU spinlock that every table edit takes (interrupts masked while
// held); unlock with the lock's answer, which a nested take leaves held.
ziv_status_t _ziv_mmu_lock(void);
void _ziv_mmu_unlock(ziv_status_t state);
// The next zeroed page of the preallocated table area (its physical address
// in `pa_out` when given); stops with "MMU out of tables: ..." when none is
// left.
void* _ziv_mmu_alloc_table(uint64_t* pa_out);

// Page arithmetic in the image's page size.
uint64_t ZIV_mmu_get_page_size(void);
uint64_t ZIV_mmu_page_for_ptr(const void* pointer);
uint64_t ZIV_mmu_page_for_address(uint64_t address);
uint64_t ZIV_mmu_pages_for_size(uint64_t bytes);

// Virtual memory. Regions change under the VM kernel lock: thread or
// start-up context only.
// An unused range of `bytes` (rounded up to pages) in the region, or 0.
uint64_t ZIV_vm_allocate_virtual_space(uint32_t region_kind, uint64_t bytes);
// Drops one reference to the allocation holding the range; the last one
// frees and unmaps the range. 0; 4 still referenced (nothing freed);
// 0x80000001 no region there; 0x8000000C no such allocation; 0x80000007
// already free.
ziv_status_t _ziv_vm_free_range(uint64_t address, uint64_t bytes);
// The virtual address of a device-register window on [physical, +bytes),
// mapped 0x21B and shared with an existing window that covers it; 0 when
// no address or table is left.
uint64_t _ziv_vm_map_region(uint64_t physical, uint64_t bytes);
// Maps physical memory (0x11B) into the general region: the virtual address
// of `physical`, or 0 (size 0, beyond 48 bits, no range or table left).
uint64_t ZIV_vm_map_memory(uint64_t physical, uint64_t bytes);
// A second view of [address, +bytes) (whole pages, their attributes kept)
// in the middle of a fresh 128 KiB window of the general region, with
// unmapped pages on both sides: the view's address, or 0 and nothing
// changed (unaligned, larger than the window less a guard page each side,
// a page that does not translate, no window or tables left). Threads only.
uint64_t ZIV_vm_guarded_view(uint64_t address, uint64_t bytes);
// Maps pages of the export regions: 0x11B in kind 5, 0x12D in kind 6;
// 0x80000001 anywhere else.
ziv_status_t _ziv_vm_protect(uint64_t virtual_page, uint64_t physical_page, uint64_t pages);
// Adds a range to region `kind`. 0; 0x80000001 kind above 8 or a range
// outside the translation regions; 0x8000000D overlap with a block.
ziv_status_t _ziv_vm_region_add(uint32_t kind, uint64_t start_page, uint64_t pages);
// Adds a range to the host-shared region (kind 3).
ziv_status_t _ziv_vm_export(uint64_t page, uint64_t pages);
// 0 with the physical address (page offset kept), or 0x8000000C.
ziv_status_t ZIV_vm_virt_to_phys(uint64_t address, uint64_t* out);
uint32_t _ziv_vm_is_readable(uint64_t address);    // normal memory the kernel may read
uint32_t _ziv_vm_is_executable(uint64_t address);  // the kernel may execute it
uint32_t _ziv_vm_in_region(uint64_t address);      // inside a virtual region
// Builds the virtual regions (once; later calls return).
void _ziv_vm_init(void);

#ifdef __cplusplus
}
#endif
