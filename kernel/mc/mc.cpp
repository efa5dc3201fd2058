// Memory cookies: the mapping table and the hand-over calls (the contract is
// in ziv/mc.h).
//
// Registering and unregistering are for threads: an entry is taken or freed
// under the memory-cookie spinlock, virtual space under the VM lock. Assume,
// release and the range calls take no lock of their own, since a cookie has
// one owner at a time; they may be called from any context, exception
// handlers included (a handler may assume the cookie whose range faulted).
// Every call but unregister stops the system when given the invalid cookie
// or a free entry. A cookie's entry keeps its physical address for its whole
// life, so a mapping removed on release is rebuilt from it on assume.
#include "mc/mc_internal.h"

#include "ziv/abort.h"
#include "ziv/cache.h"
#include "ziv/config.h"
#include "ziv/vm.h"

extern "C" {
_ziv_mc_mapping _ziv_mc_mappings[ZIV_CONFIG_MC_MAPPINGS];
const uint32_t _ziv_mc_num_mappings = ZIV_CONFIG_MC_MAPPINGS;
_ziv_spinlock _ziv_mc_lock = ZIV_SPINLOCK_INITIALIZER;
}

namespace {

// The attribute word a local buffer's pages had before its cookie remapped
// them, per entry: unregistering gives them back exactly that mapping.
uint32_t s_home_attributes[ZIV_CONFIG_MC_MAPPINGS];

// The virtual address of an entry taken but not filled yet.
constexpr uint64_t kFillingAddress = 1;
// Host buffers come in 4 KB units whatever the image's page size.
constexpr uint64_t kHostAlignment = 4096;

// Attribute word of each kind with its read-only and transient flags; any
// other combination maps with no access.
struct kind_attributes {
    uint32_t kind_and_flags;
    uint32_t attributes;
};
constexpr uint32_t kAttributeKey = ZIV_MC_KIND_MASK | ZIV_MC_FLAG_READ_ONLY | ZIV_MC_FLAG_TRANSIENT;
constexpr kind_attributes kAttributeTable[] = {
    {0x001, ZIV_VM_TYPE_NORMAL | ZIV_VM_PERM_KURW},    {0x002, ZIV_VM_TYPE_NORMAL | ZIV_VM_PERM_KURW},
    {0x101, ZIV_VM_TYPE_NORMAL | ZIV_VM_PERM_KUR},     {0x102, ZIV_VM_TYPE_NORMAL | ZIV_VM_PERM_KUR},
    {0x201, ZIV_VM_TYPE_TRANSIENT | ZIV_VM_PERM_KURW}, {0x202, ZIV_VM_TYPE_TRANSIENT | ZIV_VM_PERM_KURW},
    {0x301, ZIV_VM_TYPE_TRANSIENT | ZIV_VM_PERM_KUR},  {0x302, ZIV_VM_TYPE_TRANSIENT | ZIV_VM_PERM_KUR},
    {0x004, ZIV_VM_TYPE_INNER_NC | ZIV_VM_PERM_KURW},  {0x104, ZIV_VM_TYPE_INNER_NC | ZIV_VM_PERM_KUR},
    {0x008, ZIV_VM_TYPE_NORMAL | ZIV_VM_PERM_KURX},
};

uint32_t attribute_word(uint32_t flags) {
    for (const kind_attributes& entry : kAttributeTable)
        if (entry.kind_and_flags == (flags & kAttributeKey)) return entry.attributes;
    return 0;
}

uint32_t kind_of(const _ziv_mc_mapping* mapping) { return mapping->flags & ZIV_MC_KIND_MASK; }
bool is_assumed(const _ziv_mc_mapping* mapping) { return (mapping->flags & ZIV_MC_FLAG_ASSUMED) != 0; }
bool is_remote(const _ziv_mc_mapping* mapping) { return (mapping->flags & ZIV_MC_FLAG_REMOTE) != 0; }
bool is_read_only(const _ziv_mc_mapping* mapping) { return (mapping->flags & ZIV_MC_FLAG_READ_ONLY) != 0; }

bool is_supported_kind(uint32_t kind) {
    return kind == ZIV_MC_KIND_ASSUMED || kind == ZIV_MC_KIND_PERSISTENT || kind == ZIV_MC_KIND_UNCACHED ||
           kind == ZIV_MC_KIND_CODE;
}
// Kinds whose mapping comes and goes with assume and release.
bool maps_while_assumed(uint32_t kind) {
    return kind == ZIV_MC_KIND_ASSUMED || kind == ZIV_MC_KIND_UNCACHED || kind == ZIV_MC_KIND_CODE;
}
// Kinds the range calls leave alone: their lines are not kept by the data
// cache (4), or they are code, handed over whole by release (8).
bool range_calls_skip(uint32_t kind) { return (kind & (ZIV_MC_KIND_UNCACHED | ZIV_MC_KIND_CODE)) != 0; }
// Local kinds whose pages get new attributes on assume or release, which
// only page-aligned buffers may have without touching their neighbours.
bool remaps_pages(uint32_t kind) {
    return (kind & (ZIV_MC_KIND_ASSUMED | ZIV_MC_KIND_UNCACHED | ZIV_MC_KIND_CODE)) != 0;
}

uint32_t kind_or(uint32_t flags, uint32_t default_kind) {
    uint32_t kind = flags & ZIV_MC_KIND_MASK;
    return kind ? kind : default_kind;
}

bool host_aligned(uint64_t value) { return (value & (kHostAlignment - 1)) == 0; }
uint64_t page_offset(uint64_t address) { return address & (ZIV_mmu_get_page_size() - 1); }

_ziv_mc_mapping* take_free_entry() {
    ziv_status_t token = ziv_mc_lock();
    for (uint32_t i = 0; i < _ziv_mc_num_mappings; i++) {
        _ziv_mc_mapping* mapping = &_ziv_mc_mappings[i];
        if (mapping->vaddr != nullptr) continue;
        *mapping = _ziv_mc_mapping{};
        mapping->vaddr = reinterpret_cast<void*>(kFillingAddress);
        ziv_mc_unlock(token);
        return mapping;
    }
    ziv_mc_unlock(token);
    return nullptr;
}

uint32_t& home_attributes_of(const _ziv_mc_mapping* mapping) { return s_home_attributes[mapping - _ziv_mc_mappings]; }

void free_entry(_ziv_mc_mapping* mapping) {
    ZIV_ASSERT(NULL != mapping->vaddr);
    ziv_status_t token = ziv_mc_lock();
    *mapping = _ziv_mc_mapping{};
    ziv_mc_unlock(token);
}

// The entry a cookie names, when it is a table entry in use; else null.
_ziv_mc_mapping* entry_of(_ziv_mc_cookie cookie) {
    uint64_t first = reinterpret_cast<uintptr_t>(&_ziv_mc_mappings[0]);
    uint64_t end = reinterpret_cast<uintptr_t>(&_ziv_mc_mappings[_ziv_mc_num_mappings]);
    if (cookie < first || cookie >= end || (cookie - first) % sizeof(_ziv_mc_mapping) != 0) return nullptr;
    return reinterpret_cast<_ziv_mc_mapping*>(cookie);
}

bool is_table_entry(_ziv_mc_cookie cookie) { return entry_of(cookie) != nullptr; }

// The entry of a cookie the caller holds: anything else is a caller fault.
_ziv_mc_mapping* mapping_of(_ziv_mc_cookie cookie) {
    ZIV_ASSERT(ZIV_MC_INVALID_COOKIE != cookie);
    ZIV_ASSERT(is_table_entry(cookie));
    _ziv_mc_mapping* mapping = entry_of(cookie);
    ZIV_ASSERT(mapping->vaddr != 0x00);
    return mapping;
}

_ziv_mc_cookie cookie_of(const _ziv_mc_mapping* mapping) { return reinterpret_cast<uintptr_t>(mapping); }

// Whether the buffer's first page is mapped now: maintenance by address on
// a range that is not mapped would fault on the core.
bool is_mapped(const _ziv_mc_mapping* mapping) {
    return ZIV_mmu_virt_to_phys(ZIV_mmu_page_for_address(ziv_mc_address(mapping))) != ~0ull;
}

// The virtual address of [offset, offset + size) of the buffer, which must
// lie inside it. Sizes are bytes on both sides of each comparison.
uintptr_t checked_range(const _ziv_mc_mapping* mapping, uint64_t offset, uint64_t size) {
    uintptr_t base = (uintptr_t)mapping->vaddr + offset;
    // An offset or size near 2^64 would wrap past the two checks below.
    ZIV_ASSERT(base >= (uintptr_t)mapping->vaddr && base + size >= base);
    ZIV_ASSERT(base <= ((uintptr_t)mapping->vaddr + mapping->size));
    ZIV_ASSERT((base + size) <= ((uintptr_t)mapping->vaddr + mapping->size));
    return base;
}

// What the host may find in a cached buffer the firmware hands back: the
// firmware's writes (cleaned) unless it wrote nothing or only reads it, and
// no stale lines either way.
void hand_back_cached(const _ziv_mc_mapping* mapping, uint32_t written) {
    if (written && !is_read_only(mapping)) {
        ZIV_cache_clean_invalidate(mapping->vaddr, mapping->size);
        return;
    }
    ZIV_dcache_invalidate(mapping->vaddr, mapping->size);
}

}  // namespace

