// CFlowBase: what every ISP-engine job flow shares. Per channel a state
// machine (idle, ready, set up, running, stopping), the queue of arriving
// requests and the FIFOs of cached engine requests, jobs in the engine,
// held jobs and free DMA-manager slots; the command facade (each post
// waits for the flow's task); the acknowledgement path of finished engine
// requests; the rule of when a channel may prepare; and the sync buffers
// that carry frame groups to the depth engine.
//
// Acknowledgements: the engine's completion posts the job id to the
// channel's pin 1. When that pipe is full the id goes into the channel's
// overflow ring (sized for every request a channel can have out) and the
// task is woken by the prepare semaphore: a completion is never lost, so
// no channel stalls until a stop.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/frame/jobflow/flow_records.h"
#include "framework/active/io_object.h"
#include "framework/containers/fifo.h"

class CIspEngineClientRidez;
class CFSM;

namespace jobflow {

inline constexpr uint32_t kAckRing = 32;

struct sChannelInfoBase {
    uint32_t pplMode;
    uint32_t channel;
    volatile unsigned long* acceptSem;
    CIspEngineClientRidez* engineClient;
    uint32_t dataSource;
    uint32_t frameDoneSources[2];
    uint32_t frameDoneHandles[2];
    sFlowBaseInputConfig inStrm;
    uint32_t mpMode, msMode;
    uint32_t dstEn;
    uint8_t numBesOutStrm;
    uint8_t outSel[kPasses];
    uint32_t seqNum, frameDropped, dropsSinceReport, frameRate;
    uint32_t jobPendingCnt, jobDoneCnt;
    int16_t passReqIdx[kPasses];
    uint8_t maxPass[kMpModes];
    uint8_t maxStep[kMsModes];
    void* fsm;
    CMsgQueue* inFrameQ;
    CFifo *ispJobQ, *pplInfoQ, *heldPplInfoQ, *dmaMgrQ;
    uint16_t maxFramesInFlight, maxQueuedJobs, oppMissed;
    uint8_t lastPrepareDropped;
    uint16_t framesInFlight;
    sFlowBaseInputConfig srcPipe[5];
    uint8_t srcPipeDma[6][28];
    uint8_t passParams[44];
    uint8_t pyramid[16];
    uint16_t vioDownScale;
    uint8_t vioPyrLevel;
    uint16_t vioOutWidth, vioOutHeight;
    uint8_t tileGdcEnable, tileGdcFlag2;
    uint8_t multiScaleDma[3][64];
    uint32_t frameCompanion[3];
    uint8_t stripConfig[44];
    uint32_t outputCounter;
    uint32_t propFlag, propStored;
    uint8_t forcedRescale, pyrLogEnable;
    uint32_t pyrDumpCount;
    // Acknowledgements the full pipe could not take; 0 is an empty place.
    uint64_t ackRing[kAckRing];
};

}  // namespace jobflow

class CFlowBase : public CMultiFilter {
public:
    using sChannelInfoBase = jobflow::sChannelInfoBase;
    enum eState : int { kIdle = 0, kReady = 1, kSetUp = 2, kRunning = 3, kStopping = 4 };
    enum eOpcode : uint32_t {
        kOpSetup = 0,
        kOpStart = 1,
        kOpStop = 2,
        kOpExit = 3,
        kOpUpdateAlgData = 4,
        kOpPassReq = 5,
        kOpInputConfig = 6,
        kOpAck = 7,
        kOpEnableDma = 8,
        kOpStatsBuffer = 9,
        kOpOutSelect = 10,
        kOpOutStream = 11,
        kOpSyncOutput = 12,
        kOpProperty = 13,
        kOpStartMstf = 14,
        kOpStopMstf = 15,
        kOpOptionalDst = 16,
        kOpBeif = 17,
        kOpMultiPass = 18,
        kOpPassParams = 19,
        kOpPyramid = 20,
        kOpVioScale = 21,
        kOpTileGdc = 22,
        kOpCompanion = 23,
        kOpStrip = 24,
        kOpMultiScale = 25,
        kOpSourcePipeDma = 26,
    };
    // The debug levels besides the object's own.
    struct sLevels {
        int dump, command, stage, dropReport;
    };

