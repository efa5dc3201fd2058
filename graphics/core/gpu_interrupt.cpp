// The interrupt thread's service of a GPU interrupt: the status latched and
// acknowledged, the line unmasked again, then the slot interpreter for its
// events and the vertex slot events. A fault leaves the line masked for the
// recovery thread.
#include "graphics/core/events.h"
#include "graphics/core/later.h"
#include "graphics/core/state.h"
#include "graphics/host/host_layout.h"
#include "graphics/host/host_window.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/command_path.h"
#include "graphics/hw/registers.h"
#include "graphics/kick/kick.h"
#include "graphics/kick/live_config.h"
#include "graphics/slots/interpreter.h"
#include "graphics/slots/slots.h"
#include "graphics/slots/vertex_events.h"
#include "ziv/interrupts.h"

namespace {

constexpr uint32_t kGpuLine = 0x10000;
constexpr uint64_t kInterpreterEvents = 0x20c04, kVertexEvents = 0x38, kReportBit = 1ull << 33;
constexpr uint32_t kTraceEnable = 0x2, kTraceEntry = 258, kTraceExit = 259;
constexpr uint32_t kKindVertex = 0, kKindReport = 2, kKindInterpreter = 3;

// The event numbers the interpreter waits on, by companion word: the slot
// bits of a companion land in the accumulator of its status bit.
int32_t accumulator_of(uint32_t status_bit) {
    constexpr uint32_t kNamed[kEventAccumulators] = {2, 3, 4, 5, 10, 11, 17};
    for (uint32_t i = 0; i < kEventAccumulators; ++i)
        if (kNamed[i] == status_bit) return int32_t(i);
    return -1;
}

void acknowledge(const vrez_interrupt_status& s) {
    vrezGpuWrite64(kVrezInterruptAck, s.status);
    for (uint32_t i = 0; i < 7; ++i)
        if (s.companion[i]) vrezGpuWrite32(kVrezCompanionRegisters[i] + 8, s.companion[i]);
}

void latch(const vrez_interrupt_status& s) {
    vrez_interp.latched |= s.status;
    for (uint32_t i = 0; i < 7; ++i) {
        int32_t a = accumulator_of(kVrezCompanionBits[i]);
        if (a >= 0) vrez_interp.accumulators[a] |= s.companion[i];
    }
    vrezVertexEventsLatch(s.companion[4], s.companion[5], s.companion[6]);
}

bool sampler_enabled() {
    volatile uint8_t* e = vrezRuntimeField<uint8_t>(vrez_layout::kSamplerEnable);
    return e && *e;
}

void run_interpreter(uint32_t) {
    if (vrez.fault_latched) return;
    bool locked = sampler_enabled();
    if (locked) ZIV_lock_lock(&vrezRegisterLock);
    vrezRunSlotCommands();
    if (locked) ZIV_lock_unlock(&vrezRegisterLock);
}

void traced(uint32_t kind, uint32_t all_slots);

}  // namespace

vrez_interrupt_status vrezLatchedStatus;

void vrezVDMEventProcess(uint32_t kind, uint32_t all_slots) {
    if (kind == kKindInterpreter) return run_interpreter(0);
    if (kind == kKindReport) {
        vrez_interp.latched &= ~kReportBit;
        return;
    }
    if (kind == kKindVertex) vrezVertexSlotEvents(all_slots != 0);
}

namespace {
void traced(uint32_t kind, uint32_t all_slots) {
    bool on = vrezTraceEnabled(kTraceEnable);
    if (on) vrezTraceEvent(kTraceEntry, 0, kind, 0, 0, 0);
    vrezVDMEventProcess(kind, all_slots);
    if (on) vrezTraceEvent(kTraceExit, 0, kind, 0, 0, 0);
}
}  // namespace

void vrezServiceGPUInterrupt(uint32_t argument, uint32_t*) {
    vrezLaterRecord(kLaterGpuInterrupt, argument);
    vrezRefreshConfig();
    vrez_interrupt_status s = {};
    vrezInterruptStatusRead(&s);
    vrezLatchedStatus.status |= s.status;
    for (uint32_t i = 0; i < 7; ++i) vrezLatchedStatus.companion[i] |= s.companion[i];
    if (s.status & vrezFaultBits()) {
        vrezPostEvent(&vrezRecoveryEvents, bit(kRecoveryFault));
        return;  // the line stays masked until recovery has reset the GPU
    }
    acknowledge(s);
    ZIV_interrupt_enable(kGpuLine);
    latch(s);
    if (s.status & kInterpreterEvents) traced(kKindInterpreter, 0);
    if (s.status & kVertexEvents) traced(kKindVertex, 0);
    if (s.status & kReportBit) traced(kKindReport, 0);
}

// Bits 0 (both vertex slots examined) and 3 (the slot interpreter).
void vrezChannelPassEvent(uint32_t argument, uint32_t*) {
    vrezLaterRecord(kLaterChannelPass, argument);
    // A completion pass first retires what finished and submits what waits.
    if (argument == 3 && !vrez.fault_latched) vrezSchedulingPass();
    traced(argument == 3 ? kKindInterpreter : kKindVertex, argument == 0);
}