extern "C" {

// A range outside DRAM would map registers, or nothing, and fault on first
// use; one over the firmware's own memory would let the host write there.
ziv_status_t ZIV_mc_check_host_range(uint64_t physical, uint64_t size) {
    if (size == 0) return ZIV_ST_INVALID_PARAMETER;
    if (physical == 0 || !host_aligned(physical)) return ZIV_ST_BAD_ADDRESS;
    uint64_t offset = physical - ZIV_CONFIG_DRAM_BASE;  // wraps for an address below DRAM
    if (offset >= ZIV_CONFIG_DRAM_SIZE || size > ZIV_CONFIG_DRAM_SIZE - offset) return ZIV_ST_BAD_ADDRESS;
    if (_ziv_mc_reaches_own_ram(physical, size)) return ZIV_ST_BAD_ADDRESS;
    return ZIV_ST_OK;
}

ziv_status_t ZIV_mc_register_remote(uint64_t physical, uint64_t size, uint64_t* address_out, _ziv_mc_cookie* cookie_out,
                                    uint32_t flags) {
    if (cookie_out) *cookie_out = ZIV_MC_INVALID_COOKIE;
    if (address_out) *address_out = 0;
    if (!address_out || !cookie_out) return ZIV_ST_INVALID_PARAMETER;
    // The size need not fill its last page: the buffer still maps whole
    // pages, and the range calls stop at its last byte.
    ziv_status_t checked = ZIV_mc_check_host_range(physical, size);
    if (checked != ZIV_ST_OK) return checked;

    _ziv_mc_mapping* mapping = take_free_entry();
    if (!mapping) return ZIV_ST_NO_MEMORY;
    // In an image with pages above 4 KB the buffer may start inside a page;
    // its virtual address keeps that offset.
    uint64_t offset = page_offset(physical);
    mapping->psize = ZIV_mmu_pages_for_size(size + offset);
    mapping->paddr = physical;
    mapping->size = size;
    mapping->flags = kind_or(flags, ZIV_MC_KIND_ASSUMED) | (flags & ZIV_MC_CALLER_FLAGS) | ZIV_MC_FLAG_REMOTE;
    mapping->attr = attribute_word(mapping->flags);

    uint64_t base = ZIV_vm_allocate_virtual_space(ZIV_VM_REGION_SHARED, size + offset);
    if (base == 0) {
        free_entry(mapping);
        return ZIV_ST_NO_MEMORY;
    }
    mapping->vaddr = reinterpret_cast<void*>(base + offset);
    ziv_mc_map_registered(mapping);
    if (mapping->flags & ZIV_MC_FLAG_TRANSIENT) ziv_mc_install_transient_power_hook();

    *cookie_out = cookie_of(mapping);
    *address_out = ziv_mc_address(mapping);
    return ZIV_ST_OK;
}

ziv_status_t ZIV_mc_register_local(void* address, uint64_t size, _ziv_mc_cookie* cookie_out, uint32_t flags) {
    if (cookie_out) *cookie_out = ZIV_MC_INVALID_COOKIE;
    if (!cookie_out || !address || size == 0) return ZIV_ST_INVALID_PARAMETER;
    uint64_t virt = reinterpret_cast<uintptr_t>(address);
    uint64_t physical;
    if (ZIV_vm_virt_to_phys(virt, &physical) != ZIV_ST_OK) return ZIV_ST_INVALID_PARAMETER;
    uint32_t kind = kind_or(flags, ZIV_MC_KIND_PERSISTENT);
    if (remaps_pages(kind) && (page_offset(virt) != 0 || page_offset(size) != 0)) return ZIV_ST_BAD_ADDRESS;

    _ziv_mc_mapping* mapping = take_free_entry();
    if (!mapping) return ZIV_ST_NO_MEMORY;
    mapping->psize = ZIV_mmu_pages_for_size(size + page_offset(virt));
    mapping->paddr = physical;
    mapping->size = size;
    mapping->flags = kind | (flags & ZIV_MC_CALLER_FLAGS);
    mapping->attr = attribute_word(mapping->flags);
    home_attributes_of(mapping) = _ziv_mmu_get_attributes(ZIV_mmu_page_for_address(virt), nullptr);
    // Uncached and code buffers must start with nothing of theirs left in
    // the data cache.
    if (range_calls_skip(kind)) ZIV_cache_clean_invalidate(address, size);
    mapping->vaddr = address;

    *cookie_out = cookie_of(mapping);
    return ZIV_ST_OK;
}

ziv_status_t ZIV_mc_unregister(_ziv_mc_cookie cookie) {
    _ziv_mc_mapping* mapping = entry_of(cookie);
    if (!mapping || mapping->vaddr == nullptr || ziv_mc_address(mapping) == kFillingAddress)
        return ZIV_ST_INVALID_PARAMETER;

    if (is_remote(mapping)) {
        // Freeing the virtual range unmaps it.
        ziv_status_t status = _ziv_vm_free_range(ziv_mc_address(mapping), mapping->size);
        if (ZIV_ST_IS_ERROR(status)) return status;
    } else if (!(kind_of(mapping) & ZIV_MC_KIND_PERSISTENT)) {
        // The firmware's memory goes back to its own mapping.
        ziv_status_t status = ziv_mc_map_pages(mapping, home_attributes_of(mapping));
        if (status != ZIV_ST_OK) return status;
        ZIV_cache_clean_invalidate(mapping->vaddr, mapping->size);
    }
    free_entry(mapping);
    return ZIV_ST_OK;
}

ziv_status_t ZIV_mc_assume(_ziv_mc_cookie cookie) {
    _ziv_mc_mapping* mapping = mapping_of(cookie);
    uint32_t kind = kind_of(mapping);
    if (!is_supported_kind(kind)) return ZIV_ST_NOT_SUPPORTED;
    if (kind == ZIV_MC_KIND_PERSISTENT) {
        // Mapped all along: only lines the core kept from before are stale.
        ZIV_dcache_invalidate(mapping->vaddr, mapping->size);
    } else {
        ziv_status_t status = ziv_mc_map_pages(mapping, mapping->attr);
        if (status != ZIV_ST_OK) return status;
    }
    mapping->flags |= ZIV_MC_FLAG_ASSUMED;
    return ZIV_ST_OK;
}

ziv_status_t ZIV_mc_release(_ziv_mc_cookie cookie, uint32_t written) {
    _ziv_mc_mapping* mapping = mapping_of(cookie);
    uint32_t kind = kind_of(mapping);
    // A buffer that is mapped only while assumed and is not mapped now has
    // nothing in the cache and nothing to unmap.
    if (maps_while_assumed(kind) && !is_mapped(mapping)) {
        mapping->flags &= ~ZIV_MC_FLAG_ASSUMED;
        return ZIV_ST_OK;
    }
    if (kind == ZIV_MC_KIND_ASSUMED || kind == ZIV_MC_KIND_PERSISTENT) hand_back_cached(mapping, written);
    if (kind == ZIV_MC_KIND_CODE) ziv_mc_sync_code(mapping);
    if (maps_while_assumed(kind)) {
        ziv_status_t status = ziv_mc_map_pages(mapping, 0);
        if (status != ZIV_ST_OK) return status;
    }
    mapping->flags &= ~ZIV_MC_FLAG_ASSUMED;
    return ZIV_ST_OK;
}

ziv_status_t ZIV_mc_invalidate_range(_ziv_mc_cookie cookie, uint64_t offset, uint64_t size) {
    _ziv_mc_mapping* mapping = mapping_of(cookie);
    uint32_t kind = kind_of(mapping);
    if (range_calls_skip(kind)) return ZIV_ST_NOTHING_TO_DO;
    uintptr_t base = checked_range(mapping, offset, size);
    // The host's data can only be read through the mapping.
    if (kind == ZIV_MC_KIND_ASSUMED && !is_assumed(mapping)) {
        ziv_status_t status = ZIV_mc_assume(cookie);
        if (status != ZIV_ST_OK) return status;
    }
    ZIV_dcache_invalidate(reinterpret_cast<void*>(base), size);
    return ZIV_ST_OK;
}

ziv_status_t ZIV_mc_clean_range(_ziv_mc_cookie cookie, uint64_t offset, uint64_t size) {
    _ziv_mc_mapping* mapping = mapping_of(cookie);
    uint32_t kind = kind_of(mapping);
    if (range_calls_skip(kind) || is_read_only(mapping)) return ZIV_ST_NOTHING_TO_DO;
    // Not assumed: the firmware cannot have written it.
    if (kind == ZIV_MC_KIND_ASSUMED && !is_assumed(mapping)) return ZIV_ST_NOTHING_TO_DO;
    uintptr_t base = checked_range(mapping, offset, size);
    ZIV_cache_clean_invalidate(reinterpret_cast<void*>(base), size);
    return ZIV_ST_OK;
}

}  // extern "C"
