// Start-up stages, from the image's first instruction to its main.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "arch/cpu.h"

extern "C" {
// The entry point: the first instruction of the image.
void ziv_start_anywhere(uint64_t loader_argument);
// Second stage, entered once translation is on.
void _ziv_arm_start_bootstrap_area(uint64_t phys_virt_offset, uint64_t boot_tables_va, uint64_t boot_size,
                                   uint64_t virtual_base, uint64_t loader_argument, uint64_t extra_pages);
uint32_t _ziv_arch_cpu_kind_from_midr(uint64_t midr);
void _ziv_arch_init_caches(void);
void __stack_chk_guard_setup(void);
size_t _ziv_version_banner(char* buffer, size_t size);
extern uint64_t _ziv_stack_chk_guard;
extern const ziv_vector_table _ziv_temp_vectors;
extern const ziv_vector_table _ziv_vectors;
// The image header's "uuid" field, for the crash log and the management protocol.
extern const uint8_t* _ziv_image_uuid;
}

// Translation as the entry sets it up: MAIR, the SCTLR bits that turn it on
// (MMU, caches, write-implies-execute-never, SPAN), TCR for the image's
// translation plan.
#define ZIV_BOOT_MAIR 0x0000FF004FF400FFull
#define ZIV_SCTLR_ENABLE 0x881005ull
#define ZIV_SCTLR_MMU 0x1ull
uint64_t ziv_bootstrap_tcr(void);
struct ziv_image_placement;
// Where the image lies physically (from the load address and the header's
// data-base field) and where its bootstrap table area is.
ziv_image_placement ziv_place_image(uint64_t load_address);
uint64_t ziv_boot_area_pa(const ziv_image_placement& image);

void ziv_early_cpu_setup(void);
// The zero-fill step: clears [start, start + length) except the init stack
// slice of `cpu` when it lies inside.
void ziv_zerofill_clear(uint8_t* start, uint64_t length, uint32_t cpu);
