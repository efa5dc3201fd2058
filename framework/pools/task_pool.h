// CTaskPool: the framework's fixed table of task slots. Spawning maps the
// build's priority scale onto the kernel's (camera and neural engine:
// kernel priority 63 - p/2 and stacks in 32-bit words; video encoder:
// kernel priorities and stack bytes as given), allocates the stack from the
// framework heap, and frees the slot when the kernel's terminator reports
// that the thread has ended. A priority that maps outside the kernel's
// 1..62 is refused (null) rather than leaving the task at its creation
// priority.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/core/ruz_lock.h"
#include "framework/object/object.h"
#include "ziv/queue.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

using CPU_IDX = int;

inline constexpr const char* kIdleTaskName = "IDLETASK";
inline constexpr const char* kTerminatorTaskName = "TASKTERMINATOR";
inline constexpr const char* kFreeSlotName = "---";
inline constexpr uint32_t kTaskHistoryRecords = 512;
inline constexpr int kTaskContexts = 9;

struct sTaskSlot {
    uint8_t inUse;
    uint8_t run;  // video encoder: cleared by Terminate, tested by runUntil
    uint8_t spawnFlag;
    char name[32];
    uint64_t priority;  // kernel priority
    uint8_t stackOwned;
    void* stack;
    uint64_t stackSize;  // bytes
    _ziv_thread* thread;
    uint64_t threadId;
    void (*entry)();
    void* arg;
    int32_t cpu;
    volatile unsigned long* startSem;
    uint64_t startCounters[6];  // ticks and time at levels 2, 4, 8
    uint64_t intervalCounters[6];
    uint64_t intervalTotals[3];
    uint64_t spawnSequence;  // order of the spawns, to tell apart two slots of one thread id
};

struct sTaskHistoryRecord {
    uint64_t threadId;
    char name[32];
    uint64_t ticks;
    uint8_t event;  // 0 created, 1 deleted
    uint32_t priority;
};

class CTaskPool : public CObject {
public:
    CTaskPool(const char* name, CObject* parent, int count);
    ~CTaskPool() override;
    using CObject::Info;
    void Info() const override;

    _ziv_thread* Spawn(const char* name, unsigned long priority, unsigned long stack, void (*entry)(), void* arg,
                       bool flag);
    _ziv_thread* SpawnWithOpts(const char* name, unsigned long priority, unsigned long stack, void (*entry)(),
                               void* arg, CPU_IDX cpu);
    void* InqTaskArg(_ziv_thread* thread);
    int Terminate(_ziv_thread* thread);
    const char* AbsoluteLabelGet(_ziv_thread* thread);
    void ThreadHistoryLogInit();
    size_t GetThreadHistory(void* buf, size_t len);
    void List(RuzOutputter out, const char* title, bool withDelimiters) const;
    void RTOSStats(bool, RuzOutputter out, const char* title, bool);

    // Video-encoder build.
    bool runUntil();
    ziv_status_t WaitTillDie(_ziv_thread* thread);
    uint64_t PriorityGet(_ziv_thread* thread);
    _ziv_thread* GetCurrentTaskID();

    // Kernel priority of a requested priority in this build, or -1 when it
    // falls outside the kernel's 1..62.
    static int KernelPriority(unsigned long priority);
    static size_t StackBytes(unsigned long stack);
    // A framework-internal task given in framework units (priority, stack
    // words), as this build's Spawn takes it.
    static unsigned long BuildPriority(unsigned long frameworkPriority);
    static unsigned long BuildStack(unsigned long stackWords);

    int SlotCount() const { return mCount; }
    int Watermark() const { return mWatermark; }
    uint64_t Exchanged() const { return mExchanged; }
    int InUse() const;
    const sTaskSlot* Slot(int index) const { return index >= 0 && index < mCount ? &mSlots[index] : nullptr; }
    void SetCpuPinning(bool on) { mCpuPinning = on; }

    static CTaskPool* instance;

private:
    static void TaskWrapper(void* slot);
    static void TerminateCallback(uint32_t threadId, void* record);
    _ziv_thread* SpawnInSlot(const char* name, unsigned long priority, unsigned long stack, void (*entry)(), void* arg,
                             bool flag, CPU_IDX cpu);
    sTaskSlot* FindByThread(_ziv_thread* thread) const;
    void RecordHistory(const sTaskSlot& slot, uint8_t event);
    void ReadCounters(uint64_t threadId, uint64_t* counters) const;
    void ClearSlot(sTaskSlot& slot);

    uint32_t mHistoryWrite, mHistoryRead, mHistoryPending;
    uint8_t mHistoryEnabled;
    _ruz_mutex* mHistoryLock;
    char mHistoryText[128];
    sTaskHistoryRecord* mHistory;

    _ruz_mutex* mTableLock;
    int* mSortOrder;
    sTaskSlot* mSlots;
    _ziv_queue mFreeSlots;
    int mCount;
    uint64_t mExchanged;
    int mWatermark;
    uint64_t (*mRunTotals)[2];
    sTaskSlot mContexts[kTaskContexts];
    ziv_thread_exit_notify mTerminateRecord;
    bool mCpuPinning;
    uint64_t mSpawnSequence;
};
