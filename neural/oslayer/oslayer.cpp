/*
 * Hands out mutexes, counting semaphores and message queues behind integer ids. A mutex id is the
 * address of a pooled mutex; semaphore and queue ids are indexes into two static tables.
 * Semaphores and queues share one scheme: a count under a lock decides whether a taker may pass,
 * and the ziv semaphore just wakes waiters to look at the count again. Run eispRuzInit first,
 * because semaphore and queue calls are refused until their table is marked ready.
 */
#include "neural/oslayer/oslayer.h"

#include <string.h>

#include "framework/core/ruz_lock.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "neural/oslayer/work_task.h"
#include "ziv/semaphore.h"

namespace {

constexpr int64_t kDeleteWaitUs = 1000;  // 1000 timebase ticks, read as microseconds (docs/neuvar.md)

struct sSema {
    volatile unsigned long* sema;
    uint64_t count;
    bool isUsed;
};
// A queue's two counting semaphores and its lock live in its block: the
// 64 queues do not eat into the 64 semaphores the layer hands out.
struct sCounter {
    _ziv_semaphore sem;
    uint32_t count;
};
struct sMsgQ {
    bool used;
    _ruz_mutex lock;
    sCounter send, recv;  // free entries, messages
    uint32_t depth, width;
    // Next entry to read and to write. They are equal both when the queue is empty and when it is
    // full; the two counters tell these apart.
    uint16_t rd, wr;
    uint8_t* pBuffer;
};

// sSemaLock guards the semaphore slots and their counts. sMsgQLock guards just the claiming and
// freeing of queue slots; a queue's indexes and counts are under its own lock.
_ruz_mutex sSemaLock, sMsgQLock;
bool sSemaReady, sMsgQReady;
sSema sSemas[MAXSEMANBR];
sMsgQ sQueues[MAXMSGQNBR];

// The range test comes before the table access, so semaId_Invalid is refused without indexing the
// array.
bool semaValid(uint32_t id) { return OVK_CHECK(sSemaReady && id < MAXSEMANBR && sSemas[id].isUsed); }
bool queueValid(int id) { return OVK_CHECK(sMsgQReady && id >= 0 && id < int(MAXMSGQNBR) && sQueues[id].used); }

// The starting count has no signals behind it. None are needed, as a taker looks at the count
// before it waits.
void counterInit(sCounter& c, uint32_t n) {
    ZIV_semaphore_init(&c.sem);
    c.count = n;
}
void counterGive(sCounter& c, _ruz_mutex* lock) {
    ruzMutexGet(lock);
    ++c.count;
    ruzMutexGive(lock);
    ZIV_semaphore_signal(&c.sem);
}
// A take that finds a count does not wait, so its signal can stay pending. A later waiter may then
// wake to a count of 0, which is why the count is tested again after each wait.
bool counterTake(sCounter& c, _ruz_mutex* lock, bool wait) {
    for (;;) {
        ruzMutexGet(lock);
        if (c.count) {
            --c.count;
            ruzMutexGive(lock);
            return true;
        }
        ruzMutexGive(lock);
        if (!wait) return false;
        ZIV_semaphore_wait(&c.sem);
    }
}

}  // namespace

bool check_abort(bool condition, const char* file, int line, const char* text) {
    if (!condition) CLogger::Print("%s/%d assertion failed: %s\n", file, line, text);
    return condition;
}

void eispRuzInit() {
    mutexInit();
    memObjectInit();
    semaInit();
    msgQInit();
    // An instance already in place is kept.
    if (!CWorkThreadInfo::pInstance) new CWorkThreadInfo(nullptr);
}

void eispRuzDeInit() {
    msgQDeInit();
    semaDeInit();
    memObjectDeInit();
    mutexDeInit();
    delete CWorkThreadInfo::pInstance;
}

// ---- Mutexes: framework mutexes, recursive for their owner ----
void mutexInit() {}
void mutexDeInit() {}
uint64_t mutexCreate() {
    _ruz_mutex* m = CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr;
    return m ? reinterpret_cast<uintptr_t>(m) : mutexId_Invalid;
}
int mutexTake(uint64_t id) {
    if (OVK_CHECK(id != mutexId_Invalid)) ruzMutexGet(reinterpret_cast<_ruz_mutex*>(static_cast<uintptr_t>(id)));
    return 0;
}
int mutexGive(uint64_t id) {
    auto* m = reinterpret_cast<_ruz_mutex*>(static_cast<uintptr_t>(id));
    // A give by a thread that does not own the mutex is ignored, and the result is still 0.
    if (id != mutexId_Invalid && ruzMutexOwned(m)) ruzMutexGive(m);
    return 0;
}
void mutexDelete(uint64_t id) {
    if (id == mutexId_Invalid || !CResourcePool::instance) return;
    auto* m = reinterpret_cast<_ruz_mutex*>(static_cast<uintptr_t>(id));
    CResourcePool::instance->Return(m);
}

// ---- Semaphores ----
void semaInit() {
    ruzMutexInit(&sSemaLock);
    memset(sSemas, 0, sizeof sSemas);
    sSemaReady = true;
}

void semaDeInit() {
    if (!sSemaReady) return;
    ruzMutexGet(&sSemaLock);
    for (auto& s : sSemas)
        if (s.isUsed) {
            if (s.sema && CSemaphorePool::instance) CSemaphorePool::instance->Return(s.sema);
            s = {};
        }
    sSemaReady = false;
    ruzMutexGive(&sSemaLock);
}

