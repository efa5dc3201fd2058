// The request path of the execution loop: construction, intake, the
// priority and job queues, the slot table, the push onto a task queue,
// completion and the pump, idle and power.
#include "neural/exeloop/exe_loop_ridez.h"

#include <stdarg.h>
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/device_assert.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/platform/managers.h"
#include "framework/pools/rtos_pool.h"
#include "framework/statemachine/fsm.h"
#include "neural/controller/rpc_client.h"
#include "neural/controller/trace_buffer.h"
#include "neural/drivers/engine_map.h"
#include "neural/drivers/ne_drv.h"
#include "neural/drivers/td_drv.h"
#include "neural/drivers/tm_drv.h"
#include "neural/drivers/vekt_trace.h"
#include "neural/power/power_control.h"
#include "neural/power/tunables.h"
#include "neural/programs/debug_events.h"
#include "ziv/device.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

uint8_t CVektEngineExeLoopRidez::abortMode = 1;
uint8_t CVektEngineExeLoopRidez::resetMode = 0;
uint8_t CVektEngineExeLoopRidez::taskSwitchEventDisp = 0;

namespace {
constexpr unsigned long kStackWords = 8192;
constexpr int kPipeDepth = 10;
constexpr int64_t kIdlePollUs = 100;  // 2000 time-base ticks

const sCFSMElem kElFsm[] = {
    ruzFsmHeader("ELFSM"),
    ruzFsmState(0, nullptr),
    ruzFsmTransition(0, nullptr, 1),
    ruzFsmState(1, nullptr),
    ruzFsmTransition(1, nullptr, 2),
    ruzFsmTransition(2, nullptr, 3, nullptr, nullptr),  // action set below
    ruzFsmTransition(4, nullptr, 0),
    ruzFsmState(2, nullptr),
    ruzFsmTransition(2, nullptr, 3, nullptr, nullptr),
    ruzFsmState(3, nullptr),
    ruzFsmTransition(3, nullptr, 1, nullptr, nullptr),
    ruzFsmTransition(2, nullptr, 3),
    ruzFsmEnd(),
};
}  // namespace

CVektEngineExeLoop* CVektEngineExeLoop::LoadVektEngine(const char* name, CObject* parent, int priority,
                                                       uint32_t maxPriorityNbr, uint32_t maxJobNbr,
                                                       uint32_t maxClinetNbr, uint32_t avgQueueDepth,
                                                       uint32_t maxUserRequest) {
    return new CVektEngineExeLoopRidez(name, parent, priority, maxPriorityNbr, maxJobNbr, maxClinetNbr, avgQueueDepth,
                                       maxUserRequest);
}

// Host trace points: class 2 through the back channel, when it is up.
void CVektEngineExeLoopRidez::HostTrace(uint32_t code, uint32_t v1, uint32_t v2) {
    if (CRPCClient::instance) CRPCClient::instance->TracePost2Host(2, code, v1, v2);
}

void CVektEngineExeLoopRidez::Trace(const char* format, ...) const {
    if (!(DbgLevel() & kVektTraceBit)) return;
    va_list args;
    va_start(args, format);
    VektTraceV(DbgLevel(), format, args);
    va_end(args);
}

