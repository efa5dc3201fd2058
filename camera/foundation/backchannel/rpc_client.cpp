// The back channel's task owns "IO_T2H": it takes one command or request
// at a time from input 0, builds its message in the 'RPCC' or 'MISC'
// block, sends it and waits for the host's answer in place before taking
// the next. Trace records are gathered by their producers into two
// 64-record buffers; a full buffer, or the flush interval after the last
// record, queues its batch.
#include "camera/foundation/backchannel/rpc_client.h"

#include <string.h>

#include "camera/foundation/backchannel/rpc_answers.h"
#include "camera/foundation/backchannel/rpc_wire.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/device_assert.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/cache.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"
#include "ziv/trace.h"

// Set by the first client whose task started. Later clients leave it alone, and only the one it
// names clears it.
CRPCClient* CRPCClient::instance;

using namespace rpc_wire;

namespace {

constexpr uint32_t kTagRpcc = 0x52504343u, kTagMisc = 0x4D495343u;
constexpr int64_t kAnswerWaitUs = 500000000;  // 500 s
constexpr int kPipeDepths[2] = {64, 10};
// A status made up on this side. It is nonzero, so a lost or refused request cannot pass for the
// host's success value 0.
constexpr uint32_t kNotAnswered = 0xFFFFFFFFu;
// Classes whose records a mask bit takes whatever their kind.
constexpr struct { uint32_t cls, bit; } kTraceClassBits[] = {{9, 28}, {6, 6}};
constexpr uint32_t kTracePointClass = 8, kTracePointKind = 8;

// A trace point's record: the event, the calling thread and its two values.
void postTracePoint(void* client, uint32_t event, uint32_t a, uint32_t b) {
    static_cast<CRPCClient*>(client)->TracePost2Host(kTracePointClass, kTracePointKind, event,
                                                     static_cast<uint32_t>(ZIV_thread_get_current_id()), a, b);
}

// A command record on input 0: the valid flag first (the power state in
// byte 1), then up to three words.
struct sCmdRecord {
    // A zero here makes CmdProcessor drop the record without acting on it.
    uint8_t valid;
    uint8_t state;
    uint8_t reserved[2];
    uint32_t a, b, c;
};

// A property command: the caller's value and the semaphore it waits on.
struct sPropertyRecord {
    // The common record comes first, so that CmdProcessor can read the start of any payload as an
    // sCmdRecord before it knows the type.
    sCmdRecord record;
    // Points at a variable of the waiting caller, so it may be written only before `done` is
    // signalled.
    uint32_t* value;
    volatile unsigned long* done;
};

void give(volatile unsigned long* s) { ZIV_semaphore_signal(ruzSemaphore(s)); }
// Takes away signals left over from an earlier exchange, which would otherwise end the next wait
// before its answer came.
void clear(volatile unsigned long* s) {
    while (ZIV_semaphore_try(ruzSemaphore(s)) == ZIV_ST_OK) {}
}

// The flag accumulates: it starts true in the caller, and a single address above 32 bits turns it
// false for the whole set of descriptors.
uint32_t address32(const void* p, bool* fits) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    *fits = *fits && a <= 0xFFFFFFFFu;
    return static_cast<uint32_t>(a);
}

}  // namespace

struct CRPCClient::sTraceBuffer {
    // Runs from 0 to kRpcTraceRecords, and is also the index of the next free record. Guarded by
    // mTraceLock.
    uint32_t count;
    uint8_t records[kRpcTraceRecords * kRpcTraceRecordBytes];
};

// ---- construction

