/*
 * Runs a set of message channels behind one interrupt line, with one task per manager that calls
 * the callbacks of their owners. An incoming doorbell interrupt reaches Signal, which clears it
 * and wakes the task; Serve then looks through the slots and calls each registered callback whose
 * ring has a message. Outgoing doorbells go out at once or, when a cadence is set, are counted and
 * sent as one at the next tick of a timer shared by all managers. The order of set-up matters:
 * DoorBellSet, Init for each slot, Spawn, then Start.
 */
#include "framework/channels/channel_manager.h"

#include <stdio.h>
#include <string.h>

#include "framework/channels/channel_table.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/platform/managers.h"
#include "framework/platform/platform_map.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "framework/timer/timer_manager.h"

CChannelManager* CChannelManager::managers[kMaxManagers];
CTimerManager* CChannelManager::cadenceTimer;

namespace {

constexpr unsigned long kManagerStackWords = 384;

// Cadence ticks: one timer rings the held-back doorbells of every manager
// with a cadence.
void cadenceTick(unsigned long count, void*) {
    // The shared timer ticks for every listed manager; TimerISRCallBack passes over those without
    // a cadence of their own.
    for (CChannelManager* m : CChannelManager::managers)
        if (m) CChannelManager::TimerISRCallBack(count, m);
}

}  // namespace

CChannelManager::CChannelManager(const char* name, CObject* parent, uint32_t maxChannels)
    : CObject(name, parent),
      mSlots(nullptr),
      mTask(nullptr),
      mDieSem(ruzPooledSemaphoreTake()),
      mSpawnSem(ruzPooledSemaphoreTake()),
      mDoorbell(nullptr),
      mDoorbellArg(nullptr),
      mCount(maxChannels),
      mSignalSem(ruzPooledSemaphoreTake()),
      mSignalTaken(CSignalPool::instance && CSignalPool::instance->Acquire()),
      mCoalesceSem(ruzPooledSemaphoreTake()),
      mTimer(nullptr),
      mPriority(0),
      mLine(-1),
      mCadenceUs(0),
      mHeldBack(0),
      mEnding(false),
      mServing(-1) {
    // Room for at least one slot is requested, so a null result means failure even with
    // maxChannels 0. On failure mCount becomes 0, which makes every later index check refuse and
    // every slot loop run zero times.
    mSlots = static_cast<sSlot*>(_ruzMalloc(sizeof(sSlot) * (maxChannels ? maxChannels : 1)));
    if (mSlots) memset(mSlots, 0, sizeof(sSlot) * maxChannels);
    else mCount = 0;
    for (CChannelManager*& m : managers)
        if (!m) {
            m = this;
            break;
        }
}

CChannelManager::~CChannelManager() {
    // mEnding is set before the signal because Serve leaves its loop only when it wakes on mDieSem
    // and finds the flag set. The semaphores, rings and slots below may go only once the task has
    // given mSpawnSem back.
    if (mTask) {
        mEnding = true;
        ruzPooledSemaphoreSignal(mDieSem);
        ruzPooledSemaphoreWait(mSpawnSem);  // the task gives it back as its last act
    }
    // Leaves the list before mCoalesceSem is given back, since a cadence tick signals that
    // semaphore through this list.
    for (CChannelManager*& m : managers)
        if (m == this) m = nullptr;
    if (mSignalTaken) CSignalPool::instance->Return();
    ruzPooledSemaphoreGive(mDieSem);
    ruzPooledSemaphoreGive(mSpawnSem);
    ruzPooledSemaphoreGive(mSignalSem);
    ruzPooledSemaphoreGive(mCoalesceSem);
    for (uint32_t i = 0; i < mCount; ++i) IOProcessorChannelDelete(mSlots[i].ring);
    _ruzFree(mSlots);
}

// Applies to rings created afterwards: Init hands the function and argument of that moment to each
// ring.
void CChannelManager::DoorBellSet(IOPDoorbell function, void* argument) {
    mDoorbell = function;
    mDoorbellArg = argument;
}

