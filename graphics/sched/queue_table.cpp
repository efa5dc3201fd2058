/*
 * Gives queue records and their processes slots in the scheduler's tables and works out
 * timeslices. vrezQueueTableAssign ties a row to its queue, taking a queue slot and a process slot
 * when needed; vrezQueueRowIdle removes the row, and the queue becomes idle with its last one.
 * vrezSchedulerAge counts idle queues down and evicts them, as does a shortage of slots. Records
 * live in host-mapped memory, so they are invalidated before reading and cleaned after writing.
 * vrezSchedulerStateInit must run first, because zeroed tables show no free slot.
 */
#include <string.h>

#include "graphics/channels/channels.h"
#include "graphics/core/state.h"
#include "graphics/datamasters/datamasters.h"
#include "graphics/host/fields.h"
#include "graphics/host/host_layout.h"
#include "graphics/host/host_window.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/sched/sched.h"
#include "ziv/abort.h"
#include "ziv/cache.h"

vrez_scheduler vrez_sched;

namespace {

namespace vl = vrez_layout;
using vrez_fields::get;
using vrez_fields::set;

constexpr uint32_t kTraceScheduler = 0x20, kTraceEvict = 1309;

// Indexed by weight class. The last entry also serves classes above 4, and its weight of 0 yields
// a timeslice of 0.
constexpr uint8_t kWeights[] = {20, 15, 4, 1, 0};

uint8_t* record(uint64_t address) {
    auto* q = static_cast<uint8_t*>(vrezHostPtr(address, kQueueRecordBytes));
    if (q) ZIV_dcache_invalidate(q, kQueueRecordBytes);
    return q;
}
void publish(uint8_t* q) { ZIV_cache_clean(q, kQueueRecordBytes); }
bool test(const uint64_t* m, uint32_t n) { return (m[n >> 6] >> (n & 63)) & 1; }
void mark(uint64_t* m, uint32_t n, bool on) {
    if (on) m[n >> 6] |= 1ull << (n & 63);
    else m[n >> 6] &= ~(1ull << (n & 63));
}
int32_t lowest(const uint64_t* m) {
    if (m[0]) return __builtin_ctzll(m[0]);
    if (m[1]) return 64 + __builtin_ctzll(m[1]);
    return -1;
}

bool has_rows(const uint8_t* q) { return get<uint64_t>(q, kQrRowsLow) | get<uint64_t>(q, kQrRowsHigh); }

// The lowest idle queue in use, else slot 63.
uint32_t eviction_victim() {
    // Free slots carry the idle bit too, so the free bit has to be tested as well.
    for (uint32_t n = 0; n < kQueueSlots; ++n)
        if (!test(vrez_sched.queue_free, n) && test(vrez_sched.queue_idle, n) && vrez_sched.queues[n]) return n;
    return 63;
}

int32_t take_queue_slot() {
    int32_t n = lowest(vrez_sched.queue_free);
    if (n >= 0) return n;
    // With no idle queue the victim is slot 63, even if it still has rows. Eviction gives up when
    // the record can't be mapped, so the second lookup may still return -1.
    uint32_t v = eviction_victim();
    vrezQueueTableEvict(vrez_sched.queues[v]);
    return lowest(vrez_sched.queue_free);
}

int32_t take_process_slot(uint32_t id) {
    for (uint32_t n = 0; n < kProcessSlots; ++n)
        if (vrez_sched.processes[n].in_use && vrez_sched.processes[n].id == id) return int32_t(n);
    // Evicting a queue frees a process slot only if it was that process's last queue, so this
    // repeats, up to a bound, until one comes free.
    for (uint32_t tries = 0; tries <= kQueueSlots && !vrez_sched.process_free; ++tries) {
        uint32_t v = eviction_victim();
        if (!vrez_sched.queues[v]) break;
        vrezQueueTableEvict(vrez_sched.queues[v]);
    }
    if (!vrez_sched.process_free) return -1;
    uint32_t n = __builtin_ctzll(vrez_sched.process_free);
    vrez_sched.process_free &= ~(1ull << n);
    vrez_sched.processes[n] = {id, 0, 1, 0};
    ++vrez_sched.live_processes;
    // The number of live processes divides every timeslice, so the flag makes vrezSchedulerAge
    // work the slices out again.
    vrez_sched.changed = 1;
    return int32_t(n);
}

// The host reads the live-process count and the changed flag from the
// state record; the rows-to-preempt masks beside them are the duty's.
void publish_state() {
    auto* s = reinterpret_cast<volatile uint8_t*>(vrezRuntimeField<uint8_t>(vl::kSchedState));
    if (!s) return;
    *reinterpret_cast<volatile uint32_t*>(s + vl::kSchedLive) = vrez_sched.live_processes;
    *reinterpret_cast<volatile uint32_t*>(s + vl::kSchedChanged) = vrez_sched.changed;
    ZIV_cache_clean(const_cast<uint8_t*>(s), vl::kSchedStateBytes);
}

void state_record_init() {
    auto* s = reinterpret_cast<volatile uint8_t*>(vrezRuntimeField<uint8_t>(vl::kSchedState));
    if (!s) return;
    for (uint32_t i = 0; i < vl::kSchedMagic; ++i) s[i] = 0;
    *reinterpret_cast<volatile uint32_t*>(s + vl::kSchedMagic) = kStateMagic;
    publish_state();
}

void trace_evict(uint32_t aged, uint32_t queue, uint32_t process, uint64_t record) {
    if (vrezTraceEnabled(kTraceScheduler)) vrezTraceEvent(kTraceEvict, 0, aged, queue, process, record);
}

void evict(uint64_t address, uint32_t aged);

}  // namespace

