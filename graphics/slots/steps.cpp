// The data masters' start and end steps of a slot stream, and the stream
// commands around them (timestamps, traces, parameter-buffer slots, the
// sampler kick, render registers, register save and restore). Every record
// a command names is reached through the host window; register lists stay
// inside the GPU window.
#include <string.h>

#include "graphics/channels/channels.h"
#include "graphics/core/events.h"
#include "graphics/core/state.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/host/host_window.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/command_path.h"
#include "graphics/hw/registers.h"
#include "graphics/mmu/context.h"
#include "graphics/render/units.h"
#include "graphics/sampler/sampler.h"
#include "graphics/sched/sched.h"
#include "graphics/slots/interpreter.h"
#include "graphics/slots/steps.h"
#include "graphics/stats/utilization.h"
#include "graphics/host/fields.h"

vrez_step_state vrez_steps;

namespace {

using vrez_fields::get;
using vrez_fields::put;

constexpr uint32_t kTraceWork = 0x1, kTraceSampler = 0x40;
constexpr uint32_t kSaveRestoreLimit = 256;  // pairs one command may name
constexpr uint64_t kFlushWaitTicks = 30;

void trace(uint32_t code, uint64_t a = 0, uint64_t b = 0) {
    // The trace mask is tested first, so with work tracing off nothing is written.
    if (vrezTraceEnabled(kTraceWork)) vrezTraceEvent(code, 0, a, b, 0, 0);
}

// A record the command names, `bytes` long, or null (refused and logged).
uint8_t* record(vrez_cursor& c, uint32_t bytes) {
    uint64_t address = c.take<uint64_t>();
    // The address has already been consumed, so the cursor stands past the field on a null result
    // too. A zero address is a plain "no record": it is neither counted nor logged.
    if (!c.ok || !address) return nullptr;
    auto* p = static_cast<uint8_t*>(vrezHostPtr(address, bytes));
    if (!p) {
        ++vrez_steps.refused;
        vrezFirmwareLog("slot stream: record %llx outside host memory", (unsigned long long)address);
        return nullptr;
    }
    ZIV_dcache_invalidate(p, bytes);
    return p;
}

// The vertex data master's 2-bit rotation counter of a context group.
void rotate(uint32_t group, int32_t step) {
    // Masking the group to 0-15 keeps the shift at 30 or less. For group 3 the shift is 6; a
    // counter of 3 stepped by 1 wraps to 0, and a counter of 0 stepped by -1 becomes 3, without
    // touching the neighbouring groups.
    uint32_t shift = 2 * (group & 15);
    uint32_t v = ((vrez_steps.rotation >> shift) + uint32_t(step)) & 3;
    vrez_steps.rotation = (vrez_steps.rotation & ~(3u << shift)) | v << shift;
}

// The slot's finish event latched as if it had arrived (an already started
// or continued work: the following wait finds it at once).
void latch_vertex_finish(uint32_t slot) {
    // Both the status bit and the slot's own bit in accumulator 0 are set, since one names the
    // kind of event and the other the slot it belongs to.
    vrez_interp.latched |= 1ull << 2;
    vrez_interp.accumulators[0] |= 1u << slot;
}

// A slot stopped by preemption: its command is set aside and runs again
// from its start when the scheduler picks it.
bool preempted(const vrez_stream_slot& s) {
    if (!(vrez_preempt.stopping[s.data_master] & (1u << s.slot))) return false;
    vrezRetireCommand(s.data_master, s.slot, 2);
    return true;
}

void timestamps_start(vrez_stream_slot& s) {
    // The start time and the busy snapshot are taken under one hold of the counter lock, so they
    // form a matching pair.
    vrez_hold counters(vrezCounterLock);
    s.time_start = vrezNow();
    vrezSlotBusySnapshot(s.data_master, 1u << s.slot);
}

uint32_t vertex_start(vrez_cursor& c, vrez_stream_slot& s) {
    uint32_t flags = c.take<uint32_t>();
    uint8_t* work = record(c, kWorkRecordBytes);
    uint8_t* context = record(c, kContextRecordBytes);
    uint8_t* render = record(c, kRenderSaveBytes);
    uint32_t u32s[kVertexWords];
    uint64_t u64s[kVertexDoubles];
    for (uint32_t& v : u32s) v = c.take<uint32_t>();
    for (uint64_t& v : u64s) v = c.take<uint64_t>();
    // The used size counts the command word too: 4 + 4 + 24 + 48 + 240 = 320, which leaves 60
    // reserved bytes to skip. All fields are consumed before the first test, so the early
    // kStepNext returns below also leave the cursor on the next command.
    c.skip(kVertexStartBytes - kVertexStartUsed);
    // Only the work record is required; the context and render records may be null.
    if (!c.ok || !work) return kStreamEnded;
    // Work already marked started must not be programmed twice. Its finish is latched instead, or
    // the stream's following wait would have nothing to find.
    if (get<uint32_t>(work, kWorkStarted)) {
        trace(287, s.slot);
        latch_vertex_finish(s.slot);
        return kStepNext;
    }
    // A continuation starts nothing on the hardware: it marks the work started and lets the wait
    // pass, leaving registers, rotation and timestamps alone.
    if (flags & kVertexContinuation) {
        put<uint32_t>(work, kWorkStarted, 1);
        latch_vertex_finish(s.slot);
        return kStepNext;
    }
    rotate(get<uint32_t>(work, kWorkGroup), 1);
    // The 12 words go to 0x16800 through 0x1682c, and the 30 doubles to 0x16a00 through 0x16ae8.
    for (uint32_t i = 0; i < kVertexWords; ++i) vrezGpuWrite32(kVertexWordRegisters + 4 * i, u32s[i]);
    for (uint32_t i = 0; i < kVertexDoubles; ++i) vrezGpuWrite64(kVertexDoubleRegisters + 8 * i, u64s[i]);
    timestamps_start(s);
    // Saved state is loaded only when both records are there. Otherwise the context register is
    // zeroed, and a context given alone has its progress word reset.
    if (context && render) {
        vrezVertexStartRegisters(context, render);
    } else {
        vrezGpuWrite64(0x10248, 0);
        if (context) put<uint32_t>(context, kContextProgress, 0);
    }
    put<uint32_t>(work, kWorkStarted, 1);
    trace(0, s.slot);
    // The control write comes last because it starts the work: the registers must be loaded and
    // the started word set by then. The value depends on the context alone, so 5 is also written
    // when the render record is null.
    vrezGpuWrite32(kVertexControl, context ? 5 : 1);
    return kStepNext;
}

void close_timestamps(vrez_stream_slot& s) {
    s.time_end = vrezNow();
    uint64_t* span[2] = {&s.time_start, &s.time_end};
    // No host addresses are passed here; the timestamp command is the one that supplies them.
    VrezHALCommandBufferTimestampEnd(0, s.data_master, s.slot, span, nullptr);
}

uint32_t vertex_end(vrez_cursor& c, vrez_stream_slot& s) {
    c.take<uint32_t>();  // skip offset: the paths that set the command aside end the stream instead
    uint8_t* work = record(c, kWorkRecordBytes);
    uint8_t* render = record(c, kRenderSaveBytes);
    c.skip(kVertexEndBytes - kVertexEndUsed);
    if (!c.ok || !work) return kStreamEnded;
    // The state is read before the slot is set idle, because the branches below still choose by
    // how the work stopped.
    uint32_t sub = vrez_slots.state[0][s.slot];
    uint32_t group = get<uint32_t>(work, kWorkGroup);
    vrezSlotStateSet(0, s.slot, kVertexIdle);
    // Preemption is tested before the other outcomes, so a preempted slot neither marks its work
    // complete nor closes its timestamps. The rotation step made at the start is taken back.
    if (preempted(s)) {
        rotate(group, -1);
        return kStreamEnded;
    }
    // Handed-over work is completed without reading the status register or saving any state.
    if (sub == kVertexHandedOver) {
        rotate(group, -1);
        put<uint32_t>(work, kWorkComplete, 1);
        trace(286, s.slot);
        return kStepNext;
    }
    if (sub == kVertexGrowing) {
        put<uint32_t>(work, kWorkResult, 0);
        vrezRetireCommand(0, s.slot, 1);
        return kStreamEnded;  // set aside: it runs again from its start
    }
    uint32_t status = vrezGpuRead32(kVertexStatus);
    if ((status & kVertexStore) && render) vrezVertexEndRegisters(render);
    rotate(group, -1);
    // The mask keeps the low 22 bits, so the recorded progress is at most 4194303.
    put<uint32_t>(work, kWorkProgress, vrezGpuRead32(0x16920) & 0x3fffff);
    close_timestamps(s);
    if (status & kVertexPartial) {
        vrezRetireCommand(0, s.slot, 1);
        return kStreamEnded;
    }
    // The work goes on in the data master's next kick, from here.
    ++vrez_steps.continuations;
    // The reserved bytes were skipped above, so this position is the command after the vertex end.
    // Masking the slot keeps the index within the two entries.
    vrez_steps.continue_at[s.slot & 1] = c.at;
    vrezPostEvent(&vrezBackgroundEvents, bit(0));
    put<uint32_t>(work, kWorkComplete, 1);
    trace(286, s.slot);
    return kStepNext;
}

uint32_t pixel_start(uint32_t type, vrez_cursor& c, vrez_stream_slot& s) {
    uint8_t* render = record(c, kRenderSaveBytes);
    if (!c.ok) return kStreamEnded;
    // Timing begins even when the command names no render record; only the register load depends
    // on one. Types 35 and 37 differ here just in the trace code.
    timestamps_start(s);
    if (render) vrezPixelStartRegisters(render);
    trace(type == 35 ? 287 : 4, s.slot);
    return kStepNext;
}

uint32_t pixel_end(vrez_cursor& c, vrez_stream_slot& s) {
    uint8_t* render = record(c, kRenderSaveBytes);
    if (!c.ok) return kStreamEnded;
    // This test must precede the register save: a preempted render leaves its save record
    // untouched and not marked complete.
    if (preempted(s)) return kStreamEnded;
    trace(5, s.slot);
    close_timestamps(s);
    trace(47, s.slot);
    if (render) vrezPixelEndRegisters(render);
    trace(6, s.slot);
    trace(288, s.slot);
    trace(286, s.slot);
    return kStepNext;
}

uint32_t compute_step(uint32_t type, vrez_cursor& c, vrez_stream_slot& s) {
    // The start does not use the record, but reading it moves the cursor past the field. Unlike
    // vertex work, a null record does not end the stream.
    uint8_t* work = record(c, kWorkRecordBytes);
    if (!c.ok) return kStreamEnded;
    if (type == 40) {
        timestamps_start(s);
        trace(22, 1, s.slot);
        trace(7, s.slot);
        return kStepNext;
    }
    if (preempted(s)) return kStreamEnded;
    close_timestamps(s);
    if (work) vrezComputeEnd(work);
    trace(8, s.slot);
    trace(286, s.slot);
    return kStepNext;
}

uint32_t timestamp(uint32_t word, vrez_cursor& c, vrez_stream_slot& s) {
    uint64_t start_ns = c.take<uint64_t>(), end_ns = c.take<uint64_t>();
    uint32_t argument = c.take<uint32_t>();
    // The command word, two addresses and the argument make 24 bytes, so the other 24 are skipped.
    c.skip(kTimestampBytes - 24);
    if (!c.ok) return kStreamEnded;
    // Bit 31 chooses the start form, which ignores the two addresses. The end form pairs the
    // current time with the start time kept in the slot.
    if (word & (1u << 31)) {
        timestamps_start(s);
        return kStepNext;
    }
    s.time_end = vrezNow();
    uint64_t* span[2] = {&s.time_start, &s.time_end};
    uint64_t* ns[2] = {vrezHostRecord<uint64_t>(start_ns), vrezHostRecord<uint64_t>(end_ns)};
    VrezHALCommandBufferTimestampEnd(argument, s.data_master, s.slot, span, ns);
    return kStepNext;
}

uint32_t trace_command(uint32_t word, vrez_cursor& c) {
    uint64_t a[4];
    for (uint64_t& v : a) v = c.take<uint64_t>();
    if (!c.ok) return kStreamEnded;
    // The event code is the word's upper half, and its bits 8-12 also choose the trace category.
    // An upper half of 0x0220 gives code 544 under mask 1 << 2.
    if (vrezTraceEnabled(1u << ((word >> 24) & 31))) vrezTraceEvent(word >> 16, 0, a[0], a[1], a[2], a[3]);
    return kStepNext;
}

// Binds a parameter buffer to one of a group's two hardware slots; an
// unbinding waits a little for the hardware's flush and forces it after.
uint32_t parameter_buffer_slot(uint32_t word) {
    uint32_t buffer = (word >> 17) & 0xff, which = (word >> 25) & 1, group = (word >> 26) & 15;
    // The group field can hold up to 15 but only three groups exist, so the check has to come
    // before the table is indexed: group 2 with `which` 1 is entry 5, the last. A refused command
    // has no payload to skip, and the stream goes on.
    if (group >= kPbGroups || buffer > vrez_pb::kNoSlot) {
        ++vrez_steps.refused;
        vrezFirmwareLog("slot stream: parameter-buffer slot %u of group %u refused", buffer, group);
        return kStepNext;
    }
    uint32_t& current = vrezParameterBufferCurrent[2 * group + which];
    // Bit 30 only reports the current binding in the trace and changes nothing.
    if (word & (1u << 30)) {
        trace(290, group, current);
        return kStepNext;
    }
    // The hardware is stopped only when a bound entry is being unbound; binding another buffer
    // over it just replaces the entry.
    if (buffer == vrez_pb::kNoSlot && current != vrez_pb::kNoSlot) {
        vrezGpuWrite32(kPbStopRegister, current << 8 | 1);
        uint64_t deadline = vrezTicks() + kFlushWaitTicks;
        // The wait ends when bit 0 of the stopped register is set, when a fault is latched, or
        // past the deadline. Only the last forces the flush, and the entry is replaced in all
        // three cases.
        while (!(vrezGpuRead32(kPbStoppedRegister) & 1) && !vrez.fault_latched)
            if (vrezTicks() > deadline) {
                vrezGpuWrite32(kPbForceFlush, kPbForceValue);
                break;
            }
    }
    current = buffer;
    return kStepNext;
}

uint32_t sampler_kick(uint32_t word, vrez_stream_slot& s) {
    bool stop = word & (1u << 31);
    // The mask is read once, so the events before and after the sampler call are either both
    // written or both left out.
    bool traced = vrezTraceEnabled(kTraceSampler);
    if (traced) vrezTraceEvent(stop ? 1536 : 1552, 0, s.data_master, s.slot, 0, 0);
    if (stop) vrezHALPerfCtrSourceSamplerStop(0, 0);
    else vrezHALPerfCtrSourceSamplerKickStart(0, 0, s.data_master, s.slot, 0, 0, nullptr);
    if (traced) vrezTraceEvent(stop ? 1537 : 1553, 0, s.data_master, s.slot, 0, 0);
    return kStepNext;
}

uint32_t render_registers(uint32_t word, vrez_cursor& c) {
    uint8_t* render = record(c, kRenderRecordBytes);
    if (!c.ok) return kStreamEnded;
    if (!render) return kStepNext;
    // Bit 31 programs the registers from the record. Without it the render is counted and its
    // restart word cleared, the word that vrezReleaseKeptCommand sets to 1 when a kept render is
    // to run again.
    if (word & (1u << 31)) {
        vrezProgramRenderRegisters(render);
    } else {
        ++vrez_steps.renders;
        put<uint32_t>(render, kRenderRestart, 0);
    }
    return kStepNext;
}

uint32_t save_restore(uint32_t word, vrez_cursor& c) {
    // Bit 6 is the direction and the bits above it the count: 0x1e0 asks for three registers to be
    // saved.
    uint32_t n = word >> 7;
    bool save = word & (1u << 6);
    // The count field is 25 bits wide, so it is bounded before the loop. The pairs have not been
    // read at this point, and the stream ends rather than take them for commands.
    if (n > kSaveRestoreLimit) {
        ++vrez_steps.refused;
        vrezFirmwareLog("slot stream: save/restore of %u registers refused", n);
        return kStreamEnded;
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t address = c.take<uint64_t>();
        uint32_t reg = c.take<uint32_t>();
        c.take<uint32_t>();
        if (!c.ok) return kStreamEnded;
        auto* p = static_cast<uint64_t*>(vrezStreamMemory(address, 8));
        // The pair is already consumed, so a refused one is passed over and the rest are still
        // handled.
        if (!p || !vrezStreamRegisterOk(reg, 8)) continue;
        if (save) {
            *p = vrezGpuRead64(reg);
            // Cleaning writes the saved value out of the processor cache to the shared memory.
            ZIV_cache_clean(p, 8);
        } else {
            // Invalidating first makes the load below read memory, not an old cached copy.
            ZIV_dcache_invalidate(p, 8);
            vrezGpuWrite64(reg, *p);
        }
    }
    return kStepNext;
}

}  // namespace

