// CFlowController "ORVO": the encoder's one command controller. It owns
// "IO" and "IO_T2H" and every other encoder object. Each host command is
// taken (what later steps read is copied first), acknowledged at once on
// "IO", queued per client and dispatched in priority order; hardware-done
// semaphores and the codec controllers' statistics move each frame through
// the LRME, pipe and transcode machines; every command is answered by
// exactly one notification on "IO_T2H" (RESET and POWERDOWN by none, ids
// that name no command by a refused acknowledgement).
#pragma once
#include <stdint.h>

#include "encoder/flow/cmd_information.h"
#include "encoder/flow/filter_base.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/flow/priority_queue.h"
#include "encoder/hardware/pipe_managers.h"
#include "framework/controller/controller.h"
#include "framework/pipes/pipe.h"

class CConfigOrvo;
class TunableManager;
class CORVOPipeISRManager;
class CORVOPipeMcpuController;

class CFlowControllerBase : public CController {
public:
    static constexpr uint32_t kClients = 12, kPoolBuffers = 5, kCmdBufferBytes = orvo_cmd::kEncodeBytes;
    static constexpr uint32_t kInFlight = 4, kRequests = 8, kWaitList = 18;
    enum eStage : int { kStageIdle = 0, kStageRunning = 1, kStageStatsPending = 2 };
    enum eEvent : int { EV_START = 0, EV_DONE = 1, EV_STATS_DONE = 2 };
    enum eStageIndex : int { kLrme = 0, kPipe = 1, kXcode = 2 };

    CFlowControllerBase(const char* name, CObject* parent, int priority, unsigned long stack, CChannelManager* io,
                        unsigned long ioIndex, CChannelManager* t2h, unsigned long t2hIndex);
    ~CFlowControllerBase() override;

    const char* CmdStringGet(uint32_t id) override;
    int CmdProcessor(void* message, uint32_t length, uint32_t& replyLength) override;
    int SignalProcessor(volatile unsigned long* semaphore) override;
    virtual int NotificationProcessor(uint32_t index, ruzMsg* message);                                 // 11
    virtual CORVOControllerBase* ControllerCreate(const char* name, int priority, uint32_t codec) = 0;  // 12
    virtual void ControllerDelete(CORVOControllerBase* controller) = 0;                                 // 13
    virtual CORVOPipeISRManager* PipeISRManagerCreate(const char* name, int priority) = 0;              // 14
    virtual CORVOPipeMcpuController* McpuControllerCreate(const char* name, int priority) = 0;          // 15
    virtual void PipeISRManagerDelete() = 0;                                                            // 16
    virtual void McpuControllerDelete() = 0;                                                            // 17
    virtual void SetPipeClockGating(uint32_t base, bool gate) = 0;                                      // 18

