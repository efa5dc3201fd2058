// The AF-engine filter's task side: its commands, inputs and completion
// signal, and its state machine with the actions; the per-frame set-up of
// the block is afe_prepare.cpp.
#include "camera/frame/afe/afe_proc.h"

#include "camera/frame/capture/capture_core.h"

#include <string.h>

#include "camera/hardware/frontend/afe_drivers.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/foundation/device/tunables.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/statemachine/fsm.h"
#include "ziv/semaphore.h"

namespace {

constexpr uint32_t kCmdConfigSensor = 0, kCmdHeader = 0x4000034, kDataFrameBlock = 1;
constexpr uint32_t kOutputHeaderKind = 2;  // buffers
constexpr uint32_t kEventRing = 16;
constexpr int kFsmDebugLevel = 0;

using S = CAFEProc;

constexpr sCFSMElem On(int event, int next, CFSMAction action = nullptr) {
    return ruzFsmTransition(event, nullptr, next, nullptr, action);
}

}  // namespace

// The table the state machine is built from: states with their entries,
// each followed by its transitions (event, next state, action).
const sCFSMElem CAFEProc::kFsmDef[] = {
    ruzFsmHeader("AFEProc"),
    ruzFsmState(S::kInitial, "initial"),
    On(S::kEvReset, S::kStandby, &S::OnReset),
    ruzFsmState(S::kStandby, "standby", &S::OnStandby),
    On(S::kEvReset, S::kStandby),
    On(S::kEvStart, S::kReady, &S::OnStart),
    On(S::kEvCommand, S::kStandby, &S::OnCmd),
    On(S::kEvInput, S::kStandby, &S::OnDrop),
    On(S::kEvTearDown, S::kInitial),
    ruzFsmState(S::kReady, "ready", &S::OnReady),
    On(S::kEvStop, S::kStandby),
    On(S::kEvCommand, S::kReady, &S::OnCmd),
    On(S::kEvInput, S::kBusy, &S::OnPrepare),
    ruzFsmState(S::kBusy, "busy"),
    On(S::kEvStop, S::kBusyStopping, &S::OnStopping),
    On(S::kEvCommand, S::kBusy),  // the command waits for ready or standby
    On(S::kEvInput, S::kBusy, &S::OnPrepareNext),
    On(S::kEvNextPrepared, S::kBusyNext),
    On(S::kEvDma, S::kBusy, &S::OnDma),
    On(S::kEvProcDone, S::kBusy, &S::OnProcDone),
    On(S::kEvDone, S::kReady, &S::OnDone),
    ruzFsmState(S::kBusyStopping, "busy, stopping"),
    On(S::kEvCommand, S::kBusyStopping),
    On(S::kEvInput, S::kBusyStopping, &S::OnDrop),
    On(S::kEvDma, S::kBusyStopping, &S::OnDma),
    On(S::kEvProcDone, S::kBusyStopping, &S::OnProcDone),
    On(S::kEvDone, S::kStandby, &S::OnDone),
    On(S::kEvNextPrepared, S::kBusyNextStopping),
    On(S::kEvStopTimeout, S::kStandby, &S::OnStopTimeout),
    ruzFsmState(S::kBusyNext, "busy, next queued"),
    On(S::kEvStop, S::kBusyNextStopping, &S::OnStopping),
    On(S::kEvCommand, S::kBusyNext),
    On(S::kEvInput, S::kBusyNext, &S::OnDrop),
    On(S::kEvDma, S::kBusyNext, &S::OnDma),
    On(S::kEvProcDone, S::kBusyNext, &S::OnProcDone),
    On(S::kEvDone, S::kBusy, &S::OnDoneNext),
    ruzFsmState(S::kBusyNextStopping, "busy, next queued, stopping"),
    On(S::kEvCommand, S::kBusyNextStopping),
    On(S::kEvInput, S::kBusyNextStopping, &S::OnDrop),
    On(S::kEvDma, S::kBusyNextStopping, &S::OnDma),
    On(S::kEvProcDone, S::kBusyNextStopping, &S::OnProcDone),
    On(S::kEvDone, S::kBusyStopping, &S::OnDoneNext),
    On(S::kEvStopTimeout, S::kStandby, &S::OnStopTimeout),
    ruzFsmEnd(),
};

