/*
 * Keeps one ring of depth entries per channel, addressed by a running write count taken modulo the
 * capacity. Pushes store an entry and advance the count under the shared mutex; the reader takes
 * the newest index and then checks under that mutex that it is still inside the readable window
 * before copying.
 */
#include "camera/foundation/services/depth_service.h"

#include "framework/core/ruz_lock.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"

namespace {}

CDepthService::CDepthService(const char* name, CObject* parent, uint32_t depth, uint32_t reserve)
    : CObject(name, parent), mCapacity(depth ? depth : kDefaultDepth) {
    const uint32_t r = reserve ? reserve : kDefaultReserve;
    // The window stays short of the whole ring by the reserve and one more: 1024 entries with
    // reserve 20 leave 1003.
    mLimit = mCapacity > r + 1 ? mCapacity - r - 1 : 1;
    for (sRing& ring : mRings)
        ring.storage = static_cast<sDepthServiceFocusData*>(_ruzCalloc(mCapacity, sizeof(sDepthServiceFocusData)));
    mMutex = CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr;
    ms_depthService = this;
}

CDepthService::~CDepthService() {
    for (sRing& ring : mRings) _ruzFree(ring.storage), ring.storage = nullptr;
    if (mMutex && CResourcePool::instance) CResourcePool::instance->Return(mMutex);
    if (ms_depthService == this) ms_depthService = nullptr;
}

int CDepthService::PushDepthFocusEntry(uint64_t ch, const sDepthServiceFocusData& entry) {
    if (ch >= kChannels || !mRings[ch].storage) return -1;
    CScopedLock lock(mMutex);
    sRing& r = mRings[ch];
    // An entry no later than the newest is refused, equal time stamps included.
    if (r.count && r.storage[(r.writes - 1) % mCapacity].timestamp >= entry.timestamp) return -1;
    r.storage[r.writes % mCapacity] = entry;
    ++r.writes;
    if (r.count + 2 < mCapacity) ++r.count;
    return 0;
}

int CDepthService::GetLatestDepthFocusEntry(uint64_t ch, sDepthServiceFocusData* out, uint64_t* index) {
    if (ch >= kChannels || !mRings[ch].storage) return -1;
    sRing& r = mRings[ch];
    if (r.count == 0) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(__FILE__, "%s: %s: Get latest entry index failed\n", Name(), "GetLatestDepthFocusEntry");
        return -1;
    }
    const uint64_t latest = r.writes - 1;
    if (index) *index = latest;
    // With a null out the caller only wants the index, and no entry is copied.
    if (!out) return 0;
    CScopedLock lock(mMutex);
    const uint64_t span = mLimit < r.count ? mLimit : r.count;
    if (latest < r.writes && latest >= r.writes - span) {
        *out = r.storage[latest % mCapacity];
        return 0;
    }
    return -1;
}
