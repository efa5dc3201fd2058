// The trace ring: one writer at a time under the trace lock (a single try
// in interrupt context, where nothing waits). A full ring is waited on for
// at most 11 ms at thread level; what is dropped meanwhile is summed up in
// one overflow record written after the next entry that fits.
#include "graphics/core/state.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"

namespace vl = vrez_layout;

uint32_t vrezTraceDropped;

namespace {

constexpr uint32_t kTraceKind = 5;
// Read indices are masked to 0 to 255, so 256 matches none of them and the next check in
// ring_if_behind is free to ring.
constexpr uint32_t kNoDoorbell = 256;
constexpr uint32_t kPowerCodeA = 0x200, kPowerCodeB = 0x201;
constexpr uint32_t kChannelShift = 24;

// Guarded by the trace lock. While pending is set, start holds the tick of the first drop and
// dropped counts the events lost since, that one included.
struct overflow_record {
    bool pending;
    uint32_t dropped;
    uint64_t start;
};
overflow_record s_overflow;
uint32_t s_last_doorbell_read = kNoDoorbell;

// One slot stays empty so that equal indices mean an empty ring: read 0 and write 0 give 255 free,
// read 0 and write 255 give 0.
uint32_t space(uint32_t read, uint32_t write) { return (read - write - 1) & 0xFF; }

void put(volatile vl::TraceEntry* entries, volatile vl::RingControl* control, uint32_t code, uint32_t a0, uint64_t a1,
         uint64_t a2, uint64_t a3, uint64_t a4) {
    uint32_t n = control->write & 0xFF;
    volatile vl::TraceEntry& e = entries[n];
    e.kind = kTraceKind;
    e.timestamp = vrezHostTime(vrezTicks());
    e.argument[0] = a1;
    e.argument[1] = a2;
    e.argument[2] = a3;
    e.argument[3] = a4;
    e.code = code | (vrezLogChannel() << kChannelShift);
    e.argument0 = a0;
    // The entry must be visible before the write index moves past it, or the host could read a
    // half-written entry.
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    control->write = (n + 1) & 0xFF;
}

void ring_if_behind(volatile vl::RingControl* control, uint32_t code, uint64_t argument1) {
    uint32_t read = control->read & 0xFF;
    bool power = (code == kPowerCodeA || code == kPowerCodeB) && argument1 == 0;
    // Either top bit set means at least 64 slots between the indices. With read at 0, write 192
    // leaves 64 and stays quiet, while write 193 leaves 63 and goes on to the doorbell.
    if (!power && ((read - control->write) & 0xC0)) {
        s_last_doorbell_read = kNoDoorbell;
        return;
    }
    // Rings once per read index: until the host moves it, further entries add no doorbell.
    if (s_last_doorbell_read == read) return;
    s_last_doorbell_read = read;
    vrezDoorbell();
}

}  // namespace

void vrezTraceEvent(uint32_t code, uint32_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4) {
    auto* control = static_cast<volatile vl::RingControl*>(
        vrezRuntimePointer(vl::kTraceControl, sizeof(vl::RingControl), alignof(vl::RingControl)));
    auto* entries = static_cast<volatile vl::TraceEntry*>(
        vrezRuntimePointer(vl::kTraceEntries, uint64_t(vl::kRingEntries) * sizeof(vl::TraceEntry)));
    if (!control || !entries) return;
    bool thread = vrezMayBlock();
    if (thread) ZIV_lock_lock(&vrezTraceLock);
    else if (ZIV_lock_try(&vrezTraceLock) != ZIV_ST_OK) return ++vrezTraceDropped, void();
    uint64_t began = vrezTicks();
    bool rang = false;
    // A pending overflow needs two free slots, one for this entry and one for the record that put
    // writes right after it.
    while (space(control->read, control->write) < 1u + (s_overflow.pending ? 1u : 0u)) {
        if (!thread) {
            ++vrezTraceDropped;
            ZIV_lock_unlock(&vrezTraceLock);
            return;
        }
        if (!rang) {
            rang = true;
            vrezDoorbell();
        }
        if (s_overflow.pending) {
            ++s_overflow.dropped;
            ++vrezTraceDropped;
            ZIV_lock_unlock(&vrezTraceLock);
            return;
        }
        // The limit is 264000 ticks, 11 ms at 24000 ticks per ms. The event that timed out is the
        // first one counted.
        if (vrezTicks() - began >= kTraceFullWaitTicks) {
            s_overflow = {true, 1, vrezTicks()};
            ++vrezTraceDropped;
            ZIV_lock_unlock(&vrezTraceLock);
            return;
        }
    }
    put(entries, control, code, a0, a1, a2, a3, a4);
    if (s_overflow.pending) {
        put(entries, control, kTraceOverflowCode, 0, s_overflow.dropped, vrezTicks() - s_overflow.start, 0, 0);
        s_overflow = {};
    }
    // Comes after the overflow record, so the distance is judged on the final write index.
    ring_if_behind(control, code, a1);
    ZIV_lock_unlock(&vrezTraceLock);
}
