#include "framework/buffers/buffer_pool.h"

#include <string.h>

#include "framework/config/build.h"
#include "framework/heap/ruz_heap.h"
#include "framework/mmu/mmu.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/abort.h"

namespace {

constexpr unsigned long kDefaultCacheLine = 64;

unsigned long roundUp(unsigned long v, unsigned long a) { return a ? (v + a - 1) / a * a : v; }
uintptr_t roundUp(uintptr_t v, unsigned long a, int) { return a ? (v + a - 1) / a * a : v; }

_ruz_queue* queueCreate(unsigned long count, void*& storage) {
    storage = _ruzCalloc(count ? count : 1, sizeof(CBuffer*));
    _ruz_queue* q = CQueuePool::instance ? CQueuePool::instance->Acquire() : nullptr;
    if (!q || !storage) ZIV_abort("buffer pool: no queue for %lu buffers", count);
    ruzQueueInit(q, sizeof(CBuffer*), static_cast<uint32_t>(count ? count : 1), storage, 0);
    return q;
}

CBuffer* take(_ruz_queue* q) {
    CBuffer* b = nullptr;
    ruzQueueDequeuew(q, &b);
    return b;
}

void put(_ruz_queue* q, CBuffer* b) { ruzQueueEnqueuew(q, &b); }

}  // namespace

// ---- CBufferPool ----

unsigned long CBufferPool::CacheLine() { return CMMU::cacheLineSize ? CMMU::cacheLineSize : kDefaultCacheLine; }

unsigned long CBufferPool::AlignmentGet(unsigned long a) { return roundUp(a ? a : CacheLine(), CacheLine()); }

unsigned long CBufferPool::ContainerGet(unsigned long size, unsigned long a) { return roundUp(size, AlignmentGet(a)); }

CBufferPool::CBufferPool(const char* name, CObject* parent, bool cached, unsigned long count, unsigned long n,
                         const unsigned long* sizes, const unsigned long* alignments, const unsigned long* strides)
    : CObject(name, parent) {
    Init(cached, count);
    ConfigureInternal(n, sizes, alignments, strides);
}

CBufferPool::CBufferPool(const char* name, CObject* parent, bool cached, unsigned long count)
    : CObject(name, parent) {
    Init(cached, count);
    mHasSizes = false;
}

void CBufferPool::Init(bool cached, unsigned long count) {
    mCount = count;
    mLowestFree = count;
    mPoolId = ~0ull;
    mExchanged = 0;
    mCompression = nullptr;
    mCached = cached;
    mBlockCount = 0;
    mHasSizes = true;
    for (unsigned long i = 0; i < kBufferMaxBlocks; ++i) {
        mBlockAddress[i] = nullptr;
        mBlockAlignment[i] = mBlockSize[i] = mBlockStride[i] = 0;
    }
    void* storage = nullptr;
    mFree = queueCreate(count, storage);
    mFreeStorage = static_cast<CBuffer**>(storage);
}

CBufferPool::~CBufferPool() {
    CQueuePool::instance->Return(mFree);
    _ruzFree(mFreeStorage);
    _ruzFree(mCompression);
}

void CBufferPool::ConfigureInternal(unsigned long n, const unsigned long* sizes, const unsigned long* alignments,
                                    const unsigned long* strides) {
    if (n > kBufferMaxBlocks) n = kBufferMaxBlocks;
    mBlockCount = n;
    for (unsigned long i = 0; i < n; ++i) {
        const bool given = sizes && alignments;
        mBlockAlignment[i] = given ? AlignmentGet(alignments[i]) : 0;
        mBlockSize[i] = given ? sizes[i] : 0;
        mBlockStride[i] = given && strides ? strides[i] : 0;
    }
}

void CBufferPool::ConfigureInternal(unsigned long n, const unsigned long* sizes, const unsigned long* alignments,
                                    const unsigned long* strides, const sCompressBufferConfig* records) {
    if (sizes && alignments && records && records[0].enable) {
        ConfigureInternal(n, sizes, alignments, strides);
        if (!mCompression)
            mCompression = static_cast<sCompressBufferConfig*>(_ruzCalloc(kBufferMaxBlocks, sizeof *records));
        if (mCompression) memcpy(mCompression, records, mBlockCount * sizeof *records);
        return;
    }
    ConfigureInternal(n, nullptr, nullptr, nullptr);
    _ruzFree(mCompression);
    mCompression = nullptr;
}

void CBufferPool::BufferAssign(CBuffer* b, unsigned long long tag, const void* const* addresses) {
    b->Assign(tag, mBlockCount, addresses, mBlockSize, mBlockStride);
}

