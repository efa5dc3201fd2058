/*
 * Takes frames one at a time through a state machine, which decides whether a queued input is
 * processed or dropped and when property writes take effect. BufferProcessor and CmdProcessor
 * queue what arrives and post an event; the machine's actions then take the entries out and call
 * the derived class's hooks. For a run on the host, Client has to find a client before SendRemote
 * sends the request. RemoteDone finds the filter again by token and signals mBlockingSem for a
 * waiting sender, or else mDoneSem, which SignalProcessor turns into kEvDone.
 */
#include "camera/algorithms/blurm/remote_frame_filter.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "camera/foundation/backchannel/rpc_runs.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/statemachine/fsm.h"
#include "ziv/semaphore.h"

namespace {

constexpr int kEventRing = 8, kFsmDebugLevel = kDbgLevelError;
// The ten pool entries equal both queues' depths together, 8 commands and 2 inputs, so a deeper
// queue needs a larger pool.
constexpr unsigned long kEntryCount = 10, kCommandDepth = 8, kInputDepth = 2;
// A property command's payload: a flag byte, 3 spare, the id, the value.
constexpr uint32_t kRecordBytes = 12, kIdAt = 4, kValueAt = 8;

using F = CRemoteFrameFilter;

constexpr sCFSMElem T(int event, int to, CFSMAction action = nullptr) {
    return ruzFsmTransition(event, nullptr, to, nullptr, action);
}

F* Of(void* self) { return static_cast<F*>(self); }

}  // namespace

const char* RemoteStatusName(uint32_t s) {
    static constexpr const char* kNames[] = {"OK",
                                             "TIMEOUT",
                                             "RUN_ERROR_NO_RESOURCE",
                                             "RUN_ERROR_PARAMETER",
                                             "RUN_ERROR_FILE_ACCESS",
                                             "RUN_ERROR_OTHERS",
                                             "RUN_ERROR_ISP_TEAR_DOWN"};
    return s < sizeof kNames / sizeof kNames[0] ? kNames[s] : "EXE_STATUS_UNKNOWN";
}

// The states carry no labels: GetLabel yields none.
const sCFSMElem CRemoteFrameFilter::kMachine[] = {
    ruzFsmHeader("FrameFilter"),
    ruzFsmState(kIdle, nullptr),
    T(kEvSetup, kStandby, &F::ActionNone),
    ruzFsmState(kStandby, nullptr, &F::EntryStandby),
    T(kEvSetup, kStandby),
    T(kEvStart, kReady, &F::ActionStart),
    T(kEvCmd, kStandby, &F::ActionCmd),
    T(kEvInput, kStandby, &F::ActionDrop),
    T(kEvTearDown, kIdle),
    ruzFsmState(kReady, nullptr, &F::EntryReady),
    T(kEvStop, kStandby),
    T(kEvCmd, kReady, &F::ActionCmd),
    T(kEvInput, kProcessing, &F::ActionProcess),
    ruzFsmState(kProcessing, nullptr),
    T(kEvStop, kStopping),
    T(kEvCmd, kProcessing),
    T(kEvInput, kProcessing, &F::ActionDrop),
    T(kEvDone, kReady, &F::ActionDone),
    ruzFsmState(kStopping, nullptr, &F::EntryStopping),
    T(kEvCmd, kStopping),
    T(kEvInput, kStopping, &F::ActionDrop),
    T(kEvDone, kStandby, &F::ActionDiscard),
    ruzFsmEnd(),
};

CRemoteFrameFilter::CRemoteFrameFilter(const char* name, CObject* parent, int priority, unsigned long channel,
                                       const char* source)
    : CFilter(name, parent, priority, 1, 1, 0), mChannel(channel), mSource(source) {
    // The pool comes first because both queues take their entries from it; the destructor deletes
    // it last.
    mEntries = new CPool(static_cast<int>(kEntryCount), sizeof(CMsgQueue::sEntry), 8);
    mCommands = new CMsgQueue(mEntries, this, kCommandDepth);
    mInputs = new CMsgQueue(mEntries, this, kInputDepth);
    char text[kObjectNameBytes];
    NameAppend(text, "FSM");
    if (CFSM::instance) mFsm = CFSM::instance->Create(kMachine, text, this, kIdle, kEventRing, 0, kFsmDebugLevel);
    mBlockingSem = ruzPooledSemaphoreTake();
    mDoneSem = ruzPooledSemaphoreTake();
    if (CSignalPool::instance) CSignalPool::instance->Acquire();
    PostEvent(kEvSetup);
}

