// Bootstrap translation tables, in the image's granule. The area's last page
// holds the root table (at its end) and, with upper-level root entries (1 GB
// with 4 KB pages, 64 GB with 16 KB), the intermediate table; the other pages
// are last-level tables, linked from the link-level entry (2 MB or 32 MB) of
// the image's link base: index 8 for the images linked at 16 MB or 256 MB,
// index 0 for those linked at 0.
#include "startup/boot_tables.h"

#include <string.h>

namespace {

using namespace ziv_boot;

constexpr uint64_t kFirstImageIndex = (ZIV_CONFIG_LINK_BASE >> kLinkShift) % kEntriesPerTable;
constexpr uint64_t kCopyWindowFromEnd = 17;

uint64_t table_pages(const ziv_boot_layout* l) { return l->area_bytes / kPageBytes - 1; }
uint64_t page_pa(const ziv_boot_layout* l, uint64_t page) { return l->area_pa + page * kPageBytes; }
uint64_t* page_host(const ziv_boot_layout* l, uint64_t page) {
    return reinterpret_cast<uint64_t*>(l->area + page * kPageBytes);
}
uint64_t* intermediate(const ziv_boot_layout* l) { return page_host(l, table_pages(l)); }

// The level that links the last-level tables: the root when its entries are
// link-level ones, else the intermediate table under the root's first entry.
bool root_links(const ziv_boot_layout* l) { return l->top_shift == kLinkShift; }
uint64_t* link_level(const ziv_boot_layout* l) { return root_links(l) ? l->root : intermediate(l); }
uint64_t link_slots(const ziv_boot_layout* l) { return root_links(l) ? l->root_entries : kEntriesPerTable; }

void map_page(const ziv_boot_layout* l, uint64_t va, uint64_t pa, uint64_t attrs) {
    uint64_t* table = ziv_boot_last_level_table(l, va);
    if (!table) return;
    table[(va >> kPageShift) % kEntriesPerTable] = (pa & ZIV_DESC_OUTPUT_MASK) | attrs;
}

void map_range(const ziv_boot_layout* l, uint64_t va, uint64_t pa, uint64_t bytes, uint64_t page, uint64_t attrs) {
    for (uint64_t off = 0; off < bytes; off += page)
        for (uint64_t sub = 0; sub < page; sub += kPageBytes) map_page(l, va + off + sub, pa + off + sub, attrs);
}

}  // namespace

void ziv_boot_layout_init(ziv_boot_layout* l, uint8_t* area, uint64_t area_bytes, uint64_t area_pa, uint32_t top_shift,
                          uint32_t region_bits) {
    l->area = area;
    l->area_bytes = area_bytes;
    l->area_pa = area_pa;
    l->top_shift = top_shift;
    l->region_bits = region_bits;
    l->root_entries = 1ull << (region_bits - top_shift);
    l->root = reinterpret_cast<uint64_t*>(area + area_bytes) - l->root_entries;
}

uint64_t* ziv_boot_last_level_table(const ziv_boot_layout* l, uint64_t va) {
    if (!root_links(l) && (va >> kUpperShift) != 0) return nullptr;
    uint64_t index = (va >> kLinkShift) % link_slots(l);
    if ((root_links(l) && (va >> kLinkShift) >= l->root_entries) || index < kFirstImageIndex ||
        index >= kFirstImageIndex + table_pages(l))
        return nullptr;
    return page_host(l, index - kFirstImageIndex);
}

void ziv_boot_tables_link(const ziv_boot_layout* l, const ziv_image_placement* image) {
    memset(l->root, 0, l->root_entries * sizeof(uint64_t));
    if (!root_links(l)) {
        memset(intermediate(l), 0, (table_pages(l) + kFirstImageIndex) * sizeof(uint64_t));
        l->root[0] = page_pa(l, table_pages(l)) | ZIV_DESC_RW;
    }
    uint64_t* level = link_level(l);
    for (uint64_t page = 0; page < table_pages(l); ++page)
        level[kFirstImageIndex + page] = page_pa(l, page) | ZIV_DESC_RW;
    map_range(l, image->link_base, image->text_pa, 2 * image->page_bytes, image->page_bytes, ZIV_DESC_RO);
}

void ziv_boot_tables_map_image(const ziv_boot_layout* l, const ziv_image_placement* image) {
    for (uint64_t page = 0; page < table_pages(l); ++page) memset(page_host(l, page), 0, kPageBytes);
    map_range(l, image->link_base, image->text_pa, image->text_bytes, image->page_bytes, ZIV_DESC_RO);
    map_range(l, image->data_link, image->data_pa, image->data_bytes, image->page_bytes, ZIV_DESC_RW_XN);
    // Self map: the last slot of the linking level names the area's last
    // page, so every table the area holds is reachable through that window.
    uint64_t* level = link_level(l);
    level[link_slots(l) - ZIV_BOOT_SELF_MAP_INDEX_FROM_END] = page_pa(l, table_pages(l)) | ZIV_DESC_RW_XN;
}

uint64_t* ziv_boot_copy_window_entry(const ziv_boot_layout* l, uint64_t* va_out) {
    uint64_t last = table_pages(l) - 1;
    uint64_t index = kEntriesPerTable - kCopyWindowFromEnd;
    *va_out = ((kFirstImageIndex + last) << kLinkShift) + (index << kPageShift);
    return page_host(l, last) + index;
}
