// The memory map: the virtual regions the image starts with, and the page
// arithmetic in the image's page size.
//
// Contract: _ziv_vm_init runs once at the end of start-up (later calls
// return at once). It builds the regions from the image's `ZIV_vm_memory_map`
// or, without one, from a default map of the image and its translation
// regions, then maps every entry of `ZIV_vm_mapped_memory`. A map that does
// not fit stops the system.
#include "startup/boot_tables.h"
#include "startup/image.h"
#include "vm/vm_internal.h"
#include "ziv/abort.h"

using namespace ziv_mmu;

namespace {

constexpr uint64_t kMiB = 1ull << 20;
constexpr uint64_t kHighAlignment = 2 * kMiB;
constexpr uint64_t kGeneralMax = 32 * kMiB;
constexpr unsigned kMaxDefaultEntries = 9;

bool s_vm_initialised;

struct map_entry {
    uint32_t kind;
    uint64_t start;  // virtual, bytes
    uint64_t end;
};

struct default_map {
    map_entry entries[kMaxDefaultEntries];
    unsigned count;
    void add(uint32_t kind, uint64_t start, uint64_t end) {
        if (start < end) entries[count++] = {kind, start, end};
    }
};

uint64_t round_up(uint64_t value, uint64_t to) { return (value + to - 1) & ~(to - 1); }

// Where the bootstrap's self-map window starts (the last slot of the level
// that links the image's tables: 2 MB entries with 4 KB pages, 32 MB with
// 16 KB): the tables are edited through it, so no virtual region may hand
// it out.
uint64_t self_map_window(uint64_t image_region_base) {
    const translation_plan plan = ziv_translation_plan();
    constexpr uint32_t kLinkShift = ziv_boot::kLinkShift;
    uint64_t slots =
        plan.top_shift == kLinkShift ? 1ull << (plan.region_bits - kLinkShift) : ziv_boot::kEntriesPerTable;
    return image_region_base + ((slots - ZIV_BOOT_SELF_MAP_INDEX_FROM_END) << kLinkShift);
}
uint64_t region_end(const ziv_vm_region& r) { return r.virtual_base + address_of(r.size_pages); }

// The high region from its base (or from the end of the image when the
// image runs there), each range 2 MB aligned: host-shared buffers, two
// windows, the device windows (1 GB when it fits), the exported data.
void lay_out_high(default_map& map, uint64_t image_end) {
    const ziv_vm_region& high = _ziv_vm_regions[1];
    if (!high.root) return;
    uint64_t end = region_end(high);
    uint64_t cursor =
        round_up(image_end > high.virtual_base && image_end < end ? image_end : high.virtual_base, kHighAlignment);
    auto place = [&](uint32_t kind, uint64_t bytes) {
        if (cursor > end || bytes > end - cursor) return false;
        map.add(kind, cursor, cursor + bytes);
        cursor = round_up(cursor + bytes, kHighAlignment);
        return true;
    };
    place(ZIV_VM_REGION_SHARED, 144 * kMiB);
    place(ZIV_VM_REGION_WINDOW_2, 32 * kMiB);
    place(ZIV_VM_REGION_WINDOW_4, 16 * kMiB);
    if (!place(ZIV_VM_REGION_DEVICE, 1024 * kMiB)) place(ZIV_VM_REGION_DEVICE, 512 * kMiB);
    place(ZIV_VM_REGION_EXPORT_DATA, 768 * kMiB);
}

// The image where its tables describe it, its general space after it in
// the low region, and the high region's ranges.
void build_default_map(default_map& map) {
    uint64_t image_base =
        ziv_translation_plan().high ? _ziv_vm_regions[1].virtual_base + ZIV_CONFIG_LINK_BASE : ZIV_CONFIG_LINK_BASE;
    uint64_t text_end = image_base + ziv_image_offset(__ziv_text_end);
    uint64_t data_start = image_base + ziv_image_offset(__ziv_data_start);
    uint64_t data_end = round_up(image_base + ziv_image_offset(__stop___zerofill), kPageBytes);
    // An image at virtual 0 has no first page (the null-pointer trap).
    map.add(ZIV_VM_REGION_IMAGE_TEXT, image_base == 0 ? kPageBytes : image_base, text_end);
    map.add(ZIV_VM_REGION_IMAGE_DATA, data_start, data_end);

    const ziv_vm_region& low = _ziv_vm_regions[0];
    if (low.root && data_end < region_end(low)) {
        uint64_t end = region_end(low);
        uint64_t self_map = self_map_window(image_base - ZIV_CONFIG_LINK_BASE);
        if (self_map > data_end && self_map < end) end = self_map;
        if (end - data_end > kGeneralMax) end = data_end + kGeneralMax;
        map.add(ZIV_VM_REGION_GENERAL, data_end, end);
    }
    lay_out_high(map, data_end);
}

void check_no_overlap(const default_map& map) {
    for (unsigned i = 0; i < map.count; ++i)
        for (unsigned j = i + 1; j < map.count; ++j)
            if (map.entries[i].start < map.entries[j].end && map.entries[j].start < map.entries[i].end)
                ZIV_abort("bd vm");
}

void add_region(uint32_t kind, uint64_t start, uint64_t end) {
    ziv_status_t status = _ziv_vm_region_add(kind, page_of(start), page_of(round_up(end, kPageBytes)) - page_of(start));
    ZIV_ASSERT(ZIV_ST_OK == status);
}

void map_image_memory(void) {
    if (!ZIV_vm_mapped_memory) return;
    for (const ziv_vm_mapped_memory_entry* e = ZIV_vm_mapped_memory; e->virtual_start != 0; ++e) {
        // A segment the image does not place is the loader's to map.
        if (e->physical_start == 0) continue;
        uint64_t offset = e->physical_start & (kPageBytes - 1);
        uint64_t pages = (e->virtual_end - e->virtual_start - 1 + offset + kPageBytes) / kPageBytes;
        ziv_status_t status = ZIV_mmu_map(page_of(e->physical_start), page_of(e->virtual_start), pages, e->attributes);
        ZIV_ASSERT(ZIV_ST_OK == status);
    }
}

}  // namespace

extern "C" {

void _ziv_vm_init(void) {
    if (s_vm_initialised) return;
    s_vm_initialised = true;
    if (ZIV_vm_memory_map) {
        for (const ziv_vm_memory_map_entry* e = ZIV_vm_memory_map; e->start != 0 || e->end != 0; ++e)
            add_region(static_cast<uint32_t>(e->kind), e->start, e->end);
    } else {
        // The layout reads the loader's address-space size again: one no
        // table of this entry holds stops here as it would at entry.
        if (!ziv_translation_plan_fits(ziv_translation_plan())) ZIV_abort("MMU address space size out of range");
        default_map map{};
        build_default_map(map);
        check_no_overlap(map);
        for (unsigned i = 0; i < map.count; ++i)
            add_region(map.entries[i].kind, map.entries[i].start, map.entries[i].end);
    }
    map_image_memory();
}

uint64_t ZIV_mmu_get_page_size(void) { return kPageBytes; }
uint64_t ZIV_mmu_page_for_ptr(const void* pointer) { return page_of(reinterpret_cast<uintptr_t>(pointer)); }
uint64_t ZIV_mmu_page_for_address(uint64_t address) { return page_of(address); }
uint64_t ZIV_mmu_pages_for_size(uint64_t bytes) { return page_of(bytes) + ((bytes & (kPageBytes - 1)) != 0); }

}  // extern "C"