CRemoteFrameFilter::~CRemoteFrameFilter() {
    // Forgotten first, so that a late answer no longer finds this filter once its semaphore, state
    // machine and queues go.
    rpc_runs::Forget(this);
    // The done semaphore stays with its pool's owner: the task, which ends
    // only after this body, still waits on it.
    ruzPooledSemaphoreGive(mBlockingSem);
    if (mFsm && CFSM::instance) CFSM::instance->Delete(mFsm);
    mFsm = nullptr;
    delete mInputs;
    delete mCommands;
    delete mEntries;
}

void CRemoteFrameFilter::SpawnTask(int cpu) {
    volatile unsigned long* sems[1] = {mDoneSem};
    const unsigned long n = mDoneSem ? 1 : 0;
    if (cpu < 0) Spawn(kStackWords, n, sems, true);
    else Spawn(kStackWords, n, sems, static_cast<CPU_IDX>(cpu));
}

void CRemoteFrameFilter::PostEvent(int event) {
    if (mFsm && CFSM::instance) CFSM::instance->PostCallback(mFsm, event, nullptr);
}

int CRemoteFrameFilter::State() const { return mFsm && CFSM::instance ? CFSM::instance->Get(mFsm) : kIdle; }

void CRemoteFrameFilter::LogError(const char* format, ...) const {
    // Formatted here and passed on through %s, so a percent sign in the result is not read as a
    // format again. Text past 159 characters is cut.
    char text[160];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    CLogger::Error("ERR: ", mSource, 0, "%s", text);
}

// ---- facades

int CRemoteFrameFilter::PropertyWrite(uint32_t id, uint32_t value, int timeout) {
    // A result of 0 does not mean that the value is in force: the write still waits in the queue
    // until the machine is in Standby or Ready.
    uint8_t record[kRecordBytes] = {1};
    memcpy(record + kIdAt, &id, 4);
    memcpy(record + kValueAt, &value, 4);
    sCIOObjectCmd cmd{};
    if (!cmd.msg.SetCmd(mSequence++, kOpPropertyWrite, sizeof record, record)) return -1;
    return Cmd(&cmd, timeout);
}

int CRemoteFrameFilter::PropertyRead(uint32_t id, uint32_t* out) {
    uint8_t record[kRecordBytes] = {1};
    memcpy(record + kIdAt, &id, 4);
    sCIOObjectCmd cmd{};
    if (!cmd.msg.SetCmd(mSequence++, kOpPropertyRead, sizeof record, record)) return -1;
    const int r = Cmd(&cmd, -1);
    // CmdProcessor clears the flag byte for an unknown id; the result is still 0 then, and *out
    // keeps its value.
    if (r == 0 && out && cmd.msg.CmdPayload()[0] == 1) memcpy(out, cmd.msg.CmdPayload() + kValueAt, 4);
    return r;
}

// ---- framework hooks

void CRemoteFrameFilter::SetupExecute() {
    PostEvent(kEvSetup);
    CIOObject::SetupExecute();
}

void CRemoteFrameFilter::TearDownExecute() {
    PostEvent(kEvTearDown);
    CIOObject::TearDownExecute();
}

void CRemoteFrameFilter::Started() {
    PostEvent(kEvStart);
    CIOObject::Started();
}

void CRemoteFrameFilter::Stopped() {
    PostEvent(kEvStop);
    CIOObject::Stopped();
}

