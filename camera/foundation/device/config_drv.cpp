#include "camera/foundation/device/config_drv.h"

#include <string.h>

#include "camera/foundation/device/device_assert.h"
#include "camera/foundation/device/profile.h"
#include "framework/core/ruz_lock.h"
#include "framework/heap/ruz_heap.h"
#include "framework/pools/rtos_pool.h"

CConfigDrv* CConfigDrv::instance = nullptr;
uint64_t CConfigDrv::tick_per_sec = 0;

CConfigDrv::CConfigDrv(const char* name, CObject* parent, void* registerBase)
    : CDeviceDriver(name, parent, registerBase),
      mMutex(CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr),
      mSources(nullptr),
      mSourceCount(kDeviceProfile.interruptSources) {
    mSources = static_cast<sSource*>(_ruzMalloc(sizeof(sSource) * mSourceCount));
    DEVICE_ASSERT(mSources != nullptr);
    for (uint32_t s = 0; s < mSourceCount; ++s) {
        sSource& src = mSources[s];
        memset(&src, 0, sizeof src);
        // The highest key heads the free list.
        for (uint32_t i = 0; i < kRecordsPerSource; ++i) {
            src.records[i].key = (s << 8) + i + 1;
            src.records[i].next = i ? &src.records[i - 1] : nullptr;
        }
        src.free = &src.records[kRecordsPerSource - 1];
    }
    instance = this;
}

CConfigDrv::~CConfigDrv() {
    if (mMutex && CResourcePool::instance) CResourcePool::instance->Return(mMutex);
    _ruzFree(mSources);
    if (instance == this) instance = nullptr;
}

CConfigDrv* CConfigDrv::Instance(CObject* parent) {
    if (!instance) instance = CConfigDrvZaroInit(parent ? parent : CRoot::Instance());
    return instance;
}

void CConfigDrv::Lock() {
    if (mMutex) ruzMutexGet(mMutex);
}

void CConfigDrv::Unlock() {
    if (mMutex) ruzMutexGive(mMutex);
}

uint32_t CConfigDrv::InterruptRegister(uint32_t source, ConfigDrvCallback callback, void* context) {
    if (source >= mSourceCount) return 0;
    Lock();
    sSource& src = mSources[source];
    sHandlerRecord* record = src.free;
    uint32_t key = 0;
    if (record) {
        src.free = record->next;
        record->callback = callback;
        record->context = context;
        record->next = src.registered;
        // Complete before it becomes the head: a dispatch may walk the list
        // on the other CPU without the lock.
        __atomic_store_n(&src.registered, record, __ATOMIC_SEQ_CST);
        ++src.count;
        key = record->key;
    }
    Unlock();
    return key;
}

void CConfigDrv::InterruptUnregister(uint32_t key) {
    const uint32_t source = (key >> 8) & 0xFF;
    if (source >= mSourceCount) return;
    Lock();
    if (sHandlerRecord* record = Unlink(source, key)) Release(source, record);
    Unlock();
}

CConfigDrv::sHandlerRecord* CConfigDrv::Unlink(uint32_t source, uint32_t key) {
    sSource& src = mSources[source];
    for (sHandlerRecord** link = &src.registered; *link; link = &(*link)->next) {
        sHandlerRecord* record = *link;
        if (record->key != key) continue;
        __atomic_store_n(link, record->next, __ATOMIC_SEQ_CST);
        return record;
    }
    return nullptr;
}

void CConfigDrv::Release(uint32_t source, sHandlerRecord* record) {
    sSource& src = mSources[source];
    record->next = src.free;
    src.free = record;
    --src.count;
}

uint32_t CConfigDrv::HandlerCount(uint32_t source) const { return source < mSourceCount ? mSources[source].count : 0; }

void CConfigDrv::Dispatch(uint32_t source, uint32_t status) {
    if (source >= mSourceCount) return;
    for (sHandlerRecord* r = mSources[source].registered; r; r = r->next)
        if (r->callback) r->callback(r->context, status, source);
}

int CConfigDrv::ISRCallbackWithSource(void* context, uint32_t source) {
    static_cast<CConfigDrv*>(context)->ServiceRoutine(static_cast<int>(source));
    return 1;
}

uint32_t CConfigDrv::ClockToMicroSecondConvertHz(uint64_t ticks) {
    if (tick_per_sec == 0) return 0;
    // ticks * 10^6 overflows 64 bits past ~1.8e13 ticks; such a result is
    // far past 32 bits anyway.
    if (ticks > UINT64_MAX / 1000000u) return 0xFFFFFFFFu;
    const uint64_t us = ticks * 1000000u / tick_per_sec;
    return us > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(us);
}
