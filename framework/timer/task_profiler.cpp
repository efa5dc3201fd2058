/*
 * Runs a periodic CPU-use report in a task of its own. Start() creates the one object, whose
 * constructor spawns the task; the task pauses, prints and tests mStopRequest in a loop. Deleting
 * the object sets that flag and waits on mStopSem until the task has let go of it, so the memory
 * is not freed under a running report.
 */
#include "framework/timer/task_profiler.h"

#include <stdarg.h>

#include "framework/config/build.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"

CTaskProfiler* CTaskProfiler::mInstance;

namespace {
constexpr unsigned kProfilerPriority = 64;
constexpr unsigned kProfilerStackWords = 1024;
constexpr unsigned kDefaultWindowMs = 100;
constexpr unsigned kDefaultPeriodMs = 1000;

int printReport(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = CLogger::VPrint(format, args);
    va_end(args);
    return n;
}
}  // namespace

CRTOSStat::CRTOSStat(const char* name, CObject* parent, unsigned int taskCount)
    : CObject(name, parent), mMonitored(0), mMutex(nullptr), mTaskCount(taskCount) {
    if (CResourcePool::instance) mMutex = CResourcePool::instance->Acquire();
}

CRTOSStat::~CRTOSStat() {
    if (mMutex && CResourcePool::instance) CResourcePool::instance->Return(mMutex);
}

void CRTOSStat::SetTask2Monitor(unsigned int task) {
    CScopedLock lock(mMutex);
    mMonitored = task;
}

// Titled with the environment's name, as every other CPU-use report.
void CRTOSStat::GetRTOSStat(unsigned int) {
    if (!CTaskPool::instance) return;
    // Without an environment the build's image name serves as the title.
    const char* title = CEnvironment::instance ? CEnvironment::instance->Name() : kRuzBuild.imageName;
    CTaskPool::instance->RTOSStats(false, &printReport, title, true);
}

CTaskProfiler::CTaskProfiler(const char* name, CObject* parent, unsigned int taskCount, unsigned int windowMs,
                             unsigned int periodMs)
    : CRTOSStat(name, parent, taskCount),
      mStopSem(nullptr),
      mTask(nullptr),
      mStopRequest(0),
      mWindowMs(windowMs),
      mPeriodMs(periodMs) {
    // The semaphore and the other members are set before the spawn, since the new task may run at
    // once and reads them through the pointer it is given.
    if (CSemaphorePool::instance) mStopSem = CSemaphorePool::instance->Acquire();
    mInstance = this;
    if (CTaskPool::instance)
        mTask = CTaskPool::instance->Spawn("CTaskProfiler", CTaskPool::BuildPriority(kProfilerPriority),
                                           CTaskPool::BuildStack(kProfilerStackWords), &ProfilingTask, this, true);
}

CTaskProfiler::~CTaskProfiler() {
    if (mTask && mStopSem) {
        mStopRequest = 1;
        // The task sees the flag only after its current pause and one more report, so with the
        // default period this can block for about 1000 ms. Never delete the profiler from its own
        // task: it would wait for a signal only that task gives.
        ZIV_semaphore_wait(ruzSemaphore(mStopSem));
    }
    if (mStopSem && CSemaphorePool::instance) CSemaphorePool::instance->Return(mStopSem);
    if (mInstance == this) mInstance = nullptr;
}

void CTaskProfiler::Start() {
    if (mInstance || !CTaskPool::instance) return;
    // The pointer is not kept here because the constructor stores it in mInstance, which Stop()
    // deletes.
    new CTaskProfiler("CTaskProfiler", CRoot::Instance(), static_cast<unsigned>(CTaskPool::instance->SlotCount()),
                      kDefaultWindowMs, kDefaultPeriodMs);
}

void CTaskProfiler::Stop() { delete mInstance; }

void CTaskProfiler::SetFrequency(unsigned int periodMs) {
    CScopedLock lock(mMutex);
    mPeriodMs = periodMs;
}

void CTaskProfiler::SetWindowSize(unsigned int windowMs) {
    CScopedLock lock(mMutex);
    mWindowMs = windowMs;
}

void CTaskProfiler::ProfilingTask() {
    auto* self = static_cast<CTaskProfiler*>(CTaskPool::instance->InqTaskArg(nullptr));
    do {
        // Milliseconds become microseconds in 64 bits; a 32-bit product would overflow above
        // 4294967 ms.
        ZIV_scheduler_pause(int64_t{self->mPeriodMs} * 1000);
        CLogger::Print("freq=1/%dms, winSize=%dms\n", self->mPeriodMs, self->mWindowMs);
        self->GetRTOSStat(0);
    } while (!self->mStopRequest);
    self->mStopRequest = 0;
    self->mTask = nullptr;
    // The last use of self: once signalled, the destructor may go on and the object may be gone.
    ZIV_semaphore_signal(ruzSemaphore(self->mStopSem));
    CTaskPool::instance->Terminate(nullptr);
}
