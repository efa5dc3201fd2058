/*
 * Turns hang marks, GPU faults and host requests into one recovery sequence. The judgement weighs
 * the marks of the active slots, or the recovery thread records a fault or request and forces the
 * hung state. The recovery then settles on a candidate, publishes it in the control record, pauses
 * four threads, and waits for the host's acknowledgement before it resets the scheduler's tables.
 * A host request skips the report and the power cycle. Once resumed, the interrupt thread sets
 * aside the commands left on slots and settles the events their streams awaited. The candidate and
 * fault status in vrez_recovery link these steps.
 */
#include "graphics/recovery/recovery.h"

#include <string.h>

#include "graphics/channels/channels.h"
#include "graphics/core/events.h"
#include "graphics/core/progress.h"
#include "graphics/core/state.h"
#include "graphics/datamasters/buffers.h"
#include "graphics/datamasters/datamasters.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/host/host_window.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/command_path.h"
#include "graphics/hw/registers.h"
#include "graphics/kick/kick.h"
#include "graphics/kick/live_config.h"
#include "graphics/mmu/context.h"
#include "graphics/slots/interpreter.h"
#include "graphics/slots/slots.h"
#include "graphics/power/power.h"
#include "graphics/stats/stats.h"
#include "graphics/stats/utilization.h"
#include "ziv/abort.h"
#include "ziv/cache.h"
#include "ziv/interrupts.h"

vrez_recovery_state vrez_recovery;

namespace {

namespace vl = vrez_layout;
constexpr uint32_t kGpuLine = 0x10000, kAlarmLine = 0x10008;
constexpr uint32_t kSelect[3] = {0x100e8, 0x100e0, 0x100f0};
constexpr uint32_t kTraceEnable = 0x2;
constexpr uint32_t kStateNormal = 0, kStateSuspect = 1, kStateHung = 2;
// The failing command's identifier: its embedded stamp record's slot.
constexpr uint32_t kIdentifier[4] = {1408, 2220, 1480, 660};
constexpr uint32_t kEventRecovery = 4;
constexpr uint64_t kFaultUnit = 1ull << 34, kFaultMmu = 1ull << 35;
constexpr uint32_t kErrorHang = 1, kErrorMmuFault = 2, kErrorUnitFault = 3;

// Null when the host gave no control record. The accessors below accept that null: get returns
// zero and put does nothing, so callers need no check of their own.
uint8_t* control() {
    if (!vrez_host.recovery) return nullptr;
    return static_cast<uint8_t*>(vrezHostPtr(vrezHostAddressOf(vrez_host.recovery), kRecoveryControlBytes));
}
uint8_t* host_record() {
    if (!vrez_host.request) return nullptr;
    return static_cast<uint8_t*>(vrezHostPtr(vrezHostAddressOf(vrez_host.request), kHostRecoveryBytes));
}
template <typename T>
T get(const uint8_t* p, uint32_t at) {
    T v{};
    if (p) {
        // The host writes these records too, so the cached copy is dropped before each read.
        // Without this a poll could go on seeing an old value.
        ZIV_dcache_invalidate(p + at, sizeof v);
        memcpy(&v, p + at, sizeof v);
    }
    return v;
}
template <typename T>
void put(uint8_t* p, uint32_t at, T v) {
    if (!p) return;
    memcpy(p + at, &v, sizeof v);
    // The host sees the new value only after it has left the cache, so each store is cleaned at
    // once.
    ZIV_cache_clean(p + at, sizeof v);
}
// The state lives only in word 0 of the control record. Without a record it reads as 0 and a hung
// state cannot be stored, so VrezAcceleratorRecover then depends on the judgement's return value.
uint32_t state() { return get<uint32_t>(control(), 0); }
void set_state(uint32_t v) { put<uint32_t>(control(), 0, v); }
void trace(uint32_t code, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0, uint64_t d = 0) {
    if (vrezTraceEnabled(kTraceEnable)) vrezTraceEvent(code, 0, a, b, c, d);
}

bool any_active() {
    for (uint32_t dm = 0; dm < 3; ++dm)
        if (vrezAnySlotActive(dm)) return true;
    return false;
}
bool any_mark() {
    for (uint32_t dm = 0; dm < 3; ++dm)
        for (uint32_t s = 0; s < kSlotsOf[dm]; ++s)
            if (vrez_slots.hang[dm][s]) return true;
    return false;
}

}  // namespace