CVektEngineExeLoopRidez::CVektEngineExeLoopRidez(const char* name, CObject* parent, int priority,
                                                 uint32_t maxPriorityNbrIn, uint32_t maxJobNbrIn,
                                                 uint32_t maxClinetNbrIn, uint32_t avgQueueDepthIn,
                                                 uint32_t maxUserRequestIn)
    : CVektEngineExeLoop(name, parent, priority, maxPriorityNbrIn, maxJobNbrIn, maxClinetNbrIn, avgQueueDepthIn,
                         maxUserRequestIn),
      recordsInUse(0),
      pPriorityQueue(nullptr),
      pJobQueue(nullptr),
      scheduleInfo(nullptr),
      reqRunning{},
      reqRunningStatus{},
      nidPool(nullptr),
      eventBuffer(nullptr),
      debugBuffer(nullptr),
      isrIds{},
      pTrevTMDrv(nullptr),
      pTrevTDDrv(nullptr),
      pTrevNEDrv(nullptr),
      ownTDDrv(false),
      pipe(nullptr),
      fsmOwner(nullptr),
      pFSM(nullptr),
      mySyncSema(nullptr),
      myIntSema(nullptr),
      dbgQIntSema(nullptr),
      tqStopIntSema(nullptr),
      nonsec2SecSema(nullptr),
      sec2NonsecSema(nullptr),
      myTimeoutSema(nullptr),
      pFrameDoneTimer(nullptr),
      tunables(nullptr),
      powered(false),
      isAllIdle(true),
      vektSecurePhase(false),
      nidStopTq(kNoNid),
      queueStopTq(kTaskQueues),
      nonSec2SecCnt(0),
      sec2NonSecCnt(0),
      abortedWaiting(0),
      refused(0),
      timeoutsIgnored(0),
      staleEvents(0),
      msgSequence(0) {
    mDbgLevel = kDbgLevelWarning;
    ZIV_spinlock_init(&fifoLock);
    ruzMutexInit(&poolMutex);
    pPriorityQueue = static_cast<CFifo**>(_ruzCalloc(priorityQCount, sizeof(CFifo*)));
    DEVICE_ASSERT(pPriorityQueue);
    for (uint32_t i = 0; i < priorityQCount; ++i) {
        pPriorityQueue[i] = new CFifo(avgQueueDepth);
        DEVICE_ASSERT(pPriorityQueue[i]);
    }
    pJobQueue = static_cast<CFifo**>(_ruzCalloc(jobQCount, sizeof(CFifo*)));
    DEVICE_ASSERT(pJobQueue);
    scheduleInfo = static_cast<sScheduleInfo*>(_ruzMalloc(jobQCount * sizeof(sScheduleInfo)));
    DEVICE_ASSERT(scheduleInfo);
    for (uint32_t i = 0; i < jobQCount; ++i) scheduleInfo[i] = {kNoPriority, 0};
    nidPool = new CIndexPool(kNids);
    DEVICE_ASSERT(nidPool);
    ruzMutexInit(&nidMutex);
    eventBuffer = new CInterruptBuffer("VektEventBuf", this, kEventEntries);
    debugBuffer = new CInterruptBuffer("VektDebugBuf", this, kDebugEntries);
    DEVICE_ASSERT(eventBuffer && debugBuffer);

    // The semaphores, each of the six the task waits on with its signal.
    volatile unsigned long** semas[] = {&mySyncSema,     &myIntSema,      &dbgQIntSema,  &tqStopIntSema,
                                        &nonsec2SecSema, &sec2NonsecSema, &myTimeoutSema};
    for (volatile unsigned long** s : semas) {
        *s = ruzPooledSemaphoreTake();
        DEVICE_ASSERT_TEXT(*s, "myIntSema != (SEMA)0");
    }
    for (int i = 0; i < 6; ++i) DEVICE_ASSERT_TEXT(CSignalPool::instance && CSignalPool::instance->Acquire(), "signal");

    if (!CFSM::instance) fsmOwner = new CFSM("FSMManager", nullptr);
    static sCFSMElem table[sizeof kElFsm / sizeof kElFsm[0]];
    memcpy(table, kElFsm, sizeof table);
    table[5].action = &FSMSwitchSecure;
    table[8].action = &FSMSwitchSecure;
    table[10].action = &FSMSwitchNonSecure;
    pFSM = CFSM::instance->Create(table, "ELFSM", this, eStateRun, 8, 0, 0);
    DEVICE_ASSERT(pFSM);

    pFrameDoneTimer = CTimerPool::instance ? CTimerPool::instance->Acquire() : nullptr;
    DEVICE_ASSERT(pFrameDoneTimer != 0);

    void* regs = reinterpret_cast<void*>(kEngineBase);
    pTrevTMDrv = createCTrevTMDrv("TrevTMDrv", this, regs);  // resets the queues
    // The program objects parse with the TD driver; a test may bring its own.
    if (!CTrevTDDrv::pInstance) {
        createCTrevTDDrv("TrevTDDrv", this, regs);
        ownTDDrv = true;
    }
    pTrevTDDrv = CTrevTDDrv::pInstance;
    pTrevNEDrv = new CTrevNEDrv("TrevNEDrv", this, regs);
    DEVICE_ASSERT(__null != pTrevTMDrv && __null != pTrevTDDrv && __null != pTrevNEDrv);

    // Interrupts: events, debug queue, queue stopped; then the mode switch.
    DEVICE_ASSERT_TEXT(CISRManager::instance, "intHandler");
    const struct {
        uint32_t line;
        CISRManager::PlainCallback isr;
    } lines[] = {{kLineEvent, &EventIsr},
                 {kLineDebug, &DebugIsr},
                 {kLineStop, &StopIsr},
                 {kLineToSecure, &ToSecureIsr},
                 {kLineToNonSecure, &ToNonSecureIsr}};
    for (uint32_t i = 0; i < 5; ++i) {
        if (i == 3) ZIV_reg_write32(kModeRequest, 3);
        isrIds[i] = CISRManager::instance->Register(lines[i].line, lines[i].isr, this);
        DEVICE_ASSERT_TEXT(isrIds[i], "intHandler");
        CISRManager::instance->Unmask(lines[i].line);
    }

    volatile unsigned long* extras[] = {myIntSema,      dbgQIntSema,    tqStopIntSema,
                                        nonsec2SecSema, sec2NonsecSema, myTimeoutSema};
    DEVICE_ASSERT(Spawn(kStackWords, 6, extras, true) == 0);
    Setup();
    CIOObject::Start();
    pipe = new CPipe("CVektEngineExeLoopRidezPipe", this, kPipeDepth);
    DEVICE_ASSERT(pipe);
    BindInput(0, pipe);

    powered = true;
    tunables = TunableManager::Create(VektVersionGet(), this);
    if (CPowerControlService::instance) CPowerControlService::instance->TurnOnDPE();
}

