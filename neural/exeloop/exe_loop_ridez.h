// CVektEngineExeLoopRidez: the engine execution loop of this generation,
// the only path from engine clients to the engine. An active object (one
// input pipe, its own task "VektEngine"): clients post commands, the task
// queues requests by priority and by job, pushes at most two TD lists per
// task queue with a fresh network id, powers the engine around work and
// completes requests from the engine's event interrupt, reporting every
// stage through the client's callback. Also on the task: aborts of a job,
// the engine time-out reset and the pause for secure use.
//
// Host-driven limits refuse instead of stopping: a request that finds the
// record pool empty is not taken (SendHWRequest answers 1, the client
// reports the failure); one that finds its priority or job queue full is
// answered on the loop task with the aborted event.
#pragma once
#include <stdint.h>

#include "framework/active/io_object.h"
#include "framework/containers/fifo.h"
#include "framework/pipes/pipe.h"
#include "ziv/lock.h"
#include "neural/exeloop/exe_loop.h"

class CTrevTMDrv;
class CTrevTDDrv;
class CTrevNEDrv;
class TunableManager;
class CFSM;
struct _ziv_timer_call;

struct sVektRequest {
    _sEngineRequest request;
    uint32_t userId;
    uint32_t jobId;
    uint32_t priority;  // the task queue, 0..7
    uint64_t pushTime;
    uint32_t nid;
    uint32_t isLastTDFetched : 1;
    uint32_t isLastTDCompleted : 1;
    uint32_t isAborting : 1;
    uint64_t dbgEventIdx;  // all ones for none
};

// The loop's pipe command (the body of a 16-byte data message).
struct sVektLoopCmd {
    uint32_t type;  // eVektLoopCmd
    uint32_t pad;
    union {
        sVektRequest* request;
        struct {
            uint32_t userId, jobId;
        } abort;
        volatile uint32_t* pCheckIdle;
        uint32_t phase;
    } body;
};
static_assert(sizeof(sVektLoopCmd) == 16);

enum eVektLoopCmd : uint32_t {
    eVektLoopCmdRequest = 1,
    eVektLoopCmdAbort = 2,
    eVektLoopCmdCheckIdle = 3,
    eVektLoopCmdSecure = 4,
};

class CVektEngineExeLoopRidez : public CVektEngineExeLoop {
public:
    static constexpr uint32_t kTaskQueues = 8;
    static constexpr uint32_t kSlots = 2;
    static constexpr uint32_t kNids = 63;
    static constexpr uint32_t kEventEntries = 256;
    static constexpr uint32_t kDebugEntries = 4096;
    static constexpr uint32_t kMaxPendingTds = 0x10000;
    static constexpr uint32_t kNoNid = 65;
    static constexpr uint32_t kNoPriority = 0xFFFFFFFFu;
    static constexpr uint64_t kNoDbgEvent = ~0ull;
    // Interrupt lines of the wrapper.
    static constexpr uint32_t kLineEvent = 4, kLineDebug = 6, kLineStop = 8, kLineToSecure = 10, kLineToNonSecure = 11;
    // The mode-switch block.
    static constexpr uint64_t kModePaused = 0x26B874000ull;
    static constexpr uint64_t kModeRequest = 0x26B874004ull;
    static constexpr uint64_t kEngineBase = 0x26BC00000ull;
    // ELFSM
    enum eState : int { eStateIdle = 0, eStateRun = 1, eStatePause = 2, eStateSecure = 3 };
    enum eEvent : int { eEvStart = 0, eEvPause = 1, eEvToSecure = 2, eEvToNonSecure = 3, eEvStop = 4 };

    CVektEngineExeLoopRidez(const char* name, CObject* parent, int priority, uint32_t maxPriorityNbr,
                            uint32_t maxJobNbr, uint32_t maxClinetNbr, uint32_t avgQueueDepth, uint32_t maxUserRequest);
    ~CVektEngineExeLoopRidez() override;

    int SendHWRequest(uint32_t userId, _sEngineRequest* request, uint32_t jobId, uint32_t priority) override;
    int SendAbortRequest(uint32_t userId, uint32_t jobId) override;
    int SendSecureModeRequest(uint32_t phase) override;
    void powerUpVekt() override;
    void powerUpVekt(uint8_t reload) override;
    void powerDownVekt() override;
    void updateDSID(uint32_t dsid) override;
    void setAbortMode(uint8_t mode) override { abortMode = mode; }
    void WaitAllIdle() override;
    void setResetMode(uint8_t mode) override { resetMode = mode; }
    void setTaskSwitchEventDisp(uint8_t on) override { taskSwitchEventDisp = on; }
    void Reset() override;

    void DataProcessor(unsigned long input, unsigned long size, void* body) override;
    int SignalProcessor(volatile unsigned long* sema) override;