void vrezSchedulerStateInit(bool restart) {
    // The old records are wiped while the table still knows their addresses; the memset below
    // forgets them. The timeslice base is carried over it.
    if (restart)
        for (uint64_t a : vrez_sched.queues)
            if (uint8_t* q = a ? record(a) : nullptr) {
                memset(q, 0, kQueueRecordBytes);
                publish(q);
            }
    uint32_t base = vrez_sched.timeslice_base;
    memset(&vrez_sched, 0, sizeof vrez_sched);
    vrez_sched.timeslice_base = base;
    vrez_sched.queue_free[0] = vrez_sched.queue_free[1] = ~0ull;
    vrez_sched.queue_idle[0] = vrez_sched.queue_idle[1] = ~0ull;
    vrez_sched.process_free = ~0ull;
    vrez_sched.changed = 1;
    state_record_init();
}

// The weight's part of the base, scaled by clusters and split over processes and their weight sum.
// Base 1000, 4 clusters, weight 20, two live processes and a sum of 40 give 20 * 2000 * 8 / 80 =
// 4000. Base times clusters must not exceed 134217, or the 32-bit product wraps. A zero divisor
// gives 0.
uint32_t vrezTimeslice(uint32_t weight, uint32_t weight_sum) {
    uint32_t divisor = vrez_sched.live_processes * weight_sum;
    if (!divisor) return 0;
    uint32_t clusters = vrez.gpu_clusters;
    return weight * ((vrez_sched.timeslice_base * clusters * 32000u) / 64000u) * 8u / divisor;
}

namespace {

// A row of priority 1-3 that binds while its data master runs work of
// other priorities waits behind the rows that are not to be preempted.
void mark_if_outranked(uint32_t data_master, const uint8_t* c, uint32_t row) {
    // Priority 0 rows are never marked for preemption when they bind.
    if ((get<uint32_t>(c, kChanPriority) & 3) == 0 || data_master > 2) return;
    uint64_t lane = vrezLaneWord(data_master, get<uint32_t>(c, kChanSubqueue) & 1);
    if (lane & ~get<uint64_t>(c, kChanPriorityMask))
        vrezPreemptRowsAdd(row < 64 ? 1ull << row : 0, row >= 64 ? 1ull << (row - 64) : 0);
}

}  // namespace

// Returns false when the channel or its queue record can't be reached; the row may already have
// been marked by then.
bool vrezQueueTableAssign(uint32_t data_master, uint64_t channel, uint32_t row) {
    auto* c = static_cast<const uint8_t*>(vrezHostPtr(channel, kChanRecordBytes));
    if (c && row < kChannelRows) mark_if_outranked(data_master, c, row);
    uint64_t address = c ? get<uint64_t>(c, kChanQueueRecord) : 0;
    uint8_t* q = address ? record(address) : nullptr;
    if (!q) return false;
    uint32_t weight_class = c[kChanWeightClass];
    set<uint8_t>(q, kQrPriority, get<uint32_t>(c, kChanPriority) & 3);
    set<uint8_t>(q, kQrWeight, kWeights[weight_class < 5 ? weight_class : 4]);
    uint32_t qi = q[kQrQueue];
    // The index stored in the record counts only if the table slot points back to this record. A
    // zeroed or stale record fails this and gets a new slot.
    if (qi >= kQueueSlots || vrez_sched.queues[qi] != address) {
        int32_t n = take_queue_slot();
        qi = n < 0 ? kNoIndex : uint32_t(n);
        if (n >= 0) {
            mark(vrez_sched.queue_free, qi, false);
            mark(vrez_sched.queue_idle, qi, false);
            vrez_sched.queues[qi] = address;
            set<uint8_t>(q, kQrQueue, uint8_t(qi));
            set<uint8_t>(q, kQrAge, kQueueAgeStart);
            // No process and no rows make the steps below look up the process and add the queue's
            // weight afresh.
            set<uint8_t>(q, kQrProcess, kNoIndex);
            set<uint64_t>(q, kQrRowsLow, 0);
            set<uint64_t>(q, kQrRowsHigh, 0);
        }
    }
    uint32_t pi = q[kQrProcess];
    if (pi >= kProcessSlots) {
        int32_t n = take_process_slot(get<uint32_t>(c, kChanProcess));
        pi = n < 0 ? kNoIndex : uint32_t(n);
        if (n >= 0) {
            set<uint8_t>(q, kQrProcess, uint8_t(pi));
            ++vrez_sched.processes[pi].queues;
        }
    }
    // Finding a process slot can evict slot 63, which may be the one this queue has just taken;
    // the last test catches that.
    if (qi == kNoIndex || pi == kNoIndex || vrez_sched.queues[qi] != address)
        ZIV_abort("Invalid Index in Scheduler State! (queue_table_index %d) (pid_table_index %d)", int(qi), int(pi));
    vrez_process_entry& p = vrez_sched.processes[pi];
    // The weight is added with the first row only. A queue of weight 15 with rows 3 and 70 adds 15
    // once, and vrezQueueRowIdle takes it off when the last row goes.
    if (!has_rows(q)) {
        p.weight_sum = uint16_t(p.weight_sum + q[kQrWeight]);
        set<uint32_t>(q, kQrTimeslice, vrezTimeslice(q[kQrWeight], p.weight_sum));
        mark(vrez_sched.queue_idle, qi, false);
    }
    uint32_t at = row < 64 ? kQrRowsLow : kQrRowsHigh;
    set<uint64_t>(q, at, get<uint64_t>(q, at) | 1ull << (row & 63));
    publish(q);
    publish_state();
    return true;
}