// The judgement of the marks; true when the GPU is judged hung.
bool vrezRecoveryJudge() {
    vrez_recovery.candidate = {};
    // Hang marks matter only while a slot is active. If either is missing, an earlier suspicion is
    // withdrawn and the verdict is not hung.
    if (!any_active() || !any_mark()) {
        if (state() == kStateSuspect) {
            set_state(kStateNormal);
            // The completion pass is asked for only when suspicion is lifted with the GPU powered
            // and no recovery under way.
            if ((vrez.gpu_power_state & kGpuPowerOn) && !vrez.recovery_in_progress)
                vrezPostEvent(&vrezInterruptEvents, bit(kIntCompletionPass));
        }
        // Work that is queued or in flight with nothing judged hung still gets the background
        // thread posted.
        if (vrezHostQueuesPending() || vrezInFlight(0) || vrezInFlight(1) || vrezInFlight(2))
            vrezPostEvent(&vrezBackgroundEvents, 7);
        return false;
    }
    uint32_t active = 0, first = 0, second = 0, unmarked = 0, older = 0;
    uint64_t latest = vrez_progress.latest;
    for (uint32_t dm = 0; dm < 3; ++dm)
        for (uint32_t s = 0; s < kSlotsOf[dm]; ++s) {
            if (!vrezSlotActive(dm, s)) continue;
            ++active;
            uint32_t mark = vrez_slots.hang[dm][s];
            // The candidate is the first active slot in the order vertex, pixel, compute, whatever
            // its own mark says. A fault decode may replace it later.
            if (!vrez_recovery.candidate.valid) vrez_recovery.candidate = {1, 0, 1, s, dm, 0};
            if (mark == 1) ++first;
            else if (mark == 2) ++second;
            else ++unmarked;
            // A mark set before the latest progress anywhere on the GPU is out of date: something
            // has moved since, so this slot may only be waiting its turn.
            if (mark && vrez_progress.marked_at[dm][s] < latest) ++older;
        }
    vrez_recovery.candidate.active = active;
    // Hung needs every active slot marked, at least one of them twice, and no mark older than the
    // latest progress. With progress at 100, marks 1 and 2 set at 50 and 200 are only suspect; set
    // both at 200 and the GPU is hung.
    bool hung = !unmarked && second && !older;
    set_state(hung ? kStateHung : kStateSuspect);
    if (hung) vrez.recovery_in_progress = 1;
    return hung;
}

