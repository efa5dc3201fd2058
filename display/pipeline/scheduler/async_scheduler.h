// UPAsynchronousScheduler runs actions on a workloop of its own, away from
// the caller: a caller takes an entry from a fixed pool of 512, fills it
// with an action and four argument words, and the scheduler's event source
// runs every queued entry in order on the scheduler's workloop. The pool and
// the queue each have a lock, never taken together; actions run with
// neither held. Creating entries never allocates.
#pragma once
#include <stdint.h>

#include "display/pipeline/workloop/glb_lock.h"
#include "display/pipeline/workloop/up_workloop.h"

namespace GLB {

class UPAsynchronousScheduler_ {
public:
    using Action = void (*)(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4);
    using ArgumentID = uint32_t;
    static constexpr uint32_t kPoolEntries = 512;

    struct ArgumentEntry {
        uint32_t id;
        Action action;
        uint8_t inUse, queued, autoSignal, done;
        uint64_t words[4];
        ArgumentEntry* queueNext;
        ArgumentEntry* runNext;
    };

protected:
    ArgumentEntry pool_[kPoolEntries];
};

class UPAsynchronousScheduler : public RefCounted, public UPAsynchronousScheduler_ {
public:
    uint32_t getType() const override { return fourcc("UPAS"); }
    // A running scheduler, or null; `stack` its stack's address (0: one of
    // its own, of `stackSize` bytes, 16384 for 0).
    static UPAsynchronousScheduler* create(void* owner, const char* name, uintptr_t stack, uint32_t priority,
                                           size_t stackSize = 0);
    bool init() override { return false; }
    virtual bool init(const char* name, uintptr_t stack, size_t stackSize, uint32_t priority);
    void free() override;

    uint32_t startThreadWithAction(Action action, ArgumentID* id, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0,
                                   uint64_t a4 = 0);
    // Queues an entry; a null action takes the default one when it runs.
    uint32_t createArgumentEntry(Action action, ArgumentID* id, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4);
    void setDefaultAction(Action action) { defaultAction_ = action; }
    void set_action(ArgumentEntry* entry, Action action);
    uint32_t queued() const { return count_; }
    void* owner() const { return owner_; }
    UPWorkloop* workloop() const { return workloop_; }

private:
    class Source;
    static uint32_t performActions_gated(void* context);
    uint32_t checkAndQueueArgument(ArgumentEntry* entry);
    void performActions();
    void retireDone();

    UPWorkloop* workloop_ = nullptr;
    EventSource* source_ = nullptr;
    Action defaultAction_ = nullptr;
    ArgumentEntry* head_ = nullptr;
    ArgumentEntry** tail_ = &head_;
    uint32_t count_ = 0;
    Lock queueLock_;
    Lock poolLock_;
    uint32_t nextId_ = 1;
    void* owner_ = nullptr;
};

}  // namespace GLB
