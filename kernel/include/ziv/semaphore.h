// Two-state semaphore: signalled or empty; a signal given to a signalled
// semaphore is lost. The 64-bit value word also names the top waiter.
// Signal may be called from interrupt handlers and timer callbacks.
#pragma once
#include <stdint.h>

#include "ziv/status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _ziv_semaphore {
    uint64_t value;
} _ziv_semaphore;

#define ZIV_SEMAPHORE_STATE_SIGNALLED 1ull
#define ZIV_SEMAPHORE_STATE_EMPTY 0ull
#define ZIV_SEMAPHORE_WAITER_TYPE_THREAD 0ull
#define ZIV_SEMAPHORE_WAITER_TYPE_NUB 1ull

ziv_status_t ZIV_semaphore_init(_ziv_semaphore* sem);
ziv_status_t ZIV_semaphore_uninit(_ziv_semaphore* sem);
ziv_status_t ZIV_semaphore_signal(_ziv_semaphore* sem);
ziv_status_t ZIV_semaphore_wait(_ziv_semaphore* sem);
ziv_status_t ZIV_semaphore_wait_timeout(_ziv_semaphore* sem, int64_t microseconds);
ziv_status_t ZIV_semaphore_wait_multiple(_ziv_semaphore** result_out, _ziv_semaphore** sem_list);
ziv_status_t ZIV_semaphore_try(_ziv_semaphore* sem);
ziv_status_t ZIV_semaphore_status(_ziv_semaphore* sem);
ziv_status_t ZIV_semaphore_preallocate(uint32_t count, uint32_t per);

#ifdef __cplusplus
}
#endif
