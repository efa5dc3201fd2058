// Second views in the middle of a 128 KiB window of the general region of
// their own, so that an overrun on either side lands in unmapped pages: a
// log buffer's, and a thread stack's, whose first mapping goes away.
#include "ziv/thread.h"
#include "ziv/vm.h"

namespace {

constexpr uint64_t kWindowBytes = 0x20000;
constexpr uint64_t kStackGranule = 4096;

bool aligned(uint64_t value, uint64_t to) { return (value & (to - 1)) == 0; }

// The range's pages, one by one, with the attributes they have now.
bool map_pages(uint64_t from, uint64_t to, uint64_t pages) {
    uint64_t first = ZIV_mmu_page_for_address(from), target = ZIV_mmu_page_for_address(to);
    for (uint64_t i = 0; i < pages; ++i) {
        uint64_t physical = 0;
        uint32_t attributes = _ziv_mmu_get_attributes(first + i, &physical);
        if (physical == ~0ull || attributes == 0) return false;
        if (_ziv_mmu_map_if_tables(physical, target + i, 1, attributes) != ZIV_ST_OK) return false;
    }
    return true;
}

}  // namespace

extern "C" {

uint64_t ZIV_vm_guarded_view(uint64_t address, uint64_t bytes) {
    uint64_t page = ZIV_mmu_get_page_size();
    if (bytes == 0 || bytes > kWindowBytes - 2 * page || !aligned(address, page) || !aligned(bytes, page)) return 0;
    uint64_t window = ZIV_vm_allocate_virtual_space(ZIV_VM_REGION_GENERAL, kWindowBytes);
    if (window == 0) return 0;
    uint64_t middle = window + ((kWindowBytes - bytes) / 2 + page - 1) / page * page;
    if (!map_pages(address, middle, bytes / page)) {
        _ziv_vm_free_range(window, kWindowBytes);
        return 0;
    }
    return middle;
}

void ziv_stack_guard_remap(uint8_t** base, uint64_t size) {
    if (!base || !*base) return;
    uint64_t old = reinterpret_cast<uint64_t>(*base);
    if (!aligned(old, kStackGranule) || !aligned(size, kStackGranule)) return;
    uint64_t view = ZIV_vm_guarded_view(old, size);
    if (view == 0) return;
    ZIV_mmu_unmap(ZIV_mmu_page_for_address(old), ZIV_mmu_pages_for_size(size));
    *base = reinterpret_cast<uint8_t*>(view);
}

}  // extern "C"