CVektEngineExeLoopRidez::~CVektEngineExeLoopRidez() {
    CIOObject::Stop();
    TearDown();
    BindInput(0, nullptr);
    if (CISRManager::instance) {
        CISRManager::instance->Mask(kLineEvent);
        for (uint32_t id : isrIds)
            if (id) CISRManager::instance->Unregister(id);
    }
    ZIV_timer_cancel(pFrameDoneTimer);
    delete pTrevNEDrv;
    if (ownTDDrv) delete CTrevTDDrv::pInstance;
    delete pTrevTMDrv;
    for (uint32_t i = 0; i < priorityQCount; ++i) delete pPriorityQueue[i];
    for (uint32_t i = 0; i < jobQCount; ++i) delete pJobQueue[i];  // null for jobs that never waited
    _ruzFree(pPriorityQueue);
    _ruzFree(pJobQueue);
    delete nidPool;
    delete eventBuffer;
    delete debugBuffer;
    delete pipe;
    _ruzFree(scheduleInfo);
    powered = false;
    if (pFrameDoneTimer && CTimerPool::instance) CTimerPool::instance->Return(pFrameDoneTimer);
    ruzPooledSemaphoreGive(mySyncSema);
    delete tunables;
    if (CFSM::instance) CFSM::instance->Delete(pFSM);
    delete fsmOwner;
}

// ---- intake ----
int CVektEngineExeLoopRidez::PostCmd(const sVektLoopCmd& cmd) {
    ruzMsg msg;
    if (!msg.SetData(++msgSequence & 0xFFFF, sizeof cmd, &cmd)) return -1;
    return pipe->Post(&msg, -1);
}

int CVektEngineExeLoopRidez::SendHWRequest(uint32_t userId, _sEngineRequest* request, uint32_t jobId,
                                           uint32_t priority) {
    if (!request || userId >= maxClinetNbr || jobId >= maxJobNbr || priority >= kTaskQueues) {
        RUZ_ERR(__FILE_NAME__, "engine request refused: user %u job %u priority %u", userId, jobId, priority);
        return 1;
    }
    HostTrace(2, userId, jobId);
    sVektRequest* rec = TakeRecord();
    if (!rec) {
        ++refused;
        RUZ_ERR(__FILE_NAME__, "engine request refused: no request record (%u in use)", recordsInUse);
        return 1;
    }
    memset(rec, 0, sizeof *rec);
    rec->request = *request;
    rec->userId = userId;
    rec->jobId = jobId;
    rec->priority = priority;
    rec->dbgEventIdx = kNoDbgEvent;
    sVektLoopCmd cmd{};
    cmd.type = eVektLoopCmdRequest;
    cmd.body.request = rec;
    if (PostCmd(cmd) != 0) {
        ReturnRecord(rec);
        return 1;
    }
    HostTrace(3, userId, jobId);
    return 0;
}

