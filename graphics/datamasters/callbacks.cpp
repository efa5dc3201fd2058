/*
 * Takes the commands of the three data masters (0 vertex, 1 pixel, 2 compute) from submission to
 * retirement, through callbacks installed in the channel table. Submit checks a command against
 * its type's layout, counts it in flight and may reprogram the arbiter; may-schedule can hold or
 * repeat it. Retire works in phases, per command, per channel and per pass, with an accumulator
 * carrying totals between them. The in-flight counts live in the runtime region and in the host's
 * channel records and move together, so retire must take off exactly what submit added.
 */
#include <string.h>

#include "graphics/channels/channels_detail.h"
#include "graphics/datamasters/buffers.h"
#include "graphics/datamasters/datamasters.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/host/host_layout.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"
#include "graphics/power/power.h"
#include "graphics/sched/sched.h"
#include "graphics/stats/stamps.h"
#include "graphics/stats/stats.h"
#include "graphics/stats/utilization.h"
#include "ziv/abort.h"

using namespace vrez_channels_detail;
namespace vl = vrez_layout;

vrez_dm_counters vrez_dmc;
// Latest tag per context, indexed by the low six bits of the context id: submit writes it,
// vrezFaultScan copies it when that context faults.
uint8_t vrezContextTags[64];

// Indexed by command type; types 1 and 2 both belong to data master 1. A zero among the last three
// columns means the type has no such field, which the code tests before reading.
const vrez_command_layout kVrezCommandLayouts[4] = {
    {1504, 0, 0, 1388, 0, 0, 0},
    {2312, 1, 1, 2200, 2232, 2268, 2308},
    {1608, 1, 1, 1460, 0, 1560, 1604},
    {728, 2, 2, 640, 672, 680, 720},
};

