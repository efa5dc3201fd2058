// The execution loop's interrupt routines and what the loop task does with
// them: engine events, debug records, the run-to-TD stop, aborts, the
// engine time-out reset and the pause for secure use.
#include <string.h>

#include "camera/foundation/device/device_assert.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/statemachine/fsm.h"
#include "neural/drivers/engine_map.h"
#include "neural/drivers/ne_drv.h"
#include "neural/drivers/tm_drv.h"
#include "neural/exeloop/exe_loop_ridez.h"
#include "neural/power/power_control.h"
#include "neural/power/tunables.h"
#include "neural/programs/debug_events.h"
#include "ziv/device.h"
#include "ziv/lock.h"
#include "ziv/timer.h"

namespace {
uint32_t tm(uint32_t offset) { return ZIV_reg_read32(kVektEngineBase + offset); }
void setTm(uint32_t offset, uint32_t value) { ZIV_reg_write32(kVektEngineBase + offset, value); }
constexpr uint32_t kMaxFifoEvents = 64;
}  // namespace

// ---- interrupt context ----
void CVektEngineExeLoopRidez::DrainEvents(uint32_t status) {
    uint32_t n = tm(vekt_tm::kEventCount) & 0x7F;
    if (n > kMaxFifoEvents) n = kMaxFifoEvents;  // the FIFO holds 64
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t word = tm(vekt_tm::kEventFifo);
        (void)tm(vekt_tm::kEventFifo2);
        eventBuffer->Push({word, status, 0, 0}, nullptr);
    }
}

void CVektEngineExeLoopRidez::DrainDebug(uint32_t status) {
    const uint32_t n = tm(vekt_tm::kDebugCount) & 0xFFF;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t word = tm(vekt_tm::kDebugEvent);
        const uint32_t queue = tm(vekt_tm::kDebugQueue);
        const uint64_t low = tm(vekt_tm::kDebugTimeLow), high = tm(vekt_tm::kDebugTimeHigh);
        debugBuffer->Push({word, status, high << 32 | low, queue}, nullptr);
    }
}

// The engine's FIFOs and the two buffers' write sides are taken under
// fifoLock: the abort drains them from the loop task, possibly on the other
// CPU.
int CVektEngineExeLoopRidez::EventIsr(void* self) {
    auto* l = static_cast<CVektEngineExeLoopRidez*>(self);
    ZIV_spinlock_lock(&l->fifoLock);
    const uint32_t status = tm(vekt_tm::kIntStatus);
    l->DrainEvents(status);
    setTm(vekt_tm::kIntStatus, vekt_tm::kIntEvent);
    l->DrainDebug(status);
    ZIV_spinlock_unlock(&l->fifoLock);
    ruzPooledSemaphoreSignal(l->myIntSema);
    return 1;
}

int CVektEngineExeLoopRidez::DebugIsr(void* self) {
    auto* l = static_cast<CVektEngineExeLoopRidez*>(self);
    ZIV_spinlock_lock(&l->fifoLock);
    l->DrainDebug(tm(vekt_tm::kIntStatus));
    setTm(vekt_tm::kIntStatus, vekt_tm::kIntDebug);
    ZIV_spinlock_unlock(&l->fifoLock);
    ruzPooledSemaphoreSignal(l->dbgQIntSema);
    return 1;
}

// One-shot: the first stopped queue's network id is recorded and the
// flags of the later ones are cleared. The first queue stays stopped until
// the loop task has reported the stop (and its dump read the engine as
// the stop left it): resumed here, its list would run on and could finish
// before the loop task hears of the stop, which then ended as done.
int CVektEngineExeLoopRidez::StopIsr(void* self) {
    auto* l = static_cast<CVektEngineExeLoopRidez*>(self);
    setTm(vekt_tm::kIntEnable, tm(vekt_tm::kIntEnable) & ~vekt_tm::kIntStop);
    bool found = false;
    for (uint32_t q = 0; q < kTaskQueues; ++q) {
        const uint32_t reg = vekt_tm::queueReg(q, vekt_tm::kQStop);
        if (!(tm(reg) & vekt_tm::kQStopped)) continue;
        if (!found) {
            const uint32_t nid = tm(vekt_tm::queueReg(q, vekt_tm::kQStopNid)) & 0xFF;
            found = true;
            if (nid >= 1 && nid <= 64) {
                l->nidStopTq = nid;
                l->queueStopTq = q;
                continue;
            }
        }
        ResumeStoppedQueue(q);
    }
    if (found) ruzPooledSemaphoreSignal(l->tqStopIntSema);
    return 1;
}

void CVektEngineExeLoopRidez::ResumeStoppedQueue(uint32_t q) {
    const uint32_t reg = vekt_tm::queueReg(q, vekt_tm::kQStop);
    setTm(reg, vekt_tm::kQStopped);
    setTm(reg, 0);
}

