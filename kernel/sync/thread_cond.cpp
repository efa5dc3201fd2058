// Condition variables and mutex initialisation of the thread layer.
//
// A waiter names the condition as its wait object before it releases the
// mutex, so a signal between the release and the block still wakes it (the
// block is skipped when a wake has already cleared the object). The whole
// recursion depth is given up for the wait and restored afterwards.
#include "ziv/thread_cond.h"

#include "ziv/abort.h"
#include "ziv/thread.h"

namespace {

constexpr int kTypeMask = ZIV_MTX_PLAIN | ZIV_MTX_TIMED | ZIV_MTX_RECURSIVE;

bool owned_by_caller(mtx_t* mtx) { return ZIV_lock_owner(&mtx->lock) == _ziv_thread_get_current_thread_pointer(); }

}  // namespace

extern "C" {

int mtx_init(mtx_t* mtx, int type) {
    ZIV_ASSERT(mtx != NULL);
    ZIV_ASSERT((type & ZIV_MTX_TIMED) == 0);
    bool known = (type & ~kTypeMask) == 0 && (type & ZIV_MTX_PLAIN) != 0;
    ZIV_ASSERT(known);
    ZIV_lock_init(&mtx->lock);
    mtx->recursion = (type & ZIV_MTX_RECURSIVE) ? 0 : ZIV_MTX_NO_RECURSION;
    return ZIV_THRD_SUCCESS;
}

void cnd_init(cnd_t* cond) { ZIV_ASSERT(cond != NULL); }

void cnd_destroy(cnd_t* cond) { ZIV_ASSERT(cond != NULL); }

int cnd_wait(cnd_t* cond, mtx_t* mtx) {
    ZIV_ASSERT(cond != NULL);
    ZIV_ASSERT(mtx != NULL);
    if (!owned_by_caller(mtx)) return ZIV_THRD_ERROR;
    ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_WAIT_OBJECT, reinterpret_cast<uintptr_t>(cond));
    uint32_t saved = mtx->recursion;
    if (static_cast<int32_t>(saved) >= 0) mtx->recursion = 0;
    mtx_unlock(mtx);
    ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_WAIT_OBJECT);
    mtx_lock(mtx);
    mtx->recursion = saved;
    return ZIV_THRD_SUCCESS;
}

int cnd_signal(cnd_t* cond) {
    ZIV_ASSERT(cond != NULL);
    _ziv_thread_wake_one(cond);
    return ZIV_THRD_SUCCESS;
}

int cnd_broadcast(cnd_t* cond) {
    ZIV_ASSERT(cond != NULL);
    _ziv_thread_wake_waiters(cond);
    return ZIV_THRD_SUCCESS;
}

}  // extern "C"
