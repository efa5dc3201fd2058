/*
 * Feeds the data masters' slots with commands and drives each command's stream until it ends. A
 * run first gives at most one kept command back to its row, then takes the data masters in order:
 * waiting streams whose event has arrived go on, and new commands are placed only when none did.
 * Between runs a suspended stream lives in vrezStreams, where `started` and `awaited` together
 * mark it as resumable. Selection, slot bookkeeping and register writes all come before the
 * stream's first step.
 */
#include <string.h>

#include "graphics/channels/channels.h"
#include "graphics/core/progress.h"
#include "graphics/core/state.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/host/host_layout.h"
#include "graphics/host/init_data.h"
#include "graphics/power/idle.h"
#include "graphics/host/host_window.h"
#include "graphics/hw/registers.h"
#include "graphics/slots/interpreter.h"
#include "graphics/slots/release.h"
#include "graphics/slots/slots.h"
#include "ziv/cache.h"

vrez_stream_slot vrezStreams[kDataMasters][kHardwareSlots];
uint32_t vrezStartSequence[kDataMasters];

namespace {

constexpr uint32_t kSlotSelect[kDataMasters] = {0x100e8, 0x100e0, 0x100f0};
// A zero entry means there is no start register to write: dispatch tests for it and writes only
// the slot select.
constexpr uint32_t kStartRegister[kDataMasters] = {0x1930, 0x1920, 0};

// The stream of a command: the u64 at byte 56 of its host record.
uint64_t stream_of(const vrez_command& c) {
    // The low four address bits carry flags (a release sets bit 0), so 0x1231 is looked up as
    // 0x1230.
    auto* p = static_cast<uint8_t*>(vrezHostPtr(c.host_address & ~0xfull, kHostCmdStream + 8));
    if (!p) return 0;
    ZIV_dcache_invalidate(p + kHostCmdStream, 8);
    uint64_t v;
    memcpy(&v, p + kHostCmdStream, 8);
    return v;
}

bool resume(uint32_t dm) {
    bool resumed = false;
    for (uint32_t s = 0; s < kHardwareSlots; ++s) {
        vrez_stream_slot& st = vrezStreams[dm][s];
        // The event is only tested here, not consumed, so the resumed stream still finds it.
        if (!st.started || !st.awaited || !vrezEventArrived(st.awaited, s, false)) continue;
        resumed = true;
        if (vrezRunStream(st) == kStreamEnded) st.started = 0;
    }
    return resumed;
}

// Row preference: rows outside the host's exclusion masks first, rows not
// yet scheduled before scheduled ones.
vrez_command* select(uint32_t dm, uint32_t* slot) {
    vrez_row_mask excluded = {};
    if (auto* m = vrezRuntimeField<uint64_t>(vrez_layout::kExclusionMasks)) {
        excluded.w[0] = m[0];
        excluded.w[1] = m[1];
    }
    const vrez_row_mask& scheduled = vrez_ch.dm[dm].scheduled;
    for (uint32_t pass = 0; pass < 4; ++pass) {
        vrez_row_mask only;
        for (uint32_t i = 0; i < 2; ++i) {
            // With rows 1-2 excluded and rows 0-1 scheduled, the passes offer rows 3 and up, then
            // row 0, then row 2, then row 1. Excluded rows are thus a last resort, not barred.
            uint64_t e = pass < 2 ? ~excluded.w[i] : excluded.w[i];
            only.w[i] = e & (pass % 2 ? scheduled.w[i] : ~scheduled.w[i]);
        }
        if (vrez_command* c = vrezSelectNextCommand(dm, slot, &only)) return c;
    }
    return nullptr;
}

void mark_started(uint32_t dm, uint32_t s) {
    vrezProgressSlotStarted(dm, s, vrezTicks());
    if (dm == 0) vrezVertexValidSet(s, 1);
    else vrezSlotStateSet(dm, s, 1);
}

bool dispatch(uint32_t dm) {
    uint32_t s = 0;
    vrez_command* c = select(dm, &s);
    if (!c) return false;
    vrez_stream_slot& st = vrezStreams[dm][s];
    st = {};
    st.position = stream_of(*c);
    st.data_master = dm;
    st.slot = s;
    st.started = 1;
    st.sequence = ++vrezStartSequence[dm];
    mark_started(dm, s);
    vrezGpuWrite32(kSlotSelect[dm], s);
    if (kStartRegister[dm]) vrezGpuWrite32(kStartRegister[dm], 1);
    // A suspended stream keeps `started` set; without it resume would pass the slot over.
    if (vrezRunStream(st) == kStreamEnded) st.started = 0;
    return true;
}

}  // namespace

void vrezRunSlotCommands() {
    vrezReleaseKeptCommand();
    for (uint32_t dm = 0; dm < kDataMasters; ++dm) {
        // A data master told to stop before a power-down takes no new work.
        if (resume(dm) || vrez.fault_latched || vrez_idle_state.stop[dm]) continue;
        // The fault latch is tested again before each dispatch because it may be set while a
        // stream runs.
        while (!vrez.fault_latched && dispatch(dm)) {}
    }
}
