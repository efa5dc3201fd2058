// Kernel-object pools: framework code never creates kernel objects on the
// fly. Each pool is sized once at start-up from the build's resource
// configuration; a kernel queue holds the addresses of its free objects.
// Acquisition never blocks: an empty pool answers null, and the watermark
// shows how close the configuration came to that.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/core/ruz_lock.h"
#include "framework/object/object.h"
#include "framework/queue/os_mailbox.h"
#include "framework/queue/ruz_queue.h"
#include "ziv/queue.h"
#include "ziv/semaphore.h"
#include "ziv/timer.h"

class CRTOSObjectPool : public CObject {
public:
    CRTOSObjectPool(const char* name, CObject* parent);
    ~CRTOSObjectPool() override;
    using CObject::Info;
    void Info() const override;
    virtual void PoolInit() = 0;  // slot 5: (re)initialises every object

    int Start(unsigned long n, unsigned long size);
    void Stop();
    // Stores an object in *out without waiting; *out stays unchanged when empty.
    void ObjectAcquire(void* out);
    // -1 when the free queue is full (the object is not kept), else 0.
    int ObjectReturn(void* object);
    unsigned long Available() const;
    uint64_t Count() const { return mCount; }
    uint32_t Watermark() const { return mWatermark; }

protected:
    template <typename T>
    void ForEachFree(void (*prepare)(T*));

    uint64_t mCount;
    uint32_t mWatermark;
    _ziv_queue* mFree;
};

class CQueuePool : public CRTOSObjectPool {
public:
    CQueuePool(const char* name, CObject* parent, unsigned long count);
    ~CQueuePool() override;
    void PoolInit() override {}
    _ruz_queue* Acquire();
    void Return(_ruz_queue*& queue);
    static CQueuePool* instance;
};

class CMailboxPool : public CRTOSObjectPool {
public:
    CMailboxPool(const char* name, CObject* parent, unsigned long count);
    ~CMailboxPool() override;
    void PoolInit() override {}
    OSMAILBOX* Acquire();
    void Return(OSMAILBOX*& mailbox);  // destroys the mailbox's kernel queue first
    static CMailboxPool* instance;
};

class CResourcePool : public CRTOSObjectPool {
public:
    CResourcePool(const char* name, CObject* parent, unsigned long count);
    ~CResourcePool() override;
    void PoolInit() override;
    _ruz_mutex* Acquire();
    void Return(_ruz_mutex*& mutex);
    static CResourcePool* instance;
};

class CSemaphorePool : public CRTOSObjectPool {
public:
    CSemaphorePool(const char* name, CObject* parent, unsigned long count);
    ~CSemaphorePool() override;
    void PoolInit() override;
    volatile unsigned long* Acquire();
    // Takes a pending signal first, so the semaphore goes back unsignalled.
    void Return(volatile unsigned long*& semaphore);
    static const char* SemaStatus(volatile unsigned long* semaphore);
    static CSemaphorePool* instance;
};

class CTimerPool : public CRTOSObjectPool {
public:
    CTimerPool(const char* name, CObject* parent, unsigned long count);
    ~CTimerPool() override;
    void PoolInit() override {}
    _ziv_timer_call* Acquire();
    void Return(_ziv_timer_call*& timer);
    static CTimerPool* instance;
};

// A budget of signals (the extra semaphores active objects wait on),
// counted under ruzSLock.
class CSignalPool : public CObject {
public:
    CSignalPool(const char* name, CObject* parent, unsigned long total);
    ~CSignalPool() override;
    using CObject::Info;
    void Info() const override;
    bool Acquire();
    void Return();
    uint64_t Total() const { return mTotal; }
    uint64_t Free() const { return mFree; }
    uint64_t Exchanged() const { return mExchanged; }
    uint64_t Watermark() const { return mWatermark; }
    static CSignalPool* instance;

private:
    uint64_t mTotal, mFree, mExchanged, mWatermark;
};

// The semaphore of a pool's 64-bit word.
inline _ziv_semaphore* ruzSemaphore(volatile unsigned long* word) {
    return reinterpret_cast<_ziv_semaphore*>(const_cast<unsigned long*>(word));
}

// A semaphore of the pool for a framework service, and its use; each does
// nothing without the pool or the semaphore.
inline volatile unsigned long* ruzPooledSemaphoreTake() {
    return CSemaphorePool::instance ? CSemaphorePool::instance->Acquire() : nullptr;
}
inline void ruzPooledSemaphoreGive(volatile unsigned long*& s) {
    if (s && CSemaphorePool::instance) CSemaphorePool::instance->Return(s);
    s = nullptr;
}
inline void ruzPooledSemaphoreSignal(volatile unsigned long* s) {
    if (s) ZIV_semaphore_signal(ruzSemaphore(s));
}
inline void ruzPooledSemaphoreWait(volatile unsigned long* s) {
    if (s) ZIV_semaphore_wait(ruzSemaphore(s));
}
