// CRemoteFrameFilter: the active-object pattern the blur-metric and SPD
// filters share. One frame at a time runs on the filter's own task or on
// the host as a remote procedure of the back channel; the state machine
// (Idle, Standby, Ready, Processing, Stopping) serialises inputs, property
// commands, start, stop and the remote completion.
//
// Everything runs on the filter's task except the remote completion
// callback (the back channel's task): it records the host's status and
// signals the done semaphore, nothing more. A stop while a remote run is
// in flight waits for it at most 1 s; after that the frame is discarded
// and a late answer of that run is ignored (the request carries a run
// token of rpc_runs, not the filter's address).
//
// Property reads answer at once on the filter's task (a queued read would
// return to its waiting caller before its value was read); writes go
// through the command queue and wait while a frame is in flight.
#pragma once
#include <stdint.h>

#include <atomic>

#include "camera/foundation/backchannel/rpc_client.h"
#include "framework/active/io_object.h"
#include "framework/containers/fifo.h"
#include "framework/pipes/pipe.h"
#include "framework/statemachine/fsm.h"

// The names of the host's execution statuses.
const char* RemoteStatusName(uint32_t status);

class CRemoteFrameFilter : public CFilter {
public:
    enum eState : int { kIdle = 0, kStandby = 1, kReady = 2, kProcessing = 3, kStopping = 4 };
    enum eEvent : int {
        kEvSetup = 0,
        kEvStart = 1,
        kEvStop = 2,
        kEvCmd = 3,
        kEvInput = 4,
        kEvDone = 5,
        kEvTearDown = 6
    };
    enum eOpcode : unsigned long { kOpPropertyWrite = 0, kOpPropertyRead = 1 };
    static constexpr uint32_t kStatusOk = 0, kStatusOthers = 5, kStatusTearDown = 6;
    static constexpr int64_t kStopWaitUs = 1000000;
    static constexpr unsigned long kStackWords = 4096;

    CRemoteFrameFilter(const char* name, CObject* parent, int priority, unsigned long channel, const char* source);
    ~CRemoteFrameFilter() override;
    using CIOObject::Info;
    void Info() const override { CIOObject::Info(); }

    // Command facades (opcode 0 and 1); a read stores the value in `*out`.
    int PropertyWrite(uint32_t id, uint32_t value, int timeout);
    int PropertyRead(uint32_t id, uint32_t* out);

    int State() const;
    unsigned long Channel() const { return mChannel; }
    volatile unsigned long* DoneSemaphore() const { return mDoneSem; }

    void SetupExecute() override;
    void TearDownExecute() override;
    void Started() override;
    void Stopped() override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    int CmdProcessor(unsigned long opcode, unsigned long length, unsigned long sync, void* payload) override;
    int SignalProcessor(volatile unsigned long* sem) override;

protected:
    // Spawns the task once the derived filter is built (cpu < 0: any core).
    void SpawnTask(int cpu);
    void PostEvent(int event);
    // False for an id the filter does not know; a read stores the value.
    virtual bool Property(bool write, uint32_t id, uint32_t* value) = 0;
    virtual void OnStandby() {}
    virtual void OnStart() {}
    virtual void OnProcess(CMsgQueue::sEntry* input) = 0;
    virtual void OnDone() = 0;
    virtual void OnDiscard() = 0;
    virtual void OnDrop() {}
    // On the back channel's task, before the done signal.
    virtual void OnRemoteStatus(uint32_t) {}

    // The cached back channel, once it announced the capability bit.
    CRPCClient* Client(uint32_t capabilityBit);
    // Sends the request: blocking waits here and returns true with the
    // status recorded; non-blocking returns at once, the frame stays in
    // Processing. False when it could not be sent (the caller runs locally).
    bool SendRemote(CRPCClient::_sRPCUserRequestCmd* request, bool blocking);
    uint32_t Status() const { return mStatus.load(); }
    void SetStatus(uint32_t s) { mStatus.store(s); }
    void LogError(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void* Fsm() const { return mFsm; }

    unsigned long mChannel;
    const char* mSource;
    CPool* mEntries = nullptr;
    CMsgQueue* mCommands = nullptr;
    CMsgQueue* mInputs = nullptr;

private:
    static const sCFSMElem kMachine[];
    static int EntryStandby(void* self, int reentries);
    static int EntryReady(void* self, int reentries);
    static int EntryStopping(void* self, int reentries);
    static int ActionNone(void* self);
    static int ActionStart(void* self);
    static int ActionCmd(void* self);
    static int ActionDrop(void* self);
    static int ActionProcess(void* self);
    static int ActionDone(void* self);
    static int ActionDiscard(void* self);
    static void CommandHandler(void* self, unsigned long command, unsigned long length, const void* payload);
    static void RemoteDone(const CRPCClient::_sRPCUserRequestCmd* request,
                           eCIspCmdBackChannelGenericRemoteProcedureExeStatus status);

    void* mFsm = nullptr;
    volatile unsigned long* mBlockingSem = nullptr;
    volatile unsigned long* mDoneSem = nullptr;
    CRPCClient* mClient = nullptr;
    std::atomic<uint32_t> mStatus{0};
    bool mBlockingWait = false;
    uint32_t mSequence = 0;
};
