#include "framework/pools/dynamic_pool.h"

#include <string.h>

#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/pools/rtos_pool.h"

CBufferPoolDynamic::CBufferPoolDynamic(const char* name, CObject* parent, CBufferPoolDynamicManager* manager,
                                       bool cached, unsigned long long id, unsigned long count, unsigned long n,
                                       const unsigned long* sizes, const unsigned long* alignments,
                                       const unsigned long* strides, bool noWire, bool toBeSynced, bool perBufferSizes,
                                       bool specialDispatch)
    : CBufferPool(name, parent, cached, count, n, sizes, alignments, strides) {
    CBufferPoolDynamicInit(manager, id, noWire, toBeSynced, perBufferSizes, specialDispatch);
    if (mManager) mManager->Detach(static_cast<unsigned long>(mPoolId));
    ConfigureInternal(n, sizes, alignments, strides);
    if (mManager) mManager->Attach(static_cast<unsigned long>(mPoolId), this);
}

CBufferPoolDynamic::CBufferPoolDynamic(const char* name, CObject* parent, CBufferPoolDynamicManager* manager,
                                       bool cached, unsigned long long id, unsigned long count, bool noWire,
                                       bool toBeSynced, bool perBufferSizes, bool specialDispatch)
    : CBufferPool(name, parent, cached, count) {
    CBufferPoolDynamicInit(manager, id, noWire, toBeSynced, perBufferSizes, specialDispatch);
}

void CBufferPoolDynamic::CBufferPoolDynamicInit(CBufferPoolDynamicManager* manager, unsigned long long id, bool noWire,
                                                bool toBeSynced, bool perBufferSizes, bool specialDispatch) {
    mMmu = CMMU::instance;
    mToBeWired = mMmu && (mMmu->IfDMASanityCheckEnabled() || (!noWire && mMmu->WiringEnabled()));
    mManager = manager;
    mPoolId = id;
    mToBeSynced = toBeSynced;
    mPerBufferSizes = perBufferSizes;
    mSpecialDispatch = specialDispatch;
    mReceived = mReturned = 0;
    mReserve = ReserveCreate(mReserveStorage, false);
    if (mSpecialDispatch) {
        if (CResourcePool::instance) mCallbackLock = CResourcePool::instance->Acquire();
        mCallbacks = static_cast<sCallback*>(_ruzCalloc(kBufferReadyCallbacks, sizeof(sCallback)));
        mCallbackFreeList = new CList(kBufferReadyCallbacks);
        mCallbackList = new CList(kBufferReadyCallbacks);
        for (unsigned long i = 0; mCallbacks && i < kBufferReadyCallbacks; ++i) mCallbackFreeList->Put(&mCallbacks[i]);
    }
    if (mManager) mManager->Attach(static_cast<unsigned long>(mPoolId), this);
}

CBufferPoolDynamic::~CBufferPoolDynamic() {
    // Host memory still waiting in the free queue goes back through the
    // manager as empty before the pool leaves it (never recycled into it).
    mClosing = true;
    CBuffer* b = nullptr;
    while (ruzQueueDequeue(mFree, &b) == ZIV_ST_OK && b) GiveBack(b, true);
    if (mManager) mManager->Detach(static_cast<unsigned long>(mPoolId));
    ReserveDestroy(mReserve, mReserveStorage);
    if (mSpecialDispatch) {
        if (mCallbackLock && CResourcePool::instance) CResourcePool::instance->Return(mCallbackLock);
        mCallbackList->Flush();
        mCallbackFreeList->Flush();
        delete mCallbackList;
        delete mCallbackFreeList;
        _ruzFree(mCallbacks);
    }
}

long CBufferPoolDynamic::ReserveCount() const { return static_cast<long>(ruzQueueCount(mReserve)); }

