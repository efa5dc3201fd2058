// The guarded side's dispatcher and operations, and the normal side's front
// ends. The front ends check the range against the high region before any
// request is built; the dispatcher runs the kernel's own table walks under
// the kernel's MMU spinlock.
#include "graphics/mmu/halq.h"

#include "graphics/hw/registers.h"

#include "arch/cpu.h"
#include "startup/regions.h"
#include "ziv/abort.h"
#include "ziv/cache.h"
#include "ziv/interrupts.h"
#include "ziv/vm.h"

vrez_mmu_config _mmu_config_gfx;

namespace {

constexpr uint64_t kTcrEpd0 = 1ull << 7, kTcrEpd1 = 1ull << 23;
constexpr unsigned kT1szShift = 16;
constexpr uint64_t kTszMask = 0x3F;
constexpr uint64_t kEntryValid = 1, kEntryAddressMask = ((1ull << 42) - 1) & ~((1ull << 14) - 1);
constexpr uint32_t kLowRegionBits = 39;
constexpr uint32_t kSelectHighOnly = 2;

// The guarded side's configuration (the banked registers of a core that has
// the mode): set once by the first entry.
struct halq_banked {
    const void* stack_top;
    void (*vectors)();
    void (*abort_vector)();
    void (*entry)(_ziv_halq_request*);
};
halq_banked s_banked;
alignas(16) uint8_t _ziv_crt_mmu_halq_stack[0x4000];

void halq_vector_abort() { ZIV_abort("Halq !abort"); }

void check_range(uint64_t virtual_page, uint64_t pages) {
    const ziv_vm_region& high = _ziv_vm_regions[1];
    uint64_t base = high.virtual_base >> ZIV_CONFIG_PAGE_SHIFT;
    if (!high.root || virtual_page < base || pages > high.size_pages || virtual_page - base > high.size_pages - pages)
        ZIV_abort("Halq !invalid range: v=%lx, sz=%zu", (unsigned long)virtual_page, (size_t)pages);
}

void check_magic(const _ziv_omq_handoff* h) {
    if (h->host_magic != h->firmware_magic)
        ZIV_abort("Omq handoff !magic: 0x%016llx != 0x%016llx", (unsigned long long)h->host_magic,
                  (unsigned long long)h->firmware_magic);
}

void handoff_lock(_ziv_omq_handoff* h) { dekkerlock_lock(h->flag, &h->turn, kFirmwareParty); }
void handoff_unlock(_ziv_omq_handoff* h) { dekkerlock_unlock(h->flag, &h->turn, kFirmwareParty); }

void walks_off_and_flush(uint32_t region) {
    uint64_t tcr = ziv_cpu_sysreg_read(ZIV_SYSREG_TCR_EL1);
    ziv_cpu_sysreg_write(ZIV_SYSREG_TCR_EL1, tcr | (region == 0 ? kTcrEpd0 : kTcrEpd1));
    ziv_cpu_isb();
    ZIV_dcache_clean_invalidate_whole();
    ziv_cpu_tlbi_vmalle1is();
    ziv_cpu_dsb_sy();
    ziv_cpu_isb();
}

uint32_t run_map(const vrez_halq_map_args* a, uint32_t op) {
    switch (op) {
        case kHalqMap: return ZIV_mmu_map(a->physical_page, a->virtual_page, a->pages, a->attributes);
        case kHalqUpdate: return ZIV_mmu_protect(a->virtual_page, a->pages, a->attributes);
        default: return ZIV_mmu_unmap(a->virtual_page, a->pages);
    }
}

}  // namespace

void dekkerlock_lock(volatile uint8_t* flags, volatile uint32_t* turn, uint32_t me) {
    uint32_t other = 1 - me;
    flags[me] = 1;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    while (flags[other]) {
        if (*turn == me) {
            vrezSpin();
            continue;
        }
        flags[me] = 0;
        while (*turn != me) vrezSpin();
        flags[me] = 1;
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
    }
}

void dekkerlock_unlock(volatile uint8_t* flags, volatile uint32_t* turn, uint32_t me) {
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    *turn = 1 - me;
    flags[me] = 0;
}

// Guarded side.

void _ziv_mmu_halq_config() {
    s_banked.stack_top = _ziv_crt_mmu_halq_stack + sizeof _ziv_crt_mmu_halq_stack;
    s_banked.vectors = halq_vector_abort;
    s_banked.abort_vector = halq_vector_abort;
    s_banked.entry = _ziv_mmu_halq_dispatcher;
    _mmu_config_gfx.configured = true;
}

