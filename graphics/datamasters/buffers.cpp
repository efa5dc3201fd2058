// The data masters' parameter-buffer steps: the vertex submit's change
// record and publication, the vertex may-schedule's rebuild and refill, and
// the full render's buffer usage and clean-up at retire. Every record is
// reached through the host window.
#include "graphics/datamasters/buffers.h"

#include <string.h>

#include <initializer_list>

#include "graphics/channels/channels_detail.h"
#include "graphics/core/state.h"
#include "graphics/host/host_window.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/mmu/context.h"
#include "graphics/mmu/halq.h"
#include "graphics/mmu/pb_cleanup.h"

using namespace vrez_channels_detail;

vrez_buffer_counters vrez_buffers;

namespace {

constexpr uint32_t kTraceWork = 0x1;
constexpr uint32_t kBufferBytes = 144;  // the record as far as the clean-up reads it
constexpr uint32_t kChangeBytes = 24, kRefillBytes = 32;

void trace(uint32_t code, uint64_t a = 0, uint64_t b = 0) {
    if (vrezTraceEnabled(kTraceWork)) vrezTraceEvent(code, 0, a, b, 0, 0);
}

uint8_t* buffer_at(uint64_t address) {
    if (!address) return nullptr;
    uint8_t* b = host_fresh(address, kBufferBytes);
    if (!b) {
        ++vrez_buffers.refused;
        vrezFirmwareLog("parameter buffer %llx outside host memory", (unsigned long long)address);
    }
    return b;
}

// The attached ring record of a command when it is of `type` and not yet
// consumed (its address's bit 0 clear).
uint8_t* attached_of(const vrez_command& c, uint32_t type, uint32_t bytes) {
    if (!c.attached || (c.attached & 1)) return nullptr;
    uint8_t* r = host_fresh(c.attached, bytes);
    if (!r || get<uint32_t>(r, 0) != type) return nullptr;
    return r;
}

// Context 0 is the firmware's own map and ids past the root table name no
// context: a host record naming one is refused rather than handed to the
// context window, which stops on either.
bool context_valid(uint32_t context) {
    return context && context < _mmu_config_gfx.context_entries && context < kContextEntriesUsable;
}
bool context_ok(uint32_t context) {
    if (context_valid(context)) return true;
    ++vrez_buffers.refused;
    vrezFirmwareLog("parameter buffer: context %u refused", context);
    return false;
}

bool positions_differ(const uint8_t* b) {
    return get<uint32_t>(b, vrez_pb::kReadPosition) != get<uint32_t>(b, vrez_pb::kWritePosition);
}

}  // namespace

void vrezVertexBufferSubmit(vrez_command& c, uint8_t* cmd) {
    if (uint8_t* change = attached_of(c, 5, kChangeBytes)) {
        if (uint8_t* b = buffer_at(get<uint64_t>(change, kChangeBuffer))) {
            vrez_hold gpu(vrezGpuLock);
            VrezParameterBufferSync(b);
            if (context_ok(get<uint32_t>(change, kChangeContext)))
                VrezParameterBufferAppend(b, get<uint32_t>(change, kChangeContext));
            trace(16, c.ring_position);
        }
        c.attached |= 1;
    }
    uint8_t* b = buffer_at(get<uint64_t>(cmd, kVertexCmdBuffer));
    if (!b) return;
    uint32_t slot = get<uint32_t>(b, vrez_pb::kRequestedSlot);
    if (slot >= vrez_pb::kSlots) {
        ++vrez_buffers.refused;
        vrezFirmwareLog("parameter buffer slot %u refused", slot);
        return;
    }
    vrezVertexSlot.buffer = b;
    vrezVertexSlot.word = slot;
    if (uint8_t* render = host_fresh(get<uint64_t>(cmd, kVertexCmdRender), kRenderProgressB + 4))
        ZIV_cache_clean(render, kRenderProgressB + 4);
    // A buffer moving to another slot takes its descriptor with it.
    if (vrezParameterBufferTable[slot] != b) {
        put<uint32_t>(b, vrez_pb::kHardwareSlot, vrez_pb::kNoSlot);
        VrezParameterBufferSync(b);
        ++vrez_buffers.rewritten;
    }
    vrezParameterBufferTable[slot] = b;
    uint32_t context = get<uint32_t>(cmd, kHostCmdContextWord);
    // A buffer published without a usable context has no lists to clear.
    vrez_buffers.context[slot] = context_valid(context) ? context : 0;
    ++vrez_buffers.published;
}

