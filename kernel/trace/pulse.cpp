// Pulse monitor: proves once a period that every monitored workloop still
// runs its actions, and stops the system when one has stalled.
//
// Contract: reset signals every pulse source (each attached to its
// workloop) and arms the monitor's timer; the sources' action only raises
// their pulse flag. The timer callback runs in interrupt context: a source
// whose flag is still clear after a whole period stops the system with
// "No pulse on <workloop>", unless the tolerance callback answers bit 0 for
// that workloop; otherwise the next period starts. Reset and stop are for
// threads or timer callbacks; beat runs on the monitored workloop.
#include "ziv/abort.h"
#include "ziv/lock.h"
#include "ziv/trace.h"

namespace {

constexpr uint32_t kTolerate = 0x1;

// Guards the source lists and the stopped flags against the timer callback.
_ziv_spinlock s_pulse_lock = ZIV_SPINLOCK_INITIALIZER;

ziv_status_t lock_monitors() { return ZIV_spinlock_lock(&s_pulse_lock); }
void unlock_monitors(ziv_status_t token) {
    if (token == ZIV_ST_OK) ZIV_spinlock_unlock(&s_pulse_lock);
}

bool has_pulsed(const _ziv_pulse_source* source) { return __atomic_load_n(&source->pulsed, __ATOMIC_ACQUIRE) != 0; }
void set_pulsed(_ziv_pulse_source* source, uint8_t on) { __atomic_store_n(&source->pulsed, on, __ATOMIC_RELEASE); }
bool is_stopped(const _ziv_pulse_monitor* monitor) { return __atomic_load_n(&monitor->stopped, __ATOMIC_ACQUIRE) != 0; }

bool tolerated(_ziv_pulse_monitor* monitor, _ziv_workloop* workloop) {
    return monitor->tolerance != nullptr && (monitor->tolerance(monitor, workloop) & kTolerate) != 0;
}

// Every stalled source is put to the tolerance callback, so that one
// tolerated stall does not hide another workloop's.
void pulse_check(void* argument) {
    auto* monitor = static_cast<_ziv_pulse_monitor*>(argument);
    if (is_stopped(monitor)) return;
    for (_ziv_pulse_source* source = monitor->sources; source; source = source->next) {
        if (has_pulsed(source)) continue;
        _ziv_workloop* workloop = source->source.workloop;
        if (!tolerated(monitor, workloop)) ZIV_abort("No pulse on %p", static_cast<void*>(workloop));
    }
    _ziv_pulse_reset(monitor);
}

}  // namespace

extern "C" {

ziv_status_t ZIV_pulse_monitor_init(_ziv_pulse_monitor* monitor, uint64_t period_us, ziv_pulse_tolerance_t tolerance) {
    if (monitor == nullptr || period_us == 0) return ZIV_ST_INVALID_PARAMETER;
    monitor->timer = {};
    monitor->timer.callback = pulse_check;
    monitor->timer.argument = monitor;
    monitor->period_us = period_us;
    monitor->tolerance = tolerance;
    monitor->sources = nullptr;
    monitor->stopped = 1;
    return ZIV_ST_OK;
}

void ZIV_pulse_source_init(_ziv_pulse_source* source) {
    ZIV_eventsource_init(&source->source, _ziv_pulse_beat, source);
    source->pulsed = 0;
    source->next = nullptr;
}

ziv_status_t ZIV_pulse_monitor_add(_ziv_pulse_monitor* monitor, _ziv_pulse_source* source) {
    if (monitor == nullptr || source == nullptr) return ZIV_ST_INVALID_PARAMETER;
    ziv_status_t token = lock_monitors();
    _ziv_pulse_source** link = &monitor->sources;
    while (*link && *link != source) link = &(*link)->next;
    bool present = *link != nullptr;
    if (!present) {
        // A source added while the monitor runs counts as pulsed until the next period.
        set_pulsed(source, 1);
        source->next = nullptr;
        *link = source;
    }
    unlock_monitors(token);
    return present ? ZIV_ST_ALREADY_EXISTS : ZIV_ST_OK;
}

// The signals are given without the spinlock: a signal from a thread may
// switch to the workloop at once. Sources are never unlinked, so the walk
// needs no lock. The timer is cancelled first so that a check of the
// period before cannot see the flags half cleared.
void _ziv_pulse_reset(_ziv_pulse_monitor* monitor) {
    ZIV_timer_cancel(&monitor->timer);
    __atomic_store_n(&monitor->stopped, 0, __ATOMIC_RELEASE);
    for (_ziv_pulse_source* source = monitor->sources; source; source = source->next) {
        set_pulsed(source, 0);
        ZIV_eventsource_signal(&source->source);
    }
    ZIV_timer_call_after(&monitor->timer, monitor->period_us);
}

uint32_t _ziv_pulse_beat(void* source) {
    set_pulsed(static_cast<_ziv_pulse_source*>(source), 1);
    return 0;
}

uint32_t _ziv_pulse_monitor_stop(_ziv_pulse_monitor* monitor) {
    ziv_status_t token = lock_monitors();
    uint32_t already = is_stopped(monitor) ? 1 : 0;
    ZIV_timer_cancel(&monitor->timer);
    __atomic_store_n(&monitor->stopped, 1, __ATOMIC_RELEASE);
    unlock_monitors(token);
    return already;
}

}  // extern "C"