void CRemoteFrameFilter::BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers,
                                         unsigned long extraLength, void* extra) {
    const unsigned long keep = extraLength < CMsgQueue::kExtraBytes ? extraLength : CMsgQueue::kExtraBytes;
    if (input == 0 && mInputs && mInputs->Put(0, count, buffers, keep, extra) == 0) {
        PostEvent(kEvInput);
        return;
    }
    // Inputs other than 0, and buffers the queue did not take, are left to the base class.
    CIOObject::BufferProcessor(input, count, buffers, extraLength, extra);
}

int CRemoteFrameFilter::CmdProcessor(unsigned long opcode, unsigned long length, unsigned long, void* payload) {
    auto* p = static_cast<uint8_t*>(payload);
    if (opcode != kOpPropertyWrite && opcode != kOpPropertyRead) {
        LogError("unexpected command with id = %zu\n", static_cast<size_t>(opcode));
        return -1;
    }
    if (!p || length < kRecordBytes) return -1;
    if (opcode == kOpPropertyRead) {
        // A read is answered at once, past the queue, so after a write during Processing it
        // returns the old value until that write is applied.
        uint32_t id, value = 0;
        memcpy(&id, p + kIdAt, 4);
        const bool known = Property(false, id, &value);
        p[0] = known ? 1 : 0;
        if (known) memcpy(p + kValueAt, &value, 4);
        return 0;
    }
    if (mCommands->Put(opcode, kRecordBytes, p, &F::CommandHandler) != 0)
        LogError("property command dropped: the queue is full\n");
    // Processing and Stopping have no action for this event: the command stays queued until Ready
    // or Standby is entered, so a queued write does not change a property under a running frame.
    PostEvent(kEvCmd);
    return 0;
}

int CRemoteFrameFilter::SignalProcessor(volatile unsigned long* sem) {
    // A blocking run's answer signals mBlockingSem instead, so it raises no kEvDone here.
    if (sem && sem == mDoneSem) PostEvent(kEvDone);
    return 0;
}

void CRemoteFrameFilter::CommandHandler(void* self, unsigned long, unsigned long length, const void* payload) {
    if (length < kRecordBytes) return;
    uint32_t id, value;
    memcpy(&id, static_cast<const uint8_t*>(payload) + kIdAt, 4);
    memcpy(&value, static_cast<const uint8_t*>(payload) + kValueAt, 4);
    Of(self)->Property(true, id, &value);
}

// ---- remote runs

CRPCClient* CRemoteFrameFilter::Client(uint32_t capabilityBit) {
    // The capability mask is checked only while no client is cached; SendRemote drops the client
    // after a failed send, which makes the next call check again. Bit 18 needs 0x40000 in the
    // mask.
    if (mClient) return mClient;
    CRPCClient* c = CRPCClient::instance;
    if (c && (c->Enabled() >> capabilityBit & 1)) mClient = c;
    return mClient;
}

// False means that no run is pending and the frame is still the caller's to handle. True means
// answered for a blocking run, but only sent for a non-blocking one.
bool CRemoteFrameFilter::SendRemote(CRPCClient::_sRPCUserRequestCmd* request, bool blocking) {
    if (!mClient || (blocking && !mBlockingSem)) return false;
    const uint32_t token = rpc_runs::Enter(this);
    if (token == 0) {
        LogError("CH%zu no room for another remote run, run locally\n", static_cast<size_t>(mChannel));
        return false;
    }
    request->async = 1;  // the status comes through the callback either way
    request->callback = &F::RemoteDone;
    request->context = nullptr;
    // The token goes in the upper half and the blocking flag in bit 0: token 5, blocking, is
    // 0x500000001. The callback gets a token and no filter pointer, since the filter may be gone
    // when the host answers.
    request->reserved2 = uint64_t{token} << 32 | (blocking ? 1u : 0u);
    mBlockingWait = blocking;
    // Reset before sending, or it could overwrite the status of a fast answer.
    mStatus.store(kStatusOk);
    // Uses up signals left from earlier runs, or the wait below could return before this run's
    // answer.
    if (blocking)
        while (ZIV_semaphore_try(ruzSemaphore(mBlockingSem)) == ZIV_ST_OK) {}
    if (mClient->SendUserRequest(request) != 0) {
        rpc_runs::Forget(this);
        mClient = nullptr;
        return false;
    }
    if (blocking) ruzPooledSemaphoreWait(mBlockingSem);
    return true;
}

