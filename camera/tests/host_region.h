// The host-shared region the configurator tests give: host memory mapped
// at its own address, as the environment maps the host's region, and
// named to the configurator as the region device data must lie in.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/engine/reg_config.h"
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

// DRAM for the ISP engine's images, tables and lists (no host-shared
// memory in these tests): enough for a handful of images.
inline constexpr uint64_t kEngineRegion = 0x0C000000ull, kEngineRegionBytes = 0x01000000;

inline void mapEngineRegion() {
    const uint64_t page = ZIV_mmu_page_for_address(kEngineRegion);
    if (ZIV_mmu_virt_to_phys(page) == ~0ull)
        ZIV_mmu_map(page, page, ZIV_mmu_pages_for_size(kEngineRegionBytes), ZIV_VM_ATTR_IMAGE_DATA);
    CIspHWRegConfigRidez::SetFallbackRegion(kEngineRegion, kEngineRegionBytes);
}

}  // namespace camtest