void CBufferPoolDynamic::Configure(unsigned long n, const unsigned long* sizes, const unsigned long* alignments,
                                   const unsigned long* strides) {
    if (mManager) mManager->Detach(static_cast<unsigned long>(mPoolId));
    ConfigureInternal(n, sizes, alignments, strides);
    if (mManager) mManager->Attach(static_cast<unsigned long>(mPoolId), this);
}

void CBufferPoolDynamic::Configure(unsigned long n, const unsigned long* sizes, const unsigned long* alignments,
                                   const unsigned long* strides, const sCompressBufferConfig* records) {
    if (mManager) mManager->Detach(static_cast<unsigned long>(mPoolId));
    ConfigureInternal(n, sizes, alignments, strides, records);
    if (mManager) mManager->Attach(static_cast<unsigned long>(mPoolId), this);
}

// A pool not laid out yet has no block to keep the host's address in: its
// buffer would go back to the host with none, the memory lost to it.
int CBufferPoolDynamic::Add(unsigned long long tag, const void* const* addresses) {
    if (!addresses || mClosing) return -1;
    if (mBlockCount == 0) {
        RUZ_ERR(__FILE__, "%s: no layout yet, host buffer refused\n", Name());
        return -1;
    }
    CBuffer* b = nullptr;
    if (ruzQueueDequeue(mReserve, &b) != ZIV_ST_OK || !b) {
        RUZ_ERR(__FILE__, "%s: all %lu buffers are lent already\n", Name(), mCount);
        return -1;
    }
    if (mToBeWired)
        for (unsigned long i = 0; i < mBlockCount; ++i)
            mMmu->WireSharedVerbose(addresses[i], mBlockSize[i], static_cast<unsigned long>(mPoolId), mCached, 0,
                                    kDynamicPoolWireTag, false);
    BufferAssign(b, tag, addresses);
    b->PayloadSet(0);
    if (b->Cached()) b->writeBackPending = b->invalidatePending = false;
    if (mToBeSynced) IPCSyncEntrySet(b, nullptr);
    Enqueue(b);
    ++mReceived;
    if (mSpecialDispatch) Dispatch();
    return 0;
}

void CBufferPoolDynamic::Dispatch() {
    CScopedLock lock(mCallbackLock);
    if (!mCallbackList->Count()) {
        RUZ_ERR(__FILE__, "callbackList is empty!!!\n");
        return;
    }
    CBuffer* b = Get(-1);
    for (unsigned long i = 0; i < mCallbackList->Count(); ++i) {
        auto* e = static_cast<sCallback*>(mCallbackList->PeekByIndex(i));
        e->function(e->context, b);
    }
    b->Release(false, false);
}

void CBufferPoolDynamic::Unwire(CBuffer* b, unsigned long n) {
    if (!mToBeWired) return;
    for (unsigned long i = 0; i < n; ++i)
        mMmu->UnwireShared(b->BlockAddress(i), mPerBufferSizes ? b->BlockSize(i) : mBlockSize[i], 0,
                           kDynamicPoolWireTag);
}

void CBufferPoolDynamic::GiveBack(CBuffer* b, bool forceEmpty) {
    const unsigned long long tag = b->Tag();
    const unsigned long n = b->BlockCount();
    const void* addresses[kBufferMaxBlocks] = {};
    bool empty = true;
    for (unsigned long i = 0; i < n; ++i) {
        addresses[i] = b->BlockAddress(i);
        if (b->BlockPayload(i)) empty = false;
    }
    Unwire(b, n);
    ruzQueueEnqueuew(mReserve, &b);
    if (mManager && !mManager->Return(this, tag, n, addresses, empty || forceEmpty)) ++mReturned;
}

void CBufferPoolDynamic::Return(CBuffer* b) {
    ++mExchanged;
    GiveBack(b, false);
    SignalReturn();
}

