/*
 * Drives a DMA channel through kernel device controls. Enabling starts the shim and the channel
 * once, then hands the channel a ring that lives in the object; disabling stops that buffer but
 * keeps the one-time start. Reset is a stop, a restart, a bounded read-out and, if the channel was
 * running, a new start. Kernel statuses that end an operation are logged and returned as one
 * driver error.
 */
#include "alwayson/audio/drivers/shim_channel.h"

#include <string.h>

#include "alwayson/audio/drivers/driver_log.h"

namespace af {

namespace {

// Gives the position of `value` among the three accepted ones: 16 out of 8, 16, 32 gives 1. 0xFF
// marks a value that is none of them.
uint8_t codeOf(uint8_t value, uint8_t a, uint8_t b, uint8_t c) {
    return value == a ? 0 : value == b ? 1 : value == c ? 2 : 0xFF;
}

uint32_t kernelFailure(const char* call, ziv_status_t status) {
    logLine(__FILE__, __LINE__, "Nuvex expression failed status: 0x%x, %s() line %d \"%s\"", unsigned(status),
            "ShimChannel", __LINE__, call);
    return kKernelFailure;
}

}  // namespace

bool ShimChannelNVXZ5540::_performIsValidConfig(const void* config, uint64_t size) {
    if (size < sizeof(ShimConfig)) return false;
    const auto* c = static_cast<const ShimConfig*>(config);
    return codeOf(c->wordSize, 1, 2, 4) != 0xFF && codeOf(c->bits, 8, 16, 32) != 0xFF;
}

uint32_t ShimChannelNVXZ5540::_performConfigure() {
    // Both codes are worked out before either is stored, so a refused configuration leaves the
    // earlier pair as it was.
    uint8_t word = codeOf(mConfig.wordSize, 1, 2, 4), bits = codeOf(mConfig.bits, 8, 16, 32);
    if (word == 0xFF || bits == 0xFF) return DRV_FAILED(kBadArgument);
    mWordCode = word;
    mBitsCode = bits;
    return kOk;
}

uint32_t ShimChannelNVXZ5540::_performShimInit() {
    if (mIsConfigured) return kOk;
    // The shim goes first, unless it is already mapped, because the channel's start is handed its
    // address.
    if (!ZIV_dev_is_mapped(&mShim->base)) {
        ziv_status_t status = ZIV_DEVICE_CONTROL(&mShim->base, ZIV_DEV_START, 0, nullptr);
        if (status != 0) return kernelFailure("ZIV_dev_control(mShimInst, ZIV_DEV_INIT, 0, 0)", status);
    }
    ziv_status_t status =
        ZIV_DEVICE_CONTROL(&mChannel->base, ZIV_DEV_START, reinterpret_cast<uintptr_t>(mShim), nullptr);
    if (status != 0)
        return kernelFailure(
            "ZIV_dev_control(mShimChannelInst, ZIV_DEV_INIT, reinterpret_cast<uintptr_t>(mShimInst), 0)", status);
    // Set only once both starts succeeded, so after a failure the next enable or reset tries
    // again.
    mIsConfigured = true;
    return kOk;
}

uint32_t ShimChannelNVXZ5540::_performEnable(bool enable, bool*) {
    if (enable) {
        uint32_t status = _performShimInit();
        if (status) return DRV_EXPR("_performShimInit()", status);
        // Without this return a repeated enable would overwrite `mBuffer` after its address was
        // handed to the kernel.
        if (mRunning) return kOk;
        mBuffer = {mRing, sizeof mRing, 0, 0, nullptr, nullptr};
        ziv_status_t k = ZIV_DEVICE_CONTROL(&mChannel->base, ZIV_SHIM_OP_START_BUFFER,
                                            reinterpret_cast<uintptr_t>(&mBuffer), nullptr);
        if (k != 0) return kernelFailure("ZIV_dev_control(mShimChannelInst, ZIV_SHIM_ENABLE, ...)", k);
        mRunning = true;
        return kOk;
    }
    if (!mIsConfigured) return DRV_COND("mIsConfigured", kInternal);
    ziv_status_t k = ZIV_DEVICE_CONTROL(&mChannel->base, ZIV_SHIM_OP_STOP_BUFFER, 0, nullptr);
    if (k != 0) return kernelFailure("ZIV_dev_control(mShimChannelInst, ZIV_SHIM_DISABLE, 0, 0)", k);
    mRunning = false;
    return kOk;
}

// Empties the channel: what its FIFO and the ring hold. The kernel's
// restart says "not supported" when no drain hook ran; the restart itself
// is done, and the FIFO is then read out here.
uint32_t ShimChannelNVXZ5540::_performReset() {
    uint32_t status = _performShimInit();
    if (status) return DRV_EXPR("_performShimInit()", status);
    // The disable below clears `mRunning`, so the decision to start again needs this copy.
    const bool running = mRunning;
    if (running && (status = _performEnable(false, nullptr))) return status;
    ziv_status_t k = ZIV_DEVICE_CONTROL(&mChannel->base, ZIV_DEV_RESTART, 0, nullptr);
    if (k != 0 && k != ZIV_ST_NOT_SUPPORTED)
        return kernelFailure("ZIV_dev_control(mShimChannelInst, ZIV_DEV_RESET, 0, 0)", k);
    uint8_t sink[256];
    // At most 8192 / 256 = 32 rounds, so a FIFO that keeps filling cannot hold the loop.
    for (uint32_t tries = 0; tries < kRingBytes / sizeof sink && fillLevel() != 0; tries++) {
        uint32_t n = sizeof sink;
        if (readData(sink, n) != kOk || n == 0) break;
    }
    if (running) return _performEnable(true, nullptr);
    return kOk;
}

uint32_t ShimChannelNVXZ5540::fillLevel() {
    uint32_t level = 0;
    ZIV_DEVICE_CONTROL(&mChannel->base, ZIV_SHIM_OP_LEVEL, reinterpret_cast<uintptr_t>(&level), nullptr);
    return level;
}

uint32_t ShimChannelNVXZ5540::bytesAvailable(uint32_t& bytes) {
    if (!mIsConfigured) {
        bytes = 0;
        return kOk;
    }
    // Distance from head to tail around the ring: head 8000 and tail 100 give (100 + 8192 - 8000)
    // % 8192 = 292. Adding the size first keeps the unsigned difference from wrapping; equal
    // positions count as empty.
    uint32_t ring = mRunning ? (mBuffer.tail + mBuffer.bytes - mBuffer.head) % mBuffer.bytes : 0;
    bytes = mIsTx ? 0 : ring + fillLevel();
    return kOk;
}

// Needs a started channel but not a running one, which lets the reset read it out while stopped.
uint32_t ShimChannelNVXZ5540::readData(void* buffer, uint32_t& bytes) {
    if (mIsTx) return DRV_COND("!(mIsTx)", kUnsupported);
    if (!mIsConfigured) return DRV_COND("mIsConfigured", kInternal);
    ziv_status_t k = ZIV_DEVICE_METHOD(&mChannel->base, ZIV_SHIM_TRANSFER_SLOT, ziv_shim_transfer_t)(
        &mChannel->base, ZIV_SHIM_READ, buffer, &bytes);
    if (k != 0)
        return kernelFailure("ZIV_dev_transfer(mShimChannelInst, ZIV_XFER_DEV_TO_MEM, dataBuffer, numBytes)", k);
    return kOk;
}

}  // namespace af
