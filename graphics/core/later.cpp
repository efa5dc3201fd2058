/*
 * Records handler calls in a small ring and gates new work on the GPU's power state. A kick is
 * logged first, even if it is then refused; one that passes resets the idle count, powers the GPU
 * for arguments below 3 and goes on to kick processing. Recovery requests are logged the same way
 * and handed on as a fault or a hang.
 */
#include "graphics/core/later.h"
#include "graphics/core/events.h"
#include "graphics/power/power.h"
#include "graphics/core/state.h"
#include "graphics/datamasters/datamasters.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/host/init_data.h"
#include "graphics/power/idle.h"
#include "graphics/recovery/recovery.h"
#include "graphics/host/trace_ring.h"
#include "graphics/kick/kick.h"
#include "graphics/slots/slots.h"
#include "graphics/stats/stamps.h"

vrez_later_log_t vrez_later_log;

void vrezLaterRecord(uint32_t handler, uint32_t argument) {
    vrez_later_log_t& l = vrez_later_log;
    // The count never wraps at the ring size, so the 65th call overwrites entry 0 while count
    // still gives the total.
    l.calls[l.count % kLaterLogEntries] = {handler, argument};
    ++l.count;
}

namespace {
void record(uint32_t handler, uint32_t argument) { vrezLaterRecord(handler, argument); }
}  // namespace

// The GPU is powered for the work first, unless a power transition or the
// recovery state holds new work back.
void vrezKick(uint32_t argument, uint32_t*) {
    record(kLaterKick, argument);
    uint32_t st = vrez.gpu_power_state;
    // Posted even if the kick is refused below.
    if (st & kGpuPowerOff) vrezPostEvent(&vrezPowerEvents, 1u << 5);
    bool allowed = vrezPowerSubmitAllowed();
    bool go = allowed && !(st & 0x78);
    // Arguments 1 and 2 may pass the 0x78 states while a vertex slot is occupied, but never a
    // refusal by vrezPowerSubmitAllowed.
    if (!go && allowed && (argument == 1 || argument == 2) && vrezVertexSlotOccupied()) go = true;
    if (!go) {
        if (vrezTraceEnabled(0x2))
            vrezTraceEvent(519, argument, st, vrez_host.recovery ? vrez_host.recovery->state : 0, 0, 0);
        return;
    }
    vrez_idle_state.ticks = 0;  // new work: the idle count starts again
    if (argument < 3) vrezPowerOnForWork();
    vrezKickProcess(argument);
}
void vrezRecover(uint32_t kind) {
    record(kLaterRecovery, kind);
    // Kind 1 is a fault; every other value is treated as a hang.
    vrezRecoveryThreadEvent(kind == 1 ? kRecoveryFault : kRecoveryHang);
}
