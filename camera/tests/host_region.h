// The host-shared region the configurator tests give: host memory mapped
// at its own address, as the environment maps the host's region, and
// named to the configurator as the region device data must lie in.
#pragma once
#include <stdint.h>

#include "camera/device/system_configurator.h"
#include "ziv/vm.h"

namespace camtest {

inline constexpr uint64_t kShared = 0x0E000000ull, kSharedBytes = 0x10000;

inline void mapShared() {
    const uint64_t page = ZIV_mmu_page_for_address(kShared);
    if (ZIV_mmu_virt_to_phys(page) == ~0ull)
        ZIV_mmu_map(page, page, ZIV_mmu_pages_for_size(kSharedBytes), ZIV_VM_ATTR_IMAGE_DATA);
    CSystemConfigurator::hostSharedBase = kShared;
    CSystemConfigurator::hostSharedSize = kSharedBytes;
}

}  // namespace camtest