void CVektEngineExeLoopRidez::DataProcessor(unsigned long input, unsigned long size, void* body) {
    if (input != 0 || size != sizeof(sVektLoopCmd) || !body) {
        RUZ_ERR(__FILE_NAME__, "loop command of %lu bytes on input %lu dropped", size, input);
        return;
    }
    sVektLoopCmd cmd;
    memcpy(&cmd, body, sizeof cmd);
    switch (cmd.type) {
        case eVektLoopCmdRequest:
            DEVICE_ASSERT(cmd.body.request);
            CmdRequest(cmd.body.request);
            break;
        case eVektLoopCmdAbort: CmdAbort(cmd.body.abort.userId, cmd.body.abort.jobId); break;
        case eVektLoopCmdCheckIdle:
            DEVICE_ASSERT(cmd.body.pCheckIdle);
            // Powered up with no work (a host power command), nothing would
            // ever power the engine down: the waiter would wait for good.
            if (!isAllIdle && isVektIdle()) powerDownVekt();
            *cmd.body.pCheckIdle = isAllIdle ? 1 : 0;
            ruzPooledSemaphoreSignal(mySyncSema);
            break;
        case eVektLoopCmdSecure: CmdSecure(cmd.body.phase); break;
        default: RUZ_ERR(__FILE_NAME__, "loop command %u dropped", cmd.type);
    }
}

// The request table: at most maxUserRequest records exist at once. A
// record lives from the submit to the push (or the end of a waiting
// request), so each is taken from the heap then and given back after: a
// table of 512 whole requests would hold 384 KiB for ever.
sVektRequest* CVektEngineExeLoopRidez::TakeRecord() {
    {
        CScopedLock lock(&poolMutex);
        if (recordsInUse >= maxUserRequest) return nullptr;
        ++recordsInUse;
    }
    auto* rec = static_cast<sVektRequest*>(_ruzMalloc(sizeof(sVektRequest)));
    if (!rec) {
        CScopedLock lock(&poolMutex);
        --recordsInUse;
    }
    return rec;
}

void CVektEngineExeLoopRidez::ReturnRecord(sVektRequest* req) {
    _ruzFree(req);
    CScopedLock lock(&poolMutex);
    --recordsInUse;
}

void CVektEngineExeLoopRidez::Callback(sVektRequest* req, eEngineRequestCallBackEvent event, void* extra) {
    VektEngineCallback cb = GetCBFunc(req->userId);
    if (cb) cb(&req->request, event, extra);
}

// A request the loop cannot hold is answered as aborted: the client
// returns its call slot and tells its caller, and the loop goes on.
void CVektEngineExeLoopRidez::Refuse(sVektRequest* req, const char* why) {
    ++refused;
    RUZ_ERR(__FILE_NAME__, "engine request refused (user %u job %u priority %u): %s", req->userId, req->jobId,
            req->priority, why);
    Callback(req, eVektRequestCallBackEvent_aborted, nullptr);
    ReturnRecord(req);
}

void CVektEngineExeLoopRidez::CmdRequest(sVektRequest* req) {
    const uint32_t queueId = req->userId + maxClinetNbr * req->priority;
    DEVICE_ASSERT(queueId < priorityQCount && req->priority < kTaskQueues);
    Trace("%s [userId %d jobId %d priority %d] queueId %d", "\33[31m\"ExeLoop Request Received\"\33[39m", req->userId,
          req->jobId, req->priority, queueId);
    HostTrace(0, req->priority, queueId);
    if (isHWReady(req)) {
        Trace("\33[31m\"Executed the Server Request\"\33[39m");
        const int slot = TakeSlot(req->priority);
        Trace("\33[31m\"Priority %d Slot %d\"\33[39m", req->priority, slot);
        powerUpVekt();
        AddScheduleInfo(req);
        Push(req->priority, static_cast<uint32_t>(slot), req);
        ReturnRecord(req);
        return;
    }
    if (ScheduleAllows(req) && JobWaiting(req->userId, req->jobId) == 0) {
        if (PriorityQueue(req->userId, req->priority).Put(req) != 0) return Refuse(req, "priority queue full");
        AddScheduleInfo(req);
        Trace("\33[31m\"Cached the Server Request to Priority queue\"\33[39m");
        return;
    }
    CFifo* jobQ = JobQueueMake(req->userId, req->jobId);
    if (!jobQ) return Refuse(req, "no memory for its job queue");
    if (jobQ->Put(req) != 0) return Refuse(req, "job queue full");
    Trace("\33[31m\"Cached the Server Request to Job queue\"\33[39m");
}