CRPCClient::CRPCClient(const char* name, CObject* parent, int priority, CChannelManager* t2h, unsigned long t2hIndex,
                       int queue)
    : CFilter(name, parent, priority, 2, 0, 0), mT2hManager(t2h), mT2hIndex(t2hIndex) {
    // The argument `queue` serves as the debug level.
    DbgLevelSet(queue);
    ruzMutexInit(&mFileLock);
    if (CSharedMemory* shm = CSharedMemory::instance)
        mRequestBlock =
            static_cast<uint8_t*>(shm->Malloc(kRequestBlockBytes, kTagRpcc, this, nullptr, 0, __FILE_NAME__, __LINE__));
    DEVICE_ASSERT_TEXT(mRequestBlock, "pRpcOrig");
    mReplySem = ruzPooledSemaphoreTake();
    mFileSem = ruzPooledSemaphoreTake();
    mFlushTimer.callback = &flushTimerFired;
    mFlushTimer.argument = this;
    mFlushSem = ruzPooledSemaphoreTake();
    ruzMutexInit(&mTraceLock);
    mTrace = static_cast<sTraceBuffer*>(_ruzCalloc(2, sizeof(sTraceBuffer)));
    if (CSharedMemory* shm = CSharedMemory::instance)
        mTraceBlock =
            static_cast<uint8_t*>(shm->Malloc(kTraceBlockBytes, kTagMisc, this, nullptr, 0, __FILE_NAME__, __LINE__));
    // The channel signals mReplySem through answerSignal when an answer arrives. Without a manager
    // mT2h gets no registration here, and an exchange without a channel fails at once.
    if (mT2hManager)
        mT2h = mT2hManager->RegisterByIndex(static_cast<uint32_t>(mT2hIndex), &answerSignal,
                                            const_cast<unsigned long*>(mReplySem));
    // Acquire stands last in the chain, so the signal is taken only when everything else is there.
    // That is why just the failed Spawn below has to return it. Leaving early keeps mReady false,
    // and queueing then refuses work.
    if (!mReplySem || !mFileSem || !mFlushSem || !mTrace || !mTraceBlock || !CSignalPool::instance ||
        !CSignalPool::instance->Acquire()) {
        RUZ_ERR(__FILE_NAME__, "%s: resources missing, back channel not up", Name());
        return;
    }
    // The answer semaphore stays out of the task's wait list: the exchange
    // waits on it itself, also from Suspend on another task.
    volatile unsigned long* extras[] = {mFlushSem};
    if (Spawn(kStackWords, 1, extras, true) != 0) {
        CSignalPool::instance->Return();
        return;
    }
    // From here on the destructor has to stop the task, and leaves the flush semaphore for the
    // task to give back.
    mFlushSemOwnedByTask = true;
    Setup();
    Start();
    for (int i = 0; i < 2; ++i) {
        mPipes[i] = new CPipe("CRPCClientPipe", this, kPipeDepths[i]);
        if (mPipes[i]) BindInput(static_cast<unsigned long>(i), mPipes[i]);
    }
    // No state has been confirmed by the host yet; a property read returns this as 0xFFFFFFFF.
    mPowerState = -1;
    // Opens the gate for callers only after both pipes exist and are bound, since queueCommand
    // uses the first pipe without a test of its own.
    mReady = mPipes[0] && mPipes[1];
    if (!instance) {
        instance = this;
        IspTracePointSinkSet(&postTracePoint, this);
    }
}

CRPCClient::~CRPCClient() {
    // Teardown starts by withdrawing the instance and the trace sink, so that nobody finds this
    // client through them any more. Then the task stops, and only after that are the things it
    // uses taken down.
    if (instance == this) {
        instance = nullptr;
        IspTracePointSinkSet(nullptr, nullptr);
    }
    mReady = false;
    if (mFlushSemOwnedByTask) {
        Stop();
        for (int i = 0; i < 2; ++i)
            if (mPipes[i]) BindInput(static_cast<unsigned long>(i), nullptr);
    }
    // The timer's callback signals mFlushSem, so it has to be cancelled before the semaphore goes
    // back to the pool.
    flushTimerStop();
    for (CPipe*& p : mPipes) {
        if (!p) continue;
        p->Drain(nullptr, nullptr);
        delete p;
        p = nullptr;
    }
    // Unregistering comes before the reply semaphore is given back, because the channel signals
    // that semaphore for each answer.
    if (mT2hManager && mT2h) mT2hManager->Unregister(mT2h);
    if (CSharedMemory* shm = CSharedMemory::instance) {
        if (mRequestBlock) shm->Free(mRequestBlock);
        if (mTraceBlock) shm->Free(mTraceBlock);
    }
    ruzPooledSemaphoreGive(mReplySem);
    ruzPooledSemaphoreGive(mFileSem);
    // A task that ran gives its extra semaphore back itself.
    if (!mFlushSemOwnedByTask) ruzPooledSemaphoreGive(mFlushSem);
    _ruzFree(mTrace);
}

void CRPCClient::Info() const { CIOObject::Info(); }

void CRPCClient::answerSignal(void* semaphore) { give(static_cast<volatile unsigned long*>(semaphore)); }

// ---- the channel exchange

