#include "alwayson/audio/framework/nuvex_lock.h"

#include "alwayson/audio/framework/af_status.h"

namespace af {
namespace {
constexpr uint32_t kKernelOwned = 0x20002;
constexpr uint32_t kKernelAborted = 0x80020011;
constexpr uint32_t kKernelNotOwner = 0x80000006;
}  // namespace

NuvexLock::NuvexLock() { ZIV_lock_init(&mLock); }

uint32_t NuvexLock::lock() {
    uint32_t result = ZIV_lock_lock(&mLock);
    if (result == 0) return kOk;
    if (result == kKernelOwned) return kLockHeld;
    if (result == kKernelAborted) return kInterrupted;
    logLine(__FILE__, __LINE__, "unknown error code from ZIV_lock_lock(): %d", int(result));
    return result;
}

uint32_t NuvexLock::unlock() {
    uint32_t result = ZIV_lock_unlock(&mLock);
    if (result == 0) return kOk;
    if (result == kKernelNotOwner) return kBusy;
    logLine(__FILE__, __LINE__, "unknown error code from ZIV_lock_lock(): %d", int(result));
    return result;
}

uint32_t LockScope::status() const { return mStatus == kLockHeld ? kOk : mStatus; }

}  // namespace af
