#include "framework/core/ruz_lock.h"

#include "ziv/thread.h"

extern "C" {
_ziv_spinlock ruzSLock = ZIV_SPINLOCK_INITIALIZER;
}

void ruzSLockTake() { ZIV_spinlock_lock(&ruzSLock); }
void ruzSLockGive() { ZIV_spinlock_unlock(&ruzSLock); }

void ruzMutexInit(_ruz_mutex* mutex) {
    ZIV_lock_init(&mutex->lock);
    mutex->second = 0;
    mutex->nesting = 0;
}

bool ruzMutexOwned(_ruz_mutex* mutex) {
    return ZIV_lock_owner(&mutex->lock) == _ziv_thread_get_current_thread_pointer();
}

void ruzMutexGet(_ruz_mutex* mutex) {
    if (ruzMutexOwned(mutex)) {
        ++mutex->nesting;
        return;
    }
    ZIV_lock_lock(&mutex->lock);
}

void ruzMutexGive(_ruz_mutex* mutex) {
    if (!ruzMutexOwned(mutex)) return;
    if (mutex->nesting) {
        --mutex->nesting;
        return;
    }
    ZIV_lock_unlock(&mutex->lock);
}

void ruzMutexGetHandle(void* mutex) { ruzMutexGet(static_cast<_ruz_mutex*>(mutex)); }
void ruzMutexGiveHandle(void* mutex) { ruzMutexGive(static_cast<_ruz_mutex*>(mutex)); }

CScopedLock::CScopedLock(_ruz_mutex* mutex, int timeout) : mTimeout(timeout), mMutex(mutex) {
    if (mMutex) ruzMutexGet(mMutex);
}

CScopedLock::~CScopedLock() {
    if (mMutex) ruzMutexGive(mMutex);
}