// The host's answer length is bounded by the room the message was sent
// with: its block, never the bytes after it.
int CRPCClient::PostCmdSynchronous(void* message, uint32_t length, uint32_t& replyLength) {
    if (!mT2h) return -1;
    // On entry replyLength is the room the host may fill; on success it becomes the number of
    // bytes to take from the answer.
    const uint32_t room = replyLength;
    // The larger of the two lengths is written back, for two reasons. The host must see the
    // message in memory, and a dirty cache line over the reply area could later be written over
    // the host's answer.
    ZIV_cache_clean(message, room > length ? room : length);
    clear(mReplySem);
    if (mUnanswered) dropLateAnswers();
    if (IOProcessorChannelSend(mT2h, reinterpret_cast<uintptr_t>(message), length, room) != 0) return -1;
    // The outcome of the wait is not looked at. Whether an answer can be taken from the channel
    // decides below.
    ZIV_semaphore_wait_timeout(ruzSemaphore(mReplySem), kAnswerWaitUs);
    // Late answers may have arrived during the wait, and they stand in front of this message's
    // own. With one outstanding and both in the ring, the first is dropped and the next receive
    // gets ours. If the count is still above zero, ours cannot have come either.
    if (mUnanswered) dropLateAnswers();
    uint64_t at = 0;
    uint32_t answered = 0, argument = 0;
    if (mUnanswered || IOProcessorChannelReceive(mT2h, &at, &answered, &argument) != 0) {
        // Not answered in time: its answer, should it come, is not the next one's.
        ++mUnanswered;
        CLogger::Print("%s: no host answer within %lld s\n", Name(), static_cast<long long>(kAnswerWaitUs / 1000000));
        replyLength = 0;
        return -1;
    }
    // One message is in flight: an answer naming another is none of ours.
    if (at != reinterpret_cast<uintptr_t>(message)) {
        CLogger::Print("%s: host answer names 0x%llx, not the message at %p\n", Name(),
                       static_cast<unsigned long long>(at), message);
        replyLength = 0;
        return -1;
    }
    if (answered > room)
        CLogger::Print("%s: host answer of %u bytes for a %u-byte message, %u taken\n", Name(), answered, room, room);
    // Cut to the room before it is used, so that the invalidation below stays within the message's
    // own memory.
    answered = RpcAnswerBound(answered, room);
    replyLength = answered;
    // Drops the cached copy of the message so that the caller reads what the host wrote in its
    // place.
    if (answered) ZIV_dcache_invalidate(message, answered);
    return 0;
}

// The ring answers in the order messages went out: a late answer (often
// naming the same block as the message now in flight) comes before the
// answer of any later message and would pass for it.
void CRPCClient::dropLateAnswers() {
    uint64_t at = 0;
    uint32_t answered = 0, argument = 0;
    while (mUnanswered && IOProcessorChannelReceive(mT2h, &at, &answered, &argument) == 0) --mUnanswered;
}

int CRPCClient::sendMessage(uint8_t* message, uint32_t length) {
    // The room equals the message's own length, and the answer overwrites the message. Callers
    // read their results from the same block and do not learn how many bytes came back.
    uint32_t reply = length;
    return PostCmdSynchronous(message, length, reply);
}

// ---- queueing work for the task

int CRPCClient::queueCommand(eCmd type, const void* record, size_t length, int timeout) {
    if (!mReady) return -1;
    ruzMsg msg;
    if (!msg.SetCmd(static_cast<uint32_t>(mCmdSequence++), static_cast<int32_t>(type), length, record)) return -1;
    return mPipes[0]->Post(&msg, timeout);
}

// Reports a full or closed pipe as 1 and does not try again, so a notification can be lost without
// holding up its sender.
int CRPCClient::notify(eCmd type, const void* record, size_t length, const char* what) {
    if (queueCommand(type, record, length, 0) == 0) return 0;
    if (DbgLevel() >= kDbgLevelWarning) CLogger::Print("%s: %s dropped\n", Name(), what);
    return 1;
}

int CRPCClient::ControllerNotification(uint32_t identifier, uint32_t channel) {
    if (!mEnable) return 0;
    // The channel goes first in the record although it is the second parameter; CmdProcessor swaps
    // the two back when it calls controllerNotification.
    const sCmdRecord r{1, 0, {}, channel, identifier, 0};
    return notify(eCmdControllerNotification, &r, sizeof r, "Controller notification");
}

int CRPCClient::ErrorNotification(uint32_t code, uint32_t value, uint32_t channel) {
    if (!mEnable) return 0;
    const sCmdRecord r{1, 0, {}, channel, code, value};
    return notify(eCmdErrorNotification, &r, sizeof r, "Error notification");
}

// Returning 0 means queued, not granted. The host's answer is handled later on the task and
// reaches the caller only through the configurator's stream record.
int CRPCClient::MCacheRequest(uint32_t stream, uint32_t size) {
    if (!mEnable) return 0;
    const sCmdRecord r{1, 0, {}, stream, size, 0};
    return queueCommand(eCmdMCacheRequest, &r, sizeof r, -1);
}

int CRPCClient::MCacheUpdate(uint32_t stream, uint32_t size) {
    if (!mEnable) return 0;
    const sCmdRecord r{1, 0, {}, stream, size, 0};
    return queueCommand(eCmdMCacheUpdate, &r, sizeof r, -1);
}