bool CVektEngineExeLoopRidez::isHWReady(const sVektRequest* req) {
    const uint32_t q = req->priority;
    if (PriorityQueue(req->userId, q).Count()) {
        Trace("[isHWReady] priority queue is full!");
        return false;
    }
    if (JobWaiting(req->userId, req->jobId)) {
        Trace("[isHWReady] job queue is full!");
        return false;
    }
    if (reqRunningStatus[q] >= 3) {
        Trace("[isHWReady] no free slot!");
        return false;
    }
    if (!ScheduleAllows(req)) {
        Trace("[isHWReady] schedule info is not available!");
        return false;
    }
    if (Paused()) {
        Trace("[isHWReady] switching to the secure mode: state=%d", FsmState());
        return false;
    }
    if (pTrevTMDrv->getTQCount(q) + req->request.hwSetInfo.totTdNbr >= kMaxPendingTds) {
        Trace("[isHWReady] TQ%d TD count is full!", q);
        return false;
    }
    return true;
}

// Status before -> slot: 0 -> 0 (1), 1 -> 1 (3), 2 -> 0 (3).
int CVektEngineExeLoopRidez::TakeSlot(uint32_t q) {
    int slot = -1;
    switch (reqRunningStatus[q]) {
        case 0:
            slot = 0;
            reqRunningStatus[q] = 1;
            break;
        case 1:
            slot = 1;
            reqRunningStatus[q] = 3;
            break;
        case 2:
            slot = 0;
            reqRunningStatus[q] = 3;
            break;
        default: break;
    }
    DEVICE_ASSERT(slot != -1);
    return slot;
}

// A job's queue is made when the job first has to wait: most jobs never
// do, and 1024 queues of 32 would take most of the heap.
CFifo* CVektEngineExeLoopRidez::JobQueueMake(uint32_t userId, uint32_t jobId) {
    CFifo*& q = pJobQueue[userId + maxClinetNbr * jobId];
    if (!q) q = new CFifo(avgQueueDepth);
    return q;
}

unsigned long CVektEngineExeLoopRidez::JobWaiting(uint32_t userId, uint32_t jobId) const {
    const CFifo* q = pJobQueue[userId + maxClinetNbr * jobId];
    return q ? q->Count() : 0;
}

bool CVektEngineExeLoopRidez::ScheduleAllows(const sVektRequest* req) const {
    const sScheduleInfo& s = scheduleInfo[req->userId + maxClinetNbr * req->jobId];
    return s.priority == kNoPriority || s.priority == req->priority;
}

void CVektEngineExeLoopRidez::AddScheduleInfo(const sVektRequest* req) {
    const uint32_t queueId = req->userId + maxClinetNbr * req->jobId;
    DEVICE_ASSERT(queueId < jobQCount);
    sScheduleInfo& s = scheduleInfo[queueId];
    if (s.priority == kNoPriority) {
        DEVICE_ASSERT(s.count == 0);
        s = {req->priority, 1};
    } else {
        DEVICE_ASSERT(scheduleInfo[queueId].priority == req->priority);
        ++s.count;
    }
    Trace("AddScheduleInfo: %d[userId %d jobId %d priority %d] count %d", queueId, req->userId, req->jobId,
          req->priority, s.count);
}

void CVektEngineExeLoopRidez::RemoveScheduleInfo(const sVektRequest* req) {
    const uint32_t queueId = req->userId + maxClinetNbr * req->jobId;
    DEVICE_ASSERT(queueId < jobQCount);
    sScheduleInfo& s = scheduleInfo[queueId];
    DEVICE_ASSERT(s.priority != kNoPriority && s.count);
    if (--s.count == 0) s.priority = kNoPriority;
    Trace("RemoveScheduleInfo: %d[userId %d jobId %d priority %d] count %d", queueId, req->userId, req->jobId,
          req->priority, s.count);
}

void CVektEngineExeLoopRidez::ReleaseNid(uint32_t nid) {
    DEVICE_ASSERT(nid >= 1 && nid <= 64);
    CScopedLock lock(&nidMutex);
    nidPool->Return(nid - 1);
}

