// CTimerManager: calls a function periodically, for ever or a given number
// of times, from the kernel's timer interrupt (callbacks must not block or
// print). A manager made with the system-timer flag only registers itself
// as rtosInstance; the platform's subclass drives it.
#pragma once
#include <stdint.h>

#include "framework/object/object.h"
#include "framework/core/ruz_lock.h"
#include "ziv/timer.h"

class CTimerManager : public CObject {
public:
    using Callback = void (*)(unsigned long count, void* arg);

    CTimerManager(const char* name, CObject* parent, unsigned int minPeriodNs, unsigned int maxPeriodNs, int,
                  bool systemTimer);
    ~CTimerManager() override;
    using CObject::Info;
    void Info() const override;

    // -1 for 0 repeats; -1 repeats run until Stop.
    int Start(unsigned int periodNs, int repeats, Callback callback, void* arg);
    void Stop();
    static uint64_t CountGet();

    bool Started() const { return mStarted; }
    uint64_t Calls() const { return mCallCount; }
    int RepeatsLeft() const { return mRepeats; }

    static CTimerManager* rtosInstance;

private:
    static void TimerIteration(void* manager);
    void Disarm();

    uint32_t mMinPeriodNs;
    uint32_t mMaxPeriodNs;
    uint32_t mHandle;
    uint32_t mTickRate;
    int32_t mRepeats;
    uint64_t mCallCount;
    Callback mCallback;
    void* mArg;
    _ziv_timer_call mTimer;
    bool mStarted;
};

// The warning of a framework timer stopped that was never started, naming
// the thread that stopped it.
void RuzTimerStopWithoutStart();

// Records named, time-stamped events in a ring and lists them with their
// distances. The time functions are the caller's.
class CTimeProfiler : public CObject {
public:
    using Now = unsigned long long (*)();
    using Rate = unsigned int (*)();
    using ToMicroseconds = unsigned int (*)(unsigned int);

    struct sEvent {
        char name[64];
        uint32_t time;
    };

    CTimeProfiler(const char* name, CObject* parent, int capacity, Now now, Rate rate, ToMicroseconds toUs);
    ~CTimeProfiler() override;
    using CObject::Info;
    void Info() const override { Show(); }

    void ProfilingBegin();
    void ProfilingEnd();
    void QuickProfilingBegin();
    void Profiling(const char* name);
    void Profiling(const char* name, unsigned int time);
    void Show() const;

    int First() const { return mFirst; }
    int Write() const { return mWrite; }
    uint32_t StartTime() const { return mStart; }
    const sEvent& Event(int i) const { return mEvents[i]; }

    static CTimeProfiler* instance;

private:
    _ruz_mutex* mMutex;
    uint32_t mStart, mEnd;
    uint64_t mQuickRef;
    sEvent* mEvents;
    int mWrite, mFirst, mCapacity;
    int mActive;
    Now mNow;
    Rate mRate;
    ToMicroseconds mToUs;
};