int CVektEngineExeLoopRidez::ToSecureIsr(void* self) {
    auto* l = static_cast<CVektEngineExeLoopRidez*>(self);
    ZIV_reg_write32(kModeRequest, 1);
    ruzPooledSemaphoreSignal(l->nonsec2SecSema);
    return 1;
}

int CVektEngineExeLoopRidez::ToNonSecureIsr(void* self) {
    auto* l = static_cast<CVektEngineExeLoopRidez*>(self);
    ZIV_reg_write32(kModeRequest, 2);
    ruzPooledSemaphoreSignal(l->sec2NonsecSema);
    return 1;
}

// ---- loop task ----
int CVektEngineExeLoopRidez::SignalProcessor(volatile unsigned long* sema) {
    Trace("nonSec2SecCnt=%d, sec2NonSecCnt=%d\n", nonSec2SecCnt, sec2NonSecCnt);
    if (sema == nonsec2SecSema) {
        Trace("request nonSec -> Sec received: currState=%d\n", FsmState());
        CFSM::instance->PostCallback(pFSM, eEvToSecure, nullptr);
    } else if (sema == sec2NonsecSema) {
        Trace("request Sec -> NonSec received: currState=%d\n", FsmState());
        CFSM::instance->PostCallback(pFSM, eEvToNonSecure, nullptr);
        pTrevTMDrv->EnableTQs();
    } else if (sema == dbgQIntSema) {
        Trace("Debug Queue Interrupt trigger");
        addDbgEvent();
    } else if (sema == myTimeoutSema) {
        Trace("Timeout Interrupt trigger");
        TimeoutReset();
    } else if (sema == myIntSema) {
        DispatchEvents();
    } else if (sema == tqStopIntSema) {
        HandleStopTqInt();
    }
    return 0;
}

void CVektEngineExeLoopRidez::DispatchEvents() {
    do HostTrace(1, 0, 0);
    while (HandleEventInt());
    if (isVektIdle()) powerDownVekt();
}

void CVektEngineExeLoopRidez::addDbgEvent() {
    CInterruptBuffer::sRecord e;
    while (debugBuffer->Pop(&e)) {
        _sVektEventInfo info{};
        info.word = e.source | static_cast<uint64_t>(e.extra & 0xF) << 32;
        info.tick = e.stamp;
        const uint32_t type = e.source >> 24, nid = (e.source >> 16) & 0xFF, tid = e.source & 0xFFFF;
        uint32_t q, slot;
        if (!FindRunning(nid, q, slot)) {
            Stale(type, nid);
            continue;
        }
        const sVektRequest& run = reqRunning[q][slot];
        DEVICE_ASSERT(run.nid == nid);
        Trace("Found Matched Priority %d Slot %d", q, slot);
        Trace("DebugInfo event %d nid %d tid %d irq %d", type, nid, tid, e.status);
        if (taskSwitchEventDisp) {
            const uint32_t prev = e.extra & 0xF;
            const long long stamp = static_cast<long long>(e.stamp);
            const _sEngineRequest& r = run.request;
            if (type == vekt_tm::kEventTaskSwitch && tid != 0)
                CLogger::Print(
                    "[VEKT_TM_EVENT_TASK_SWITCH]: tid=%3d, nid=%3d, prevTQ=%3d, progId=%3d, procId=%3d, "
                    "currTQ=%d, timeStamp=%lld\n",
                    tid, nid, prev, r.programId, r.processId, q, stamp);
            else if (type == vekt_tm::kEventStart && tid == 0)
                CLogger::Print(
                    "[VEKT_TM_EVENT_START]:       tid=%3d, nid=%3d, progId=%3d, procId=%3d, currTQ=%d, "
                    "timeStamp=%lld\n",
                    tid, nid, r.programId, r.processId, q, stamp);
            else if (type == vekt_tm::kEventFinish && tid + 1 == r.hwSetInfo.totTdNbr)
                CLogger::Print(
                    "[VEKT_TM_EVENT_FINISH]:      tid=%3d, nid=%3d, progId=%3d, procId=%3d, currTQ=%d, "
                    "timeStamp=%lld\n",
                    tid, nid, r.programId, r.processId, q, stamp);
        }
        if (run.dbgEventIdx != kNoDbgEvent && CVektDebugEventsManager::instance)
            CVektDebugEventsManager::instance->addEntry(static_cast<int>(run.dbgEventIdx), &info);
    }
}

