// The crash log's memory map ('Ccdp'): where the image and the kernel's
// mappings lie in physical memory, so the host can find them in a dump.
// Called by the crash-log writer with interrupts masked; it never blocks:
// a virtual region whose lock is held is left out.
#include <string.h>

#include "crashlog/crashlog_sections.h"
#include "startup/image.h"
#include "vm/vm_internal.h"
#include "ziv/crashlog.h"
#include "ziv/log_format.h"
#include "ziv/vm.h"

extern "C" uint8_t __stop__ziv_mtab[];  // end of the method tables, the last of the code and read-only section

namespace {

constexpr uint32_t kRecordBytes = 20;  // {u64 virtual, u64 physical, u32 size}
constexpr uint64_t kPageBytes = ZIV_CONFIG_PAGE_SIZE;

// Regions 1 (register windows), 7 and 8 (the image, listed on its own) are
// skipped.
bool is_listed_region(uint32_t index) { return index == 0 || (index >= 2 && index <= 6); }

struct map_writer {
    uint8_t* out;
    uint32_t room;
    uint32_t used;
    bool cut;

    // False once a record no longer fits.
    bool put(uint64_t virtual_address, uint64_t physical, uint64_t size) {
        if (room - used < kRecordBytes) {
            cut = true;
            return false;
        }
        uint32_t size32 = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
        memcpy(out + used, &virtual_address, 8);
        memcpy(out + used + 8, &physical, 8);
        memcpy(out + used + 16, &size32, 4);
        used += kRecordBytes;
        return true;
    }
};

bool physical_of(const void* host, uint64_t* physical) {
    return ZIV_vm_virt_to_phys(reinterpret_cast<uintptr_t>(host), physical) == ZIV_ST_OK;
}

// The text runs from the image base to the end of the method tables; its
// physical address is taken from the second page (the first holds the early
// vectors and the header only).
bool put_image(map_writer& w) {
    uint64_t second_page = 0, data = 0;
    if (physical_of(__ziv_image_start + kPageBytes, &second_page)) {
        uint64_t text_bytes = static_cast<uint64_t>(__stop__ziv_mtab - __ziv_image_start);
        if (!w.put(ziv_link_address(__ziv_image_start), second_page - kPageBytes, text_bytes)) return false;
    }
    if (!physical_of(__ziv_data_start, &data)) return true;
    uint64_t data_bytes = static_cast<uint64_t>(__stop___zerofill - __ziv_data_start);
    return w.put(ziv_link_address(__ziv_data_start), data, data_bytes);
}

bool put_region(map_writer& w, const ziv_vm_vregion& region) {
    const ziv_vm_block* first = region.map;
    if (first == nullptr) return true;
    const ziv_vm_block* b = first;
    do {
        uint64_t address = b->base << ZIV_CONFIG_PAGE_SHIFT;
        uint64_t physical = 0;
        // The mapping's virtual address as the firmware's translation gives it.
        const uint64_t firmware = ZIV_firmware_address(reinterpret_cast<const void*>(address));
        if (!ziv_vm_block_is_free(b) && ZIV_vm_virt_to_phys(address, &physical) == ZIV_ST_OK &&
            !w.put(firmware, physical, _vm_block_get_size(b) << ZIV_CONFIG_PAGE_SHIFT))
            return false;
        b = b->next;
    } while (b != nullptr && b != first);
    return true;
}

// The writer runs with interrupts masked, so it may only try the lock; a
// region being changed (the lock held, even by the crashed thread) is left out.
bool put_regions(map_writer& w) {
    if (ziv_vm_try_lock() != ZIV_ST_OK) return true;
    bool fits = true;
    for (uint32_t i = 0; fits && i < ZIV_VM_NUM_REGIONS; ++i)
        if (is_listed_region(i)) fits = put_region(w, _ziv_vm_virtual_regions[i]);
    ziv_vm_unlock(ZIV_ST_OK);
    return fits;
}

}  // namespace

extern "C" uint32_t ziv_crashlog_memory_map_write(void*, void* data, uint32_t room) {
    map_writer w{static_cast<uint8_t*>(data), room, 0, false};
    if (put_image(w)) put_regions(w);
    if (w.cut) ziv_crashlog_mark_truncated();
    return w.used;
}
