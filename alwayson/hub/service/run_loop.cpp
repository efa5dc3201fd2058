// Run loops and their event sources over the kernel's workloops, timers and
// pulse monitor. The pulse monitor is configured once, by the first run
// loop built; it stays unarmed until the first registration.
#include "alwayson/hub/service/run_loop.h"

#include <stdlib.h>
#include <new>

#include "alwayson/hub/service/hub_log.h"
#include "ziv/abort.h"
#include "ziv/lock.h"
#include "ziv/thread.h"

RunLoop* RunLoop::s_main;

namespace {

constexpr unsigned kMaxRunLoops = 12;

// Workloop to run loop, for current(): the run loops of the image are few.
RunLoop* s_loops[kMaxRunLoops];
unsigned s_loop_count;
uint8_t s_initialised;

_ziv_pulse_monitor s_monitor;
_ziv_lock s_monitor_lock;
// Suspended by the application service only; the kernel's own stopped flag
// also marks the not-yet-armed monitor of start-up.
uint8_t s_suspended;

void remember(RunLoop* loop) {
    if (s_loop_count < kMaxRunLoops) s_loops[s_loop_count++] = loop;
}

void signal_source(void* argument) { ZIV_eventsource_signal(static_cast<_ziv_eventsource*>(argument)); }

uint32_t trampoline(void* context) {
    auto* s = static_cast<RunLoopEventSource*>(context);
    return s->handler ? s->handler(s->argument, s) : 0;
}

// A registration restarts a running monitor with all flags cleared; a
// suspended one stays suspended (nothing in the image restarts it).
void link_pulse_source(_ziv_pulse_source* source) {
    ZIV_lock_lock(&s_monitor_lock);
    if (!s_suspended) _ziv_pulse_monitor_stop(&s_monitor);
    ZIV_pulse_monitor_add(&s_monitor, source);
    if (!s_suspended) _ziv_pulse_reset(&s_monitor);
    ZIV_lock_unlock(&s_monitor_lock);
}

}  // namespace

_ziv_pulse_monitor* Qel_pulse_monitor() { return &s_monitor; }

void RunLoop::initialiseOnce() {
    if (s_initialised) return;
    s_initialised = 1;
    ZIV_pulse_monitor_init(&s_monitor, kQelPulsePeriodUs, nullptr);
    ZIV_lock_init(&s_monitor_lock);
    s_suspended = 0;
}

RunLoop::RunLoop(const char* name, void* stack, size_t stackSize, uint32_t priority) : self_(&workloop_), name_(name) {
    initialiseOnce();
    ziv_status_t status = ZIV_workloop_init(&workloop_, name, stack, stackSize, priority);
    if (status != 0) Qel_assert_fail(__FILE__, __LINE__, status);
    remember(this);
}

// Stacks stay where they are given: this kernel has no guarded stack
// window yet (see docs/alwayson.md).
// A given stack in whole 4 KB pages moves into a guarded window of its
// own (an overflow then faults in the unmapped pages around it); any
// other is used where it is.
RunLoop* RunLoop::create(const char* name, void* stack, size_t stackSize, uint32_t priority) {
    void* memory = malloc(sizeof(RunLoop));
    if (memory == nullptr) Qel_assert_fail_text(__FILE__, __LINE__, "run loop allocation");
    if (stack != nullptr) {
        auto* base = static_cast<uint8_t*>(stack);
        ziv_stack_guard_remap(&base, stackSize);
        stack = base;
    }
    return new (memory) RunLoop(name, stack, stackSize, priority);
}

RunLoop* RunLoop::current() {
    _ziv_workloop* mine = ZIV_workloop_get_current();
    for (unsigned i = 0; mine && i < s_loop_count; ++i)
        if (s_loops[i]->workloop() == mine) return s_loops[i];
    return s_main;
}

void RunLoop::addEventSource(_ziv_eventsource* source) {
    if (source->stats == nullptr) _ziv_eventsource_alloc_stats(source);
    ziv_status_t status = ZIV_workloop_add(&workloop_, source);
    if (status != 0) Qel_assert_fail(__FILE__, __LINE__, status);
}