ziv_status_t ZIV_mmu_switch_region_base(uint32_t region, uint64_t root, uint32_t bits) {
    if (region > 1) return ZIV_ST_INVALID_PARAMETER;
    ziv_status_t lock = _ziv_mmu_lock();
    uint32_t daif = ziv_cpu_daif();
    ziv_cpu_daif_set(ZIV_DAIF_I | ZIV_DAIF_F);
    walks_off_and_flush(region);
    // Low addresses reach nothing from now on: the kernel's record of the
    // low region goes, whichever region was switched.
    _ziv_vm_regions[0] = ziv_vm_region{nullptr, 0, 0, ~0ull << ZIV_CONFIG_PAGE_SHIFT, 0};
    if (bits != 0) {
        uint64_t tcr = ziv_cpu_sysreg_read(ZIV_SYSREG_TCR_EL1);
        if (region == 0) {
            ziv_cpu_sysreg_write(ZIV_SYSREG_TTBR0_EL1, root);
            tcr = (tcr & ~kTszMask & ~kTcrEpd0) | (64 - bits);
        } else {
            ziv_cpu_sysreg_write(ZIV_SYSREG_TTBR1_EL1, root);
            tcr = (tcr & ~(kTszMask << kT1szShift) & ~kTcrEpd1) | (uint64_t(64 - bits) << kT1szShift);
        }
        ziv_cpu_sysreg_write(ZIV_SYSREG_TCR_EL1, tcr);
        ziv_cpu_isb();
        ziv_cpu_tlbi_vmalle1is();
        ziv_cpu_dsb_sy();
    }
    ziv_cpu_daif_clear(~daif & (ZIV_DAIF_I | ZIV_DAIF_F));
    _ziv_mmu_unlock(lock);
    return ZIV_ST_OK;
}

ziv_status_t _ziv_mmu_switch_region_base_by_contextID(uint32_t region, uint32_t context) {
    vrez_mmu_config& c = _mmu_config_gfx;
    if (region != 0 || c.select_bitmap != kSelectHighOnly || !c.context_table || c.context_entries == 0)
        return ZIV_ST_NOT_SUPPORTED;
    if (context == kNoContext) {
        ziv_status_t st = ZIV_mmu_switch_region_base(0, 0, 0);
        if (st == ZIV_ST_OK) c.current_context = kNoContext;
        return st;
    }
    uint32_t usable = c.context_entries < kContextEntriesUsable ? c.context_entries : kContextEntriesUsable;
    if (context >= usable) return ZIV_ST_NOT_FOUND;
    _ziv_omq_handoff* h = c.handoff;
    uint64_t word = 0;
    if (h) {
        check_magic(h);
        handoff_lock(h);
    }
    word = c.context_table[2 * context];
    if (h) handoff_unlock(h);
    uint64_t root = word & kEntryAddressMask;
    if (!(word & kEntryValid) || root == 0)
        ZIV_abort("!context: %u r=0x%llx v=%x g=%llx", context, (unsigned long long)root, unsigned(word & kEntryValid),
                  (unsigned long long)word);
    ziv_status_t st = ZIV_mmu_switch_region_base(0, root, kLowRegionBits);
    if (st != ZIV_ST_OK) return st;
    if (h) {
        check_magic(h);
        handoff_lock(h);
        h->current_context = context;
    }
    c.current_context = context;
    if (h) handoff_unlock(h);
    return ZIV_ST_OK;
}

ziv_status_t _ziv_mmu_mevra_flush_request(uint32_t slot) {
    _ziv_omq_handoff* h = _mmu_config_gfx.handoff;
    if (!h) return ZIV_ST_NOT_SUPPORTED;
    check_magic(h);
    if (slot >= kFlushSlots) return ZIV_ST_INVALID_PARAMETER;
    handoff_lock(h);
    auto& s = h->slot[slot];
    if (s.state != kSlotRequested) ZIV_abort("Mevra bad flush: %d %x", int(slot), s.state);
    ziv_status_t answer = 2;
    if (slot == kFlushAnyContext || slot == _mmu_config_gfx.current_context) {
        ZIV_cache_clean_invalidate(reinterpret_cast<const void*>(s.address), size_t(s.bytes));
        answer = ZIV_ST_OK;
    }
    s.state = kSlotDone;
    handoff_unlock(h);
    return answer;
}

void _ziv_mmu_mevra_idle() {
    _ziv_omq_handoff* h = _mmu_config_gfx.handoff;
    if (!h) return;
    walks_off_and_flush(0);
    handoff_lock(h);
    h->idle = 1;
    handoff_unlock(h);
}

