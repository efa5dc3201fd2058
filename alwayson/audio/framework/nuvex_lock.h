// The framework's lock: the kernel lock with its results mapped to the
// framework's statuses. A holder taking it again sees kLockHeld and must not
// release it; only the outermost holder does (LockScope).
#pragma once
#include <stdint.h>

#include "ziv/lock.h"

namespace af {

class NuvexLock {
public:
    NuvexLock();
    virtual ~NuvexLock() = default;
    NuvexLock(const NuvexLock&) = delete;
    NuvexLock& operator=(const NuvexLock&) = delete;

    virtual uint32_t lock();
    virtual uint32_t unlock();
    _ziv_lock* raw() { return &mLock; }

private:
    _ziv_lock mLock{};
};

// Takes a lock for one operation and releases it only when this scope took it.
class LockScope {
public:
    explicit LockScope(NuvexLock& lock) : mLock(lock), mStatus(lock.lock()) {}
    ~LockScope() {
        if (mStatus == 0) mLock.unlock();
    }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;
    // 0 when the lock is held by this thread (taken here or further out).
    uint32_t status() const;

private:
    NuvexLock& mLock;
    uint32_t mStatus;
};

}  // namespace af
