// CVektClient "VektClient": the camera's one client of the neural engine.
// It owns the camera side of the media bus to the engine (its own manager
// "DMBusManager"), registers service access point 0, keeps a shared block
// for each of the 17 built-in programs, turns the network filters' requests
// into service messages (vekt_messages.h), routes each answer back to its
// requester and watches outstanding requests with a 200 ms time-out.
//
// Every public request posts a numbered command and waits for the client's
// task to execute it; answers arrive on the media bus's task and are queued
// into "CVektClientPipe", then handled on the client's task.
//
// Every answer's status word (byte 12) is read: a refused description or
// load fails its request at once, a refused call reaches the user's
// callback with the answer as it came. When no answer comes within 200 ms
// of the latest send every pending request fails: description and load
// waiters are released with -1, pending calls reach their users' callbacks
// with the status word -1.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/isp_utils.h"
#include "camera/algorithms/neural_vision/vekt/vekt_messages.h"
#include "framework/active/io_object.h"
#include "framework/core/ruz_lock.h"
#include "framework/ipc/media_bus.h"

class CBufferPoolStatic;
class CPipe;
struct _ziv_timer_call;

class CVektClient : public CFilter, public CIpcSharedBufferSource {
public:
    using RecvCb = void (*)(void* record, unsigned length, void* context);
    using DownCb = void (*)(void* context);

    static constexpr unsigned kEndpoints = 4;
    static constexpr unsigned kSharedItems = 32;  // maxVektSharedMem
    static constexpr unsigned kUsers = 16;
    static constexpr unsigned kPendingCalls = 32;
    static constexpr uint64_t kTimeoutUs = 200000;
    static constexpr uint64_t kUnsetPauseUs = 50000;
    static constexpr uint32_t kPropertyBypass = 0x6301, kPropertyIdle = 0x6302;
    static constexpr uint32_t kPoolBufferBytes = 256;
    // Program entry state bits.
    static constexpr uint32_t kValid = 1u << 0, kDescPending = 1u << 1, kLoaded = 1u << 2, kLoadPending = 1u << 3,
                              kDescFailed = 1u << 4, kLoadFailed = 1u << 5, kUnloadPending = 1u << 6;

    enum eCommand : int32_t {
        eCmdPropertyWrite = 0,
        eCmdPropertyRead = 1,
        eCmdGetIpcSharedBuffer = 2,
        eCmdReturnIpcSharedBuffer = 3,
        eCmdRegIpcSap = 4,
        eCmdGetProgramDescription = 5,
        eCmdLoadProgram = 6,
        eCmdUnloadProgram = 7,
        eCmdCallProcedure = 8,
        eCmdUnRegIpcSap = 9,
    };

    struct SharedMemItem {
        uint64_t size;
        uint32_t handle;  // the media bus's item: what frees and sends name
        uint32_t grantedSize;
        uint64_t address;
    };
    struct SapInfo {
        uint32_t userId;
        uint32_t sapId;
        RecvCb recvCb;
        DownCb downCb;
        void* context;
        uint32_t valid;
    };
    struct BuiltinProgramItem {
        uint32_t state;
        uint32_t sapId;
        uint32_t builtinProgramId;
        uint64_t address;
        uint32_t handle;
        uint64_t size;
        volatile unsigned long* semaphore;
        uint32_t waiters;  // facades waiting on the semaphore
    };
    // A call sent and not yet answered: what a time-out hands back.
    struct PendingCall {
        uint32_t used;
        uint32_t sapId;
        sVektIpcProgramCallParam record;
    };

    CVektClient(const char* name, CObject* parent, int priority);
    ~CVektClient() override;
    using CObject::Info;
    void Info() const override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    int CmdProcessor(unsigned long code, unsigned long length, unsigned long sync, void* payload) override;
    int SignalProcessor(volatile unsigned long* semaphore) override;

    // Endpoints 0..3; -1 for any other. Set twice: 0, the bus untouched.
    long IpcEndpointSet(unsigned endpoint, unsigned long readRing, unsigned readLength, unsigned long writeRing,
                        unsigned writeLength, unsigned long notifierAddress, unsigned notifierValue, unsigned line,
                        unsigned long doorbell, unsigned doorbellValue);
    long IpcEndpointUnset(unsigned endpoint);

