#include "camera/hardware/engine/hw_resource.h"

#include "camera/foundation/device/config_drv.h"
#include "camera/hardware/engine/engine_types.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"

CIspHwResourceService* CIspHwResourceService::instance = nullptr;

namespace {

constexpr uint32_t kInterruptSource[3] = {eAispIntBackEndSourceDone, eAispIntFrontEndSourceDone, eAispIntTriggerDone};

}  // namespace

CIspHwResourceService::CIspHwResourceService(const char* name, CObject* parent, int priority)
    : CFilter(name, parent, priority, 1, 0, 0) {
    ruzMutexInit(&mLock);
    instance = this;
}

CIspHwResourceService::~CIspHwResourceService() {
    if (instance == this) instance = nullptr;
}

CIspHwResourceServiceRidez::CIspHwResourceServiceRidez(const char* name, CObject* parent, int priority, bool twoBanks)
    : CIspHwResourceService(name, parent, priority),
      mState(new CIspHWStateRidez("RidezAisp", this, twoBanks)),
      mIds(kUsers) {
    for (uint32_t s = 0; s < kSources; ++s) mOwner[s] = mNextOwner[s] = mTriggerOwner[s] = kNoOwner;
    for (sUser& u : mUsers) u.wait = ruzPooledSemaphoreTake();
    for (uint32_t k = 0; k < eKinds; ++k) {
        mEvents[k] = new CInterruptBuffer(Name(), this, kEventDepth + 1);
        mEventSemaphores[k] = ruzPooledSemaphoreTake();
        // Each semaphore the task waits on takes one signal of the budget
        // (the active object gives them back).
        if (CSignalPool::instance) CSignalPool::instance->Acquire();
    }
    Spawn(CTaskPool::BuildStack(kStackWords), eKinds, mEventSemaphores, true);
    CConfigDrv* fe = CConfigDrv::Instance(nullptr);
    const ConfigDrvCallback routines[eKinds] = {&SourceDoneISR2Be, &SourceDoneISR2Fe, &SourceDoneISR2Tgr};
    for (uint32_t k = 0; k < eKinds && fe; ++k) {
        mHandles[k] = fe->InterruptRegister(kInterruptSource[k], routines[k], this);
        fe->Unmask(kInterruptSource[k]);
    }
    Setup();
    Start();
}

CIspHwResourceServiceRidez::~CIspHwResourceServiceRidez() {
    Stop();
    if (CConfigDrv* fe = CConfigDrv::instance)
        for (uint32_t k = 0; k < eKinds; ++k) {
            if (!mHandles[k]) continue;
            fe->InterruptUnregister(mHandles[k]);
            fe->Mask(kInterruptSource[k]);
        }
    TearDown();
    // The task gives its three semaphores back when it ends.
    for (uint32_t k = 0; k < eKinds; ++k) delete mEvents[k];
    for (sUser& u : mUsers) ruzPooledSemaphoreGive(u.wait);
    delete mState;
}

// ---- users

int32_t CIspHwResourceServiceRidez::RegisterOneUser(const _sUserRegInfo& info) {
    ruzMutexGet(&mLock);
    const unsigned long id = mIds.Get();
    int32_t result = -1;
    if (id != CIndexPool::kNone && id < kUsers) {
        sUser& u = mUsers[id];
        u.registered = 1;
        u.blocked = u.notify = 0;
        u.lost[0] = u.lost[1] = u.lost[2] = 0;
        u.id = id;
        u.tag = info.tag;
        u.notifySemaphore = info.notifySemaphore;
        u.eventSemaphore = info.eventSemaphore;
        u.events = info.eventBuffer;
        result = static_cast<int32_t>(id);
    }
    ruzMutexGive(&mLock);
    if (result < 0) RUZ_ERR(__FILE__, "%s: no user id left\n", Name());
    return result;
}

