// Run loops: every piece of always-on work runs on one. A run loop is a
// kernel workloop and its thread; event sources attached to it run their
// actions there, one at a time, inside the workloop's gate. A thread
// without a run loop of its own is served by "main".
//
// Event sources: plain handler sources, timer sources (a kernel timer whose
// callback signals the source), callouts (the same with delay and period
// given when scheduled), and the pulse registration by which the kernel's
// pulse monitor proves each registered run loop still runs.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ziv/trace.h"
#include "ziv/workloop.h"

class RunLoop {
public:
    // Failure to create the workloop stops the core.
    RunLoop(const char* name, void* stack, size_t stackSize, uint32_t priority);
    // Allocates the object (and the stack when null) and constructs it.
    static RunLoop* create(const char* name, void* stack, size_t stackSize, uint32_t priority);
    static RunLoop* current();
    static RunLoop* main() { return s_main; }
    static void setMain(RunLoop* loop) { s_main = loop; }

    void addEventSource(_ziv_eventsource* source);
    void removeEventSource(_ziv_eventsource* source);
    // Runs workloop passes until the byte at `flag` is non-zero.
    void serveOnce(volatile uint8_t* flag);
    void registerPulse();
    static void suspendPulseMonitor();
    // Ends a suspension: the monitor restarts as at a registration.
    static void lockPulseMonitor();
    // Whether the pulse monitor's check is suspended (for tests and the
    // application service).
    static bool pulseMonitorSuspended();

    _ziv_workloop* workloop() { return &workloop_; }
    _ziv_thread* thread() { return workloop_.thread; }
    const char* name() const { return name_; }

private:
    static void initialiseOnce();

    _ziv_workloop workloop_;
    _ziv_workloop* self_;
    const char* name_;
    static RunLoop* s_main;
};

// The handler form: its action calls handler(argument, source).
struct RunLoopEventSource {
    using Handler = uint32_t (*)(void* argument, RunLoopEventSource* source);
    _ziv_eventsource source;
    Handler handler;
    void* argument;

    static void init(RunLoopEventSource* s, ziv_eventsource_action_t action, void* context);
    static void setHandler(RunLoopEventSource* s, Handler handler, void* argument);
    static void enable(RunLoopEventSource* s) { ZIV_eventsource_set_enabled(&s->source, 1); }
    void signal() { ZIV_eventsource_signal(&source); }
};

struct TimerRunLoopEventSource {
    _ziv_eventsource source;
    _ziv_timer_call timer;
    uint32_t intervalUs;
    uint8_t periodic;

    // Clears it: one-shot, interval 0; the action is set by the caller.
    static void init(TimerRunLoopEventSource* s, ziv_eventsource_action_t action, void* context);
    static void arm(TimerRunLoopEventSource* s);
    static void start(TimerRunLoopEventSource* s);
    static void cancel(TimerRunLoopEventSource* s);
    static void stop(TimerRunLoopEventSource* s);
};

struct Callout {
    _ziv_eventsource source;
    _ziv_timer_call timer;

    static void init(Callout* c, ziv_eventsource_action_t action, void* context);
    // Period 0: once after `delayUs`; otherwise every `periodUs` from now.
    static void schedule(Callout* c, uint64_t delayUs, uint64_t periodUs);
    static void cancel(Callout* c);
    static void markIdle(Callout* c) { ZIV_eventsource_set_enabled(&c->source, 0); }
};

// The monitor the pulse registrations feed (for tests).
_ziv_pulse_monitor* Qel_pulse_monitor();
inline constexpr uint64_t kQelPulsePeriodUs = 100000;
