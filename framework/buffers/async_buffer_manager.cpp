#include <string.h>

#include "framework/buffers/buffer.h"
#include "framework/config/build.h"
#include "framework/pools/rtos_pool.h"

CAsyncBufferManager* CAsyncBufferManager::instance;

namespace {
constexpr int kEntries = static_cast<int>(kRuzBuild.asyncGroupEntries);
static_assert(kEntries <= CAsyncBufferManager::kMaxEntries);
}  // namespace

CAsyncBufferManager::CAsyncBufferManager() : mLock(CResourcePool::instance->Acquire()) {
    memset(mGroups, 0, sizeof mGroups);
    memset(mActive, 0, sizeof mActive);
}

CAsyncBufferManager::~CAsyncBufferManager() {
    if (mLock) CResourcePool::instance->Return(mLock);
    if (instance == this) instance = nullptr;
}

int CAsyncBufferManager::CheckBufferGroup(CBuffer* buffer) {
    CScopedLock lock(mLock);
    for (int g = 0; g < kGroups; ++g) {
        for (int i = 0; i < kEntries; ++i) {
            sEntry& e = mGroups[g][i];
            if (e.buffer != buffer || e.state != eAwaited) continue;
            e.state = eReleased;
            bool awaited = false;
            for (int j = 0; j < kEntries; ++j) awaited |= mGroups[g][j].state == eAwaited;
            if (!awaited) ReleaseGroup(g);
            return 0;
        }
    }
    return -1;
}

int CAsyncBufferManager::ReleaseGroup(int group) {
    if (group < 0 || group >= kGroups) return -1;
    CScopedLock lock(mLock);
    for (int i = 0; i < kEntries; ++i) mGroups[group][i] = {nullptr, eEmpty};
    mActive[group] = 0;
    return 0;
}

int CAsyncBufferManager::Await(int group, CBuffer* buffer) {
    if (group < 0 || group >= kGroups || !buffer) return -1;
    CScopedLock lock(mLock);
    for (int i = 0; i < kEntries; ++i) {
        sEntry& e = mGroups[group][i];
        if (e.state != eEmpty) continue;
        e = {buffer, eAwaited};
        mActive[group] = 1;
        buffer->asyncGroup = group;
        return 0;
    }
    return -1;
}
