// Bootstrap translation tables: real descriptors, built in `_ziv_boot_area` by the
// entry code on a cold start of CPU 0.
#pragma once
#include <stdint.h>

// Descriptor templates: valid page or table with the access flag, attribute
// index 0; read/write, read-only, and read/write never-executable.
#define ZIV_DESC_RW 0x403ull
#define ZIV_DESC_RO 0x483ull
#define ZIV_DESC_RW_XN 0x60000000000403ull
#define ZIV_DESC_OUTPUT_MASK 0x0000FFFFFFFFF000ull

struct ziv_boot_layout {
    uint8_t* area;           // the `_ziv_boot_area` area (host address)
    uint64_t area_bytes;
    uint64_t area_pa;        // its physical address
    uint32_t top_shift;      // 21 (2 MB entries) or 30 (1 GB entries)
    uint32_t region_bits;
    uint64_t* root;          // at the end of the area
    uint64_t root_entries;
};

struct ziv_image_placement {
    uint64_t link_base;      // link address of the image's first byte
    uint64_t text_pa;        // physical address of the image's first byte
    uint64_t data_link;      // link address of the data segment
    uint64_t data_pa;        // its physical address
    uint64_t text_bytes;
    uint64_t data_bytes;     // through the end of the zero-fill area
    uint64_t page_bytes;
};

// The VA window through which the tables stay reachable after start.
#define ZIV_BOOT_SELF_MAP_INDEX_FROM_END 1

void ziv_boot_layout_init(ziv_boot_layout* layout, uint8_t* area, uint64_t area_bytes, uint64_t area_pa,
                          uint32_t top_shift, uint32_t region_bits);
// Step 8: the table links and the first two image pages, read-only.
void ziv_boot_tables_link(const ziv_boot_layout* layout, const ziv_image_placement* image);
// Step 10: the whole text read-only/executable, the data segment read/write
// never-executable, and the self-map window.
void ziv_boot_tables_map_image(const ziv_boot_layout* layout, const ziv_image_placement* image);
// The last-level table page that maps `va` (nullptr when none).
uint64_t* ziv_boot_last_level_table(const ziv_boot_layout* layout, uint64_t va);
// The spare entry of the one-page copy window, and the VA it maps.
uint64_t* ziv_boot_copy_window_entry(const ziv_boot_layout* layout, uint64_t* va_out);
