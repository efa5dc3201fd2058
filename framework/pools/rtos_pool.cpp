#include "framework/pools/rtos_pool.h"

#include "framework/heap/ruz_heap.h"
#include "ziv/semaphore.h"

CQueuePool* CQueuePool::instance;
CMailboxPool* CMailboxPool::instance;
CResourcePool* CResourcePool::instance;
CSemaphorePool* CSemaphorePool::instance;
CTimerPool* CTimerPool::instance;
CSignalPool* CSignalPool::instance;

CRTOSObjectPool::CRTOSObjectPool(const char* name, CObject* parent)
    : CObject(name, parent), mCount(0), mWatermark(0), mFree(nullptr) {}

CRTOSObjectPool::~CRTOSObjectPool() { Stop(); }

int CRTOSObjectPool::Start(unsigned long n, unsigned long size) {
    mCount = 0;
    mWatermark = 0;
    mFree = static_cast<_ziv_queue*>(_ruzCalloc(1, sizeof(_ziv_queue)));
    if (!mFree || ZIV_queue_init(mFree, static_cast<uint32_t>(n), sizeof(void*)) != ZIV_ST_OK) return -1;
    for (unsigned long i = 0; i < n; ++i) {
        void* block = _ruzCalloc(1, size);
        if (!block) break;
        ZIV_queue_try_add(mFree, &block);
        ++mCount;
    }
    return mCount == n ? 0 : -1;
}

void CRTOSObjectPool::Stop() {
    if (!mFree) return;
    void* block = nullptr;
    for (uint64_t i = 0; i < mCount && ZIV_queue_try_remove(mFree, &block) == ZIV_ST_OK; ++i) _ruzFree(block);
    ZIV_queue_destroy(mFree);
    _ruzFree(mFree);
    mFree = nullptr;
    mCount = 0;
}

void CRTOSObjectPool::ObjectAcquire(void* out) {
    void* block = nullptr;
    if (!mFree || ZIV_queue_try_remove(mFree, &block) != ZIV_ST_OK) return;
    *static_cast<void**>(out) = block;
    uint64_t inUse = mCount - Available();
    if (inUse > mWatermark) mWatermark = static_cast<uint32_t>(inUse);
}

int CRTOSObjectPool::ObjectReturn(void* object) {
    if (!mFree || !object) return -1;
    return ZIV_queue_try_add(mFree, &object) == ZIV_ST_OK ? 0 : -1;
}

unsigned long CRTOSObjectPool::Available() const { return mFree ? ZIV_queue_count(mFree) : 0; }

void CRTOSObjectPool::Info() const {
    CObject::Info();
    const size_t free = Available();
    Out()("  pool = %d\n", static_cast<int>(mCount));
    Out()("  in-use = %zu, watermark = %zu\n", static_cast<size_t>(mCount) - free, size_t{mWatermark});
    Out()("  free = %zu\n", free);
}

// Every free object, taken out and put back in the same order.
template <typename T>
void CRTOSObjectPool::ForEachFree(void (*prepare)(T*)) {
    const unsigned long n = Available();
    for (unsigned long i = 0; i < n; ++i) {
        void* block = nullptr;
        if (ZIV_queue_try_remove(mFree, &block) != ZIV_ST_OK) break;
        prepare(static_cast<T*>(block));
        ZIV_queue_try_add(mFree, &block);
    }
}

// --- the five kinds --------------------------------------------------------

CQueuePool::CQueuePool(const char* name, CObject* parent, unsigned long count) : CRTOSObjectPool(name, parent) {
    Start(count, sizeof(_ruz_queue));
    PoolInit();
    instance = this;
}
CQueuePool::~CQueuePool() { instance = nullptr; }

_ruz_queue* CQueuePool::Acquire() {
    _ruz_queue* q = nullptr;
    ObjectAcquire(&q);
    return q;
}

void CQueuePool::Return(_ruz_queue*& queue) {
    ObjectReturn(queue);
    queue = nullptr;
}

CMailboxPool::CMailboxPool(const char* name, CObject* parent, unsigned long count) : CRTOSObjectPool(name, parent) {
    Start(count, sizeof(OSMAILBOX));
    PoolInit();
    instance = this;
}
CMailboxPool::~CMailboxPool() { instance = nullptr; }

