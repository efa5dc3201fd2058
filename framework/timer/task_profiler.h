// CRTOSStat prints the task pool's CPU-use report; CTaskProfiler runs a
// task ("CTaskProfiler") that prints it every period until stopped. One
// profiler at a time.
#pragma once
#include "framework/core/ruz_lock.h"
#include "framework/object/object.h"
#include "ziv/thread.h"

class CRTOSStat : public CObject {
public:
    CRTOSStat(const char* name, CObject* parent, unsigned int taskCount);
    ~CRTOSStat() override;
    void SetTask2Monitor(unsigned int task);
    void GetRTOSStat(unsigned int);
    void Report() {}

protected:
    unsigned int mMonitored;
    _ruz_mutex* mMutex;
    unsigned int mTaskCount;
};

class CTaskProfiler : public CRTOSStat {
public:
    CTaskProfiler(const char* name, CObject* parent, unsigned int taskCount, unsigned int windowMs,
                  unsigned int periodMs);
    ~CTaskProfiler() override;
    static void Start();
    static void Stop();
    void SetFrequency(unsigned int periodMs);
    void SetWindowSize(unsigned int windowMs);

    static CTaskProfiler* mInstance;

private:
    static void ProfilingTask();

    volatile unsigned long* mStopSem;
    _ziv_thread* volatile mTask;
    volatile uint8_t mStopRequest;
    unsigned int mWindowMs;
    unsigned int mPeriodMs;
};
