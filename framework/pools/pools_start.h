// The kernel-object pools of one build, created in their fixed order
// (queues, mailboxes, resources, then the object-tree lock, semaphores,
// signals, timers, tasks) from the build's resource configuration. The
// environment calls it once, from a thread, during its start-up.
#pragma once
#include "framework/config/build.h"
#include "framework/core/ruz_lock.h"

class CObject;
class CQueuePool;
class CMailboxPool;
class CResourcePool;
class CSemaphorePool;
class CSignalPool;
class CTimerPool;
class CTaskPool;

struct sRuzPools {
    CQueuePool* queues;
    CMailboxPool* mailboxes;
    CResourcePool* resources;
    CSemaphorePool* semaphores;
    CSignalPool* signals;
    CTimerPool* timers;
    CTaskPool* tasks;
    _ruz_mutex* environmentLock;  // the first two mutexes of the resource pool
    _ruz_mutex* treeLock;
};

sRuzPools ruzPoolsCreate(const sResourceConfiguration& config, CObject* parent);
// Destroys them in the reverse order.
void ruzPoolsDestroy(sRuzPools& pools);