int CRPCClient::MCacheRelease(uint32_t stream) {
    if (!mEnable) return 0;
    const sCmdRecord r{1, 0, {}, stream, 0, 0};
    return queueCommand(eCmdMCacheRelease, &r, sizeof r, -1);
}

// The record is copied into the message, but the memory its descriptors name is not and must live
// until the host has answered. The synchronous form must not be called on the client's own task,
// which is the one that signals the semaphore.
int CRPCClient::SendUserRequest(const _sRPCUserRequestCmd* request) {
    if (!request || !mReady) return -1;
    if (request->count > kRpcMaxDescriptors) {
        CLogger::Print("%s: user request with %u descriptors (at most %u) refused\n", Name(), request->count,
                       kRpcMaxDescriptors);
        return -1;
    }
    const bool sync = !request->async;
    if (sync && !request->semaphore) return -1;
    // Has to happen before the post: the task may finish the request at once, and clearing
    // afterwards could swallow its signal.
    if (sync) clear(request->semaphore);
    ruzMsg msg;
    if (!msg.SetData(static_cast<uint32_t>(mRequestSequence++), sizeof *request, request)) return -1;
    if (mPipes[0]->Post(&msg, -1) != 0) return -1;
    // Ends when the task has finished with the request, also if the host never answered. The
    // status goes only to a callback, so synchronous callers must look for the outcome in their
    // own memory.
    if (sync) ZIV_semaphore_wait(ruzSemaphore(request->semaphore));
    return 0;
}

// Takes synchronous requests only. After a timeout the request is still queued or under way and
// will signal later, so the semaphore and the described memory must outlive the failed call.
int CRPCClient::SendUserRequest(const _sRPCUserRequestCmd* request, int64_t timeoutUs) {
    if (!request || !mReady || request->async || !request->semaphore || request->count > kRpcMaxDescriptors) return -1;
    clear(request->semaphore);
    ruzMsg msg;
    if (!msg.SetData(static_cast<uint32_t>(mRequestSequence++), sizeof *request, request)) return -1;
    if (mPipes[0]->Post(&msg, -1) != 0) return -1;
    return ZIV_semaphore_wait_timeout(ruzSemaphore(request->semaphore), timeoutUs) == ZIV_ST_OK ? 0 : -1;
}

void CRPCClient::SendRegisterBankUpdate(void*, uint32_t, void*) {}

// ---- the task

void CRPCClient::DataProcessor(unsigned long input, unsigned long length, void* data) {
    // Only input 0 carries requests, and a message shorter than a full record is dropped before it
    // is copied.
    if (input != 0 || length < sizeof(_sRPCUserRequestCmd)) return;
    _sRPCUserRequestCmd request;
    memcpy(&request, data, sizeof request);
    userRequest(request);
}

void CRPCClient::userRequest(const _sRPCUserRequestCmd& r) {
    // Each kind of message has its own place in the request block. The task builds one, sends it
    // and reads the answer there before it takes the next command.
    uint8_t* m = mRequestBlock + kRequestRpcAt;
    memset(m, 0, kRpcMessageBytes);
    put16(m + kIdAt, kIdRemoteProcedure);
    put32(m + kRpcOneAt, 1);
    put32(m + kRpcProcedureAt, r.procedure);
    const uint32_t n = r.count < kRpcMaxDescriptors ? r.count : kRpcMaxDescriptors;
    put32(m + kRpcCountAt, n);
    // Each descriptor takes an address followed eight bytes later by its length.
    for (uint32_t i = 0; i < n; ++i) {
        put64(m + kRpcDescAt + kRpcDescBytes * i, r.descriptors[i].address);
        put64(m + kRpcDescAt + kRpcDescBytes * i + 8, r.descriptors[i].length);
    }
    const bool answered = sendMessage(m, kRpcMessageBytes) == 0;
    // The host writes the status into the message itself, so the field means something only if an
    // answer was received.
    const uint32_t status = answered ? get32(m + kRpcStatusAt) : kNotAnswered;
    if (r.async) {
        // The callback gets the task's local copy of the request. The pointer is good only during
        // the call, while the context inside it belongs to the sender.
        if (r.callback) r.callback(&r, status);
    } else {
        give(r.semaphore);
    }
}

