// Translation regions as start-up leaves them: the low region (TTBR0) and
// the high region (TTBR1), each with its root table, top-level shift,
// virtual base and size; and the pool of table pages handed out after start.
#pragma once
#include <stdint.h>

struct translation_plan {
    uint32_t top_shift;  // of the region the image runs in
    uint32_t region_bits;
    bool high;  // the image's region is TTBR1's (selection 2)
};

struct ziv_vm_region {
    uint64_t* root;  // host address of the root table (nullptr: region absent)
    uint64_t root_pa;
    uint32_t top_shift;
    uint64_t virtual_base;
    uint64_t size_pages;
};

struct ziv_table_pool {
    uint8_t* base;
    uint64_t base_pa;
    uint32_t pages;
    uint32_t used;        // pages in use (handed out, not given back)
    uint32_t handed;      // pages handed out at least once, from the base up
    uint8_t* given_back;  // pages given back, each holding the next's address
};

extern "C" {
extern ziv_vm_region _ziv_vm_regions[2];
extern ziv_table_pool _ziv_table_pool;
}

translation_plan ziv_translation_plan(void);
// Whether the tables can express the plan: a region big enough for the
// image's link slot and the self-map slot, and no bigger than the walks reach.
bool ziv_translation_plan_fits(const translation_plan& plan);
void ziv_record_table_pool(uint64_t extra_pages);
// Hands out one zeroed table page (nullptr when the pool is used up): a
// page given back first, else the next one never handed out.
uint8_t* ziv_table_pool_alloc(uint64_t* pa_out);
// Whether the physical page `pa` is one of the pool's.
bool ziv_table_pool_owns(uint64_t pa);
// Takes back a page of the pool that no table descriptor names any more.
void ziv_table_pool_give_back(uint8_t* page);
void ziv_describe_regions(void);
