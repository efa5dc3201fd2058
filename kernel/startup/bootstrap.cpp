// Second stage of start-up, entered with translation on (or, from an entry
// that left it off, turning it on itself): the kernel's vectors, early CPU
// set-up, timer frequency, zero-fill, data segment, translation regions,
// then the constructors and the image's main.
#include <string.h>

#include "arch/cpu.h"
#include "cache/cache.h"
#include "startup/boot_tables.h"
#include "startup/image.h"
#include "startup/patchbay.h"
#include "startup/regions.h"
#include "sched/sched.h"
#include "startup/startup.h"
#include "ziv/abort.h"
#include "ziv/platform.h"
#include "ziv/vm.h"

uint64_t _ziv_stack_chk_guard;
const uint8_t* _ziv_image_uuid;

namespace {

constexpr uint64_t kHeaderUuidField = ZIV_IMAGE_HEADER_OFFSET + 4;
constexpr uint64_t kSctlrAlignmentCheck = 1ull << 1;

// An image whose tables place it at virtual 0 loses its first page, so a
// null pointer faults; its header lies in the page above.
void trap_null_page(void) {
    if (!ZIV_IMAGE_LINKED_AT_ZERO || ziv_translation_plan().high) return;
    ziv_status_t status = ZIV_mmu_unmap(0, 1);
    ZIV_ASSERT(ZIV_ST_OK == status);
}

void clear_zerofill(uint32_t cpu) {
    uint64_t start_link = ziv_patch_read(_ziv_patch__zerofill_start);
    uint8_t* start = __start___zerofill;
    uint64_t length = static_cast<uint64_t>(__stop___zerofill - __start___zerofill);
    if (start_link != 0) {
        length = ziv_patch_read(_ziv_patch__zerofill_length);
        // A range the loader gave outside the image would be a wild write.
        if (!ziv_link_in_image(start_link, length))
            ZIV_abort("zerofill outside image: %llx+%llx", (unsigned long long)start_link, (unsigned long long)length);
        start = ziv_host_from_link(start_link);
    }
    uint32_t hook = ZIV_platform_clear_zerofill();
    if (!ZIV_CONFIG_DEBUG && (hook & 1)) return;
    ziv_zerofill_clear(start, length, cpu);
}

// Copies the data segment into place from the pages after the code, one page
// at a time through the spare entry of the last bootstrap table.
void copy_data_through_window(uint64_t copy_length, uint64_t phys_virt_offset) {
    ziv_boot_layout layout;
    uint64_t boot_pa = ziv_link_address(_ziv_boot_area) + phys_virt_offset;
    translation_plan plan = ziv_translation_plan();
    ziv_boot_layout_init(&layout, _ziv_boot_area, ZIV_BOOT_AREA_BYTES, boot_pa, plan.top_shift, plan.region_bits);
    uint64_t window_va;
    uint64_t* window = ziv_boot_copy_window_entry(&layout, &window_va);
    uint64_t source_pa = ziv_cpu_load_address() + ziv_image_offset(__ziv_text_end);
    uint8_t* source_host = __ziv_image_start + ziv_image_offset(__ziv_text_end);
    uint8_t* dest = ziv_untraced(__ziv_data_start);
    constexpr uint64_t kPage = ziv_boot::kPageBytes;
    for (uint64_t done = 0; done < copy_length; done += kPage) {
        *window = ((source_pa + done) & ZIV_DESC_OUTPUT_MASK) | ZIV_DESC_RW_XN;
        ziv_cpu_tlbi_vae1(window_va);
        ziv_cpu_dsb_sy();
        uint64_t chunk = copy_length - done < kPage ? copy_length - done : kPage;
        memmove(dest + done, source_host + done, chunk);
    }
    *window = 0;
    ziv_cpu_tlbi_vae1(window_va);
}

void place_data_segment(uint64_t phys_virt_offset) {
    if (!ziv_patch_read(_ziv_patch__dseg_relocate)) return;
    uint64_t source_link = ziv_patch_read(_ziv_patch__dseg_virt_source);
    uint64_t length = ziv_patch_read(_ziv_patch__dseg_copy_length);
    uint64_t data_bytes = static_cast<uint64_t>(__stop___zerofill - __ziv_data_start);
    if (length > data_bytes) ZIV_abort("data copy too long: %llx", (unsigned long long)length);
    if (source_link == 0) {
        copy_data_through_window(length, phys_virt_offset);
        return;
    }
    if (!ziv_link_in_image(source_link, length))
        ZIV_abort("data source outside image: %llx", (unsigned long long)source_link);
    memmove(ziv_untraced(__ziv_data_start), ziv_host_from_link(source_link), length);
}

// An entry that left translation off leaves the tables to this stage: it
// builds the bootstrap tables the entry would have built for the image's
// translation plan (text read-only and executable, data through the end of
// the zero-fill area read/write and never executable) and turns
// translation on.
void enable_translation_if_off(void) {
    if (ziv_cpu_sysreg_read(ZIV_SYSREG_SCTLR_EL1) & ZIV_SCTLR_MMU) return;
    ziv_cpu_sysreg_write(ZIV_SYSREG_MAIR_EL1, ZIV_BOOT_MAIR);
    const uint64_t _ziv_crt_mmu_addr_space_size_log2 = _ziv_power_block.mmu_addr_space_size_log2;
    ZIV_ASSERT(_ziv_crt_mmu_addr_space_size_log2 <= 32);
    ziv_image_placement image = ziv_place_image(ziv_cpu_load_address());
    translation_plan plan = ziv_translation_plan();
    uint64_t boot_pa = ziv_boot_area_pa(image);
    ziv_boot_layout layout;
    ziv_boot_layout_init(&layout, _ziv_boot_area, ZIV_BOOT_AREA_BYTES, boot_pa, plan.top_shift, plan.region_bits);
    ziv_cpu_sysreg_write(ZIV_SYSREG_TCR_EL1, ziv_bootstrap_tcr());
    uint64_t root_pa = boot_pa + static_cast<uint64_t>(reinterpret_cast<uint8_t*>(layout.root) - _ziv_boot_area);
    ziv_cpu_sysreg_write(plan.high ? ZIV_SYSREG_TTBR1_EL1 : ZIV_SYSREG_TTBR0_EL1, root_pa);
    ziv_boot_tables_link(&layout, &image);
    ziv_boot_tables_map_image(&layout, &image);
    ziv_cpu_tlbi_vmalle1();
    ziv_cpu_dsb_sy();
    uint64_t sctlr = ziv_cpu_sysreg_read(ZIV_SYSREG_SCTLR_EL1);
    ziv_cpu_sysreg_write(ZIV_SYSREG_SCTLR_EL1, (sctlr | ZIV_SCTLR_ENABLE) & ~kSctlrAlignmentCheck);
    ziv_cpu_isb();
}

void run_constructors(void) {
    for (const ziv_init_fn* f = __start___constructor; f < __stop___constructor; ++f) (*f)();
    for (const ziv_init_fn* f = __start___init_funcs; f < __stop___init_funcs; ++f) (*f)();
}

}  // namespace

