#include "framework/buffers/buffer_pool.h"

#include <string.h>

#include "framework/config/build.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/abort.h"
#include "ziv/thread_mutex.h"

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

CBuffer* tryTake(_ruz_queue* q) {
    CBuffer* b = nullptr;
    return ruzQueueDequeue(q, &b) == ZIV_ST_OK ? b : nullptr;
}

// ruzSLock for a section; a caller already inside one keeps it.
class SpinHold {
public:
    SpinHold() : mTaken(ZIV_spinlock_lock(&ruzSLock) == ZIV_ST_OK) {}
    ~SpinHold() {
        if (mTaken) ZIV_spinlock_unlock(&ruzSLock);
    }
    SpinHold(const SpinHold&) = delete;
    SpinHold& operator=(const SpinHold&) = delete;

private:
    bool mTaken;
};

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

CBufferPool::CBufferPool(const char* name, CObject* parent, bool cached, unsigned long count) : CObject(name, parent) {
    Init(cached, count);
    mHasSizes = false;
}

void CBufferPool::Init(bool cached, unsigned long count) {
    mCount = count;
    mFullAt = count;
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
    _ruzFree(mObjects);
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

void CBufferPool::Enqueue(const CBuffer* b) {
    put(mFree, const_cast<CBuffer*>(b));
    _ziv_semaphore* waiter = __atomic_load_n(&mFullWaiter, __ATOMIC_ACQUIRE);
    if (waiter && ruzQueueCount(mFree) >= mFullAt) ZIV_semaphore_signal(waiter);
}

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

// The waiter is registered before fullness is tested: a return in between
// signals it.
bool CBufferPool::WaitUntilFull(volatile unsigned long* semaphore, int timeout) {
    const auto full = [&] { return ruzQueueCount(mFree) >= mFullAt; };
    if (timeout == 0 || !semaphore) return full();
    _ziv_semaphore* s = ruzSemaphore(semaphore);
    ZIV_semaphore_try(s);
    __atomic_store_n(&mFullWaiter, s, __ATOMIC_RELEASE);
    ziv_status_t st = ZIV_ST_OK;
    while (st == ZIV_ST_OK && !full())
        st = timeout < 0 ? ZIV_semaphore_wait(s)
                         : ZIV_semaphore_wait_timeout(s, int64_t{timeout} * kRuzBuild.timeoutUnitUs);
    __atomic_store_n(&mFullWaiter, nullptr, __ATOMIC_RELEASE);
    return full() || st == ZIV_ST_WAIT_ABORTED;
}

long CBufferPool::BufferInPoolGet() { return ruzQueueCount(mFree); }

void CBufferPool::SignalReturn() {
    if (returnSemaphore) ZIV_semaphore_signal(ruzSemaphore(returnSemaphore));
}

_ruz_queue* CBufferPool::ReserveCreate(void*& storage, bool proxies) {
    _ruz_queue* q = queueCreate(mCount, storage);
    mObjects = static_cast<CBuffer**>(_ruzCalloc(mCount ? mCount : 1, sizeof(CBuffer*)));
    if (!mObjects) ZIV_abort("buffer pool %s: no memory for %lu buffers", Name(), mCount);
    for (unsigned long i = 0; i < mCount; ++i) {
        CBuffer* b = proxies ? new CBufferProxy(this, mCached) : new CBuffer(this, mCached);
        if (!b) ZIV_abort("buffer pool %s: no memory for buffer %lu", Name(), i);
        mObjects[i] = b;
        put(q, b);
    }
    return q;
}

void CBufferPool::ReturnEnd() { __atomic_fetch_sub(&mReturning, 1, __ATOMIC_RELEASE); }

// A return under way lands within a few steps of its task: waited for, it
// never waits on a holder.
void CBufferPool::WaitReturns() const {
    while (__atomic_load_n(&mReturning, __ATOMIC_ACQUIRE)) thrd_sleep(10);
}

void CBufferPool::EstateLeave(sBufferEstate* estate) {
    bool last;
    {
        SpinHold hold;
        last = --estate->held == 0;
    }
    if (!last) return;
    _ruzFree(estate->memory);
    _ruzFree(estate);
}

// The pool holds its estate too, until its queues are emptied: the last
// holder, the pool or a buffer, frees it with the pool's own memory.
void CBufferPool::ReserveDestroy(_ruz_queue*& reserve, void*& storage, void* ownMemory) {
    auto* estate = static_cast<sBufferEstate*>(_ruzCalloc(1, sizeof(sBufferEstate)));
    if (!estate) ZIV_abort("buffer pool %s: no memory to leave its buffers", Name());
    estate->held = 1;
    estate->memory = ownMemory;
    unsigned long left = 0;
    {
        SpinHold hold;
        for (unsigned long i = 0; mObjects && i < mCount; ++i)
            if (mObjects[i] && mObjects[i]->LeavePoolLocked(estate)) {
                mObjects[i] = nullptr;
                ++left;
            }
    }
    WaitReturns();
    // Every buffer not left to a holder is in one of the two queues now.
    for (CBuffer* b; (b = tryTake(mFree)) || (b = tryTake(reserve));) delete b;
    CQueuePool::instance->Return(reserve);
    _ruzFree(storage);
    storage = nullptr;
    if (left) CLogger::Print("WRN: %s: destroyed with %lu buffers held; each goes at its last release\n", Name(), left);
    EstateLeave(estate);
}

void CBufferPool::Collect(_ruz_queue* reserve) {
    {
        SpinHold hold;
        __atomic_fetch_add(&mGeneration, 1, __ATOMIC_RELEASE);
    }
    WaitReturns();
    for (CBuffer* b; (b = tryTake(mFree));) put(reserve, b);
    const unsigned long held = mCount - ruzQueueCount(reserve);
    if (!held) return;
    Info();
    CLogger::Print("WRN: %s: reconfigured with %lu buffers held; each goes to the reserve when released\n", Name(),
                   held);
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
    : CBufferPool(name, parent, true, count, n, sizes, alignments, strides),
      mGivenMemory(nullptr),
      mRequiredSize(PoolSizeGet(count, n, sizes, alignments)) {
    CBufferPoolStaticInit();
}

CBufferPoolStatic::CBufferPoolStatic(const char* name, CObject* parent, void* memory, unsigned long memorySize,
                                     unsigned long count, unsigned long n, const unsigned long* sizes,
                                     const unsigned long* alignments, const unsigned long* strides)
    : CBufferPool(name, parent, true, count, n, sizes, alignments, strides),
      mGivenMemory(memory),
      mRequiredSize(memorySize) {
    CBufferPoolStaticInit();
}

void CBufferPoolStatic::CBufferPoolStaticInit() {
    if (!mGivenMemory && mRequiredSize && !mOwnMemory) mOwnMemory = _ruzMalloc(mRequiredSize);
    mMemoryInUse = mGivenMemory ? mGivenMemory : mOwnMemory;
    mConfigured = 0;
    mReserve = ReserveCreate(mReserveStorage, false);
    Configure(mMemoryInUse, 0, mCount, mBlockCount, mBlockSize, mBlockAlignment, mBlockStride);
}

CBufferPoolStatic::~CBufferPoolStatic() { ReserveDestroy(mReserve, mReserveStorage, mOwnMemory); }

long CBufferPoolStatic::SlotTake() { return mConfigured < mSlots ? static_cast<long>(mConfigured++) : -1; }

// Plane by plane: all buffers' block 0, then all buffers' block 1, ...
void CBufferPoolStatic::SlotBind(CBuffer* b, unsigned long slot) {
    const void* addresses[kBufferMaxBlocks] = {};
    uintptr_t running = reinterpret_cast<uintptr_t>(mMemoryInUse);
    for (unsigned long j = 0; j < mBlockCount; ++j) {
        if (!mBlockSize[j]) continue;
        const unsigned long container = ContainerGet(mBlockSize[j], mBlockAlignment[j]);
        const uintptr_t region = roundUp(running, mBlockAlignment[j], 0);
        addresses[j] = reinterpret_cast<void*>(region + slot * container);
        running = region + roundUp(mSlots * container, CacheLine());
    }
    BufferAssign(b, 0, addresses);
    Bind(b);
    Enqueue(b);
}

// Slots whose buffer is still held get it when it comes back (Return).
void CBufferPoolStatic::Configure(void* memory, unsigned long, unsigned long count, unsigned long n,
                                  const unsigned long* sizes, const unsigned long* alignments,
                                  const unsigned long* strides) {
    {
        SpinHold hold;
        mSlots = mConfigured = 0;
    }
    Collect(mReserve);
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
    if (!memory) count = 0;
    mFullAt = count;
    {
        SpinHold hold;
        mSlots = count;
    }
    for (CBuffer* b; (b = tryTake(mReserve));) {
        long slot;
        {
            SpinHold hold;
            slot = SlotTake();
        }
        if (slot < 0) {
            put(mReserve, b);
            break;
        }
        SlotBind(b, static_cast<unsigned long>(slot));
    }
}

void CBufferPoolStatic::Return(CBuffer* b) {
    ++mExchanged;
    const bool stale = Stale(b);
    long slot = 0;
    if (stale) {
        SpinHold hold;
        slot = SlotTake();
    }
    if (!stale) Enqueue(b);
    else if (slot >= 0) SlotBind(b, static_cast<unsigned long>(slot));
    else put(mReserve, b);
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
    mFullAt = 0;
    mReserve = ReserveCreate(mReserveStorage, false);
}

CBufferPoolDiscrete::~CBufferPoolDiscrete() { ReserveDestroy(mReserve, mReserveStorage); }

unsigned long CBufferPoolDiscrete::BufferSizeGet(unsigned long n, const unsigned long* sizes,
                                                 const unsigned long* alignments) {
    return CBufferPoolStatic::PoolSizeGet(1, n, sizes, alignments);
}

void CBufferPoolDiscrete::Configure(unsigned long n, const unsigned long* sizes, const unsigned long* alignments,
                                    const unsigned long* strides) {
    Collect(mReserve);
    mFullAt = 0;
    ConfigureInternal(n, sizes, alignments, strides);
    mAdded = 0;
}

void CBufferPoolDiscrete::Configure(unsigned long n, const unsigned long* sizes, const unsigned long* alignments,
                                    const unsigned long* strides, const sCompressBufferConfig* records) {
    Collect(mReserve);
    mFullAt = 0;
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
    Bind(b);
    mFullAt = ++mAdded;
    Enqueue(b);
}

// A buffer added before the last reconfiguration waits in the reserve to
// be added again.
void CBufferPoolDiscrete::Return(CBuffer* b) {
    ++mExchanged;
    if (Stale(b)) put(mReserve, b);
    else Enqueue(b);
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
