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

constexpr uint32_t kTablesDirty = 0xAABC;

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
    auto* c = static_cast<uint8_t*>(vrezHostPtr(channel, kChanRecordBytes, 8));
    if (get<uint32_t>(rec, 0) != dm || !c || row >= kChannelRows) {
        ++vrez_kick.skipped;
        vrezFirmwareLog("kick: record for data master %u channel %llx row %u skipped", get<uint32_t>(rec, 0),
                        (unsigned long long)channel, row);
        return;
    }
    if (get<uint32_t>(rec, 20)) ZIV_dcache_invalidate(c, kChanRecordBytes);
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

}  // namespace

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
    // Device control first, outside the GPU lock: some kinds wait for the
    // sampler or power the GPU up, and those take the GPU lock themselves.
    Ring control;
    if (ring(kKickRingCount, &control))
        for (uint32_t n = 0; control.read() != snapshot[kKickRingCount] && n < kKickRingEntries; ++n) {
            device_control(control.at(control.read()));
            control.advance();
        }
    vrez_hold gpu(vrezGpuLock);
    bool limited = false;
    memset(vrez_kick.taken, 0, sizeof vrez_kick.taken);
    if (argument <= 2)
        for (uint32_t g = 0; g < 4; ++g) limited |= drain_group(g, snapshot);
    vrezSchedulingPass();
    vrezRunSlotCommands();
    if (limited) vrezPostEvent(&vrezBackgroundEvents, 7);
}
