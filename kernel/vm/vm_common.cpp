// Virtual regions and their blocks: the allocator that hands out virtual
// address ranges, independent of how ranges are mapped.
//
// Contract: nine region slots, one per kind. Each region keeps a circular
// list of blocks sorted by address; a block is free or used, and a used
// block counts its references. Allocation takes the smallest free block that
// fits (the first of equals) and splits off what is left; freeing drops a
// reference and, at the last one, frees exactly the given range, merges it
// with free neighbours and unmaps it. All of it runs under the VM kernel
// lock, so it is for threads and start-up only (never interrupt handlers).
#include "arch/cpu.h"
#include "vm/vm_internal.h"
#include "ziv/abort.h"
#include "ziv/heap.h"
#include "ziv/interrupts.h"
#include "ziv/lock.h"

using namespace ziv_mmu;

ziv_vm_vregion _ziv_vm_virtual_regions[ZIV_VM_NUM_REGIONS];
ziv_vm_block _ziv_crt_vm_preallocated_nodes[ZIV_CONFIG_VM_PREALLOCATED_NODES];

namespace {

constexpr uint64_t kSizeMask = 0x0FFFFFFF;
constexpr uint64_t kFreeFlag = 1ull << 31;
constexpr uint32_t kMaxKind = ZIV_VM_REGION_IMAGE_DATA;

_ziv_lock s_vm_lock;
// Nodes come from the preallocated array first (handed out in order), then
// from the heap; released nodes of either kind are kept for reuse.
uint32_t s_nodes_handed;
ziv_vm_block* s_spare_nodes;

ziv_vm_block* node_take(void) {
    if (ziv_vm_block* b = s_spare_nodes) {
        s_spare_nodes = b->next;
        return b;
    }
    if (s_nodes_handed < ZIV_CONFIG_VM_PREALLOCATED_NODES) return &_ziv_crt_vm_preallocated_nodes[s_nodes_handed++];
    return static_cast<ziv_vm_block*>(_ziv_libc_malloc(sizeof(ziv_vm_block)));
}

void node_give_back(ziv_vm_block* b) {
    b->next = s_spare_nodes;
    s_spare_nodes = b;
}

void set_size(ziv_vm_block* b, uint64_t pages) { b->size_flags = (b->size_flags & ~kSizeMask) | (pages & kSizeMask); }
void set_free(ziv_vm_block* b, bool free) {
    b->size_flags = free ? (b->size_flags | kFreeFlag) : (b->size_flags & ~kFreeFlag);
    b->refcount = free ? 0 : 1;
}
uint64_t end_of(const ziv_vm_block* b) { return b->base + _vm_block_get_size(b); }

ziv_vm_block* new_block(uint64_t base, uint64_t pages, bool free) {
    ziv_vm_block* b = node_take();
    if (!b) return nullptr;
    b->base = base;
    b->size_flags = 0;
    set_size(b, pages);
    set_free(b, free);
    b->next = b->prev = b;
    return b;
}

void insert_after(ziv_vm_block* at, ziv_vm_block* b) {
    b->prev = at;
    b->next = at->next;
    at->next->prev = b;
    at->next = b;
}

void unlink(ziv_vm_vregion* region, ziv_vm_block* b) {
    if (region->map == b) region->map = b->next == b ? nullptr : b->next;
    b->prev->next = b->next;
    b->next->prev = b->prev;
    node_give_back(b);
}

// Inserts in address order; a new lowest block becomes the list's head.
void insert_by_address(ziv_vm_vregion* region, ziv_vm_block* b) {
    ziv_vm_block* head = region->map;
    ziv_vm_block* at = head->prev;  // the highest block
    while (at->base > b->base && at != head) at = at->prev;
    if (at->base > b->base) {  // lower than the head
        insert_after(head->prev, b);
        region->map = b;
        return;
    }
    insert_after(at, b);
}

template <typename Visit>
bool for_each_block(const ziv_vm_vregion* region, Visit visit) {
    ziv_vm_block* b = region->map;
    if (!b) return false;
    do {
        if (visit(b)) return true;
        b = b->next;
    } while (b != region->map);
    return false;
}

bool overlaps_any_block(uint64_t start, uint64_t pages) {
    for (const ziv_vm_vregion& region : _ziv_vm_virtual_regions) {
        bool hit =
            for_each_block(&region, [&](ziv_vm_block* b) { return start < end_of(b) && b->base < start + pages; });
        if (hit) return true;
    }
    return false;
}

ziv_vm_block* block_holding(const ziv_vm_vregion* region, uint64_t page, uint64_t pages) {
    ziv_vm_block* found = nullptr;
    for_each_block(region, [&](ziv_vm_block* b) {
        if (page < b->base || page >= end_of(b)) return false;
        if (pages <= end_of(b) - page) found = b;
        return true;
    });
    return found;
}

ziv_vm_block* smallest_fit(const ziv_vm_vregion* region, uint64_t pages) {
    ziv_vm_block* best = nullptr;
    for_each_block(region, [&](ziv_vm_block* b) {
        uint64_t size = _vm_block_get_size(b);
        if (ziv_vm_block_is_free(b) && size >= pages && (!best || size < _vm_block_get_size(best))) best = b;
        return false;
    });
    return best;
}

// Joins `merge` into `keep`, which must end where `merge` begins.
void merge_blocks(ziv_vm_vregion* region, ziv_vm_block* keep, ziv_vm_block* merge) {
    ZIV_ASSERT(keep->base + _vm_block_get_size(keep) == merge->base);
    set_size(keep, _vm_block_get_size(keep) + _vm_block_get_size(merge));
    unlink(region, merge);
}

// Free neighbours that reach the block are merged with it. Blocks of one
// region need not touch (a region may be several ranges), so a gap only
// ends the merge; a neighbour that reaches into the block is an
// inconsistent list and stops in merge_blocks.
ziv_vm_block* merge_with_free_neighbours(ziv_vm_vregion* region, ziv_vm_block* b) {
    ziv_vm_block* prev = b->prev;
    if (prev != b && ziv_vm_block_is_free(prev) && prev->base < b->base && end_of(prev) >= b->base) {
        merge_blocks(region, prev, b);
        b = prev;
    }
    ziv_vm_block* next = b->next;
    if (next != b && ziv_vm_block_is_free(next) && next->base > b->base && next->base <= end_of(b))
        merge_blocks(region, b, next);
    return b;
}

// Cuts [page, page + pages) out of block `b` as a block of its own: the
// parts before and after stay used, each with one reference.
ziv_vm_block* isolate(ziv_vm_block* b, uint64_t page, uint64_t pages) {
    if (end_of(b) > page + pages) {
        ziv_vm_block* after = new_block(page + pages, end_of(b) - (page + pages), false);
        if (!after) return nullptr;
        insert_after(b, after);
        set_size(b, page + pages - b->base);
    }
    if (b->base < page) {
        ziv_vm_block* range = new_block(page, pages, false);
        if (!range) return nullptr;
        insert_after(b, range);
        set_size(b, page - b->base);
        b->refcount = 1;
        return range;
    }
    return b;
}

ziv_vm_vregion* region_for_kind(uint32_t kind) {
    if (kind > kMaxKind) return nullptr;
    return &_ziv_vm_virtual_regions[kind];
}

uint64_t pages_spanned(uint64_t address, uint64_t bytes) {
    uint64_t first = page_of(address);
    uint64_t last = page_of(address + (bytes ? bytes : 1) - 1);
    return last - first + 1;
}

}  // namespace