int CRPCClient::CmdProcessor(unsigned long type, unsigned long length, unsigned long, void* payload) {
    sCmdRecord r = {};
    // A short payload leaves the remaining fields zero. An empty one therefore has valid at 0 and
    // is ignored below.
    memcpy(&r, payload, length < sizeof r ? length : sizeof r);
    // Properties are handled ahead of the valid check because a caller is blocked on `done` and
    // has to be woken.
    if (type == eCmdPropertyWrite || type == eCmdPropertyRead) {
        if (length < sizeof(sPropertyRecord)) return -1;
        sPropertyRecord p;
        memcpy(&p, payload, sizeof p);
        const int result =
            property(type == eCmdPropertyWrite || p.record.a == ePropFlushInterval, p.record.a, &p.record.b);
        *p.value = p.record.b;
        // Comes after the value is stored: once signalled, the caller may return, and the variable
        // behind p.value may be gone.
        give(p.done);
        return result;
    }
    if (type > eCmdControllerNotification) return -1;
    if (!r.valid) return 0;
    switch (type) {
        case eCmdPowerControl: powerControl(r.state & 1); break;
        case eCmdErrorNotification: errorNotification(r.a, r.b, r.c); break;
        case eCmdTracePost: tracePost(r.a); break;
        case eCmdMCacheRequest:
        case eCmdMCacheUpdate:
        case eCmdMCacheRelease: mcache(static_cast<eCmd>(type), r.a, r.b); break;
        case eCmdControllerNotification: controllerNotification(r.b, r.a); break;
        default: return -1;
    }
    return 0;
}

int CRPCClient::SignalProcessor(volatile unsigned long* sem) {
    if (sem != mFlushSem) return 0;
    {
        CScopedLock lock(&mTraceLock);
        mFlushArmed = false;
    }
    // The buffer is queued without switching to the other one. Producers may go on adding to it
    // until traceTake copies and empties it under the lock, and those records then travel in the
    // same batch.
    queueTracePost(mFilling);
    return 0;
}

// ---- messages

void CRPCClient::powerControl(uint32_t state) {
    uint8_t* m = mRequestBlock + kRequestPowerAt;
    memset(m, 0, kPowerBytes);
    put16(m + kIdAt, kIdPowerControl);
    m[kPowerStateAt] = static_cast<uint8_t>(state & 1);
    // The state is remembered only if the host answered; otherwise the last confirmed one stays.
    if (sendMessage(m, kPowerBytes) == 0) mPowerState = static_cast<int32_t>(state & 1);
}

void CRPCClient::errorNotification(uint32_t channel, uint32_t code, uint32_t value) {
    uint8_t* m = mRequestBlock + kRequestErrorAt;
    memset(m, 0, kErrorBytes);
    put16(m + kIdAt, kIdErrorNotification);
    put32(m + kChannelAt, channel);
    put32(m + kErrorCodeAt, code);
    put32(m + kErrorValueAt, value);
    sendMessage(m, kErrorBytes);
}

void CRPCClient::controllerNotification(uint32_t identifier, uint32_t channel) {
    // The identifier becomes the message's own id on the wire, so any value but these two would be
    // sent as some other kind of message.
    if (identifier != kIdFrameDoneTimeout && identifier != kIdFocusInitFailed) {
        CLogger::Print("%s: controller notification %#x is none of ours, not sent\n", Name(), identifier);
        return;
    }
    uint8_t* m = mRequestBlock + kRequestNotificationAt;
    memset(m, 0, kNotificationBytes);
    put16(m + kIdAt, static_cast<uint16_t>(identifier));
    put32(m + kChannelAt, channel);
    sendMessage(m, kNotificationBytes);
}

int CRPCClient::property(bool write, uint32_t key, uint32_t* value) {
    switch (key) {
        case ePropPowerState:
            if (write) powerControl(*value & 1);
            else *value = static_cast<uint32_t>(mPowerState.load());
            return 0;
        case ePropTraceMask:
            if (write) mTraceMask = *value;
            else *value = static_cast<uint32_t>(mTraceMask.load());
            return 0;
        case ePropFlushInterval:
            // A value above the limit is ignored, and the caller gets back the interval in force,
            // whether it changed or not.
            if (write && *value <= kMaxFlushIntervalMs) mFlushMs = *value;
            *value = mFlushMs;
            return 0;
        default: return -1;
    }
}

int CRPCClient::PropertyWrite(uint32_t key, uint32_t value) {
    // The task writes its result through the pointer it is given, so it gets a local copy.
    uint32_t v = value;
    return propertyCommand(eCmdPropertyWrite, key, &v);
}

int CRPCClient::PropertyRead(uint32_t key, uint32_t* value) {
    if (!value) return -1;
    return propertyCommand(eCmdPropertyRead, key, value);
}

