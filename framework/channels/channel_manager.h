// CChannelManager: the owner of one channel group. Its task sleeps until
// the group's doorbell interrupt (or the cadence timer, or the end) and
// then calls the callback of every channel with a message waiting.
// CRealChannel rings the host's doorbell of its group, at once or held
// back until the cadence timer's next tick.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/channels/iop_ring.h"
#include "framework/core/ruz_lock.h"
#include "framework/object/object.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

class CTimerManager;

class CChannelManager : public CObject {
public:
    using Callback = void (*)(void* argument);

    CChannelManager(const char* name, CObject* parent, uint32_t maxChannels);
    ~CChannelManager() override;
    using CObject::Info;
    void Info() const override;
    virtual void SignalManage() = 0;    // slot 5
    virtual void DoorBellCoalesce() {}  // slot 6

    void DoorBellSet(IOPDoorbell function, void* argument);
    // Fills slot `index`; false when the index or the ring is refused.
    bool Init(uint32_t index, const char* name, uint32_t kind, void* ring, uint32_t depth);
    int Spawn(unsigned long priority, int interruptLine);
    void Start();
    void Stop();
    sIOPChannel* RegisterByIndex(uint32_t index, Callback callback, void* argument);
    void Unregister(sIOPChannel* handle);
    uint32_t Size(uint32_t index) const;
    uint32_t Count() const { return mCount; }
    sIOPChannel* Handle(uint32_t index) const { return index < mCount ? mSlots[index].ring : nullptr; }
    static int Signal(void* manager);
    void DoorBellCadenceSet(uint32_t microseconds);
    static void TimerISRCallBack(unsigned long count, void* manager);

    // Every manager, so that one cadence timer tick serves them all.
    static constexpr uint32_t kMaxManagers = 8;
    static CChannelManager* managers[kMaxManagers];
    // The general-purpose timer that paces held-back doorbells (the
    // environment's first); null: cadences are refused.
    static CTimerManager* cadenceTimer;

protected:
    struct sSlot {
        char name[32];
        uint64_t depth;
        uint32_t kind;
        bool registered;
        sIOPChannel* ring;
        Callback callback;
        void* argument;
    };
    static void Task();
    void Serve();
    void ServeSlot(uint32_t index);

    sSlot* mSlots;
    _ziv_thread* mTask;
    volatile unsigned long* mDieSem;
    volatile unsigned long* mSpawnSem;
    IOPDoorbell mDoorbell;
    void* mDoorbellArg;
    uint32_t mCount;
    volatile unsigned long* mSignalSem;
    bool mSignalTaken;
    volatile unsigned long* mCoalesceSem;
    CTimerManager* mTimer;
    uint32_t mPriority;
    int32_t mLine;
    uint32_t mCadenceUs;
    uint32_t mHeldBack;
    bool mEnding;
    // The slot whose callback the task is looking at or running (-1: none):
    // an unregistering owner waits until it has moved on.
    int32_t mServing;
};

struct sChannelDescriptor {
    const uint8_t* entry;
    uint64_t kind;
    void* ring;
    uint32_t depth;
};

class CRealChannel : public CChannelManager {
public:
    CRealChannel(const char* name, CObject* parent, unsigned long priority, bool hostSide, uint32_t group,
                 const sChannelDescriptor* descriptors, uint32_t count);
    ~CRealChannel() override;
    void SignalManage() override;
    void DoorBellCoalesce() override;
    static void DoorBellRing(void* manager);
    static void DoorBellRingThrottled(void* manager);
    uint32_t Group() const { return mGroup; }
    uint32_t HeldBack() const { return mHeldBack; }

private:
    uint32_t mGroup;
    _ruz_mutex* mMutex;
};
