/*
 * Gives each masked compute slot in state 1 its start request and go bit under the GPU lock; the
 * start request goes out once per slot, remembered in a mask that this code only sets.
 */
#include "graphics/slots/compute_start.h"

#include "graphics/core/state.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"

vrez_compute_start vrez_cdm_start;

namespace {
constexpr uint32_t kSelect = 0x100f0, kStartRequest = 0x10088, kControl = 0x11f80;
constexpr uint32_t kTraceWork = 0x1;

void trace(uint32_t code, uint32_t slot) {
    if (vrezTraceEnabled(kTraceWork)) vrezTraceEvent(code, 2, slot, 0, 0, 0);
}
}  // namespace

uint32_t vrezCDMSlotStart(uint32_t mask) {
    uint32_t started = 0;
    for (uint32_t s = 0; s < kSlotsOf[2]; ++s) {
        if (!(mask & (1u << s)) || vrez_slots.state[2][s] != 1) continue;
        vrez_hold gpu(vrezGpuLock);
        if (vrez_slots.state[2][s] != 1) continue;  // it finished meanwhile
        // The start and control registers have one address for all slots, so the slot is selected
        // first and the lock is held until both are written.
        vrezGpuWrite32(kSelect, s);
        if (!(vrez_cdm_start.started & (1u << s))) {
            vrezGpuWrite32(kStartRequest, 1);
            vrez_cdm_start.started |= 1u << s;
            trace(21, s);
        }
        vrezGpuWrite32(kControl, vrezGpuRead32(kControl) | 1);
        vrez_cdm_start.running |= 1u << s;
        trace(24, s);
        started = 1;
    }
    return started;
}
