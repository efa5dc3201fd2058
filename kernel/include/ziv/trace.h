// Trace kit: which execution context owns the processor and for how long,
// an optional trace buffer of 32-bit words recording every context switch and
// interrupt-mask change, and the pulse monitor that stops the system when a
// monitored workloop has stalled. Times are timebase ticks unless a name
// says microseconds.
#pragma once
#include <stdint.h>

#include "ziv/status.h"
#include "ziv/timer.h"
#include "ziv/workloop.h"

#ifdef __cplusplus
extern "C" {
#endif

// Context identifiers (8-bit in trace records); threads use their thread id.
#define ZIV_TRACE_CONTEXT_IDLE 252u
#define ZIV_TRACE_CONTEXT_SUSPENDED 253u  // accounting suspended; also the start-up context
#define ZIV_TRACE_CONTEXT_INTERRUPT 254u
#define ZIV_TRACE_CONTEXT_SCHEDULER 255u
#define ZIV_TRACE_CONTEXT_CURRENT 257u  // whichever context runs now

// Transition kinds of _ziv_tracekit_transition_context.
enum ziv_trace_transition : uint32_t {
    ZIV_TRACE_TO_THREAD = 1,  // the current thread
    ZIV_TRACE_TO_SCHEDULER = 2,
    ZIV_TRACE_TO_INTERRUPT = 3,  // interrupt entry
    ZIV_TRACE_SUSPEND_RESUME = 4,
    ZIV_TRACE_TO_IDLE = 5,
};

// Halves of a time capsule as _ziv_tracekit_get_capsule names them.
#define ZIV_TRACE_HALF_RUNNING 2u
#define ZIV_TRACE_HALF_MASKED 4u

// One half of a context's 64-byte time record.
typedef struct _ziv_time_half {
    uint64_t start;  // 0 while the interval is closed
    uint64_t total;
    uint64_t spare;
    uint64_t count;
} _ziv_time_half;

typedef struct _ziv_time_capsule {
    _ziv_time_half running;
    _ziv_time_half masked;  // interrupts masked (kept while interrupt timing is on)
} _ziv_time_capsule;
#ifdef __cplusplus
static_assert(sizeof(_ziv_time_half) == 32 && sizeof(_ziv_time_capsule) == 64, "time capsule layout");
#endif

// Kernel hooks: the scheduler switch, interrupt entry, the idle wait and the
// power-state transitions call the first; interrupt masking the second.
// `count_run` adds one run to the entering context; `masked` opens its
// interrupts-masked interval (it continues with interrupts masked).
void _ziv_tracekit_transition_context(uint32_t kind, uint32_t count_run, uint32_t masked);
void _ziv_tracekit_interrupt_timing(uint32_t masked, uint32_t only_if_open);
// The start-up context became `thread`: its running interval opens.
void _ziv_tracekit_thread_init(struct _ziv_thread* thread);

// The requested half (2 running, 4 masked) of a context's record; NULL from
// the start-up context, for an unknown thread, or while accounting is
// suspended unless `context` is ZIV_TRACE_CONTEXT_CURRENT.
_ziv_time_half* _ziv_tracekit_get_capsule(uint32_t context, uint32_t half);

uint64_t ZIV_tracekit_get_ticks(void);
uint64_t ZIV_tracekit_get_time(void);  // microseconds

// Accumulated time of one half of a context's record, including an interval
// still open, in microseconds, and its count. 0x80000001 for a bad half or
// NULL out pointers; 0x80000008 when _ziv_tracekit_get_capsule has none.
ziv_status_t ZIV_tracekit_read_context(uint32_t context, uint32_t half, uint64_t* microseconds, uint64_t* count);
// The context a reporting index names among `contexts` reported ones: the
// last is interrupt handling, then the scheduler, then the suspended period;
// smaller indices are thread ids. All ones for an index out of range.
uint32_t ZIV_tracekit_report_context(uint32_t index, uint32_t contexts);

// Trace buffer. The flush callback receives the filled words; it runs with
// interrupts masked from whatever context wrote the last word.
typedef void (*ziv_trace_flush_t)(uint32_t* words, uint32_t count);
#define ZIV_TRACE_BUFFER_MIN_WORDS 8u
ziv_status_t ZIV_tracekit_trace_buffer_init(uint32_t* buffer, uint32_t capacity_words, ziv_trace_flush_t flush);
ziv_status_t ZIV_tracekit_trace_buffer_enable(uint32_t on);
void ZIV_tracekit_trace_buffer_pause(uint32_t paused);
// Hands the words written so far to the flush callback and starts over.
void ZIV_tracekit_trace_buffer_flush(void);
ziv_status_t ZIV_tracekit_trace_buffer_add_user_string(const char* text);
// Interrupt timing: masked intervals and mask-change records.
void ZIV_tracekit_interrupt_timing_enable(uint32_t on);

// Trace buffer word forms.
#define ZIV_TRACE_SWITCH_TAG 0x1u      // bits 0-2 = 001
#define ZIV_TRACE_MASK_TAG 0x3u        // bits 0-2 = 011
#define ZIV_TRACE_TIMESTAMP_TAG 0x1Fu  // bits 0-5
#define ZIV_TRACE_STRING_TAG 0x3Fu     // bits 0-5; bits 6-13 byte length, 3 bytes per following word
#define ZIV_TRACE_SWITCH_DELTA_BITS 21u
#define ZIV_TRACE_MASK_DELTA_BITS 28u
#define ZIV_TRACE_TIMESTAMP_BITS 26u
#define ZIV_TRACE_EXTENSION_BITS 31u

// Pulse monitor: each monitored workloop runs a pulse source's action once a
// period; a period in which a source did not pulse stops the system, unless
// the tolerance callback answers bit 0.
struct _ziv_pulse_monitor;
typedef uint32_t (*ziv_pulse_tolerance_t)(struct _ziv_pulse_monitor* monitor, struct _ziv_workloop* workloop);

typedef struct _ziv_pulse_source {
    _ziv_eventsource source;  // attached to the monitored workloop
    uint8_t pulsed;
    struct _ziv_pulse_source* next;
} _ziv_pulse_source;

typedef struct _ziv_pulse_monitor {
    _ziv_timer_call timer;
    uint64_t period_us;
    ziv_pulse_tolerance_t tolerance;  // NULL: never tolerate
    _ziv_pulse_source* sources;
    uint8_t stopped;
} _ziv_pulse_monitor;

// A monitor starts stopped; _ziv_pulse_reset starts it.
ziv_status_t ZIV_pulse_monitor_init(_ziv_pulse_monitor* monitor, uint64_t period_us, ziv_pulse_tolerance_t tolerance);
void ZIV_pulse_source_init(_ziv_pulse_source* source);
// Adds a source to the monitor (attach its event source to the workloop too).
ziv_status_t ZIV_pulse_monitor_add(_ziv_pulse_monitor* monitor, _ziv_pulse_source* source);
void _ziv_pulse_reset(_ziv_pulse_monitor* monitor);
uint32_t _ziv_pulse_beat(void* source);  // the pulse sources' action
uint32_t _ziv_pulse_monitor_stop(_ziv_pulse_monitor* monitor);

#ifdef __cplusplus
}
#endif
