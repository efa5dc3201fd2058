#include "framework/pools/pools_start.h"

#include "framework/object/object.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"

sRuzPools ruzPoolsCreate(const sResourceConfiguration& c, CObject* parent) {
    sRuzPools p{};
    p.queues = new CQueuePool("QueuePool", parent, c.queues);
    p.mailboxes = new CMailboxPool("MailboxPool", parent, c.mailboxes);
    p.resources = new CResourcePool("ResourcePool", parent, c.resources);
    p.environmentLock = p.resources->Acquire();
    p.treeLock = p.resources->Acquire();
    // Destruction and walks nest, so the tree lock is the recursive pair in
    // every build.
    CObjectTree::Initialize(&ruzMutexGetHandle, &ruzMutexGiveHandle, p.treeLock);
    p.semaphores = new CSemaphorePool("SemaphorePool", parent, c.semaphores);
    p.signals = new CSignalPool("SignalPool", parent, c.signals);
    p.timers = new CTimerPool("TimerPool", parent, c.timers);
    p.tasks = new CTaskPool("TaskPool", parent, static_cast<int>(c.tasks));
    return p;
}

void ruzPoolsDestroy(sRuzPools& p) {
    delete p.tasks;
    delete p.timers;
    delete p.signals;
    delete p.semaphores;
    CObjectTree::Initialize(nullptr, nullptr, nullptr);
    if (p.treeLock) p.resources->Return(p.treeLock);
    if (p.environmentLock) p.resources->Return(p.environmentLock);
    delete p.resources;
    delete p.mailboxes;
    delete p.queues;
    p = {};
}