namespace {

// The state machine, the command queue and the timer hand back the filter as an untyped pointer.
CAFEProc& Of(void* self) { return *static_cast<CAFEProc*>(self); }

// The register bank of a channel when the input does not name one.
uint32_t bankOf(uint64_t channel) { return channel == 0 || channel == 3 ? 0 : 1; }

}  // namespace

CAFEProc::CAFEProc(const char* name, CObject* parent, int priority, uint64_t channel)
    : CFilter(name, parent, priority, 2, 1, 2), mChannel(channel) {
    // The order matters: both queues take their records from the pool, the state machine must
    // exist before the reset event that brings it to standby, and the semaphores must be taken
    // before the task is spawned with them.
    mCmdPool = new CPool(kCmdRecords, kCmdRecordBytes, 8);
    mCommands = new CMsgQueue(mCmdPool, this, kQueueDepth);
    mInput = new CMsgQueue(mCmdPool, this, kQueueDepth);
    mParams = new PDAF::ISP::AFEProc;
    memset(mParams, 0, sizeof *mParams);
    mFpx = new PDAF::ISP::FPX;
    memset(mFpx, 0, sizeof *mFpx);
    char fsmName[kObjectNameBytes];
    if (CFSM::instance)
        mFsm =
            CFSM::instance->Create(kFsmDef, NameAppend(fsmName, "FSM"), this, kInitial, kEventRing, 0, kFsmDebugLevel);
    Post(kEvReset);
    mStopTimer.callback = &StopTimerFired;
    mStopTimer.argument = this;
    // The task's exit returns each extra semaphore with a signal of the
    // budget: the signal is taken with it.
    uint32_t taken = 0;
    // Stops at the first shortage, and taken tells Spawn how many semaphores are valid. The signal
    // is acquired before the semaphore, so no semaphore is taken beyond the budget.
    while (taken < kSems && (!CSignalPool::instance || CSignalPool::instance->Acquire()) &&
           (mSems[taken] = ruzPooledSemaphoreTake()))
        ++taken;
    Spawn(kStackWords, taken, mSems, true);
}

CAFEProc::~CAFEProc() {
    // The task is stopped and the interrupt unregistered before the frames are released. Inputs
    // still queued then give back their buffers and records, and the pool goes after the queues
    // that draw from it.
    Stop();
    TearDown();
    if (mStopTimerArmed) ZIV_timer_cancel(&mStopTimer);
    Unbind();
    TaskRelease(mCurrent);
    TaskRelease(mNext);
    while (sEntry* e = mInput->GetBuffRef()) {
        for (uint64_t i = 0; i < e->count && i < CMsgQueue::kBuffers; ++i)
            if (e->ref.buffers[i]) e->ref.buffers[i]->Release(false, false);
        mCmdPool->Return(e);
    }
    if (mFsm && CFSM::instance) CFSM::instance->Delete(mFsm);
    delete mInput;
    delete mCommands;
    delete mCmdPool;
    delete mParams;
    delete mFpx;
    // The extra semaphores stay with the pool's owner: the task, which ends
    // only after this body, still waits on them.
}

// Gives -1 without a state machine, which matches none of the states compared in OnStandby.
int CAFEProc::State() const { return mFsm && CFSM::instance ? CFSM::instance->Get(mFsm) : -1; }

void CAFEProc::Post(int event) {
    if (mFsm && CFSM::instance) CFSM::instance->PostCallback(mFsm, event, nullptr);
}

// ---- the facade and the task's entries

int CAFEProc::ConfigSensorSet(const PDAF::Sensor& sensor) {
    sCIOObjectCmd record{};
    const uint64_t sequence = mFacadeCounter++;
    uint8_t payload[kCmdHeader & 0xFF] = {};
    memcpy(payload, &sensor, sizeof sensor);
    record.msg.SetCmd(static_cast<uint32_t>(sequence), kCmdConfigSensor, sizeof payload - 4, payload);
    // The header is set after SetCmd, with the low 16 bits of the sequence in bits 8 to 23:
    // sequence 5 gives 0x4000534. The low byte, 0x34, also sizes the payload above at 52 bytes.
    record.msg.header = (sequence & 0xFFFF) << 8 | kCmdHeader;
    return Cmd(&record, -1);
}