uint64_t _vm_block_get_size(const ziv_vm_block* block) { return block->size_flags & kSizeMask; }
bool ziv_vm_block_is_free(const ziv_vm_block* block) { return (block->size_flags & kFreeFlag) != 0; }

ziv_status_t ziv_vm_lock(void) { return ZIV_lock_lock(&s_vm_lock); }
ziv_status_t ziv_vm_try_lock(void) { return ZIV_lock_try(&s_vm_lock); }
void ziv_vm_unlock(ziv_status_t token) {
    if (token == ZIV_ST_OK) ZIV_lock_unlock(&s_vm_lock);
}

ziv_vm_vregion* ziv_vm_region_of(uint64_t page) {
    for (ziv_vm_vregion& region : _ziv_vm_virtual_regions)
        if (for_each_block(&region, [&](ziv_vm_block* b) { return page >= b->base && page < end_of(b); }))
            return &region;
    return nullptr;
}

uint64_t ziv_vm_allocate_locked(ziv_vm_vregion* region, uint64_t pages) {
    if (pages == 0 || pages > kSizeMask || (region->kind & ZIV_VM_REGION_NO_ALLOC)) return 0;
    ziv_vm_block* best = smallest_fit(region, pages);
    if (!best) return 0;
    if (_vm_block_get_size(best) > pages) {
        ziv_vm_block* rest = new_block(best->base + pages, _vm_block_get_size(best) - pages, true);
        if (!rest) return 0;
        insert_after(best, rest);
        set_size(best, pages);
    }
    set_free(best, false);
    return best->base;
}

