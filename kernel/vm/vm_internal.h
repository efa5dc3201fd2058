// Internals shared by the page-table code and the virtual regions. Every
// size here follows the image's page size: a 16 KB image has 11 index bits
// per level and 2048 entries per table, with the same structure.
#pragma once
#include <stdint.h>

#include "startup/regions.h"
#include "ziv/config.h"
#include "ziv/vm.h"

namespace ziv_mmu {

constexpr unsigned kPageShift = ZIV_CONFIG_PAGE_SHIFT;
constexpr uint64_t kPageBytes = ZIV_CONFIG_PAGE_SIZE;
constexpr unsigned kLevelBits = kPageShift - 3;
constexpr uint64_t kEntries = 1ull << kLevelBits;
constexpr uint64_t kOutputMask = ((1ull << 48) - 1) & ~(kPageBytes - 1);

// Descriptor bits.
constexpr uint64_t kValid = 1, kTableBit = 2;
constexpr uint64_t kPageType = 3, kBlockType = 1;
constexpr uint64_t kTableTemplate = 0x403;
constexpr unsigned kAttrIndexShift = 2, kApShift = 6, kShShift = 8, kSoftwareShift = 55;
constexpr uint64_t kAttrIndexMask = 7ull << kAttrIndexShift, kApMask = 3ull << kApShift, kShMask = 3ull << kShShift;
constexpr uint64_t kAccessFlag = 1ull << 10;
constexpr uint64_t kPxn = 1ull << 53, kUxn = 1ull << 54;
constexpr uint64_t kSoftwareMask = 0xFull << kSoftwareShift;

inline uint64_t page_of(uint64_t address) { return address >> kPageShift; }
inline uint64_t address_of(uint64_t page) { return page << kPageShift; }

}  // namespace ziv_mmu

// Attribute word -> descriptor bits (no type, no address); 0 for "no
// mapping". False for an invalid word.
bool ziv_mmu_descriptor_bits(uint32_t attributes, uint64_t* bits);
// Descriptor -> attribute word (0 for an invalid descriptor).
uint32_t ziv_mmu_attributes_of(uint64_t descriptor);

// A leaf of the walk: the descriptor that maps `va` and its level's shift.
struct ziv_mmu_leaf {
    uint64_t descriptor;  // 0 when nothing maps the address
    uint32_t shift;
};
ziv_mmu_leaf ziv_mmu_walk(uint64_t va);

// The translation region (start-up's record) holding the whole page range.
extern "C" ziv_vm_region* _ziv_mmu_region_for_range(uint64_t page, uint64_t count);

// The image runs at host addresses but its tables describe it at its
// virtual (link) addresses; calls given an image address by its host view
// work on the page the tables describe.
uint64_t ziv_mmu_canonical_page(uint64_t page);

// Virtual regions (vm_common).
struct ziv_vm_block {
    uint64_t base;        // first page
    uint64_t size_flags;  // pages in bits 0-27, flags in 28-31 (bit 31 free)
    uint64_t refcount;
    ziv_vm_block* next;  // circular, by address
    ziv_vm_block* prev;
};
static_assert(sizeof(ziv_vm_block) == 40, "virtual block record");

struct ziv_vm_vregion {
    uint32_t kind;      // with ZIV_VM_REGION_NO_ALLOC for kinds 5 and 6
    uint64_t base;      // first page of the span
    uint64_t size;      // pages
    ziv_vm_block* map;  // lowest block
};

extern "C" ziv_vm_vregion _ziv_vm_virtual_regions[ZIV_VM_NUM_REGIONS];

uint64_t _vm_block_get_size(const ziv_vm_block* block);
bool ziv_vm_block_is_free(const ziv_vm_block* block);

// The VM kernel lock; the token is the lock's answer (a nested take is not
// released).
ziv_status_t ziv_vm_lock(void);
// Without waiting (the crash log's memory map): 0 when taken.
ziv_status_t ziv_vm_try_lock(void);
void ziv_vm_unlock(ziv_status_t token);
// Under the VM lock.
uint64_t ziv_vm_allocate_locked(ziv_vm_vregion* region, uint64_t pages);  // first page, or 0
ziv_status_t ziv_vm_free_locked(uint64_t address, uint64_t bytes);
// The region with a block that holds `page`, or nullptr.
ziv_vm_vregion* ziv_vm_region_of(uint64_t page);