bool CVektEngineExeLoopRidez::Push(uint32_t q, uint32_t slot, sVektRequest* req) {
    unsigned long entry;
    {
        CScopedLock lock(&nidMutex);
        entry = nidPool->Get();
    }
    DEVICE_ASSERT(entry != CIndexPool::kNone);
    const uint32_t nid = static_cast<uint32_t>(entry) + 1;
    req->nid = nid;
    const _sEngineRequest& r = req->request;
    void* td = reinterpret_cast<void*>(static_cast<uintptr_t>(r.hwSetInfo.tdAddr));
    pTrevTDDrv->AssignNID(td, r.hwSetInfo.firstTdSize, nid);
    req->dbgEventIdx = kNoDbgEvent;
    if (CVektDebugEventsManager::instance) {
        const int idx = CVektDebugEventsManager::instance->allocDbgEventIdx(
            nid, r.hwSetInfo.totTdNbr, r.mode, static_cast<_sCVektStatsDataDbgEvent*>(r.dbgEventArea));
        if (idx >= 0) req->dbgEventIdx = static_cast<uint64_t>(idx);
        else RUZ_ERR(__FILE_NAME__, "no debug-event entry for nid %u", nid);
    }
    if (r.runToTdStop != kEngineNoStop) pTrevTMDrv->StopTqEnable(q, r.runToTdStop);
    DEVICE_ASSERT(req->isLastTDCompleted == 0);
    DEVICE_ASSERT(req->isLastTDFetched == 0);
    DEVICE_ASSERT(req->isAborting == 0);
    reqRunning[q][slot] = *req;
    reqRunning[q][slot].pushTime = IspTimeCodeGet();
    // One timer stands for every running list: a push re-arms it.
    _ziv_timer_call* timer = resetMode ? pFrameDoneTimer : nullptr;
    if (timer) ZIV_timer_cancel(timer);
    const uint32_t rc =
        pTrevTMDrv->AddTDList(td, r.hwSetInfo.tdSectionSize, r.hwSetInfo.firstTdSize, r.hwSetInfo.totTdNbr, q, r.bar,
                              kEngineBarSlots, slot, myTimeoutSema, timer, false);
    if (rc != eTrevTMOk) {
        // The TD list breaks a placement rule of the engine: nothing reached
        // the hardware, so the request ends here.
        if (req->dbgEventIdx != kNoDbgEvent)
            CVektDebugEventsManager::instance->freeDbgEventPoolIdx(static_cast<int>(req->dbgEventIdx));
        ReleaseNid(nid);
        RemoveScheduleInfo(req);
        reqRunningStatus[q] &= ~(1u << slot);
        reqRunning[q][slot] = {};
        ++refused;
        RUZ_ERR(__FILE_NAME__, "TD list of job %u refused by the task manager", req->jobId);
        Callback(req, eVektRequestCallBackEvent_aborted, nullptr);
        return false;
    }
    Callback(req, eVektRequestCallBackEvent_pushed, nullptr);
    return true;
}

bool CVektEngineExeLoopRidez::FindRunning(uint32_t nid, uint32_t& q, uint32_t& slot) const {
    for (q = 0; q < kTaskQueues; ++q)
        for (slot = 0; slot < kSlots; ++slot)
            if ((reqRunningStatus[q] >> slot & 1) && reqRunning[q][slot].nid == nid) return true;
    return false;
}

bool CVektEngineExeLoopRidez::HandleEventInt() {
    CInterruptBuffer::sRecord e;
    if (!eventBuffer->Pop(&e)) return false;
    const uint32_t type = e.source >> 24, nid = (e.source >> 16) & 0xFF, tid = e.source & 0xFFFF;
    Trace("[EventInfo] event %d nid %d tid %d irq %d aborted %d", type, nid, tid, e.status, e.extra);
    if (type != vekt_tm::kEventFinish && type != vekt_tm::kEventCommit) return true;
    uint32_t q, slot;
    if (!FindRunning(nid, q, slot)) {
        Stale(type, nid);
        return true;
    }
    if (type == vekt_tm::kEventFinish) Complete(q, slot, e.extra != 0);
    else reqRunning[q][slot].isLastTDFetched = 1;
    return true;
}

