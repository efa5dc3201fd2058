// Pools created with the build's sizes; watermarks follow what was out at
// once; a signalled semaphore goes back unsignalled; the signal budget.
#include "checks.h"
#include "framework/config/build.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "ziv/semaphore.h"

namespace fwtest {

namespace {

void report(const CRTOSObjectPool& pool) {
    say("fw: pool %s: %llu objects, %lu free, watermark %u", pool.Name(), static_cast<unsigned long long>(pool.Count()),
        pool.Available(), pool.Watermark());
}

}  // namespace

void checkPools() {
    const sResourceConfiguration& c = kRuzBuild.pools;
    report(*CQueuePool::instance);
    report(*CMailboxPool::instance);
    report(*CResourcePool::instance);
    report(*CSemaphorePool::instance);
    report(*CTimerPool::instance);
    say("fw: pool %s: %llu signals", CSignalPool::instance->Name(),
        static_cast<unsigned long long>(CSignalPool::instance->Total()));
    say("fw: pool %s: %d slots", CTaskPool::instance->Name(), CTaskPool::instance->SlotCount());
    expect(CQueuePool::instance->Count() == c.queues && CMailboxPool::instance->Count() == c.mailboxes &&
               CResourcePool::instance->Count() == c.resources && CSemaphorePool::instance->Count() == c.semaphores &&
               CTimerPool::instance->Count() == c.timers && CSignalPool::instance->Total() == c.signals &&
               CTaskPool::instance->SlotCount() == static_cast<int>(c.tasks),
           "every pool has the build's size");

    // Three timers out at once, all back: the watermark stays at 3.
    _ziv_timer_call* t[3];
    for (auto& p : t) p = CTimerPool::instance->Acquire();
    for (auto& p : t) CTimerPool::instance->Return(p);
    report(*CTimerPool::instance);
    expect(CTimerPool::instance->Watermark() == 3 && CTimerPool::instance->Available() == c.timers,
           "the timer pool's watermark after three out at once");

    volatile unsigned long* s = CSemaphorePool::instance->Acquire();
    ZIV_semaphore_signal(ruzSemaphore(s));
    volatile unsigned long* kept = s;
    CSemaphorePool::instance->Return(s);
    const bool unsignalled = ZIV_semaphore_try(ruzSemaphore(kept)) != ZIV_ST_OK;
    say("fw: a signalled semaphore comes back %s", unsignalled ? "unsignalled" : "still signalled");
    expect(unsignalled && s == nullptr, "a returned semaphore is unsignalled and the caller's pointer cleared");

    uint64_t taken = 0;
    while (CSignalPool::instance->Acquire()) ++taken;
    for (uint64_t i = 0; i < taken + 1; ++i) CSignalPool::instance->Return();
    say("fw: signals: %llu acquired before the budget ran out, %llu free again", static_cast<unsigned long long>(taken),
        static_cast<unsigned long long>(CSignalPool::instance->Free()));
    expect(taken == c.signals && CSignalPool::instance->Free() == c.signals &&
               CSignalPool::instance->Watermark() == c.signals,
           "the signal budget is the build's and never grows past it");
    CTimerPool::instance->Info(&CLogger::Print);
}

}  // namespace fwtest
