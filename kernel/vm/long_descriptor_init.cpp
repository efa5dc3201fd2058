// Translation tables in the long-descriptor format: attribute words to
// descriptor bits and back, the one routine that maps, unmaps and protects,
// and the walk that answers translation queries.
//
// Contract: map, unmap and protect may be called from any context; they
// change the tables under the MMU spinlock (interrupts masked) and end with
// every changed entry invalidated on all cores, so the change is in effect
// when they return. They answer 0, 0x80000001 for an invalid attribute word
// or 0x8000000B for a range outside both translation regions. Tables are
// taken from the pool as blocks are split or new ranges appear, and given
// back when a removal leaves one with no valid entry; an exhausted pool
// stops the system, but for the reporting map, which counts first and
// answers 0x80000005. Queries walk the tables without the lock (each entry
// is read once); a query racing the removal of its own range may read a
// table as it is given back, and answer either way.
#include <string.h>

#include "arch/cpu.h"
#include "startup/image.h"
#include "vm/vm_internal.h"
#include "ziv/abort.h"
#include "ziv/lock.h"

using namespace ziv_mmu;

namespace {

_ziv_spinlock s_mmu_spinlock = ZIV_SPINLOCK_INITIALIZER;

// Permission codes and their descriptor bits.
struct permission {
    uint32_t code;
    uint64_t ap;  // AP[2:1]
    bool pxn, uxn;
};
constexpr permission kPermissions[] = {
    {ZIV_VM_PERM_KR, 2, true, true},     {ZIV_VM_PERM_KRW, 0, true, true},     {ZIV_VM_PERM_KRX, 2, false, false},
    {ZIV_VM_PERM_KUR, 3, true, true},    {ZIV_VM_PERM_KUR_UX, 3, true, false}, {ZIV_VM_PERM_KURW, 1, true, true},
    {ZIV_VM_PERM_KURX, 3, false, false},
};

// Memory-type bits and their memory-attribute index (MAIR_EL1 as start-up
// programs it).
struct memory_type {
    uint32_t type;
    uint64_t index;
};
constexpr memory_type kTypes[] = {
    {0x01, 0}, {0x02, 1}, {0x04, 2}, {0x08, 4}, {0x20, 3}, {0x40, 5},
};
constexpr uint32_t kNormalType = 0x01;
constexpr uint64_t kShNon = 0, kShOuter = 2, kShInner = 3;
constexpr uint64_t kMairIndex5Shift = 40;

const permission* permission_for(uint32_t code) {
    for (const permission& p : kPermissions)
        if (p.code == code) return &p;
    return nullptr;
}

const memory_type* type_for(uint32_t type) {
    for (const memory_type& t : kTypes)
        if (t.type == type) return &t;
    return nullptr;
}

uint64_t shareability_bits(uint32_t share, const permission& p) {
    switch (share) {
        case ZIV_VM_SHARE_NONE: return kShNon;
        case ZIV_VM_SHARE_OUTER: return kShOuter;
        case ZIV_VM_SHARE_INNER: return kShInner;
        default: return p.pxn ? kShOuter : kShNon;  // code the kernel may run stays with its core
    }
}

uint32_t permission_code(uint64_t d) {
    uint64_t ap = (d & kApMask) >> kApShift;
    bool pxn = d & kPxn, uxn = d & kUxn;
    for (const permission& p : kPermissions)
        if (p.ap == ap && p.pxn == pxn && p.uxn == uxn) return p.code;
    // Descriptors this kernel did not write (the bootstrap's): the nearest
    // code by access and kernel execution.
    for (const permission& p : kPermissions)
        if (p.ap == ap && p.pxn == pxn) return p.code;
    for (const permission& p : kPermissions)
        if (p.ap == ap) return p.code;
    return 0;
}

// The table page at a table descriptor's output address: a page of the
// pool, or of the bootstrap area in the image. Both are written through the
// image's fixed offset between physical and host addresses.
uint64_t* table_at(uint64_t pa) {
    const ziv_table_pool& pool = _ziv_table_pool;
    if (pa >= pool.base_pa && pa - pool.base_pa < uint64_t(pool.pages) * kPageBytes)
        return reinterpret_cast<uint64_t*>(pool.base + (pa - pool.base_pa));
    uint64_t load = ziv_cpu_load_address();
    uint64_t footprint = static_cast<uint64_t>(__ziv_image_end - __ziv_image_start);
    if (pa >= load && pa - load < footprint) return reinterpret_cast<uint64_t*>(__ziv_image_start + (pa - load));
    return nullptr;
}

bool is_table(uint64_t d, uint32_t shift) { return shift > kPageShift && (d & kValid) && (d & kTableBit); }

// Block entries exist one level above the pages, and at 1 GB with 4 KB pages.
bool block_allowed(uint32_t shift) { return shift == kPageShift + kLevelBits || (kPageShift == 12 && shift == 30); }

uint64_t entries_at(const ziv_vm_region& r, uint32_t shift) {
    return shift == r.top_shift ? (r.size_pages << kPageShift) >> r.top_shift : kEntries;
}

enum class table_op { map, unmap, protect };

struct table_update {
    table_op op;
    uint64_t bits;  // descriptor bits without type and address; 0 removes
    uint64_t va;    // virtual range [va, end)
    uint64_t end;
    uint64_t pa;  // physical address of va (map)
};

uint64_t output_of(uint64_t d) { return d & kOutputMask; }

// The descriptor a leaf entry gets; `old` is what the entry held.
uint64_t leaf_descriptor(const table_update& u, uint64_t old, uint64_t va, uint64_t type) {
    if (u.op == table_op::unmap || u.bits == 0) return 0;
    if (u.op == table_op::protect) return (old & kValid) ? u.bits | type | output_of(old) : 0;
    return u.bits | type | ((u.pa + (va - u.va)) & kOutputMask);
}

bool output_aligned(const table_update& u, uint64_t va, uint64_t old, uint64_t span) {
    if (u.op == table_op::map) return ((u.pa + (va - u.va)) & (span - 1)) == 0;
    return (output_of(old) & (span - 1)) == 0;
}

void write_leaf(uint64_t* entry, uint64_t d, uint64_t va) {
    __atomic_store_n(entry, d, __ATOMIC_RELEASE);
    ziv_cpu_tlbi_vaale1is(va);
}

[[noreturn]] void out_of_tables(void) {
    ZIV_abort("MMU out of tables: %zu,%zu,%u", size_t(_ziv_table_pool.pages), size_t(_ziv_table_pool.used), 0u);
}

// Replaces a block (or an empty entry) by a table one level down that maps
// the same: the new table's entries repeat the block's mapping.
uint64_t* split(uint64_t* entry, uint32_t shift) {
    uint64_t table_pa;
    uint64_t* table = reinterpret_cast<uint64_t*>(ziv_table_pool_alloc(&table_pa));
    if (!table) out_of_tables();
    uint64_t old = *entry;
    uint32_t below = shift - kLevelBits;
    if (old & kValid) {
        uint64_t type = below == kPageShift ? kPageType : kBlockType;
        uint64_t attributes = old & ~kOutputMask & ~(kValid | kTableBit);
        for (uint64_t i = 0; i < kEntries; ++i) table[i] = attributes | type | (output_of(old) + (i << below));
    }
    __atomic_store_n(entry, table_pa | kTableTemplate, __ATOMIC_RELEASE);
    return table;
}

// Whether the update leaves nothing mapped where it writes.
bool removes(const table_update& u) { return u.op == table_op::unmap || u.bits == 0; }

bool all_invalid(const uint64_t* table) {
    for (uint64_t i = 0; i < kEntries; ++i)
        if (__atomic_load_n(&table[i], __ATOMIC_RELAXED) & kValid) return false;
    return true;
}

// A pool table whose entries a removal left all invalid goes back to the
// pool: long runs of mappings made and removed at ever new addresses would
// otherwise use the pool up. The entry is cleared and its walk invalidated
// at every level before the page is reused. Tables the bootstrap built stay.
void give_back_if_empty(uint64_t* entry, uint64_t* table, uint64_t table_pa, uint64_t entry_va) {
    if (!ziv_table_pool_owns(table_pa) || !all_invalid(table)) return;
    __atomic_store_n(entry, 0, __ATOMIC_RELEASE);
    ziv_cpu_dsb_sy();
    ziv_cpu_tlbi_vaae1is(entry_va);
    ziv_cpu_dsb_sy();
    ziv_table_pool_give_back(reinterpret_cast<uint8_t*>(table));
}

void update_level(uint64_t* table, uint32_t shift, uint64_t table_va, uint64_t entries, const table_update& u) {
    uint64_t span = 1ull << shift;
    uint64_t first = u.va > table_va ? (u.va - table_va) >> shift : 0;
    uint64_t last = (u.end - 1 - table_va) >> shift;
    for (uint64_t index = first; index <= last && index < entries; ++index) {
        uint64_t entry_va = table_va + index * span;
        uint64_t lo = u.va > entry_va ? u.va : entry_va;
        uint64_t hi = u.end - entry_va < span ? u.end : entry_va + span;
        uint64_t* entry = &table[index];
        uint64_t old = *entry;
        if (shift == kPageShift) {
            write_leaf(entry, leaf_descriptor(u, old, lo, kPageType), lo);
            continue;
        }
        if (is_table(old, shift)) {
            uint64_t* next = table_at(output_of(old));
            if (!next) ZIV_abort("MMU table outside the pool: %llx", (unsigned long long)output_of(old));
            update_level(next, shift - kLevelBits, entry_va, kEntries, u);
            if (removes(u)) give_back_if_empty(entry, next, output_of(old), entry_va);
            continue;
        }
        // Nothing below an empty entry to remove or to change.
        if (!(old & kValid) && (u.op != table_op::map || u.bits == 0)) continue;
        bool whole = lo == entry_va && hi - entry_va == span;
        if (whole && block_allowed(shift) && output_aligned(u, lo, old, span)) {
            write_leaf(entry, leaf_descriptor(u, old, lo, kBlockType), lo);
            continue;
        }
        update_level(split(entry, shift), shift - kLevelBits, entry_va, kEntries, u);
    }
}

uint64_t tables_for_level(const uint64_t* table, uint64_t same, uint32_t shift, uint64_t table_va, uint64_t entries,
                          const table_update& u);

// The tables the same walk would split into for one entry, writing nothing.
uint64_t tables_for_entry(uint64_t old, uint32_t shift, uint64_t entry_va, const table_update& u) {
    uint64_t span = 1ull << shift;
    uint64_t lo = u.va > entry_va ? u.va : entry_va;
    uint64_t hi = u.end - entry_va < span ? u.end : entry_va + span;
    if (is_table(old, shift)) {
        const uint64_t* next = table_at(output_of(old));
        return next ? tables_for_level(next, 0, shift - kLevelBits, entry_va, kEntries, u) : 0;
    }
    if (!(old & kValid) && (u.op != table_op::map || u.bits == 0)) return 0;
    if (lo == entry_va && hi - entry_va == span && block_allowed(shift) && output_aligned(u, lo, old, span)) return 0;
    // A split table repeats the old entry in each slot: a block, or nothing.
    uint64_t repeated = (old & kValid) ? (old & ~kTableBit) : 0;
    return 1 + tables_for_level(nullptr, repeated, shift - kLevelBits, entry_va, kEntries, u);
}

// Over the entries of `table`, or of a table not yet made whose entries all
// hold `same`.
uint64_t tables_for_level(const uint64_t* table, uint64_t same, uint32_t shift, uint64_t table_va, uint64_t entries,
                          const table_update& u) {
    if (shift == kPageShift) return 0;  // pages need no table of their own
    uint64_t first = u.va > table_va ? (u.va - table_va) >> shift : 0;
    uint64_t last = (u.end - 1 - table_va) >> shift;
    uint64_t tables = 0;
    for (uint64_t index = first; index <= last && index < entries; ++index)
        tables += tables_for_entry(table ? table[index] : same, shift, table_va + (index << shift), u);
    return tables;
}

ziv_status_t update(uint64_t virtual_page, uint64_t pages, table_update u, bool report_exhaustion = false) {
    uint64_t page = ziv_mmu_canonical_page(virtual_page);
    ziv_vm_region* region = _ziv_mmu_region_for_range(page, pages);
    if (!region) return ZIV_ST_NOT_SUPPORTED;
    if (pages == 0) return ZIV_ST_OK;
    u.va = address_of(page);
    u.end = u.va + address_of(pages);
    ziv_status_t token = ZIV_spinlock_lock(&s_mmu_spinlock);
    if (report_exhaustion &&
        tables_for_level(region->root, 0, region->top_shift, region->virtual_base,
                         entries_at(*region, region->top_shift), u) > _ziv_table_pool.pages - _ziv_table_pool.used) {
        if (token == ZIV_ST_OK) ZIV_spinlock_unlock(&s_mmu_spinlock);
        return ZIV_ST_NO_MEMORY;
    }
    update_level(region->root, region->top_shift, region->virtual_base, entries_at(*region, region->top_shift), u);
    ziv_cpu_dsb_sy();
    ziv_cpu_isb();
    if (token == ZIV_ST_OK) ZIV_spinlock_unlock(&s_mmu_spinlock);
    return ZIV_ST_OK;
}

ziv_status_t map(uint64_t physical_page, uint64_t virtual_page, uint64_t pages, uint32_t attributes,
                 bool report_exhaustion) {
    uint64_t bits;
    if (!ziv_mmu_descriptor_bits(attributes, &bits)) return ZIV_ST_INVALID_PARAMETER;
    if (physical_page + pages > page_of(kOutputMask) + 1) return ZIV_ST_INVALID_PARAMETER;
    return update(virtual_page, pages, {table_op::map, bits, 0, 0, address_of(physical_page)}, report_exhaustion);
}

uint64_t image_virtual_base(void) {
    bool high = ziv_translation_plan().high;
    return (high ? _ziv_vm_regions[1].virtual_base : 0) + ZIV_CONFIG_LINK_BASE;
}

}  // namespace

