// The context address window and the cache-maintenance ring. The window
// borrows a graphics context's page tables for the low region through the
// guarded mode; it has no lock: its users hold the GPU lock, or are the
// recovery thread while the others are paused.
#include "graphics/mmu/context.h"

#include "graphics/core/state.h"
#include "graphics/host/host_window.h"
#include "graphics/host/init_data.h"
#include "graphics/hw/registers.h"
#include "graphics/mmu/halq.h"
#include "ziv/abort.h"
#include "ziv/cache.h"
#include "ziv/interrupts.h"

namespace vl = vrez_layout;

vrez_context_window vrez_window;
uint32_t vrezParameterBufferCurrent[6];
uint8_t* vrezParameterBufferTable[vrez_pb::kSlots];

namespace {

constexpr uint32_t kGpuContextCommand = 0x18030, kGpuContextStatus = 0x18038, kContextBusy = 1u << 1;
constexpr uint64_t kContextCommandLow = 0xF0000;
constexpr uint64_t kPageBytes = 0x4000;
constexpr uint32_t kInvalidContextStatus = 0x80000001u;

void switch_low_region(uint32_t context) {
    vrez_halq_switch_args a{0, context};
    uint32_t st = vrezHalqRequest(kHalqSwitchContext, &a);
    if (st != ZIV_ST_OK) ZIV_abort("Failed to switch TTBR0 for context ID %d with ZIV_status 0x%X!", int(context), st);
}

}  // namespace

void* vrezHALMapContextVA(void* pointer, uint32_t context) {
    vrez_context_window& w = vrez_window;
    if (context == 0) ZIV_abort("Attempting to map GPU VA for context ID 0!");
    if (w.mapped && w.context != context)
        ZIV_abort("Attempting to create a GPU VA map before unmapping the previous one!");
    if (!w.mapped) {
        w.mapped = 1;
        w.context = context;
        w.last_pointer = pointer;
        vrezGpuWrite64(kGpuContextCommand, uint64_t(context) << 32 | kContextCommandLow);
        while ((vrezGpuRead32(kGpuContextStatus) & kContextBusy) && !vrez.fault_latched) {}
        switch_low_region(context);
    }
    ++w.nesting;
    return pointer;
}

void vrezHALUnmapContextVA(const void* address, uint32_t context, uint64_t bytes) {
    vrez_context_window& w = vrez_window;
    if (context == 0) ZIV_abort("Attempting to unmap GPU VA for context ID 0!");
    if (!w.mapped) ZIV_abort("Attempting to unmap a GPU VA when no mapping exists!");
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    ZIV_cache_clean_invalidate(address, size_t(bytes));
    if (--w.nesting > 0) return;
    switch_low_region(0);
    w.context = 0;
    w.mapped = 0;
}

// Entries are taken from the read index to the write index the host
// published once; the read index is written back once at the end. With the
// secure-flush feature off, a range is cleaned and invalidated, never only
// invalidated: an invalidate alone over firmware memory would throw away
// the firmware's own dirty lines.
void vrezHALSecureCacheFlush() {
    vl::HostRequest* request = vrez_host.request;
    if (!request) return;
    auto* control = vrezHostRecord<volatile vl::RingControl>(request->cache_ring_control);
    auto* entries = vrezHostRecord<vl::CacheEntry>(request->cache_ring_entries, vl::kRingEntries);
    if (!control || !entries) return;
    uint32_t read = control->read & 0xFF;
    uint32_t n = (control->write - read) & 0xFF;
    if (n == 0) return;
    for (uint32_t i = 0; i < n; ++i) {
        const vl::CacheEntry& e = entries[(read + i) & 0xFF];
        if (vrez_host.secure_flush) {
            uint32_t irq = ZIV_disable_interrupts();
            vrez_halq_flush_args a{0, e.context};
            uint32_t st = vrezHalqRequest(kHalqFlush, &a);
            ZIV_restore_interrupts(irq);
            if (st == kInvalidContextStatus)
                ZIV_abort("Unable to perform secure cache flush, invalid context ID:0x%X", e.context);
            if (st != ZIV_ST_OK && st != 2) ZIV_abort("Unable to perform secure cache flush, ZIV_status:0x%X", st);
        } else if ((e.flags & vl::kCacheInvalidate) == vl::kCacheInvalidate) {
            uint32_t irq = ZIV_disable_interrupts();
            ZIV_cache_clean_invalidate(reinterpret_cast<const void*>(e.address), size_t(e.pages) * kPageBytes);
            ZIV_restore_interrupts(irq);
            __atomic_thread_fence(__ATOMIC_SEQ_CST);
        }
    }
    control->read = (read + n) & 0xFF;
}

void VrezParameterBufferSlotsReset(uint32_t clear) {
    for (uint32_t& s : vrezParameterBufferCurrent) s = vrez_pb::kNoSlot;
    if (clear)
        for (uint8_t*& r : vrezParameterBufferTable) r = nullptr;
}
