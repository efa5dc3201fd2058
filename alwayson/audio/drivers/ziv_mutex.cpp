#include "alwayson/audio/drivers/ziv_mutex.h"

#include "alwayson/audio/drivers/driver_log.h"
#include "ziv/thread.h"

namespace af {

namespace {
constexpr ziv_status_t kAlreadyHeld = 0x20002;
}  // namespace

uint32_t ZIVMutex::lock(bool take) {
    if (take) {
        ziv_status_t status = ZIV_lock_lock(&mLock);
        if (status != 0 && status != kAlreadyHeld) return DRV_FAILED(kInternal);
        mLockCount++;
        return kOk;
    }
    _ziv_thread* owner = ZIV_lock_owner(&mLock);
    if (!owner || owner != _ziv_thread_get_current_thread_pointer()) return DRV_FAILED(kInternal);
    if (mLockCount == 0) return DRV_COND("!(0 == mLockCount)", kInternal);
    if (--mLockCount != 0) return kOk;
    if (ZIV_lock_unlock(&mLock) != 0) return DRV_EXPR("ZIV_lock_unlock(&mLock)", kInternal);
    return kOk;
}

GuardLock::GuardLock(ZIVMutex* mutex) : mMutex(mutex) {
    if (!mMutex) return;
    if (mMutex->lock(true) == kOk) mHeld = true;
    else logLine(__FILE__, __LINE__, "expression \"%s\" FAILED, %s(), line %d", "mLock.lock(true)", __func__, __LINE__);
}

GuardLock::~GuardLock() {
    if (mHeld && mMutex->lock(false) != kOk)
        logLine(__FILE__, __LINE__, "expression \"%s\" FAILED, %s(), line %d", "mLock.lock(false)", __func__, __LINE__);
}

}  // namespace af