// ---- abort ----
int CVektEngineExeLoopRidez::SendAbortRequest(uint32_t userId, uint32_t jobId) {
    if (userId >= maxClinetNbr || jobId >= maxJobNbr) {
        RUZ_ERR(__FILE_NAME__, "abort refused: user %u job %u", userId, jobId);
        return 1;
    }
    HostTrace(4, userId, jobId);
    sVektLoopCmd cmd{};
    cmd.type = eVektLoopCmdAbort;
    cmd.body.abort.userId = userId;
    cmd.body.abort.jobId = jobId;
    const int rc = PostCmd(cmd) == 0 ? 0 : 1;
    HostTrace(5, userId, jobId);
    return rc;
}

void CVektEngineExeLoopRidez::CmdAbort(uint32_t userId, uint32_t jobId) {
    DEVICE_ASSERT(userId < maxClinetNbr && jobId < maxJobNbr);
    // Waiting requests of the job end at once; the others keep their order.
    for (uint32_t p = 0; p < kTaskQueues; ++p) {
        CFifo& pq = PriorityQueue(userId, p);
        for (unsigned long n = pq.Count(); n; --n) {
            auto* e = static_cast<sVektRequest*>(pq.Get());
            if (e->jobId != jobId) {
                pq.Put(e);
                continue;
            }
            Callback(e, eVektRequestCallBackEvent_aborted, nullptr);
            RemoveScheduleInfo(e);
            ReturnRecord(e);
            ++abortedWaiting;
        }
    }
    CFifo* jq = pJobQueue[userId + maxClinetNbr * jobId];
    while (auto* e = jq ? static_cast<sVektRequest*>(jq->Get()) : nullptr) {
        DEVICE_ASSERT(e->userId == userId && e->jobId == jobId);
        Callback(e, eVektRequestCallBackEvent_aborted, nullptr);
        ReturnRecord(e);
        ++abortedWaiting;
    }
    if (abortMode == 1) return HardAbort(userId, jobId);
    for (uint32_t q = 0; q < kTaskQueues; ++q)
        for (uint32_t s = 0; s < kSlots; ++s) {
            sVektRequest& r = reqRunning[q][s];
            if ((reqRunningStatus[q] >> s & 1) && r.userId == userId && r.jobId == jobId) {
                pTrevTMDrv->RaiseQueuePriorityForFlush(q);
                r.isAborting = 1;
            }
        }
}

void CVektEngineExeLoopRidez::HardAbort(uint32_t userId, uint32_t jobId) {
    uint32_t matched = 0, foundQueue = kTaskQueues, slotMatched = 0;
    for (uint32_t q = 0; q < kTaskQueues; ++q)
        for (uint32_t s = 0; s < kSlots; ++s) {
            const sVektRequest& r = reqRunning[q][s];
            if (!(reqRunningStatus[q] >> s & 1) || r.userId != userId || r.jobId != jobId) continue;
            DEVICE_ASSERT(foundQueue == 8 || foundQueue == q);
            foundQueue = q;
            slotMatched = s;
            ++matched;
        }
    Trace("\33[34m\"reqMatched %d foundQueue %d slotMatched %d\"\33[39m", matched, foundQueue, slotMatched);
    if (!matched) return;
    const uint32_t q = foundQueue;
    CVektProgramInfo* info = CVektProgramInfo::instance;
    if (matched == 1 && (reqRunningStatus[q] >> (slotMatched ^ 1) & 1)) {
        // Another job shares the queue: this one finishes at the flush
        // priority and completes as usual.
        pTrevTMDrv->RaiseQueuePriorityForFlush(q);
        reqRunning[q][slotMatched].isAborting = 1;
        if (info) info->reportAbort(0, 0);
        return;
    }
    if (info) info->reportAbort(1, matched == 2 ? 2 : 0);
    pTrevTMDrv->DisableTQs();
    pTrevTMDrv->waitTMIdle();
    pTrevTMDrv->AbortTQ(q);
    reqRunning[q][slotMatched].isAborting = 0;
    unsigned nid = 0, tid = 0;
    pTrevTMDrv->GetLastCommittedTDInfo(&nid, &tid);
    if (nid == reqRunning[q][slotMatched].nid && pTrevNEDrv->isRewindMode()) pTrevNEDrv->Reset();
    pTrevTMDrv->EnableTQs();
    Trace("\33[31m\"[ABORT] queue %d reqMatched ? %d\"\33[39m", q, matched);

    // Everything the engine reported before the abort is handled first.
    ZIV_spinlock_lock(&fifoLock);
    const uint32_t status = tm(vekt_tm::kIntStatus);
    DrainEvents(status);
    setTm(vekt_tm::kIntStatus, vekt_tm::kIntEvent);
    DrainDebug(status);
    setTm(vekt_tm::kIntStatus, vekt_tm::kIntDebug);
    ZIV_spinlock_unlock(&fifoLock);
    addDbgEvent();
    DispatchEvents();

    for (uint32_t s = 0; s < kSlots; ++s) {
        const sVektRequest& r = reqRunning[q][s];
        if (!(reqRunningStatus[q] >> s & 1) || r.userId != userId || r.jobId != jobId) continue;
        ZIV_spinlock_lock(&fifoLock);
        eventBuffer->Push({vekt_tm::eventWord(vekt_tm::kEventFinish, r.nid, 0), 0, 0, 1}, nullptr);
        ZIV_spinlock_unlock(&fifoLock);
        Trace("\33[31m\"ABORT queue %d slot %d (nid %d)\"\33[39m", q, s, r.nid);
        DispatchEvents();
    }
}

