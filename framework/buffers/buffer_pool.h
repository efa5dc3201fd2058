// Buffer pools: a fixed number of CBuffer objects sharing one block layout
// (up to four blocks, each with a size, an alignment and a stride). Get
// takes a buffer from the free queue; the buffer's last Release calls the
// pool's Return. The variants differ in where a buffer's memory comes from
// and where a returned buffer goes:
//   CBufferPoolStatic    one block carved into all buffers, plane by plane;
//                        returns go back to the free queue
//   CBufferPoolDiscrete  memory added one buffer at a time; likewise
//   CBufferPoolProxy     blocks inside another buffer (BufferLink); returns
//                        go to the reserve and release that buffer
// A buffer object is always in exactly one of: the reserve (not bound to
// memory), the free queue, or held by users.
//
// Neither reconfiguration nor destruction waits for a held buffer: each
// configuration has a generation, and a buffer of an older one that comes
// back goes to the reserve (a static pool binds it to a slot still
// missing its buffer); a pool destroyed while buffers are held leaves them
// to their holders (sBufferEstate, buffer.h).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/buffers/buffer.h"
#include "framework/object/object.h"
#include "framework/queue/ruz_queue.h"

class CBufferPool : public CObject {
public:
    struct sCompressBufferConfig {
        uint64_t layout[8];
        uint32_t enable;
        uint32_t reserved;
    };

    CBufferPool(const char* name, CObject* parent, bool cached, unsigned long count, unsigned long n,
                const unsigned long* sizes, const unsigned long* alignments, const unsigned long* strides);
    CBufferPool(const char* name, CObject* parent, bool cached, unsigned long count);
    ~CBufferPool() override;
    using CObject::Info;
    void Info() const override;           // slot 4
    virtual void Return(CBuffer* b) = 0;  // slot 5

    static unsigned long CacheLine();
    static unsigned long AlignmentGet(unsigned long a);
    static unsigned long ContainerGet(unsigned long size, unsigned long a);

    void ConfigureInternal(unsigned long n, const unsigned long* sizes, const unsigned long* alignments,
                           const unsigned long* strides);
    void ConfigureInternal(unsigned long n, const unsigned long* sizes, const unsigned long* alignments,
                           const unsigned long* strides, const sCompressBufferConfig* records);
    void BufferAssign(CBuffer* b, unsigned long long tag, const void* const* addresses);
    void Link(CBuffer* b, unsigned long long tag, unsigned long n, const void* const* addresses,
              const unsigned long* sizes, const unsigned long* strides, const unsigned long* payloads);
    void Enqueue(const CBuffer* b);
    CBuffer* Get(int timeout);
    // Full: every buffer the pool is configured with (static: count, discrete:
    // added; the others: all) is in the free queue.
    bool WaitUntilFull(volatile unsigned long* semaphore, int timeout);
    long BufferInPoolGet();
    unsigned long long TagGet(CBuffer* b) const { return b->Tag(); }
    static void* IPCSyncEntry(CBuffer* b) { return b->ipcSyncEntry; }
    static void IPCSyncEntrySet(CBuffer* b, void* entry) { b->ipcSyncEntry = entry; }

    unsigned long BufferCount() const { return mCount; }
    unsigned long Exchanged() const { return mExchanged; }
    unsigned long LowestFree() const { return mLowestFree; }
    unsigned long BlockCount() const { return mBlockCount; }
    unsigned long BlockSizeGet(unsigned long i) const { return i < kBufferMaxBlocks ? mBlockSize[i] : 0; }
    unsigned long BlockStrideGet(unsigned long i) const { return i < kBufferMaxBlocks ? mBlockStride[i] : 0; }
    // The compression layout of block i; null when the pool's buffers are not compressed.
    const sCompressBufferConfig* CompressionGet(unsigned long i) const {
        return mCompression && i < mBlockCount ? &mCompression[i] : nullptr;
    }
    // Index under the dynamic buffer-pool manager; all ones for pools without one.
    unsigned long long PoolId() const { return mPoolId; }
    bool DataCached() const { return mCached; }
    // Signalled after every Return; set by the pool's user.
    volatile unsigned long* returnSemaphore = nullptr;

    // A buffer's last release: counted under ruzSLock from the moment the
    // count reaches 0 until Return has finished with the pool.
    void ReturnBeginLocked() { __atomic_fetch_add(&mReturning, 1, __ATOMIC_RELEASE); }
    void ReturnEnd();
    // An orphaned buffer is gone; the last one frees the estate.
    static void EstateLeave(sBufferEstate* estate);

protected:
    // Creates `count` buffer objects into a new reserve queue.
    _ruz_queue* ReserveCreate(void*& storage, bool proxies);
    // Deletes the buffer objects in the pool's queues and leaves the held
    // ones, with `ownMemory` when there are any, to their holders; frees
    // `ownMemory` otherwise.
    void ReserveDestroy(_ruz_queue*& reserve, void*& storage, void* ownMemory = nullptr);
    // Starts a new configuration: moves the free buffers to the reserve
    // without waiting; held ones are reported (Info and a line) and go to
    // the reserve when they come back.
    void Collect(_ruz_queue* reserve);
    // Whether `b` belongs to an older configuration than the pool's.
    bool Stale(const CBuffer* b) const { return b->generation != __atomic_load_n(&mGeneration, __ATOMIC_ACQUIRE); }
    void Bind(CBuffer* b) { b->generation = __atomic_load_n(&mGeneration, __ATOMIC_ACQUIRE); }
    void SignalReturn();
    void InfoInUse() const;

