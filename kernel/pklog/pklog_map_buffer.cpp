// A second view of a log buffer in the middle of a 128 KiB window of its
// own, so that overruns on either side of it land in unmapped pages.
// Threads only. Unaligned input, a buffer larger than the window, a page
// that does not translate or no free window leave the address unchanged.
#include "ziv/pklog.h"
#include "ziv/vm.h"

namespace {

constexpr uint64_t kWindowBytes = 0x20000;

bool aligned(uint64_t value, uint64_t page) { return (value & (page - 1)) == 0; }

// The buffer's pages, one by one, with the attributes they have now.
bool map_pages(uint64_t from, uint64_t to, uint64_t pages) {
    uint64_t first = ZIV_mmu_page_for_address(from), target = ZIV_mmu_page_for_address(to);
    for (uint64_t i = 0; i < pages; ++i) {
        uint64_t physical = 0;
        uint32_t attributes = _ziv_mmu_get_attributes(first + i, &physical);
        if (physical == ~0ull || attributes == 0) return false;
        if (ZIV_mmu_map(physical, target + i, 1, attributes) != ZIV_ST_OK) return false;
    }
    return true;
}

}  // namespace

extern "C" void ziv_pklog_map_buffer(uint64_t* address, uint64_t size) {
    uint64_t page = ZIV_mmu_get_page_size();
    if (!address || size == 0 || size > kWindowBytes) return;
    if (!aligned(*address, page) || !aligned(size, page)) return;
    uint64_t window = ZIV_vm_allocate_virtual_space(ZIV_VM_REGION_GENERAL, kWindowBytes);
    if (window == 0) return;
    uint64_t middle = window + ((kWindowBytes - size) / 2 + page - 1) / page * page;
    if (!map_pages(*address, middle, size / page)) {
        _ziv_vm_free_range(window, kWindowBytes);
        return;
    }
    *address = middle;
}