uint32_t vrezVertexBufferMaySchedule(vrez_command& c, uint8_t* cmd) {
    uint8_t* b = buffer_at(get<uint64_t>(cmd, kVertexCmdBuffer));
    uint32_t context = get<uint32_t>(cmd, kHostCmdContextWord);
    if (b && get<uint32_t>(b, vrez_pb::kResync)) {
        // A recovery left the positions of a buffer the GPU held pages of:
        // a resident one reads them back from the hardware.
        if (get<uint32_t>(b, vrez_pb::kHardwareSlot) < vrez_pb::kSlots) {
            vrez_hold gpu(vrezGpuLock);
            VrezParameterBufferSync(b);
        }
        put<uint32_t>(b, vrez_pb::kResync, 0);
    }
    if (b && get<uint32_t>(b, vrez_pb::kPending) && context_ok(context)) {
        // The hardware still owns pages of a list marked for rebuild.
        if (positions_differ(b)) return kScheduleSkip;
        VrezParameterBufferRebuild(b, get<uint32_t>(b, vrez_pb::kRingSize), context);
        trace(291, c.ring_position);
    }
    if (uint8_t* refill = attached_of(c, 6, kRefillBytes)) {
        ZIV_cache_clean_invalidate(refill, kRefillBytes);
        if (uint8_t* rb = buffer_at(get<uint64_t>(refill, kRefillBuffer))) {
            ZIV_cache_clean_invalidate(rb, kBufferBytes);
            uint32_t ctx = get<uint32_t>(refill, kRefillContext);
            bool rebuild = get<uint32_t>(refill, kRefillRebuild);
            if (context_ok(ctx)) {
                if (rebuild) VrezParameterBufferRebuild(rb, get<uint32_t>(refill, kRefillStart), ctx);
                else VrezParameterBufferAppend(rb, ctx);
            }
            trace(15, c.ring_position);
        }
        c.attached |= 1;
    }
    if (uint8_t* render = host_fresh(get<uint64_t>(cmd, kVertexCmdRender), kRenderProgressB + 4)) {
        put<uint32_t>(render, kRenderProgressA, 0);
        put<uint32_t>(render, kRenderProgressB, 0);
    }
    return kScheduleNow;
}

uint64_t vrezRenderBufferUsage(uint8_t* cmd) {
    uint64_t buffer = get<uint64_t>(cmd, kRenderBuffer);
    uint8_t* p = host_fresh(get<uint64_t>(cmd, kRenderPages), kPageRecordBytes);
    if (!p) return buffer;
    uint8_t* u = host_fresh(get<uint64_t>(p, kPageUsage), kUsageRecordBytes);
    uint32_t total = get<uint32_t>(p, kPageTotal) + get<uint32_t>(p, kPageCountA) + get<uint32_t>(p, kPageCountB);
    put<uint32_t>(p, kPageTotal, total);
    if (!u) return buffer;
    if (get<uint32_t>(u, kUsageReset))
        for (uint32_t at = 0; at <= kUsageReset; at += 4) {
            if (at <= 12 || at == kUsageReset) put<uint32_t>(u, at, 0);
        }
    if (total > get<uint32_t>(u, kUsagePeakPages)) put<uint32_t>(u, kUsagePeakPages, total);
    if (const uint8_t* b = buffer ? host_fresh(buffer, kBufferBytes) : nullptr) {
        uint32_t free = get<uint32_t>(b, vrez_pb::kFreeCount);
        if (free > get<uint32_t>(u, kUsagePeakFree)) put<uint32_t>(u, kUsagePeakFree, free);
    }
    return buffer;
}

void vrezRenderBufferRetired(uint64_t buffer) {
    uint8_t* b = buffer_at(buffer);
    if (!b) return;
    const uint8_t* done = host_fresh(get<uint64_t>(b, kBufferCompletion), 4);
    if (!done || get<uint32_t>(done, 0) != get<uint32_t>(b, kBufferSequence)) return;
    trace(30, buffer);
    {
        vrez_hold gpu(vrezGpuLock);
        VrezParameterBufferCleanup(b);
    }
    ZIV_cache_clean_invalidate(b, kBufferBytes);
    ++vrez_buffers.cleaned;
}

void vrezParameterBufferClearMemory(uint32_t slot) {
    uint32_t i = slot < 6 ? vrezParameterBufferCurrent[slot] : vrez_pb::kNoSlot;
    if (i >= vrez_pb::kSlots || !vrezParameterBufferTable[i]) return;
    uint8_t* b = vrezParameterBufferTable[i];
    uint32_t context = vrez_buffers.context[i];
    uint32_t entries = get<uint32_t>(b, vrez_pb::kEntryCount) & ((1u << 22) - 1);
    if (context && entries) {
        auto* list = static_cast<uint8_t*>(
            vrezHALMapContextVA(reinterpret_cast<void*>(get<uint64_t>(b, vrez_pb::kFreeList)), context));
        memset(list, 0, uint64_t(entries) * 4);
        vrezHALUnmapContextVA(list, context, uint64_t(entries) * 4);
    }
    // The list is rebuilt from its source ring before the buffer is used again.
    for (uint32_t at :
         {vrez_pb::kEntryCount, vrez_pb::kReadPosition, vrez_pb::kWritePosition, vrez_pb::kWrap, vrez_pb::kFreeCount})
        put<uint32_t>(b, at, 0);
    put<uint32_t>(b, vrez_pb::kPending, 1);
    ++vrez_buffers.cleared;
}