// Only queues the description. CmdConfigSensorSet copies it when ProcessCmd runs, in standby or
// ready, so the sensor does not change under a running frame; a command that comes while busy
// waits for the next entry into one of those states.
int CAFEProc::CmdProcessor(unsigned long id, unsigned long length, unsigned long, void* data) {
    if (id != kCmdConfigSensor) {
        CLogger::Print("unexpected command with id = %zu\n", static_cast<size_t>(id));
        return -1;
    }
    // Put stands last in the condition, so a short or missing description is never queued.
    if (length < sizeof(PDAF::Sensor) || !data || mCommands->Put(id, length, data, &CmdConfigSensorSet) != 0) {
        CLogger::Print("WRN: %s: sensor description of %lu bytes not queued\n", Name(), length);
        return -1;
    }
    Post(kEvCommand);
    return 0;
}

void CAFEProc::CmdConfigSensorSet(void* self, unsigned long, unsigned long length, const void* payload) {
    if (length >= sizeof(PDAF::Sensor)) memcpy(&Of(self).mSensor, payload, sizeof(PDAF::Sensor));
}

// A reference accepted by the input queue stays there until Fill, OnDrop or the destructor takes
// it out and releases its buffers. Anything else, a full queue's input included, is left to the
// base class.
void CAFEProc::BufferProcessor(unsigned long port, unsigned long count, CBuffer** buffers, unsigned long length,
                               void* extra) {
    if (port == 0 && count && buffers && mInput->Put(port, count, buffers, length, extra) == 0) {
        Post(kEvInput);
        return;
    }
    CFilter::BufferProcessor(port, count, buffers, length, extra);
}

void CAFEProc::DataProcessor(unsigned long type, unsigned long length, void* data) {
    // The block is used by each frame prepared from now on, until new data comes or standby clears
    // it.
    if (type == kDataFrameBlock && data && length >= kDataBlockBytes) memcpy(mFrameData, data, kDataBlockBytes);
    CFilter::DataProcessor(type, length, data);
}

int CAFEProc::SignalProcessor(volatile unsigned long* sem) {
    if (sem && sem == mSems[kSemStopTimeout]) {
        // The timer has run out and its signal is consumed, so StopTimerCancel must find nothing
        // left to take back.
        mStopTimerArmed = false;
        Post(kEvStopTimeout);
        return 0;
    }
    if (!sem || sem != mSems[kSemDone]) return 0;
    // One completion stands for both events. In this order OnDma hands on the output and sets
    // dmaDone, then OnProcDone finds it set and posts kEvDone once.
    Post(kEvDma);
    Post(kEvProcDone);
    return 0;
}

void CAFEProc::SetupExecute() { Post(kEvReset); }
void CAFEProc::TearDownExecute() { Post(kEvTearDown); }
void CAFEProc::Started() {
    // 0 makes OutputDue accept the first frame of the new run.
    mLastOutputUs = 0;
    Post(kEvStart);
}
// A frame still running holds the stop (and the unit's signals, which a
// stopped task would not take) until it ends or the stop's bound runs out.
void CAFEProc::Stopped() {
    Post(kEvStop);
    // Relies on OnStopping having armed the timer by the time Post returns. The flag keeps a
    // second stop from deferring again, and OnStandby acknowledges the deferred one.
    if (mStopTimerArmed && !mStopDeferred) mStopDeferred = true, CmdDeferringRequest();
}

// The unit's completion: one is swallowed for a SIFR frame's first half.
void CAFEProc::ISRAfePipeIRQ(void* user, uint32_t bits, uint32_t) {
    CAFEProc* self = static_cast<CAFEProc*>(user);
    if (!self) return;
    const int32_t unit = self->mUnit;
    // Unit 0 signals on bit 9 and unit 1 on bit 10. For any other value, such as the -1 left by
    // Unbind, the mask is 0 and the interrupt is ignored.
    const uint32_t bit = unit == 0 ? 1u << 9 : unit == 1 ? 1u << 10 : 0;
    if (!(bits & bit)) return;
    // Pairs with the release store in Prepare. The first completion clears the flag and the second
    // signals the task, where SignalProcessor does the rest outside the interrupt.
    if (__atomic_load_n(&self->mCurrent.skipNextDone, __ATOMIC_ACQUIRE)) {
        __atomic_store_n(&self->mCurrent.skipNextDone, false, __ATOMIC_RELEASE);
        return;
    }
    ruzPooledSemaphoreSignal(self->mSems[kSemDone]);
}

