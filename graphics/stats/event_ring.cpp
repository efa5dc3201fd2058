// The firmware-to-host event ring: 56-byte records under the event-ring
// lock, each append rung on endpoint 32. A full ring drops the record and
// counts it: waiting for the host here could stall interrupt context.
#include <string.h>

#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/stats/stats.h"

namespace vl = vrez_layout;

uint32_t vrezEventsDropped;

bool vrezEventRingAppend(const void* record) {
    auto* control = static_cast<volatile vl::RingControl*>(
        vrezRuntimePointer(vl::kEventRing, sizeof(vl::RingControl), alignof(vl::RingControl)));
    auto* entries = static_cast<uint8_t*>(
        vrezRuntimePointer(vl::kEventRing + 8, uint64_t(vl::kRingEntries) * vl::kEventEntryBytes));
    if (!control || !entries || !vrezEventRingLockTake()) return ++vrezEventsDropped, false;
    uint32_t write = control->write & 0xFF;
    uint32_t next = (write + 1) & 0xFF;
    if (next == (control->read & 0xFF)) {
        ++vrezEventsDropped;
        vrezEventRingLockGive();
        return false;
    }
    memcpy(entries + write * vl::kEventEntryBytes, record, vl::kEventEntryBytes);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    control->write = next;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    vrezDoorbell();
    vrezEventRingLockGive();
    return true;
}
