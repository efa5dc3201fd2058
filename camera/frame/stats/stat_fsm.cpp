#include "camera/frame/stats/stat_fsm.h"

#include <string.h>

#include "camera/hardware/frontend/fe_stats_drv.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"

namespace festat {

namespace {

constexpr unsigned long kEventRing = 8;
constexpr int kFsmDebugLevel = kDbgLevelError;
using sEntry = CMsgQueue::sEntry;

sStatMachine& Of(void* context) { return *static_cast<sStatMachine*>(context); }

// A queued record's handler: the command on the filter's state.
void RunRecord(void* context, unsigned long cmd, unsigned long length, const void* payload) {
    auto* s = static_cast<sStatCmdState*>(context);
    if (!s || !s->drv || length > CMsgQueue::kPayloadBytes) return;
    uint8_t copy[CMsgQueue::kPayloadBytes];
    memcpy(copy, payload, length);
    Execute(*s, static_cast<uint32_t>(cmd), length, copy);
}

void RunEntry(sStatCommands& c, const sEntry* e) {
    if (e->kind == eCListMsgCmd && e->cmd.handler) e->cmd.handler(c.state, e->id, e->count, e->cmd.payload);
}

void Drain(sStatCommands& c, CMsgQueue* q, bool run) {
    while (sEntry* e = q->Get(nullptr)) {
        if (run) RunEntry(c, e);
        c.pool->Return(e);
    }
}

// Queues the pending command on `q`; true when it found a record.
bool Queue(sStatMachine& m, CMsgQueue* q) {
    if (!m.pendingPayload || q->Put(m.pendingCmd, m.pendingLength, m.pendingPayload, &RunRecord) != 0) {
        ++m.commands->dropped;
        return false;
    }
    return m.pendingTaken = true;
}

void Flush(sStatMachine& m) {
    StatCommandsFlush(*m.commands);
    m.hooks->InputsFlush();
}

int EventReset(void* c) { return Of(c).hooks->Reset(), 0; }
int EventHwReset(void* c) { return Of(c).hooks->HwReset(), 0; }
int EventStart(void* c) { return Of(c).hooks->InterruptsStart(), 0; }

int Ready(void* c, int) {
    sStatMachine& m = Of(c);
    if (m.hooks->TakeInput()) StatPost(m, kEvInput);
    return 0;
}

int WaitForStats(void* c, int) {
    sStatMachine& m = Of(c);
    if (m.completed == m.control && !m.hooks->SecondImagePending()) StatPost(m, kEvCompleted);
    return 0;
}

int EventCmd(void* c) {
    sStatMachine& m = Of(c);
    const bool apply = m.pendingLength && m.pendingPayload[0];
    Queue(m, apply ? m.commands->immediate : m.commands->deferred);
    return 0;
}

// While idle or stopped a command runs at once, on both banks when
// double-banked, bank 0 selected again after.
int EventCmdStopped(void* c) {
    sStatMachine& m = Of(c);
    if (!Queue(m, m.commands->immediate)) return 0;
    sStatCommands& q = *m.commands;
    CFEStatsDrvRidez* drv = q.state ? q.state->drv : nullptr;
    while (sEntry* e = q.immediate->Get(nullptr)) {
        if (drv) {
            drv->RegisterBankSelect(0);
            RunEntry(q, e);
            if (m.bankOpMode1) {
                drv->RegisterBankSelect(1);
                RunEntry(q, e);
                drv->RegisterBankSelect(0);
            }
        }
        q.pool->Return(e);
    }
    return 0;
}

int EventInputQueue(void* c) {
    sStatMachine& m = Of(c);
    if (m.bankOpMode1) StatPost(m, kEvArmNext);
    return 0;
}

int InputProcess(void* c) { return Of(c).hooks->InputProcess(), 0; }
int InputProcessNext(void* c) { return Of(c).hooks->InputProcessNext(), 0; }

template <uint32_t kDone>
int Collected(void* c) {
    sStatMachine& m = Of(c);
    m.completed |= kDone;
    m.hooks->StatProcess(kDone);
    return 0;
}

// While stopping a collected statistic only counts: consumers get nothing.
template <uint32_t kDone>
int CollectedStopping(void* c) {
    Of(c).completed |= kDone;
    return 0;
}

int EventAllStatCollected(void* c) {
    sStatMachine& m = Of(c);
    m.hooks->AllCollected();
    m.completed |= kDoneAll;
    return 0;
}

int ProcessCompleted(void* c) {
    sStatMachine& m = Of(c);
    m.completed = 0;
    m.hooks->ProcessCompleted(false);
    return 0;
}

int ProcessCompletedToNext(void* c) {
    sStatMachine& m = Of(c);
    m.completed = 0;
    m.hooks->ProcessCompleted(true);
    return 0;
}

// The frame armed ahead is now the one collected: a frame that came while
// it waited takes the free bank, or it would wait for ready and the
// capture's go with it.
int ProcessCompletedArmNext(void* c) {
    sStatMachine& m = Of(c);
    ProcessCompletedToNext(c);
    if (m.bankOpMode1 && m.hooks->InputWaiting()) StatPost(m, kEvArmNext);
    return 0;
}

int EventStopping(void* c) { return Of(c).hooks->StopTimerArm(), 0; }

int EventStopInReady(void* c) {
    sStatMachine& m = Of(c);
    Flush(m);
    m.hooks->StopFinish();
    return 0;
}

int EventStop(void* c) {
    sStatMachine& m = Of(c);
    m.hooks->StopTimerCancel();
    ProcessCompleted(c);
    return EventStopInReady(c);
}

int EventBufferDropped(void* c) { return Flush(Of(c)), 0; }

constexpr sCFSMElem On(int event, int next, CFSMAction action = nullptr) {
    return ruzFsmTransition(event, nullptr, next, nullptr, action);
}

}  // namespace

const sCFSMElem kStatsFSMDefinition[] = {
    ruzFsmHeader(nullptr),
    ruzFsmState(kStOff, nullptr),
    On(kEvReset, kStIdle, &EventReset),
    ruzFsmState(kStIdle, nullptr),
    On(kEvCommand, kStStopped, &EventCmdStopped),
    On(kEvStart, kStReady, &EventStart),
    On(kEvReset, kStIdle),
    On(kEvOffline, kStOff),
    ruzFsmState(kStStopped, nullptr),
    On(kEvCommand, kStStopped, &EventCmdStopped),
    On(kEvStart, kStReady, &EventStart),
    On(kEvHwReset, kStStopped, &EventHwReset),
    On(kEvReset, kStIdle, &EventReset),
    On(kEvOffline, kStOff),
    ruzFsmState(kStReady, nullptr, &Ready),
    On(kEvCommand, kStReady, &EventCmd),
    On(kEvStop, kStStopped, &EventStopInReady),
    On(kEvInput, kStCollecting, &InputProcess),
    ruzFsmState(kStCollecting, nullptr, &WaitForStats),
    On(kEvCommand, kStCollecting, &EventCmd),
    On(kEvInput, kStCollecting, &EventInputQueue),
    On(kEvArmNext, kStCollectingNext, &InputProcessNext),
    On(kEvAECollected, kStCollecting, &Collected<kDoneAE>),
    On(kEvAWBCollected, kStCollecting, &Collected<kDoneAWB>),
    On(kEvAFCollected, kStCollecting, &Collected<kDoneAF>),
    On(kEvLTMCollected, kStCollecting, &Collected<kDoneLTM>),
    On(kEvHRCollected, kStCollecting, &Collected<kDoneHR>),
    On(kEvAllCollected, kStCollecting, &EventAllStatCollected),
    On(kEvCompleted, kStReady, &ProcessCompleted),
    On(kEvStop, kStStopping, &EventStopping),
    ruzFsmState(kStCollectingNext, nullptr, &WaitForStats),
    On(kEvCommand, kStCollectingNext, &EventCmd),
    On(kEvInput, kStCollectingNext),
    On(kEvAECollected, kStCollectingNext, &Collected<kDoneAE>),
    On(kEvAWBCollected, kStCollectingNext, &Collected<kDoneAWB>),
    On(kEvAFCollected, kStCollectingNext, &Collected<kDoneAF>),
    On(kEvLTMCollected, kStCollectingNext, &Collected<kDoneLTM>),
    On(kEvHRCollected, kStCollectingNext, &Collected<kDoneHR>),
    On(kEvAllCollected, kStCollectingNext, &EventAllStatCollected),
    On(kEvCompleted, kStCollecting, &ProcessCompletedArmNext),
    On(kEvStop, kStStoppingNext, &EventStopping),
    ruzFsmState(kStStopping, nullptr, &WaitForStats),
    On(kEvInput, kStStopping, &EventBufferDropped),
    On(kEvAECollected, kStStopping, &CollectedStopping<kDoneAE>),
    On(kEvAWBCollected, kStStopping, &CollectedStopping<kDoneAWB>),
    On(kEvAFCollected, kStStopping, &CollectedStopping<kDoneAF>),
    On(kEvLTMCollected, kStStopping, &CollectedStopping<kDoneLTM>),
    On(kEvHRCollected, kStStopping, &CollectedStopping<kDoneHR>),
    On(kEvAllCollected, kStStopping, &EventAllStatCollected),
    On(kEvCompleted, kStStopped, &EventStop),
    ruzFsmState(kStStoppingNext, nullptr, &WaitForStats),
    On(kEvInput, kStStoppingNext, &EventBufferDropped),
    On(kEvAECollected, kStStoppingNext, &CollectedStopping<kDoneAE>),
    On(kEvAWBCollected, kStStoppingNext, &CollectedStopping<kDoneAWB>),
    On(kEvAFCollected, kStStoppingNext, &CollectedStopping<kDoneAF>),
    On(kEvLTMCollected, kStStoppingNext, &CollectedStopping<kDoneLTM>),
    On(kEvHRCollected, kStStoppingNext, &CollectedStopping<kDoneHR>),
    On(kEvAllCollected, kStStoppingNext, &EventAllStatCollected),
    On(kEvCompleted, kStStopping, &ProcessCompletedToNext),
    ruzFsmEnd(),
};

void* StatMachineCreate(sStatMachine& m, const char* name) {
    if (!CFSM::instance) return m.fsm = nullptr;
    return m.fsm = CFSM::instance->Create(kStatsFSMDefinition, name, &m, kStOff, kEventRing, 0, kFsmDebugLevel);
}

void StatMachineDelete(sStatMachine& m) {
    if (m.fsm && CFSM::instance) CFSM::instance->Delete(m.fsm);
    m.fsm = nullptr;
}

int StatPost(sStatMachine& m, int event) {
    if (!m.fsm || !CFSM::instance) return -1;
    return CFSM::instance->PostCallback(m.fsm, event, nullptr);
}

int StatState(const sStatMachine& m) { return m.fsm && CFSM::instance ? CFSM::instance->Get(m.fsm) : -1; }

int StatCommandPost(sStatMachine& m, uint32_t cmd, uint32_t length, const uint8_t* payload) {
    if (!payload || length == 0 || length > CMsgQueue::kPayloadBytes || !Handled(cmd)) return -1;
    m.pendingCmd = cmd, m.pendingLength = length, m.pendingPayload = payload, m.pendingTaken = false;
    StatPost(m, kEvCommand);
    m.pendingPayload = nullptr;
    return m.pendingTaken ? 0 : -1;
}

void StatCommandsRun(sStatCommands& c, bool doubleBanked) {
    Drain(c, c.replay, doubleBanked);
    while (sEntry* e = c.immediate->Get(nullptr)) {
        RunEntry(c, e);
        if (!doubleBanked || c.replay->Put(e) != 0) c.pool->Return(e);
    }
}

void StatCommandsFlush(sStatCommands& c) {
    Drain(c, c.replay, false);
    Drain(c, c.immediate, false);
    Drain(c, c.deferred, true);
}

// A stop with a frame armed ahead (stopping-next) completes that one too:
// left there, the machine would take nothing but the all-collected event
// and the stop would never be acknowledged.
void StatStopTimeout(sStatMachine& m) {
    StatPost(m, kEvAllCollected);
    if (StatState(m) == kStStoppingNext) {
        StatPost(m, kEvCompleted);
        StatPost(m, kEvAllCollected);
    }
    if (StatState(m) == kStStopping) StatPost(m, kEvCompleted);
    StatPost(m, kEvHwReset);
    StatPost(m, kEvReset);
}

namespace {

volatile unsigned long* SemaphoreAt(const uint8_t* extra, uint64_t length, uint32_t at) {
    if (!extra || length < at + 8) return nullptr;
    uint64_t word;
    memcpy(&word, extra + at, sizeof word);
    return reinterpret_cast<volatile unsigned long*>(static_cast<uintptr_t>(word));
}

CBuffer* BufferAt(uint64_t count, CBuffer** buffers, uint64_t i) { return buffers && i < count ? buffers[i] : nullptr; }

}  // namespace

eStatInput StatInputAccept(const char* name, CMsgQueue& input, uint64_t count, CBuffer** buffers, uint64_t extraLength,
                           const uint8_t* extra, void (*go)(void*), void* context) {
    if (extra && extraLength > kExtraFlags && (extra[kExtraFlags] & kFlagGo)) {
        if (go) go(context);
        ruzPooledSemaphoreSignal(SemaphoreAt(extra, extraLength, kExtraArmed));
        return kInputGo;
    }
    if (!BufferAt(count, buffers, 0) && !BufferAt(count, buffers, 1) && !BufferAt(count, buffers, 3)) return kInputDump;
    const uint64_t n = count < CMsgQueue::kBuffers ? count : CMsgQueue::kBuffers;
    const uint64_t x = extraLength < CMsgQueue::kExtraBytes ? extraLength : CMsgQueue::kExtraBytes;
    if (input.Put(0, n, buffers, x, extra) == 0) return kInputQueued;
    CLogger::Print("ERR: %s: Buffer reference cannot be put to the queue!\n", name ? name : "FEStat");
    for (uint64_t i = 0; i < count && buffers; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
    ruzPooledSemaphoreSignal(SemaphoreAt(extra, extraLength, kExtraSkipped));
    return kInputRefused;
}

}  // namespace festat