    int PropertyWrite(unsigned id, unsigned value);
    int PropertyRead(unsigned id, unsigned* value);
    // Null (with a log line) when the bus or the table of 32 has no room.
    void* GetIpcSharedBuffer(uint64_t size, uint32_t& handle) override;
    void ReturnIpcSharedBuffer(void* address, uint32_t handle) override;
    int ReturnIpcSharedBufferStatus(void* address, uint32_t handle);
    int RegIpcSapCallBack(unsigned userId, unsigned sapId, RecvCb recvCb, void* context, DownCb downCb);
    // The user's entries with this context go: a user that is deleted is
    // called no more.
    int UnRegIpcSapCallBack(unsigned userId, unsigned sapId, void* context);
    // 0 with the description (or context) copied; -1 refused, failed or
    // timed out; a failed send's status.
    int GetProgramDescription(unsigned userId, unsigned sapId, unsigned builtinProgramId,
                              sVektProgramDescription2* description);
    int LoadProgram(unsigned userId, unsigned sapId, unsigned builtinProgramId, sVektProgramContext* context);
    int CallProcedure(unsigned userId, unsigned sapId, unsigned builtinProgramId, sVektIpcProgramCallParam* call);

    static int SAPServiceCallBackFunc(sCDMediaBusManagerRecvBufMsg* message, unsigned int length, void* payload,
                                      unsigned int payloadLength, void* context);
    // Endpoint 0 set and the client present.
    static bool Ready() { return instance && inited[0]; }

    // A valid user of this identifier and access point with this callback.
    bool UserRegistered(unsigned userId, unsigned sapId, RecvCb recvCb) const;
    CDMediaBusManager* Manager() const { return mBus; }
    const BuiltinProgramItem& Program(unsigned i) const { return mPrograms[i % kVektPrograms]; }
    const SapInfo& User(unsigned i) const { return mUsers[i % kUsers]; }
    const SharedMemItem& Shared(unsigned i) const { return mShared[i % kSharedItems]; }
    int32_t Outstanding() const { return mOutstanding; }
    uint32_t BypassBits() const { return mBypass; }
    uint64_t Requests(unsigned kind) const { return mRequests[kind % 4]; }
    uint64_t Answers(unsigned kind) const { return mAnswers[kind % 4]; }
    uint64_t Received() const { return mReceived; }

    static CVektClient* instance;
    static uint8_t inited[kEndpoints];

private:
    struct sCommand;
    int Post(eCommand command, sCommand& c, bool wait = true);
    int ProgramRequest(eCommand command, unsigned userId, unsigned sapId, unsigned id, void* out);
    void Initialize(unsigned endpoint);
    void DeInitialize(unsigned endpoint);
    BuiltinProgramItem* FindProgram(uint32_t id, uint32_t sapId);
    SapInfo* FindUser(uint32_t userId, uint32_t sapId);
    void CmdGetIpcSharedBuffer(sCommand& c);
    void CmdReturnIpcSharedBuffer(sCommand& c);
    void CmdRegIpcSap(sCommand& c);
    void CmdUnRegIpcSap(sCommand& c);
    void CmdProgram(eCommand command, sCommand& c);
    void CmdUnloadProgram(sCommand& c);
    void CmdCallProcedure(sCommand& c);
    void SetIpcCmdTimeout();
    void TimerStop();
    void Answered();
    void ReleaseWaiters(BuiltinProgramItem& item);
    void TimedOut();
    void TrackCall(const sVektIpcProgramCallParam& call, uint32_t sapId);
    bool UntrackCall(const sVektSubPacket& message, uint32_t sapId);

    uint64_t mRequests[4] = {};  // description, load, unload, call
    uint64_t mAnswers[4] = {};
    uint64_t mReceived = 0;
    uint32_t mBypass = 0;
    _ruz_mutex* mLock = nullptr;
    _ziv_timer_call* mTimer = nullptr;
    bool mTimerRunning = false;
    volatile unsigned long* mTimeoutSem = nullptr;
    bool mSignalTaken = false;
    int32_t mOutstanding = 0;
    SharedMemItem mShared[kSharedItems] = {};
    SapInfo mUsers[kUsers] = {};
    BuiltinProgramItem mPrograms[kVektPrograms] = {};
    PendingCall mCalls[kPendingCalls] = {};
    CBufferPoolStatic* mPool = nullptr;
    CPipe* mPipe = nullptr;
    CDMediaBusManager* mBus = nullptr;
};