    CFlowBase(const char* name, CObject* parent, int priority, unsigned long inChannels, unsigned long outChannels,
              unsigned long inputs, unsigned long outputs, unsigned long pools, unsigned long extraSems);
    ~CFlowBase() override;

    using CObject::Info;
    void Info() const override;
    int DbgLevelSet(int level) override;
    int Cmd(sCIOObjectCmd* cmd, int timeout) override;
    void Started() override;
    void Stopped() override;
    void ChannelStarted(unsigned long channel) override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    int CmdProcessor(unsigned long opcode, unsigned long length, unsigned long room, void* payload) override;
    int SignalProcessor(volatile unsigned long* semaphore) override;

    // ---- facades: 0 once run (or the handler's refusal, -1) ----
    int StopFlow(uint64_t ch);
    int ExitFlow(uint64_t ch, bool destroy);
    int UpdateInputConfig(const jobflow::sFlowBaseInputConfig* config, uint64_t ch, uint32_t pipe);
    int EnableDma(uint32_t group, uint32_t bit, bool enable, uint64_t ch);
    int ConfigOutStreamSelect(uint32_t select, uint32_t pass, uint64_t ch, bool enable, bool toSink);
    int ConfigOutStream(uint32_t select, const jobflow::sFlowBaseOutStrmConfig* configs, uint32_t count, uint64_t ch);
    int EnableSyncOutput(bool on, uint64_t ch);
    virtual int PropertyWrite(uint64_t ch, uint32_t id, uint32_t value);  // 39
    virtual int EnableOptionalPipeDst(uint64_t ch, uint32_t dstEn);       // 36
    virtual int EnableBEIF(bool on, uint64_t ch);                         // 35
    // The channel's engine client is about to go: what the flow holds of
    // it is given back now and the channel forgets it, so no later exit or
    // destruction reaches a deleted client (a start left half-made never
    // ran the exit). Direct, not through the task: it may not exist.
    virtual void EngineClientGone(const CIspEngineClientRidez* client);
    int ConfigureMultiPassMultiStep(uint32_t mpMode, uint32_t passes, uint32_t msMode, uint32_t steps, uint64_t ch);
    int SetPyramidConfig(const uint8_t* config16, uint64_t ch);
    // A multi-scale pyramid's 64-byte DMA record for group 0, 1 or 2.
    int SetMultiScaleDmaConfig(const uint8_t* config64, uint32_t group, uint64_t ch);
    int SetVIODownScaleFactor(uint64_t ch, uint16_t factor);
    // Posts a command with its record; the reply comes back into `record`.
    int Post(uint32_t opcode, void* record, size_t length);

    // ---- the acknowledgement path ----
    // The engine's completion callback on sources 61 and 62: 1 when the job
    // is another flow's, else 0 once the acknowledgement is kept.
    static int IspEngineCallback(void* context, unsigned status, uint32_t source, unsigned requestIndex,
                                 unsigned long jobId);
    void SendIspEngJobDoneAck(uint32_t jobId);
    // The task's extra semaphore: a signal drains the acknowledgements and
    // prepares each channel's waiting jobs (null without one).
    volatile unsigned long* ExtraSemaphore() const { return mPrepareSem; }

    bool IsReadyToPrepare(sChannelInfoBase* c);
    void IssueCachedIspJob(sChannelInfoBase* c);
    jobflow::sSyncBuffer* GetSyncBuffer(const jobflow::sFrameExtraInfo* extra, uint32_t ch);
    virtual void CheckSyncBufferQ(void* meta);  // 40
    void StopOutputSync(uint32_t ch);
    // Sends one engine request; the seam a test replaces to play the engine.
    virtual int EngineGo(sChannelInfoBase* c, uint32_t source, uint32_t reqIdx, uint32_t slot, uint32_t jobId,
                         bool chained);

