// The host-mapped window at the start of the high region's private space:
// the top 'T1Ps' bytes of the address space, as the host addresses them.
#include "graphics/host/host_window.h"

#include "graphics/mmu/halq.h"
#include "graphics/mmu/patch_records.h"
#include "startup/regions.h"
#include "ziv/vm.h"

namespace {

constexpr uint32_t kWindowAttributes = ZIV_VM_ATTR_IMAGE_DATA;  // normal memory, read/write
// The graphics images' private space when the kernel's shared record is
// left at its link-time 0.
constexpr uint64_t kGraphicsPrivateSpace = 0x2000000000ull;

struct host_window {
    uint64_t host_base;  // the window's first address as the host writes it
    uint8_t* base;       // the same byte for the firmware
    uint64_t bytes;
};
host_window s_window;

}  // namespace

bool vrezHostWindowMap() {
    s_window = {};
    uint64_t physical = ziv_patch_read(_vrez_patch_HsmB);
    uint64_t bytes = ziv_patch_read(_vrez_patch_HsmS);
    uint64_t private_bytes = ziv_patch_read(_ziv_patch_mmu_ttbr1_private_space_size);
    if (!private_bytes) private_bytes = kGraphicsPrivateSpace;
    const ziv_vm_region& high = _ziv_vm_regions[1];
    uint64_t page = ZIV_mmu_get_page_size();
    uint64_t region_bytes = high.size_pages * page;
    if (!physical || !bytes || !private_bytes || !high.root || private_bytes > region_bytes || bytes > private_bytes ||
        physical % page || bytes % page || private_bytes % page)
        return false;
    uint64_t offset = region_bytes - private_bytes;  // the private space's place in the region
    uint64_t va = high.virtual_base + offset;
    if (_ziv_mmu_halq_map(physical / page, va / page, bytes / page, kWindowAttributes) != ZIV_ST_OK) return false;
    s_window = {0 - private_bytes, reinterpret_cast<uint8_t*>(va), bytes};
    return true;
}

void vrezHostWindowSet(uint64_t host_base, void* firmware_base, uint64_t bytes) {
    s_window = {host_base, static_cast<uint8_t*>(firmware_base), bytes};
}

void* vrezHostPtr(uint64_t address, uint64_t bytes, uint64_t align) {
    const host_window& w = s_window;
    if (!w.base || address < w.host_base || (align > 1 && address % align)) return nullptr;
    uint64_t offset = address - w.host_base;
    if (offset > w.bytes || bytes > w.bytes - offset) return nullptr;
    return w.base + offset;
}

uint64_t vrezHostAddressOf(const void* pointer) {
    auto p = static_cast<const uint8_t*>(pointer);
    if (!s_window.base || p < s_window.base || uint64_t(p - s_window.base) >= s_window.bytes) return 0;
    return s_window.host_base + uint64_t(p - s_window.base);
}

uint64_t vrezHostWindowBase() { return s_window.host_base; }
uint64_t vrezHostWindowBytes() { return s_window.bytes; }