void CBufferPool::Link(CBuffer* b, unsigned long long tag, unsigned long n, const void* const* addresses,
                       const unsigned long* sizes, const unsigned long* strides, const unsigned long* payloads) {
    b->Link(tag, n, addresses, sizes, strides, payloads);
}

void CBufferPool::Enqueue(const CBuffer* b) { put(mFree, const_cast<CBuffer*>(b)); }

CBuffer* CBufferPool::Get(int timeout) {
    CBuffer* b = nullptr;
    const ziv_status_t st = timeout == 0  ? ruzQueueDequeue(mFree, &b)
                            : timeout < 0 ? ruzQueueDequeuew(mFree, &b)
                                          : ruzQueueDequeuet(mFree, &b, timeout);
    if (st != ZIV_ST_OK || !b) return nullptr;
    b->Activate();
    const unsigned long free = ruzQueueCount(mFree);
    if (free < mLowestFree) mLowestFree = free;
    return b;
}

bool CBufferPool::WaitUntilFull(volatile unsigned long* semaphore, int timeout) {
    if (timeout == 0 || !semaphore) return ruzQueueCount(mFree) == mCount;
    _ziv_semaphore* s = ruzSemaphore(semaphore);
    ZIV_semaphore_try(s);
    ruzQueueRegisterSema(mFree, s, eRuzQueueBecameFull);
    const ziv_status_t st = timeout < 0 ? ZIV_semaphore_wait(s)
                                        : ZIV_semaphore_wait_timeout(s, int64_t{timeout} * kRuzBuild.timeoutUnitUs);
    ruzQueueRegisterSema(mFree, nullptr, eRuzQueueBecameFull);
    return st == ZIV_ST_OK || st == ZIV_ST_WAIT_ABORTED;
}

long CBufferPool::BufferInPoolGet() { return ruzQueueCount(mFree); }

void CBufferPool::SignalReturn() {
    if (returnSemaphore) ZIV_semaphore_signal(ruzSemaphore(returnSemaphore));
}

_ruz_queue* CBufferPool::ReserveCreate(void*& storage, bool proxies) {
    _ruz_queue* q = queueCreate(mCount, storage);
    for (unsigned long i = 0; i < mCount; ++i) {
        CBuffer* b = proxies ? new CBufferProxy(this, mCached) : new CBuffer(this, mCached);
        if (!b) ZIV_abort("buffer pool %s: no memory for buffer %lu", Name(), i);
        put(q, b);
    }
    return q;
}

void CBufferPool::ReserveDestroy(_ruz_queue*& reserve, void*& storage) {
    for (unsigned long i = 0; i < mCount; ++i) delete take(reserve);
    CQueuePool::instance->Return(reserve);
    _ruzFree(storage);
    storage = nullptr;
}

void CBufferPool::Collect(_ruz_queue* reserve, unsigned long count) {
    if (ruzQueueCount(mFree) != count) Info();
    for (unsigned long i = 0; i < count; ++i) put(reserve, take(mFree));
}

void CBufferPool::Info() const {
    RuzOutputter out = Out();
    out("+ + + + + + + + + + + + + + + + + + + + + + + + + + + + + + + +\n");
    CObject::Info();
    out("  total/max buffers = %d\n", static_cast<int>(mCount));
    out("  data cached = %s\n", mCached ? "TRUE" : "FALSE");
    out("  bundled blocks = %d\n", static_cast<int>(mBlockCount));
    if (!mHasSizes) {
        out("  There is no block descriptor because this is a dummy buffer pool.\n");
    } else {
        for (unsigned long i = 0; i < mBlockCount; ++i)
            out("    block[%d] size = %zu, alignment = %zu, stride = %zu\n", static_cast<int>(i),
                static_cast<size_t>(mBlockSize[i]), static_cast<size_t>(mBlockAlignment[i]),
                static_cast<size_t>(mBlockStride[i]));
    }
    out("  exchanged = %zu\n", static_cast<size_t>(mExchanged));
    bool first = true;
    for (unsigned long i = 0; i < mCount; ++i) {
        CBuffer* b = mFreeStorage[i];
        if (!b || b->GetRetain() < 1) continue;
        out(first ? "------------- Active Buffers -------------\n" : "= = = = = = = = = = = = = = = = = = = = = =\n");
        first = false;
        b->Info();
    }
}

void CBufferPool::InfoInUse() const {
    const unsigned long free = ruzQueueCount(mFree);
    Out()("  in-use = %zu, watermark = %zu\n", static_cast<size_t>(mCount - free),
          static_cast<size_t>(mCount - mLowestFree));
}

// ---- CBufferPoolStatic ----