bool ziv_mmu_descriptor_bits(uint32_t attributes, uint64_t* bits) {
    uint32_t code = attributes & ZIV_VM_PERM_MASK;
    uint32_t type = (attributes & ZIV_VM_TYPE_MASK) >> 8;
    const permission* p = permission_for(code);
    const memory_type* t = type_for(type);
    if ((code != ZIV_VM_PERM_NONE && !p) || (type != 0 && !t)) return false;
    *bits = 0;
    if (code == ZIV_VM_PERM_NONE || type == 0) return true;
    uint64_t d = (t->index << kAttrIndexShift) | kAccessFlag | (p->ap << kApShift);
    if (p->pxn) d |= kPxn;
    if (p->uxn) d |= kUxn;
    if (type == kNormalType) d |= shareability_bits(attributes & ZIV_VM_SHARE_MASK, *p) << kShShift;
    d |= uint64_t((attributes & ZIV_VM_SOFTWARE_MASK) >> ZIV_VM_SOFTWARE_SHIFT) << kSoftwareShift;
    *bits = d;
    return true;
}

uint32_t ziv_mmu_attributes_of(uint64_t d) {
    if (!(d & kValid)) return 0;
    uint64_t index = (d & kAttrIndexMask) >> kAttrIndexShift;
    uint32_t type = 0;
    for (const memory_type& t : kTypes)
        if (t.index == index) type = t.type;
    uint32_t attributes = permission_code(d) | (type << 8);
    if (type == kNormalType) {
        uint64_t sh = (d & kShMask) >> kShShift;
        attributes |= sh == kShInner ? ZIV_VM_SHARE_INNER : sh == kShOuter ? ZIV_VM_SHARE_OUTER : ZIV_VM_SHARE_NONE;
    }
    attributes |= uint32_t((d & kSoftwareMask) >> kSoftwareShift) << ZIV_VM_SOFTWARE_SHIFT;
    return attributes;
}

