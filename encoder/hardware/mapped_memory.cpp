/*
 * Makes a host range reachable by registering the granules around it with the kernel and
 * remembering where its first byte landed. The constructor rejects bad ranges before it touches
 * the kernel, and each later failure leaves the cookie invalid, which is how the destructor knows
 * there is nothing to give back.
 */
#include "encoder/hardware/mapped_memory.h"

#include "framework/boot/handshake.h"
#include "framework/environment/platform_environment.h"
#include "framework/log/logger.h"
#include "ziv/config.h"

// Weak, so a link without this symbol leaves its address null; HwToTarget tests the address before
// it reads the value.
extern "C" uint64_t bsp_physical_base __attribute__((weak));

bool MappedMemory::g_bUseStaticMapping = false;

MappedMemory::MappedMemory(unsigned long hwAddress, unsigned long size)
    : mHwAddress(hwAddress), mTarget(0), mSize(size), mMapped(0), mCookie(ZIV_MC_INVALID_COOKIE) {
    if (g_bUseStaticMapping) return;
    const uint64_t start = hwAddress & ~(kGranule - 1);
    const uint64_t end = uint64_t{hwAddress} + size;
    // An end below the start means the addition wrapped, so the range tests below can rely on end.
    if (size == 0 || end < hwAddress) return;
    // Host memory is DRAM: address 0 or a range past it maps nothing.
    constexpr uint64_t kDramBase = ZIV_CONFIG_DRAM_BASE, kDramEnd = ZIV_CONFIG_DRAM_BASE + ZIV_CONFIG_DRAM_SIZE;
    if (hwAddress == 0 || uint64_t{hwAddress} + 1 <= kDramBase || end > kDramEnd) {
        CLogger::Print("ORVO ERROR: host range 0x%llx (%lu bytes) is not in DRAM\n",
                       static_cast<unsigned long long>(hwAddress), size);
        return;
    }
    // Nor does the firmware's own RAM, whatever the host names.
    const sRuzPlatformHooks& ram = CPlatformEnvironment::platform;
    // Half-open overlap test: a range that ends exactly at ramPhys passes, and ramBytes of 0 skips
    // the test.
    if (ram.ramBytes && hwAddress < ram.ramPhys + ram.ramBytes && end > ram.ramPhys) {
        CLogger::Print("ORVO ERROR: host range 0x%llx (%lu bytes) is firmware memory\n",
                       static_cast<unsigned long long>(hwAddress), size);
        return;
    }
    // With 16 KiB granules, an address ending in 0x5000 and a size of 0x2000 give a start ending
    // in 0x4000 and a length of 0x4000; mTarget then lies 0x1000 into the mapping.
    const uint64_t length = ((end - start) + kGranule - 1) & ~(kGranule - 1);
    uint64_t mapped = 0;
    const ziv_status_t st = ZIV_mc_register_remote(start, length, &mapped, &mCookie, ZIV_MC_KIND_UNCACHED);
    if (st != ZIV_ST_OK || !mapped) {
        mCookie = ZIV_MC_INVALID_COOKIE;
        // A kernel without a host-shared virtual region: the host-shared
        // region the host gave at boot is reached at its own address.
        if (st == ZIV_ST_NO_MEMORY && RuzInSharedRegion(hwAddress, size) && RuzHostWire(hwAddress, size)) {
            // The cookie stays invalid here, so the destructor only clears the fields.
            mTarget = hwAddress;
            mMapped = 1;
            return;
        }
        CLogger::Print("ORVO ERROR: cannot map 0x%llx (%lu bytes): 0x%x\n", static_cast<unsigned long long>(hwAddress),
                       size, st);
        return;
    }
    if (ZIV_mc_assume(mCookie) != ZIV_ST_OK) {
        CLogger::Print("ORVO ERROR: cannot use 0x%llx (%lu bytes)\n", static_cast<unsigned long long>(hwAddress), size);
        // The registration succeeded but mTarget is still 0, so the destructor would skip it; it
        // has to be undone here.
        ZIV_mc_unregister(mCookie);
        mCookie = ZIV_MC_INVALID_COOKIE;
        return;
    }
    mTarget = mapped + (hwAddress - start);
    mMapped = 1;
}

MappedMemory::~MappedMemory() {
    if (mTarget && mCookie != ZIV_MC_INVALID_COOKIE) {
        ZIV_mc_release(mCookie, 1);
        ZIV_mc_unregister(mCookie);
    }
    mTarget = 0;
    mMapped = 0;
}

uint64_t MappedMemory::HwToTarget(unsigned long hwAddress) const {
    if (g_bUseStaticMapping) return &bsp_physical_base ? hwAddress - bsp_physical_base : 0;
    // Comparing the distance with mSize avoids forming an end address that could wrap.
    if (!mTarget || hwAddress < mHwAddress || hwAddress - mHwAddress >= mSize) return 0;
    return hwAddress + mTarget - mHwAddress;
}