// ---- time-out ----
// The timer stands for the running lists; a late signal after the last one
// completed, or a reset mode that no longer asks for it, does nothing.
void CVektEngineExeLoopRidez::TimeoutReset() {
    if (resetMode != 1) {
        ++timeoutsIgnored;
        return;
    }
    sVektRequest* list[kTaskQueues * kSlots];
    sVektRequest* first = nullptr;
    for (uint32_t q = 0; q < kTaskQueues; ++q)
        for (uint32_t s = 0; s < kSlots; ++s) {
            sVektRequest* r = (reqRunningStatus[q] >> s & 1) ? &reqRunning[q][s] : nullptr;
            list[q * kSlots + s] = r;
            if (r && !first) first = r;
        }
    if (!first) {
        ++timeoutsIgnored;
        return;
    }
    Callback(first, eVektRequestCallBackEvent_reset, list);
}

// ---- secure mode ----
int CVektEngineExeLoopRidez::SendSecureModeRequest(uint32_t phase) {
    if (phase != 1 && phase != 2) {
        RUZ_ERR(__FILE_NAME__, "secure phase %u refused", phase);
        return 1;
    }
    HostTrace(6, phase, 0);
    sVektLoopCmd cmd{};
    cmd.type = eVektLoopCmdSecure;
    cmd.body.phase = phase;
    const int rc = PostCmd(cmd) == 0 ? 0 : 1;
    HostTrace(7, phase, 0);
    return rc;
}

// The host's phase commands: one out of order, or one that arrives while
// the engine is paused for secure use, is refused with a log line.
void CVektEngineExeLoopRidez::CmdSecure(uint32_t phase) {
    CPowerControlService* power = CPowerControlService::instance;
    if (Paused() || (phase == 1) == vektSecurePhase) {
        RUZ_ERR(__FILE_NAME__, "secure phase %u refused (state %d, phase %s)", phase, FsmState(),
                vektSecurePhase ? "on" : "off");
        return;
    }
    const bool idle = isVektIdle();
    if (phase == 1) {
        if (power) power->SwitchDynamicPowerGate(false);
        if (idle) powerUpVekt();
        vektSecurePhase = true;
    } else {
        if (power) power->SwitchDynamicPowerGate(true);
        if (idle) powerDownVekt();
        vektSecurePhase = false;
    }
}

int CVektEngineExeLoopRidez::FSMSwitchSecure(void* self) {
    auto* l = static_cast<CVektEngineExeLoopRidez*>(self);
    if (l->pTrevTMDrv->GetTQEn()) {
        CLogger::Print("FSMSwitchSecure() TQEn should be 0");
        return 1;  // the engine stays in normal use
    }
    l->powerUpVekt(0);
    ZIV_reg_write32(kModePaused, 2);
    ++l->nonSec2SecCnt;
    l->Trace("switched from NonSec -> Sec, VEKT goes to PAUSE\n");
    return 0;
}

int CVektEngineExeLoopRidez::FSMSwitchNonSecure(void* self) {
    auto* l = static_cast<CVektEngineExeLoopRidez*>(self);
    if (l->pTrevTMDrv->GetTQEn()) {
        CLogger::Print("FSMSwitchNonSecure() TQEn should be 0");
        return 1;
    }
    ++l->sec2NonSecCnt;
    if (l->tunables) l->tunables->ReloadTunables();
    if (CPowerControlService::instance) CPowerControlService::instance->TurnOnDPE();
    l->Trace("switched from Sec -> NonSec, VEKT goes to RUN\n");
    // Requests that waited during the pause go out before the queues run.
    for (uint32_t i = 0; i < l->priorityQCount; ++i) {
        CFifo& pq = *l->pPriorityQueue[i];
        while (pq.Count()) {
            auto* head = static_cast<sVektRequest*>(pq.PeekByIndex(0));
            if (l->reqRunningStatus[head->priority] >= 3) break;
            pq.Get();
            l->Push(head->priority, static_cast<uint32_t>(l->TakeSlot(head->priority)), head);
            l->ReturnRecord(head);
        }
    }
    return 0;
}