// ---- binding to the unit

void CAFEProc::Bind() {
    CIspRTResourceManager* rm = CIspRTResourceManager::instance;
    const uint32_t ch = static_cast<uint32_t>(mChannel);
    // Without the resource manager the channel takes unit 0 and gets no drivers.
    mUnit = rm ? static_cast<int32_t>(rm->GetAFEProcIndex(ch)) : 0;
    if (rm) rm->GetAFEProcDrvHandle(ch, mDrv);
    mImagesShown = false;
    // The tables go to both banks, since each frame chooses its own, and before the interrupt is
    // enabled.
    if (mSensor.descr && mSensor.unit) {
        mFpx->GenTables(mSensor.unit);
        for (CAFEProcDrvRidez* d : mDrv)
            if (d) d->SetFPXTables(*mFpx);
    }
    CConfigDrv* cfg = CConfigDrv::instance;
    if (!cfg) return;
    const uint32_t source = AFEInterruptSource(static_cast<uint32_t>(mUnit));
    // The handler is registered before the source is unmasked, so that a completion finds it in
    // place.
    mIrqKey = cfg->InterruptRegister(source, &ISRAfePipeIRQ, this);
    cfg->Unmask(source);
}

// Undoes Bind in reverse: the source is masked before its handler goes. The unit of -1 and the key
// of 0 make a repeated call do nothing, as when the destructor follows a normal stop.
void CAFEProc::Unbind() {
    CConfigDrv* cfg = CConfigDrv::instance;
    if (cfg && mUnit >= 0) cfg->Mask(AFEInterruptSource(static_cast<uint32_t>(mUnit)));
    if (cfg && mIrqKey) cfg->InterruptUnregister(mIrqKey);
    mIrqKey = 0;
    mUnit = -1;
    mDrv[0] = mDrv[1] = nullptr;
}

// ---- actions

int CAFEProc::OnReset(void*) { return 0; }

int CAFEProc::OnStandby(void* self, int reentries) {
    CAFEProc& f = Of(self);
    // Events that stay in standby must not repeat the clean-up below; a command arriving there is
    // run by OnCmd.
    if (reentries) return 0;
    const int from = f.State();  // still the state being left
    // A stop that gave its frames up comes from state 6 too.
    if (from == kReady || from == kBusy || from == kBusyStopping || from == kBusyNextStopping) f.Unbind();
    f.StopTimerCancel();
    // The deferred stop is acknowledged only after the unit is unbound and the timer cancelled, so
    // the stopper does not go on while the interrupt is still registered.
    if (f.mStopDeferred) f.mStopDeferred = false, f.CmdAcknowledge();
    // Data sent during the last run must not reach the first frame of the next one.
    memset(f.mFrameData, 0, sizeof f.mFrameData);
    f.mPair[0] = f.mPair[1] = 1024;
    f.mCommands->ProcessCmd();
    return 0;
}

int CAFEProc::OnReady(void* self, int reentries) {
    // Runs the commands that were held back while a frame was busy.
    if (!reentries) Of(self).mCommands->ProcessCmd();
    return 0;
}

int CAFEProc::OnCmd(void* self) {
    Of(self).mCommands->ProcessCmd();
    return 0;
}

int CAFEProc::OnStart(void* self) {
    Of(self).Bind();
    return 0;
}

int CAFEProc::OnPrepare(void* self) {
    CAFEProc& f = Of(self);
    if (!f.Fill(f.mCurrent)) {
        // The transition leads to busy, and kEvDone is the way back to ready. Fill has already
        // answered the sender and released the buffers, so OnDone finds an empty task.
        f.Post(kEvDone);
        return 0;
    }
    f.Prepare(f.mCurrent);
    if (!f.mCurrent.meta->afe.prepared) f.Post(kEvDone);
    // Signalled after the block is programmed, because the sender waits for the preparation.
    ruzPooledSemaphoreSignal(f.mCurrent.release);
    return 0;
}