void vrezVertexStartRegisters(uint8_t* context, uint8_t* render) {
    // The mask clears the low seven bits, so 0x12345 is written as 0x12300; the render address
    // below loses only its low two.
    vrezGpuWrite64(0x10248, get<uint64_t>(context, kContextAddress) & ~0x7full);
    vrezGpuWrite32(0x16918, get<uint32_t>(context, kContextFirst));
    vrezGpuWrite64(0x16958, get<uint64_t>(render, kRenderSavedA));
    vrezGpuWrite64(0x16950, get<uint64_t>(render, kRenderSavedB));
    vrezGpuWrite64(0x16880, get<uint64_t>(render, kRenderAddress) & ~3ull);
    trace(18, 1);
}

void vrezVertexEndRegisters(uint8_t* render) {
    trace(18, 0);
    // These are the two registers the vertex start loads, so a later start with this record takes
    // up the saved values. The complete word is set after both.
    put<uint64_t>(render, kRenderSavedA, vrezGpuRead64(0x16958));
    put<uint64_t>(render, kRenderSavedB, vrezGpuRead64(0x16950));
    put<uint32_t>(render, kRenderComplete, 1);
}

void vrezPixelStartRegisters(uint8_t* render) {
    trace(20, 1);
    vrezGpuWrite64(0x16900, get<uint64_t>(render, kRenderSavedA));
    vrezGpuWrite64(0x168d0, get<uint64_t>(render, kRenderSavedB));
    // The go bit is added to the register's current value to keep its other bits, and only after
    // both saved values are loaded.
    vrezGpuWrite32(kPixelGo, vrezGpuRead32(kPixelGo) | kPixelGoBit);
}

