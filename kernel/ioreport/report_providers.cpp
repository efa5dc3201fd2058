// Report providers: callbacks of reporting groups over the kernel's own
// counters. The multi-channel ones take a provider record (group identifier
// and the number n of reported contexts) as their context; channel index
// n-1 is interrupt handling, n-2 the scheduler, n-3 the suspended period,
// smaller indices are thread ids. They run where reporting callbacks run:
// under the report lock, so naming their channel after the thread is
// allowed. An index naming no thread reports zeros.
#include <string.h>

#include "dev/force_wakeup.h"
#include "platform/duty_cycle.h"
#include "time/timebase.h"
#include "startup/image.h"
#include "ziv/heap.h"
#include "ziv/ioreport.h"
#include "ziv/platform.h"
#include "ziv/thread.h"
#include "ziv/trace.h"

namespace {

constexpr uint32_t kRunningHalf = 2;

bool is_thread_index(const _ziv_ioreport_provider* p, uint32_t index) { return index + 3 < p->contexts; }
bool is_interrupt_index(const _ziv_ioreport_provider* p, uint32_t index) { return index + 1 == p->contexts; }

void name_after_thread(const _ziv_ioreport_provider* p, uint32_t index, _ziv_thread* thread) {
    const char* name = nullptr;
    if (ZIV_thread_get_attribute(thread, ZIV_THREAD_ATTR_NAME, &name) != ZIV_ST_OK || name == nullptr) return;
    ZIV_ioreport_set_channel_name(p->identifier, index, name);
}

_ziv_thread* thread_of(const _ziv_ioreport_provider* p, uint32_t index) {
    if (!is_thread_index(p, index)) return nullptr;
    _ziv_thread* thread = _ziv_thread_from_id(index);
    if (thread != nullptr) name_after_thread(p, index, thread);
    return thread;
}

// Start-up leaves the interrupt stack zero-filled; the untouched part at its
// low end is what it never used.
uint64_t unused_interrupt_stack_bytes() {
    uint64_t n = 0;
    uint64_t word = 0;
    while (n + 8 <= ZIV_CONFIG_IRQ_STACK_LEN) {
        memcpy(&word, _ziv_irq_stack_area + n, 8);
        if (word != 0) break;
        n += 8;
    }
    return n;
}

}  // namespace

extern "C" {

uint64_t ZIV_ioreport_running_time(void* provider, uint32_t index, uint64_t* run_count) {
    const auto* p = static_cast<const _ziv_ioreport_provider*>(provider);
    *run_count = 0;
    uint32_t context = ZIV_tracekit_report_context(index, p->contexts);
    if (context == 0xFFFFFFFFu) return 0;
    thread_of(p, index);
    uint64_t microseconds = 0, count = 0;
    if (ZIV_tracekit_read_context(context, kRunningHalf, &microseconds, &count) != ZIV_ST_OK) return 0;
    *run_count = count;
    return microseconds;
}

uint64_t ZIV_ioreport_stack_bytes(void* provider, uint32_t index, uint64_t* allocated) {
    const auto* p = static_cast<const _ziv_ioreport_provider*>(provider);
    *allocated = 0;
    if (is_interrupt_index(p, index)) {
        *allocated = ZIV_CONFIG_IRQ_STACK_LEN;
        return unused_interrupt_stack_bytes();
    }
    _ziv_thread* thread = thread_of(p, index);
    if (thread == nullptr) return 0;
    uint64_t size = 0, unused = 0;
    if (ZIV_thread_get_attribute(thread, ZIV_THREAD_ATTR_STACK_SIZE, &size) != ZIV_ST_OK) return 0;
    if (ZIV_thread_get_attribute(thread, ZIV_THREAD_ATTR_STACK_UNUSED, &unused) != ZIV_ST_OK) return 0;
    *allocated = size;
    return unused;
}

uint64_t ZIV_ioreport_heap_bytes(void*, uint32_t channel) {
    return channel == 0 ? ZIV_heap_free() : channel == 1 ? ZIV_heap_size() : 0;
}

uint64_t ZIV_ioreport_power_counts(void*, uint32_t channel) {
    switch (channel) {
        case 0: return ZIV_power_report_duty_cycle();
        case 1: return ZIV_power_get_sleep_count(0);
        case 2: return ZIV_power_get_wake_count(0);
        default: return 0;
    }
}

uint64_t ZIV_ioreport_busy_idle(void*, uint32_t channel) {
    uint64_t busy = 0, idle = 0;
    ziv_duty_totals(&busy, &idle);
    switch (channel) {
        case 0: return ziv_timebase_ticks_to_us(busy);
        case 1: return ziv_timebase_ticks_to_us(idle);
        case 2: return ZIV_power_get_sleep_count(0);
        case 3: return ZIV_power_get_wake_count(0);
        default: return 0;
    }
}

uint64_t ZIV_ioreport_force_wakeup(void* instance, uint32_t channel) {
    ziv_force_wakeup_times times{};
    ZIV_force_wakeup_times(static_cast<_ziv_force_wakeup*>(instance), &times);
    switch (channel) {
        case 0: return times.off_ticks;
        case 1: return times.on_ticks;
        case 2: return times.assert_count;
        default: return 0;
    }
}

}  // extern "C"