// Fills one slot and creates its ring; a name too long for the slot is cut to fit. When this
// returns false the slot has no new ring to register, and RegisterByIndex refuses a slot whose
// ring is null.
bool CChannelManager::Init(uint32_t index, const char* name, uint32_t kind, void* ring, uint32_t depth) {
    if (index >= mCount || kind > ruzhost::kKindOneWay) return false;
    sSlot& s = mSlots[index];
    strncpy(s.name, name, sizeof s.name - 1);
    s.name[sizeof s.name - 1] = 0;
    s.depth = depth;
    s.kind = kind;
    s.registered = false;
    s.ring = IOProcessorChannelCreate(IOProcessorModeOfKind(kind), ring, depth, mDoorbell, mDoorbellArg);
    return s.ring != nullptr;
}

// A negative interruptLine means no interrupt: Task registers no handler, and Start and Stop do
// nothing. Returns -1 if the task could not be made.
int CChannelManager::Spawn(unsigned long priority, int interruptLine) {
    mLine = interruptLine;
    mPriority = static_cast<uint32_t>(priority);
    mTask = CTaskPool::instance->SpawnWithOpts(Name(), priority, CTaskPool::BuildStack(kManagerStackWords), &Task, this,
                                               -1);
    if (!mTask) return -1;
    // The two semaphores that later end the task also start it. The first wait returns after the
    // task has registered its handler, so a Start after Spawn never unmasks a line without one.
    // The task serves only after the second signal, when mTask is already stored for the
    // comparison in Unregister.
    ruzPooledSemaphoreWait(mDieSem);      // started
    ruzPooledSemaphoreSignal(mSpawnSem);  // go
    return 0;
}

void CChannelManager::Task() {
    auto* self = static_cast<CChannelManager*>(CTaskPool::instance->InqTaskArg(nullptr));
    uint32_t id = 0;
    if (self->mLine >= 0 && CISRManager::instance)
        id = CISRManager::instance->Register(static_cast<uint32_t>(self->mLine), &Signal, self);
    ruzPooledSemaphoreSignal(self->mDieSem);
    ruzPooledSemaphoreWait(self->mSpawnSem);
    self->Serve();
    // The handler goes before the last signal: once the destructor has that signal it frees the
    // manager, which Signal would still be given as its argument.
    if (id) CISRManager::instance->Unregister(id);
    ruzPooledSemaphoreSignal(self->mSpawnSem);
    CTaskPool::instance->Terminate(nullptr);
}

// Waits on three semaphores and acts on the one that woke it. An interrupt does not say which
// channel it was for, so a wake by mSignalSem goes over all slots. Each callback is called at most
// once per pass, however many messages wait; what it leaves in the ring is looked at again on the
// next pass.
void CChannelManager::Serve() {
    _ziv_semaphore* list[] = {ruzSemaphore(mSignalSem), ruzSemaphore(mDieSem), ruzSemaphore(mCoalesceSem), nullptr};
    for (;;) {
        _ziv_semaphore* got = nullptr;
        if (ZIV_semaphore_wait_multiple(&got, list) != ZIV_ST_OK || !got) continue;
        if (got == list[1] && mEnding) break;
        if (got == list[2]) {
            if (mDoorbell) DoorBellCoalesce();
            continue;
        }
        for (uint32_t i = 0; i < mCount; ++i) ServeSlot(i);
    }
    // Withdraws this manager's cadence, so that the shared timer stops or goes on at another
    // manager's period.
    if (mCadenceUs) DoorBellCadenceSet(0);
}

// The owner may unregister from another task (or core) at any moment: the
// callback is read once, with its argument, and the owner's Unregister
// waits while this slot is being served (seq_cst on both sides, so either
// this task sees the cleared callback or the owner sees it serving).
void CChannelManager::ServeSlot(uint32_t index) {
    sSlot& s = mSlots[index];
    __atomic_store_n(&mServing, int32_t(index), __ATOMIC_SEQ_CST);
    Callback callback = __atomic_load_n(&s.callback, __ATOMIC_SEQ_CST);
    // Relaxed is enough here: RegisterByIndex stores the argument before it releases the callback,
    // and the load of the callback above acquires it.
    void* argument = __atomic_load_n(&s.argument, __ATOMIC_RELAXED);
    if (s.ring && callback && IOProcessorChannelMessageAvailable(s.ring)) callback(argument);
    __atomic_store_n(&mServing, -1, __ATOMIC_RELEASE);
}