unsigned long CBufferPoolStatic::PoolSizeGet(unsigned long count, unsigned long n, const unsigned long* sizes,
                                             const unsigned long* alignments) {
    unsigned long total = 0;
    for (unsigned long i = 0; i < n && i < kBufferMaxBlocks; ++i) {
        if (!sizes[i]) continue;
        const unsigned long a = alignments ? alignments[i] : 0;
        total += count * ContainerGet(sizes[i], a) + AlignmentGet(a) + CacheLine() - 2;
    }
    return total;
}

CBufferPoolStatic::CBufferPoolStatic(const char* name, CObject* parent, unsigned long count, unsigned long n,
                                     const unsigned long* sizes, const unsigned long* alignments,
                                     const unsigned long* strides)
    : CBufferPool(name, parent, true, count, n, sizes, alignments, strides), mGivenMemory(nullptr),
      mRequiredSize(PoolSizeGet(count, n, sizes, alignments)) {
    CBufferPoolStaticInit();
}

CBufferPoolStatic::CBufferPoolStatic(const char* name, CObject* parent, void* memory, unsigned long memorySize,
                                     unsigned long count, unsigned long n, const unsigned long* sizes,
                                     const unsigned long* alignments, const unsigned long* strides)
    : CBufferPool(name, parent, true, count, n, sizes, alignments, strides), mGivenMemory(memory),
      mRequiredSize(memorySize) {
    CBufferPoolStaticInit();
}

void CBufferPoolStatic::CBufferPoolStaticInit() {
    mMemoryInUse = mGivenMemory;
    if (!mGivenMemory && mRequiredSize) mMemoryInUse = _ruzMalloc(mRequiredSize);
    mConfigured = 0;
    mReserve = ReserveCreate(mReserveStorage, false);
    Configure(mMemoryInUse, 0, mCount, mBlockCount, mBlockSize, mBlockAlignment, mBlockStride);
}

CBufferPoolStatic::~CBufferPoolStatic() {
    Collect(mReserve, mConfigured);
    ReserveDestroy(mReserve, mReserveStorage);
    if (!mGivenMemory) _ruzFree(mMemoryInUse);
}

void CBufferPoolStatic::Configure(void* memory, unsigned long, unsigned long count, unsigned long n,
                                  const unsigned long* sizes, const unsigned long* alignments,
                                  const unsigned long* strides) {
    Collect(mReserve, mConfigured);
    mConfigured = 0;
    mMemoryInUse = memory;
    // The pool's own arrays may be the arguments: copy them first.
    unsigned long sz[kBufferMaxBlocks] = {}, al[kBufferMaxBlocks] = {}, st[kBufferMaxBlocks] = {};
    for (unsigned long j = 0; j < n && j < kBufferMaxBlocks; ++j) {
        sz[j] = sizes ? sizes[j] : 0;
        al[j] = alignments ? alignments[j] : 0;
        st[j] = strides ? strides[j] : 0;
    }
    ConfigureInternal(n, sz, al, st);
    if (count > mCount) count = mCount;
    if (!memory) return;
    for (unsigned long i = 0; i < count; ++i) {
        CBuffer* b = take(mReserve);
        uintptr_t running = reinterpret_cast<uintptr_t>(memory);
        for (unsigned long j = 0; j < mBlockCount; ++j) {
            if (!mBlockSize[j]) {
                mBlockAddress[j] = nullptr;
                continue;
            }
            const unsigned long container = ContainerGet(mBlockSize[j], mBlockAlignment[j]);
            const uintptr_t region = roundUp(running, mBlockAlignment[j], 0);
            mBlockAddress[j] = reinterpret_cast<void*>(region + i * container);
            running = region + roundUp(count * container, CacheLine());
        }
        BufferAssign(b, 0, mBlockAddress);
        Enqueue(b);
    }
    mConfigured = count;
}

void CBufferPoolStatic::Return(CBuffer* b) {
    ++mExchanged;
    Enqueue(b);
    SignalReturn();
}

void CBufferPoolStatic::Info() const {
    CBufferPool::Info();
    RuzOutputter out = Out();
    out("  buffers internally allocated = %s\n", mGivenMemory ? "NO" : "YES");
    out("  available = %d, %s\n", static_cast<int>(ruzQueueCount(mFree)), Name());
    InfoInUse();
    out("- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n");
}

// ---- CBufferPoolDiscrete ----

CBufferPoolDiscrete::CBufferPoolDiscrete(const char* name, CObject* parent, unsigned long count, unsigned long n,
                                         const unsigned long* sizes, const unsigned long* alignments,
                                         const unsigned long* strides)
    : CBufferPool(name, parent, true, count, n, sizes, alignments, strides) {
    CBufferPoolDiscreteInit();
}

