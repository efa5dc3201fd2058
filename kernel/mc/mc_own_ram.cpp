// The firmware's own memory, which no host buffer may reach: mapped as a
// host buffer, it would let the host's data (pictures, rings, logs) land
// on the image's code and data, its stacks or its translation tables.
//
// What the kernel knows of it: the image's text and data (the zero-fill
// area with the start-up and interrupt stacks and the bootstrap tables
// included), the table pool, every pool of the kernel heap (thread stacks
// and the services' buffers come from there) and the segments the image
// maps for itself (`ZIV_vm_mapped_memory`). Heap pools may grow at any
// time, so the list is read on every check, without a lock: a pool is
// added whole before the heap hands out any of it.
#include "arch/cpu.h"
#include "heap/heap.h"
#include "mc/mc_internal.h"
#include "startup/boot_tables.h"
#include "startup/image.h"
#include "startup/regions.h"
#include "startup/startup.h"
#include "ziv/vm.h"

namespace {

// [a, a + a_bytes) and [b, b + b_bytes) share a byte; never wraps.
bool overlaps(uint64_t a, uint64_t a_bytes, uint64_t b, uint64_t b_bytes) {
    return a >= b ? a - b < b_bytes : b - a < a_bytes;
}

bool reaches_image(uint64_t pa, uint64_t bytes) {
    ziv_image_placement image = ziv_place_image(ziv_cpu_load_address());
    uint64_t text = ziv_image_offset(__ziv_data_start);
    uint64_t data = static_cast<uint64_t>(__ziv_image_end - __ziv_data_start);
    return overlaps(pa, bytes, image.text_pa, text) || overlaps(pa, bytes, image.data_pa, data);
}

bool reaches_table_pool(uint64_t pa, uint64_t bytes) {
    return overlaps(pa, bytes, _ziv_table_pool.base_pa, uint64_t(_ziv_table_pool.pages) * ZIV_CONFIG_PAGE_SIZE);
}

bool inside_image(uint64_t virt, uint64_t size) {
    uint64_t start = reinterpret_cast<uintptr_t>(__ziv_image_start);
    uint64_t footprint = static_cast<uint64_t>(__ziv_image_end - __ziv_image_start);
    return virt >= start && size <= footprint && virt - start <= footprint - size;
}

// A pool outside the image is mapped memory of its own (the loader's extra
// heap in DRAM): its pages are looked up one by one.
bool reaches_virtual(uint64_t pa, uint64_t bytes, uint64_t virt, uint64_t size) {
    uint64_t page = ZIV_mmu_get_page_size();
    uint64_t first = virt & ~(page - 1);
    uint64_t pages = (virt - first + size + page - 1) / page;
    for (uint64_t i = 0; i < pages; ++i) {
        uint64_t phys;
        if (ZIV_vm_virt_to_phys(first + i * page, &phys) != ZIV_ST_OK) continue;
        if (overlaps(pa, bytes, phys & ~(page - 1), page)) return true;
    }
    return false;
}

bool reaches_heap(uint64_t pa, uint64_t bytes) {
    const ZIVHeap* heap = __atomic_load_n(&gMemoryAllocator, __ATOMIC_ACQUIRE);
    if (heap == nullptr) return false;
    for (size_t i = 0; i < heap->poolCount(); ++i) {
        const ZIVHeap::Pool& pool = heap->pool(i);
        if (inside_image(pool.base, pool.size)) continue;  // the image's ranges hold it
        if (reaches_virtual(pa, bytes, pool.base, pool.size)) return true;
    }
    return false;
}

bool reaches_mapped_segments(uint64_t pa, uint64_t bytes) {
    if (!ZIV_vm_mapped_memory) return false;
    for (const ziv_vm_mapped_memory_entry* e = ZIV_vm_mapped_memory; e->virtual_start != 0; ++e)
        if (e->physical_start != 0 && overlaps(pa, bytes, e->physical_start, e->virtual_end - e->virtual_start))
            return true;
    return false;
}

}  // namespace

extern "C" bool _ziv_mc_reaches_own_ram(uint64_t physical, uint64_t size) {
    if (size == 0) return false;
    return reaches_image(physical, size) || reaches_table_pool(physical, size) || reaches_heap(physical, size) ||
           reaches_mapped_segments(physical, size);
}