    virtual int PrepareIspEngJob(uint32_t ch) = 0;                                                                 // 41
    virtual void ProcessIspEngJobDone(uint32_t jobId) = 0;                                                         // 42
    virtual void DropFrame(CMsgQueue::sEntry* request) = 0;                                                        // 43
    virtual void* GetPplInfo(const jobflow::sFrameExtraInfo* extra, uint32_t ch) = 0;                              // 46
    virtual int ExtraSignalProcessor(volatile unsigned long* semaphore);                                           // 47
    virtual int ExtraCmdProcessor(uint32_t opcode, unsigned long length, void* record);                            // 48
    virtual void DumpHWRegisters(uint32_t ch, uint32_t offset, uint32_t count, uint32_t reqIdx, bool direct) = 0;  // 44
    virtual void LastRequestIndex(sChannelInfoBase* c, int16_t reqIdx) = 0;
    int CmdPropertyWrite(sChannelInfoBase* c, uint32_t id, uint32_t value);
    virtual int DispatchCommand(uint32_t opcode, sChannelInfoBase* c, uint8_t* args, unsigned long length) = 0;

    // ---- observation ----
    uint32_t FlowNumber() const { return mFlow; }
    sChannelInfoBase* Channel(uint32_t ch) const { return ch < mChannels ? mChannelTable[ch] : nullptr; }
    int State(uint32_t ch) const;
    const sLevels& Levels() const { return mLevels; }
    bool SyncOutput() const { return mSyncOutput; }
    uint32_t RunningMask() const { return mRunningMask; }
    CFifo* SyncFifo() const { return mSyncFifo; }
    CMsgQueue* InSyncQueue() const { return mInSyncQ; }
    uint32_t Channels() const { return mChannels; }
    uint64_t AcksOverflowed() const { return mAcksOverflowed; }
    // Jobs of the flow in pplInfoQ and heldPplInfoQ together.
    uint32_t FlowJobs() const;
    static inline int msFlowCnt = 0;

protected:
    void InitChannelInfoBase(uint32_t ch, sChannelInfoBase* c);
    void UnInitChannelInfoBase(sChannelInfoBase* c);
    void PostEvent(sChannelInfoBase* c, int event);
    // Drops the oldest queued request of the channel (with `log`, the line).
    void DropOldest(sChannelInfoBase* c, bool log);
    // Posts on output `pin` of `ch` without waiting; 0 once queued.
    int PostOut(uint32_t ch, uint32_t pin, CBuffer* const* buffers, uint32_t count, const void* extra,
                size_t extraLength);
    CBufferPool* ChannelPool(uint32_t ch, uint32_t index) const;
    bool Log(int level) const { return DbgLevel() >= level; }
    // Takes the overflowed acknowledgements of a channel and runs them.
    void DrainAckRing(sChannelInfoBase* c);
    // One acknowledgement from the channel's pin 1 or ring; false when none.
    bool TakeOneAck(sChannelInfoBase* c);
    void lockBuffersReq();
    void unlockBuffersReq();
    void ReleaseSyncBuffers(jobflow::sSyncBuffer* s);
    // Posts a ready record to its channel's sync output (a full pipe drops
    // it with its line) and saves its vision image when the frame asks.
    void SendSyncBuffer(jobflow::sSyncBuffer* s);

    uint32_t mFlow;
    uint32_t mChannels;
    sChannelInfoBase** mChannelTable;
    sLevels mLevels;
    CPool *mCachedPool, *mEntryPool, *mInSyncPool, *mSyncPool;
    CMsgQueue* mInSyncQ;
    CFifo* mSyncFifo;
    uint32_t mNextSyncId = 0;
    uint32_t mRunningMask = 0;
    bool mSyncOutput = false;
    uint32_t mOutputChannel = 0;
    volatile unsigned long* mPrepareSem = nullptr;
    volatile unsigned long* mExtraSems[1] = {};
    _ruz_mutex* mCmdLock = nullptr;
    uint32_t mCmdSeq = 0;
    uint64_t mAcksOverflowed = 0;
    int mLastResult = 0;
    static inline _ruz_mutex* mutexPoolBuf = nullptr;
};
