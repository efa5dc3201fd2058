/*
 * Gates access to the DSP window on a loaded firmware and pairs the clock with the counted power
 * state. One flag, mIsReady, ties the methods together: loadFirmware sets it, the register calls
 * refuse to run without it, and the switch to off clears it. The heap size has to be set before
 * the load, and a new load is needed after the core has been switched off.
 */
#include "alwayson/audio/drivers/ulka_core.h"

#include <string.h>

#include "alwayson/audio/drivers/driver_log.h"

namespace af {

UlkaZ5540::UlkaZ5540(ZIVMutex* lock, UlkaClusterZ5540& cluster, RegisterBlock& window, RegisterBlock& misc,
                     Component& powerState, Component& clock)
    : PlainComponent(fourcc("ulka"), fourcc("ulka"), lock),
      mCluster(cluster),
      mWindow(window),
      mMisc(misc),
      mPowerState(powerState),
      mClock(clock) {}

// Power goes on only after the clock is configured, so a clock failure leaves the power state
// untouched; going off gives back the power state alone.
uint32_t UlkaZ5540::setEnable(bool on) {
    if (!on) return mPowerState.enable(false);
    if (uint32_t status = mClock.configure()) return DRV_EXPR("mULKAClockHandle.configure()", status);
    if (uint32_t status = mPowerState.enable(true)) return DRV_EXPR("mULKAPSHandle.enable(true)", status);
    return kOk;
}

uint32_t UlkaZ5540::_performEnable(bool on, bool* changed) {
    // A local flag is needed because the caller may pass null for changed, while the readiness
    // below depends on the result.
    bool switched = false;
    uint32_t status = mEnables.modify(on, &UlkaZ5540::enableFn, this, &switched);
    if (changed) *changed = switched;
    if (status == kOk && switched && !on) mIsReady = false;
    return status;
}

// The window is 16 MB: the range test is written so that no offset near
// 2^64 wraps past it.
uint32_t UlkaZ5540::checkAccess(uint64_t offset, const void* data, uint64_t bytes) {
    if (bytes % 4) return DRV_COND("(dataLengthInBytes % sizeof(uint32_t)) == 0", kBadArgument);
    if (bytes == 0) return DRV_COND("dataLengthInBytes > 0", kBadArgument);
    if (offset == 0) return DRV_COND("offset != 0", kBadArgument);
    if (!data) return DRV_NULL("data", kBadArgument);
    // The size is tested first so the subtraction cannot go below zero. With 4 bytes the last
    // offset allowed is 0xFFFFFC; with 8 bytes the limit is 0xFFFFF8.
    if (bytes > kCapacity || offset > kCapacity - bytes)
        return DRV_COND("SOUTH_BRIDGE_RADEZ_RADEZ_ULKAW_RADEZ_ULKA_CAPACITY >= (offset + dataLengthInBytes)",
                        kBadArgument);
    return kOk;
}

uint32_t UlkaZ5540::readRegister(uint64_t offset, void* data, uint64_t bytes) {
    GuardLock guard(lock());
    if (!mIsReady) return DRV_COND("mIsReady", kNoPower);
    if (uint32_t status = checkAccess(offset, data, bytes))
        return DRV_EXPR("_performReadRegister(offset, data, dataLengthInBytes)", status);
    auto* out = static_cast<uint8_t*>(data);
    for (uint64_t i = 0; i < bytes; i += 4) {
        uint32_t word = 0;
        // checkAccess keeps offset + i below 16 MB, so the narrowing to 32 bits loses nothing.
        if (uint32_t status = mWindow.read(uint32_t(offset + i), word)) return status;
        memcpy(out + i, &word, 4);
    }
    return kOk;
}

uint32_t UlkaZ5540::writeRegister(uint64_t offset, const void* data, uint64_t bytes) {
    GuardLock guard(lock());
    if (!mIsReady) return kNoPower;
    if (uint32_t status = checkAccess(offset, data, bytes))
        return DRV_EXPR("_performWriteRegister(offset, data, dataLengthInBytes)", status);
    const auto* in = static_cast<const uint8_t*>(data);
    for (uint64_t i = 0; i < bytes; i += 4) {
        uint32_t word;
        // Copied bytewise, so the caller's buffer needs no 4-byte alignment.
        memcpy(&word, in + i, 4);
        if (uint32_t status = mWindow.write(uint32_t(offset + i), word)) return status;
    }
    return kOk;
}

uint32_t UlkaZ5540::setMaxHeapSize(uint64_t segments) {
    GuardLock guard(lock());
    mMaxHeapSize = segments;
    mCluster.setMaxRegisterDataSize(segments);
    return kOk;
}

uint32_t UlkaZ5540::loadFirmware(const uint8_t* image, uint64_t size) {
    GuardLock guard(lock());
    if (!image) return DRV_NULL("imageBuffer", kNotReady);
    if (size == 0) return DRV_COND("imageSize > 0", kNotReady);
    if (mMaxHeapSize == 0) return DRV_COND("!(mMaxHeapSize == 0)", kNotReady);
    if (uint32_t status = mCluster.powerOn()) {
        // The log keeps the cluster's own status, since the caller gets one fixed code for this
        // step.
        logLine(__FILE__, __LINE__, "Nuvex expression failed status: 0x%x, %s() line %d \"%s\"", status, __func__,
                __LINE__, "mULKACluster.powerOn()");
        return kPowerOnFailed;
    }
    if (uint32_t status = mCluster.loadFirmwareImage(image, size)) {
        logLine(__FILE__, __LINE__, "Nuvex expression failed status: 0x%x, %s() line %d \"%s\"", status, __func__,
                __LINE__, "mULKACluster.loadFirmwareImage(imageBuffer, imageSize)");
        return kLoadFailed;
    }
    mMisc.write(kIrqEnable, kIrqAll);
    // Set last, so a failed load does not open register access.
    mIsReady = true;
    return kOk;
}

}  // namespace af