ziv_status_t ziv_vm_free_locked(uint64_t address, uint64_t bytes) {
    uint64_t page = page_of(address);
    uint64_t pages = pages_spanned(address, bytes);
    ziv_vm_vregion* region = ziv_vm_region_of(page);
    if (!region) return ZIV_ST_INVALID_PARAMETER;
    ziv_vm_block* b = block_holding(region, page, pages);
    if (!b) return ZIV_ST_NOT_FOUND;
    if (ziv_vm_block_is_free(b)) return ZIV_ST_NOT_ACTIVE;
    if (--b->refcount > 0) return 4;
    b = isolate(b, page, pages);
    if (!b) ZIV_abort("vm free: no node for %llx+%llx", (unsigned long long)page, (unsigned long long)pages);
    set_free(b, true);
    merge_with_free_neighbours(region, b);
    ZIV_mmu_unmap(page, pages);
    return ZIV_ST_OK;
}

extern "C" {

uint64_t ZIV_vm_allocate_virtual_space(uint32_t region_kind, uint64_t bytes) {
    if (!ZIV_arch_in_thread_context()) ZIV_ASSERT(false);
    ziv_vm_vregion* region = region_for_kind(region_kind);
    if (!region) return 0;
    ziv_status_t token = ziv_vm_lock();
    uint64_t page = ziv_vm_allocate_locked(region, ZIV_mmu_pages_for_size(bytes));
    ziv_vm_unlock(token);
    return address_of(page);
}

ziv_status_t _ziv_vm_free_range(uint64_t address, uint64_t bytes) {
    ziv_status_t token = ziv_vm_lock();
    ziv_status_t status = ziv_vm_free_locked(address, bytes);
    ziv_vm_unlock(token);
    return status;
}

ziv_status_t _ziv_vm_region_add(uint32_t kind, uint64_t start_page, uint64_t pages) {
    ziv_vm_vregion* region = region_for_kind(kind);
    if (!region || pages == 0 || pages > kSizeMask || !_ziv_mmu_region_for_range(start_page, pages))
        return ZIV_ST_INVALID_PARAMETER;
    ziv_status_t token = ziv_vm_lock();
    if (overlaps_any_block(start_page, pages)) {
        ziv_vm_unlock(token);
        return ZIV_ST_ALREADY_ATTACHED;
    }
    if (region->map == nullptr) {
        region->kind = kind == ZIV_VM_REGION_EXPORT_DATA || kind == ZIV_VM_REGION_EXPORT_CODE
                           ? kind | ZIV_VM_REGION_NO_ALLOC
                           : kind;
        region->base = start_page;
        region->size = pages;
        region->map = new_block(start_page, pages, true);
        ZIV_ASSERT(NULL != region->map);
    } else {
        ziv_vm_block* b = new_block(start_page, pages, true);
        if (!b)
            ZIV_abort("vm region add: no node for %llx+%llx", (unsigned long long)start_page,
                      (unsigned long long)pages);
        insert_by_address(region, b);
        uint64_t end =
            region->base + region->size > start_page + pages ? region->base + region->size : start_page + pages;
        if (start_page < region->base) region->base = start_page;
        region->size = end - region->base;
    }
    ziv_vm_unlock(token);
    return ZIV_ST_OK;
}

ziv_status_t _ziv_vm_export(uint64_t page, uint64_t pages) {
    return _ziv_vm_region_add(ZIV_VM_REGION_SHARED, page, pages);
}

uint32_t _ziv_vm_in_region(uint64_t address) {
    uint64_t page = ziv_mmu_canonical_page(page_of(address));
    for (const ziv_vm_vregion& region : _ziv_vm_virtual_regions)
        if (region.size && page >= region.base && page - region.base < region.size) return 1;
    return 0;
}

}  // extern "C"