// Prepares a second frame while the first still runs. On failure no kEvDone is posted, since that
// would end the running frame; the state just stays busy. On success kEvNextPrepared leads to the
// state in which further input is dropped.
int CAFEProc::OnPrepareNext(void* self) {
    CAFEProc& f = Of(self);
    if (!f.Fill(f.mNext)) return 0;
    f.Prepare(f.mNext);
    ruzPooledSemaphoreSignal(f.mNext.release);
    if (f.mNext.meta->afe.prepared) {
        f.Post(kEvNextPrepared);
        return 0;
    }
    f.TaskRelease(f.mNext);
    return 0;
}

int CAFEProc::OnDma(void* self) {
    CAFEProc& f = Of(self);
    sTask& t = f.mCurrent;
    // A frame without DMA has no output to hand on, and OnProcDone alone ends it.
    if (!t.meta || !t.meta->afe.dmaExpected) return 0;
    if (TunableManager* tm = TunableManager::GetInstance())
        tm->ConfigRTDma(static_cast<uint32_t>(f.mChannel), false, f.AFERTDma(static_cast<uint32_t>(f.mUnit)), 0);
    t.dmaDone = true;
    // Only pool 0 is delivered, as the input paired with its output; a buffer of another pool is
    // just released below. mOutputs counts the deliveries that succeeded.
    if (t.meta->afe.outputPool == 0 && t.output && t.input) {
        CBuffer* out[2] = {t.input, t.output};
        ruzMsg msg;
        if (msg.SetBuffers(0, 2, out) && f.Deliver(0, &msg, 0) == 0) ++f.mOutputs;
    }
    if (t.output) t.output->Release(false, false);
    t.output = nullptr;
    // Covers the completion having been handled first; otherwise OnProcDone posts the end.
    if (t.procDone) f.Post(kEvDone);
    return 0;
}

int CAFEProc::OnProcDone(void* self) {
    CAFEProc& f = Of(self);
    sTask& t = f.mCurrent;
    t.procDone = true;
    // Ends the frame unless its DMA is still outstanding, in which case OnDma does so.
    if (!t.meta || !t.meta->afe.dmaExpected || t.dmaDone) f.Post(kEvDone);
    return 0;
}

int CAFEProc::OnDone(void* self) {
    Of(self).TaskRelease(Of(self).mCurrent);
    return 0;
}

int CAFEProc::OnDoneNext(void* self) {
    CAFEProc& f = Of(self);
    f.TaskRelease(f.mCurrent);
    // The queued frame's buffers change owner by plain copy, so mNext is cleared and not released;
    // TaskRelease here would give them back while the frame runs.
    f.mCurrent = f.mNext;
    f.mNext = {};
    return 0;
}

int CAFEProc::OnDrop(void* self) {
    CAFEProc& f = Of(self);
    const char* label = f.mFsm && CFSM::instance ? CFSM::instance->GetLabel(f.mFsm) : "?";
    CLogger::Print("input dropped, state = %s\n", label);
    sEntry* e = f.mInput->GetBuffRef();
    if (!e) return 0;
    ++f.mDropped;
    sTask t = {};
    t.input = e->ref.buffers[0];
    // Fill is used here just to find the record and the semaphore. The record is marked unprepared
    // for its later readers, and the sender is signalled even without a record, so that it does
    // not wait for a dropped frame.
    if (f.Fill(t, e)) {
        t.meta->afe.prepared = 0;
        t.meta->afe.afeId = kAfeId + (f.mUnit > 0 ? 1 : 0);
    }
    ruzPooledSemaphoreSignal(t.release);
    // Releases buffer 0 as well, which is why t is not passed to TaskRelease.
    for (uint64_t i = 0; i < e->count && i < CMsgQueue::kBuffers; ++i)
        if (e->ref.buffers[i]) e->ref.buffers[i]->Release(false, false);
    f.mCmdPool->Return(e);
    return 0;
}

// A stop while a frame runs waits for it at most kStopTimeoutUs: a unit
// that never completes would otherwise hold the frame's record (and the
// next one's) past the stop, after the records' pool is gone.
int CAFEProc::OnStopping(void* self) {
    CAFEProc& f = Of(self);
    // A timer already running keeps its deadline. Without the semaphore an expiry could not be
    // reported, so no timer is started and Stopped does not defer.
    if (f.mStopTimerArmed || !f.mSems[kSemStopTimeout]) return 0;
    // Set before the timer starts, as SignalProcessor clears it on expiry.
    f.mStopTimerArmed = true;
    ZIV_timer_call_after(&f.mStopTimer, kStopTimeoutUs);
    return 0;
}