// An event of a network that no slot holds any more: the rest of a list
// that ran on after its run-to-TD stop, or one that finished while it was
// being aborted. Dropped, where stopping would take the engine down.
void CVektEngineExeLoopRidez::Stale(uint32_t type, uint32_t nid) {
    ++staleEvents;
    RUZ_ERR(__FILE_NAME__, "event %u of network %u that no slot holds: dropped", type, nid);
}

void CVektEngineExeLoopRidez::Complete(uint32_t q, uint32_t slot, bool aborted) {
    sVektRequest& run = reqRunning[q][slot];
    const uint32_t nid = run.nid;
    const uint32_t other = slot ^ 1;
    if (pTrevTMDrv->isQueueFlushing(q)) {
        // The flush lasts while an aborting request is in the queue (also
        // one whose queue a later hard abort ended, which is no longer
        // marked).
        const bool otherAborting = (reqRunningStatus[q] >> other & 1) && reqRunning[q][other].isAborting;
        if (!otherAborting) pTrevTMDrv->RestoreQueuePriorityFromFlush(q);
    } else {
        DEVICE_ASSERT(!run.isAborting);
    }
    if (!run.isAborting) Trace("    Found Matched Priority %d Slot %d", q, slot);
    run.isLastTDCompleted = 1;
    pTrevTMDrv->ClearNID(q, slot, nid);
    ReleaseNid(nid);
    RemoveScheduleInfo(&run);
    // The network's debug events are counted before it completes.
    if (!debugBuffer->Empty()) Trace("Debug Queue not empty!");
    addDbgEvent();
    CVektDebugEventsManager* dbg = CVektDebugEventsManager::instance;
    if (run.dbgEventIdx != kNoDbgEvent && dbg)
        for (uint32_t k = 0; k < kEngineEventTypes; ++k) {
            run.request.dbgEventCount[k] = dbg->getDebugEventCount(static_cast<int>(run.dbgEventIdx), k);
            run.request.dbgEventFirstTid[k] = dbg->getDebugEventFirstTID(static_cast<int>(run.dbgEventIdx), k);
        }
    Callback(&run, aborted ? eVektRequestCallBackEvent_aborted : eVektRequestCallBackEvent_done, nullptr);
    if (run.dbgEventIdx != kNoDbgEvent && dbg) {
        dbg->print(static_cast<int>(run.dbgEventIdx), run.request.mode);
        dbg->freeDbgEventPoolIdx(static_cast<int>(run.dbgEventIdx));
    }
    run.dbgEventIdx = kNoDbgEvent;
    DEVICE_ASSERT((1u << slot) & reqRunningStatus[q]);
    reqRunningStatus[q] &= ~(1u << slot);
    const uint32_t userId = run.userId, jobId = run.jobId;
    PromoteJob(userId, jobId);
    if (Paused()) {
        CLogger::Print("should not receive any event in the PAUSE state: currState=%d", FsmState());
        DEVICE_ASSERT(!Paused());
    }
    Pump(q, jobId);
    ArmOrCancelTimeout();
}

void CVektEngineExeLoopRidez::PromoteJob(uint32_t userId, uint32_t jobId) {
    CFifo* jobQ = pJobQueue[userId + maxClinetNbr * jobId];
    while (jobQ && jobQ->Count()) {
        auto* head = static_cast<sVektRequest*>(jobQ->PeekByIndex(0));
        if (!ScheduleAllows(head)) break;
        CFifo& pq = PriorityQueue(head->userId, head->priority);
        if (pq.Count() >= avgQueueDepth) break;  // it waits for room in its priority queue
        auto* taken = static_cast<sVektRequest*>(jobQ->Get());
        DEVICE_ASSERT(taken == head);
        AddScheduleInfo(head);
        pq.Put(head);
    }
}

void CVektEngineExeLoopRidez::Pump(uint32_t finishedQueue, uint32_t finishedJob) {
    for (uint32_t i = 0; i < priorityQCount; ++i) {
        CFifo& pq = *pPriorityQueue[i];
        while (pq.Count()) {
            auto* head = static_cast<sVektRequest*>(pq.PeekByIndex(0));
            const uint32_t t = head->priority;
            if (reqRunningStatus[t] == 3) break;
            if (pTrevTMDrv->getTQCount(t) + head->request.hwSetInfo.totTdNbr >= kMaxPendingTds) break;
            if (t != finishedQueue && head->jobId != finishedJob) break;
            pq.Get();
            Push(t, static_cast<uint32_t>(TakeSlot(t)), head);
            ReturnRecord(head);
        }
    }
}