void CBufferPoolDiscrete::CBufferPoolDiscreteInit() {
    mAdded = 0;
    mReserve = ReserveCreate(mReserveStorage, false);
}

CBufferPoolDiscrete::~CBufferPoolDiscrete() {
    Collect(mReserve, mAdded);
    ReserveDestroy(mReserve, mReserveStorage);
}

unsigned long CBufferPoolDiscrete::BufferSizeGet(unsigned long n, const unsigned long* sizes,
                                                 const unsigned long* alignments) {
    return CBufferPoolStatic::PoolSizeGet(1, n, sizes, alignments);
}

void CBufferPoolDiscrete::Configure(unsigned long n, const unsigned long* sizes, const unsigned long* alignments,
                                    const unsigned long* strides) {
    Collect(mReserve, mAdded);
    ConfigureInternal(n, sizes, alignments, strides);
    mAdded = 0;
}

void CBufferPoolDiscrete::Configure(unsigned long n, const unsigned long* sizes, const unsigned long* alignments,
                                    const unsigned long* strides, const sCompressBufferConfig* records) {
    Collect(mReserve, mAdded);
    ConfigureInternal(n, sizes, alignments, strides, records);
    mAdded = 0;
}

void CBufferPoolDiscrete::Add(void* memory, unsigned long long tag) {
    CBuffer* b = take(mReserve);
    uintptr_t running = reinterpret_cast<uintptr_t>(memory);
    for (unsigned long j = 0; j < mBlockCount; ++j) {
        if (!mBlockSize[j] || !memory) {
            mBlockAddress[j] = nullptr;
            continue;
        }
        const uintptr_t address = roundUp(running, mBlockAlignment[j], 0);
        mBlockAddress[j] = reinterpret_cast<void*>(address);
        running = address + roundUp(ContainerGet(mBlockSize[j], mBlockAlignment[j]), CacheLine());
    }
    BufferAssign(b, tag, mBlockAddress);
    Enqueue(b);
    ++mAdded;
}

void CBufferPoolDiscrete::Return(CBuffer* b) {
    ++mExchanged;
    Enqueue(b);
    SignalReturn();
}

void CBufferPoolDiscrete::Info() const {
    CBufferPool::Info();
    Out()("  available = %d\n", static_cast<int>(ruzQueueCount(mFree)));
    InfoInUse();
    Out()("- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n");
}

// ---- CBufferPoolProxy ----

CBufferPoolProxy::CBufferPoolProxy(const char* name, CObject* parent, unsigned long count, unsigned long n,
                                   const unsigned long* sizes, const unsigned long* alignments,
                                   const unsigned long* strides)
    : CBufferPool(name, parent, true, count, n, sizes, alignments, strides) {
    CBufferPoolProxyInit();
}

void CBufferPoolProxy::CBufferPoolProxyInit() {
    mAdded = 0;
    mReserve = ReserveCreate(mReserveStorage, true);
}

CBufferPoolProxy::~CBufferPoolProxy() { ReserveDestroy(mReserve, mReserveStorage); }

void CBufferPoolProxy::Configure(unsigned long n, const unsigned long* sizes, const unsigned long* alignments,
                                 const unsigned long* strides) {
    ConfigureInternal(n, sizes, alignments, strides);
}

void CBufferPoolProxy::Configure(unsigned long n, const unsigned long* sizes, const unsigned long* alignments,
                                 const unsigned long* strides, const sCompressBufferConfig* records) {
    ConfigureInternal(n, sizes, alignments, strides, records);
}

CBuffer* CBufferPoolProxy::BufferLink(unsigned long long tag, CBuffer* source, unsigned long n,
                                      const unsigned long* offsets, const unsigned long* sizes,
                                      const unsigned long* strides, const unsigned long* payloads) {
    if (!source) return nullptr;
    CBuffer* b = nullptr;
    if (ruzQueueDequeue(mReserve, &b) != ZIV_ST_OK || !b) return nullptr;
    if (n > kBufferMaxBlocks) n = kBufferMaxBlocks;
    const void* addresses[kBufferMaxBlocks] = {};
    for (unsigned long i = 0; i < n; ++i)
        addresses[i] = static_cast<uint8_t*>(source->BlockAddress(i)) + (offsets ? offsets[i] : 0);
    Link(b, tag, n, addresses, sizes, strides, payloads);
    static_cast<CBufferProxy*>(b)->SetRef(source);
    return b;
}

void CBufferPoolProxy::Return(CBuffer* b) {
    ++mExchanged;
    put(mReserve, b);
    SignalReturn();
}

long CBufferPoolProxy::ReserveCount() { return ruzQueueCount(mReserve); }