    void ProcessQueue();
    // Read-outs for tests and the image's report.
    CORVOPriorityQueue* Queue() const { return mQueue; }
    uint32_t InFlightCount() const { return mInFlight.write - mInFlight.read; }
    int StageState(int stage) const;
    uint32_t NotificationIndex() const { return mNotifyIndex; }
    bool Constructed() const { return mConstructed; }
    // The wait-list entry of hardware event `i` (0 AVC pipe done ... 5 LRME
    // done): what the pipe interrupt manager signals.
    volatile unsigned long* HardwareSemaphore(int i) const { return mWait[12 + i]; }
    CORVOPipeISRManager* PipeISRManager() const { return mIsr; }
    CORVOPipeMcpuController* McpuController() const { return mMcpu; }
    const _sStitchingFlagsType& StitchingFlags() const { return mStitchingFlags; }
    CORVOControllerBase* ClientController(uint32_t clientId) const;

protected:
    friend struct sOrvoFsmActions;  // the machines' tables reach the actions
    struct CompleteRequest {
        uint32_t frameNumber, planeNumber, queueIndex;
    };
    struct ClientSlot {
        CORVOControllerBase* controller;
        uint32_t requestWrite, requestRead;
        CompleteRequest requests[kRequests];
        uint32_t useFirmwareRc;
        uint32_t encodeCount[2], doneCount[2];
        uint8_t useCavlcBits;
        uint8_t lrmeIdle, pipeIdle, transcodeIdle;
        uint8_t lrmeNotGating, lowResPipeSync, sliceDoneReports;
        uint8_t initialised;  // the client's last INIT answered OK: its controller can code
        uint8_t reorders;     // its stream's parameter sets let pictures leave display order
        uint32_t codec;
    };
    struct EncCmdBufPool {
        uint8_t* buffers[kPoolBuffers];
        int32_t top, count;
    };
    struct InFlightQueue {
        uint32_t write, read;
        sCmdInformation entries[kInFlight];
        sCmdInformation& At(uint32_t count) { return entries[count % kInFlight]; }
        bool Full() const { return write - read == kInFlight; }
        bool Empty() const { return write == read; }
    };
    struct NotifPipe {
        uint32_t index;
        CPipe* pipe;
        volatile unsigned long* semaphore;
    };
    // What a command's later steps read, taken before it is acknowledged.
    struct sTaken {
        uint8_t head[48];
        uint32_t length;
        uint8_t* poolCopy;  // an encode's copy, or null
        bool refused;       // shorter than its layout, or of the other codec
    };

    // Commands (flow_controller.cpp).
    void Take(const uint8_t* message, uint32_t length);
    void Handle(uint16_t id, uint8_t* message);
    void ProcessConfig();
    void ProcessStart();
    void ProcessInitCmd(uint16_t id, uint8_t* message);
    void ProcessStop();
    uint8_t* NotificationSlot(uint16_t id, uint32_t client, uint32_t plane);
    void SendSlot(uint8_t* slot, uint32_t length);
    void Notify(uint16_t id, uint32_t client, uint32_t plane, uint32_t status, uint32_t slice = 0);
    void NotifyComplete(uint32_t client, uint32_t plane, uint32_t frame, uint32_t queue, uint32_t status);
    void NotifyFailedAnswer(uint32_t cmdId, uint32_t client, uint32_t plane);
    uint32_t TakenClient() const { return orvoGet32(mTaken.head, orvo_cmd::kClientId); }
    uint32_t TakenPlane() const { return orvoGet32(mTaken.head, orvo_cmd::kPlaneNumber); }
    uint32_t TakenCodec() const { return orvoGet32(mTaken.head, orvo_cmd::kCodecType); }

    // Clients (flow_clients.cpp).
    int CreateClient(uint32_t clientId, uint32_t codec);
    ClientSlot* Slot(uint32_t clientId);
    uint8_t* PoolTake(uint32_t index);
    void PoolReturn(uint32_t index, uint8_t* buffer);
    void PoolReturnFor(uint32_t clientId, void* buffer);
    uint8_t* TakeEncode(uint16_t id, const uint8_t* message, uint32_t length);
    void ProcessEncode(uint16_t id);
    void ProcessFlush();
    void ProcessComplete();
    void FlushQueueForClient(uint32_t clientId);
    void RequestCheck(uint32_t clientId, uint32_t queue);
    void MarkHeader(const sCmdInformation& e);
    // The stage's done and statistics, made here for a frame no hardware
    // will report.
    void FinishInSoftware(int stage, uint32_t status);
    void ProcessEncDone(sCmdInformation* e, const sCOrvoGetStatsDoneInternal* stats, uint32_t context);
    void CarryOutStop(const sCmdInformation& stop);
    void AnswerDropped(const sCmdInformation& c);
    void RefuseEncode(const sCmdInformation& c);
    bool CodeBFrameAsP(uint8_t* payload, bool avc, uint32_t client);
    bool ClientInFlight(uint32_t client);

