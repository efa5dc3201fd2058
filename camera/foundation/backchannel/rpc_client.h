// CRPCClient "RPCDaemon": the camera's back channel, the only sender on
// "IO_T2H". The firmware is the requester there: a message is written into
// host-shared memory, announced, and the host answers it in place. Any task
// may ask; everything is queued on input 0 ("CRPCClientPipe", 64 deep) and
// sent one at a time by the client's own task, which waits for each answer
// (at most 500 s) before the next message leaves.
//
// While the back channel is disabled (the enable word 0, its state at
// construction) notifications, traces, memory-cache and file requests
// return 0 and send nothing. Notifications and trace posts never block
// their caller: with input 0 full they are dropped with a warning.
// Memory-cache and user requests wait for room.
//
// Host answers are checked before use: the answer length never covers more
// than the message's own block, a memory-cache answer naming a stream above
// 4 or more than 3 entries leaves the records untouched, a file name longer
// than the parameter block's 192-byte field is refused before the copy.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "framework/active/io_object.h"
#include "framework/channels/channel_manager.h"
#include "framework/core/ruz_lock.h"
#include "ziv/timer.h"

// Streams of the host's memory cache (the configurator keeps a record of
// each, 0-4).
enum eCIspMCacheStreamID : uint32_t {
    eCIspMCacheStream0 = 0,
    eCIspMCacheStreamClrBeTile = 1,
    eCIspMCacheStreamMBNR = 2,
    eCIspMCacheStream3 = 3,
    eCIspMCacheStreamFEPRaw = 4,
    eCIspMCacheStreams = 5,
};
// The host's numbering of the streams.
static_assert(eCIspMCacheStreamClrBeTile == 1 && eCIspMCacheStreamMBNR == 2 && eCIspMCacheStreamFEPRaw == 4);

// The execution status the host writes at byte 24 of a remote-procedure
// message (0 success).
using eCIspCmdBackChannelGenericRemoteProcedureExeStatus = uint32_t;

inline constexpr uint32_t kRpcMaxDescriptors = 8;
inline constexpr uint32_t kRpcFileNameBytes = 192;
inline constexpr uint32_t kRpcFileBlockBytes = 208;
inline constexpr uint32_t kRpcTraceRecords = 64;
inline constexpr uint32_t kRpcTraceRecordBytes = 48;
inline constexpr uint32_t kRpcProcFileInfo = 4, kRpcProcFileRead = 5, kRpcProcFileWrite = 6;

// The 208-byte parameter block of a file request, as the host sees it.
struct sRPCFileBlock {
    char name[kRpcFileNameBytes];  // zero-padded
    uint32_t nameLength;
    uint32_t word196;  // read: argument; write: data size; information: file size (host)
    uint32_t word200;  // read: data size; write: append flag (0 starts the file)
    uint32_t result;   // written by the host, 0 success
};
static_assert(sizeof(sRPCFileBlock) == kRpcFileBlockBytes);

class CRPCClient : public CFilter {
public:
    // A request of the host's remote procedures (144 bytes, in the
    // caller's memory; copied when queued).
    struct _sRPCUserRequestCmd;
    using Completion = void (*)(const _sRPCUserRequestCmd* copy,
                                eCIspCmdBackChannelGenericRemoteProcedureExeStatus status);
    struct __attribute__((packed)) sDescriptor {
        uint32_t address;
        uint64_t length;
    };
    struct _sRPCUserRequestCmd {
        uint8_t async;  // 1: the completion is called; 0: the semaphore is signalled
        uint8_t reserved[7];
        volatile unsigned long* semaphore;
        uint32_t procedure;
        uint32_t count;  // descriptors, at most 8
        sDescriptor descriptors[kRpcMaxDescriptors];
        Completion callback;
        void* context;
        uint64_t reserved2;
    };
    static_assert(sizeof(_sRPCUserRequestCmd) == 144);

    // The back-channel task's commands (input 0).
    enum eCmd : uint32_t {
        eCmdPowerControl = 0,
        eCmdErrorNotification = 1,
        eCmdPropertyWrite = 2,
        eCmdPropertyRead = 3,
        eCmdTracePost = 4,
        eCmdMCacheRequest = 5,
        eCmdMCacheUpdate = 6,
        eCmdMCacheRelease = 7,
        eCmdControllerNotification = 8,
    };
    enum eProperty : uint32_t { ePropPowerState = 0x1601, ePropTraceMask = 0x1602, ePropFlushInterval = 0x1603 };
    static constexpr uint32_t kMaxFlushIntervalMs = 29;
    static constexpr int kStackWords = 4096;

    CRPCClient(const char* name, CObject* parent, int priority, CChannelManager* t2h, unsigned long t2hIndex,
               int queue);
    ~CRPCClient() override;
    using CIOObject::Info;
    void Info() const override;
    void DataProcessor(unsigned long input, unsigned long length, void* data) override;
    int CmdProcessor(unsigned long type, unsigned long length, unsigned long room, void* payload) override;
    int SignalProcessor(volatile unsigned long* sem) override;
    // Queues the request (a copy); a synchronous one returns once the host
    // answered. -1 when it cannot be queued.
    virtual int SendUserRequest(const _sRPCUserRequestCmd* request);
    // A synchronous request waited for at most `timeoutUs`: -1 when it
    // could not be queued or no answer came in time.
    int SendUserRequest(const _sRPCUserRequestCmd* request, int64_t timeoutUs);
    virtual void SendRegisterBankUpdate(void* data, uint32_t length, void* data2);

