// Device windows: a base with bit 63 set names an entry of the host's base
// table (pm_buffer 0xE000, index in bits 56-62) while DART is on; the host's
// address is used only inside the register ranges the chip lists. Windows
// are mapped over whole 2 MB blocks.
#include "powermgmt/config/core_chip.h"
#include "powermgmt/config/pm_config.h"
#include "powermgmt/core/core_internal.h"
#include "powermgmt/core/zura.h"
#include "ziv/syslog.h"
#include "ziv/vm.h"

namespace {

constexpr uint64_t kBlock = 0x200000;
constexpr uint64_t kHostBase = 1ull << 63;
constexpr uint32_t kHostTable = 0xE000;
constexpr uint32_t kHostEntries = 128;
constexpr uint64_t kTopByte = 0x00FFFFFFFFFFFFFFull;

bool listed(uint64_t base, uint64_t bytes) {
    for (const core_chip::range& r : core_chip::kRegisterRanges)
        if (base >= r.base && base - r.base <= r.bytes && bytes <= r.bytes - (base - r.base)) return true;
    return false;
}

// The host's base for table entry `index`; 0 when there is none to use.
uint64_t host_base(uint32_t index, uint64_t bytes) {
    uint64_t entry = 0;
    if (index >= kHostEntries || !pm_buffer_read(kHostTable + 8 * index, &entry, sizeof entry)) return 0;
    if (entry == 0) return 0;
    if (!listed(entry, bytes ? bytes : 1)) {
        _ziv_log(2, "zura_map_device", __LINE__, "host base 0x%llx (entry %u) outside the register ranges",
                 (unsigned long long)entry, index);
        return 0;
    }
    return entry;
}

}  // namespace

uint64_t zura_map_window(uint64_t physical, uint64_t bytes) {
    if (bytes == 0) bytes = 1;
    if (physical + bytes < physical || physical + bytes + kBlock < physical) return 0;
    uint64_t first = physical & ~(kBlock - 1);
    uint64_t end = (physical + bytes + kBlock - 1) & ~(kBlock - 1);
    uint64_t address = _ziv_vm_map_region(first, end - first);
    return address ? address + (physical - first) : 0;
}

void zura_map_device(_ziv_device* device) {
    if (!device || !pm_config.has_device_map || ZIV_dev_is_mapped(device)) return;
    uint64_t base = device->rdi.base;
    if (base & kHostBase) {
        base = zura_patch.dart ? host_base(uint32_t(base >> 56) & 0x7F, device->rdi.size) : base & kTopByte;
        if (base == 0) return;
        device->rdi.base = base;
    }
    if (base == 0) return;
    uint64_t address = zura_map_window(base, device->rdi.size);
    if (address == 0) return;
    device->rdi.base = address;
    device->rdi.flags |= ZIV_RDI_MAPPED;
}

void zura_start_device(_ziv_device* device) {
    if (!device || !device->methods) return;
    zura_map_device(device);
    if (!ZIV_dev_is_mapped(device)) return;
    ZIV_DEVICE_CONTROL(device, ZIV_DEV_START, 0, nullptr);
}
