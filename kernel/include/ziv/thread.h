// Threads: fixed-priority preemptive scheduling, priorities 1..62 (higher
// runs first; 0 and 63 are the kernel's own). Equal priorities run first
// come, first served. There is no idle thread: a thread that blocks with
// nothing else runnable waits in the platform wait hook.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "arch/cpu.h"
#include "ziv/config.h"
#include "ziv/status.h"

#ifdef __cplusplus
extern "C" {
#endif

enum ziv_thread_state : uint8_t {
    ZIV_THRSTATE_RUNNABLE = 0,
    ZIV_THRSTATE_SUSPENDED = 1,
    ZIV_THRSTATE_WAIT_OBJECT = 2,
    ZIV_THRSTATE_WAIT_SEMAPHORE = 3,
    ZIV_THRSTATE_WAIT_LOCK = 4,
    ZIV_THRSTATE_ENDED = 5,
};

enum ziv_thread_attribute : uint32_t {
    ZIV_THREAD_ATTR_HANDLE = 0,
    ZIV_THREAD_ATTR_STACK_SIZE = 2,
    ZIV_THREAD_ATTR_STACK_UNUSED = 3,
    ZIV_THREAD_ATTR_BASE_PRIORITY = 4,
    ZIV_THREAD_ATTR_EFFECTIVE_PRIORITY = 5,
    ZIV_THREAD_ATTR_STATE = 6,
    ZIV_THREAD_ATTR_WAIT_OBJECT = 7,
    ZIV_THREAD_ATTR_NAME = 8,
    ZIV_THREAD_ATTR_TIMESLICE = 9,
    ZIV_THREAD_ATTR_EXIT_NOTIFY = 10,
    ZIV_THREAD_ATTR_FPU = 11,
    ZIV_THREAD_ATTR_IN_SEMAPHORE = 12,
    ZIV_THREAD_ATTR_AFFINITY = 13,
};

#define ZIV_THREAD_PRIORITY_MIN 1
#define ZIV_THREAD_PRIORITY_MAX 62
#define ZIV_THREAD_FLAG_FPU 0x1u
#define ZIV_THREAD_FLAG_KERNEL_STACK 0x2u
// The current-thread value before the first thread exists (not a pointer).
#define ZIV_THREAD_INIT_THREAD ((struct _ziv_thread*)4)
#define ZIV_THREAD_TSD_INLINE 4

typedef void (*ziv_thread_entry_t)(void* argument);

typedef struct ziv_thread_exit_notify {
    void (*function)(uint32_t thread_id, void* argument);
    void* argument;
} ziv_thread_exit_notify;

typedef struct _ziv_thread {
    struct _ziv_thread* rt_next;
    struct _ziv_thread** rt_prev;
    uint32_t id;
    void* rt_wait_obj;
    const char* name;
    uint8_t rt_priority;  // effective
    uint8_t rt_base_priority;
    uint8_t rt_state;
    uint8_t rt_timeslice;  // 1 time-sliced, 2 not
    uint8_t rt_wait_aborted;
    uint32_t flags;
    uint8_t* stack_base;
    size_t stack_size;
    ziv_exception_frame* context;
    uint64_t tsd_inline[ZIV_THREAD_TSD_INLINE];
    uint64_t* tsd_blocks[4];
    ziv_thread_exit_notify exit_notify;
    struct _ziv_thread* joiner;
    void* trace;
#if ZIV_CONFIG_NUM_CPUS > 1
    uint64_t affinity;
#endif
} _ziv_thread;

_ziv_thread* ZIV_thread_create(const char* name, ziv_thread_entry_t entry, void* argument, void* stack,
                               size_t stack_size, uint32_t priority);
ziv_status_t ZIV_thread_set_attribute(_ziv_thread* thread, uint32_t index, uintptr_t value);
// Moves a stack (base and size multiples of 4096) into the middle of a
// fresh 128 KiB window with unmapped guard pages around it: its pages are
// mapped there, the old mapping is removed and *base becomes the new
// address. Anything else (or no window) leaves *base unchanged. Threads
// only; the stack must not be in use.
void ziv_stack_guard_remap(uint8_t** base, uint64_t size);
ziv_status_t ZIV_thread_get_attribute(_ziv_thread* thread, uint32_t index, void* out);
uint32_t ZIV_thread_get_current_id(void);
uint32_t ZIV_thread_get_id_from_thread_pointer(_ziv_thread* thread);
_ziv_thread* _ziv_thread_get_current_thread_pointer(void);
_ziv_thread* _ziv_thread_from_id(uint32_t id);
ziv_status_t ZIV_thread_join(_ziv_thread* thread);
void ZIV_scheduler_pause(int64_t microseconds);
ziv_status_t _ziv_thread_terminate_self(void);
// 0, or 0x80000001 for a priority past the last run list (63), which
// changes nothing.
ziv_status_t _ziv_thread_set_priority_and_yield(_ziv_thread* thread, uint32_t priority);
ziv_status_t _ziv_thread_wake_waiters(void* wait_object);
uint32_t _ziv_scheduler_lock(void);
void _ziv_scheduler_unlock(uint32_t previous);
uint32_t _ziv_thread_may_block(void);

// Picks the best runnable thread and switches to it.
void _ziv_scheduler_reschedule(void);
// Sets up the run lists; an image's `main` calls it before anything else.
void _ziv_scheduler_init(void);
// Release builds: time slicing of equal priorities with `quantum` microseconds.
void _ziv_scheduler_init_quantum(uint32_t ignored, uint64_t quantum);
// Base priority change without the reschedule (no 1..62 check; 0..63):
// 1 when the effective priority changed, and the caller then reschedules.
uint32_t _ziv_thread_set_priority(_ziv_thread* thread, uint32_t priority);

// Creation applying `count` attributes first: 9 (time-slice policy 1 or 2),
// 10 (exit notification, pointer to 16 bytes), 11 (floating-point use 0 or
// 1); other indices, and values these refuse, are ignored.
_ziv_thread* ZIV_thread_create_with_attributes(const char* name, ziv_thread_entry_t entry, void* argument, void* stack,
                                               size_t stack_size, uint32_t priority, uint32_t count,
                                               const uint32_t* indices, const uintptr_t* values);
// Grows the thread table to `count` slots when smaller: 0, or 0x80000005.
ziv_status_t ZIV_thread_preallocate_thread_lists(uint32_t count);

// The image may install a hook called with each thread before it is reclaimed.
extern void (*ZIV_thread_exit_hook)(_ziv_thread* thread);

// The terminator's event source; the image attaches it to a workloop of its
// own (the always-on build) after running the terminator's one-time set-up.
struct _ziv_eventsource;
ziv_status_t ZIV_terminator_setup(void);
struct _ziv_eventsource* ZIV_terminator_eventsource(void);

#ifdef __cplusplus
}
#endif