namespace {

constexpr uint32_t kPowerTransitionBits = 0x78;  // 8, 16, 32, 64
constexpr uint32_t kTraceWork = 0x1, kTraceScheduler = 0x20;
constexpr uint32_t kEventAttention = 8;

uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// A runtime field that is not available reads as zero, so the counts built on it look empty.
template <typename T>
T region(uint32_t at) {
    T v{};
    if (volatile T* f = vrezRuntimeField<T>(at)) memcpy(&v, const_cast<T*>(f), sizeof v);
    return v;
}
template <typename T>
void set_region(uint32_t at, T v) {
    if (volatile T* f = vrezRuntimeField<T>(at)) {
        memcpy(const_cast<T*>(f), &v, sizeof v);
        ZIV_cache_clean(const_cast<T*>(f), sizeof v);
    }
}

// A lane word holds four 16-bit counts, one per priority. Compute has two such words, 8 bytes
// apart, chosen by the subqueue's low bit; the other two data masters ignore the subqueue.
uint32_t lane_offset(uint32_t dm, uint32_t subqueue) {
    return dm == 0 ? vl::kLaneVertex : dm == 1 ? vl::kLanePixel : vl::kLaneCompute + 8 * (subqueue & 1);
}

// The command's type from its host record, or ~0 outside host memory.
uint32_t type_of(uint64_t address) {
    const uint8_t* p = host_fresh(address, 4);
    return p ? get<uint32_t>(p, kHostCmdType) : ~0u;
}

// During a power transition work is let in only while a vertex slot is occupied. submit() then
// still turns the vertex side away, so the exception serves pixel and compute work.
bool power_gate() {
    if (!vrezPowerSubmitAllowed()) return false;
    if (!(vrez.gpu_power_state & kPowerTransitionBits)) return true;
    return vrezVertexSlotOccupied();
}

// Moves the counts by n together: the data master's total, its priority lane, the channel's own
// and, for a channel with a weight class, the flagged total. Submit passes 1, retire_channel the
// negated number retired. Compute subqueue 1 at priority 3 lands at kLaneCompute + 8 + 6.
void count_in(uint32_t dm, const uint8_t* chan, uint64_t channel, int32_t n) {
    uint32_t priority = get<uint32_t>(chan, kChanPriority) & 3;
    uint32_t subqueue = get<uint32_t>(chan, kChanSubqueue) & 1;
    set_region<uint32_t>(vl::kInFlight + 4 * dm, region<uint32_t>(vl::kInFlight + 4 * dm) + uint32_t(n));
    uint32_t lane = lane_offset(dm, subqueue) + 2 * priority;
    uint16_t held = region<uint16_t>(lane);
    // A lane of 2 asked to give up 3 would wrap to 65535 and look busy, so this aborts instead.
    if (n < 0 && held < uint32_t(-n))
        ZIV_abort("Underflow of perpriority_inflight_commands[%d] = 0x%x num_commands 0x%x", int(priority),
                  unsigned(held), unsigned(-n));
    set_region<uint16_t>(lane, uint16_t(held + n));
    uint8_t* c = host_fresh(channel, kChanFullBytes);
    if (c) put<uint32_t>(c, kChanInFlight, get<uint32_t>(c, kChanInFlight) + uint32_t(n));
    if (c && c[kChanWeightClass])
        set_region<uint32_t>(vl::kFlaggedInFlight + 4 * dm,
                             region<uint32_t>(vl::kFlaggedInFlight + 4 * dm) + uint32_t(n));
}

// Returns 0 when power or recovery forbids submission, and 1 both for a command counted in and for
// one passed over as malformed.
uint32_t submit(uint32_t dm, vrez_channel_row& row, vrez_command& command, uint64_t address) {
    if (!power_gate()) return 0;
    // The vertex side takes nothing at all during a power transition.
    if (dm == 0 && (vrez.gpu_power_state & kPowerTransitionBits)) return 0;
    uint32_t type = type_of(address);
    if (type > 3 || kVrezCommandLayouts[type].data_master != dm) return 1;
    const vrez_command_layout& l = kVrezCommandLayouts[type];
    uint8_t* cmd = host_fresh(address, l.bytes);
    uint8_t* chan = host_fresh(row.channel, kChanFullBytes);
    if (!cmd || !chan) {
        ++vrez_dmc.refused;
        vrezFirmwareLog("data master %u: command %llx or its channel outside host memory", dm,
                        (unsigned long long)address);
        return 1;
    }
    if (dm == 0) vrezVertexBufferSubmit(command, cmd);
    vrezPendingListInsert(get<uint64_t>(chan, kChanCompletionList), get<uint64_t>(cmd, kHostCmdCompletion));
    uint64_t stream = get<uint64_t>(cmd, kHostCmdStream);
    uint32_t stream_bytes = get<uint32_t>(cmd, kHostCmdStreamBytes);
    if (void* s = vrezHostPtr(stream, stream_bytes ? stream_bytes : 4)) ZIV_cache_clean_invalidate(s, stream_bytes);
    // Asked before count_in, so the foreground answer covers the work ahead of this command and
    // not the command itself.
    vrezPowerTrackForeground(get<uint32_t>(chan, kChanPriority) & 3, vrezForegroundInFlight());
    vrezUtilizationIdleEnd(dm);
    uint32_t context = get<uint32_t>(cmd, kHostCmdContext) & 63;
    if (l.context_tag) vrezContextTags[context] = cmd[l.context_tag];
    // Capped at 255; may_schedule counts it down, so 3 here gives three kept runs and then a
    // normal one.
    if (type == 1) command.kept_runs = min_u32(get<uint32_t>(cmd, kRenderKeptRuns), kKeptRunsLimit);
    if (type == 2) command.slot_flag = 1;
    if (type == 3) command.slot_flag = cmd[kComputeSlotFlag];
    uint32_t priority = get<uint32_t>(chan, kChanPriority) & 3;
    uint32_t subqueue = get<uint32_t>(chan, kChanSubqueue) & 1;
    // Read before count_in adds this command: an empty lane must still look empty below. Lower
    // numbers are higher priorities, so priority 1 arriving on a lane holding just priority 2
    // reprograms the arbiter, while another priority 2 does not.
    uint64_t lane = vrezLaneWord(dm, subqueue);
    count_in(dm, chan, row.channel, 1);
    // The arbiter learns of a first or higher-priority command at once.
    if (vrezArbitrationOn() && (!lane || priority < vrezHighestPriority(lane))) {
        uint64_t lanes[kArbiterGroups];
        vrezArbiterLanes(lanes);
        vrezArbiterProgram(lanes);
    }
    bool enable = dm == 2 || get<uint32_t>(chan, kChanMode) != 1;
    vrezPreemptForPriority(enable, dm, priority, chan[kChanWeightClass]);
    return 1;
}

template <uint32_t Dm>
uint32_t submit_dm(vrez_channel_row& row, vrez_command& command, uint64_t address) {
    return submit(Dm, row, command, address);
}

// The vertex side's buffers decide; a full render with kept runs left runs
// without leaving its position (released by its vertex work's hand-over).
template <uint32_t Dm>
uint32_t may_schedule(vrez_channel_row&, vrez_command& command) {
    uint64_t address = command.host_address & ~0xfull;
    if (Dm == 0 && type_of(address) == 0) {
        uint8_t* cmd = host_fresh(address, kVrezCommandLayouts[0].bytes);
        return cmd ? vrezVertexBufferMaySchedule(command, cmd) : kScheduleNow;
    }
    if (Dm == 1 && command.kept_runs) {
        --command.kept_runs;
        return kScheduleKeep;
    }
    return kScheduleNow;
}

template <uint32_t Dm>
void idle_start() {
    if (!vrezInFlight(Dm)) vrezUtilizationIdleStart(Dm);
}

void send_attention(const uint8_t* stamp) {
    uint8_t record[56] = {};
    uint32_t kind = kEventAttention, one = 1;
    memcpy(record, &kind, 4);
    memcpy(record + 8, &one, 4);
    memcpy(record + 12, stamp + kStampRecordSlot, 4);
    memcpy(record + 16, stamp + kStampRecordValue, 4);
    vrezEventRingAppend(record);
}

// A full render that asks for the host's attention stops its channel once.
bool attention(uint8_t* cmd, uint8_t* chan, const vrez_command_layout& l) {
    if (!get<uint32_t>(cmd, kRenderEventCount) || !get<uint32_t>(cmd, kRenderAttention) ||
        get<uint32_t>(cmd, kRenderReported))
        return false;
    // Marked as the channel stops, so when the stop is lifted and the same render comes round
    // again it retires instead of asking twice.
    put<uint32_t>(cmd, kRenderReported, 1);
    put<uint32_t>(chan, kChanStopped, 1);
    ++vrez_dmc.attention;
    send_attention(cmd + l.stamp_record);
    if (vrezTraceEnabled(kTraceWork)) vrezTraceEvent(45, 0, 0, 0, 0, 0);
    return true;
}

// The command's embedded stamp record taken into its completion record.
void register_stamp(uint8_t* cmd, uint64_t address, const vrez_command_layout& l) {
    uint8_t* cr = host_fresh(get<uint64_t>(cmd, kHostCmdCompletion), kCompletionRecordBytes);
    if (!cr) {
        ++vrez_dmc.refused;
        vrezFirmwareLog("command %llx: completion record outside host memory", (unsigned long long)address);
        return;
    }
    const uint8_t* s = cmd + l.stamp_record;
    // Each kind has four pointer slots and a mask of those filled. Kind 1 with index 2 stores the
    // record's host address at kCrPointers + kCrKindStride + 16 and sets the mask bit of value 4.
    uint32_t index = get<uint32_t>(s, kStampRecordIndex) & 3;
    uint32_t kind = l.stamp_kind;
    put<uint64_t>(cr, kCrPointers + kind * kCrKindStride + 8 * index, address + l.stamp_record);
    put<uint32_t>(cr, kCrMask + kind * kCrKindStride, get<uint32_t>(cr, kCrMask + kind * kCrKindStride) | 1u << index);
    put<uint32_t>(cr, kCrContext, get<uint32_t>(cmd, kHostCmdContext) & 63);
    put<uint32_t>(cr, kCrRetired, get<uint32_t>(cr, kCrRetired) + 1);
    put<uint32_t>(cr, kCrProgress + 4 * kind, get<uint32_t>(cr, kCrProgress + 4 * kind) + 1);
    put<uint32_t>(cr, kCrDone, get<uint32_t>(cr, kCrDone) | get<uint32_t>(s, kStampRecordDone));
    if (vrezTraceEnabled(kTraceWork))
        vrezTraceEvent(266, l.data_master, get<uint64_t>(cmd, kHostCmdCompletion), get<uint32_t>(s, kStampRecordValue),
                       0, 0);
}

// What the host reads again after a retire leaves the data cache: the
// command, a render's control stream and a full render's page record.
void retired_out_of_cache(uint32_t type, uint8_t* cmd, const vrez_command_layout& l) {
    if (type == 1 || type == 2) {
        uint32_t bytes = get<uint32_t>(cmd, kHostCmdStreamBytes);
        if (void* s = vrezHostPtr(get<uint64_t>(cmd, kHostCmdStream), bytes ? bytes : 4))
            ZIV_cache_clean_invalidate(s, bytes);
    }
    if (type == 1)
        if (void* p = vrezHostPtr(get<uint64_t>(cmd, kRenderPages), kPageRecordBytes))
            ZIV_cache_clean_invalidate(p, kPageRecordBytes);
    ZIV_cache_clean_invalidate(cmd, l.bytes);
}

// Returns 0 to leave the command unretired and 1 to move on. The type and host-memory checks match
// those in submit(), so a command passed over there for its type is not counted off here.
uint32_t retire_command(uint32_t dm, vrez_retire_accumulator& a, vrez_channel_row& row, uint64_t address,
                        vrez_command& c) {
    if (!a.first_seen) {
        if (!vrezInFlight(dm)) vrezUtilizationIdleStart(dm);
        a.first_seen = 1;
    }
    a.last_position = c.host_index;  // the host ring's index of the command
    uint32_t type = type_of(address);
    if (type > 3 || kVrezCommandLayouts[type].data_master != dm) return 1;
    const vrez_command_layout& l = kVrezCommandLayouts[type];
    uint8_t* cmd = host_fresh(address, l.bytes);
    uint8_t* chan = host_fresh(row.channel, kChanFullBytes);
    if (!cmd || !chan) {
        ++vrez_dmc.refused;
        return 1;
    }
    bool stops = type == 1 || type == 3;
    // A stopped channel holds back full renders and compute commands; types 0 and 2 still retire.
    if (stops && get<uint32_t>(chan, kChanStopped)) {
        if (vrezTraceEnabled(kTraceWork)) vrezTraceEvent(27, dm, 0, 0, 0, 0);
        return 0;
    }
    if (type == 1 && attention(cmd, chan, l)) return 0;
    if (l.trace_tag) a.trace_tag = get<uint32_t>(cmd, l.trace_tag);
    // The host's retired counts are of full renders and compute commands.
    if (type != 2) ++vrez_dmc.retired[dm];
    if (type != 0 && type != 2) vrezRetiredCountSet(dm, vrez_dmc.retired[dm]);
    register_stamp(cmd, address, l);
    if (type == 1) {
        a.parameter_buffer = vrezRenderBufferUsage(cmd);
        a.event_count += get<uint32_t>(cmd, kRenderEventCount);
    }
    if (l.work_units) a.work_units += get<uint32_t>(cmd, l.work_units);
    ++a.retired;
    retired_out_of_cache(type, cmd, l);
    return 1;
}

// Only this channel's priorities left in flight: the rows of the highest
// of them may run again.
void release_preempted_rows(uint32_t dm, uint64_t lane, uint32_t priority) {
    uint32_t q = vrezHighestPriority(lane);
    if (vrezTraceEnabled(kTraceScheduler)) vrezTraceEvent(1312, dm, lane, priority, q, 0);
    vrezPreemptRowsClearPriority(q);
}

// After a channel's commands: counted off, completed position, stamps.
void retire_channel(uint32_t dm, vrez_retire_accumulator& a, vrez_channel_row& row) {
    if (!a.retired) return;
    uint8_t* chan = host_fresh(row.channel, kChanFullBytes);
    if (chan) {
        uint32_t priority = get<uint32_t>(chan, kChanPriority) & 3;
        uint64_t mask = get<uint64_t>(chan, kChanPriorityMask);
        if (dm == 2) vrezArbiterRetireUsage(2);
        // The channel's retired commands come off at once. The busy word, the lane and the arbiter
        // test below depend on the lowered counts, so this stays ahead of them.
        count_in(dm, chan, row.channel, -int32_t(a.retired));
        if (!get<uint32_t>(chan, kChanInFlight) && !get<uint32_t>(chan, kChanPending))
            put<uint32_t>(chan, kChanBusy, 0);
        uint64_t lane = vrezLaneWord(dm, get<uint32_t>(chan, kChanSubqueue) & 1);
        // True when the lane still has work and all of it falls under the channel's mask. With a
        // mask of bits 16-31, a lane of 0x30000 passes and 0x100030000 does not, as priority 2
        // still has a command.
        if ((lane & mask) && !(lane & ~mask)) release_preempted_rows(dm, lane, priority);
        if (dm == 1) {
            if (a.parameter_buffer) vrezRenderBufferRetired(a.parameter_buffer);
            vrezArbiterRetireUsage(1);
        }
        // Reprograms when the lane has emptied or its best remaining priority is below this
        // channel's: the last priority 0 command leaving priority 2 behind does, one leaving more
        // priority 0 work does not.
        if (vrezArbitrationOn() && (!lane || priority < vrezHighestPriority(lane))) {
            uint64_t lanes[kArbiterGroups];
            vrezArbiterLanes(lanes);
            vrezArbiterProgram(lanes);
        }
        uint32_t size = get<uint32_t>(chan, kChanRingSize);
        // The completed position is the index after the last command, wrapped: 63 in a ring of 64
        // gives 0. With a ring size of zero the modulo is skipped and the plain index stored.
        uint32_t done = a.last_position + 1;
        put<uint32_t>(chan, kChanCompleted, size ? done % size : done);
        if (!get<uint32_t>(chan, kChanInFlight) && !get<uint32_t>(chan, kChanBusy))
            ZIV_cache_clean_invalidate(chan, kChanFullBytes);
        vrezWriteCompletionStamps(get<uint64_t>(chan, kChanCompletionList), a.trace_tag);
    }
    uint32_t events = a.event_count;
    // Clears the totals for the next channel; the event count alone survives, as phase 2 reports
    // it for the whole pass.
    a = {};
    a.event_count = events;
}

// Phase 0 brings one command, phase 1 closes a channel, and phase 2 ends the pass, where just the
// pixel side has something to report.
template <uint32_t Dm>
uint32_t retire_dm(void* pass, vrez_channel_row* row, uint64_t address, uint32_t phase, vrez_command* command) {
    auto& a = *static_cast<vrez_retire_accumulator*>(pass);
    // The vertex side scans for each finished command, the others in every phase.
    if (Dm != 0 || phase == 0) {
        vrez_hold registers(vrezRegisterLock);
        vrezFaultScan();
    }
    if (phase == 0) return row && command ? retire_command(Dm, a, *row, address, *command) : 1;
    if (phase == 1 && row) retire_channel(Dm, a, *row);
    if (phase == 2 && Dm == 1 && a.event_count) {
        vrezStatsAdd(5, a.event_count);
        a.event_count = 0;
    }
    return 1;
}

}  // namespace

