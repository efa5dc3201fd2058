// The firmware log: six channels of 256 lines, each channel with one writer
// (its thread; channel 5 only from exception or interrupt context), so no
// lock. A full channel drops the line and only consumes its serial, which
// shows the host the gap.
#include <stdarg.h>
#include <stdio.h>

#include "graphics/core/events.h"
#include "graphics/host/host_window.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"
#include "ziv/interrupts.h"
#include "ziv/mbi.h"
#include "ziv/thread.h"

namespace vl = vrez_layout;

uint32_t vrezLogDropped;

namespace {

constexpr uint32_t kSlotKind = 2, kTextKind = 3;
constexpr uint32_t kExceptionChannel = 5;

struct log_rings {
    volatile vl::RingControl* control;
    volatile vl::LogSlot* slots;
    vl::LogText* texts;
    volatile uint32_t* slot_counters;
    volatile uint32_t* serials;
};

bool rings(log_rings* r) {
    constexpr uint64_t kLines = uint64_t(vl::kLogChannels) * vl::kRingEntries;
    r->control = static_cast<vl::RingControl*>(
        vrezRuntimePointer(vl::kLogControls, vl::kLogChannels * sizeof(vl::RingControl), alignof(vl::RingControl)));
    r->slots =
        static_cast<vl::LogSlot*>(vrezRuntimePointer(vl::kLogSlots, kLines * vl::kLogSlotBytes, alignof(vl::LogSlot)));
    r->texts = static_cast<vl::LogText*>(vrezRuntimePointer(vl::kLogTexts, kLines * vl::kLogTextBytes));
    r->slot_counters = vrezRuntimeField<uint32_t>(vl::kLogSlotCounters);
    r->serials = vrezRuntimeField<uint32_t>(vl::kLogSerials);
    return r->control && r->slots && r->texts && r->serials;
}

}  // namespace

uint32_t vrezLogChannel() {
    if (!ZIV_arch_in_thread_context()) return kExceptionChannel;
    _ziv_thread* self = _ziv_thread_get_current_thread_pointer();
    if (self == vrezInterruptThreadHandle) return 0;
    if (self == vrezSamplerThreadHandle) return 2;
    if (self == vrezPowerThreadHandle) return 3;
    if (self == vrezRecoveryThread) return 4;
    return 1;
}

void vrezDoorbell() { ZIV_mbi_endpoint_send_msg(vl::kMsgEndpoint, vl::kDoorbell, 0); }

namespace {
// While recovery holds the log's send hook, lines queue in the rings and
// one doorbell tells the host of them once it is back.
volatile uint32_t s_hook_detached, s_queued;
}  // namespace

void vrezLogHookDetach() { s_hook_detached = 1; }

void vrezLogHookAttach() {
    s_hook_detached = 0;
    if (__atomic_exchange_n(&s_queued, 0u, __ATOMIC_SEQ_CST)) vrezDoorbell();
}

void vrezFirmwareLog(const char* format, ...) {
    log_rings r;
    if (!rings(&r)) return;
    uint32_t c = vrezLogChannel();
    volatile vl::RingControl& control = r.control[c];
    uint32_t n = control.write & 0xFF;
    if (((n + 1) & 0xFF) == (control.read & 0xFF)) {
        r.serials[c] = r.serials[c] + 1;
        ++vrezLogDropped;
        return;
    }
    uint32_t slot = r.slot_counters[c] & 0xFF;
    volatile vl::LogSlot& s = r.slots[c * vl::kRingEntries + n];
    s.kind = kSlotKind;
    s.sub_index = 0;
    s.slot = slot;
    r.slot_counters[c] = r.slot_counters[c] + 1;
    vl::LogText& t = r.texts[c * vl::kRingEntries + slot];
    t.kind = kTextKind;
    t.serial = r.serials[c];
    r.serials[c] = r.serials[c] + 1;
    t.timestamp = vrezHostTime(vrezTicks());
    va_list args;
    va_start(args, format);
    vsnprintf(t.text, sizeof t.text, format, args);
    va_end(args);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    control.write = (n + 1) & 0xFF;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    if (s_hook_detached) __atomic_fetch_add(&s_queued, 1u, __ATOMIC_SEQ_CST);
    else vrezDoorbell();
}
