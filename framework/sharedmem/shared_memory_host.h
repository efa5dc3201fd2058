// Stand-alone (video encoder with no host): the host's side of
// "SHAREDMALLOC" served inside the firmware. CSharedMemoryHeap is a local
// heap over the system's host-shared region; CSharedMemoryHost's task
// answers every request of the host end of the channel from it, in place.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/channels/channel_manager.h"
#include "framework/object/object.h"

class ZIVHeap;

class CSharedMemoryHeap : public CObject {
public:
    CSharedMemoryHeap(const char* name, CObject* parent, void* base, size_t size);
    ~CSharedMemoryHeap() override;
    // Blocks on the wiring-page grid, so every answer is whole pages.
    void* Malloc(size_t size, uint32_t tag, CObject* owner);
    void Free(void* p);
    bool Holds(uint64_t address) const { return address >= mBase && address < mBase + mSize; }

    static CSharedMemoryHeap* instance;
    static ZIVHeap* heap;

private:
    uint64_t mBase;
    uint64_t mSize;
};

class CSharedMemoryHost : public CObject {
public:
    CSharedMemoryHost(const char* name, CObject* parent, unsigned long priority, bool hostRole,
                      CChannelManager* manager, unsigned long index);
    ~CSharedMemoryHost() override;
    uint32_t Served() const { return mServed; }

    static CSharedMemoryHost* instance;
    static uint64_t virtualBaseAddress;

private:
    static void Task();
    static void Signal(void* self);
    void Serve();

    bool mHostRole;
    CChannelManager* mManager;
    unsigned long mIndex;
    sIOPChannel* mRing;
    _ziv_thread* mTask;
    volatile unsigned long* mStartSem;
    volatile unsigned long* mDieSem;
    volatile unsigned long* mRequestSem;
    CSharedMemoryHeap* mHeap;
    uint32_t mServed;
    bool mEnding;
};