OSMAILBOX* CMailboxPool::Acquire() {
    OSMAILBOX* m = nullptr;
    ObjectAcquire(&m);
    return m;
}

void CMailboxPool::Return(OSMAILBOX*& mailbox) {
    if (mailbox) os_mailbox_queue_destroy(mailbox);
    ObjectReturn(mailbox);
    mailbox = nullptr;
}

CResourcePool::CResourcePool(const char* name, CObject* parent, unsigned long count) : CRTOSObjectPool(name, parent) {
    Start(count, sizeof(_ruz_mutex));
    PoolInit();
    instance = this;
}
CResourcePool::~CResourcePool() { instance = nullptr; }

void CResourcePool::PoolInit() { ForEachFree<_ruz_mutex>(&ruzMutexInit); }

_ruz_mutex* CResourcePool::Acquire() {
    _ruz_mutex* m = nullptr;
    ObjectAcquire(&m);
    return m;
}

void CResourcePool::Return(_ruz_mutex*& mutex) {
    ObjectReturn(mutex);
    mutex = nullptr;
}

CSemaphorePool::CSemaphorePool(const char* name, CObject* parent, unsigned long count) : CRTOSObjectPool(name, parent) {
    Start(count, sizeof(unsigned long));
    PoolInit();
    instance = this;
}
CSemaphorePool::~CSemaphorePool() { instance = nullptr; }

void CSemaphorePool::PoolInit() {
    ForEachFree<unsigned long>(
        [](unsigned long* word) { ZIV_semaphore_init(reinterpret_cast<_ziv_semaphore*>(word)); });
}

volatile unsigned long* CSemaphorePool::Acquire() {
    volatile unsigned long* s = nullptr;
    ObjectAcquire(&s);
    return s;
}

void CSemaphorePool::Return(volatile unsigned long*& semaphore) {
    if (semaphore) ZIV_semaphore_try(ruzSemaphore(semaphore));
    ObjectReturn(const_cast<unsigned long*>(semaphore));
    semaphore = nullptr;
}

const char* CSemaphorePool::SemaStatus(volatile unsigned long* semaphore) {
    switch (ZIV_semaphore_status(ruzSemaphore(semaphore))) {
        case ZIV_ST_OK: return "Occurred, cannot say anything about waiting";
        case ZIV_ST_BUSY: return "Not occurred, cannot say anything about waiting";
        default: return nullptr;
    }
}

CTimerPool::CTimerPool(const char* name, CObject* parent, unsigned long count) : CRTOSObjectPool(name, parent) {
    Start(count, sizeof(_ziv_timer_call));
    PoolInit();
    instance = this;
}
CTimerPool::~CTimerPool() { instance = nullptr; }

_ziv_timer_call* CTimerPool::Acquire() {
    _ziv_timer_call* t = nullptr;
    ObjectAcquire(&t);
    return t;
}

void CTimerPool::Return(_ziv_timer_call*& timer) {
    ObjectReturn(timer);
    timer = nullptr;
}

// --- signals ------------------------------------------------------------------

CSignalPool::CSignalPool(const char* name, CObject* parent, unsigned long total)
    : CObject(name, parent), mTotal(total), mFree(total), mExchanged(0), mWatermark(0) {
    instance = this;
}

CSignalPool::~CSignalPool() {
    if (instance == this) instance = nullptr;
}

bool CSignalPool::Acquire() {
    CSpinSection section;
    if (mFree == 0) return false;
    --mFree;
    ++mExchanged;
    if (mTotal - mFree > mWatermark) mWatermark = mTotal - mFree;
    return true;
}

void CSignalPool::Return() {
    CSpinSection section;
    if (mFree != mTotal) ++mFree;
}

void CSignalPool::Info() const {
    CObject::Info();
    Out()("  pool = %d\n", static_cast<int>(mTotal));
    Out()("  in-use = %zu, watermark = %zu\n", static_cast<size_t>(mTotal - mFree), static_cast<size_t>(mWatermark));
    Out()("  free = %zu\n", static_cast<size_t>(mFree));
    Out()("  exchanged = %zu\n", static_cast<size_t>(mExchanged));
}