void RunLoop::removeEventSource(_ziv_eventsource* source) { ZIV_workloop_remove(&workloop_, source); }

void RunLoop::serveOnce(volatile uint8_t* flag) {
    while (*flag == 0) _ziv_workloop_thread(&workloop_);
}

void RunLoop::registerPulse() {
    auto* record = static_cast<_ziv_pulse_source*>(calloc(1, sizeof(_ziv_pulse_source)));
    if (record == nullptr) return;
    ZIV_pulse_source_init(record);
    addEventSource(&record->source);
    link_pulse_source(record);
}

void RunLoop::suspendPulseMonitor() {
    ZIV_lock_lock(&s_monitor_lock);
    s_suspended = 1;
    _ziv_pulse_monitor_stop(&s_monitor);
    ZIV_lock_unlock(&s_monitor_lock);
}

// Ends a suspension as a registration would restart the monitor: every flag
// cleared, every pulse source signalled, the check armed a period ahead.
// (Only taking the lock would leave the watchdog off for good.)
void RunLoop::lockPulseMonitor() {
    ZIV_lock_lock(&s_monitor_lock);
    if (s_suspended) {
        s_suspended = 0;
        if (s_monitor.sources) _ziv_pulse_reset(&s_monitor);
    }
    ZIV_lock_unlock(&s_monitor_lock);
}

bool RunLoop::pulseMonitorSuspended() { return s_suspended != 0; }

void RunLoopEventSource::init(RunLoopEventSource* s, ziv_eventsource_action_t action, void* context) {
    ZIV_eventsource_init(&s->source, action, context);
}

void RunLoopEventSource::setHandler(RunLoopEventSource* s, Handler handler, void* argument) {
    s->handler = handler;
    s->argument = argument;
    ZIV_eventsource_init(&s->source, trampoline, s);
}

void TimerRunLoopEventSource::init(TimerRunLoopEventSource* s, ziv_eventsource_action_t action, void* context) {
    *s = {};
    ZIV_eventsource_init(&s->source, action, context);
    s->timer.callback = signal_source;
    s->timer.argument = &s->source;
}

void TimerRunLoopEventSource::arm(TimerRunLoopEventSource* s) {
    ZIV_eventsource_set_enabled(&s->source, 1);
    if (s->periodic) ZIV_timer_call_every(&s->timer, s->intervalUs);
    else ZIV_timer_call_after(&s->timer, s->intervalUs);
}

void TimerRunLoopEventSource::start(TimerRunLoopEventSource* s) {
    if (s->intervalUs != 0) return arm(s);
    ZIV_eventsource_set_enabled(&s->source, 1);
    ZIV_eventsource_signal(&s->source);
}

void TimerRunLoopEventSource::cancel(TimerRunLoopEventSource* s) {
    __atomic_store_n(&s->source.pending, 0, __ATOMIC_RELEASE);
    ZIV_timer_cancel(&s->timer);
}

void TimerRunLoopEventSource::stop(TimerRunLoopEventSource* s) {
    cancel(s);
    ZIV_eventsource_set_enabled(&s->source, 0);
}

void Callout::init(Callout* c, ziv_eventsource_action_t action, void* context) {
    *c = {};
    ZIV_eventsource_init(&c->source, action, context);
    c->timer.callback = signal_source;
    c->timer.argument = &c->source;
}

void Callout::schedule(Callout* c, uint64_t delayUs, uint64_t periodUs) {
    ZIV_eventsource_set_enabled(&c->source, 1);
    if (periodUs == 0) ZIV_timer_call_after(&c->timer, delayUs);
    else ZIV_timer_call_every(&c->timer, periodUs);
}

void Callout::cancel(Callout* c) {
    ZIV_timer_cancel(&c->timer);
    ZIV_eventsource_set_enabled(&c->source, 0);
}
