/*
 * Wraps the kernel's periodic timer call and keeps a ring of time-stamped events. For the timer,
 * Start() stores the callback and arms mTimer, the kernel then calls TimerIteration() once per
 * period, and Disarm() ends it either from Stop() or when the repeats run out. For the profiler,
 * ProfilingBegin() empties the ring, Profiling() adds events while a profile is active, and Show()
 * lists them, also after ProfilingEnd().
 */
#include "framework/timer/timer_manager.h"

#include <string.h>

#include "framework/core/ruz_lock.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/interrupts.h"
#include "ziv/thread.h"

CTimerManager* CTimerManager::rtosInstance;
CTimeProfiler* CTimeProfiler::instance;

namespace {
constexpr uint32_t kTimerTickRate = 1000000;
// Periods are given in nanoseconds and the kernel call takes microseconds. The division rounds
// down: 1999 ns becomes 1.
constexpr uint32_t kNsPerKernelUnit = 1000;
}  // namespace

CTimerManager::CTimerManager(const char* name, CObject* parent, unsigned int minPeriodNs, unsigned int maxPeriodNs, int,
                             bool systemTimer)
    : CObject(name, parent),
      mMinPeriodNs(minPeriodNs),
      mMaxPeriodNs(maxPeriodNs),
      mHandle(0),
      mTickRate(0),
      mRepeats(0),
      mCallCount(0),
      mCallback(nullptr),
      mArg(nullptr),
      mTimer{},
      mStarted(false) {
    // The system timer leaves mTimer without a callback and the tick rate at 0, as its subclass
    // does the driving.
    if (systemTimer) {
        rtosInstance = this;
        return;
    }
    uint32_t state = ZIV_disable_interrupts();
    mTimer.callback = &TimerIteration;
    mTimer.argument = this;
    ZIV_restore_interrupts(state);
    mTickRate = kTimerTickRate;
}

CTimerManager::~CTimerManager() {
    Stop();
    mTimer.callback = nullptr;
    if (rtosInstance == this) rtosInstance = nullptr;
}

int CTimerManager::Start(unsigned int periodNs, int repeats, Callback callback, void* arg) {
    if (repeats == 0) return -1;
    // All state is in place before the timer is armed, because the first interrupt may come at
    // once and reads it.
    mRepeats = repeats;
    mCallback = callback;
    mArg = arg;
    mCallCount = 0;
    mStarted = true;
    ZIV_timer_call_every(&mTimer, periodNs / kNsPerKernelUnit);
    return 0;
}

void CTimerManager::Disarm() {
    ZIV_timer_cancel(&mTimer);
    mCallback = nullptr;
    mRepeats = 0;
    mStarted = false;
}

void CTimerManager::Stop() {
    if (mStarted) Disarm();
}

uint64_t CTimerManager::CountGet() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }

// Timer interrupt: one call per period.
void CTimerManager::TimerIteration(void* p) {
    auto* m = static_cast<CTimerManager*>(p);
    // Counted before the call, so the callback sees 1 on its first turn.
    ++m->mCallCount;
    if (m->mCallback) m->mCallback(m->mCallCount, m->mArg);
    // A negative repeat count is never decremented and so runs until Stop(). With 3 repeats,
    // before is 3, 2, 1 and the third call disarms. If the callback itself calls Stop(), mRepeats
    // is already 0 here and nothing more is done.
    if (m->mRepeats > 0) {
        const int before = m->mRepeats--;
        if (before == 1 && m->mStarted) m->Disarm();
    }
}

void CTimerManager::Info() const {
    CObject::Info();
    Out()("  [handle = %lu]\n", static_cast<unsigned long>(mHandle));
    if (mStarted) {
        if (mRepeats != -1 && mCallback) Out()("  started = YES [%ld to go]\n", static_cast<long>(mRepeats));
        else Out()("  started = %s\n", "YES [indefinite]");
        if (mCallback) Out()("  call-back = %p\n", reinterpret_cast<void*>(mCallback));
    } else {
        Out()("  started = NO\n");
    }
    Out()("  max period [ns] = %ld\n", static_cast<long>(mMaxPeriodNs));
    Out()("  min period [ns] = %ld\n", static_cast<long>(mMinPeriodNs));
}

// --- time profiler -------------------------------------------------------------

