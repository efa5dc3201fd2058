// Start-up of guarded-mode memory management: the loader's root table and
// hand-off block are mapped and the firmware's side of the block is set,
// then the guarded side's configuration entry runs.
#include "graphics/mmu/halq.h"
#include "graphics/mmu/patch_records.h"
#include "startup/regions.h"
#include "ziv/abort.h"
#include "ziv/vm.h"

namespace {

constexpr uint32_t kRootTableAttributes = 0x409;  // read-only, never executable
constexpr uint32_t kHandoffAttributes = 0x41B;
constexpr uint64_t kEntryBytes = 16;
constexpr uint64_t kSelfMapPages = (32ull << 20) >> 14;

// The root table and the hand-off block are mapped just below the kernel's
// self-map window (the high region's last 32 MB), the hand-off block first
// and the table below it, clear of the host window at the bottom of the
// private space.
uint64_t s_top_pages_used;

void* map_shared(uint64_t physical, uint64_t bytes, uint32_t attributes) {
    const ziv_vm_region& high = _ziv_vm_regions[1];
    uint64_t page = ZIV_mmu_get_page_size();
    uint64_t pages = (bytes + page - 1) / page;
    uint64_t top = high.size_pages > kSelfMapPages ? high.size_pages - kSelfMapPages : 0;
    if (!high.root || physical % page || pages == 0 || pages + s_top_pages_used > top) return nullptr;
    s_top_pages_used += pages;
    uint64_t first = high.virtual_base / page + top - s_top_pages_used;
    if (_ziv_mmu_halq_map(physical / page, first, pages, attributes) != ZIV_ST_OK) return nullptr;
    return reinterpret_cast<void*>(first * page);
}

}  // namespace

void vrezHalqSetup() {
    vrez_mmu_config& c = _mmu_config_gfx;
    c.select_bitmap = _ziv_vm_regions[0].root ? 3 : 2;
    c.current_context = kNoContext;
    uint64_t table = ziv_patch_read(_vrez_patch_GptB);
    uint64_t entries = ziv_patch_read(_vrez_patch_GptS) / kEntryBytes;
    uint64_t handoff = ziv_patch_read(_vrez_patch_OmqB);
    s_top_pages_used = 0;
    if (table && entries) {
        if (handoff) {
            c.handoff =
                static_cast<_ziv_omq_handoff*>(map_shared(handoff, ZIV_mmu_get_page_size(), kHandoffAttributes));
            if (!c.handoff) ZIV_abort("Omq handoff !vm export: %x", ZIV_ST_NO_MEMORY);
        }
        c.context_table = static_cast<uint64_t*>(map_shared(table, entries * kEntryBytes, kRootTableAttributes));
        if (!c.context_table) ZIV_abort("GPU translation table !vm export: %llx", (unsigned long long)table);
        c.context_entries = entries > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(entries);
        if (_ziv_omq_handoff* h = c.handoff) {
            dekkerlock_lock(h->flag, &h->turn, kFirmwareParty);
            h->firmware_magic = kOmqMagic;
            h->idle = 0;
            h->current_context = kNoContext;
            dekkerlock_unlock(h->flag, &h->turn, kFirmwareParty);
        }
    }
    _ziv_mmu_halq_call(nullptr);  // the first entry: configuration only
}