namespace {

// The fault decode selects slots through these same registers, so the selection is saved before it
// and put back after it.
void select_registers(uint32_t saved[3], bool restore) {
    for (uint32_t dm = 0; dm < 3; ++dm) {
        if (!restore) {
            saved[dm] = vrezGpuRead32(kSelect[dm]);
            continue;
        }
        // If bit 8 was set it is written back alone, otherwise only the low eight bits return:
        // 0x103 restores as 0x100, and 0x005 as 0x005.
        vrezGpuWrite32(kSelect[dm], (saved[dm] & 0x100) ? 0x100 : saved[dm] & 0xff);
    }
}

void pause_threads() {
    const uint32_t order[] = {kVrezInterrupt, kVrezPower, kVrezBackground, kVrezSampler};
    vrez.sampling_active = 0;
    // All four threads are told to pause before the first wait, so they can wind down side by
    // side. The second loop returns only when each has acknowledged, and from then on the recovery
    // may change the state they share.
    for (uint32_t t : order) vrezPostEvent(vrez_threads[t].word, bit(vrez_threads[t].pause_bit));
    for (uint32_t t : order) ZIV_semaphore_wait(&vrez_threads[t].pause.ack);
}

void resume_threads() {
    const uint32_t order[] = {kVrezSampler, kVrezBackground, kVrezPower, kVrezInterrupt};
    // Threads resume one at a time in the reverse order, the interrupt thread last. Pause and
    // resume share one semaphore per thread, so each post must be matched by exactly one wait.
    for (uint32_t t : order) {
        vrezPostEvent(vrez_threads[t].word, bit(vrez_threads[t].resume_bit));
        ZIV_semaphore_wait(&vrez_threads[t].pause.ack);
    }
}

// The command on a hardware slot and its host record (null when none).
const uint8_t* slot_command(uint32_t dm, uint32_t s, uint32_t* type) {
    const vrez_slot_record& r = vrez_ch.dm[dm].slots[s];
    if (!r.command) return nullptr;
    uint64_t address = r.command->host_address & ~0xfull;
    // The command's size depends on its type, so four bytes are mapped first to read the type and
    // the whole command only after that.
    const auto* head = static_cast<const uint8_t*>(vrezHostPtr(address, 4));
    if (!head) return nullptr;
    memcpy(type, head, 4);
    // Types run from 0 to 3, and a larger one would index past the four entries of kIdentifier.
    if (*type > 3) return nullptr;
    return static_cast<const uint8_t*>(vrezHostPtr(address, kVrezCommandLayouts[*type].bytes));
}

uint32_t identifier_of(const uint8_t* cmd, uint32_t type) { return cmd ? get<uint32_t>(cmd, kIdentifier[type]) : ~0u; }
// The stamp's value is the word just before its slot: for type 0 the slot is at 1408 and the value
// at 1404. A command that cannot be mapped gives 0 here and all ones as its identifier.
uint32_t stamp_value_of(const uint8_t* cmd, uint32_t type) {
    return cmd ? get<uint32_t>(cmd, kIdentifier[type] - 4) : 0;
}
uint32_t process_of(uint32_t dm, uint32_t s) {
    const vrez_slot_record& r = vrez_ch.dm[dm].slots[s];
    return r.command ? vrez_ch.rows[r.row].process : 0;
}

// The affected-commands list: every command in flight, then every command
// on a hardware slot again, the guilty one and those of the failing
// process marked; capped at the room before its header. The slot entries
// counted go to `slots`.
uint32_t fill_affected(uint32_t failing_process, uint32_t* slots) {
    if (!vrez_host.second) return 0;
    uint8_t* list = vrez_host.second + kAffectedList;
    // The room is 0xB4E4 - 0xAC64 = 2176 bytes, or 272 entries of 8 bytes. Clearing all of it
    // leaves bit 0 unset in unused entries, which marks where the list ends.
    memset(list, 0, kAffectedHeader - kAffectedList);
    const vrez_candidate& c = vrez_recovery.candidate;
    uint32_t n = 0;
    // Commands handed to a data master and not on a slot: affected, not guilty.
    for (uint32_t row = 0; row < kChannelRows && n < kAffectedEntries; ++row) {
        if (!vrezRowBound(row)) continue;
        const vrez_channel_row& r = vrez_ch.rows[row];
        // The walk goes from the retire position up to but not including the submit position and
        // wraps at kRingPositions. Equal positions mean an empty ring.
        for (uint8_t p = r.retire; p != r.submit && n < kAffectedEntries; p = (p + 1) % kRingPositions) {
            const vrez_command& cmd_record = r.commands[p];
            if (cmd_record.state != kCmdSubmitted && cmd_record.state != kCmdScheduled) continue;
            uint64_t address = cmd_record.host_address & ~0xfull;
            const auto* head = static_cast<const uint8_t*>(vrezHostPtr(address, 4));
            uint32_t type = head ? get<uint32_t>(head, 0) : ~0u;
            // An address that cannot be mapped was given type ~0 above, so this one test drops it
            // along with unknown types.
            if (type > 3) continue;
            const auto* cmd = static_cast<const uint8_t*>(vrezHostPtr(address, kVrezCommandLayouts[type].bytes));
            uint32_t flags = 1u | (identifier_of(cmd, type) & 0x7f) << 3;
            uint32_t words[2] = {flags, stamp_value_of(cmd, type)};
            memcpy(list + 8 * n++, words, 8);
        }
    }
    for (uint32_t dm = 0; dm < 3; ++dm)
        for (uint32_t s = 0; s < kSlotsOf[dm] && n < kAffectedEntries; ++s) {
            uint32_t type = 0;
            const uint8_t* cmd = slot_command(dm, s, &type);
            if (!cmd) continue;
            // A unit fault names a data master but no slot, so every command on that data master's
            // slots counts as guilty. With a slot known, only that slot does.
            bool guilty = c.valid && c.data_master == dm && (!c.has_slot || c.slot == s);
            bool same = process_of(dm, s) == failing_process;
            // Bit 0 marks the entry used, bit 1 guilty, bit 2 the failing process, and bits 3 to 9
            // hold the low seven bits of the identifier. Identifier 7 on the guilty slot gives
            // 0x3F; on a slot of another process it gives 0x39.
            uint32_t flags = 1u | (guilty ? 2u : 0) | (same ? 4u : 0) | (identifier_of(cmd, type) & 0x7f) << 3;
            uint32_t words[2] = {flags, stamp_value_of(cmd, type)};
            memcpy(list + 8 * n++, words, 8);
            ++*slots;
        }
    ZIV_cache_clean(list, kAffectedHeader - kAffectedList);
    return n;
}

// Header byte 20: bit 0 a fault (not a hang), bits 1-3 the error class.
uint32_t error_byte() {
    uint64_t f = vrez_recovery.fault_status;
    // A translation fault takes precedence over a unit fault when both bits are set. The byte is 5
    // for a translation fault, 7 for a unit fault and 2 for a hang.
    uint32_t error_class = (f & kFaultMmu) ? kErrorMmuFault : (f & kFaultUnit) ? kErrorUnitFault : kErrorHang;
    return (f ? 1u : 0u) | error_class << 1;
}

// Header word 24: per data master d (bits 8d to 8d+2) a slot active, a
// hang mark, and the candidate's data master.
uint32_t state_flags() {
    const vrez_candidate& c = vrez_recovery.candidate;
    uint32_t flags = 0;
    for (uint32_t dm = 0; dm < 3; ++dm) {
        bool marked = false;
        for (uint32_t s = 0; s < kSlotsOf[dm]; ++s) marked |= vrez_slots.hang[dm][s] != 0;
        uint32_t bits =
            (vrezAnySlotActive(dm) ? 1u : 0) | (marked ? 2u : 0) | (c.valid && c.data_master == dm ? 4u : 0);
        // A compute slot that is active and marked, with the candidate on compute, gives 7 << 16 =
        // 0x70000.
        flags |= bits << (8 * dm);
    }
    return flags;
}

void notify(uint64_t sequence_before) {
    const vrez_candidate& c = vrez_recovery.candidate;
    // These defaults stand when the candidate names no slot: the report then carries an identifier
    // of all ones and process 0.
    uint32_t failing = ~0u, process = 0;
    if (c.valid && c.has_slot) {
        uint32_t type = 0;
        const uint8_t* cmd = slot_command(c.data_master, c.slot, &type);
        failing = identifier_of(cmd, type);
        process = process_of(c.data_master, c.slot);
    }
    vrez_recovery.last_failing = failing;
    uint32_t slots = 0;
    vrez_recovery.last_affected = fill_affected(process, &slots);
    if (vrez_host.second) {
        uint8_t* h = vrez_host.second + kAffectedHeader;
        // The fault decode builds its candidate with an active count of 0, so the number of slot
        // entries just listed takes its place. For a hang the larger of the two counts is
        // reported.
        uint32_t header[7] = {0, c.active > slots ? c.active : slots, 0, process, 0, error_byte(), state_flags()};
        memcpy(h, header, sizeof header);
        ZIV_cache_clean(h, sizeof header);
    }
    vrezStatsAdd(7, 0, process);
    // The record holds the kind at byte 0, the sequence number at 4 and the failing identifier at
    // 12. It is appended last, after the list and header are cleaned from the cache, so a host
    // that reacts to the event finds both complete.
    uint8_t record[56] = {};
    uint32_t kind = kEventRecovery;
    memcpy(record, &kind, 4);
    memcpy(record + 4, &sequence_before, 8);
    memcpy(record + 12, &failing, 4);
    vrezEventRingAppend(record);
}

void handshake(bool host_requested) {
    uint8_t* h = host_record();
    if (!h) return;
    put<uint32_t>(h, kHrHostCopy, host_requested);
    put<uint32_t>(h, kHrActive, 1);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    // The active word is written before the sequence number moves, with a fence between, so a host
    // that sees the new number also sees that recovery is active. The wait that follows starts
    // only after both.
    put<uint64_t>(h, kHrSequence, get<uint64_t>(h, kHrSequence) + 1);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    // No time-out: the host's acknowledgement ends the wait.
    while (!get<uint32_t>(h, kHrAck)) {
        vrezHALSecureCacheFlush();
        vrezSpin();
    }
    // The acknowledgement is consumed here. Left set, it would end the next recovery's wait before
    // the host had answered.
    put<uint32_t>(h, kHrAck, 0);
    put<uint32_t>(h, kHrActive, 0);
}

void reset_after_fault() {
    // All of this runs while the other threads are paused. The scheduler tables, configuration and
    // slot limit words are renewed while the GPU is down, and the progress check gets a new
    // starting time once power is back.
    vrezGpuPowerDown(0, true);
    vrezPowerDutyRecordClear();
    vrez.recovery_in_progress = 0;
    vrezSchedulerResetTables();
    vrezRefreshConfig();
    vrezSlotLimitWordsReset();
    vrezGpuPowerUp(true);
    vrezProgressPoweredUp(vrezTicks());
    set_state(kStateNormal);
    vrezSlotTablesReset();
    vrezPostEvent(&vrezBackgroundEvents, 7);
    vrezUtilizationEndIdle();
}

}  // namespace

