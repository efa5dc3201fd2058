#include "neural/controller/rpc_event_map.h"

#include <string.h>

void CRpcEventMap::Reset() {
    memset(mMap, 0, sizeof mMap);
    for (uint32_t i = 0; i < kRpcMapSize; ++i) mMap[i].index = mFree[i] = static_cast<uint16_t>(i);
    mFreeHead = 0;
    mFreeCount = kRpcMapSize;
    mSequence = 0;
}

uint32_t CRpcEventMap::Take(uint16_t cmdId, volatile unsigned long* waiter, uint32_t* result, uint64_t time) {
    if (mFreeCount == 0) return 0xFFFFFFFFu;
    const uint16_t index = mFree[mFreeHead];
    mFreeHead = (mFreeHead + 1) % kRpcMapSize;
    --mFreeCount;
    sEntry& m = mMap[index];
    m.dirty = 1;
    m.cmdId = cmdId;
    m.waiter = waiter;
    m.result = result;
    m.time = time;
    m.key = static_cast<uint32_t>(mSequence) << 16 | index;
    // 0xFFFF is never a sequence: no key is all ones.
    mSequence = mSequence >= 0xFFFE ? 0 : static_cast<uint16_t>(mSequence + 1);
    return m.key;
}

bool CRpcEventMap::Match(uint32_t key, uint16_t cmdId, volatile unsigned long** waiter, uint32_t** result) {
    const uint32_t index = key & 0xFFFF;
    if (index >= kRpcMapSize) return false;
    sEntry& m = mMap[index];
    if (!m.dirty || m.key != key || m.cmdId != cmdId) return false;
    if (waiter) *waiter = m.waiter;
    if (result) *result = m.result;
    m.dirty = 0;
    m.waiter = nullptr;
    m.result = nullptr;
    mFree[(mFreeHead + mFreeCount) % kRpcMapSize] = static_cast<uint16_t>(index);
    ++mFreeCount;
    return true;
}

uint32_t CRpcEventMap::Outstanding() const {
    uint32_t n = 0;
    for (const auto& m : mMap) n += m.dirty;
    return n;
}
