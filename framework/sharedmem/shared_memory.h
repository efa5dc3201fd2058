// CSharedMemory: host-shared memory asked of the host over "SHAREDMALLOC"
// (the firmware sends, the host answers in place): allocate with a tag
// and a cache mode, free, remap a host buffer by its handle, unmap. One
// exchange at a time; every answer is checked before the block is used.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/channels/channel_manager.h"
#include "framework/object/object.h"

class CSharedMemory : public CObject {
public:
    using EncodeHandler = int (*)(uint32_t tag, uint32_t* out, uint32_t mode);

    CSharedMemory(const char* name, CObject* parent, CChannelManager* manager, unsigned long index,
                  uint64_t physicalBase);
    ~CSharedMemory() override;
    using CObject::Info;
    void Info() const override;

    void* Malloc(size_t size, uint32_t tag, CObject* owner, uint32_t* hostArgument, uint32_t cacheMode,
                 const char* file, int line);
    void Free(void* address, size_t size = 0);
    void* Remap(uint32_t handle, size_t* size, CObject* owner, const char* file, int line);
    void UnRemap(void* address, size_t size = 0);
    // Polling forms, for callers that cannot wait for the channel's task.
    void* MallocSynchronous(size_t size, uint32_t tag);
    void FreeSynchronous(void* address);

    static int EncodeLegacy(uint32_t tag, uint32_t* out, uint32_t mode);
    static int Encode5bPacking(uint32_t tag, uint32_t* out, uint32_t mode);
    // Whether a host answer names whole pages of the host-shared region.
    static bool AnswerUsable(uint64_t address, uint64_t length);

    static CSharedMemory* instance;
    static uint64_t simPhysicalBase;
    static EncodeHandler encode_handler[2];

private:
    static void Signal(void* self);
    int Exchange(uint64_t address, uint32_t length, uint32_t argument, bool poll, uint64_t* answer,
                 uint32_t* answerLength, uint32_t* answerArgument);
    static bool WireBlock(uint64_t address, size_t bytes, uint32_t cacheMode, uint32_t tag);
    static void UnwireBlock(void* address);
    size_t RoundToPage(size_t size) const;

    CChannelManager* mManager;
    unsigned long mIndex;
    sIOPChannel* mRing;
    volatile unsigned long* mAnswer;
    _ruz_mutex* mMutex;
    uint64_t mAllocations;
    uint64_t mOutstanding;
};