// Queued on input 0 like every other command, with a semaphore of its
// own that the task signals once the value is stored (or read).
int CRPCClient::propertyCommand(eCmd type, uint32_t key, uint32_t* value) {
    if (!mReady) return -1;
    // Each call takes its own semaphore, so callers on different tasks cannot wake one another. As
    // the client's task signals it, waiting here on that same task would never end.
    volatile unsigned long* done = ruzPooledSemaphoreTake();
    if (!done) return -1;
    sPropertyRecord r{{1, 0, {}, key, *value, 0}, value, done};
    const int queued = queueCommand(type, &r, sizeof r, -1);
    // Waits only if the command was queued, as nobody would signal otherwise. The wait also keeps
    // `r.value` and `done` valid while the task uses them.
    if (queued == 0) ZIV_semaphore_wait(ruzSemaphore(done));
    ruzPooledSemaphoreGive(done);
    if (queued != 0) return -1;
    // The task's result does not travel back with the semaphore, so the key is judged here. An
    // unknown key still makes the round trip and then returns -1.
    return key == ePropPowerState || key == ePropTraceMask || key == ePropFlushInterval ? 0 : -1;
}

// ---- memory cache

void CRPCClient::mcache(eCmd type, uint32_t stream, uint32_t size) {
    const bool release = type == eCmdMCacheRelease;
    const uint32_t at = type == eCmdMCacheRequest  ? kRequestMCacheAt
                        : type == eCmdMCacheUpdate ? kRequestUpdateAt
                                                   : kRequestReleaseAt;
    const uint32_t bytes = release ? kReleaseBytes : kMCacheBytes;
    uint8_t* m = mRequestBlock + at;
    memset(m, 0, bytes);
    put16(m + kIdAt, type == eCmdMCacheRequest  ? kIdMCacheRequest
                     : type == eCmdMCacheUpdate ? kIdMCacheUpdate
                                                : kIdMCacheRelease);
    put32(m + kMCacheStreamAt, stream);
    // A release names only its stream; its shorter message has no size to fill in.
    if (!release) put32(m + kMCacheSizeAt, size);
    sendMessage(m, bytes);
    if (release) {
        // The stream number came from the caller unchecked, so it is tested before it selects a
        // record.
        if (stream >= eCIspMCacheStreams) return;
        CScopedLock lock(&mFileLock);
        if (CSystemConfigurator::instance) CSystemConfigurator::instance->MCacheStreamReset(stream);
        return;
    }
    mcacheAnswer(type, RpcMCacheAnswerRead(m, size));
}

void CRPCClient::mcacheAnswer(eCmd type, const sRpcMCacheAnswer& a) {
    const bool request = type == eCmdMCacheRequest;
    // A zero grant is logged and still goes on to the record, which is then cleared. A smaller
    // grant is accepted as it is: 0x1000 granted for 0x4000 asked draws a warning, and 0x1000
    // becomes the working size.
    if (a.granted == 0) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print(request ? "%s MCache Driver returned size ZERO, MCacheRequest failed!\n"
                                   : "%s MCache Driver returned size ZERO, MCacheUpdate failed!\n",
                           Name());
    } else if (a.granted < a.requested && DbgLevel() >= kDbgLevelWarning) {
        CLogger::Print(request ? "%s MCache Driver returned size 0x%x less than requested size 0x%x\n"
                               : "%s MCache Driver returned size 0x%x less than updated size 0x%x\n",
                       Name(), a.granted, a.requested);
    }
    if (!RpcMCacheAnswerCheck(Name(), a, request)) return;
    CScopedLock lock(&mFileLock);
    // The only configurator this firmware makes.
    auto* sc = static_cast<CSystemConfiguratorRidez*>(CSystemConfigurator::instance);
    if (sc) RpcMCacheRecordUpdate(sc->MCacheStreamRecord(a.stream), a, request);
}

// ---- trace records

void CRPCClient::flushTimerFired(void* self) { give(static_cast<CRPCClient*>(self)->mFlushSem); }

void CRPCClient::flushTimerStop() {
    if (mFlushArmed) ZIV_timer_cancel(&mFlushTimer);
    mFlushArmed = false;
}

// A record is taken when the mask has its kind's bit, or its class's.
bool CRPCClient::traceTaken(uint32_t cls, uint32_t kind) const {
    // Only the low five bits of the kind choose a mask bit, so kinds 8 and 40 both test bit 8.
    // Class 9 is also taken through bit 28 and class 6 through bit 6.
    const uint64_t mask = mTraceMask;
    if (mask >> (kind & 31) & 1) return true;
    for (const auto& c : kTraceClassBits)
        if (cls == c.cls && (mask >> c.bit & 1)) return true;
    return false;
}