void ziv_zerofill_clear(uint8_t* start, uint64_t length, uint32_t cpu) {
    uint8_t* end = start + length;
    uint8_t* stack = _ziv_init_stacks + uint64_t(ZIV_CONFIG_INIT_STACK_LEN) * cpu;
    uint8_t* stack_end = stack + ZIV_CONFIG_INIT_STACK_LEN;
    if (stack_end <= start || stack >= end) {
        memset(start, 0, length);
        return;
    }
    if (stack > start) memset(start, 0, static_cast<size_t>(stack - start));
    if (stack_end < end) memset(stack_end, 0, static_cast<size_t>(end - stack_end));
}

extern "C" {

void __stack_chk_guard_setup(void) { _ziv_stack_chk_guard = ziv_patch_read(_ziv_patch__ziv_stack_guard); }

void _ziv_arm_start_bootstrap_area(uint64_t phys_virt_offset, uint64_t boot_tables_va, uint64_t boot_size,
                                   uint64_t virtual_base, uint64_t loader_argument, uint64_t extra_pages) {
    uint32_t cpu = static_cast<uint32_t>(ziv_cpu_sysreg_read(ZIV_SYSREG_MPIDR_EL1) & 0xFF);
    ziv_cpu_sysreg_write(ZIV_SYSREG_SP_EL1,
                         reinterpret_cast<uint64_t>(_ziv_irq_stack_area) + ZIV_CONFIG_IRQ_STACK_LEN * (cpu + 1ull));
    ziv_cpu_sysreg_write(ZIV_SYSREG_VBAR_EL1, reinterpret_cast<uint64_t>(&_ziv_vectors));
    ziv_cpu_daif_clear(ZIV_DAIF_A);

    ziv_early_cpu_setup();
    uint32_t frequency = ziv_patch_read(_ziv_patch_armv8_timer_frequency);
    if (frequency) ziv_cpu_sysreg_write(ZIV_SYSREG_CNTFRQ_EL0, frequency);
#if ZIV_CONFIG_NUM_CPUS > 1
    // A secondary skips the image's set-up (CPU 0 did it) and waits for threads.
    if (cpu != 0) {
        _ziv_crt_smp_start(cpu);
        return;
    }
#endif

    clear_zerofill(cpu);
    place_data_segment(phys_virt_offset);
    ziv_record_table_pool(extra_pages);
    enable_translation_if_off();
    ziv_describe_regions();
    _ziv_vm_init();

    trap_null_page();
    _ziv_image_uuid = reinterpret_cast<const uint8_t*>(virtual_base) + kHeaderUuidField;
    _ziv_arch_init_caches();
    __stack_chk_guard_setup();
    run_constructors();
    (void)boot_tables_va;
    (void)boot_size;
    (void)loader_argument;
#if ZIV_CONFIG_NUM_CPUS > 1
    ziv_smp_release_secondaries();
#endif
    _ziv_image_main();
    _ziv_halt(ZIV_HALT_MAIN_RETURNED);
}

}  // extern "C"
