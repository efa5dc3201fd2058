// Bootstrap translation tables: real descriptors, built in `_ziv_boot_area` by the
// entry code on a cold start of CPU 0.
#pragma once
#include <stdint.h>

#include "ziv/config.h"

// The image's translation granule. Every level resolves (page shift - 3)
// bits: 9 with 4 KB pages, 11 with 16 KB. The link level is the one just
// above the pages (2 MB or 32 MB entries); the upper level is the one above
// that (1 GB or 64 GB entries).
namespace ziv_boot {
constexpr uint32_t kPageShift = ZIV_CONFIG_PAGE_SHIFT;
constexpr uint64_t kPageBytes = 1ull << kPageShift;
constexpr uint32_t kLevelBits = kPageShift - 3;
constexpr uint64_t kEntriesPerTable = 1ull << kLevelBits;
constexpr uint32_t kLinkShift = kPageShift + kLevelBits;
constexpr uint32_t kUpperShift = kLinkShift + kLevelBits;
// The low region of selection 3: sixteen link-level entries (25 bits with
// 4 KB pages, 29 with 16 KB), so index 8 (the image's link base) and the
// self-map slot at the end both fit.
constexpr uint32_t kLowRegionBits = kLinkShift + 4;
// The level a walk of a 2^bits region starts at: the link level when it
// covers the region, else the upper one (with as many root entries as needed).
constexpr uint32_t top_shift_for(uint32_t bits) { return bits <= kUpperShift ? kLinkShift : kUpperShift; }
// TCR_EL1 granule fields: TG0 (bits 14-15) 0 = 4 KB, 2 = 16 KB; TG1 (bits
// 30-31) 2 = 4 KB, 1 = 16 KB.
constexpr uint64_t kTcrTg0 = (kPageShift == 14 ? 2ull : 0ull) << 14;
constexpr uint64_t kTcrTg1 = (kPageShift == 14 ? 1ull : 2ull) << 30;
}  // namespace ziv_boot

// Descriptor templates: valid page or table with the access flag, attribute
// index 0; read/write, read-only, and read/write never-executable.
#define ZIV_DESC_RW 0x403ull
#define ZIV_DESC_RO 0x483ull
#define ZIV_DESC_RW_XN 0x60000000000403ull
#define ZIV_DESC_OUTPUT_MASK (0x0000FFFFFFFFFFFFull & ~(ziv_boot::kPageBytes - 1))

struct ziv_boot_layout {
    uint8_t* area;  // the `_ziv_boot_area` area (host address)
    uint64_t area_bytes;
    uint64_t area_pa;    // its physical address
    uint32_t top_shift;  // the link or the upper level (ziv_boot)
    uint32_t region_bits;
    uint64_t* root;  // at the end of the area
    uint64_t root_entries;
};

struct ziv_image_placement {
    uint64_t link_base;  // link address of the image's first byte
    uint64_t text_pa;    // physical address of the image's first byte
    uint64_t data_link;  // link address of the data segment
    uint64_t data_pa;    // its physical address
    uint64_t text_bytes;
    uint64_t data_bytes;  // through the end of the zero-fill area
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