ziv_mmu_leaf ziv_mmu_walk(uint64_t va) {
    ziv_vm_region* region = _ziv_mmu_region_for_range(page_of(va), 1);
    if (!region) return {0, 0};
    uint64_t rel = va - region->virtual_base;
    const uint64_t* table = region->root;
    for (uint32_t shift = region->top_shift;; shift -= kLevelBits) {
        uint64_t index = (rel >> shift) & (entries_at(*region, shift) - 1);
        uint64_t d = __atomic_load_n(&table[index], __ATOMIC_ACQUIRE);
        if (!(d & kValid)) return {0, shift};
        if (!is_table(d, shift)) {
            bool leaf_ok = shift == kPageShift ? (d & kTableBit) != 0 : block_allowed(shift);
            return leaf_ok ? ziv_mmu_leaf{d, shift} : ziv_mmu_leaf{0, shift};
        }
        table = table_at(output_of(d));
        if (!table) return {0, shift};
    }
}

uint64_t ziv_mmu_canonical_page(uint64_t page) {
    uint64_t first = page_of(reinterpret_cast<uintptr_t>(__ziv_image_start));
    uint64_t end = page_of(reinterpret_cast<uintptr_t>(__ziv_image_end) + kPageBytes - 1);
    if (page < first || page >= end || _ziv_mmu_region_for_range(page, 1)) return page;
    return page - first + page_of(image_virtual_base());
}