    // State for tests and the debug view.
    bool isVektIdle();
    bool Powered() const { return powered; }
    bool AllIdle() const { return isAllIdle; }
    bool SecurePhase() const { return vektSecurePhase; }
    int FsmState() const;
    uint32_t RunningStatus(uint32_t q) const { return q < kTaskQueues ? reqRunningStatus[q] : 0; }
    uint32_t NonSec2SecCount() const { return nonSec2SecCnt; }
    uint32_t Sec2NonSecCount() const { return sec2NonSecCnt; }
    uint32_t AbortedWaiting() const { return abortedWaiting; }
    uint32_t Refused() const { return refused; }
    uint32_t TimeoutsIgnored() const { return timeoutsIgnored; }
    uint32_t StaleEvents() const { return staleEvents; }
    uint32_t FreeRecords() const;

private:
    struct sScheduleInfo {
        uint32_t priority;
        uint32_t count;
    };
    // Loop task: requests and scheduling.
    void CmdRequest(sVektRequest* req);
    bool isHWReady(const sVektRequest* req);
    int TakeSlot(uint32_t q);
    void AddScheduleInfo(const sVektRequest* req);
    void RemoveScheduleInfo(const sVektRequest* req);
    bool ScheduleAllows(const sVektRequest* req) const;
    bool Push(uint32_t q, uint32_t slot, sVektRequest* req);
    void Refuse(sVektRequest* req, const char* why);
    sVektRequest* TakeRecord();  // null when the table is full or memory is out
    void ReturnRecord(sVektRequest* req);
    bool FindRunning(uint32_t nid, uint32_t& q, uint32_t& slot) const;
    void Callback(sVektRequest* req, eEngineRequestCallBackEvent event, void* extra);
    bool HandleEventInt();  // false when the event buffer is empty
    void Complete(uint32_t q, uint32_t slot, bool aborted);
    void Stale(uint32_t type, uint32_t nid);
    void PromoteJob(uint32_t userId, uint32_t jobId);
    void Pump(uint32_t finishedQueue, uint32_t finishedJob);
    void HandleStopTqInt();
    void ReleaseNid(uint32_t nid);
    void ArmOrCancelTimeout();
    CFifo& PriorityQueue(uint32_t userId, uint32_t priority) {
        return *pPriorityQueue[userId + maxClinetNbr * priority];
    }
    CFifo* JobQueueMake(uint32_t userId, uint32_t jobId);  // null without memory
    unsigned long JobWaiting(uint32_t userId, uint32_t jobId) const;

    // Interrupts, abort, time-out, secure mode.
    static int EventIsr(void* self);
    static int DebugIsr(void* self);
    static int StopIsr(void* self);
    static void ResumeStoppedQueue(uint32_t queue);
    static int ToSecureIsr(void* self);
    static int ToNonSecureIsr(void* self);
    void DrainEvents(uint32_t status);
    void DrainDebug(uint32_t status);
    void addDbgEvent();
    void DispatchEvents();
    void CmdAbort(uint32_t userId, uint32_t jobId);
    void HardAbort(uint32_t userId, uint32_t jobId);
    void TimeoutReset();
    void CmdSecure(uint32_t phase);
    static int FSMSwitchSecure(void* self);
    static int FSMSwitchNonSecure(void* self);
    bool Paused() const;
    int PostCmd(const sVektLoopCmd& cmd);
    static void HostTrace(uint32_t code, uint32_t v1, uint32_t v2);
    void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    uint32_t recordsInUse;
    _ruz_mutex poolMutex;
    CFifo** pPriorityQueue;
    CFifo** pJobQueue;  // made on a job's first wait
    sScheduleInfo* scheduleInfo;
    sVektRequest reqRunning[kTaskQueues][kSlots];
    uint32_t reqRunningStatus[kTaskQueues];
    CIndexPool* nidPool;
    _ruz_mutex nidMutex;
    CInterruptBuffer* eventBuffer;
    CInterruptBuffer* debugBuffer;
    _ziv_spinlock fifoLock;  // the engine's FIFOs and the buffers' write side
    uint32_t isrIds[5];
    CTrevTMDrv* pTrevTMDrv;
    CTrevTDDrv* pTrevTDDrv;
    CTrevNEDrv* pTrevNEDrv;
    bool ownTDDrv;
    CPipe* pipe;
    CFSM* fsmOwner;
    void* pFSM;
    volatile unsigned long* mySyncSema;
    volatile unsigned long* myIntSema;
    volatile unsigned long* dbgQIntSema;
    volatile unsigned long* tqStopIntSema;
    volatile unsigned long* nonsec2SecSema;
    volatile unsigned long* sec2NonsecSema;
    volatile unsigned long* myTimeoutSema;
    _ziv_timer_call* pFrameDoneTimer;
    bool timerArmed;
    TunableManager* tunables;
    bool powered;
    bool isAllIdle;
    bool vektSecurePhase;
    uint32_t nidStopTq;
    uint32_t queueStopTq;  // the queue left stopped until its stop is reported; kTaskQueues none
    uint32_t nonSec2SecCnt;
    uint32_t sec2NonSecCnt;
    uint32_t abortedWaiting;
    uint32_t refused;
    uint32_t timeoutsIgnored;
    uint32_t staleEvents;
    uint32_t msgSequence;
    static uint8_t abortMode;
    static uint8_t resetMode;
    static uint8_t taskSwitchEventDisp;
};
