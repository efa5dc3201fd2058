// Mapping physical memory into the kernel's general virtual region.
//
// Contract: for threads and the start-up context (it allocates a virtual
// range and may take table pages). Answers the virtual address of
// `physical` (its offset within the page kept), or 0 for a size of 0, a
// range that wraps or lies beyond 48 bits, or when no virtual range or
// table page is left. The pages are normal write-back memory, kernel
// read/write, never executable (0x11B, as host-shared buffers).
#include "ziv/vm.h"

namespace {

constexpr uint64_t kPhysicalLimit = 1ull << 48;

bool valid_range(uint64_t physical, uint64_t bytes) {
    return bytes != 0 && physical < kPhysicalLimit && bytes <= kPhysicalLimit - physical;
}

}  // namespace

extern "C" uint64_t ZIV_vm_map_memory(uint64_t physical, uint64_t bytes) {
    if (!valid_range(physical, bytes)) return 0;
    uint64_t page_bytes = ZIV_mmu_get_page_size();
    uint64_t first_page = ZIV_mmu_page_for_address(physical);
    uint64_t offset = physical & (page_bytes - 1);
    uint64_t pages = ZIV_mmu_pages_for_size(offset + bytes);
    uint64_t base = ZIV_vm_allocate_virtual_space(ZIV_VM_REGION_GENERAL, pages * page_bytes);
    if (base == 0) return 0;
    if (_ziv_mmu_map_if_tables(first_page, ZIV_mmu_page_for_address(base), pages, ZIV_VM_ATTR_IMAGE_DATA) !=
        ZIV_ST_OK) {
        _ziv_vm_free_range(base, pages * page_bytes);
        return 0;
    }
    return base + offset;
}