extern "C" {

ziv_vm_region* _ziv_mmu_region_for_range(uint64_t page, uint64_t count) {
    for (ziv_vm_region& r : _ziv_vm_regions) {
        if (!r.root) continue;
        uint64_t base = page_of(r.virtual_base);
        if (page >= base && count <= r.size_pages && page - base <= r.size_pages - count) return &r;
    }
    return nullptr;
}

ziv_status_t ZIV_mmu_map(uint64_t physical_page, uint64_t virtual_page, uint64_t pages, uint32_t attributes) {
    return map(physical_page, virtual_page, pages, attributes, false);
}

ziv_status_t _ziv_mmu_map_if_tables(uint64_t physical_page, uint64_t virtual_page, uint64_t pages,
                                    uint32_t attributes) {
    return map(physical_page, virtual_page, pages, attributes, true);
}

ziv_status_t ZIV_mmu_unmap(uint64_t virtual_page, uint64_t pages) {
    return update(virtual_page, pages, {table_op::unmap, 0, 0, 0, 0});
}

ziv_status_t ZIV_mmu_protect(uint64_t virtual_page, uint64_t pages, uint32_t attributes) {
    uint64_t bits;
    if (!ziv_mmu_descriptor_bits(attributes, &bits)) return ZIV_ST_INVALID_PARAMETER;
    return update(virtual_page, pages, {table_op::protect, bits, 0, 0, 0});
}

uint64_t ZIV_mmu_virt_to_phys(uint64_t virtual_page) {
    uint64_t va = address_of(ziv_mmu_canonical_page(virtual_page));
    ziv_mmu_leaf leaf = ziv_mmu_walk(va);
    if (!leaf.descriptor) return ~0ull;
    uint64_t span = 1ull << leaf.shift;
    return page_of((output_of(leaf.descriptor) & ~(span - 1)) + (va & (span - 1)));
}

uint32_t _ziv_mmu_get_attributes(uint64_t virtual_page, uint64_t* physical_out) {
    uint64_t physical = ZIV_mmu_virt_to_phys(virtual_page);
    if (physical_out) *physical_out = physical;
    if (physical == ~0ull) return 0;
    return ziv_mmu_attributes_of(ziv_mmu_walk(address_of(ziv_mmu_canonical_page(virtual_page))).descriptor);
}

void _ziv_mmu_set_transient_cacheable(uint32_t on) {
    uint64_t mair = ziv_cpu_sysreg_read(ZIV_SYSREG_MAIR_EL1) & ~(0xFFull << kMairIndex5Shift);
    if (on) mair |= 0xFFull << kMairIndex5Shift;
    ziv_cpu_sysreg_write(ZIV_SYSREG_MAIR_EL1, mair);
    ziv_cpu_isb();
}

// The spinlock every table edit of the kernel takes, for images that edit
// tables of their own (the graphics build's guarded-mode front ends).
ziv_status_t _ziv_mmu_lock(void) { return ZIV_spinlock_lock(&s_mmu_spinlock); }
void _ziv_mmu_unlock(ziv_status_t state) {
    if (state == ZIV_ST_OK) ZIV_spinlock_unlock(&s_mmu_spinlock);
}

void* _ziv_mmu_alloc_table(uint64_t* pa_out) {
    uint64_t pa;
    uint8_t* table = ziv_table_pool_alloc(&pa);
    if (!table) out_of_tables();
    if (pa_out) *pa_out = pa;
    return table;
}

}  // extern "C"