void _ziv_mmu_mevra_wake() {
    _ziv_omq_handoff* h = _mmu_config_gfx.handoff;
    if (!h) return;
    ziv_cpu_sysreg_write(ZIV_SYSREG_TCR_EL1, ziv_cpu_sysreg_read(ZIV_SYSREG_TCR_EL1) & ~kTcrEpd0);
    ziv_cpu_isb();
    handoff_lock(h);
    h->idle = 0;
    handoff_unlock(h);
}

void _ziv_mmu_halq_dispatcher(_ziv_halq_request* r) {
    void* a = r->arguments;
    switch (r->op) {
        case kHalqMevraIdle: _ziv_mmu_mevra_idle(); return;
        case kHalqMevraWake: _ziv_mmu_mevra_wake(); return;
        case kHalqMap:
        case kHalqUpdate:
        case kHalqUnmap: r->result = run_map(static_cast<const vrez_halq_map_args*>(a), r->op); return;
        case kHalqSwitchContext: {
            auto* s = static_cast<const vrez_halq_switch_args*>(a);
            r->result = _ziv_mmu_switch_region_base_by_contextID(s->region, s->context);
            return;
        }
        case kHalqFlush:
            r->result = _ziv_mmu_mevra_flush_request(static_cast<const vrez_halq_flush_args*>(a)->slot);
            return;
        default: ZIV_abort("Halq !op=%x raw=%p", r->op, a);
    }
}

// Normal side.

namespace {
// The guarded entry: the configuration entry first, then the dispatcher.
void _mmu_halq_enter(_ziv_halq_request* r) {
    if (!_mmu_config_gfx.configured) _ziv_mmu_halq_config();
    if (r) s_banked.entry(r);
}
}  // namespace

void _ziv_mmu_halq_call(_ziv_halq_request* request) {
    uint32_t daif = ziv_cpu_daif();
    ziv_cpu_daif_set(ZIV_DAIF_I);
    _mmu_halq_enter(request);
    if (!(daif & ZIV_DAIF_I)) ziv_cpu_daif_clear(ZIV_DAIF_I);
}

uint32_t vrezHalqRequest(uint32_t op, void* arguments) {
    _ziv_halq_request r{op, arguments, 0};
    _ziv_mmu_halq_call(&r);
    return r.result;
}

uint32_t _ziv_mmu_halq_map(uint64_t physical_page, uint64_t virtual_page, uint64_t pages, uint32_t attributes) {
    check_range(virtual_page, pages);
    vrez_halq_map_args a{virtual_page, physical_page, pages, attributes};
    return vrezHalqRequest(kHalqMap, &a);
}

uint32_t _ziv_mmu_halq_update(uint64_t virtual_page, uint64_t pages, uint32_t attributes) {
    check_range(virtual_page, pages);
    vrez_halq_map_args a{virtual_page, 0, pages, attributes};
    return vrezHalqRequest(kHalqUpdate, &a);
}

uint32_t _ziv_mmu_halq_unmap(uint64_t virtual_page, uint64_t pages) {
    check_range(virtual_page, pages);
    vrez_halq_map_args a{virtual_page, 0, pages, 0};
    return vrezHalqRequest(kHalqUnmap, &a);
}

// After a crash the firmware gives the hand-off block back to the
// page-protection layer for good: low-region walks off, the data cache to
// memory, then the firmware's flag held until the host's is clear, and the
// done word set.
extern "C" void ZIV_platform_halt(uint64_t reason) {
    _ziv_omq_handoff* h = _mmu_config_gfx.handoff;
    if (!h || reason == ZIV_HALT_MAIN_RETURNED) return;
    ziv_cpu_sysreg_write(ZIV_SYSREG_TCR_EL1, ziv_cpu_sysreg_read(ZIV_SYSREG_TCR_EL1) | kTcrEpd0);
    ZIV_dcache_clean_invalidate_whole();
    volatile uint8_t* flag = h->flag;
    volatile uint32_t* turn = &h->turn;
    flag[kFirmwareParty] = 1;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    while (flag[0]) {
        if (*turn == 1) {
            vrezSpin();
            continue;
        }
        flag[kFirmwareParty] = 0;
        while (*turn != 1) vrezSpin();
        flag[kFirmwareParty] = 1;
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
    }
    *reinterpret_cast<volatile uint8_t*>(&h->idle) = 1;
    *turn = 0;
    flag[kFirmwareParty] = 0;
}
