// The entry code: from the image's first instruction, with translation off,
// to the second stage. Position independent: it works from the load address
// the core gives and the link addresses the image records.
#include <string.h>

#include "arch/cpu.h"
#include "startup/boot_tables.h"
#include "startup/image.h"
#include "startup/regions.h"
#include "cache/cache.h"
#include "startup/startup.h"

namespace {

constexpr uint64_t kSpsrEl1hMasked = 0x3C5;
constexpr uint64_t kCpacrFpSimd = 0x300000;
constexpr uint64_t kSctlrDataCache = 1ull << 2;
constexpr uint64_t kSctlrAlignmentCheck = 1ull << 1;
constexpr uint64_t kSctlrEnable = ZIV_SCTLR_ENABLE;
constexpr uint64_t kMair = ZIV_BOOT_MAIR;
constexpr uint64_t kFrameSentinel = 0x7777777777777700ull;
constexpr uint64_t kHeaderDataBaseOffset = 0x3C;
constexpr uint32_t kMidrNeedsChickenBit = 0x610F00E0;
constexpr uint32_t S3_0_C15_C1_2 = ZIV_SYSREG(3, 0, 15, 1, 2);

// TCR fields.
constexpr uint64_t kTcrEpd0 = 1ull << 7, kTcrEpd1 = 1ull << 23;
constexpr uint64_t kTcrIrgn0Wb = 1ull << 8, kTcrIrgn1Wb = 1ull << 24;
constexpr unsigned kTcrT1szShift = 16, kTcrIpsShift = 32;

uint64_t tcr_for(const translation_plan& t) {
    uint64_t ips = ziv_cpu_sysreg_read(ZIV_SYSREG_ID_AA64MMFR0_EL1) & 7;
    uint64_t tsz = 64 - t.region_bits;
    uint64_t tcr = ips << kTcrIpsShift;
    if (t.high) return tcr | (tsz << kTcrT1szShift) | kTcrIrgn1Wb | ziv_boot::kTcrTg1 | kTcrEpd0;
    return tcr | tsz | kTcrIrgn0Wb | ziv_boot::kTcrTg0 | kTcrEpd1;
}

void clean_invalidate_dcache_if_on(void) {
    uint64_t sctlr = ziv_cpu_sysreg_read(ZIV_SYSREG_SCTLR_EL1);
    if (!(sctlr & kSctlrDataCache)) return;
    ziv_cpu_sysreg_write(ZIV_SYSREG_SCTLR_EL1, sctlr & ~kSctlrDataCache);
    dcache_op_poc(3);
    ziv_cpu_ic_iallu();
}

uint64_t read_unaligned_u64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

// The image's placement: where it lies physically and where it is linked.
ziv_image_placement ziv_place_image(uint64_t load_address) {
    ziv_image_placement p{};
    p.page_bytes = ZIV_CONFIG_PAGE_SIZE;
    p.link_base = ZIV_CONFIG_LINK_BASE;
    p.text_pa = load_address;
    p.text_bytes = ziv_image_offset(__ziv_text_end);
    p.data_link = ziv_link_address(__ziv_data_start);
    uint64_t slide = load_address - ZIV_CONFIG_LINK_BASE;
    uint64_t loader_data_base = read_unaligned_u64(__ziv_header + kHeaderDataBaseOffset);
    p.data_pa = loader_data_base ? loader_data_base : p.data_link + slide;
    p.data_bytes = static_cast<uint64_t>(__stop___zerofill - __ziv_data_start);
    p.data_bytes = (p.data_bytes + p.page_bytes - 1) & ~(p.page_bytes - 1);
    return p;
}

uint64_t ziv_bootstrap_tcr(void) { return tcr_for(ziv_translation_plan()); }

uint64_t ziv_boot_area_pa(const ziv_image_placement& image) {
    uint64_t boot_pa = image.text_pa + ziv_image_offset(_ziv_boot_area);
    if (static_cast<uint8_t*>(_ziv_boot_area) >= static_cast<uint8_t*>(__ziv_data_start))
        boot_pa = image.data_pa + static_cast<uint64_t>(_ziv_boot_area - __ziv_data_start);
    return boot_pa;
}

extern "C" void ziv_start_anywhere(uint64_t loader_argument) {
    uint32_t cpu = static_cast<uint32_t>(ziv_cpu_sysreg_read(ZIV_SYSREG_MPIDR_EL1) & 0xFF);
    if (ziv_cpu_current_el() == 3) ziv_cpu_drop_to_el1(kSpsrEl1hMasked);

    ziv_cpu_daif_set(ZIV_DAIF_I | ZIV_DAIF_F);
    ziv_cpu_sysreg_write(ZIV_SYSREG_VBAR_EL1, reinterpret_cast<uint64_t>(__ziv_image_start));
    ziv_cpu_sysreg_write(ZIV_SYSREG_CPACR_EL1, kCpacrFpSimd);
    clean_invalidate_dcache_if_on();
    ziv_cpu_sysreg_write(ZIV_SYSREG_MAIR_EL1, kMair);
    ziv_cpu_set_pan(0);

    ziv_image_placement image = ziv_place_image(ziv_cpu_load_address());

    uint64_t& marker = _ziv_power_block.boot_marker[cpu];
    if (marker == ZIV_BOOT_MARKER_RESUMED) {
        // A start without a new hibernation: an unexpected reset.
        ziv_cpu_note_halt(0, "unexpected reset: boot marker 0xBAADF1AC");
        for (;;) ziv_cpu_wfe();
    }
    bool resume = marker == ZIV_BOOT_MARKER_COLD;
    if (!resume) marker = ZIV_BOOT_MARKER_COLD;

    translation_plan plan = ziv_translation_plan();
    if (!ziv_translation_plan_fits(plan)) {
        // The loader's address-space size: no table this entry builds holds it.
        ziv_cpu_note_halt(0, "MMU address space size out of range");
        for (;;) ziv_cpu_wfe();
    }
    ziv_cpu_sysreg_write(ZIV_SYSREG_TCR_EL1, tcr_for(plan));
    ziv_boot_layout layout;
    uint64_t boot_pa = ziv_boot_area_pa(image);
    ziv_boot_layout_init(&layout, _ziv_boot_area, ZIV_BOOT_AREA_BYTES, boot_pa, plan.top_shift, plan.region_bits);
    uint64_t root_pa = boot_pa + (reinterpret_cast<uint8_t*>(layout.root) - _ziv_boot_area);
    ziv_cpu_sysreg_write(plan.high ? ZIV_SYSREG_TTBR1_EL1 : ZIV_SYSREG_TTBR0_EL1, root_pa);
    if (ziv_cpu_sysreg_read(ZIV_SYSREG_MIDR_EL1) == kMidrNeedsChickenBit)
        ziv_cpu_sysreg_write(S3_0_C15_C1_2, ziv_cpu_sysreg_read(S3_0_C15_C1_2) | (1ull << 34));

    bool builds_tables = !resume && cpu == 0;
    if (builds_tables) ziv_boot_tables_link(&layout, &image);

    ziv_cpu_sysreg_write(ZIV_SYSREG_VBAR_EL1, reinterpret_cast<uint64_t>(&_ziv_temp_vectors));
    ziv_cpu_tlbi_vmalle1();
    ziv_cpu_dsb_sy();
    uint64_t sctlr = ziv_cpu_sysreg_read(ZIV_SYSREG_SCTLR_EL1);
    ziv_cpu_sysreg_write(ZIV_SYSREG_SCTLR_EL1, (sctlr | kSctlrEnable) & ~kSctlrAlignmentCheck);
    ziv_cpu_isb();
    ziv_cpu_spsel_write(0);

    if (builds_tables) ziv_boot_tables_map_image(&layout, &image);

    if (resume && _ziv_power_block.resume_address[cpu]) {
        marker = ZIV_BOOT_MARKER_RESUMED;
        reinterpret_cast<void (*)(uint32_t)>(_ziv_power_block.resume_address[cpu])(cpu);
    }

    uint64_t stack = reinterpret_cast<uint64_t>(_ziv_init_stacks) + ZIV_CONFIG_INIT_STACK_LEN * (cpu + 1ull);
    ziv_cpu_set_stack(stack, kFrameSentinel);
    uint64_t virtual_base = reinterpret_cast<uint64_t>(__ziv_image_start);
    _ziv_arm_start_bootstrap_area(boot_pa - ziv_link_address(_ziv_boot_area), ziv_link_address(_ziv_boot_area),
                                  ZIV_BOOT_AREA_BYTES, virtual_base, loader_argument, 0);
}