CTimeProfiler::CTimeProfiler(const char* name, CObject* parent, int capacity, Now now, Rate rate, ToMicroseconds toUs)
    : CObject(name, parent),
      mMutex(nullptr),
      mStart(0),
      mEnd(0),
      mQuickRef(0),
      mEvents(nullptr),
      mWrite(0),
      mFirst(0),
      mCapacity(capacity > 0 ? capacity : 0),
      mActive(0),
      mNow(now),
      mRate(rate),
      mToUs(toUs) {
    if (CResourcePool::instance) mMutex = CResourcePool::instance->Acquire();
    // With capacity 0 there is no ring, and Profiling() and Show() return early on the null
    // pointer.
    if (mCapacity) mEvents = static_cast<sEvent*>(_ruzCalloc(static_cast<size_t>(mCapacity), sizeof(sEvent)));
    instance = this;
}

CTimeProfiler::~CTimeProfiler() {
    if (instance == this) instance = nullptr;
    _ruzFree(mEvents);
    if (mMutex && CResourcePool::instance) CResourcePool::instance->Return(mMutex);
}

void CTimeProfiler::ProfilingBegin() {
    CScopedLock lock(mMutex);
    if (mActive) return;
    mStart = static_cast<uint32_t>(mNow());
    mWrite = mFirst = 0;
    // Stored last with release order, so a thread that reads 1 with the acquire load in
    // Profiling() also sees the emptied ring.
    __atomic_store_n(&mActive, 1, __ATOMIC_RELEASE);
}

void CTimeProfiler::ProfilingEnd() {
    CScopedLock lock(mMutex);
    if (!mActive) return;
    mEnd = static_cast<uint32_t>(mNow());
    __atomic_store_n(&mActive, 0, __ATOMIC_RELEASE);
}

void CTimeProfiler::QuickProfilingBegin() { mQuickRef = mNow(); }

void CTimeProfiler::Profiling(const char* name) { Profiling(name, static_cast<unsigned int>(mNow())); }

// Called at every frame edge: while no profile runs it takes no lock (a
// begin or end racing the check only moves the profile's edge by one event).
void CTimeProfiler::Profiling(const char* name, unsigned int time) {
    if (!__atomic_load_n(&mActive, __ATOMIC_ACQUIRE)) return;
    CScopedLock lock(mMutex);
    // Tested again under the lock, since ProfilingEnd() may have run after the first check.
    if (!mActive || !mEvents) return;
    sEvent& e = mEvents[mWrite];
    e.time = time;
    // strncpy does not terminate a name that fills its room, so at most 63 characters are copied
    // and the last byte is set by hand.
    strncpy(e.name, name ? name : "", sizeof e.name - 1);
    e.name[sizeof e.name - 1] = '\0';
    mWrite = mWrite + 1 == mCapacity ? 0 : mWrite + 1;
    // mWrite equal to mFirst means empty, so a full ring gives up its oldest event and holds one
    // less than its capacity. With capacity 4, the fourth event goes into slot 3, mWrite wraps to
    // 0 and meets mFirst; mFirst moves to 1 and the profile now starts at that event's time.
    if (mWrite == mFirst) {
        mFirst = mFirst + 1 == mCapacity ? 0 : mFirst + 1;
        mStart = mEvents[mFirst].time;
    }
}

void CTimeProfiler::Show() const {
    CLogger::Print("  Profiling: start #%d (%#x) end #%d (%#x)\n", mFirst, mStart, mWrite, mEnd);
    if (!mEvents) return;
    // Without a rate function the divisor is 1 and the raw time is printed.
    const double rate = mRate ? static_cast<double>(mRate()) : 1.0;
    for (int i = mFirst; i != mWrite; i = i + 1 == mCapacity ? 0 : i + 1) {
        const sEvent& e = mEvents[i];
        // In a full ring the slot before mFirst still holds the event dropped last, so the first
        // delta listed is measured from that one.
        const sEvent& prev = mEvents[i == 0 ? mCapacity - 1 : i - 1];
        CLogger::Print("EVT#%d: %s @ %#x, (%f), diff: %d us, delta: %d us\n", i, e.name, e.time,
                       static_cast<double>(e.time) / rate, static_cast<int>(mToUs(e.time - mStart)),
                       static_cast<int>(mToUs(e.time - prev.time)));
    }
}

void RuzTimerStopWithoutStart() {
    const _ziv_thread* self = _ziv_thread_get_current_thread_pointer();
    CLogger::Print("WRN: ruzTimerStop() called without start from %s\n", self && self->name ? self->name : "");
}