void vrezQueueTableEvict(uint64_t address) { evict(address, 0); }

namespace {
// `aged`: 1 when the queue aged out, 0 when its slot was needed.
void evict(uint64_t address, uint32_t aged) {
    uint8_t* q = record(address);
    if (!q) return;
    uint32_t qi = q[kQrQueue], pi = q[kQrProcess];
    trace_evict(aged, qi, pi, address);
    vrez_sched.changed = 1;
    // The table slot is released only if it still belongs to this record, so a stale index can't
    // free another queue's slot.
    if (qi < kQueueSlots && vrez_sched.queues[qi] == address) {
        vrez_sched.queues[qi] = 0;
        mark(vrez_sched.queue_free, qi, true);
        mark(vrez_sched.queue_idle, qi, true);
    }
    if (pi < kProcessSlots && vrez_sched.processes[pi].in_use) {
        vrez_process_entry& p = vrez_sched.processes[pi];
        // The last queue to leave releases the process entry, which changes the divisor of the
        // remaining timeslices.
        if (p.queues && --p.queues == 0) {
            p = {};
            vrez_sched.process_free |= 1ull << pi;
            --vrez_sched.live_processes;
        }
    }
    memset(q, 0, kQueueRecordBytes);
    // Index 0 is a valid slot, so the zeroed record needs an explicit "none" in both fields.
    q[kQrQueue] = q[kQrProcess] = kNoIndex;
    q[kQrEvicted] = 1;
    publish(q);
    publish_state();
}
}  // namespace

void vrezQueueRowIdle(uint64_t channel, uint32_t row) {
    auto* c = static_cast<const uint8_t*>(vrezHostPtr(channel, kChanRecordBytes));
    uint64_t address = c ? get<uint64_t>(c, kChanQueueRecord) : 0;
    uint8_t* q = address ? record(address) : nullptr;
    if (!q || q[kQrQueue] >= kQueueSlots || vrez_sched.queues[q[kQrQueue]] != address) return;
    uint32_t at = row < 64 ? kQrRowsLow : kQrRowsHigh;
    // Remembering whether rows were present keeps a repeated call for an idle queue from taking
    // its weight off twice.
    bool had = has_rows(q);
    set<uint64_t>(q, at, get<uint64_t>(q, at) & ~(1ull << (row & 63)));
    if (had && !has_rows(q)) {
        mark(vrez_sched.queue_idle, q[kQrQueue], true);
        if (q[kQrProcess] < kProcessSlots) {
            vrez_process_entry& p = vrez_sched.processes[q[kQrProcess]];
            p.weight_sum = uint16_t(p.weight_sum >= q[kQrWeight] ? p.weight_sum - q[kQrWeight] : 0);
        }
    }
    publish(q);
}

void vrezSchedulerAge() {
    for (uint32_t n = 0; n < kQueueSlots; ++n) {
        uint64_t address = vrez_sched.queues[n];
        uint8_t* q = address ? record(address) : nullptr;
        if (!q) continue;
        // Priority 0 queues don't age out, however long they stay idle.
        if (q[kQrPriority] != 0 && !has_rows(q)) {
            if (q[kQrAge]) --q[kQrAge];
            if (!q[kQrAge]) {
                evict(address, 1);
                // The evicted record has been wiped and published already, so the reset below must
                // not touch it.
                continue;
            }
        } else if (vrez_sched.changed && has_rows(q) && q[kQrProcess] < kProcessSlots) {
            set<uint32_t>(q, kQrTimeslice, vrezTimeslice(q[kQrWeight], vrez_sched.processes[q[kQrProcess]].weight_sum));
            q[kQrEvicted] = 0;
        }
        // Starts a new accounting period for each queue that stays; vrezSchedulerDuty adds to this
        // value and compares it with the timeslice.
        set<uint32_t>(q, kQrConsumed, 0);
        publish(q);
    }
}
