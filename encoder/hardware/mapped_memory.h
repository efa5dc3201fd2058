// MappedMemory: a range of host memory, named by its hardware address,
// made reachable by the firmware for the object's life. A failed
// registration maps nothing: Mapped() is false and the caller writes
// nothing through it.
#pragma once
#include <stdint.h>

#include "ziv/mc.h"

class MappedMemory {
public:
    MappedMemory(unsigned long hwAddress, unsigned long size);
    ~MappedMemory();
    MappedMemory(const MappedMemory&) = delete;
    MappedMemory& operator=(const MappedMemory&) = delete;

    bool Mapped() const { return mMapped != 0; }
    // The firmware address of a hardware address inside the range; 0 when
    // nothing is mapped or the address lies outside it.
    uint64_t HwToTarget(unsigned long hwAddress) const;
    uint64_t Size() const { return mSize; }

    static bool g_bUseStaticMapping;
    static constexpr uint64_t kGranule = 16 * 1024;

private:
    uint64_t mHwAddress;
    uint64_t mTarget;
    uint64_t mSize;
    uint8_t mMapped;
    _ziv_mc_cookie mCookie;
};
