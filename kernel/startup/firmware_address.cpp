// The firmware's own view of an address (ziv/log_format.h): a thread's
// stack as the port places it on the stack the kernel gave the thread, then
// the image's objects by their link address, a translation region's pages
// by the address the chip's translation gives them (the low region from 0,
// the high one ending at the top of the address space), code by the port.
#include "arch/cpu.h"
#include "startup/image.h"
#include "startup/regions.h"
#include "ziv/log_format.h"

namespace {

constexpr uint32_t kHighRegion = 1;

bool in_image(uint64_t a) {
    return a >= reinterpret_cast<uintptr_t>(__ziv_image_start) && a < reinterpret_cast<uintptr_t>(__ziv_image_end);
}

bool in_region(const ziv_vm_region& r, uint64_t va, uint64_t* offset) {
    const uint64_t bytes = r.size_pages * ZIV_CONFIG_PAGE_SIZE;
    if (!r.root || !bytes || va < r.virtual_base || va - r.virtual_base >= bytes) return false;
    *offset = va - r.virtual_base;
    return true;
}

}  // namespace

extern "C" uint64_t ZIV_firmware_address(const void* p) {
    uint64_t a = reinterpret_cast<uintptr_t>(p);
    // A thread's host stack comes back on the thread's firmware stack, which
    // the kernel took from the image.
    if (!in_image(a)) a = ziv_cpu_stack_address(a);
    if (in_image(a)) return ziv_link_address(reinterpret_cast<const void*>(a));
    for (uint32_t i = 0; i < 2; ++i) {
        uint64_t offset = 0;
        if (!in_region(_ziv_vm_regions[i], a, &offset)) continue;
        const uint64_t bytes = _ziv_vm_regions[i].size_pages * ZIV_CONFIG_PAGE_SIZE;
        return i == kHighRegion ? (0 - bytes) + offset : offset;
    }
    return ziv_cpu_code_address(a);
}