void VrezAcceleratorRecover() {
    // A fault or host request has already stored the hung state and passes straight through.
    // Otherwise the marks are judged again here, and the recovery is dropped if they no longer
    // show a hang.
    if (state() != kStateHung && !vrezRecoveryJudge()) return;
    uint8_t* rc = control();
    // Read once and kept, because the request word is cleared further down while the later steps
    // still depend on the answer.
    bool host_requested = rc && get<uint32_t>(rc, 4) != 0;
    ++vrez_recovery.recoveries;
    put<uint32_t>(rc, kRcRecoveries, get<uint32_t>(rc, kRcRecoveries) + 1);
    for (uint32_t dm = 0; dm < 3; ++dm)
        for (uint32_t s = 0; s < kSlotsOf[dm]; ++s)
            if (vrez_slots.hang[dm][s]) {
                // The break makes this count once per data master and recovery, however many of
                // its slots are marked.
                put<uint32_t>(rc, kRcPerDataMaster + 4 * dm, get<uint32_t>(rc, kRcPerDataMaster + 4 * dm) + 1);
                break;
            }
    // Scales ticks by 125/3, and the added 1 rounds to the nearest whole number: 1 tick gives 126
    // / 3 = 42 and 24 ticks give 3001 / 3 = 1000.
    put<uint64_t>(rc, kRcTime, (vrezNow() * 125 + 1) / 3);
    vrezLogHookDetach();
    ZIV_interrupt_disable(kGpuLine);
    ZIV_interrupt_disable(kAlarmLine);
    put<uint32_t>(rc, kRcHostCopy, host_requested);
    bool powered = vrez.gpu_power_state & kGpuPowerOn;
    uint32_t selects[3] = {};
    if (powered) select_registers(selects, false);
    vrezFaultDecode(vrez_recovery.fault_status);
    if (powered) select_registers(selects, true);
    const vrez_candidate& c = vrez_recovery.candidate;
    put<uint32_t>(rc, kRcValid, c.valid);
    put<uint32_t>(rc, kRcContext, c.context);
    put<uint32_t>(rc, kRcHasSlot, c.has_slot);
    put<uint32_t>(rc, kRcSlot, c.slot);
    put<uint32_t>(rc, kRcDataMaster, c.data_master);
    put<uint32_t>(rc, kRcActive, c.active);
    pause_threads();
    for (uint32_t s = 0; s < kSlotsOf[0]; ++s)
        if (vrezSlotActive(0, s)) vrezParameterBufferClearMemory(s);
    if (host_requested) {
        vrez_hold counters(vrezCounterLock);
        memset(vrezSlotAccounting, 0, sizeof vrezSlotAccounting);
    }
    // Recovery bits posted up to this point are dropped, as the recovery now under way covers
    // them.
    __atomic_store_n(&vrezRecoveryEvents, 0u, __ATOMIC_SEQ_CST);
    if (powered && !vrez_recovery.not_implemented_logged) {
        vrez_recovery.not_implemented_logged = 1;
        vrezFirmwareLog("%s is NOT Implemented for %s", "VrezHALWaitForIdle", "Moxa");
    }
    uint8_t* h = host_record();
    if (host_requested) {
        ZIV_dcache_clean_invalidate_whole();
    } else {
        // The report carries the sequence number from before the hand-shake raises it, so this
        // call has to come first.
        notify(get<uint64_t>(h, kHrSequence));
    }
    handshake(host_requested);
    vrezPowerEnergyRebaseline();
    if (host_requested) {
        vrezSchedulerResetTables();
        vrezSlotLimitWordsReset();
        memset(vrezParameterBufferTable, 0, sizeof vrezParameterBufferTable);
        if (rc) put<uint32_t>(rc, 4, 0);  // the host's request is served
    } else {
        reset_after_fault();
    }
    resume_threads();
    vrezLogHookAttach();
    // These are cleared only after the threads have resumed. The interrupt thread's clean-up tests
    // fault_latched to decide whether a completion pass is wanted, so an earlier clear would
    // change its choice.
    vrez_recovery.fault_status = 0;
    vrez.fault_latched = 0;
    vrez.recovery_in_progress = 0;
    if (!host_requested) vrezGpuInterruptsEnable();
    else {
        ZIV_interrupt_enable(kGpuLine);
        ZIV_interrupt_enable(kAlarmLine);
    }
    vrezPostEvent(&vrezBackgroundEvents, bit(0));
}