void CChannelManager::Start() {
    if (mLine >= 0 && CISRManager::instance) CISRManager::instance->Unmask(static_cast<uint32_t>(mLine));
}

void CChannelManager::Stop() {
    if (mLine >= 0 && CISRManager::instance) CISRManager::instance->Mask(static_cast<uint32_t>(mLine));
}

// Returns null for an index out of range, a slot without a ring or one already registered. A null
// callback is accepted: the owner gets the ring, and the task passes the slot over.
sIOPChannel* CChannelManager::RegisterByIndex(uint32_t index, Callback callback, void* argument) {
    if (index >= mCount) return nullptr;
    sSlot& s = mSlots[index];
    if (!s.ring || s.registered) return nullptr;
    __atomic_store_n(&s.argument, argument, __ATOMIC_RELAXED);
    __atomic_store_n(&s.callback, callback, __ATOMIC_RELEASE);  // the argument goes with it
    s.registered = true;
    // Messages that arrived before the registration may have had their interrupt already, so they
    // are offered now. This call runs on the registering thread and before the handle is returned,
    // so the callback cannot count on the caller having stored it.
    if (callback && IOProcessorChannelMessageAvailable(s.ring)) callback(argument);
    return s.ring;
}

void CChannelManager::Unregister(sIOPChannel* handle) {
    for (uint32_t i = 0; handle && i < mCount; ++i) {
        sSlot& s = mSlots[i];
        if (s.ring != handle) continue;
        s.registered = false;
        __atomic_store_n(&s.callback, static_cast<Callback>(nullptr), __ATOMIC_SEQ_CST);
        // A callback begun before runs to its end before the owner goes (on
        // the task itself, inside a callback, it is the caller's own).
        if (_ziv_thread_get_current_thread_pointer() != mTask)
            while (__atomic_load_n(&mServing, __ATOMIC_SEQ_CST) == int32_t(i)) ZIV_scheduler_pause(10);
        // Cleared only after the wait, so that a ServeSlot on the task that had already read the
        // callback does not pair it with a null argument.
        __atomic_store_n(&s.argument, static_cast<void*>(nullptr), __ATOMIC_RELAXED);
    }
}

uint32_t CChannelManager::Size(uint32_t index) const {
    return index < mCount ? static_cast<uint32_t>(mSlots[index].depth) : 0;
}

// The interrupt source is cleared before the task is woken. In the other order, the clear could
// wipe out a doorbell rung after the task had looked at the rings, and its message would lie there
// until the next one.
int CChannelManager::Signal(void* manager) {
    auto* self = static_cast<CChannelManager*>(manager);
    self->SignalManage();
    ruzPooledSemaphoreSignal(self->mSignalSem);
    return 1;
}

void CChannelManager::DoorBellCadenceSet(uint32_t microseconds) {
    // The timer's period is 32-bit nanoseconds: a longer cadence would wrap
    // to a short one, ringing far more often than asked.
    constexpr uint32_t kLongestUs = 0xFFFFFFFFu / 1000u;
    // For example, 5000000 us would be 5000000000 ns and wrap to 705032704 ns, about 0.7 s; it is
    // cut to 4294967 us instead.
    if (microseconds > kLongestUs) {
        CLogger::Print("ERR: %s: doorbell cadence of %u us kept at %u us\n", Name(), microseconds, kLongestUs);
        microseconds = kLongestUs;
    }
    if (microseconds == mCadenceUs) return;
    mCadenceUs = microseconds;
    mTimer = microseconds ? cadenceTimer : nullptr;
    // One timer for all managers: it runs at the latest cadence set while
    // any manager has one, and stops with the last.
    uint32_t period = microseconds;
    // Matters only when this manager's cadence is being cleared: the first listed manager that
    // still has one gives the period. With A at 500 us and B then set to 200, both tick every 200
    // us; when B goes to 0 the timer restarts at 500000 ns.
    for (CChannelManager* m : managers)
        if (m && m->mCadenceUs && !period) period = m->mCadenceUs;
    if (!cadenceTimer) return;
    cadenceTimer->Stop();
    if (period) cadenceTimer->Start(period * 1000u, -1, &cadenceTick, nullptr);
}

