// The scheduler's share of the progress check and of submission: rows to
// preempt, preemption for a newly arrived higher-priority channel, and the
// timeslice accounting and aging of the progress ticks.
#include <string.h>

#include "graphics/channels/channels.h"
#include "graphics/core/events.h"
#include "graphics/core/progress_duties.h"
#include "graphics/core/state.h"
#include "graphics/datamasters/datamasters.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/host/host_layout.h"
#include "graphics/host/host_window.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"
#include "graphics/sched/sched.h"
#include "graphics/slots/slots.h"
#include "graphics/stats/utilization.h"
#include "ziv/cache.h"

namespace {

namespace vl = vrez_layout;
constexpr uint32_t kTraceScheduler = 0x20;
constexpr uint32_t kAgingTicks = 8;

// Both words are written back from the cache together, so a reader in shared memory doesn't keep
// seeing the old masks. Each change to the preempt masks must end here.
void publish_masks() {
    if (volatile uint64_t* m = vrezRuntimeField<uint64_t>(vl::kExclusionMasks)) {
        m[0] = vrez_sched.preempt[0];
        m[1] = vrez_sched.preempt[1];
        ZIV_cache_clean(const_cast<uint64_t*>(m), 16);
    }
}

uint8_t* queue_of(uint32_t row) {
    if (!vrezRowBound(row)) return nullptr;
    // Maps just enough of the channel record to read the queue record's address at its end.
    auto* c = static_cast<uint8_t*>(vrezHostPtr(vrez_ch.rows[row].channel, kChanQueueRecord + 8));
    if (!c) return nullptr;
    uint64_t q;
    memcpy(&q, c + kChanQueueRecord, 8);
    auto* r = static_cast<uint8_t*>(vrezHostPtr(q, kQueueRecordBytes));
    // Drops cached lines so that the fields are read fresh from memory. A caller that changes the
    // record must clean it afterwards.
    if (r) ZIV_dcache_invalidate(r, kQueueRecordBytes);
    return r;
}

// The queue's active rows (or the row alone without a queue record).
void mark_rows_of(uint32_t row) {
    const uint8_t* q = queue_of(row);
    uint64_t low = row < 64 ? 1ull << row : 0, high = row >= 64 ? 1ull << (row - 64) : 0;
    if (q) {
        memcpy(&low, q + kQrRowsLow, 8);
        memcpy(&high, q + kQrRowsHigh, 8);
    }
    vrezPreemptRowsAdd(low, high);
}

// The lane word of a data master: compute's two sub-queues together.
uint64_t lanes_of(uint32_t dm) {
    if (dm != 2) return vrezLaneWord(dm, 0);
    uint64_t a = vrezLaneWord(2, 0), b = vrezLaneWord(2, 1), sum = 0;
    for (uint32_t p = 0; p < 4; ++p)
        sum |= uint64_t(((a >> (16 * p)) & 0xffff) + ((b >> (16 * p)) & 0xffff)) << (16 * p);
    return sum;
}

// Counts work of lower as well as higher priority; only the given priority is left out.
bool others_in_flight(uint64_t lanes, uint32_t priority) {
    for (uint32_t p = 0; p < 4; ++p)
        if (p != priority && ((lanes >> (16 * p)) & 0xffff)) return true;
    return false;
}

void preempt_slot(uint32_t dm, uint32_t slot) {
    if (vrezPreemptDisabled(dm)) return;
    vrezPreemptSlots(dm, 1u << slot, ~0ull);
    // Asks for a completion pass to follow up the preempted slot, except while recovery is in
    // progress.
    if (!vrez.recovery_in_progress) vrezPostEvent(&vrezInterruptEvents, bit(kIntCompletionPass));
}

// Another enabled row of `priority` with work for `dm`, not marked.
bool waiting_rows(uint32_t dm, uint32_t priority, uint32_t running_row) {
    const vrez_data_master& d = vrez_ch.dm[dm];
    for (uint32_t row = 0; row < kChannelRows; ++row) {
        if (row == running_row || !d.ready.test(row) || vrez_ch.rows[row].priority != priority) continue;
        if ((vrez_sched.preempt[row >> 6] >> (row & 63)) & 1) continue;
        return true;
    }
    return false;
}

}  // namespace

void vrezPreemptRowsAdd(uint64_t low, uint64_t high) {
    vrez_sched.preempt[0] |= low;
    vrez_sched.preempt[1] |= high;
    publish_masks();
}

void vrezPreemptRowsClear() {
    vrez_sched.preempt[0] = vrez_sched.preempt[1] = 0;
    publish_masks();
}

void vrezPreemptRowRemove(uint32_t row) {
    if (row >= kChannelRows) return;
    vrez_sched.preempt[row >> 6] &= ~(1ull << (row & 63));
    publish_masks();
}

// Only bound rows are considered, so a marked row that is no longer bound keeps its mark.
void vrezPreemptRowsClearPriority(uint32_t priority) {
    for (uint32_t row = 0; row < kChannelRows; ++row) {
        if (vrezRowBound(row) && vrez_ch.rows[row].priority == priority)
            vrez_sched.preempt[row >> 6] &= ~(1ull << (row & 63));
    }
    publish_masks();
}