    // Dispatch (flow_dispatch.cpp).
    void DispatchHead();
    void StartStages();
    static int StartLRMEEvent(void* self);
    static int StartPipeEvent(void* self);
    static int StartTranscodeEvent(void* self);
    static int LRMEDoneEvent(void* self);
    static int PipeDoneEvent(void* self);
    static int TranscodeDoneEvent(void* self);
    static int GetLRMEStatsDoneEvent(void* self);
    static int GetPipeStatsDoneEvent(void* self);
    static int GetTranscodeStatsDoneEvent(void* self);
    static void CmdQuickCallback(void* self, int result);
    int StartEvent(int stage);
    int DoneEvent(int stage);
    int StatsDoneEvent(int stage);
    void PostEvent(int stage, int event);
    bool StageIdle(int stage) const { return StageState(stage) == kStageIdle; }
    ClientSlot* SlotAt(uint32_t cursor);

    bool for_fastSim = false;
    bool useMcpu = true;
    bool mClockGatingSwitch = false;
    bool mClockGated = false;
    bool pipeTranscodeOverlap = true;
    bool lrmeOverlap = true;
    uint32_t clockGatingBase = 0;
    uint32_t mOptions[2] = {};
    bool mDebugPrint = false;
    uint32_t mCommandCount = 0;
    void* mMachines[3] = {};
    CChannelManager* mIo;
    unsigned long mIoIndex;
    CChannelManager* mT2h;
    unsigned long mT2hIndex;
    uint8_t* mNotifications = nullptr;
    uint32_t mNotifyIndex = 0;
    volatile unsigned long* mWait[kWaitList] = {};
    volatile unsigned long* mStitchingSems[2] = {};
    _ruz_mutex* mStitchingLock = nullptr;
    _ziv_thread* mStitchingTask = nullptr;
    sStitchingJob mStitchingJob{};
    _sStitchingFlagsType mStitchingFlags{};
    NotifPipe mPipes[kClients] = {};
    const sCOrvoGetStatsDoneInternal* mStats[3] = {};
    sCOrvoGetStatsDoneInternal mSoftwareStats{};
    uint32_t mSoftwareFinished = 0;  // stages finished in software so far
    InFlightQueue mInFlight{};
    uint32_t mCursor[3] = {};
    uint32_t mStarted[3] = {};
    CORVOPipeMcpuController* mMcpu = nullptr;
    CORVOPipeISRManager* mIsr = nullptr;
    uint32_t mFinished[3][2] = {};
    uint32_t mContext[3] = {1, 1, 1};
    uint8_t (*mCmdBuffers)[kPoolBuffers][kCmdBufferBytes] = nullptr;
    ClientSlot mSlots[kClients] = {};
    uint32_t mLastPipeClient = 0xFFFFFFFFu;
    EncCmdBufPool mPools[kClients] = {};
    CORVOPriorityQueue* mQueue = nullptr;
    CConfigOrvo* mConfig = nullptr;
    TunableManager* mTunables = nullptr;
    sTaken mTaken{};
    uint16_t mCurrentId = 0;
    bool mConstructed = false;
    bool mWaitListHanded = false;  // the base holds the wait list and returns it
    int mControllerPriority;
};

class CFlowController : public CFlowControllerBase {
public:
    CFlowController(const char* name, CObject* parent, int priority, CChannelManager* io, unsigned long ioIndex,
                    CChannelManager* t2h, unsigned long t2hIndex);
    CORVOControllerBase* ControllerCreate(const char* name, int priority, uint32_t codec) override;
    void ControllerDelete(CORVOControllerBase* controller) override;
    CORVOPipeISRManager* PipeISRManagerCreate(const char* name, int priority) override;
    CORVOPipeMcpuController* McpuControllerCreate(const char* name, int priority) override;
    void PipeISRManagerDelete() override;
    void McpuControllerDelete() override;
    void SetPipeClockGating(uint32_t base, bool gate) override;
};
