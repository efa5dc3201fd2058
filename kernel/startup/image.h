// The image as start-up sees it: its sections (from the image linker
// script), its link addresses, and the per-CPU start-up state in `_ziv_power_block`.
//
// Code runs where the host placed the image; the image's tables and patch
// records speak link addresses (the configured link base) and physical
// addresses (where the loader put it). Start-up converts between the three.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "arch/cpu.h"
#include "ziv/config.h"

#define ZIV_TUNABLES_BYTES 488u

extern "C" {
extern uint8_t __ziv_image_start[], __ziv_image_end[];
extern uint8_t __ziv_text_end[], __ziv_data_start[];
extern uint8_t __ziv_const_start[], __ziv_const_end[];
extern uint8_t __start__ziv_patchbay[], __stop__ziv_patchbay[];
extern uint8_t __start___zerofill[], __stop___zerofill[];
extern const char* const __start___version[];
extern const char* const __stop___version[];
typedef void (*ziv_init_fn)(void);
extern const ziv_init_fn __start___constructor[], __stop___constructor[];
extern const ziv_init_fn __start___init_funcs[], __stop___init_funcs[];
extern uint8_t __ziv_header[];
extern uint8_t __ziv_tunables_link[];  // absolute: the link address of _ziv_platform_tyxo_tunables_block

extern uint8_t _ziv_boot_area[];
extern uint8_t _ziv_page_table_pool[];
extern uint8_t _ziv_init_stacks[];
extern uint8_t _ziv_irq_stack_area[];
extern uint8_t _ziv_exc_stack_area[];
extern uint8_t _ziv_platform_tyxo_tunables_block[];
}

#define ZIV_BOOT_AREA_BYTES (ZIV_CONFIG_BOOT_PAGES * ZIV_CONFIG_PAGE_SIZE)

// An image linked at 0 keeps its first page as the null-pointer trap: its
// header lies one page further up (the image linker script agrees).
#define ZIV_IMAGE_LINKED_AT_ZERO (ZIV_CONFIG_LINK_BASE == 0)
#define ZIV_IMAGE_HEADER_OFFSET ((ZIV_IMAGE_LINKED_AT_ZERO ? ZIV_CONFIG_PAGE_SIZE : 0) + 0x200ull)

// Boot markers of the per-CPU start-up state.
#define ZIV_BOOT_MARKER_NEVER_STARTED 0xFEED1B00ull
#define ZIV_BOOT_MARKER_COLD 0xCAFE4B0Bull
#define ZIV_BOOT_MARKER_RESUMED 0xBAADF1ACull

struct ziv_power_block {
    uint64_t mmu_addr_space_size_log2;  // _ziv_crt_mmu_addr_space_size_log2
    uint64_t mmu_ttbr_select_bitmap;    // _ziv_crt_mmu_ttbr_select_bitmap
    ziv_exception_frame hibernation_context[ZIV_CONFIG_NUM_CPUS];
    void* fp_save_area[ZIV_CONFIG_NUM_CPUS];
    uint32_t hibernation_sleeps[ZIV_CONFIG_NUM_CPUS];
    uint32_t hibernation_wakes[ZIV_CONFIG_NUM_CPUS];
    uint64_t resume_address[ZIV_CONFIG_NUM_CPUS];
    uint64_t boot_marker[ZIV_CONFIG_NUM_CPUS];
};
extern "C" ziv_power_block _ziv_power_block;

// Address views of the image.
static inline uint64_t ziv_image_offset(const void* host) {
    return reinterpret_cast<uintptr_t>(host) - reinterpret_cast<uintptr_t>(__ziv_image_start);
}
static inline uint64_t ziv_link_address(const void* host) { return ZIV_CONFIG_LINK_BASE + ziv_image_offset(host); }
static inline uint8_t* ziv_host_from_link(uint64_t link) { return __ziv_image_start + (link - ZIV_CONFIG_LINK_BASE); }
// The image's sections are one block of memory, not the distinct objects
// their symbols declare: a pointer passed through here cannot be traced back
// to its symbol, so a move between two sections stays a move (the compiler
// may otherwise take it for a copy of ranges that never overlap).
static inline uint8_t* ziv_untraced(uint8_t* p) {
    asm("" : "+r"(p));
    return p;
}
static inline bool ziv_link_in_image(uint64_t link, uint64_t size) {
    uint64_t footprint = static_cast<uint64_t>(__ziv_image_end - __ziv_image_start);
    // An address below the link base wraps past the footprint, so one
    // unsigned comparison covers both ends.
    return size <= footprint && link - ZIV_CONFIG_LINK_BASE <= footprint - size;
}
