/*
 * Callers claim a slot of pool_, fill it, append it to a linked queue and signal an event source;
 * the source's handler on the workloop picks up the queued entries, runs their actions and retires
 * the finished ones. An entry's flags change in a fixed order: inUse when claimed, queued until
 * picked up, done once its action returns, inUse cleared when it leaves the queue. It stays linked
 * and counted in count_ while its action runs. Each accepted entry holds a reference on the
 * scheduler until it is retired.
 */
#include "display/pipeline/scheduler/async_scheduler.h"

#include <string.h>

#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {
constexpr char kName[] = "UPAsynchronousScheduler";
}

// The event source whose action runs the queue.
class UPAsynchronousScheduler::Source : public EventSource {
public:
    bool init(void* owner) override { return initWithAction(owner, performActions_gated); }
};

UPAsynchronousScheduler* UPAsynchronousScheduler::create(void* owner, const char* name, uintptr_t stack,
                                                         uint32_t priority, size_t stackSize) {
    auto* scheduler = new UPAsynchronousScheduler();
    if (!scheduler->init(name, stack, stackSize, priority)) {
        scheduler->release();
        return nullptr;
    }
    scheduler->owner_ = owner;
    return scheduler;
}

bool UPAsynchronousScheduler::init(const char* name, uintptr_t stack, size_t stackSize, uint32_t priority) {
    RefCounted::init();
    workloop_ = new UPWorkloop();
    if (!workloop_->init(name, reinterpret_cast<void*>(stack), uint32_t(stackSize ? stackSize : 16384), priority)) {
        GLB_LOG("%s: cannot create a workloop\n", kName);
        return false;
    }
    source_ = new Source();
    source_->init(this);
    workloop_->addEventSource(source_);
    source_->enable();
    memset(pool_, 0, sizeof pool_);
    head_ = nullptr;
    // tail_ holds the address of the link to write next, so an empty queue points at head_ and
    // appending needs no special case.
    tail_ = &head_;
    count_ = 0;
    defaultAction_ = nullptr;
    nextId_ = 1;
    return true;
}

// A null action is refused here even when a default action is set; createArgumentEntry is the call
// that accepts one.
uint32_t UPAsynchronousScheduler::startThreadWithAction(Action action, ArgumentID* id, uint64_t a1, uint64_t a2,
                                                        uint64_t a3, uint64_t a4) {
    if (!action) {
        GLB_LOG("%s: NULL pAction passed\n", kName);
        return kBadArgument;
    }
    return createArgumentEntry(action, id, a1, a2, a3, a4);
}

uint32_t UPAsynchronousScheduler::createArgumentEntry(Action action, ArgumentID* id, uint64_t a1, uint64_t a2,
                                                      uint64_t a3, uint64_t a4) {
    poolLock_.lock();
    ArgumentEntry* entry = nullptr;
    for (ArgumentEntry& slot : pool_)
        if (!slot.inUse) {
            entry = &slot;
            break;
        }
    if (entry) {
        // Zeroing drops the done flag of the slot's last use, which would let retireDone take the
        // new entry off the queue before it ran.
        memset(entry, 0, sizeof *entry);
        entry->inUse = 1;
    }
    poolLock_.unlock();
    if (!entry) {
        GLB_LOG("%s: ERROR: pool size exhausted\n", kName);
        return kExhausted;
    }
    // Drawn outside both locks, hence the atomic add. An entry refused further down has still used
    // up its id, so accepted ids can have gaps.
    entry->id = __atomic_fetch_add(&nextId_, 1, __ATOMIC_ACQ_REL);
    entry->action = action;
    entry->words[0] = a1;
    entry->words[1] = a2;
    entry->words[2] = a3;
    entry->words[3] = a4;
    entry->queued = 1;
    entry->autoSignal = 1;
    if (id) *id = entry->id;
    uint32_t status = checkAndQueueArgument(entry);
    if (status) {
        // A refused entry was never linked, so clearing inUse is enough to give the slot back.
        __atomic_store_n(&entry->inUse, 0, __ATOMIC_RELEASE);
        return status;
    }
    if (entry->autoSignal) ZIV_eventsource_signal(source_->kernelEventSource());
    return 0;
}

