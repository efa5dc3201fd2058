/*
 * Runs jobs one at a time on a worker task. The constructor fills the free list of slot numbers
 * and starts the task; Post queues a job's pointer on the pipe, and DataProcessor takes a slot,
 * runs the job between the two hooks, frees the slot and completes the job. Completion comes last
 * because its callback may hand the job to a new user.
 */
#include "neural/swengine/job.h"

#include <string.h>

#include "framework/log/logger.h"
#include "neural/swengine/step_down.h"

CJob::CJob(const char* name, CObject* parent, CJobCallback callback, void* data, unsigned long value)
    : CObject(name, parent), mCallback(callback), mData(data), mValue(value) {}

void CJob::Complete(int result) {
    if (mCallback) mCallback(mData, this, mValue, result);
}

CJobTask::CJobTask(const char* name, CObject* parent, int priority, int pipeDepth, uint32_t slotCount,
                   unsigned long stackSize)
    : CFilter(name, parent, priority, 1, 0, 0),
      mPriorityRequested(priority),
      mPipeDepth(pipeDepth),
      mStackSize(stackSize),
      mStarted(false),
      mPipe(nullptr),
      mSlotCount(slotCount),
      mSlots(nullptr),
      mFree(nullptr) {
    mSlots = new sSlot[mSlotCount + 1]{};
    mFree = new CFifo(mSlotCount);
    // Numbering starts at 1 because an empty list's null reads as 0, which TakeSlot reports as no
    // slot. The extra entry in mSlots lets a number index it directly.
    for (uint32_t n = 1; n <= mSlotCount; ++n) mFree->Put(reinterpret_cast<void*>(uintptr_t{n}));
    StartTask();
}

CJobTask::~CJobTask() {
    if (mStarted) {
        CPriorityStepDown down(mPriorityRequested);
        Stop();
        TearDown();
        BindInput(0, nullptr);
    }
    delete mPipe;
    mPipe = nullptr;
    if (mFree) {
        while (mFree->Get()) {}
        delete mFree;
    }
    delete[] mSlots;
}

bool CJobTask::StartTask() {
    CPriorityStepDown down(mPriorityRequested);
    if (Spawn(mStackSize, 0, nullptr, false) != 0) {
        RUZ_ERR(__FILE_NAME__, "%s: no task for the worker\n", Name());
        return false;
    }
    Setup();
    Start();
    mPipe = new CPipe("DCNPipeIn", this, mPipeDepth);
    BindInput(0, mPipe);
    // Set only once the pipe is bound: Post tests it before using mPipe, which stays null when the
    // spawn fails.
    mStarted = true;
    return true;
}

uint32_t CJobTask::TakeSlot(CJob* job) {
    const uint32_t n = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mFree->Get()));
    if (n == 0 || n > mSlotCount) return 0;
    mSlots[n] = {eSlotRunning, job};
    return n;
}

void CJobTask::GiveSlot(uint32_t n) {
    if (n == 0 || n > mSlotCount) return;
    mSlots[n] = {eSlotFree, nullptr};
    mFree->Put(reinterpret_cast<void*>(uintptr_t{n}));
}

int CJobTask::Post(CJob* job, int timeout) {
    if (!mStarted) return -1;
    ruzMsg m{};
    // The payload is the pointer, not the job, so the job must outlive its completion.
    m.SetData(0, sizeof job, &job);
    return mPipe->Post(&m, timeout);
}

void CJobTask::DataProcessor(unsigned long pin, unsigned long size, void* message) {
    CJob* job = nullptr;
    if (message && size >= sizeof job) memcpy(&job, message, sizeof job);
    if (!job) {
        if (DbgLevel() >= kDbgLevelError) CLogger::Print("JobTask Got Null Job\n");
        return;
    }
    if (pin != 0) {
        job->Complete(0);
        return;
    }
    const uint32_t slot = TakeSlot(job);
    if (slot == 0) {
        // A job that gets no slot is still completed, with -1, so its owner gets it back.
        job->Complete(-1);
        return;
    }
    BeforeStartJob(job);
    const int rc = job->Processor();
    AfterJobProcessed(job);
    GiveSlot(slot);
    job->Complete(rc);
}
