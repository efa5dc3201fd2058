// Dynamic buffer pools: buffer objects bound to memory the host lends.
//   CBufferPoolDynamic        the manager adds host memory one buffer at a
//                             time (Add); a returned buffer's memory goes to
//                             the manager, the object back to the reserve
//   CBufferPoolDynamicDummy   addresses given on each BufferLink, no host
//   CVideoBufferPoolDynamic(Dummy)  the same with the video flags
// With specialDispatch, every added buffer is offered at once to the
// registered buffer-ready callbacks (up to 16); a callback that wants the
// buffer retains it.
#pragma once
#include "framework/buffers/buffer_pool.h"
#include "framework/containers/fifo.h"
#include "framework/core/ruz_lock.h"
#include "framework/pools/dynamic_pool_manager.h"

class CMMU;

using CBufferReadyFunc = void (*)(void* context, CBuffer* buffer);
inline constexpr unsigned long kBufferReadyCallbacks = 16;
inline constexpr unsigned long kDynamicPoolWireTag = 0x44594E50;  // 'DYNP'

class CBufferPoolDynamic : public CBufferPool {
public:
    CBufferPoolDynamic(const char* name, CObject* parent, CBufferPoolDynamicManager* manager, bool cached,
                       unsigned long long id, unsigned long count, unsigned long n, const unsigned long* sizes,
                       const unsigned long* alignments, const unsigned long* strides, bool noWire, bool toBeSynced,
                       bool perBufferSizes, bool specialDispatch);
    CBufferPoolDynamic(const char* name, CObject* parent, CBufferPoolDynamicManager* manager, bool cached,
                       unsigned long long id, unsigned long count, bool noWire, bool toBeSynced, bool perBufferSizes,
                       bool specialDispatch);
    ~CBufferPoolDynamic() override;
    using CObject::Info;
    void Info() const override;
    void Return(CBuffer* b) override;

    void CBufferPoolDynamicInit(CBufferPoolDynamicManager* manager, unsigned long long id, bool noWire, bool toBeSynced,
                                bool perBufferSizes, bool specialDispatch);
    void Configure(unsigned long n, const unsigned long* sizes, const unsigned long* alignments,
                   const unsigned long* strides);
    void Configure(unsigned long n, const unsigned long* sizes, const unsigned long* alignments,
                   const unsigned long* strides, const sCompressBufferConfig* records);
    // Binds host memory to a reserve object. -1 (and an error line) when
    // every object is already lent out: the manager is never blocked; -1
    // also while the pool is being destroyed.
    int Add(unsigned long long tag, const void* const* addresses);
    int RegisterCallbackCBufferReady(void* context, CBufferReadyFunc function);
    int UnregisterCallbackCBufferReady(CBufferReadyFunc function);
    bool IsRecycleModeSupported() const { return !mSpecialDispatch; }

    static void* IPCSyncEntry(CBuffer* b) { return CBufferPool::IPCSyncEntry(b); }
    static void IPCSyncEntrySet(CBuffer* b, void* entry) { CBufferPool::IPCSyncEntrySet(b, entry); }

    bool ToBeSynced() const { return mToBeSynced; }
    uint32_t Received() const { return mReceived; }
    uint32_t Returned() const { return mReturned; }
    bool ToBeWired() const { return mToBeWired; }
    long ReserveCount() const;

protected:
    // The dummies' BufferLink: a reserve object linked to the given blocks.
    CBuffer* LinkFromReserve(unsigned long long tag, unsigned long n, const void** addresses,
                             const unsigned long* sizes, const unsigned long* strides, const unsigned long* payloads);

private:
    struct sCallback {
        void* context;
        CBufferReadyFunc function;
    };
    void Dispatch();
    void Unwire(CBuffer* b, unsigned long n);
    void GiveBack(CBuffer* b, bool forceEmpty);
    sCallback* FindCallback(CBufferReadyFunc function) const;

    CBufferPoolDynamicManager* mManager = nullptr;
    CMMU* mMmu = nullptr;
    void* mReserveStorage = nullptr;
    uint32_t mReceived = 0;
    uint32_t mReturned = 0;
    bool mToBeWired = false;
    bool mToBeSynced = false;
    bool mPerBufferSizes = false;
    bool mSpecialDispatch = false;
    bool mClosing = false;
    _ruz_queue* mReserve = nullptr;
    _ruz_mutex* mCallbackLock = nullptr;
    sCallback* mCallbacks = nullptr;
    CList* mCallbackFreeList = nullptr;
    CList* mCallbackList = nullptr;
};

class CBufferPoolDynamicDummy : public CBufferPoolDynamic {
public:
    CBufferPoolDynamicDummy(const char* name, CObject* parent, CBufferPoolDynamicManager* manager, bool cached,
                            unsigned long long id, int count, bool noWire)
        : CBufferPoolDynamic(name, parent, manager, cached, id, static_cast<unsigned long>(count < 0 ? 0 : count),
                             noWire, true, true, false) {}
    CBuffer* BufferLink(unsigned long long tag, unsigned long n, const void** addresses, const unsigned long* sizes,
                        const unsigned long* strides, const unsigned long* payloads) {
        return LinkFromReserve(tag, n, addresses, sizes, strides, payloads);
    }
};

class CVideoBufferPoolDynamic : public CBufferPoolDynamic {
public:
    CVideoBufferPoolDynamic(const char* name, CObject* parent, CBufferPoolDynamicManager* manager, bool cached,
                            unsigned long long id, unsigned long count, bool noWire, bool perBufferSizes)
        : CBufferPoolDynamic(name, parent, manager, cached, id, count, noWire, false, perBufferSizes, false) {}
};

class CVideoBufferPoolDynamicDummy : public CBufferPoolDynamic {
public:
    CVideoBufferPoolDynamicDummy(const char* name, CObject* parent, CBufferPoolDynamicManager* manager, bool cached,
                                 unsigned long long id, int count, bool noWire)
        : CBufferPoolDynamic(name, parent, manager, cached, id, static_cast<unsigned long>(count < 0 ? 0 : count),
                             noWire, false, true, false) {}
    CBuffer* BufferLink(unsigned long long tag, unsigned long n, const void** addresses, const unsigned long* sizes,
                        const unsigned long* strides, const unsigned long* payloads) {
        return LinkFromReserve(tag, n, addresses, sizes, strides, payloads);
    }
};