void vrezPixelEndRegisters(uint8_t* render) {
    trace(23);
    trace(20, 0);
    // The values are read from 0x16908 and 0x168d8, not from the registers the pixel start writes,
    // 0x16900 and 0x168d0.
    put<uint64_t>(render, kRenderSavedA, vrezGpuRead64(0x16908));
    put<uint64_t>(render, kRenderSavedB, vrezGpuRead64(0x168d8));
    put<uint32_t>(render, kRenderComplete, 1);
}

void vrezComputeEnd(uint8_t* work) {
    trace(22, 0);
    put<uint32_t>(work, kWorkComplete, 1);
}

uint32_t vrezDataMasterStep(uint32_t type, uint32_t word, vrez_cursor& c, vrez_stream_slot& s) {
    // Types 26 and 30 carry everything in the command word and leave the cursor alone; the others
    // read their payload through it. An unknown type ends the stream, since its length is not
    // known and the next command could not be found.
    switch (type) {
        case 24: return timestamp(word, c, s);
        case 25: return trace_command(word, c);
        case 26: return parameter_buffer_slot(word);
        case 30: return sampler_kick(word, s);
        case 31: return render_registers(word, c);
        case 32: return save_restore(word, c);
        case 33: return vertex_start(c, s);
        case 34: return vertex_end(c, s);
        case 35:
        case 37: return pixel_start(type, c, s);
        case 36:
        case 38: return pixel_end(c, s);
        case 40:
        case 41: return compute_step(type, c, s);
        default: return kStreamEnded;
    }
}