void CRemoteFrameFilter::RemoteDone(const CRPCClient::_sRPCUserRequestCmd* request,
                                    eCIspCmdBackChannelGenericRemoteProcedureExeStatus status) {
    if (!request) return;
    const auto token = static_cast<uint32_t>(request->reserved2 >> 32);
    const rpc_runs::cHeld held;  // the filter cannot go while its answer is delivered
    F* f = static_cast<F*>(rpc_runs::Take(token, held));
    if (!f) return;  // given up on
    // The status and the hook come before the signal, as the woken side may use their results at
    // once.
    f->mStatus.store(status);
    f->OnRemoteStatus(status);
    ruzPooledSemaphoreSignal(request->reserved2 & 1 ? f->mBlockingSem : f->mDoneSem);
}

// ---- state actions

int CRemoteFrameFilter::EntryStandby(void* self, int reentries) {
    if (reentries == 0) {
        // Commands run first, so OnStandby sees the newly written properties.
        Of(self)->mCommands->ProcessCmd();
        Of(self)->OnStandby();
    }
    return 0;
}

int CRemoteFrameFilter::EntryReady(void* self, int reentries) {
    if (reentries == 0) Of(self)->mCommands->ProcessCmd();
    return 0;
}

int CRemoteFrameFilter::EntryStopping(void* self, int) {
    F* f = Of(self);
    // This wait uses up the signal that would otherwise reach SignalProcessor, so kEvDone is
    // posted by hand below, after a timeout too; without it the machine would stay in Stopping. A
    // missing semaphore counts as unanswered, with no wait.
    const bool answered =
        f->mDoneSem && ZIV_semaphore_wait_timeout(ruzSemaphore(f->mDoneSem), kStopWaitUs) == ZIV_ST_OK;
    if (!answered) {
        rpc_runs::Forget(f);  // the host may still answer: that answer is ignored
        f->LogError("CH%zu remote run not finished in 1 s, frame discarded\n", static_cast<size_t>(f->mChannel));
    }
    f->PostEvent(kEvDone);
    return 0;
}

int CRemoteFrameFilter::ActionNone(void*) { return 0; }

int CRemoteFrameFilter::ActionStart(void* self) {
    Of(self)->OnStart();
    return 0;
}

int CRemoteFrameFilter::ActionCmd(void* self) {
    Of(self)->mCommands->ProcessCmd();
    return 0;
}

// The oldest queued input goes: in Processing and Stopping that is the new one.
int CRemoteFrameFilter::ActionDrop(void* self) {
    F* f = Of(self);
    f->OnDrop();
    if (CMsgQueue::sEntry* e = f->mInputs->GetBuffRef()) {
        // The entry's buffers are released before it goes back to the pool, because nothing refers
        // to them through the entry afterwards.
        for (uint64_t i = 0; i < e->count && i < CMsgQueue::kBuffers; ++i)
            if (e->ref.buffers[i]) e->ref.buffers[i]->Release(false, false);
        f->mEntries->Return(e);
    }
    return 0;
}

int CRemoteFrameFilter::ActionProcess(void* self) {
    F* f = Of(self);
    CMsgQueue::sEntry* e = f->mInputs->GetBuffRef();
    // Processing is left through kEvDone or a stop, so with no entry to work on the event has to
    // be posted here. OnDone then runs without an OnProcess before it, which derived classes must
    // allow for.
    if (!e) {
        f->PostEvent(kEvDone);
        return 0;
    }
    f->OnProcess(e);  // returns the entry
    return 0;
}

int CRemoteFrameFilter::ActionDone(void* self) {
    Of(self)->OnDone();
    return 0;
}

int CRemoteFrameFilter::ActionDiscard(void* self) {
    // Runs in place of OnDone when a stop came during Processing, whether the run was answered or
    // timed out.
    Of(self)->OnDiscard();
    return 0;
}