int32_t CIspHwResourceServiceRidez::UnRegisterOneUser(int32_t id) {
    ruzMutexGet(&mLock);
    if (validUser(id)) {
        mUsers[id].registered = 0;
        mIds.Return(static_cast<unsigned long>(id));
    }
    ruzMutexGive(&mLock);
    return id;
}

// ---- sources

uint32_t CIspHwResourceServiceRidez::SourceGo(int32_t user, uint32_t source, uint32_t bank) {
    CConfigDrv* fe = CConfigDrv::Instance(nullptr);
    ruzMutexGet(&mLock);
    const bool ok = validUser(user) && source < kSources && fe;
    if (ok) {
        (mOwner[source] == kNoOwner ? mOwner[source] : mNextOwner[source]) = static_cast<uint64_t>(user);
        mTriggerOwner[source] = static_cast<uint64_t>(user);
    }
    ruzMutexGive(&mLock);
    if (!ok) return 1;
    return fe->SourceGo(source, bank, 255);
}

void CIspHwResourceServiceRidez::DataDestinationConfig(int32_t user, uint32_t source, uint32_t destination,
                                                       uint32_t bank) {
    if (!validUser(user)) return;
    if (CConfigDrv* fe = CConfigDrv::Instance(nullptr)) fe->DataDestinationConfig(source, destination, bank);
}

// ---- sections and banks

// One acquisition: a try under the service lock (skipped while the user
// is blocked and this is not its retry), then, with `wait`, a wait on the
// user's own semaphore outside every lock and another try.
template <typename Take>
uint32_t CIspHwResourceServiceRidez::acquire(int32_t user, bool wait, bool notify, Take take) {
    for (bool retry = false;; retry = true) {
        ruzMutexGet(&mLock);
        if (!validUser(user)) {
            ruzMutexGive(&mLock);
            return 0;
        }
        sUser& u = mUsers[user];
        const bool got = (retry || !u.blocked) && take(static_cast<uint32_t>(user));
        if (got) u.blocked = 0;
        else if (wait) u.blocked = 1;
        else if (notify) u.notify = 1;
        volatile unsigned long* sem = u.wait;
        ruzMutexGive(&mLock);
        if (got || !wait) return got ? 1 : 0;
        ruzPooledSemaphoreWait(sem);
    }
}

uint32_t CIspHwResourceServiceRidez::AcquireSections(const uint8_t* sections, uint32_t count, int32_t user, bool wait,
                                                     bool notify) {
    return acquire(user, wait, notify, [&](uint32_t id) { return mState->TakeSections(sections, count, id); });
}

uint32_t CIspHwResourceServiceRidez::AcquireBanks(const uint8_t* sections, uint32_t count, uint8_t* banks, int32_t user,
                                                  bool wait, bool notify) {
    return acquire(user, wait, notify, [&](uint32_t id) { return mState->TakeBanks(sections, count, banks, id); });
}

void CIspHwResourceServiceRidez::wakeWaiters() {
    for (sUser& u : mUsers) {
        if (!u.registered) continue;
        if (u.blocked) {
            u.blocked = 0;
            ruzPooledSemaphoreSignal(u.wait);
        }
        if (u.notify && u.notifySemaphore) {
            u.notify = 0;
            ruzPooledSemaphoreSignal(u.notifySemaphore);
        }
    }
}

void CIspHwResourceServiceRidez::ReleaseSections(const uint8_t* sections, uint32_t count, int32_t user) {
    ruzMutexGet(&mLock);
    if (validUser(user)) {
        mState->ReleaseSections(sections, count, static_cast<uint32_t>(user));
        wakeWaiters();
    }
    ruzMutexGive(&mLock);
}

void CIspHwResourceServiceRidez::ReleaseBanks(const uint8_t* sections, uint32_t count, const uint8_t* banks,
                                              int32_t user) {
    ruzMutexGet(&mLock);
    if (validUser(user)) {
        mState->ReleaseBanks(sections, count, banks, static_cast<uint32_t>(user));
        wakeWaiters();
    }
    ruzMutexGive(&mLock);
}