// Runs on the producer's own task and only stores the record; sending is left to the client's
// task. Records that the mask does not take cost no lock.
void CRPCClient::TracePost2Host(uint32_t cls, uint32_t kind, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4) {
    if (!mEnable || !mReady || !traceTaken(cls, kind)) return;
    int full = -1;
    {
        CScopedLock lock(&mTraceLock);
        flushTimerStop();
        // The switch happens when a record finds the buffer full, not when the last slot is
        // filled. The 65th record goes into the other buffer, and the first 64 are queued then.
        if (mTrace[mFilling].count == kRpcTraceRecords) {
            full = static_cast<int>(mFilling);
            mFilling ^= 1;
        }
        sTraceBuffer& b = mTrace[mFilling];
        // The other buffer has not been emptied yet, so this record is dropped while those already
        // stored are kept.
        if (b.count == kRpcTraceRecords) {
            CLogger::Print("\33[31mBoth ping and pong trace buffer is full!\33[39m\n");
        } else {
            traceWrite(b.records + b.count * kRpcTraceRecordBytes, cls, kind, v1, v2, v3, v4);
            ++b.count;
        }
        // Records in the buffer being filled leave one interval after the
        // last, also right after a switch.
        mFlushArmed = true;
        // The interval is held in milliseconds and passed in microseconds, so 200 becomes 200000.
        // It is widened first, so the product cannot overflow 32 bits.
        ZIV_timer_call_after(&mFlushTimer, uint64_t{mFlushMs.load()} * 1000);
    }
    // Queued after the lock is released, so that other producers and the task's traceTake are not
    // held up by the pipe.
    if (full >= 0) queueTracePost(static_cast<uint32_t>(full));
}

void CRPCClient::traceWrite(uint8_t* r, uint32_t cls, uint32_t kind, uint32_t v1, uint32_t v2, uint32_t v3,
                            uint32_t v4) {
    memset(r, 0, kRpcTraceRecordBytes);
    put16(r + kRecordIdAt, kIdSignpost);
    // Class in the high byte, kind in the low one: a trace point with class 8 and kind 8 gives
    // 0x0808.
    put16(r + kRecordKindAt, static_cast<uint16_t>((cls & 0xFF) << 8 | (kind & 0xFF)));
    const uint32_t values[4] = {v1, v2, v3, v4};
    for (int i = 0; i < 4; ++i) put32(r + kRecordValuesAt + 4 * i, values[i]);
    put64(r + kRecordTimeCodeAt, IspTimeCodeGet());
    put64(r + kRecordTimeUsAt, ZIV_tracekit_get_time());
}

void CRPCClient::queueTracePost(uint32_t index) {
    // Only the buffer's index is queued. The records stay where they are until the task handles
    // the command.
    const sCmdRecord r{1, 0, {}, index, 0, 0};
    if (queueCommand(eCmdTracePost, &r, sizeof r, 0) != 0 && DbgLevel() >= kDbgLevelWarning)
        CLogger::Print("%s: KTrace lost\n", Name());
}

// Empties buffer `index` into the 'MISC' block; false when it was empty.
bool CRPCClient::traceTake(uint32_t index) {
    CScopedLock lock(&mTraceLock);
    sTraceBuffer& b = mTrace[index & 1];
    if (b.count == 0) return false;
    // The block is sent at its full length, so records of an earlier, larger batch must not remain
    // behind the new ones.
    memset(mTraceBlock, 0, kTraceBlockBytes);
    put16(mTraceBlock + kIdAt, kIdSignpostGroup);
    put32(mTraceBlock + kTraceCountAt, b.count);
    memcpy(mTraceBlock + kTraceRecordsAt, b.records, size_t{b.count} * kRpcTraceRecordBytes);
    // Emptied under the same lock as the copy: producers can fill the buffer again while the batch
    // is being sent, and no record is sent twice.
    b.count = 0;
    return true;
}

void CRPCClient::tracePost(uint32_t index) {
    // A buffer emptied in the meantime, by Suspend or by an earlier flush, sends nothing.
    if (traceTake(index)) sendMessage(mTraceBlock, kTraceBlockBytes);
}

// Sends the buffer being filled from the calling task instead of queueing it, so the batch has
// been answered or given up on return. With nothing gathered it returns 0 without an exchange.
int CRPCClient::Suspend() {
    if (!mReady) return 0;
    uint32_t filling;
    {
        CScopedLock lock(&mTraceLock);
        flushTimerStop();
        filling = mFilling;
    }
    return traceTake(filling) ? sendMessage(mTraceBlock, kTraceBlockBytes) : 0;
}

// ---- file requests

// The name into the block's field, zero-padded; a name that does not fit
// is refused before anything is copied.
bool CRPCClient::fileName(sRPCFileBlock* block, const char* name, uint32_t nameLength) {
    // A name may fill the field completely. It then has no terminator, and the length stored below
    // is what bounds it.
    if (!name || nameLength == 0 || nameLength > kRpcFileNameBytes) {
        CLogger::Print("RPCDaemon: file name of %u bytes (1-%u) refused\n", nameLength, kRpcFileNameBytes);
        return false;
    }
    memset(block, 0, sizeof *block);
    memcpy(block->name, name, nameLength);
    block->nameLength = nameLength;
    // Not answered until the host writes it: a lost answer is no success.
    block->result = kNotAnswered;
    return true;
}

