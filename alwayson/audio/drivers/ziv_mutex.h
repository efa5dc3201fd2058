// The drivers' recursive lock: a kernel lock that the thread holding it may
// take again; only the outermost unlock releases it. Every driver component
// holds one, and a component's public operations run under it for their
// whole duration (GuardLock).
#pragma once
#include <stdint.h>

#include "ziv/lock.h"

namespace af {

class ZIVMutex {
public:
    ZIVMutex() { ZIV_lock_init(&mLock); }
    virtual ~ZIVMutex() = default;
    ZIVMutex(const ZIVMutex&) = delete;
    ZIVMutex& operator=(const ZIVMutex&) = delete;

    // true: lock (again, for the holder); false: unlock once. 0xE00002C9
    // for an unlock by a thread that does not hold it.
    uint32_t lock(bool take);
    uint32_t depth() const { return mLockCount; }

private:
    _ziv_lock mLock;
    uint32_t mLockCount = 0;
};

// Holds a driver mutex for its scope; a failing lock is logged and the
// scope runs unguarded (as the drivers always have).
class GuardLock {
public:
    explicit GuardLock(ZIVMutex* mutex);
    ~GuardLock();
    GuardLock(const GuardLock&) = delete;
    GuardLock& operator=(const GuardLock&) = delete;

private:
    ZIVMutex* mMutex;
    bool mHeld = false;
};

}  // namespace af
