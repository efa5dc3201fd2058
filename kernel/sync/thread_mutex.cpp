// C-library-style layer over kernel locks: a mutex that optionally counts
// recursion, a once flag and a sleep. Results are 0 for success and 3 for
// failure. Waiting on a mutex is waiting on its kernel lock (threads only,
// with priority inheritance); none of these calls may be made from an
// interrupt handler.
#include "ziv/thread_mutex.h"

#include "ziv/abort.h"
#include "ziv/thread.h"

namespace {

bool counts_recursion(const mtx_t* mtx) { return mtx->recursion != ZIV_MTX_NO_RECURSION; }

bool owned_by_caller(mtx_t* mtx) { return ZIV_lock_owner(&mtx->lock) == _ziv_thread_get_current_thread_pointer(); }

}  // namespace

extern "C" {

int mtx_lock(mtx_t* mtx) {
    ZIV_ASSERT(mtx != NULL);
    ziv_status_t st = ZIV_lock_lock(&mtx->lock);
    bool reentry = st == ZIV_ST_ALREADY_OWNED;
    if (st != ZIV_ST_OK && !reentry) return ZIV_THRD_ERROR;
    if (!counts_recursion(mtx)) return reentry ? ZIV_THRD_ERROR : ZIV_THRD_SUCCESS;
    ZIV_ASSERT(mtx->recursion < 1000000);
    mtx->recursion++;
    return ZIV_THRD_SUCCESS;
}

int mtx_unlock(mtx_t* mtx) {
    ZIV_ASSERT(mtx != NULL);
    if (!owned_by_caller(mtx)) return ZIV_THRD_ERROR;
    if (counts_recursion(mtx)) {
        uint32_t previous = mtx->recursion;
        // A count of 0 (the lock taken around the mutex layer) releases
        // without wrapping into the no-recursion marker.
        if (previous > 0) mtx->recursion = previous - 1;
        if (previous > 1) return ZIV_THRD_SUCCESS;
    }
    ZIV_lock_unlock(&mtx->lock);
    return ZIV_THRD_SUCCESS;
}

int call_once(once_flag* flag, void (*function)(void)) {
    ZIV_ASSERT(flag != NULL);
    if (__atomic_load_n(&flag->called, __ATOMIC_ACQUIRE)) return ZIV_THRD_SUCCESS;
    if (!function) return ZIV_THRD_ERROR;
    mtx_lock(&flag->mutex);
    if (!flag->called) {
        function();
        __atomic_store_n(&flag->called, 1, __ATOMIC_RELEASE);
    }
    mtx_unlock(&flag->mutex);
    ZIV_ASSERT(flag->called == true);
    return ZIV_THRD_SUCCESS;
}

int thrd_sleep(int64_t microseconds) {
    ZIV_scheduler_pause(microseconds);
    return ZIV_THRD_SUCCESS;
}

}  // extern "C"