CBuffer* CBufferPoolDynamic::LinkFromReserve(unsigned long long tag, unsigned long n, const void** addresses,
                                             const unsigned long* sizes, const unsigned long* strides,
                                             const unsigned long* payloads) {
    if (!addresses) return nullptr;
    CBuffer* b = nullptr;
    if (ruzQueueDequeue(mReserve, &b) != ZIV_ST_OK || !b) return nullptr;
    if (n > kBufferMaxBlocks) n = kBufferMaxBlocks;
    if (mMmu && (mMmu->WiringEnabled() || mMmu->IfDMASanityCheckEnabled()))
        for (unsigned long i = 0; i < n; ++i)
            mMmu->WireSharedVerbose(addresses[i], sizes ? sizes[i] : 0, static_cast<unsigned long>(mPoolId), mCached, 0,
                                    kDynamicPoolWireTag, false);
    Link(b, tag, n, addresses, sizes, strides, payloads);
    return b;
}

CBufferPoolDynamic::sCallback* CBufferPoolDynamic::FindCallback(CBufferReadyFunc function) const {
    for (unsigned long i = 0; i < mCallbackList->Count(); ++i) {
        auto* e = static_cast<sCallback*>(mCallbackList->PeekByIndex(i));
        if (e->function == function) return e;
    }
    return nullptr;
}

int CBufferPoolDynamic::RegisterCallbackCBufferReady(void* context, CBufferReadyFunc function) {
    if (!function) {
        RUZ_ERR(__FILE__, "%s func should be not NULL\n", "RegisterCallbackCBufferReady");
        return -1;
    }
    if (!mSpecialDispatch) {
        RUZ_ERR(__FILE__, "specialDispatch is false. %s is not allowed\n", "RegisterCallbackCBufferReady");
        return -1;
    }
    CScopedLock lock(mCallbackLock);
    if (FindCallback(function)) {
        RUZ_ERR(__FILE__, "callback CBufferReadyFunc has been existed in the list\n");
        return -1;
    }
    auto* e = mCallbackFreeList->Count() ? static_cast<sCallback*>(mCallbackFreeList->Get()) : nullptr;
    if (!e) {
        RUZ_ERR(__FILE__, "no free callback in the callbackFreeList\n");
        return -1;
    }
    e->context = context;
    e->function = function;
    mCallbackList->Put(e);
    return 0;
}

int CBufferPoolDynamic::UnregisterCallbackCBufferReady(CBufferReadyFunc function) {
    if (!function) {
        RUZ_ERR(__FILE__, "%s func should be not NULL\n", "UnregisterCallbackCBufferReady");
        return -1;
    }
    if (!mSpecialDispatch) {
        RUZ_ERR(__FILE__, "specialDispatch is false. %s is not allowed\n", "UnregisterCallbackCBufferReady");
        return -1;
    }
    CScopedLock lock(mCallbackLock);
    sCallback* e = FindCallback(function);
    if (!e) {
        RUZ_ERR(__FILE__, "could not find CBufferReadyFunc in the callbackList\n");
        return -1;
    }
    mCallbackList->RemoveByEntry(e);
    e->context = nullptr;
    e->function = nullptr;
    mCallbackFreeList->Put(e);
    return 0;
}

void CBufferPoolDynamic::Info() const {
    CBufferPool::Info();
    RuzOutputter out = Out();
    out("  Dynamic manager = %p, [%s], id = %d\n", static_cast<void*>(mManager), mManager ? mManager->Name() : "",
        static_cast<int>(mPoolId));
    out("  To be wired flag = %s\n", mToBeWired ? "TRUE" : "FALSE");
    out("  To be synced flag = %s\n", mToBeSynced ? "TRUE" : "FALSE");
    out("  received = %zu\n", static_cast<size_t>(mReceived));
    out("  returned = %zu (not necessarily all delivered yet)\n", static_cast<size_t>(mReturned));
    const unsigned long freeCount = ruzQueueCount(mFree);
    out("  available = %d\n", static_cast<int>(freeCount));
    out("  in-use = %zu, watermark = %zu\n", static_cast<size_t>(mCount - ruzQueueCount(mReserve) - freeCount),
        static_cast<size_t>(mLowestFree));
    out("- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n");
}
