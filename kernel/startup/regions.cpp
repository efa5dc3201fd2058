#include "startup/regions.h"

#include <string.h>

#include "arch/cpu.h"
#include "startup/boot_tables.h"
#include "startup/image.h"
#include "startup/patchbay.h"
#include "ziv/abort.h"

ziv_vm_region _ziv_vm_regions[2];
ziv_table_pool _ziv_table_pool;

namespace {
constexpr uint64_t kTcrEpd1 = 1ull << 23;
// TTBR1 walks: inner write-back, and the image's granule.
constexpr uint64_t kTcrTtbr1Walks = ziv_boot::kTcrTg1 | 0x01000000ull;
constexpr unsigned kT1szShift = 16;
constexpr uint64_t kTszMask = 0x3F;
constexpr uint32_t kMaxRegionBits = 41;

uint32_t shift_for(uint32_t bits) { return ziv_boot::top_shift_for(bits); }

uint64_t image_pa(const uint8_t* host) { return ziv_cpu_load_address() + ziv_image_offset(host); }

ziv_vm_region region(uint64_t root_pa, uint32_t bits, uint64_t virtual_base) {
    ziv_vm_region r{};
    uint64_t offset = root_pa - ziv_cpu_load_address();
    r.root = reinterpret_cast<uint64_t*>(__ziv_image_start + offset);
    r.root_pa = root_pa;
    r.top_shift = shift_for(bits);
    r.virtual_base = virtual_base;
    r.size_pages = (1ull << bits) / ZIV_CONFIG_PAGE_SIZE;
    return r;
}
}  // namespace

translation_plan ziv_translation_plan(void) {
    uint64_t select = _ziv_power_block.mmu_ttbr_select_bitmap;
    if (select == 3) return {ziv_boot::kLinkShift, ziv_boot::kLowRegionBits, false};
    uint32_t bits = static_cast<uint32_t>(_ziv_power_block.mmu_addr_space_size_log2);
    return {ziv_boot::top_shift_for(bits), bits, select == 2};
}

bool ziv_translation_plan_fits(const translation_plan& plan) {
    return plan.region_bits >= ziv_boot::kLowRegionBits && plan.region_bits < kMaxRegionBits;
}

void ziv_record_table_pool(uint64_t extra_pages) {
    _ziv_table_pool.base = _ziv_page_table_pool;
    _ziv_table_pool.base_pa = image_pa(_ziv_page_table_pool);
    _ziv_table_pool.pages = static_cast<uint32_t>(ZIV_CONFIG_MMU_NUM_TABLES + extra_pages);
    _ziv_table_pool.used = 0;
    _ziv_table_pool.handed = 0;
    _ziv_table_pool.given_back = nullptr;
}

uint8_t* ziv_table_pool_alloc(uint64_t* pa_out) {
    ziv_table_pool& pool = _ziv_table_pool;
    uint8_t* page = pool.given_back;
    if (page != nullptr) {
        memcpy(&pool.given_back, page, sizeof pool.given_back);
    } else {
        if (pool.handed >= pool.pages) return nullptr;
        page = pool.base + uint64_t(pool.handed++) * ZIV_CONFIG_PAGE_SIZE;
    }
    ++pool.used;
    memset(page, 0, ZIV_CONFIG_PAGE_SIZE);
    *pa_out = pool.base_pa + static_cast<uint64_t>(page - pool.base);
    return page;
}

bool ziv_table_pool_owns(uint64_t pa) {
    const ziv_table_pool& pool = _ziv_table_pool;
    return pa >= pool.base_pa && pa - pool.base_pa < uint64_t(pool.pages) * ZIV_CONFIG_PAGE_SIZE;
}

void ziv_table_pool_give_back(uint8_t* page) {
    ziv_table_pool& pool = _ziv_table_pool;
    memcpy(page, &pool.given_back, sizeof pool.given_back);
    pool.given_back = page;
    --pool.used;
}

void ziv_describe_regions(void) {
    uint64_t select = _ziv_power_block.mmu_ttbr_select_bitmap;
    uint64_t n = _ziv_power_block.mmu_addr_space_size_log2;
    uint64_t tcr = ziv_cpu_sysreg_read(ZIV_SYSREG_TCR_EL1);
    size_t t0sz = tcr & kTszMask, t1sz = (tcr >> kT1szShift) & kTszMask;
    bool low = select & 1;
    // The high region's size is the loader's word alone when the entry built
    // only the low one: it needs the same floor the entry's plan has.
    bool high_unfit = (select & 2) && n < ziv_boot::kLowRegionBits;
    if ((low && t0sz == 0) || n >= kMaxRegionBits || high_unfit) ZIV_abort("MMU addr size 0=%zu 1=%zu", t0sz, t1sz);

    memset(_ziv_vm_regions, 0, sizeof _ziv_vm_regions);
    // The port gives each region's virtual base (on the simulated core, the
    // host window the kernel's addresses live in).
    if (low) {
        uint32_t bits = 64 - uint32_t(t0sz);
        _ziv_vm_regions[0] =
            region(ziv_cpu_sysreg_read(ZIV_SYSREG_TTBR0_EL1), bits, ziv_cpu_translation_region_base(0, bits));
    }
    if (select == 3) {
        uint64_t root_pa;
        if (!ziv_table_pool_alloc(&root_pa)) ZIV_abort("no table page for the high region");
        ziv_cpu_sysreg_write(ZIV_SYSREG_TTBR1_EL1, root_pa);
        tcr = (tcr & ~(kTszMask << kT1szShift) & ~kTcrEpd1) | ((64 - n) << kT1szShift) | kTcrTtbr1Walks;
        ziv_cpu_sysreg_write(ZIV_SYSREG_TCR_EL1, tcr);
        _ziv_vm_regions[1] = region(root_pa, uint32_t(n), ziv_cpu_translation_region_base(1, uint32_t(n)));
    }
    if (select == 2) {
        uint64_t private_size = ziv_patch_read(_ziv_patch_mmu_ttbr1_private_space_size);
        uint64_t private_base = ziv_patch_read(_ziv_patch_page_table_virt_base);
        if (private_size && private_base)
            ZIV_abort("MMU private: s:%llx!=%llx b:%llx!=%llx", (unsigned long long)private_size, 0ull,
                      (unsigned long long)private_base, 0ull);
        _ziv_vm_regions[1] = region(ziv_cpu_sysreg_read(ZIV_SYSREG_TTBR1_EL1), uint32_t(n),
                                    ziv_cpu_translation_region_base(1, uint32_t(n)));
    }
}
