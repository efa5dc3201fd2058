// The kernel's named sections of the data segment. Their sizes are the
// image's kernel configuration; the image linker script orders them.
#include "startup/image.h"
#include "startup/patchbay.h"

#define ZIV_SECTION(name) __attribute__((section(#name), used))

extern "C" {
alignas(ZIV_CONFIG_PAGE_SIZE) ZIV_SECTION(_ziv_boot) uint8_t _ziv_boot_area[ZIV_BOOT_AREA_BYTES];
alignas(ZIV_CONFIG_PAGE_SIZE)
    ZIV_SECTION(_ziv_page_tables) uint8_t _ziv_page_table_pool[ZIV_CONFIG_MMU_NUM_TABLES * ZIV_CONFIG_PAGE_SIZE];
alignas(16) ZIV_SECTION(_ziv_init_stack) uint8_t _ziv_init_stacks[ZIV_CONFIG_INIT_STACK_LEN * ZIV_CONFIG_NUM_CPUS];
// One interrupt stack slice per CPU, CPU 0's first.
alignas(16) ZIV_SECTION(_ziv_irq_stack) uint8_t _ziv_irq_stack_area[ZIV_CONFIG_IRQ_STACK_LEN * ZIV_CONFIG_NUM_CPUS];
alignas(16) ZIV_SECTION(_ziv_exc_stack) uint8_t _ziv_exc_stack_area[ZIV_CONFIG_EXC_STACK_LEN];
#if ZIV_CONFIG_EXT_STACK_LEN
alignas(16) ZIV_SECTION(_ziv_ext_stack) uint8_t _ziv_ext_stack_area[ZIV_CONFIG_EXT_STACK_LEN];
#endif
// One block of 64-bit entries, all empty, applying from no revision.
alignas(8) ZIV_SECTION(_ziv_tunables) uint8_t _ziv_platform_tyxo_tunables_block[ZIV_TUNABLES_BYTES] = {
    1, 1, 24, 0, 0xFF, 0xFF, 0xFF, 0xFF};

#define ZIV_REPEAT_MARKER ZIV_BOOT_MARKER_NEVER_STARTED
alignas(16) ZIV_SECTION(_ziv_power) ziv_power_block _ziv_power_block = {
    ZIV_CONFIG_ADDR_SPACE_LOG2, ZIV_CONFIG_TTBR_SELECT, {}, {}, {}, {}, {},
#if ZIV_CONFIG_NUM_CPUS == 1
    {ZIV_REPEAT_MARKER},
#else
    {ZIV_REPEAT_MARKER, ZIV_REPEAT_MARKER},
#endif
};
}