uint32_t UPAsynchronousScheduler::checkAndQueueArgument(ArgumentEntry* entry) {
    queueLock_.lock();
    uint32_t status = 0;
    if (!entry->action && !defaultAction_) {
        GLB_LOG("%s: no default action for argument relying on it\n", kName);
        status = kBadArgument;
    } else if (count_ >= kPoolEntries) {
        GLB_LOG("%s: max argument count (%d) reached. Notify a few first.\n", kName, int(kPoolEntries));
        status = kExhausted;
    } else {
        entry->queueNext = nullptr;
        *tail_ = entry;
        tail_ = &entry->queueNext;
        ++count_;
        retain();
    }
    queueLock_.unlock();
    return status;
}

void UPAsynchronousScheduler::set_action(ArgumentEntry* entry, Action action) {
    entry->action = action;
    entry->queued = 0;
}

uint32_t UPAsynchronousScheduler::performActions_gated(void* context) {
    static_cast<UPAsynchronousScheduler*>(static_cast<EventSource*>(context)->owner())->performActions();
    return 0;
}

void UPAsynchronousScheduler::performActions() {
    ArgumentEntry* run = nullptr;
    ArgumentEntry** runTail = &run;
    queueLock_.lock();
    // Picked entries are chained through runNext and keep their queueNext links, so new entries
    // can be appended while the run list is worked through.
    for (ArgumentEntry* entry = head_; entry; entry = entry->queueNext) {
        if (!entry->queued) continue;
        if (!entry->action) entry->action = defaultAction_;
        // An entry without an action is accepted only while a default exists, but that default may
        // have been cleared since.
        if (!entry->action) ZIV_abort("%s: no default action for argument %u!", kName, entry->id);
        entry->queued = 0;
        entry->runNext = nullptr;
        *runTail = entry;
        runTail = &entry->runNext;
    }
    queueLock_.unlock();
    while (run) {
        ArgumentEntry* entry = run;
        run = entry->runNext;
        entry->action(entry->words[0], entry->words[1], entry->words[2], entry->words[3]);
        entry->done = 1;
    }
    // retireDone drops one reference per finished entry and still uses the object afterwards; this
    // extra one keeps those from being the last until it returns.
    retain();
    retireDone();
    release();
}

// Done entries leave the queue and go back to the pool; each gives up the
// reference it took when queued.
void UPAsynchronousScheduler::retireDone() {
    queueLock_.lock();
    uint32_t released = 0;
    // link is the address of the pointer that leads to the current entry, so the first one unlinks
    // like the others. With A done, B waiting and C done, head_ ends at B, tail_ at B's queueNext,
    // and two references are due.
    ArgumentEntry** link = &head_;
    while (*link) {
        ArgumentEntry* entry = *link;
        if (!(entry->inUse && entry->done)) {
            link = &entry->queueNext;
            continue;
        }
        *link = entry->queueNext;
        --count_;
        ++released;
        if (entry < pool_ || entry >= pool_ + kPoolEntries) ZIV_abort("%s: ERROR: entry is not in the pool\n", kName);
        // Cleared after unlinking: from here a caller may claim the slot and zero it, queueNext
        // included.
        __atomic_store_n(&entry->inUse, 0, __ATOMIC_RELEASE);
    }
    tail_ = link;
    // The references are dropped after unlocking, because free() aborts if queueLock_ is still
    // held.
    queueLock_.unlock();
    while (released--) release();
}

void UPAsynchronousScheduler::free() {
    if (count_) ZIV_abort("%s: argument queue not empty!", kName);
    if (queueLock_.depth() || poolLock_.depth()) ZIV_abort("%s: lock still held", kName);
    // init can fail before source_ is made, so each pointer is tested. The source leaves the
    // workloop before either is released.
    if (source_ && workloop_) workloop_->removeEventSource(source_);
    if (source_) source_->release();
    if (workloop_) workloop_->release();
    source_ = nullptr;
    workloop_ = nullptr;
    RefCounted::free();
}

}  // namespace GLB