uint32_t semaCreate(uint64_t count) {
    if (!OVK_CHECK(sSemaReady)) return semaId_Invalid;
    // Held through the search and the fill, so two creators cannot claim the same slot.
    CScopedLock lock(&sSemaLock);
    for (uint32_t i = 0; i < MAXSEMANBR; ++i) {
        if (sSemas[i].isUsed) continue;
        volatile unsigned long* k = CSemaphorePool::instance ? CSemaphorePool::instance->Acquire() : nullptr;
        if (!OVK_CHECK(k != nullptr)) return semaId_Invalid;
        sSemas[i] = {k, count, true};
        return i;
    }
    return semaId_Invalid;
}

int semaGive(uint32_t id) {
    if (!semaValid(id)) return -1;
    {
        CScopedLock lock(&sSemaLock);
        ++sSemas[id].count;
    }
    // Signalled after the count is raised, so that a woken taker has something to find.
    ZIV_semaphore_signal(ruzSemaphore(sSemas[id].sema));
    return 0;
}

int semaTake(uint32_t id, bool wait) {
    if (!semaValid(id)) return -1;
    for (;;) {
        {
            CScopedLock lock(&sSemaLock);
            if (sSemas[id].count > 0) {
                --sSemas[id].count;
                return 0;
            }
        }
        if (!wait) return -1;
        // Waits with the lock released; otherwise semaGive could not raise the count.
        ZIV_semaphore_wait(ruzSemaphore(sSemas[id].sema));
    }
}

void semaDelete(uint32_t id) {
    if (!semaValid(id)) return;
    volatile unsigned long* k;
    {
        CScopedLock lock(&sSemaLock);
        k = sSemas[id].sema;
        // The slot can be reused as soon as the lock drops, so the semaphore pointer is copied out
        // first.
        sSemas[id] = {};
    }
    // A give's signal still pending is taken; without one the wait ends
    // at its bound.
    ZIV_semaphore_wait_timeout(ruzSemaphore(k), kDeleteWaitUs);
    if (CSemaphorePool::instance) CSemaphorePool::instance->Return(k);
}

// ---- Message queues ----
void msgQInit() {
    ruzMutexInit(&sMsgQLock);
    memset(sQueues, 0, sizeof sQueues);
    sMsgQReady = true;
}

void msgQDelete(int id) {
    if (!sMsgQReady || id < 0 || id >= int(MAXMSGQNBR)) return;
    uint8_t* buffer;
    {
        CScopedLock lock(&sMsgQLock);
        if (!sQueues[id].used) return;
        buffer = sQueues[id].pBuffer;
        // Clearing the flag under the lock makes a second delete return early, so the buffer is
        // freed once.
        sQueues[id].used = false;
        sQueues[id].pBuffer = nullptr;
    }
    _ruzFree(buffer);
}

void msgQDeInit() {
    if (!sMsgQReady) return;
    // Must precede clearing the ready flag, since msgQDelete does nothing once it is false.
    for (int i = 0; i < int(MAXMSGQNBR); ++i) msgQDelete(i);
    sMsgQReady = false;
}

int msgQCreate(uint32_t width, uint32_t depth) {
    // Indexes reach depth - 1, so this bound keeps them within the 16 bits of rd and wr.
    if (!OVK_CHECK(sMsgQReady && width && depth && depth < 0xFFFF)) return -1;
    CScopedLock lock(&sMsgQLock);
    for (int i = 0; i < int(MAXMSGQNBR); ++i) {
        sMsgQ& q = sQueues[i];
        if (q.used) continue;
        q.pBuffer = static_cast<uint8_t*>(_ruzCalloc(depth + 1, width));
        if (!q.pBuffer) return -1;
        q.width = width;
        q.depth = depth;
        q.rd = q.wr = 0;
        ruzMutexInit(&q.lock);
        counterInit(q.send, depth);
        counterInit(q.recv, 0);
        q.used = true;
        return i;
    }
    return -1;
}

int msgQSend(int id, const void* message, uint32_t size) {
    if (!queueValid(id) || !OVK_CHECK(message && size <= sQueues[id].width)) return -1;
    sMsgQ& q = sQueues[id];
    // Claims a free entry before taking the queue lock. Waiting with the lock held would keep the
    // receiver from freeing one.
    counterTake(q.send, &q.lock, true);
    ruzMutexGet(&q.lock);
    memcpy(q.pBuffer + size_t(q.wr) * q.width, message, size);
    // With depth 2, wr goes 0, 1, 0; a third send waits above until a receive gives an entry back.
    q.wr = static_cast<uint16_t>((q.wr + 1) % q.depth);
    ruzMutexGive(&q.lock);
    counterGive(q.recv, &q.lock);
    return 0;
}

int msgQRecv(int id, void* buffer, uint32_t& size) {
    if (!queueValid(id) || !OVK_CHECK(buffer && size >= sQueues[id].width)) return -1;
    sMsgQ& q = sQueues[id];
    if (!counterTake(q.recv, &q.lock, false)) return -1;
    ruzMutexGet(&q.lock);
    // Copies the full width whatever length was sent, and reports that width as the size. After a
    // shorter message, the tail holds whatever the entry held before.
    memcpy(buffer, q.pBuffer + size_t(q.rd) * q.width, q.width);
    size = q.width;
    q.rd = static_cast<uint16_t>((q.rd + 1) % q.depth);
    ruzMutexGive(&q.lock);
    counterGive(q.send, &q.lock);
    return 0;
}

void memObjectInit() {}
void memObjectDeInit() {}
