// Feature locks: a kernel lock taken once per owner, with a depth count so
// a provider's work may nest inside a host message of the same feature.
#include "powermgmt/core/zura.h"
#include "ziv/thread.h"

void pm_lock_init(pm_feature_lock* lock) {
    ZIV_lock_init(&lock->lock);
    lock->owner = nullptr;
    lock->depth = 0;
}

void pm_lock_take(pm_feature_lock* lock) {
    void* self = _ziv_thread_get_current_thread_pointer();
    if (lock->owner == self) {
        ++lock->depth;
        return;
    }
    ZIV_lock_lock(&lock->lock);
    lock->owner = self;
    lock->depth = 1;
}

void pm_lock_release(pm_feature_lock* lock) {
    if (lock->owner != _ziv_thread_get_current_thread_pointer() || lock->depth == 0) return;
    if (--lock->depth) return;
    lock->owner = nullptr;
    ZIV_lock_unlock(&lock->lock);
}