int CAFEProc::OnStopTimeout(void* self) {
    CAFEProc& f = Of(self);
    CLogger::Print("%s: stopped without the unit's completion, %u frames given up\n", f.Name(),
                   (f.mCurrent.input ? 1u : 0u) + (f.mNext.input ? 1u : 0u));
    // Either task may be empty, and TaskRelease then does nothing.
    f.TaskRelease(f.mCurrent);
    f.TaskRelease(f.mNext);
    return 0;
}

void CAFEProc::StopTimerFired(void* self) {
    // The callback just signals; SignalProcessor turns the signal into kEvStopTimeout.
    ruzPooledSemaphoreSignal(static_cast<CAFEProc*>(self)->mSems[kSemStopTimeout]);
}

// A time-out that came as the frame ended is taken back with the timer.
void CAFEProc::StopTimerCancel() {
    if (!mStopTimerArmed) return;
    ZIV_timer_cancel(&mStopTimer);
    mStopTimerArmed = false;
    // Takes a pending signal without blocking. Left behind, it would count as a time-out in a
    // later stop.
    if (mSems[kSemStopTimeout]) ZIV_semaphore_try(ruzSemaphore(mSems[kSemStopTimeout]));
}

// ---- tasks

// The task from the oldest input reference, whose other buffers are given
// back; false when the reference carries no record.
bool CAFEProc::Fill(sTask& task) {
    sEntry* e = mInput->GetBuffRef();
    if (!e) return false;
    task = {};
    const bool ok = Fill(task, e);
    // Starts at 1 because buffer 0 becomes the task's input and is held until TaskRelease.
    for (uint64_t i = 1; i < e->count && i < CMsgQueue::kBuffers; ++i)
        if (e->ref.buffers[i]) e->ref.buffers[i]->Release(false, false);
    task.input = e->count ? e->ref.buffers[0] : nullptr;
    mCmdPool->Return(e);
    if (ok) return true;
    // The sender is answered on failure too. The signal must precede TaskRelease, which clears the
    // semaphore's address.
    ruzPooledSemaphoreSignal(task.release);
    TaskRelease(task);
    return false;
}

bool CAFEProc::Fill(sTask& task, const sEntry* e) {
    CBuffer* b = e->count ? e->ref.buffers[0] : nullptr;
    // The record is read in place from the first buffer's first block, so the task must hold that
    // buffer as long as it uses meta. A block smaller than the record counts as no record.
    task.meta = b && b->BlockCount() && b->BlockAddress(0) && b->BlockSize(0) >= sizeof(sMetaData)
                    ? static_cast<sMetaData*>(b->BlockAddress(0))
                    : nullptr;
    const uint64_t extra = e->ref.extraLength < CMsgQueue::kExtraBytes ? e->ref.extraLength : CMsgQueue::kExtraBytes;
    // The extra data is the frame's description followed by a 64-bit word with the semaphore's
    // address. Both are copied with memcpy, as the bytes need not be aligned.
    if (extra >= sizeof(sFrameExtraInfo) + sizeof(uint64_t)) {
        memcpy(&task.extra, e->ref.extra, sizeof task.extra);
        uint64_t word;
        memcpy(&word, e->ref.extra + sizeof task.extra, sizeof word);
        task.release = reinterpret_cast<volatile unsigned long*>(static_cast<uintptr_t>(word));
    } else {
        // The capture's frame (its code only): it waits on its frame
        // handshake, which the frame's preparation answers.
        task.extra = {0, 0, 0, bankOf(mChannel), 0};
        if (task.meta) task.extra.width = task.meta->width, task.extra.height = task.meta->height;
        const sICFrameHandshake* h = CImageCaptureCore::Handshake(mChannel);
        task.release = h ? h->ack : nullptr;
    }
    // The bank indexes the two drivers in mDrv, so just its lowest bit is kept.
    task.extra.bank &= 1;
    return task.meta != nullptr;
}

void CAFEProc::TaskRelease(sTask& task) {
    if (task.output) task.output->Release(false, false);
    if (task.input) task.input->Release(false, false);
    // Clearing the task makes a second release harmless, which the stop time-out and the
    // destructor rely on.
    task = {};
}
