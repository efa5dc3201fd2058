#include "graphics/kick/kick.h"

#include <string.h>

#include "graphics/channels/channels.h"
#include "graphics/core/events.h"
#include "graphics/datamasters/buffers.h"
#include "graphics/datamasters/datamasters.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/core/state.h"
#include "graphics/host/host_layout.h"
#include "graphics/host/host_window.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/kick/live_config.h"
#include "graphics/kick/map_slots.h"
#include "graphics/mmu/context.h"
#include "graphics/power/idle.h"
#include "graphics/power/power.h"
#include "graphics/sched/sched.h"
#include "graphics/slots/release.h"
#include "graphics/slots/slots.h"
#include "graphics/slots/vertex_events.h"
#include "graphics/stats/stamps.h"
#include "ziv/cache.h"
#include "ziv/lock.h"
#include "graphics/host/fields.h"

vrez_kick_stats vrez_kick;

namespace {

using vrez_fields::get;

using vrez_layout::kKickActive;
using vrez_layout::kTablesDirty;
constexpr uint32_t kTraceKick = 274, kTraceKickEnable = 0x2;
constexpr uint32_t kPowerTransitionBits = 0x78;  // 8, 16, 32, 64
constexpr uint32_t kRingHeaderBytes = 32;
// The idle-heuristics record's start values (the u32 and byte 4) and its
// two counters (the u64 at byte 16).
constexpr uint32_t kIdleHeuristicsStart = 0x04040E06, kIdleHeuristicsCounters = 16;
constexpr uint8_t kIdleHeuristicsByte4 = 4;

void kick_active(uint32_t v) {
    if (volatile uint32_t* w = vrezSecondField<uint32_t>(kKickActive)) *w = v;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

void trace_kick(uint32_t argument, uint32_t group) {
    if (vrezTraceEnabled(kTraceKickEnable)) vrezTraceEvent(kTraceKick, argument, group, 0, 0, 0);
}

struct Ring {
    volatile uint32_t* control;  // read at 0, write at 16
    uint8_t* entries;
    uint32_t read() const { return control[0] & 0xff; }
    uint32_t write() const { return control[4] & 0xff; }
    void advance() { control[0] = (control[0] + 1) & 0xff; }
    uint8_t* at(uint32_t index) {
        uint8_t* p = entries + index * kKickRecordBytes;
        ZIV_dcache_invalidate(p, kKickRecordBytes);
        return p;
    }
};

// Ring i of the table (0-11 kick rings, 12 the device-control ring); false
// when the host gave none, or pointers outside host memory.
bool ring(uint32_t i, Ring* r) {
    uint32_t pair = vrez_layout::kKickRings + i * 16;
    r->control = static_cast<volatile uint32_t*>(vrezRuntimePointer(pair, 20, 4));
    r->entries = static_cast<uint8_t*>(vrezRuntimePointer(pair + 8, kKickRecordBytes * kKickRingEntries, 8));
    if (!r->control || !r->entries) return false;
    ZIV_dcache_invalidate(const_cast<uint32_t*>(r->control), 20);
    return true;
}

void device_control(const uint8_t* rec) {
    uint32_t kind = get<uint32_t>(rec, 0);
    if (kind < kDeviceControlFirst || kind > kDeviceControlLast) return;
    ++vrez_kick.device_controls;
    if (!vrezDeviceControl(rec)) ++vrez_kick.device_controls_unhandled;
}

void take_kick(const uint8_t* rec, uint32_t dm) {
    uint64_t channel = get<uint64_t>(rec, 4);
    uint32_t write = get<uint32_t>(rec, 12), row = get<uint32_t>(rec, 16) & 0xff;
    auto* c = static_cast<uint8_t*>(vrezHostPtr(channel, kChanFullBytes, 8));
    if (get<uint32_t>(rec, 0) != dm || !c || row >= kChannelRows) {
        ++vrez_kick.skipped;
        vrezFirmwareLog("kick: record for data master %u channel %llx row %u skipped", get<uint32_t>(rec, 0),
                        (unsigned long long)channel, row);
        return;
    }
    // The host rewrote the channel: its whole record and its ring's header
    // leave the cache (anything of ours written back first) and are read
    // afresh.
    if (get<uint32_t>(rec, 20)) {
        ZIV_cache_clean_invalidate(c, kChanFullBytes);
        if (void* header = vrezHostPtr(get<uint64_t>(c, kChanRing), kRingHeaderBytes, 8))
            ZIV_cache_clean_invalidate(header, kRingHeaderBytes);
    }
    memcpy(c + kChanWrite, &write, 4);
    ZIV_cache_clean(c + kChanWrite, 4);
    ++vrez_kick.taken[dm];
    vrezChannelIntake(channel, row, dm);
}

// One group's three rings in turns; true when a limit left records behind.
bool drain_group(uint32_t group, const uint32_t* snapshot) {
    Ring rings[3];
    bool present[3];
    for (uint32_t d = 0; d < 3; ++d) present[d] = ring(group * 3 + d, &rings[d]);
    bool limited = false;
    for (bool more = true; more;) {
        more = false;
        for (uint32_t d = 0; d < 3; ++d) {
            if (!present[d] || rings[d].read() == snapshot[group * 3 + d]) continue;
            if (vrez_kick.taken[d] >= kKickLimit[d]) {
                limited = true;
                continue;
            }
            for (uint32_t t = 0; t < kKickTurn[d] && rings[d].read() != snapshot[group * 3 + d]; ++t) {
                take_kick(rings[d].at(rings[d].read()), d);
                rings[d].advance();
            }
            more = true;
        }
    }
    return limited;
}

// Work for a pass: a ready row to submit from, or a row to retire.
bool any_schedulable() {
    if (vrez_ch.completed.any()) return true;
    for (uint32_t row = 0; row < kChannelRows; ++row)
        if (vrez_ch.pending.test(row) && vrezRowBound(row) && !vrez_ch.rows[row].blocked) return true;
    return false;
}

// A power transition with the vertex slots idle: nothing more may start.
bool power_transition_idle() { return (vrez.gpu_power_state & kPowerTransitionBits) && !vrezVertexSlotOccupied(); }

// Outstanding host answers or a data master told to stop end the passes.
bool passes_held() {
    if (vrez_device.outstanding) return true;
    for (uint32_t d = 0; d < 3; ++d)
        if (vrez_idle_state.stop[d]) return true;
    return false;
}

// Passes until the scheduler stalls (a data master refused work), a host
// answer or a stop holds them, or nothing is left to schedule; true when
// it stalled. A pass that moved nothing ends them too: the next kick or
// interrupt brings what it waits for, where another pass would spin.
bool scheduling_passes() {
    vrez_ch.stalled = 0;
    for (;;) {
        if (!any_schedulable() || power_transition_idle()) break;
        uint32_t before = vrez_ch.submitted_total + vrez_ch.cleared_total;
        vrezSchedulingPass();
        bool moved = vrez_ch.submitted_total + vrez_ch.cleared_total != before;
        if (vrez_ch.stalled || passes_held() || !moved) break;
    }
    bool stalled = vrez_ch.stalled != 0;
    vrez_ch.stalled = 0;
    return stalled;
}

// The host-visible busy marker: the foreground period is open exactly
// while foreground work is in flight.
void busy_marker() {
    if (vrezForegroundInFlight()) vrezPowerForegroundOpen();
    else vrezPowerForegroundClose();
}

void idle_heuristics_counters_clear() { memset(vrez_device.idle_heuristics + kIdleHeuristicsCounters, 0, 8); }

}  // namespace

void vrezIdleHeuristicsReset() {
    memset(vrez_device.idle_heuristics, 0, sizeof vrez_device.idle_heuristics);
    memcpy(vrez_device.idle_heuristics, &kIdleHeuristicsStart, 4);
    vrez_device.idle_heuristics[4] = kIdleHeuristicsByte4;
}

void vrezSchedulingPass() {
    constexpr uint32_t kOrder[3] = {1, 0, 2};
    for (uint32_t p = 0; p < 4; ++p) {
        for (uint32_t dm : kOrder)
            for (uint32_t row = 0; row < kChannelRows; ++row)
                if (vrez_ch.pending.test(row) && vrezRowBound(row) && vrez_ch.rows[row].data_master == dm &&
                    vrez_ch.rows[row].priority == p && !vrez_ch.rows[row].blocked)
                    vrezChannelSubmitPending(dm, row);
        for (uint32_t dm : kOrder) vrezRetirePass(dm, p);
    }
}

void vrezSchedulerReset() {
    vrezLiveConfigMarkDirty();
    vrezRefreshConfig();
    vrezChannelsReset();
    vrezDataMasterCallbacksInstall();
    vrezSlotTablesReset();
    vrezVertexEventsReset();
    vrezReleaseReset();
    vrezMapSlotsReset();
    memset(&vrez_buffers, 0, sizeof vrez_buffers);
    memset(vrezContextTags, 0, sizeof vrezContextTags);
    memset(vrezReportedTags, 0, sizeof vrezReportedTags);
    vrezPendingContexts = 0;
    vrezPreemptRowsClear();
    memset(&vrez_arb, 0, sizeof vrez_arb);
    vrezSchedulerStateInit(false);
    memset(&vrez_kick, 0, sizeof vrez_kick);
    vrezIdleHeuristicsReset();
}

void vrezSchedulerResetTables() {
    volatile uint32_t* dirty = vrezSecondField<uint32_t>(kTablesDirty);
    if (!dirty || !*dirty) return;
    vrezChannelsReset();
    vrezDataMasterCallbacksInstall();
    *dirty = 0;
}

uint32_t vrezHostQueuesPending() {
    for (uint32_t i = 0; i <= kKickRingCount; ++i) {
        Ring r;
        if (ring(i, &r) && r.read() != r.write()) return 1;
    }
    return 0;
}

void vrezKickProcess(uint32_t argument) {
    uint32_t snapshot[kKickRingCount + 1] = {};
    for (uint32_t i = 0; i <= kKickRingCount; ++i) {
        Ring r;
        snapshot[i] = ring(i, &r) ? r.write() : 0;
    }
    kick_active(1);
    trace_kick(argument, ~0u);
    vrezHALSecureCacheFlush();
    // Device control first, outside the GPU lock: some kinds wait for the
    // sampler or power the GPU up, and those take the GPU lock themselves.
    Ring control;
    if (ring(kKickRingCount, &control))
        for (uint32_t n = 0; control.read() != snapshot[kKickRingCount] && n < kKickRingEntries; ++n) {
            device_control(control.at(control.read()));
            control.advance();
        }
    bool again = false;
    {
        vrez_hold gpu(vrezGpuLock);
        memset(vrez_kick.taken, 0, sizeof vrez_kick.taken);
        if (argument <= 2)
            for (uint32_t g = 0; g < 4; ++g) {
                trace_kick(argument, g);
                again |= drain_group(g, snapshot);
            }
        again |= scheduling_passes();
        vrezRunSlotCommands();
        busy_marker();
    }
    if (again) vrezPostEvent(&vrezBackgroundEvents, 7);
    idle_heuristics_counters_clear();
    kick_active(0);
}
