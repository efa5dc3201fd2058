#include "framework/buffers/buffer.h"

#include "framework/buffers/buffer_pool.h"
#include "framework/config/build.h"
#include "framework/log/logger.h"
#include "ziv/cache.h"

CBuffer::CBuffer(CBufferPool* pool, bool cached) : mPool(pool), mCached(cached) {}

// The kernel answers "already owned" when this CPU holds ruzSLock: the
// step then runs inside the holder's section and must not end it.
void CBuffer::Lock() { mLockTaken = ZIV_spinlock_lock(&ruzSLock) == ZIV_ST_OK; }

void CBuffer::Unlock() {
    if (!mLockTaken) return;
    mLockTaken = 0;
    ZIV_spinlock_unlock(&ruzSLock);
}

void CBuffer::Assign(unsigned long long tag, unsigned long n, const void* const* addresses, const unsigned long* sizes,
                     const unsigned long* strides) {
    if (n > kBufferMaxBlocks) n = kBufferMaxBlocks;
    mBlockCount = n;
    for (unsigned long i = 0; i < n; ++i) {
        mBlockAddress[i] = const_cast<void*>(addresses[i]);
        mBlockSize[i] = static_cast<uint32_t>(sizes[i]);
        mBlockStride[i] = strides ? static_cast<uint32_t>(strides[i]) : 0;
    }
    mTag = tag;
    writeBackPending = invalidatePending = false;
}

void CBuffer::Link(unsigned long long tag, unsigned long n, const void* const* addresses, const unsigned long* sizes,
                   const unsigned long* strides, const unsigned long* payloads) {
    Lock();
    if (mRetain == kBufferFree) mRetain = 1;
    Unlock();
    Assign(tag, n, addresses, sizes, strides);
    for (unsigned long i = 0; i < mBlockCount; ++i)
        mBlockPayload[i] = payloads ? static_cast<uint32_t>(payloads[i]) : 0;
}

void CBuffer::PayloadSet(unsigned long length) {
    for (auto& p : mBlockPayload) p = static_cast<uint32_t>(length);
}

void CBuffer::Activate() {
    Lock();
    if (mRetain == kBufferFree) {
        for (auto& p : mBlockPayload) p = 0;
        mRetain = 1;
        releaseCallback = nullptr;
        releaseContext = nullptr;
    }
    Unlock();
}

void CBuffer::CleanPayloads() const {
    for (unsigned long i = 0; i < mBlockCount; ++i)
        if (mBlockAddress[i] && mBlockPayload[i]) ZIV_cache_clean(mBlockAddress[i], mBlockPayload[i]);
}

void CBuffer::WriteBack() {
    if (!mCached) return;
    CleanPayloads();
    writeBackPending = false;
}

void CBuffer::Invalidate() {
    if (!mCached) return;
    for (unsigned long i = 0; i < mBlockCount; ++i)
        if (mBlockAddress[i] && mBlockPayload[i]) ZIV_dcache_invalidate(mBlockAddress[i], mBlockPayload[i]);
    invalidatePending = false;
}

int CBuffer::GetRetain() {
    Lock();
    const int n = mRetain;
    Unlock();
    return n;
}

void CBuffer::Retain(bool, bool) {
    Lock();
    if (mRetain >= 1) ++mRetain;
    Unlock();
}

bool CBuffer::LeavePoolLocked(sBufferEstate* estate) {
    if (mRetain < 1) return false;
    mPool = nullptr;
    mEstate = estate;
    ++estate->held;
    return true;
}

// The release callback runs before the pool takes the buffer back: once in
// the pool, another task may already hold the buffer again. The pool
// counts the return from the moment the count reaches 0, so that a pool
// being reconfigured or destroyed can wait for it to land.
void CBuffer::Release(bool, bool) {
    Lock();
    bool last = false;
    CBufferPool* pool = nullptr;
    sBufferEstate* estate = nullptr;
    if (mRetain >= 1 && --mRetain == 0) {
        mRetain = kBufferFree;
        last = true;
        pool = mPool;
        estate = mEstate;
        if (pool) pool->ReturnBeginLocked();
    }
    Unlock();
    CBufferReleaseCallback callback = kRuzBuild.bufferReleaseCallback ? releaseCallback : nullptr;
    if (!last) {
        if (callback) callback(releaseContext, this);
        return;
    }
    if (writeBackPending && mCached) {
        CleanPayloads();
        writeBackPending = false;
    }
    if (kRuzBuild.bufferReleaseCallback && asyncGroup >= 0 && CAsyncBufferManager::instance) {
        CAsyncBufferManager::instance->CheckBufferGroup(this);
        Lock();
        asyncGroup = -1;
        Unlock();
    }
    if (callback) callback(releaseContext, this);
    if (estate) {
        delete this;
        CBufferPool::EstateLeave(estate);
    } else if (pool) {
        pool->Return(this);
        pool->ReturnEnd();
    }
}

void CBuffer::Info() const {
    if (mPool) CLogger::Print("BUFFER: child of %s\n", mPool->Name());
    else CLogger::Print("BUFFER: no parent\n");
    CLogger::Print("  this = %p, debug level = %d\n", static_cast<const void*>(this), mDbgLevel);
    CLogger::Print("  retain = %d\n", mRetain);
    CLogger::Print("  cached = %s\n", mCached ? "TRUE" : "FALSE");
    if (mCached) {
        CLogger::Print("  writeback = %s\n", writeBackPending ? "TRUE" : "FALSE");
        CLogger::Print("  invalidate = %s\n", invalidatePending ? "TRUE" : "FALSE");
    }
    CLogger::Print("  data blocks = %zu\n", static_cast<size_t>(mBlockCount));
    for (unsigned long i = 0; i < mBlockCount; ++i)
        CLogger::Print("    block[%zu] = %p, size =%u, stride = %u, payload = %u\n", static_cast<size_t>(i),
                       mBlockAddress[i], mBlockSize[i], mBlockStride[i], mBlockPayload[i]);
}

void CBufferProxy::SetRef(CBuffer* ref) {
    mRef = ref;
    if (ref) ref->Retain(false, false);
}

// Only a held proxy passes counts on to its source: a stray retain or
// release of a proxy already back in its pool would otherwise leak or
// over-release the source's reference.
void CBufferProxy::Retain(bool a, bool b) {
    if (mRef && GetRetain() >= 1) mRef->Retain(a, b);
    CBuffer::Retain(a, b);
}

void CBufferProxy::Release(bool a, bool b) {
    CBuffer* ref = GetRetain() >= 1 ? mRef : nullptr;
    if (ref) ref->Release(a, b);
    CBuffer::Release(a, b);
}
