// The pixel-engine tasks and their pool. A task carries one PDAF::Update
// from getTask to its consumption: it retains the frame's input buffers,
// runs the engine on the calling thread (LOCAL) or on the host through the
// back channel's remote procedures 14 and 15, keeps a time stamp per
// state and reports completion, at once or through its completion signal.
//
// Everything runs on the phase-detection filter's task except the remote
// completion callback, which runs on the back channel's task: it records
// the host's status and raises the signal, nothing more.
//
// Where the protocols leave a run hanging: a blocking run whose host
// status is not OK gives no result (it is aborted like a failed
// non-blocking run), and kill waits at most one second for the host; after
// that the task's update is discarded, the task returns to the pool and a
// late completion of that run is ignored.
#pragma once
#include <stdint.h>

#include <atomic>

#include "camera/foundation/backchannel/rpc_client.h"

class CBuffer;
class CBufferPoolStatic;
class CObject;

namespace PDAF {
namespace PixelEngine {

enum Protocol : uint32_t { LOCAL = 0, REMOTE_BLOCKING = 1, REMOTE_NON_BLOCKING = 2 };

class TaskPool;

class Task {
public:
    enum State : uint32_t { UNINITIALIZED = 0, IDLE = 1, RUNNING = 2, DONE = 3, FINALIZED = 4 };
    static constexpr uint32_t kInputs = 4, kStates = 5;
    static constexpr uint32_t kProcedureOne = 14, kProcedureTwo = 15;
    static constexpr int64_t kKillWaitUs = 1000000;

    virtual ~Task();

    // The update's address (the processor's view when `cpuView`).
    uint8_t* getUpdate(bool cpuView) const;
    // True when the run has reached DONE (local or blocking run).
    bool process(unsigned kind, CBuffer** inputs);
    bool handleSignal(volatile unsigned long* signal, bool& ok, bool& released);
    void setState(State s);
    void releaseBuffers();
    void abort(bool& released);
    void reset();
    void kill();

    State state() const { return mState; }
    uint32_t channel() const { return mChannel; }
    uint64_t frame() const { return mFrame; }
    bool failed() const { return mFailed != 0; }
    const char* status() const { return mStatus; }
    uint64_t stateTime(State s) const { return mStateTimes[s % kStates]; }
    volatile unsigned long* doneSignal() const { return mDoneSignal; }

    // The host's completion of a non-blocking run (back channel's task).
    static void onRemoteProcedureDone(const CRPCClient::_sRPCUserRequestCmd* request,
                                      eCIspCmdBackChannelGenericRemoteProcedureExeStatus status);

private:
    friend class TaskPool;
    void bind(TaskPool* pool, volatile unsigned long* doneSignal);
    void unbind();
    void recordStatus(uint32_t status);
    void runLocal(unsigned kind);
    bool runRemote(CRPCClient* client, unsigned kind);
    void finalizeLog() const;
    void log(const char* what) const;
    static void onBlockingDone(const CRPCClient::_sRPCUserRequestCmd* request,
                               eCIspCmdBackChannelGenericRemoteProcedureExeStatus status);

    TaskPool* mPool = nullptr;
    uint32_t mChannel = UINT32_MAX;
    uint64_t mFrame = UINT64_MAX;
    CBuffer* mUpdate = nullptr;
    State mState = UNINITIALIZED;
    uint8_t mAbortPending = 0;
    CBuffer* mInputs[kInputs] = {};
    volatile unsigned long* mWaitSemaphore = nullptr;
    uint64_t mStateTimes[kStates] = {};
    volatile unsigned long* mDoneSignal = nullptr;
    CRPCClient::_sRPCUserRequestCmd mRequest = {};
    volatile uint8_t mFailed = 0;
    const char* volatile mStatus = "NONE";
    volatile uint8_t mTornDown = 0;
    unsigned mKind = 0;
};

class TaskPool {
public:
    static constexpr unsigned long kMaxTasks = 6;
    static constexpr uint32_t kCapabilityMask = 0x3C000;  // bits 14-17
    static constexpr uint64_t kLookupIntervalMs = 1000;
    enum EngineImpl : uint32_t { SCALAR = 0, NEON64 = 1 };

    TaskPool(unsigned long taskCount, Protocol protocol);
    virtual ~TaskPool();

    // Boot argument 5 zero.
    static bool isSupported();
    void init(CObject* owner, unsigned long count, volatile unsigned long** signals);
    // The same over memory the caller owns (at least PoolBytes(count)).
    void initWith(CObject* owner, unsigned long count, volatile unsigned long** signals, void* memory,
                  unsigned long bytes);
    static unsigned long PoolBytes(unsigned long count);
    void deinit();
    CRPCClient* getRPC(bool refresh);
    Task* getTask(unsigned channel, unsigned long long frame);

    Task& task(unsigned long i) { return mTasks[i % kMaxTasks]; }
    unsigned long taskCount() const { return mTaskCount; }
    bool enabled() const { return mEnabled != 0; }
    bool initialised() const { return mInitialised != 0; }

    uint32_t logging = 0;
    Protocol protocol;
    uint32_t engineImpl = NEON64;

    // Time in microseconds and milliseconds from the ISP time code.
    static uint64_t NowUs();
    static uint64_t NowMs();

private:
    friend class Task;
    void dropRPC() {
        mRpc = nullptr;
        mRpcLookupMs = 0;
    }

    uint32_t mInitialised = 0;
    uint32_t mEnabled = 1;
    unsigned long mTaskCount;
    CRPCClient* mRpc = nullptr;
    uint64_t mRpcLookupMs = 0;
    Task mTasks[kMaxTasks];
    void* mUpdateMemory = nullptr;
    bool mOwnsMemory = false;
    CBufferPoolStatic* mUpdatePool = nullptr;
};

}  // namespace PixelEngine
}  // namespace PDAF
