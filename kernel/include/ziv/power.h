// Power-state machine: the firmware's own (local) power state, requested by
// the host and acknowledged by the firmware, and the host's reported state.
// One thread, "power", applies every change; the calls below only record a
// request and wake it, so they may be made from any context, interrupt
// handlers included (registration allocates: threads only).
#pragma once
#include <stdbool.h>
#include <stdint.h>

#include "ziv/lock.h"
#include "ziv/status.h"
#include "ziv/timer.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZIV_POWER_ON 33u
#define ZIV_POWER_QUIESCED 32u
#define ZIV_POWER_SLEEP 16u
#define ZIV_POWER_NAP 8u
#define ZIV_POWER_OFF 1u  // the start state; entered only through a cold start

#define ZIV_POWER_MODE_NAP_FOR_SLEEP 4u  // a sleep is presented as a nap
#define ZIV_POWER_MODE_IMAGE_WAIT 2u     // a sleep waits through the image's wait hook
#define ZIV_POWER_NAP_MODE_RETAIN 2u     // a nap returns through the retention wait

// Positions of ZIV_power_register_callback_at. A head entry goes before
// every other; an appended one after the others but before those registered
// at the tail; a tail entry after all, so the tail ones stay last.
#define ZIV_POWER_POSITION_HEAD 0u
#define ZIV_POWER_POSITION_APPEND 1u
#define ZIV_POWER_POSITION_TAIL 2u

struct _ziv_thread;

typedef void (*ziv_power_callback_t)(void* context, uint32_t old_state, uint32_t new_state);

typedef struct _ziv_power_handler {
    ziv_power_callback_t function;
    void* context;
    uint32_t last_state;
} _ziv_power_handler;

typedef struct _ziv_power_handlers {
    _ziv_power_handler* callbacks;
    uint32_t count;
    uint32_t capacity;
    uint32_t tail_count;  // the last entries, registered at the tail
} _ziv_power_handlers;

// The image's power record. (The start-up block in the section `_ziv_power`
// is a different record, `_ziv_power_block`.)
typedef struct _ziv_power {
    uint32_t nap_prevent_count;
    _ziv_lock lock;
    uint32_t local_state;
    uint32_t requested_local_state;
    uint32_t transition_target;
    _ziv_power_handlers local;
    uint32_t host_state;
    uint32_t requested_host_state;
    _ziv_power_handlers host;
    uint64_t minimum_idle_ticks;
    uint32_t power_mode;
    uint32_t nap_mode;
    ziv_power_callback_t host_hook;
    void* host_hook_context;
    uint32_t host_hook_state;
    uint32_t sleep_nesting;
    // Kept by the power thread.
    struct _ziv_thread* thread;
    uint32_t wake_pending;     // set by every waker, consumed before blocking
    uint32_t retention_waits;  // sleeps waited without retention support
    _ziv_timer_call wake_timer;
} _ziv_power;

extern _ziv_power _ziv_power_state;

void ZIV_power_enable(bool allow_naps);
void ZIV_power_request(uint32_t state);
uint32_t ZIV_power_prevent_nap(bool prevent);
ziv_status_t ZIV_power_register_callback(ziv_power_callback_t function, void* context);
// The same at a position (ZIV_POWER_POSITION_*); 0x80000001 for another one.
ziv_status_t ZIV_power_register_callback_at(uint32_t position, ziv_power_callback_t function, void* context);
ziv_status_t ZIV_power_register_handler(ziv_power_callback_t function, void* context);
// The management handler's host report: records the state, raises the
// power thread to its working priority and wakes it (a state reported twice
// is the caller's fatal error). Any context.
void ZIV_power_report_host_state(uint32_t state);
// The host hook: called with (old, new) before the host callbacks and with
// (new, new) after them, on every host change. One hook per image: 0, or
// 0x80000009 when another is installed; a null function removes it.
ziv_status_t ZIV_power_set_host_hook(ziv_power_callback_t function, void* context);

// Platform hooks around a low-power state: platform device operation 4/5,
// duty-cycle accounting and the trace context.
void ZIV_platform_hibernate(uint32_t state);
void ZIV_platform_resume(uint32_t state);

// Provided elsewhere (the management link, the image); absent ones are skipped.
// The acknowledgements answer the send status (0x80000008 without the link).
ziv_status_t ZIV_platform_ack_local_power_state(uint32_t state) __attribute__((weak));
ziv_status_t ZIV_platform_ack_remote_power_state(uint32_t state) __attribute__((weak));
void ZIV_platform_set_minimum_power_state(uint32_t state) __attribute__((weak));
// The image's awake hint: 1 before a low-power state is entered from state
// 2, 0 before one is entered from any other state, 2 once the core is awake
// again and when the power machine starts.
void platform_power_awake_hint(uint32_t code) __attribute__((weak));

// What the chip devices read while a transition runs.
uint32_t _ziv_power_transition_target(void);
uint32_t _ziv_power_nap_mode(void);
uint32_t _ziv_power_host_state(void);

#ifdef __cplusplus
}
#endif
