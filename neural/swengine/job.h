// CJob and CJobTask: the firmware's generic unit of work and the worker
// task that runs one job at a time. A job reaches a worker as a data
// message on its pipe "DCNPipeIn" carrying the job's pointer; the worker
// runs it and calls the job's completion, which hands the job back to
// whoever owns it.
//
// A worker's task, pipe and stack are made with the worker, which then
// waits on its pipe.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/active/io_object.h"
#include "framework/containers/fifo.h"
#include "framework/core/ruz_lock.h"
#include "framework/pipes/pipe.h"

class CJob;
using CJobCallback = void (*)(void* data, CJob* job, unsigned long value, int result);

class CJob : public CObject {
public:
    CJob(const char* name, CObject* parent, CJobCallback callback, void* data, unsigned long value);
    // Runs the job; 0 when it did its work.
    virtual int Processor() = 0;
    virtual void Complete(int result);

    unsigned long Value() const { return mValue; }

protected:
    CJobCallback mCallback;
    void* mData;
    unsigned long mValue;
};

class CJobTask : public CFilter {
public:
    enum eSlotState : uint32_t { eSlotFree = 0, eSlotRunning = 3 };
    struct sSlot {
        uint32_t state;
        CJob* job;
    };

    CJobTask(const char* name, CObject* parent, int priority, int pipeDepth, uint32_t slotCount,
             unsigned long stackSize);
    ~CJobTask() override;

    virtual void BeforeStartJob(CJob*) {}
    virtual void AfterJobProcessed(CJob*) {}
    void DataProcessor(unsigned long pin, unsigned long size, void* message) override;

    // Posts `job` to this worker's pipe; 0 when it was queued, -1 when the
    // worker has no task.
    int Post(CJob* job, int timeout);
    bool Started() const { return mStarted; }
    CPipe* Pipe() const { return mPipe; }
    uint32_t SlotCount() const { return mSlotCount; }
    const sSlot& Slot(uint32_t n) const { return mSlots[n % (mSlotCount + 1)]; }

    // Takes a free slot number (1..slotCount) and marks it running with
    // `job`; 0 when none is left. The worker does this for every job.
    uint32_t TakeSlot(CJob* job);
    void GiveSlot(uint32_t n);

private:
    bool StartTask();
    int mPriorityRequested;
    int mPipeDepth;
    unsigned long mStackSize;
    bool mStarted;
    CPipe* mPipe;
    uint32_t mSlotCount;
    sSlot* mSlots;  // indexed by slot number, entry 0 unused
    CFifo* mFree;
};