void vrezRecoveryThreadEvent(uint32_t which) {
    uint8_t* rc = control();
    if (which == kRecoveryFault) {
        vrez_interrupt_status s = vrezLatchedStatus;
        vrezInterruptStatusRead(&s);
        // A fault the callback and the service both reported is recovered once.
        if (!(s.status & vrezFaultBits())) return;
        set_state(kStateHung);
        vrez.fault_latched = 1;
        vrez.recovery_in_progress = 1;
        vrez_recovery.fault_status = s.status & vrezFaultBits();
        trace(275, 1, state());
    } else {
        // Without a host request the state is left as it is, and VrezAcceleratorRecover judges the
        // marks itself. A request forces the hung state, so the recovery runs even when no slot is
        // marked.
        bool requested = rc && get<uint32_t>(rc, 4);
        trace(275, 2, requested, state(), vrezInFlight(0) | vrezInFlight(1) | vrezInFlight(2));
        if (requested) {
            set_state(kStateHung);
            vrez.fault_latched = 1;
            vrez.recovery_in_progress = 1;
        }
    }
    VrezAcceleratorRecover();
    trace(276);
}

namespace {

// The event a reset slot's stream waited for. A set-aside command runs
// again from its start and waits for its own event, so its old stream
// ends and a stale event of the slot goes; a stream with no command to
// set aside gets the event as arrived and runs on to its end.
void pending_event(uint32_t dm, uint32_t slot, bool set_aside) {
    vrez_stream_slot& st = vrezStreams[dm][slot];
    if (!st.started || !st.awaited) return;
    // A negative index means the awaited event has no accumulator, and the stream is then left as
    // it was.
    int32_t a = vrezEventAccumulator(st.awaited);
    if (a < 0) return;
    if (set_aside) {
        vrez_interp.accumulators[a] &= ~(1u << slot);
        st.started = 0;
        st.awaited = 0;
        return;
    }
    // The bit belongs to this slot alone, so slot 1 sets 0x2. The latched word is shared by all
    // slots and holds the event itself.
    vrez_interp.accumulators[a] |= 1u << slot;
    vrez_interp.latched |= st.awaited;
}

// Buffers the hardware still held pages of read their positions back
// before their next use.
void mark_resync() {
    for (uint32_t i = 0; i < vrez_pb::kSlots; ++i) {
        uint8_t* b = vrezParameterBufferTable[i];
        if (!b) continue;
        // Equal read and write positions mean there is nothing to read back, so only buffers whose
        // positions differ are marked.
        if (get<uint32_t>(b, vrez_pb::kReadPosition) == get<uint32_t>(b, vrez_pb::kWritePosition)) continue;
        put<uint32_t>(b, vrez_pb::kResync, 1);
        trace(290, i);
    }
}

}  // namespace