uint32_t vrezInFlight(uint32_t dm) { return dm < kDataMasters ? region<uint32_t>(vl::kInFlight + 4 * dm) : 0; }
uint64_t vrezLaneWord(uint32_t dm, uint32_t subqueue) { return region<uint64_t>(lane_offset(dm, subqueue)); }

bool vrezForegroundInFlight() {
    // Work at priority 3 alone is background: a lane of 0x0005000000000000, five such commands,
    // misses this mask. Flagged channels count as foreground at any priority.
    constexpr uint64_t kForegroundLanes = 0xFFFFFFFFFFFFull;  // priorities 0-2
    for (uint32_t dm = 0; dm < kDataMasters; ++dm) {
        if (region<uint32_t>(vl::kFlaggedInFlight + 4 * dm)) return true;
        for (uint32_t sub = 0; sub < (dm == 2 ? 2u : 1u); ++sub)
            if (vrezLaneWord(dm, sub) & kForegroundLanes) return true;
    }
    return false;
}

// A query with side effects: with state 1 it also removes the hang marks of idle data masters.
// Removing one posts the hang event to the recovery thread, and submission stays refused until the
// state itself is zero, which background_pause's resume half brings about.
uint32_t vrezPowerSubmitAllowed() {
    vrez_layout::RecoveryControl* r = vrez_host.recovery;
    uint32_t state = r ? static_cast<volatile uint32_t&>(r->state) : 0;
    bool marks = false, cleared = false;
    for (uint32_t dm = 0; dm < kDataMasters; ++dm) {
        bool idle = !vrezAnySlotActive(dm);
        for (uint32_t s = 0; s < kSlotsOf[dm]; ++s) {
            if (!vrez_slots.hang[dm][s]) continue;
            // A suspect GPU whose marked data master went idle: the mark goes.
            if (state == 1 && idle) {
                vrezHangStateSet(dm, s, 0);
                cleared = true;
            } else {
                marks = true;
            }
        }
    }
    if (cleared) vrezPostEvent(&vrezRecoveryEvents, bit(kRecoveryHang));
    return state == 0 && !marks;
}