    // 0 queued (or disabled), 1 dropped because input 0 is full.
    int ControllerNotification(uint32_t identifier, uint32_t channel);
    int ErrorNotification(uint32_t code, uint32_t value, uint32_t channel);
    // 0 queued (or disabled); they wait for room on input 0.
    int MCacheRequest(uint32_t stream, uint32_t size);
    int MCacheUpdate(uint32_t stream, uint32_t size);
    int MCacheRelease(uint32_t stream);
    void TracePost2Host(uint32_t cls, uint32_t kind, uint32_t v1 = 0, uint32_t v2 = 0, uint32_t v3 = 0,
                        uint32_t v4 = 0);

    // The host's result word (0 success), 0 while disabled, -1 (as u32)
    // for a request refused before it left.
    uint32_t FileRead(const char* name, uint32_t nameLength, void* data, uint32_t size, uint32_t argument);
    uint32_t FileWrite(const char* name, uint32_t nameLength, const void* data, uint32_t size, uint32_t append);
    // Returns 0 once queued: the host's result reaches `callback` with the
    // execution status, and `block` (the caller's, alive until then) holds
    // it at `result`. Not sent (-1 as u32, the back channel disabled among
    // them): the callback never runs.
    uint32_t AsyncFileWrite(const char* name, uint32_t nameLength, const void* data, uint32_t size, Completion callback,
                            void* context, sRPCFileBlock* block, uint32_t append);
    // `record` names the file (its length at nameLength); on return it is
    // the host's whole parameter block, the size at word196.
    uint32_t FileInfo(sRPCFileBlock* record);

    // Property access through the task (write 0x1601 sends the power
    // request and waits for it); -1 for an unknown key.
    int PropertyWrite(uint32_t key, uint32_t value);
    int PropertyRead(uint32_t key, uint32_t* value);

    // Sends the records of the buffer being filled, synchronously, from the
    // calling task; only while no other traffic is expected.
    int Suspend();
    // The channel exchange: 0 answered, -1 no channel or no answer.
    int PostCmdSynchronous(void* message, uint32_t length, uint32_t& replyLength);

    void Enable(uint32_t on) { mEnable = on; }
    uint32_t Enabled() const { return mEnable; }
    uint64_t TraceMask() const { return mTraceMask; }
    void TraceMaskSet(uint64_t mask) { mTraceMask = mask; }
    uint32_t FlushIntervalMs() const { return mFlushMs; }
    int32_t PowerState() const { return mPowerState; }
    bool Ready() const { return mReady; }

    static CRPCClient* instance;

private:
    struct sTraceBuffer;
    int queueCommand(eCmd type, const void* record, size_t length, int timeout);
    int notify(eCmd type, const void* record, size_t length, const char* what);
    int propertyCommand(eCmd type, uint32_t key, uint32_t* value);
    int sendMessage(uint8_t* message, uint32_t length);
    void userRequest(const _sRPCUserRequestCmd& request);
    void powerControl(uint32_t state);
    void errorNotification(uint32_t channel, uint32_t code, uint32_t value);
    void controllerNotification(uint32_t identifier, uint32_t channel);
    void mcache(eCmd type, uint32_t stream, uint32_t size);
    void mcacheAnswer(eCmd type, const struct sRpcMCacheAnswer& answer);
    int property(bool write, uint32_t key, uint32_t* value);
    bool traceTaken(uint32_t cls, uint32_t kind) const;
    static void traceWrite(uint8_t* record, uint32_t cls, uint32_t kind, uint32_t v1, uint32_t v2, uint32_t v3,
                           uint32_t v4);
    bool traceTake(uint32_t index);
    void tracePost(uint32_t index);
    void flushTimerStop();
    void queueTracePost(uint32_t index);
    uint32_t fileRequest(uint32_t procedure, sRPCFileBlock* block, const void* data, uint32_t size, Completion callback,
                         void* context);
    uint32_t dataFile(uint32_t procedure, const char* name, uint32_t nameLength, const void* data, uint32_t size,
                      uint32_t word196, uint32_t word200);
    static bool fileName(sRPCFileBlock* block, const char* name, uint32_t nameLength);
    static void flushTimerFired(void* self);
    static void answerSignal(void* semaphore);

    CChannelManager* mT2hManager;
    unsigned long mT2hIndex;
    sIOPChannel* mT2h = nullptr;
    // Read by every caller's task, written by the controller's and the
    // client's own.
    std::atomic<uint32_t> mEnable{0};
    std::atomic<uint64_t> mTraceMask{0};
    std::atomic<uint32_t> mFlushMs{10};
    std::atomic<int32_t> mPowerState{-1};
    volatile unsigned long* mReplySem = nullptr;
    volatile unsigned long* mFileSem = nullptr;
    volatile unsigned long* mFlushSem = nullptr;
    uint64_t mCmdSequence = 0, mRequestSequence = 0;
    void dropLateAnswers();
    uint8_t* mRequestBlock = nullptr;  // 'RPCC'
    uint8_t* mTraceBlock = nullptr;    // 'MISC'
    sTraceBuffer* mTrace = nullptr;    // ping and pong
    uint32_t mFilling = 0;
    // Messages whose answer did not come within the exchange's wait: their
    // ring entries answer first when the host gets to them, and are dropped.
    uint32_t mUnanswered = 0;
    _ruz_mutex mTraceLock, mFileLock;
    _ziv_timer_call mFlushTimer = {};
    std::atomic<bool> mFlushArmed{false};
    CPipe* mPipes[2] = {};
    bool mFlushSemOwnedByTask = false;
    std::atomic<bool> mReady{false};
};