// Works in two ways. A priority 0 arrival of weight class 0 preempts the busy slots of other
// priorities on all three data masters, whatever `enable` and `dm` say. Any other arrival takes at
// most one slot, on its own data master.
void vrezPreemptForPriority(bool enable, uint32_t dm, uint32_t priority, uint32_t weight_class) {
    if (priority != 0 || weight_class) {
        if (!enable || dm > 2 || !others_in_flight(lanes_of(dm), priority)) return;
        int32_t chosen = -1;
        // Starting from the arriving priority means that only a slot with a larger number, and so
        // less urgent, can be chosen. An arrival of priority 1 against slots of 2, 3 and 3 picks
        // the second slot, since ties go to the lower index.
        uint32_t lowest = priority;
        for (uint32_t s = 0; s < kSlotsOf[dm]; ++s) {
            const vrez_slot_record& r = vrez_ch.dm[dm].slots[s];
            if (!r.command || !(vrez_ch.dm[dm].busy & (1u << s))) continue;
            uint32_t p = vrez_ch.rows[r.row].priority;
            if (p > lowest) lowest = p, chosen = int32_t(s);
        }
        if (chosen >= 0) {
            // The row is copied before the preemption, so the marking doesn't depend on what the
            // slot record holds afterwards.
            uint32_t row = vrez_ch.dm[dm].slots[chosen].row;
            preempt_slot(dm, uint32_t(chosen));
            mark_rows_of(row);
        }
        if (vrezTraceEnabled(kTraceScheduler)) vrezTraceEvent(1289, 0, dm, priority, uint64_t(chosen), 0);
        return;
    }
    for (uint32_t d = 0; d < 3; ++d)
        for (uint32_t s = 0; s < kSlotsOf[d]; ++s) {
            const vrez_slot_record& r = vrez_ch.dm[d].slots[s];
            if (!r.command || !(vrez_ch.dm[d].busy & (1u << s)) || vrez_ch.rows[r.row].priority == 0) continue;
            uint32_t row = r.row;
            preempt_slot(d, s);
            mark_rows_of(row);
        }
    if (vrezTraceEnabled(kTraceScheduler)) vrezTraceEvent(1315, 0, dm, priority, 0, 0);
}

void vrezSchedulerDuty(uint32_t tick, uint64_t now) {
    // Utilisation goes out here unless it has a period of its own.
    if (!vrezHwConfig(kHwUtilizationPeriod)) vrezStatsPostUtilization();
    // Accounting comes before vrezGpuLock is taken, so its counter lock isn't nested inside that
    // lock.
    if (vrezArbitrationOn()) vrezArbiterAccount(false);
    vrez_hold gpu(vrezGpuLock);
    // Every eighth tick drops the marks and lets vrezSchedulerAge zero the consumed time. Slots
    // aren't sampled on this tick, so their time is charged to the new period on the next one.
    if (tick % kAgingTicks == 0) {
        vrezPreemptRowsClear();
        vrezSchedulerAge();
        return;
    }
    for (uint32_t dm = 0; dm < 3; ++dm)
        for (uint32_t s = 0; s < kSlotsOf[dm]; ++s) {
            const vrez_slot_record& r = vrez_ch.dm[dm].slots[s];
            if (!r.command || !(vrez_ch.dm[dm].busy & (1u << s))) continue;
            vrez_stream_slot& st = vrezStreams[dm][s];
            // Charging from the later of start and last sample keeps time from being counted
            // twice. A start of 100, a sample at 250 and a `now` of 300 charge 50 ticks; a `now`
            // before that point charges none.
            uint64_t from = st.time_sampled > st.time_start ? st.time_sampled : st.time_start;
            uint64_t used = now > from ? now - from : 0;
            st.time_sampled = now;
            uint8_t* q = queue_of(r.row);
            if (!q) continue;
            uint32_t consumed, slice;
            memcpy(&consumed, q + kQrConsumed, 4);
            memcpy(&slice, q + kQrTimeslice, 4);
            consumed += uint32_t(used / kVrezTicksPerUs);
            memcpy(q + kQrConsumed, &consumed, 4);
            ZIV_cache_clean(q, kQueueRecordBytes);
            uint32_t priority = vrez_ch.rows[r.row].priority;
            // Priority 0 is charged but never preempted for using up its timeslice, and a queue
            // exactly at its slice may go on.
            if (consumed <= slice || priority == 0) continue;
            // Marking the queue's own rows first matters: waiting_rows skips marked rows, so only
            // rows of other queues count as waiting. Even if no switch follows, the marks stay
            // until the next aging tick or an explicit removal.
            mark_rows_of(r.row);
            if (VrezASchedulerContextSwitchRequired(dm, lanes_of(dm), priority, waiting_rows(dm, priority, r.row)))
                preempt_slot(dm, s);
        }
}