void vrezFaultScan() {
    for (uint32_t k = 0; k < vrez.gpu_clusters; ++k) {
        // The status is read at the same address for each cluster, so this write and the read must
        // stay together; retire_dm holds the register lock over the scan.
        vrezGpuWrite32(0x17000, k * 0x10000);
        uint32_t status = vrezGpuRead32(0x17638);
        if (!(status & 1)) continue;
        // Bits 17-22 hold the context: 0x000A0001 has bit 0 set and gives context 5.
        uint32_t c = (status >> 17) & 63;
        // Copied before the pending bit is set, so a reader that sees the bit finds a tag that
        // later submits no longer change.
        vrezReportedTags[c] = vrezContextTags[c];
        __atomic_fetch_or(&vrezPendingContexts, 1ull << c, __ATOMIC_SEQ_CST);
        vrezGpuWrite32(0x17608, 3);
    }
}

void vrezDataMasterCallbacksInstall() {
    vrez_ch.dm[0].callbacks = {submit_dm<0>, may_schedule<0>, idle_start<0>, retire_dm<0>};
    vrez_ch.dm[1].callbacks = {submit_dm<1>, may_schedule<1>, idle_start<1>, retire_dm<1>};
    vrez_ch.dm[2].callbacks = {submit_dm<2>, may_schedule<2>, idle_start<2>, retire_dm<2>};
}