// The one time-out timer is cancelled once nothing runs any more.
void CVektEngineExeLoopRidez::ArmOrCancelTimeout() {
    for (uint32_t q = 0; q < kTaskQueues; ++q)
        if (reqRunningStatus[q]) return;
    ZIV_timer_cancel(pFrameDoneTimer);
}

// The stopped queue resumes once its request has been reported: the rest
// of its list then runs on as a network no slot holds.
void CVektEngineExeLoopRidez::HandleStopTqInt() {
    const uint32_t nid = nidStopTq, stoppedQueue = queueStopTq;
    if (nid < 1 || nid > 64) return;
    nidStopTq = kNoNid;
    queueStopTq = kTaskQueues;
    uint32_t q, slot;
    if (FindRunning(nid, q, slot)) {
        sVektRequest& run = reqRunning[q][slot];
        ReleaseNid(nid);
        RemoveScheduleInfo(&run);
        Callback(&run, eVektRequestCallBackEvent_stopped, nullptr);
        reqRunningStatus[q] &= ~(1u << slot);
        ArmOrCancelTimeout();
    } else {
        Stale(vekt_tm::kEventFinish, nid);
    }
    if (stoppedQueue < kTaskQueues) ResumeStoppedQueue(stoppedQueue);
}

bool CVektEngineExeLoopRidez::isVektIdle() {
    for (uint32_t i = 0; i < priorityQCount; ++i) {
        Trace("check the cache q: idx=%2d, pending_job_cnt=%ld", i, static_cast<long>(pPriorityQueue[i]->Count()));
        if (pPriorityQueue[i]->Count()) return false;
    }
    for (uint32_t q = 0; q < kTaskQueues; ++q) {
        Trace("check HW slot: queue_idx=%2d, slot_status: [0]=%d, [1]=%d", q, reqRunningStatus[q] & 1,
              reqRunningStatus[q] >> 1 & 1);
        if (reqRunningStatus[q]) return false;
        const uint32_t pending = pTrevTMDrv->getTQCount(q);
        Trace("check HW pending TD count: queue_idx=%2d, pendingTDCount=%d", q, pending);
        if (pending) return false;
    }
    Trace("isVektIdle return true");
    return true;
}

uint32_t CVektEngineExeLoopRidez::FreeRecords() const { return maxUserRequest - recordsInUse; }

// ---- power ----
void CVektEngineExeLoopRidez::powerUpVekt() { powerUpVekt(1); }

void CVektEngineExeLoopRidez::powerUpVekt(uint8_t reload) {
    isAllIdle = false;
    CPowerControlService* power = CPowerControlService::instance;
    if (!power || powered || !power->PowerUp()) return;
    powered = true;
    if (!reload) return;
    if (tunables) tunables->ReloadTunables();
    power->TurnOnDPE();
}

void CVektEngineExeLoopRidez::powerDownVekt() {
    isAllIdle = true;
    CPowerControlService* power = CPowerControlService::instance;
    if (power && powered && power->PowerDown()) powered = false;
}

void CVektEngineExeLoopRidez::updateDSID(uint32_t dsid) {
    if (tunables) tunables->setDSID(dsid, dsid, dsid);
}

void CVektEngineExeLoopRidez::Reset() {
    if (CISRManager::instance) {
        CISRManager::instance->Unmask(kLineEvent);
        CISRManager::instance->Unmask(kLineDebug);
    }
    pTrevTMDrv->Reset();
    if (tunables) tunables->Reset();
}

void CVektEngineExeLoopRidez::WaitAllIdle() {
    for (;;) {
        volatile uint32_t result = 0;
        sVektLoopCmd cmd{};
        cmd.type = eVektLoopCmdCheckIdle;
        cmd.body.pCheckIdle = &result;
        DEVICE_ASSERT_TEXT(PostCmd(cmd) == 0, "rc == 0");
        ruzPooledSemaphoreWait(mySyncSema);
        if (result == 1) return;
        ZIV_scheduler_pause(kIdlePollUs);
    }
}

int CVektEngineExeLoopRidez::FsmState() const { return CFSM::instance ? CFSM::instance->Get(pFSM) : -1; }
bool CVektEngineExeLoopRidez::Paused() const {
    const int s = FsmState();
    return s == eStatePause || s == eStateSecure;
}
