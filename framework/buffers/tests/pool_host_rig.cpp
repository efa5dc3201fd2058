// What the buffer pools use of the framework and the kernel, on the host
// alone: memory from the host's malloc (so the address sanitizer sees
// every allocation, free and late access), queues as plain rings, the
// spinlock and semaphores of one thread, and the logger into gPrinted. A
// wait that would block (nothing to take, nothing to signal) fails the
// test instead: in a pool's tear-down it would be a hang.
#include "framework/buffers/tests/pool_host_rig.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/buffers/buffer.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/object/object.h"
#include "framework/pools/rtos_pool.h"
#include "framework/queue/ruz_queue.h"
#include "ziv/abort.h"
#include "ziv/cache.h"
#include "ziv/lock.h"
#include "ziv/semaphore.h"
#include "ziv/thread_mutex.h"

std::string gPoolPrinted;

// ---- memory ----
void* _ruzMalloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void* _ruzCalloc(size_t count, size_t size) { return std::calloc(count ? count : 1, size ? size : 1); }
void _ruzFree(void* p) { std::free(p); }
void* CDbgBase::operator new(size_t size) noexcept { return std::malloc(size); }
void CDbgBase::operator delete(void* p) { std::free(p); }

// ---- objects and the logger ----
int CDbgBase::DbgLevelSet(int level) {
    const int was = mDbgLevel;
    mDbgLevel = level;
    return was;
}
unsigned long long CDbgBase::SpecialFn(unsigned long long, unsigned long long, unsigned long long, unsigned long long) {
    return 0;
}
int CObject::InfoOutputterNull(const char*, ...) { return 0; }
CObject::CObject(const char* name, CObject*) : mMagic(0), mNode(nullptr), mName{}, mInfoOutputter(&InfoOutputterNull) {
    std::snprintf(mName, sizeof mName, "%s", name ? name : "");
}
CObject::~CObject() = default;
void CObject::Info() const { Out()("OBJECT: %s\n", mName); }

int CLogger::Print(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    gPoolPrinted += line;
    return n;
}
size_t CMMU::cacheLineSize = 0;

CAsyncBufferManager* CAsyncBufferManager::instance = nullptr;
int CAsyncBufferManager::CheckBufferGroup(CBuffer*) { return 0; }

// ---- queues: rings of whole elements; a waiting take of nothing fails ----
// The pool is never made: its calls touch no member of it.
namespace {
alignas(CQueuePool) unsigned char sQueuePool[sizeof(CQueuePool)];
}
CQueuePool* CQueuePool::instance = reinterpret_cast<CQueuePool*>(sQueuePool);
_ruz_queue* CQueuePool::Acquire() { return static_cast<_ruz_queue*>(std::calloc(1, sizeof(_ruz_queue))); }
void CQueuePool::Return(_ruz_queue*& queue) {
    std::free(queue);
    queue = nullptr;
}

ziv_status_t ruzQueueInit(_ruz_queue* q, uint64_t elementSize, uint32_t capacity, void* buffer, uint32_t filled) {
    q->buffer = static_cast<uint8_t*>(buffer);
    q->elementSize = elementSize;
    q->capacity = capacity;
    q->readIndex = 0;
    q->writeIndex = filled % capacity;
    q->full = filled == capacity;
    return ZIV_ST_OK;
}
uint32_t ruzQueueCount(_ruz_queue* q) {
    if (q->full) return q->capacity;
    return (q->writeIndex + q->capacity - q->readIndex) % q->capacity;
}
ziv_status_t ruzQueueEnqueuew(_ruz_queue* q, const void* element) {
    if (q->full) {
        ADD_FAILURE() << "a waiting put into a full queue: it would wait for ever";
        return ZIV_ST_FULL;
    }
    std::memcpy(q->buffer + q->writeIndex * q->elementSize, element, q->elementSize);
    q->writeIndex = (q->writeIndex + 1) % q->capacity;
    q->full = q->writeIndex == q->readIndex;
    return ZIV_ST_OK;
}
ziv_status_t ruzQueueDequeue(_ruz_queue* q, void* element) {
    if (ruzQueueCount(q) == 0) return ZIV_ST_NOT_AVAILABLE;
    std::memcpy(element, q->buffer + q->readIndex * q->elementSize, q->elementSize);
    q->readIndex = (q->readIndex + 1) % q->capacity;
    q->full = 0;
    return ZIV_ST_OK;
}
ziv_status_t ruzQueueDequeuew(_ruz_queue* q, void* element) {
    const ziv_status_t st = ruzQueueDequeue(q, element);
    if (st != ZIV_ST_OK) ADD_FAILURE() << "a waiting take from an empty queue: it would wait for ever";
    return st;
}
ziv_status_t ruzQueueDequeuet(_ruz_queue* q, void* element, int) {
    return ruzQueueDequeue(q, element) == ZIV_ST_OK ? ZIV_ST_OK : ZIV_ST_TIMEOUT;
}

// ---- the kernel of one thread ----
_ziv_spinlock ruzSLock;
ziv_status_t ZIV_spinlock_lock(_ziv_spinlock*) { return ZIV_ST_OK; }
ziv_status_t ZIV_spinlock_unlock(_ziv_spinlock*) { return ZIV_ST_OK; }
ziv_status_t ZIV_semaphore_signal(_ziv_semaphore*) { return ZIV_ST_OK; }
ziv_status_t ZIV_semaphore_try(_ziv_semaphore*) { return ZIV_ST_NOT_AVAILABLE; }
ziv_status_t ZIV_semaphore_wait(_ziv_semaphore*) {
    ADD_FAILURE() << "a wait without a time-out that nothing can end";
    return ZIV_ST_TIMEOUT;
}
ziv_status_t ZIV_semaphore_wait_timeout(_ziv_semaphore*, int64_t microseconds) {
    gPoolWaitedUs += microseconds;
    return ZIV_ST_TIMEOUT;
}
int64_t gPoolWaitedUs = 0;
int thrd_sleep(int64_t) { return 0; }
void ZIV_cache_clean(const void*, size_t) {}
void ZIV_dcache_invalidate(const void*, size_t) {}
void ZIV_abort(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::abort();
}
