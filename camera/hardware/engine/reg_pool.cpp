#include "camera/hardware/engine/reg_pool.h"

#include <stdio.h>
#include <string.h>

#include "framework/core/ruz_lock.h"

void CIspRegPool::Configure(const char* name, void* memory, size_t elementBytes, uint32_t count, uint16_t* holders) {
    snprintf(mName, sizeof mName, "%s", name);
    mMemory = static_cast<uint8_t*>(memory);
    mElementBytes = Round(elementBytes);
    mCount = holders ? count : 0;
    mHolders = holders;
    if (holders) memset(holders, 0, count * sizeof(uint16_t));
}

int32_t CIspRegPool::Get() {
    ruzSLockTake();
    int32_t found = kNone;
    for (uint32_t i = 0; i < mCount && found == kNone; ++i)
        if (mHolders[i] == 0) {
            mHolders[i] = 1;
            found = static_cast<int32_t>(i);
        }
    ruzSLockGive();
    return found;
}

void CIspRegPool::Retain(int32_t element) {
    if (!valid(element)) return;
    ruzSLockTake();
    if (mHolders[element] > 0 && mHolders[element] < UINT16_MAX) ++mHolders[element];
    ruzSLockGive();
}

void CIspRegPool::Release(int32_t element) {
    if (!valid(element)) return;
    ruzSLockTake();
    if (mHolders[element] > 0) --mHolders[element];
    ruzSLockGive();
}

uint32_t CIspRegPool::Holders(int32_t element) const { return valid(element) ? mHolders[element] : 0; }

uint8_t* CIspRegPool::Address(int32_t element) const {
    return valid(element) ? mMemory + static_cast<size_t>(element) * mElementBytes : nullptr;
}

uint32_t CIspRegPool::Free() const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < mCount; ++i) n += mHolders[i] == 0;
    return n;
}
