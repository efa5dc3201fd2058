/*
 * Runs pixel-engine jobs on the host through RPC or on the local processor, each in a Task that
 * holds one update buffer from the pool. getTask pairs an idle task with a buffer, process starts
 * the run, and abort or reset gives the buffer back. A non-blocking run ends in two steps: the
 * host's callback records the status and signals, then handleSignal moves the task to DONE. Each
 * remote run is named by a token, so an answer to a run that was given up finds no task. The pool
 * shares one RPC client among its tasks and drops it after a failure.
 */
#include "camera/algorithms/pdaf/pdaf_task_pool.h"

#include <string.h>

#include "camera/foundation/backchannel/rpc_runs.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/algorithms/pdaf/pdaf_pixel_engine.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/cache.h"
#include "ziv/semaphore.h"

namespace PDAF {
namespace PixelEngine {
namespace {

constexpr uint32_t kUnsupportedBootArg = 5;
constexpr uint32_t kTagPdaf = 0x50444146;  // 'PDAF'
constexpr uint32_t kStatusOk = 0, kStatusTearDown = 6, kStatusNotSent = 0xFFFFFFFFu;

const char* kindName(unsigned kind) {
    switch (kind) {
        case kModeAFE: return "AFE";
        case kModeAFEDual: return "AFE-DUAL";
        case kModeShiftMap: return "SHIFTMAP";
        default: return "?";
    }
}

const char* statusText(uint32_t s) {
    static constexpr const char* kText[] = {
        "OK",           "ERROR_TIMEOUT",      "ERROR_NO_RESOURCE", "ERROR_PARAMETER", "ERROR_FILE_ACCESS",
        "ERROR_OTHERS", "ERROR_ISP_TEAR_DOWN"};
    return s <= kStatusTearDown ? kText[s] : "UNKNOWN";
}

unsigned inputsOf(unsigned kind) { return kind == kModeAFEDual ? 2 : 1; }

// Null for a missing buffer or one without blocks, so callers test the address alone.
uint8_t* planeOf(const CBuffer* b) {
    return b && b->BlockCount() ? static_cast<uint8_t*>(b->BlockAddress(0)) : nullptr;
}

uint32_t payloadOf(const CBuffer* b) { return b && b->BlockCount() ? b->BlockPayload(0) : 0; }

// The device address the host is given: the low 32 bits.
uint32_t deviceAddress(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

uint64_t TaskPool::NowUs() {
    const uint32_t hz = IspTimestampFrequency();
    // The product needs 128 bits: at 1 GHz, ticks times 1000000 would overflow 64 bits after about
    // five hours. A frequency of 0 yields time 0 instead of a division by zero.
    return hz ? static_cast<uint64_t>(static_cast<unsigned __int128>(IspTimeCodeGet()) * 1000000 / hz) : 0;
}

uint64_t TaskPool::NowMs() {
    const uint32_t hz = IspTimestampFrequency();
    return hz ? static_cast<uint64_t>(static_cast<unsigned __int128>(IspTimeCodeGet()) * 1000 / hz) : 0;
}

// ---- Task

uint8_t* Task::getUpdate(bool) const {
    // In this system the processor reaches host-shared memory at the
    // address the host gave, so both views are the plane address.
    return planeOf(mUpdate);
}

void Task::log(const char* what) const {
    if (mPool && mPool->logging & 2)
        CLogger::Print("PDAF:CH%d %-10s #%08lld\n", static_cast<int>(mChannel), what, static_cast<long long>(mFrame));
}

// The wait semaphore is borrowed from a pool until unbind() returns it; runRemote copes with not
// getting one. The done signal belongs to the caller.
void Task::bind(TaskPool* pool, volatile unsigned long* doneSignal) {
    mStateTimes[IDLE] = TaskPool::NowUs();
    mState = IDLE;
    mPool = pool;
    mWaitSemaphore = ruzPooledSemaphoreTake();
    mDoneSignal = doneSignal;
    mUpdate = nullptr;
}

// Does not touch the update or the input buffers, so they have to be released first, as deinit()
// does.
void Task::unbind() {
    mStateTimes[UNINITIALIZED] = TaskPool::NowUs();
    mState = UNINITIALIZED;
    mStatus = "NONE";
    mFailed = 0;
    mRequest = {};
    for (uint32_t s = 1; s < kStates; ++s) mStateTimes[s] = 0;
    mDoneSignal = nullptr;
    ruzPooledSemaphoreGive(mWaitSemaphore);
    mAbortPending = 0;
    mPool = nullptr;
}

// mTornDown is only ever set here, so a later good status does not take it back.
void Task::recordStatus(uint32_t s) {
    mStatus = statusText(s);
    mFailed = s != kStatusOk;
    if (s == kStatusTearDown) mTornDown = 1;
}

// True means the result is ready now. False covers two cases: a non-blocking run still in
// progress, which handleSignal will finish, and a blocking run that failed and was aborted, which
// leaves the task IDLE.
bool Task::process(unsigned kind, CBuffer** inputs) {
    mKind = kind;
    const unsigned n = inputsOf(kind);
    for (unsigned i = 0; i < kInputs; ++i) {
        mInputs[i] = i < n && inputs ? inputs[i] : nullptr;
        // The reference keeps the input alive while the run reads it; releaseBuffers() gives it
        // back.
        if (mInputs[i]) mInputs[i]->Retain(false, false);
    }
    mStateTimes[RUNNING] = TaskPool::NowUs();
    mState = RUNNING;
    uint8_t* u = getUpdate(true);
    // Written before the run starts, because both paths read the engine choice from the context
    // and the remote path writes the context back to memory before sending.
    if (u) camera_bytes::Put<uint32_t>(u, update::kContext + ctx::kEngine, mPool ? mPool->engineImpl : 0);
    CRPCClient* client = mPool ? (mPool->mRpc ? mPool->mRpc : mPool->getRPC(false)) : nullptr;
    const bool remote = client && mPool->protocol != LOCAL && u;
    // When runRemote() returns false the inputs are still held, so the local run can use them
    // straight away.
    if (!remote || !runRemote(client, kind)) runLocal(kind);
    return mState == DONE;
}

void Task::runLocal(unsigned kind) {
    const uint64_t begin = TaskPool::NowUs();
    uint8_t* u = getUpdate(true);
    if (mPool && mPool->logging & 2)
        CLogger::Print("PDAF:CH%d %-10s #%08lld <<< %s >>>, %s\n", static_cast<int>(mChannel), "LOCAL_B",
                       static_cast<long long>(mFrame), kindName(kind),
                       u && camera_bytes::Arg<uint32_t>(u, update::kContext + ctx::kEngine) ? "NEON64" : "SCALAR");
    // Drops stale cache lines so that the processor reads the input data as it stands in memory.
    for (CBuffer* b : mInputs)
        if (uint8_t* p = planeOf(b)) ZIV_dcache_invalidate(p, payloadOf(b));
    // Without an update nothing is computed, but the inputs are still released and the task still
    // reaches DONE.
    if (u) {
        auto* c = reinterpret_cast<Context*>(u + update::kContext);
        if (kind == kModeAFEDual)
            Process_x2(planeOf(mInputs[0]), planeOf(mInputs[1]), c, payloadOf(mInputs[0]), payloadOf(mInputs[1]));
        else Process_x1(planeOf(mInputs[0]), c, payloadOf(mInputs[0]));
    }
    releaseBuffers();
    mStateTimes[DONE] = TaskPool::NowUs();
    mState = DONE;
    if (mPool && mPool->logging & 2)
        CLogger::Print("PDAF:CH%d %-10s #%08lld (%.2f ms)\n", static_cast<int>(mChannel), "LOCAL_E",
                       static_cast<long long>(mFrame), static_cast<double>(mStateTimes[DONE] - begin) / 1000.0);
}

// False when the request could not be sent: the caller runs it locally.
bool Task::runRemote(CRPCClient* client, unsigned kind) {
    uint8_t* u = getUpdate(true);
    const bool blocking = mPool->protocol == REMOTE_BLOCKING;
    if (mPool->logging & 2)
        CLogger::Print("PDAF:CH%d %-10s #%08lld <<< %s >>>, %s\n", static_cast<int>(mChannel), "REMOTE_B",
                       static_cast<long long>(mFrame), kindName(kind),
                       camera_bytes::Arg<uint32_t>(u, update::kContext + ctx::kEngine) ? "NEON64" : "SCALAR");
    const uint64_t begin = TaskPool::NowUs();
    // The host reads the context from memory, so it has to leave the cache before the request is
    // sent.
    ZIV_cache_clean(u + update::kContext, ctx::kBytes);
    mRequest = {};
    mRequest.procedure = kind == kModeAFEDual ? kProcedureTwo : kProcedureOne;
    uint32_t n = 0;
    // Inputs are packed first and the context always comes last, which makes two descriptors for
    // one input and three for two.
    for (CBuffer* b : mInputs)
        if (b) mRequest.descriptors[n++] = {deviceAddress(planeOf(b)), payloadOf(b)};
    mRequest.descriptors[n++] = {deviceAddress(u + update::kContext), ctx::kBytes};
    mRequest.count = n;
    mRequest.context = nullptr;  // the run's token names the task
    const uint32_t token = rpc_runs::Enter(this);
    if (token == 0) {
        CLogger::Print("PDAF:CH%d %-10s #%08lld (no room for another remote run, run locally)\n",
                       static_cast<int>(mChannel), "REMOTE_B", static_cast<long long>(mFrame));
        return false;
    }
    // The token sits in the upper half and the low 32 bits of the frame in the lower: token 5 and
    // frame 16 give 0x0000000500000010, and the callbacks shift right by 32 to get 5 back.
    mRequest.reserved2 = uint64_t{token} << 32 | static_cast<uint32_t>(mFrame);
    // Cleared before sending, since the callback may write both as soon as the request is out.
    mFailed = 0;
    mStatus = "NONE";
    // Both protocols take the host's status through the callback; the
    // blocking one waits for it here.
    mRequest.async = 1;
    mRequest.callback = blocking ? &Task::onBlockingDone : &Task::onRemoteProcedureDone;
    // Without a semaphore there is nothing to wait on, so the token is withdrawn and the run falls
    // back to local.
    if (blocking && !mWaitSemaphore) {
        rpc_runs::Forget(this);
        return false;
    }
    if (client->SendUserRequest(&mRequest) != 0) {
        // The token goes first, so that a callback for this request can't touch the task while it
        // runs locally. Dropping the client forces a new lookup before the next remote run.
        rpc_runs::Forget(this);
        CLogger::Print("PDAF:CH%d %-10s #%08lld (not sent, run locally)\n", static_cast<int>(mChannel), "REMOTE_B",
                       static_cast<long long>(mFrame));
        mPool->dropRPC();
        return false;
    }
    if (blocking) {
        ruzPooledSemaphoreWait(mWaitSemaphore);
        // The host wrote the output to memory behind the cache, so old lines must go before anyone
        // reads it. A failed run has no output worth reading.
        if (!mFailed) ZIV_dcache_invalidate(u + update::kContext + ctx::kOutput, out::kBytes);
        releaseBuffers();
        mStateTimes[DONE] = TaskPool::NowUs();
        mState = DONE;
        if (mFailed) {
            // No result from a failed run: the update goes back at once.
            if (mTornDown) mPool->mEnabled = 0;
            mPool->dropRPC();
            bool released = false;
            // The task is DONE at this point, so abort() releases it at once and leaves it IDLE.
            // The function still returns true, which keeps process() from running the job again
            // locally.
            abort(released);
        }
    }
    if (mPool->logging & 2)
        CLogger::Print("PDAF:CH%d %-10s #%08lld (%.2f ms, %s)\n", static_cast<int>(mChannel), "REMOTE_E",
                       static_cast<long long>(mFrame), static_cast<double>(TaskPool::NowUs() - begin) / 1000.0,
                       blocking ? "BLOCKING" : "NON_BLOCKING");
    return true;
}

void Task::onRemoteProcedureDone(const CRPCClient::_sRPCUserRequestCmd* request,
                                 eCIspCmdBackChannelGenericRemoteProcedureExeStatus status) {
    if (!request) return;
    const rpc_runs::cHeld held;  // the task cannot go while its answer is delivered
    auto* t = static_cast<Task*>(rpc_runs::Take(static_cast<uint32_t>(request->reserved2 >> 32), held));
    if (!t) return;  // a run given up on
    // The status is stored before the signal, so whoever wakes up sees it. A request that was
    // never sent is recorded as ERROR_OTHERS. State and buffers are left to handleSignal().
    t->recordStatus(status == kStatusNotSent ? 5 : status);
    ruzPooledSemaphoreSignal(t->mDoneSignal);
}

void Task::onBlockingDone(const CRPCClient::_sRPCUserRequestCmd* request,
                          eCIspCmdBackChannelGenericRemoteProcedureExeStatus status) {
    if (!request) return;
    const rpc_runs::cHeld held;
    auto* t = static_cast<Task*>(rpc_runs::Take(static_cast<uint32_t>(request->reserved2 >> 32), held));
    if (!t) return;
    t->recordStatus(status == kStatusNotSent ? 5 : status);
    // Wakes the thread waiting in runRemote(), which finishes the task itself; handleSignal()
    // plays no part in blocking runs.
    ruzPooledSemaphoreSignal(t->mWaitSemaphore);
}

// Finishes a non-blocking run. False means the signal was not for this task, and ok and released
// are then left as they were. On true, ok tells whether the output can be used and released
// whether the update buffer has already gone back.
bool Task::handleSignal(volatile unsigned long* signal, bool& ok, bool& released) {
    if (!signal || signal != mDoneSignal || mState != RUNNING) return false;
    // A failed run discards the shared client. Unless the host was torn down a new one is looked
    // up at once, though getRPC() may refuse because of its interval.
    if (mFailed && mPool) {
        if (mTornDown) mPool->mEnabled = 0;
        mPool->dropRPC();
        if (!mTornDown) mPool->getRPC(false);
    }
    if (mRequest.procedure < 14 || mRequest.procedure > 17) return false;
    if (mPool && mPool->logging & 2)
        CLogger::Print("PDAF:CH%d %-10s #%08lld (DONE, status=%s)\n", static_cast<int>(mChannel), "SIGRECV",
                       static_cast<long long>(mFrame), mStatus);
    releaseBuffers();
    mStateTimes[DONE] = TaskPool::NowUs();
    mState = DONE;
    // An abort requested during the run could only be noted then. Now that the task is DONE,
    // abort() can carry it out, and a good result is discarded along with it.
    if (mAbortPending || mFailed) {
        ok = false;
        abort(released);
    } else {
        if (uint8_t* u = getUpdate(true)) ZIV_dcache_invalidate(u + update::kContext + ctx::kOutput, out::kBytes);
        ok = true;
        released = false;
    }
    return true;
}

// Stamps and sets the state without checking the transition or releasing anything.
void Task::setState(State s) {
    if (s > FINALIZED) return;
    mStateTimes[s] = TaskPool::NowUs();
    mState = s;
    if (s == FINALIZED && mPool && mPool->logging & 2) finalizeLog();
}

void Task::finalizeLog() const {
    const uint8_t* u = getUpdate(true);
    if (!u) return;
    auto i32 = [&](uint32_t at) { return camera_bytes::Arg<int32_t>(u, at); };
    CLogger::Print("PDAF:CH%d %-10s #%08lld [RECT %04d x %04d @ (%04d, %04d)] [TILES %02d x %02d, %04d x %04d px]\n",
                   static_cast<int>(mChannel), "UPDATE", static_cast<long long>(mFrame), i32(update::kSensorRect + 8),
                   i32(update::kSensorRect + 12), i32(update::kSensorRect), i32(update::kSensorRect + 4),
                   i32(update::kTiles + 8), i32(update::kTiles + 12), i32(update::kTileSize),
                   i32(update::kTileSize + 4));
    const uint64_t t2 = mStateTimes[RUNNING], t3 = mStateTimes[DONE], t4 = mStateTimes[FINALIZED];
    const char* fmt = "PDAF:               [%-13s] %6.1f ms (%+7.1f ms)\n";
    const char* pending = "PDAF:               [%-13s] <pending>\n";
    CLogger::Print(fmt, "RUNNING", 0.0, 0.0);
    auto ms = [](uint64_t a, uint64_t b) { return (static_cast<double>(a) - static_cast<double>(b)) / 1000.0; };
    // A time earlier than RUNNING is left over from a previous use of the task, so the step is
    // shown as pending. RUNNING at 5000 and DONE at 12000 microseconds print 7.0 ms.
    if (t3 < t2) CLogger::Print(pending, "DONE");
    else CLogger::Print(fmt, "DONE", ms(t3, t2), ms(t3, t2));
    if (t4 < t2) CLogger::Print(pending, "FINALIZED");
    else CLogger::Print(fmt, "FINALIZED", ms(t4, t2), ms(t4, t3));
}

// Clears each pointer after its release, so calling it again, as deinit() does for every task,
// releases nothing twice.
void Task::releaseBuffers() {
    for (uint32_t i = 0; i < kInputs; ++i) {
        if (!mInputs[i]) continue;
        if (mPool && mPool->logging & 2)
            CLogger::Print("PDAF:CH%d %-10s #%08lld (id: %zu, %p)\n", static_cast<int>(mChannel), "BUFRELEASE",
                           static_cast<long long>(mFrame), static_cast<size_t>(i),
                           static_cast<void*>(planeOf(mInputs[i])));
        mInputs[i]->Release(false, false);
        mInputs[i] = nullptr;
    }
}

// Gives the update back if the task is not running. In the RUNNING state the host may still be
// writing to it, so the request is only noted in mAbortPending and handleSignal() completes it.
void Task::abort(bool& released) {
    switch (mState) {
        case DONE:
        case FINALIZED:
            log("ABORT");
            mChannel = UINT32_MAX;
            mFrame = UINT64_MAX;
            if (mUpdate) mUpdate->Release(false, false);
            mUpdate = nullptr;
            mStateTimes[IDLE] = TaskPool::NowUs();
            mState = IDLE;
            released = true;
            break;
        case IDLE:
            log("ABORT");
            released = true;
            break;
        case RUNNING: released = false; break;
        default: break;
    }
    mAbortPending = !released;
}

// Unlike abort(), this returns the task to IDLE whatever its state and leaves the input buffers
// alone, so it fits only tasks with no run in progress.
void Task::reset() {
    log("RESET");
    mChannel = UINT32_MAX;
    mFrame = UINT64_MAX;
    if (mUpdate) mUpdate->Release(false, false);
    mUpdate = nullptr;
    mStateTimes[IDLE] = TaskPool::NowUs();
    mState = IDLE;
}

// Ends the task even during a run: it waits a limited time for the host and then gives the run up.
// It blocks the caller for up to kKillWaitUs.
void Task::kill() {
    log("KILL");
    if (mState == RUNNING) {
        log("WAIT");
        // A task without a done signal can't be waited for and is treated like one that timed out.
        const bool signalled =
            mDoneSignal && ZIV_semaphore_wait_timeout(ruzSemaphore(mDoneSignal), kKillWaitUs) == ZIV_ST_OK;
        if (!signalled) {
            rpc_runs::Forget(this);  // the host may still answer: that answer is ignored
            CLogger::Print("PDAF:CH%d %-10s #%08lld (no completion in 1 s, update discarded)\n",
                           static_cast<int>(mChannel), "KILL", static_cast<long long>(mFrame));
        } else {
            log("SIGRECV");
        }
        releaseBuffers();
        // Moving to DONE first lets abort() release the update; in the RUNNING state it would only
        // mark the abort as pending.
        mStateTimes[DONE] = TaskPool::NowUs();
        mState = DONE;
    }
    bool released = false;
    abort(released);
}

// Withdraws any outstanding token, so a late answer can't reach a destroyed task.
Task::~Task() { rpc_runs::Forget(this); }

// ---- TaskPool

TaskPool::TaskPool(unsigned long taskCount, Protocol p)
    : protocol(p), mTaskCount(taskCount < kMaxTasks ? taskCount : kMaxTasks) {}

TaskPool::~TaskPool() {
    if (mInitialised) deinit();
}

// Only a boot argument that is read successfully and is not zero turns support off. A missing
// environment or a failed read counts as supported.
bool TaskPool::isSupported() {
    uint32_t word = 0;
    return !CEnvironment::instance || CEnvironment::instance->BootArg(kUnsupportedBootArg, &word) != 0 || word == 0;
}

// Uses the same block size and alignment as initWith(), which rejects memory smaller than this
// result. The two must change together.
unsigned long TaskPool::PoolBytes(unsigned long count) {
    const unsigned long size = update::kBytes, alignment = 64;
    return CBufferPoolStatic::PoolSizeGet(count < kMaxTasks ? count : kMaxTasks, 1, &size, &alignment);
}

// The count can lower the number of tasks but not raise it. If no shared memory is available the
// tasks are still bound, but there is no update pool and getTask() returns null.
void TaskPool::init(CObject* owner, unsigned long count, volatile unsigned long** signals) {
    if (count < mTaskCount) mTaskCount = count;
    void* memory = nullptr;
    const unsigned long bytes = PoolBytes(mTaskCount);
    if (isSupported() && CSharedMemory::instance) {
        memory = CSharedMemory::instance->Malloc(bytes, kTagPdaf, owner, nullptr, 0, "taskmanager", 143);
        if (!memory) CLogger::Print("ERR: PDAF: no host-shared memory for %lu updates\n", mTaskCount);
    }
    initWith(owner, count, signals, memory, memory ? bytes : 0);
    // Set after initWith(), which clears the flag for memory that belongs to its caller.
    mOwnsMemory = memory != nullptr;
}

void TaskPool::initWith(CObject* owner, unsigned long count, volatile unsigned long** signals, void* memory,
                        unsigned long bytes) {
    if (count < mTaskCount) mTaskCount = count;
    mOwnsMemory = false;
    // An existing pool is kept on a second call.
    if (isSupported() && !mUpdatePool && memory && bytes >= PoolBytes(mTaskCount)) {
        const unsigned long size = update::kBytes, alignment = 64, stride = 0;
        mUpdateMemory = memory;
        mUpdatePool =
            new CBufferPoolStatic("PDAFUpdatePool", owner, memory, bytes, mTaskCount, 1, &size, &alignment, &stride);
    }
    // A task bound without a signal never matches in handleSignal(), which rejects null.
    for (unsigned long i = 0; i < mTaskCount; ++i) mTasks[i].bind(this, signals ? signals[i] : nullptr);
    mInitialised = 1;
}

void TaskPool::deinit() {
    // The order matters: updates go back before their pool is deleted, and the pool is deleted
    // before the memory under it is freed.
    for (Task& t : mTasks) {
        if (t.mUpdate) t.mUpdate->Release(false, false);
        t.mUpdate = nullptr;
        t.releaseBuffers();
        t.unbind();
    }
    dropRPC();
    engineImpl = 0;
    mTaskCount = 0;
    logging = 0;
    protocol = LOCAL;
    mInitialised = 0;
    delete mUpdatePool;
    mUpdatePool = nullptr;
    if (mOwnsMemory && mUpdateMemory && CSharedMemory::instance) CSharedMemory::instance->Free(mUpdateMemory);
    mUpdateMemory = nullptr;
    mOwnsMemory = false;
}

CRPCClient* TaskPool::getRPC(bool refresh) {
    if (refresh) dropRPC();
    else if (mRpc) return mRpc;
    const uint64_t now = NowMs();
    // Lookups are spaced by kLookupIntervalMs, so a missing host does not cost a search for every
    // frame; until then callers get null and run locally. A stamp later than now, after the clock
    // stepped back, does not block the lookup.
    if (mRpcLookupMs != 0 && mRpcLookupMs <= now && now - mRpcLookupMs <= kLookupIntervalMs) return nullptr;
    mRpcLookupMs = now ? now : 1;  // 0 means never looked
    CRPCClient* c = CRPCClient::instance;
    // Every bit of the mask has to be present; a client with only some of them is not kept.
    if (!c || (c->Enabled() & kCapabilityMask) != kCapabilityMask) return nullptr;
    mRpc = c;
    return c;
}

// The task owns the buffer's reference until abort(), reset() or deinit() releases it. Null means
// the pool is disabled or has no buffer or idle task left.
Task* TaskPool::getTask(unsigned channel, unsigned long long frame) {
    if (!mEnabled || !mUpdatePool) return nullptr;
    CBuffer* b = mUpdatePool->Get(0);
    if (!b) return nullptr;
    for (unsigned long i = 0; i < mTaskCount; ++i) {
        Task& t = mTasks[i];
        // IDLE alone is not enough, since setState() can set it while an update is still attached,
        // and that buffer would be lost.
        if (t.mState != Task::IDLE || t.mUpdate) continue;
        t.mChannel = channel;
        t.mFrame = frame;
        t.mUpdate = b;
        t.mAbortPending = 0;
        return &t;
    }
    // No task was free, so the buffer taken above goes back.
    b->Release(false, false);
    return nullptr;
}

}  // namespace PixelEngine
}  // namespace PDAF