    CBuffer** mFreeStorage;
    void* mBlockAddress[kBufferMaxBlocks];
    unsigned long mBlockAlignment[kBufferMaxBlocks];
    unsigned long mBlockSize[kBufferMaxBlocks];
    unsigned long mBlockStride[kBufferMaxBlocks];
    sCompressBufferConfig* mCompression;
    unsigned long mBlockCount;
    unsigned long long mPoolId;
    bool mCached;
    bool mHasSizes;
    unsigned long mCount;
    unsigned long mExchanged;
    unsigned long mLowestFree;
    _ruz_queue* mFree;
    unsigned long mFullAt;  // free buffers that make the pool full

private:
    void Init(bool cached, unsigned long count);
    void WaitReturns() const;

    CBuffer** mObjects = nullptr;  // every buffer object the pool made (null: left to its holder)
    // Changed under ruzSLock, read without it (atomic loads).
    unsigned long mReturning = 0;
    uint32_t mGeneration = 0;
    _ziv_semaphore* mFullWaiter = nullptr;
};

class CBufferPoolStatic : public CBufferPool {
public:
    CBufferPoolStatic(const char* name, CObject* parent, unsigned long count, unsigned long n,
                      const unsigned long* sizes, const unsigned long* alignments, const unsigned long* strides);
    CBufferPoolStatic(const char* name, CObject* parent, void* memory, unsigned long memorySize, unsigned long count,
                      unsigned long n, const unsigned long* sizes, const unsigned long* alignments,
                      const unsigned long* strides);
    ~CBufferPoolStatic() override;
    using CObject::Info;
    void Info() const override;
    void Return(CBuffer* b) override;
    virtual void CBufferPoolStaticInit();  // slot 6

    static unsigned long PoolSizeGet(unsigned long count, unsigned long n, const unsigned long* sizes,
                                     const unsigned long* alignments);
    void Configure(void* memory, unsigned long memorySize, unsigned long count, unsigned long n,
                   const unsigned long* sizes, const unsigned long* alignments, const unsigned long* strides);
    void* Memory() const { return mMemoryInUse; }

private:
    // Under ruzSLock: the next slot still without a buffer, or -1.
    long SlotTake();
    void SlotBind(CBuffer* b, unsigned long slot);

    void* mGivenMemory;
    unsigned long mRequiredSize;
    void* mMemoryInUse;
    void* mOwnMemory = nullptr;  // allocated by the pool, whatever memory is in use
    void* mReserveStorage;
    _ruz_queue* mReserve;
    unsigned long mConfigured;  // slots bound to a buffer
    unsigned long mSlots = 0;   // slots of the configuration
};

class CBufferPoolDiscrete : public CBufferPool {
public:
    CBufferPoolDiscrete(const char* name, CObject* parent, unsigned long count, unsigned long n,
                        const unsigned long* sizes, const unsigned long* alignments, const unsigned long* strides);
    ~CBufferPoolDiscrete() override;
    using CObject::Info;
    void Info() const override;
    void Return(CBuffer* b) override;
    virtual void CBufferPoolDiscreteInit();  // slot 6

    void Configure(unsigned long n, const unsigned long* sizes, const unsigned long* alignments,
                   const unsigned long* strides);
    void Configure(unsigned long n, const unsigned long* sizes, const unsigned long* alignments,
                   const unsigned long* strides, const sCompressBufferConfig* records);
    void Add(void* memory, unsigned long long tag);
    static unsigned long BufferSizeGet(unsigned long n, const unsigned long* sizes, const unsigned long* alignments);
    unsigned long Added() const { return mAdded; }

private:
    void* mReserveStorage;
    _ruz_queue* mReserve;
    unsigned long mAdded;
};

class CBufferPoolProxy : public CBufferPool {
public:
    CBufferPoolProxy(const char* name, CObject* parent, unsigned long count, unsigned long n,
                     const unsigned long* sizes, const unsigned long* alignments, const unsigned long* strides);
    ~CBufferPoolProxy() override;
    void Return(CBuffer* b) override;
    virtual void CBufferPoolProxyInit();  // slot 6

    void Configure(unsigned long n, const unsigned long* sizes, const unsigned long* alignments,
                   const unsigned long* strides);
    void Configure(unsigned long n, const unsigned long* sizes, const unsigned long* alignments,
                   const unsigned long* strides, const sCompressBufferConfig* records);
    CBuffer* BufferLink(unsigned long long tag, CBuffer* source, unsigned long n, const unsigned long* offsets,
                        const unsigned long* sizes, const unsigned long* strides, const unsigned long* payloads);
    long ReserveCount();

private:
    void* mReserveStorage;
    _ruz_queue* mReserve;
    unsigned long mAdded;
};