void vrezInterruptPostRecovery() {
    vrez_interrupt_status& s = vrezLatchedStatus;
    // Everything latched before the pause is acknowledged along with all fault bits, and the latch
    // is then emptied so that no old status is serviced after the reset.
    vrezGpuWrite64(kVrezInterruptAck, s.status | vrezFaultBits());
    for (uint32_t i = 0; i < 7; ++i)
        if (s.companion[i]) vrezGpuWrite32(kVrezCompanionRegisters[i] + 8, s.companion[i]);
    s = {};
    bool reset = false;
    for (uint32_t dm = 0; dm < 3; ++dm)
        for (uint32_t slot = 0; slot < kSlotsOf[dm]; ++slot) {
            // A vertex slot counts only when it has a command. On the other data masters an active
            // slot without a command is included, since its stream may still wait for an event.
            bool active = dm == 0 ? vrez_ch.dm[0].slots[slot].command != nullptr
                                  : vrezSlotActive(dm, slot) || vrez_ch.dm[dm].slots[slot].command;
            if (!active) continue;
            if (dm == 0) {
                // In the first two sub-states the slot's parameter buffer choice is dropped. Idle,
                // handed over and growing need nothing more, and any other value aborts rather
                // than going on from an unknown state.
                uint32_t sub = vrez_slots.state[0][slot];
                if (sub == kVertexDecide || sub == kVertexWithPixel)
                    vrezParameterBufferCurrent[slot] = vrez_pb::kNoSlot;
                else if (sub != kVertexIdle && sub != kVertexHandedOver && sub != kVertexGrowing)
                    ZIV_abort("Unexpected TA sub-state found in Interrupt Post recovery: %u", sub);
                vrezSlotStateSet(0, slot, kVertexIdle);
            }
            // Taken before the command is retired, so that pending_event is told what the slot
            // held at the reset, whatever the retirement does to the slot record.
            bool set_aside = vrez_ch.dm[dm].slots[slot].command != nullptr;
            if (set_aside) {
                trace(292, dm, slot);
                vrezRetireCommand(dm, slot, 2);  // set aside: it runs again from its start
            }
            trace(285, dm, slot);
            pending_event(dm, slot, set_aside);
            vrezSlotStateSet(dm, slot, 0);
            reset = true;
        }
    mark_resync();
    // After a latched fault no completion pass is posted, even if slots were reset. Without one, a
    // single reset slot is enough to ask for it.
    if (reset && !vrez.fault_latched) vrezPostEvent(&vrezInterruptEvents, bit(kIntCompletionPass));
}
