// Kernel lock: a sleeping mutex for threads with priority inheritance.
// Word: bits 2-63 owner thread, bit 0 waiters present, bit 1 no hand-off.
#pragma once
#include <stdint.h>
#include "ziv/config.h"
#include "ziv/status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct _ziv_thread;

typedef struct _ziv_lock {
    uint64_t word;
} _ziv_lock;

#define ZIV_LOCK_WAITERS 0x1ull
#define ZIV_LOCK_NO_HANDOFF 0x2ull
#define ZIV_LOCK_FLAGS 0x3ull

void ZIV_lock_init(_ziv_lock* lock);
ziv_status_t ZIV_lock_try(_ziv_lock* lock);
ziv_status_t ZIV_lock_lock(_ziv_lock* lock);
ziv_status_t ZIV_lock_unlock(_ziv_lock* lock);
struct _ziv_thread* ZIV_lock_owner(_ziv_lock* lock);

// Spinlock: single-CPU builds mask interrupts only.
typedef struct _ziv_spinlock {
#if ZIV_CONFIG_NUM_CPUS > 1
    uint64_t word;
#else
    uint32_t word;
#endif
} _ziv_spinlock;

#define ZIV_SPINLOCK_FREE 0xB0BED0FFu
#define ZIV_SPINLOCK_HELD_MASKED 0xDEADC0DEu
#if ZIV_CONFIG_NUM_CPUS > 1
#define ZIV_SPINLOCK_INITIALIZER \
    { 0 }
#else
#define ZIV_SPINLOCK_INITIALIZER \
    { ZIV_SPINLOCK_FREE }
#endif

void ZIV_spinlock_init(_ziv_spinlock* lock);
ziv_status_t ZIV_spinlock_lock(_ziv_spinlock* lock);
ziv_status_t ZIV_spinlock_unlock(_ziv_spinlock* lock);

#ifdef __cplusplus
}
#endif