// Only signals; the ringing is left to the task, because DoorBellCoalesce takes a mutex.
void CChannelManager::TimerISRCallBack(unsigned long, void* manager) {
    auto* self = static_cast<CChannelManager*>(manager);
    if (self->mCadenceUs) ruzPooledSemaphoreSignal(self->mCoalesceSem);
}

void CChannelManager::Info() const {
    CObject::Info();
    const RuzOutputter out = Out();
    const int kernelPriority = CTaskPool::KernelPriority(mPriority);
    out("  Max channels = %d\n", static_cast<int>(mCount));
    // With frameworkPriorities the kernel's number is turned round and doubled: kernel priority 10
    // prints as 106, and 0 as 126.
    out("  Thread priority = %d\n", kRuzBuild.frameworkPriorities ? 126 - 2 * kernelPriority : kernelPriority);
    out("  Signal semaphore = %#x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(mSignalSem)));
    out("  Die request semaphore = %#x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(mDieSem)));
    out("  Doorbell cadence = %d us\n", static_cast<int>(mCadenceUs));
    for (uint32_t i = 0; i < mCount; ++i) {
        const sSlot& s = mSlots[i];
        uint32_t sent = 0, received = 0;
        int32_t in = -1, outIndex = -1;
        IOProcessorChannelStats(s.ring, &sent, &received, &in, &outIndex);
        out("  [%04x]: %s %s\n", i, s.name, s.kind == ruzhost::kKindOneWay ? "[UNIDIRECTIONAL]" : "");
        out("    IOP ch = %p, slots = %d\n", static_cast<void*>(s.ring), static_cast<int>(s.depth));
        out("    tx = %ld [out = %d]\n", static_cast<long>(sent), outIndex);
        out("    rx = %ld [in = %d]\n", static_cast<long>(received), in);
    }
}

// --- the host's doorbells --------------------------------------------------

CRealChannel::CRealChannel(const char* name, CObject* parent, unsigned long priority, bool hostSide, uint32_t group,
                           const sChannelDescriptor* descriptors, uint32_t count)
    : CChannelManager(name, parent, count),
      mGroup(group),
      mMutex(CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr) {
    // Must precede the Init calls, which give this doorbell to the rings. A refused channel is
    // logged and the others are still set up.
    DoorBellSet(&DoorBellRingThrottled, this);
    for (uint32_t i = 0; i < count; ++i) {
        const sChannelDescriptor& d = descriptors[i];
        if (!Init(i, reinterpret_cast<const char*>(d.entry), static_cast<uint32_t>(d.kind), d.ring, d.depth))
            CLogger::Print("ERR: %s: channel %u refused\n", name, i);
    }
    const int line = hostSide ? static_cast<int>(group) - 1 : static_cast<int>(kRuzPlatform.doorbellLine0 + group);
    if (Spawn(priority, line) == 0) Start();
}

CRealChannel::~CRealChannel() {
    Stop();
    if (mMutex) CResourcePool::instance->Return(mMutex);
}

void CRealChannel::SignalManage() {
    if (CIPIManager::instance) CIPIManager::instance->Clear(mGroup);
}

void CRealChannel::DoorBellRing(void* manager) {
    auto* self = static_cast<CRealChannel*>(manager);
    if (CIPIManager::instance) CIPIManager::instance->Set(self->mGroup);
}

// The doorbell the rings call. Without a cadence it resets the count and rings at once. With one
// it only counts: five calls between two ticks leave mHeldBack at 5, and DoorBellCoalesce turns
// them into a single ring. Both change the count under the mutex and ring after giving it back.
void CRealChannel::DoorBellRingThrottled(void* manager) {
    auto* self = static_cast<CRealChannel*>(manager);
    bool now = false;
    if (self->mMutex) ruzMutexGet(self->mMutex);
    ++self->mHeldBack;
    if (self->mCadenceUs == 0) {
        self->mHeldBack = 0;
        now = true;
    }
    if (self->mMutex) ruzMutexGive(self->mMutex);
    if (now) DoorBellRing(self);
}

void CRealChannel::DoorBellCoalesce() {
    bool ring = false;
    if (mMutex) ruzMutexGet(mMutex);
    // A tick with nothing held back rings nothing.
    if (mHeldBack) {
        mHeldBack = 0;
        ring = true;
    }
    if (mMutex) ruzMutexGive(mMutex);
    if (ring) DoorBellRing(this);
}
