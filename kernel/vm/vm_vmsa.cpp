// Virtual regions over the translation tables: device-register windows, the
// export regions' mappings, and the translation queries that other kernel
// parts ask of virtual addresses.
//
// Contract: windows and export mappings change under the VM kernel lock
// (threads and start-up only). The queries walk the tables and may be asked
// from any context, interrupt handlers included.
#include "arch/cpu.h"
#include "vm/vm_internal.h"
#include "ziv/abort.h"

using namespace ziv_mmu;

namespace {

// Window attributes compare without the shareability bits, which the
// descriptor of a device mapping does not keep.
constexpr uint32_t kWindowCompareMask = 0xFF3F;
constexpr uint32_t kTypeNormal = 0x01, kTypeInnerNc = 0x04, kTypeOuterNc = 0x20, kTypeTransient = 0x40;
constexpr uint64_t kMairIndex5Shift = 40;

bool is_window_of(const ziv_vm_block* b, uint64_t physical_page, uint64_t pages, uint64_t* offset_pages) {
    if (ziv_vm_block_is_free(b)) return false;
    uint64_t first;
    uint32_t attributes = _ziv_mmu_get_attributes(b->base, &first);
    if ((attributes & kWindowCompareMask) != (ZIV_VM_ATTR_DEVICE & kWindowCompareMask)) return false;
    uint64_t size = _vm_block_get_size(b);
    if (physical_page < first || pages > size || physical_page - first > size - pages) return false;
    // The block must map its pages in one run up to the range's end.
    uint64_t last = physical_page - first + pages - 1;
    if (ZIV_mmu_virt_to_phys(b->base + last) != first + last) return false;
    *offset_pages = physical_page - first;
    return true;
}

ziv_vm_block* shared_window(const ziv_vm_vregion* region, uint64_t physical_page, uint64_t pages, uint64_t* offset) {
    ziv_vm_block* b = region->map;
    if (!b) return nullptr;
    do {
        if (is_window_of(b, physical_page, pages, offset)) return b;
        b = b->next;
    } while (b != region->map);
    return nullptr;
}

bool transient_is_normal(void) { return ((ziv_cpu_sysreg_read(ZIV_SYSREG_MAIR_EL1) >> kMairIndex5Shift) & 0xFF) != 0; }

}  // namespace

extern "C" {

uint64_t _ziv_vm_map_region(uint64_t physical, uint64_t bytes) {
    uint64_t offset = physical & (kPageBytes - 1);
    uint64_t physical_page = page_of(physical);
    uint64_t pages = ZIV_mmu_pages_for_size(bytes + offset);
    if (pages == 0) pages = 1;
    ziv_status_t token = ziv_vm_lock();
    ziv_vm_vregion* region = &_ziv_vm_virtual_regions[ZIV_VM_REGION_DEVICE];
    if (region->size == 0) region = &_ziv_vm_virtual_regions[ZIV_VM_REGION_GENERAL];
    ZIV_ASSERT(region->size != 0);

    uint64_t within;
    if (ziv_vm_block* window = shared_window(region, physical_page, pages, &within)) {
        window->refcount++;
        ziv_vm_unlock(token);
        return address_of(window->base + within) + offset;
    }
    uint64_t page = ziv_vm_allocate_locked(region, pages);
    if (page != 0 && ZIV_mmu_map(physical_page, page, pages, ZIV_VM_ATTR_DEVICE) != ZIV_ST_OK) {
        ziv_vm_free_locked(address_of(page), address_of(pages));
        page = 0;
    }
    ziv_vm_unlock(token);
    return page ? address_of(page) + offset : 0;
}

ziv_status_t _ziv_vm_protect(uint64_t virtual_page, uint64_t physical_page, uint64_t pages) {
    ziv_status_t token = ziv_vm_lock();
    ziv_vm_vregion* region = ziv_vm_region_of(virtual_page);
    uint32_t kind = region ? region->kind & ~ZIV_VM_REGION_NO_ALLOC : ZIV_VM_NUM_REGIONS;
    ziv_status_t status = ZIV_ST_INVALID_PARAMETER;
    if (kind == ZIV_VM_REGION_EXPORT_DATA || kind == ZIV_VM_REGION_EXPORT_CODE) {
        uint32_t attributes = kind == ZIV_VM_REGION_EXPORT_DATA ? ZIV_VM_ATTR_IMAGE_DATA : ZIV_VM_ATTR_IMAGE_TEXT;
        status = ZIV_mmu_map(physical_page, virtual_page, pages, attributes);
    }
    ziv_vm_unlock(token);
    return status;
}

ziv_status_t ZIV_vm_virt_to_phys(uint64_t address, uint64_t* out) {
    uint64_t physical = ZIV_mmu_virt_to_phys(page_of(address));
    if (physical == ~0ull) return ZIV_ST_NOT_FOUND;
    if (out) *out = address_of(physical) | (address & (kPageBytes - 1));
    return ZIV_ST_OK;
}

uint32_t _ziv_vm_is_readable(uint64_t address) {
    uint32_t attributes = _ziv_mmu_get_attributes(page_of(address), nullptr);
    uint32_t type = (attributes & ZIV_VM_TYPE_MASK) >> 8;
    if ((attributes & ZIV_VM_PERM_MASK) == ZIV_VM_PERM_NONE) return 0;
    bool normal = type == kTypeNormal || type == kTypeInnerNc || type == kTypeOuterNc ||
                  (type == kTypeTransient && transient_is_normal());
    return normal ? 1 : 0;
}

uint32_t _ziv_vm_is_executable(uint64_t address) {
    uint32_t code = _ziv_mmu_get_attributes(page_of(address), nullptr) & ZIV_VM_PERM_MASK;
    return code == ZIV_VM_PERM_KRX || code == ZIV_VM_PERM_KURX ? 1 : 0;
}

}  // extern "C"