uint32_t CRPCClient::fileRequest(uint32_t procedure, sRPCFileBlock* block, const void* data, uint32_t size,
                                 Completion callback, void* context) {
    _sRPCUserRequestCmd r = {};
    bool fits = true;
    r.async = callback ? 1 : 0;
    // All waited file requests share this one semaphore, so callers must hold mFileLock until the
    // request is done. A request with a callback needs none.
    r.semaphore = callback ? nullptr : mFileSem;
    r.procedure = procedure;
    // A query for file information has no data, so the parameter block is its only descriptor.
    r.count = data ? 2 : 1;
    r.descriptors[0] = {address32(block, &fits), kRpcFileBlockBytes};
    if (data) r.descriptors[1] = {address32(data, &fits), size};
    r.callback = callback;
    r.context = context;
    if (!fits) {
        CLogger::Print("%s: file request with memory above 4 GiB refused\n", Name());
        return kNotAnswered;
    }
    // The block and the data are written back before the request is queued, as the host reads them
    // from memory and not through this processor's cache.
    ZIV_cache_clean(block, kRpcFileBlockBytes);
    if (data) ZIV_cache_clean(data, size);
    if (SendUserRequest(&r) != 0) return kNotAnswered;
    if (callback) return 0;  // queued: the host's result reaches the callback
    ZIV_dcache_invalidate(block, kRpcFileBlockBytes);
    // Only a read has its data changed by the host. For a write the cached copy is still right.
    if (procedure == kRpcProcFileRead) ZIV_dcache_invalidate(data, size);
    // SendUserRequest also returns 0 when the host stayed silent. The block then still holds the
    // kNotAnswered that fileName put there.
    return block->result;
}

// A read or write from the request block's parameter block, waited for.
uint32_t CRPCClient::dataFile(uint32_t procedure, const char* name, uint32_t nameLength, const void* data,
                              uint32_t size, uint32_t word196, uint32_t word200) {
    // With the channel disabled the call returns 0 without a request, and the caller's memory
    // stays as it was.
    if (!mEnable) return 0;
    if (!data) return kNotAnswered;
    CScopedLock lock(&mFileLock);
    auto* block = reinterpret_cast<sRPCFileBlock*>(mRequestBlock + kRequestFileAt);
    if (!fileName(block, name, nameLength)) return kNotAnswered;
    block->word196 = word196;
    block->word200 = word200;
    return fileRequest(procedure, block, data, size, nullptr, nullptr);
}

uint32_t CRPCClient::FileRead(const char* name, uint32_t nameLength, void* data, uint32_t size, uint32_t argument) {
    // The two words change roles with the direction: a read passes its argument and then the size,
    // a write passes the size and then the append flag.
    return dataFile(kRpcProcFileRead, name, nameLength, data, size, argument, size);
}

uint32_t CRPCClient::FileWrite(const char* name, uint32_t nameLength, const void* data, uint32_t size,
                               uint32_t append) {
    return dataFile(kRpcProcFileWrite, name, nameLength, data, size, size, append);
}

// The block comes from the caller because the shared one is reused as soon as the lock is
// released. Block and data must stay alive until the callback; the name is copied into the block
// and may go at once.
uint32_t CRPCClient::AsyncFileWrite(const char* name, uint32_t nameLength, const void* data, uint32_t size,
                                    Completion callback, void* context, sRPCFileBlock* block, uint32_t append) {
    if (!mEnable) return kNotAnswered;  // not sent: no callback will come
    if (!data || !block || !callback) return kNotAnswered;
    CScopedLock lock(&mFileLock);
    if (!fileName(block, name, nameLength)) return kNotAnswered;
    block->word196 = size;
    block->word200 = append;
    return fileRequest(kRpcProcFileWrite, block, data, size, callback, context);
}

uint32_t CRPCClient::FileInfo(sRPCFileBlock* record) {
    if (!mEnable) return 0;
    if (!record) return kNotAnswered;
    CScopedLock lock(&mFileLock);
    auto* block = reinterpret_cast<sRPCFileBlock*>(mRequestBlock + kRequestFileAt);
    if (!fileName(block, record->name, record->nameLength)) return kNotAnswered;
    const uint32_t result = fileRequest(kRpcProcFileInfo, block, nullptr, 0, nullptr, nullptr);
    // Copied back whatever the outcome, so the record's own result shows kNotAnswered if no answer
    // came. The name has to be read from the record before this.
    memcpy(record, block, sizeof *record);
    return result;
}