const uint8_t* CIspHwResourceServiceRidez::PowerOffOneDomain(uint32_t domain, uint32_t& count) {
    return mState->PowerOffOneDomain(domain, count);
}

// ---- done interrupts

void CIspHwResourceServiceRidez::queue(void* context, eKind kind, uint32_t status, uint32_t source) {
    auto* self = static_cast<CIspHwResourceServiceRidez*>(context);
    if (!self || !self->mEvents[kind]) return;
    if (!self->mEvents[kind]->Push({source, status, 0, 0}, self->mEventSemaphores[kind])) {
        // Kept for the task: a dropped done would leave its request waiting.
        __atomic_fetch_or(&self->mOverflow[kind], status, __ATOMIC_RELAXED);
        ruzPooledSemaphoreSignal(self->mEventSemaphores[kind]);
    }
}

void CIspHwResourceServiceRidez::SourceDoneISR2Be(void* c, uint32_t status, uint32_t source) {
    queue(c, eBackEnd, status, source);
}
void CIspHwResourceServiceRidez::SourceDoneISR2Fe(void* c, uint32_t status, uint32_t source) {
    queue(c, eFrontEnd, status, source);
}
void CIspHwResourceServiceRidez::SourceDoneISR2Tgr(void* c, uint32_t status, uint32_t source) {
    queue(c, eTrigger, status, source);
}

int CIspHwResourceServiceRidez::SignalProcessor(volatile unsigned long* semaphore) {
    for (uint32_t k = 0; k < eKinds; ++k)
        if (semaphore == mEventSemaphores[k]) drain(static_cast<eKind>(k));
    return 0;
}

void CIspHwResourceServiceRidez::drain(eKind kind) {
    CInterruptBuffer::sRecord r{};
    while (mEvents[kind]->Pop(&r)) handOut(kind, r.source, r.status, r.stamp);
    const uint32_t lost = __atomic_exchange_n(&mOverflow[kind], 0u, __ATOMIC_RELAXED);
    if (lost) handOut(kind, kInterruptSource[kind], lost, 0);
}

void CIspHwResourceServiceRidez::handOut(eKind kind, uint32_t interruptSource, uint32_t status, uint64_t value) {
    ruzMutexGet(&mLock);
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if (!(status >> bit & 1)) continue;
        const int source = ispengine::SourceOfDoneBit(kInterruptSource[kind], bit);
        if (source < 0) continue;
        if (kind == eTrigger) {
            deliver(mTriggerOwner[source], interruptSource, 1u << bit, value);
            mTriggerOwner[source] = kNoOwner;
        } else {
            deliver(mOwner[source], interruptSource, 1u << bit, value);
            mOwner[source] = mNextOwner[source];
            mNextOwner[source] = kNoOwner;
        }
    }
    ruzMutexGive(&mLock);
}

void CIspHwResourceServiceRidez::deliver(uint64_t owner, uint32_t interruptSource, uint32_t bit, uint64_t value) {
    if (owner >= kUsers) return;
    sUser& u = mUsers[owner];
    if (!u.registered || !u.events || !u.eventSemaphore) return;
    if (u.events->Push({interruptSource, bit, value, 0}, u.eventSemaphore)) return;
    // Kept for the user: a dropped done would leave its request waiting.
    for (uint32_t k = 0; k < eKinds; ++k)
        if (kInterruptSource[k] == interruptSource) u.lost[k] |= bit;
    ruzPooledSemaphoreSignal(u.eventSemaphore);
}

uint32_t CIspHwResourceServiceRidez::TakeLostEvents(int32_t user, uint32_t interruptSource) {
    ruzMutexGet(&mLock);
    uint32_t bits = 0;
    for (uint32_t k = 0; validUser(user) && k < eKinds; ++k)
        if (kInterruptSource[k] == interruptSource) {
            bits = mUsers[user].lost[k];
            mUsers[user].lost[k] = 0;
        }
    ruzMutexGive(&mLock);
    return bits;
}
