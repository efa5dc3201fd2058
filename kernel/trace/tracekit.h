// Trace hooks for the scheduler, the interrupt vectors and interrupt
// masking. Each is one call at the point where a context is entered or left;
// the masking hooks test the timing flag inline because they sit on every
// ZIV_disable_interrupts/ZIV_restore_interrupts.
#pragma once
#include <stdint.h>

#include "ziv/trace.h"

extern "C" uint8_t _ziv_tracekit_timing_on;

// Scheduler switch: entered on a requested reschedule, left to the thread
// it chose (or kept).
static inline void ziv_trace_enter_scheduler(void) { _ziv_tracekit_transition_context(ZIV_TRACE_TO_SCHEDULER, 1, 0); }
static inline void ziv_trace_scheduler_outcome(void) { _ziv_tracekit_transition_context(ZIV_TRACE_TO_THREAD, 1, 0); }

// Interrupt entry and the return to the interrupted thread.
static inline void ziv_trace_enter_interrupt(void) { _ziv_tracekit_transition_context(ZIV_TRACE_TO_INTERRUPT, 1, 0); }
static inline void ziv_trace_leave_interrupt(void) { _ziv_tracekit_transition_context(ZIV_TRACE_TO_THREAD, 0, 0); }

// Idle wait of a blocked thread; it waits, and resumes, with interrupts masked.
static inline void ziv_trace_enter_idle(void) { _ziv_tracekit_transition_context(ZIV_TRACE_TO_IDLE, 1, 0); }
static inline void ziv_trace_leave_idle(void) { _ziv_tracekit_transition_context(ZIV_TRACE_TO_THREAD, 0, 1); }

// Platform hibernate (the processor is idle until resume) and resume.
static inline void ziv_trace_enter_hibernation(void) { _ziv_tracekit_transition_context(ZIV_TRACE_TO_IDLE, 1, 0); }
static inline void ziv_trace_leave_hibernation(void) { _ziv_tracekit_transition_context(ZIV_TRACE_TO_THREAD, 0, 0); }

// ZIV_disable_interrupts: `was_enabled` is its answer.
static inline void ziv_trace_interrupts_masked(uint32_t was_enabled) {
    if (was_enabled && __builtin_expect(_ziv_tracekit_timing_on, 0)) _ziv_tracekit_interrupt_timing(1, 0);
}
// ZIV_restore_interrupts, before it unmasks: `state` is its argument.
static inline void ziv_trace_interrupts_restoring(uint32_t state) {
    if (state && __builtin_expect(_ziv_tracekit_timing_on, 0)) _ziv_tracekit_interrupt_timing(0, 1);
}
