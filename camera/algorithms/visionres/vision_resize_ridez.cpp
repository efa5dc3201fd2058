// This generation's vision resize filter: construction, the state machine
// and its actions, the DMA-done interrupt, the outputs and the completion
// of a frame (vision_resize.h); the per-frame set-up of the block is
// vision_resize_frame.cpp.
#include <string.h>

#include <utility>

#include "camera/frame/capture/capture_core.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/hardware/frontend/fe_dma.h"
#include "camera/hardware/frontend/vision_stats_drv.h"
#include "camera/algorithms/visionres/vision_resize.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "framework/platform/managers.h"
#include "framework/pools/rtos_pool.h"
#include "framework/statemachine/fsm.h"
#include "ziv/cache.h"

namespace {

// Takes frames through the vision block under a state machine. An arriving reference is queued and
// posts an input event; the machine moves the entry into `mCurrent` and has it programmed. The
// DMA-done interrupt only signals a semaphore, which the filter's task turns into the done event,
// and `Complete` then sends the pictures, releases the buffers and swaps the two descriptors. On
// return to Ready the queue is looked at again. A stop with a frame in flight is acknowledged only
// once that frame ends or a timer signals the same semaphore in its place.
constexpr uint32_t kEventRing = 10, kFsmQueue = 8, kFsmLog = 128;
constexpr uint32_t kVisionMsgBytes = 160, kInfraredMsgBytes = 120, kRegistrationMsgBytes = 128;

using S = CVisionResizeRidez;

constexpr sCFSMElem On(int event, int next, CFSMAction action = nullptr) {
    return ruzFsmTransition(event, nullptr, next, nullptr, action);
}

// The actions are static, and the machine hands them the `this` that was given to `Create`.
CVisionResizeRidez& Of(void* self) { return *static_cast<CVisionResizeRidez*>(self); }

// The vision picture's extra data: the frame identifier and the picture's size.
struct sVisionExtra {
    uint32_t frameId;
    uint16_t width, height;
    uint8_t rest[32];
};
// 4 + 2 + 2 + 32 bytes: the structure is sent as it lies in memory, so a new field has to come out
// of `rest`.
static_assert(sizeof(sVisionExtra) == 40);

}  // namespace

// States with their entries, each followed by its transitions; pipelining
// is off, so 3 and 5 are never entered, but the table keeps them.
const sCFSMElem CVisionResizeRidez::kFsmDef[] = {
    ruzFsmHeader("VisionResize"),
    ruzFsmState(S::kIdle, "Idle"),
    On(S::kEvStart, S::kReady, &S::EventStart),
    ruzFsmState(S::kReady, "Ready", &S::OnReady),
    On(S::kEvStop, S::kIdle, &S::EventStopInReady),
    On(S::kEvInput, S::kProcessing, &S::InputProcess),
    ruzFsmState(S::kProcessing, "Processing"),
    On(S::kEvInput, S::kProcessing, &S::EventInputQueue),
    On(S::kEvNextInput, S::kProcessingNext, &S::InputProcessNext),
    On(S::kEvDone, S::kReady, &S::ProcessCompleted),
    On(S::kEvSkipped, S::kReady),
    On(S::kEvStop, S::kStopping, &S::EventStopping),
    ruzFsmState(S::kProcessingNext, "ProcessingWithNext"),
    On(S::kEvInput, S::kProcessingNext),
    On(S::kEvDone, S::kProcessing, &S::ProcessCompletedToNext),
    On(S::kEvStop, S::kStoppingNext, &S::EventStopping),
    ruzFsmState(S::kStopping, "Stopping"),
    On(S::kEvInput, S::kStopping, &S::EventBufferDropped),
    On(S::kEvDone, S::kIdle, &S::EventStop),
    On(S::kEvSkipped, S::kIdle, &S::EventStop),
    ruzFsmState(S::kStoppingNext, "StoppingWithNext"),
    On(S::kEvInput, S::kStoppingNext, &S::EventBufferDropped),
    On(S::kEvDone, S::kStopping, &S::ProcessCompletedToNext),
    ruzFsmEnd(),
};

CVisionResizeRidez::CVisionResizeRidez(const char* name, CObject* parent, int priority, uint64_t channel, bool infrared)
    : CVisionResize(name, parent, priority, channel) {
    Construct(infrared);
}

// The unnamed integer is ignored. This form sets the phase-pixel switch and builds the first block
// only, so it gives no infrared picture.
CVisionResizeRidez::CVisionResizeRidez(const char* name, CObject* parent, int priority, int, uint64_t channel, bool pdp)
    : CVisionResize(name, parent, priority, channel) {
    mPdpEnable = pdp;
    Construct(false);
}

void CVisionResizeRidez::Construct(bool infrared) {
    // Taken first because the interrupt, the stop timer and the task all rely on it. If the signal
    // pool refuses, there is no semaphore and the task is started with none to wait on.
    if (!CSignalPool::instance || CSignalPool::instance->Acquire()) mDmaDone = ruzPooledSemaphoreTake();
    char n[kObjectNameBytes];
    if (CFSM::instance) mFsm = CFSM::instance->Create(kFsmDef, NameAppend(n, "FSM"), this, kIdle, kFsmQueue, 0, 0);
    const int ch = static_cast<int>(mChannel);
    mDrv[0] = new CVisionStatsDrvRidez(NameAppend(n, "VisionStatsDrv", ch), this, kStatsBlock[0][0], kStatsBlock[0][1]);
    if (infrared)
        mDrv[1] =
            new CVisionStatsDrvRidez(NameAppend(n, "VisionStatsDrv1", ch), this, kStatsBlock[1][0], kStatsBlock[1][1]);
    // One descriptor is for the frame in flight and the other for a frame set up ahead of it; both
    // exist for the filter's whole life and change roles by swapping.
    mCurrent = new sFrameDescr{};
    mNext = new sFrameDescr{};
    mStopTimer.callback = &StopTimerFired;
    mStopTimer.argument = this;
    if (CConfigDrv* cfg = CConfigDrv::instance)
        mIrqHandle = cfg->InterruptRegister(kInterruptSource, &ISRDMADoneIRQ, this);
    // Comes after the drivers, descriptors and timer, so that the task finds them in place on its
    // first signal.
    Spawn(kStackWords, mDmaDone ? 1 : 0, &mDmaDone, true);
    mParamsInitialised = false;
    (void)kEventRing;
    (void)kFsmLog;
}

CVisionResizeRidez::~CVisionResizeRidez() {
    // The order matters: the filter stops, then the timer and the interrupt are cut off so that
    // neither signals again, and only then are the frames and drivers they lead to freed.
    Stop();
    if (mStopTimerArmed) ZIV_timer_cancel(&mStopTimer);
    if (CConfigDrv* cfg = CConfigDrv::instance; cfg && mIrqHandle) cfg->InterruptUnregister(mIrqHandle);
    for (sFrameDescr* d : {mCurrent, mNext}) {
        // Gives back what an unfinished frame still holds, both the entry and its pictures, before
        // the descriptor goes.
        ReleaseEntry(*d);
        delete d;
    }
    mCurrent = mNext = nullptr;  // a signal the task still takes finds no frame
    delete mDrv[0];
    delete mDrv[1];
    if (mFsm && CFSM::instance) CFSM::instance->Delete(mFsm);
}

// -1 stands for no state machine, in which case `Post` does nothing either.
int CVisionResizeRidez::State() const { return mFsm && CFSM::instance ? CFSM::instance->Get(mFsm) : -1; }

void CVisionResizeRidez::Post(int event) {
    if (mFsm && CFSM::instance) CFSM::instance->PostCallback(mFsm, event, nullptr);
}

void CVisionResizeRidez::Info() const {
    CLogger::Print("  channel = %d\n", static_cast<int>(mChannel));
    CLogger::Print("  %s: state %d, frames %llu, registration %llu, skipped %llu, dropped %llu, active %d\n", Name(),
                   State(), static_cast<unsigned long long>(mFramesOut),
                   static_cast<unsigned long long>(mRegistrationsOut), static_cast<unsigned long long>(mSkipped),
                   static_cast<unsigned long long>(mDropped), ActiveChannels());
    if (mFsm && CFSM::instance) CFSM::instance->Log(mFsm, &CLogger::Print);
    CFilter::Info();
}

void CVisionResizeRidez::Started() { Post(kEvStart); }

void CVisionResizeRidez::Stopped() {
    Post(kEvStop);
    // The next run builds its one-time registration tables afresh, from the first registration
    // frame it sees.
    mParamsInitialised = false;
}

// ---- arrivals

void CVisionResizeRidez::BufferProcessor(unsigned long port, unsigned long count, CBuffer** buffers,
                                         unsigned long length, void* extra) {
    // A reference on another pin is not the filter's: its buffers go back.
    if (port != 0 || !count || !buffers) {
        CFilter::BufferProcessor(port, count, buffers, length, extra);
        return;
    }
    // The event follows the entry into the queue, so the action it triggers can find the entry
    // there.
    if (mInputQueue->Put(port, count, buffers, length, extra) == 0) {
        Post(kEvInput);
        return;
    }
    // A full queue: the buffers go back and the capture is not kept waiting.
    if (mDbgLevel >= kDbgLevelError) RUZ_ERR(__FILE__, "%s: Buffer reference cannot be put to the queue!\n", Name());
    ++mDropped;
    for (unsigned long i = 0; i < count && i < CMsgQueue::kBuffers; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
    // `SignalFrame` reads the semaphore from an entry, so a temporary one is filled with just the
    // extra data. Its buffer list stays empty, as the buffers have already gone back. Extra data
    // longer than the entry can hold is left out, and the signal then goes through the channel's
    // handshake.
    CMsgQueue::sEntry refused = {};
    refused.ref.extraLength = length <= CMsgQueue::kExtraBytes ? length : 0;
    if (extra && refused.ref.extraLength) memcpy(refused.ref.extra, extra, refused.ref.extraLength);
    sFrameDescr d = {};
    d.entry = &refused;
    SignalFrame(d);
}

int CVisionResizeRidez::SignalProcessor(volatile unsigned long* sem) {
    // A signal with no frame in flight, such as a late one after completion, is dropped here.
    if (sem != mDmaDone || !mCurrent || !mCurrent->entry) return 0;
    const sMetaData* m = Meta(*mCurrent);
    // A split vHDR frame raises two DMA dones, one for each exposure; other frames raise one.
    const bool split = m && m->sifrSplit && m->registrationKind == 2;
    // For a split frame the first done sends the first picture and leaves the frame open; the
    // second ends it. During a stop a single signal ends it, since it may be the timer's and no
    // other need follow.
    if (!split || mCurrent->firstPosted || mStopTimerArmed) {
        mCurrent->written = 1;
        Post(kEvDone);
        return 0;
    }
    mCurrent->firstPosted = 1;
    OutputFrameRegFlowResize(*mCurrent, kRegFirstOfTwo);
    return 0;
}

void CVisionResizeRidez::ISRDMADoneIRQ(void* user, uint32_t status, uint32_t) {
    auto* self = static_cast<CVisionResizeRidez*>(user);
    // Nothing but the signal is done at interrupt level; the frame is handled later, in the task.
    if (self && (status & kDmaDone)) ruzPooledSemaphoreSignal(self->mDmaDone);
}

void CVisionResizeRidez::StopTimerFired(void* self) {
    // An expired wait takes the same path as a real DMA done, through `SignalProcessor` to the
    // done event, and so leads a stopping filter to Idle.
    ruzPooledSemaphoreSignal(static_cast<CVisionResizeRidez*>(self)->mDmaDone);
}

// ---- interrupts and the channel count

void CVisionResizeRidez::InterruptsUnmask() {
    if (CConfigDrv* cfg = CConfigDrv::instance) cfg->Unmask(kInterruptSource);
}

void CVisionResizeRidez::InterruptsMask() {
    if (CConfigDrv* cfg = CConfigDrv::instance) cfg->Mask(kInterruptSource);
    // The line is shared with other sources, which stay served.
    if (CISRManager* isr = CISRManager::instance) isr->Unmask(kSharedLine);
}

void CVisionResizeRidez::Uncount() {
    // Other running channels still need the interrupt, so it is masked only when the count says
    // this was the last one.
    if (CountStop()) InterruptsMask();
}

// ---- actions

int CVisionResizeRidez::OnReady(void* self, int) {
    CVisionResizeRidez& f = Of(self);
    // An input event that arrives during Processing takes nothing from the queue, so its entry
    // waits there. Without this look on entering Ready, it would stay until another reference
    // arrived.
    if (f.mInputQueue->PeekByIndex(0)) f.Post(kEvInput);
    return 0;
}

// The configuration driver counts its unmasks: the first running channel
// unmasks the source and the last masks it, so the two stay balanced.
int CVisionResizeRidez::EventStart(void* self) {
    if (CountStart()) Of(self).InterruptsUnmask();
    return 0;
}

int CVisionResizeRidez::EventStopInReady(void* self) {
    CVisionResizeRidez& f = Of(self);
    // With no frame in flight there is nothing to wait for: the queues are emptied, the channel is
    // uncounted and the stop is acknowledged at once.
    f.FlushCommandQueues();
    f.Uncount();
    f.CmdAcknowledge();
    return 0;
}

int CVisionResizeRidez::InputProcess(void* self) {
    CVisionResizeRidez& f = Of(self);
    // A descriptor that already holds an entry is used as it is. An input event can also find the
    // queue empty, and the skipped event then leads back to Ready.
    if (!f.mCurrent->entry && !f.TakeEntry()) {
        f.Post(kEvSkipped);
        return 0;
    }
    const sMetaData* m = f.Meta(*f.mCurrent);
    // A frame without a readable record goes to the common flow, which signals it and ends it.
    if (m && f.RegistrationFrame(*m)) f.InputProcessRegFlowResize(*f.mCurrent);
    else f.InputProcessCommon(*f.mCurrent);
    return 0;
}

int CVisionResizeRidez::EventInputQueue(void* self) {
    if (Of(self).mPipelining) Of(self).Post(kEvNextInput);
    return 0;
}

// Pipelining only: the next frame into the other bank.
int CVisionResizeRidez::InputProcessNext(void* self) {
    CVisionResizeRidez& f = Of(self);
    // `TakeEntry` and the common flow work on `mCurrent`, so the spare descriptor stands in for it
    // during the set-up and is then swapped back.
    std::swap(f.mCurrent, f.mNext);
    const bool taken = f.TakeEntry();
    if (taken) f.InputProcessCommon(*f.mCurrent);
    std::swap(f.mCurrent, f.mNext);
    // Setting up the next frame has moved the bank selection, so it is put back to that of the
    // frame in flight.
    const uint32_t bank = f.BankOf(f.BankWord(*f.mCurrent));
    for (CVisionStatsDrvRidez* d : f.mDrv)
        if (d) d->RegisterBankSelect(bank);
    return 0;
}

int CVisionResizeRidez::ProcessCompleted(void* self) {
    Of(self).Complete();
    return 0;
}

int CVisionResizeRidez::ProcessCompletedToNext(void* self) {
    Of(self).Complete();
    return 0;
}

// The stop waits for the frame in flight, but not for ever: a frame the
// capture no longer sends never raises its DMA done.
int CVisionResizeRidez::EventStopping(void* self) {
    CVisionResizeRidez& f = Of(self);
    // The acknowledgement is put off here and given in `EventStop`.
    f.CmdDeferringRequest();
    // Set before the timer starts, because `SignalProcessor` reads it to tell that one signal is
    // now enough.
    f.mStopTimerArmed = true;
    ZIV_timer_call_after(&f.mStopTimer, kStopWaitUs);
    return 0;
}

int CVisionResizeRidez::EventBufferDropped(void* self) {
    // References that arrive during a stop are flushed instead of queued, as no later state of
    // this run would process them.
    Of(self).FlushCommandQueues();
    return 0;
}

int CVisionResizeRidez::EventStop(void* self) {
    CVisionResizeRidez& f = Of(self);
    // Cancelled before the frame is completed, so that a late expiry does not signal the semaphore
    // after the stop.
    if (f.mStopTimerArmed) ZIV_timer_cancel(&f.mStopTimer);
    f.mStopTimerArmed = false;
    // The capture stopped this frame before it ended: its picture alone
    // would reach the host as a frame whose record was never finished.
    if (f.mCurrent->entry) f.Complete(false);
    // The acknowledgement comes last, when the frame and the queued references are gone and the
    // channel is no longer counted.
    f.FlushCommandQueues();
    f.Uncount();
    f.CmdAcknowledge();
    return 0;
}

// ---- the frame in flight

bool CVisionResizeRidez::TakeEntry() {
    // On an empty queue the descriptor is left as it was. Otherwise it is cleared first, so that
    // `written` and `firstPosted` do not carry over from the frame before.
    CMsgQueue::sEntry* e = mInputQueue->GetBuffRef();
    if (!e) return false;
    *mCurrent = {};
    mCurrent->entry = e;
    return true;
}

sMetaData* CVisionResizeRidez::Meta(const sFrameDescr& d) const {
    const auto* e = static_cast<const CMsgQueue::sEntry*>(d.entry);
    // The record is the first buffer of the entry. The pointer leads into that buffer, not to a
    // copy: it holds only until `ReleaseEntry`, and what the registration flow writes through it
    // is seen by whoever receives the buffer.
    CBuffer* b = e && e->count ? e->ref.buffers[0] : nullptr;
    return b && b->BlockCount() && b->BlockAddress(0) && b->BlockSize(0) >= sizeof(sMetaData)
               ? static_cast<sMetaData*>(b->BlockAddress(0))
               : nullptr;
}

// The capture's message carries its code alone: the bank flag is 0 and
// the release is its frame handshake. A longer extra record gives the bank
// flag at byte 8 and the semaphore at byte 16.
uint32_t CVisionResizeRidez::BankWord(const sFrameDescr& d) const {
    const auto* e = static_cast<const CMsgQueue::sEntry*>(d.entry);
    uint32_t word = 0;
    // 24 bytes are the least that hold both fields, as the semaphore takes bytes 16 to 23. The
    // word is copied out because the byte array need not be aligned for it.
    if (e && e->ref.extraLength >= 24 && e->ref.extraLength <= CMsgQueue::kExtraBytes)
        memcpy(&word, e->ref.extra + 8, 4);
    return word;
}

void CVisionResizeRidez::SignalFrame(const sFrameDescr& d) const {
    const auto* e = static_cast<const CMsgQueue::sEntry*>(d.entry);
    if (!e) return;
    // A frame is signalled one way or the other, not both: with a long enough extra record its own
    // semaphore is used and the channel's handshake is left alone.
    if (e->ref.extraLength >= 24 && e->ref.extraLength <= CMsgQueue::kExtraBytes) {
        uint64_t word;
        memcpy(&word, e->ref.extra + 16, sizeof word);
        ruzPooledSemaphoreSignal(reinterpret_cast<volatile unsigned long*>(static_cast<uintptr_t>(word)));
        return;
    }
    if (const sICFrameHandshake* h = CImageCaptureCore::Handshake(mChannel)) ruzPooledSemaphoreSignal(h->ack);
}

uint32_t CVisionResizeRidez::BankOf(uint32_t word) const {
    // The result is 0 or 1. Channels 0 and 3 take bank 1 for a word of 1 and the other channels
    // for a word of 0, so a word of 0 gives bank 0 on channel 0 but bank 1 on channel 1.
    return mChannel == 0 || mChannel == 3 ? word == 1 : word == 0;
}

CBuffer* CVisionResizeRidez::PoolTake(uint32_t pool) const {
    CBufferPool* p = Pool(pool);
    // A pool that is not set up gives null, which the callers treat like an empty one.
    return p ? p->Get(0) : nullptr;
}

void CVisionResizeRidez::ReleaseEntry(sFrameDescr& d) {
    auto* e = static_cast<CMsgQueue::sEntry*>(d.entry);
    // Drops the filter's own hold on the pictures, whether or not they were sent; the output pipe
    // has its own hold on those it took.
    for (CBuffer* b : {d.vision, d.infrared, d.registration[0], d.registration[1]})
        if (b) b->Release(false, false);
    if (e) {
        for (uint64_t i = 0; i < e->count && i < CMsgQueue::kBuffers; ++i)
            if (e->ref.buffers[i]) e->ref.buffers[i]->Release(false, false);
        // Returned only after its buffer list has been read, since the entry may be reused from
        // then on.
        mCommandPool->Return(e);
    }
    // The cleared descriptor makes a second call harmless and marks the filter as having no frame
    // in flight.
    d = {};
}

void CVisionResizeRidez::Complete(bool post) {
    sFrameDescr& d = *mCurrent;
    const sMetaData* m = Meta(d);
    if (m && RegistrationFrame(*m)) {
        // A registration frame was programmed into both banks, so the output is turned off in both
        // before its buffers are released; otherwise the block could still write into a buffer
        // that is back in its pool.
        for (uint32_t b = 0; b < 2; ++b) {
            mDrv[0]->PipeResizeOut()->RegisterBankSelect(b);
            mDrv[0]->PipeResizeOut()->Enable(false);
        }
        // The first picture of a split frame went out from `SignalProcessor`, so only the second
        // is left to send.
        const bool split = m->sifrSplit && m->registrationKind == 2;
        if (post) OutputFrameRegFlowResize(d, split ? kRegSecond : kRegFirst);
    } else {
        mDrv[0]->PipeResizeOut()->Enable(false);
        if (mDrv[1]) mDrv[1]->PipeResizeOut()->Enable(false);
        if (post) OutputFrame(d);
    }
    // Comes after the outputs, which still read the entry and its record.
    ReleaseEntry(d);
    // Brings forward the frame set up ahead, if there is one; otherwise `mCurrent` becomes the
    // empty descriptor.
    std::swap(mCurrent, mNext);
}

// ---- outputs

// Posts buffers on a pin with the message length its consumer reads; the
// pipe holds the buffers it took.
bool CVisionResizeRidez::PostOn(uint32_t pin, uint32_t bytes, CBuffer* const* buffers, uint32_t count,
                                const void* extra, size_t extraLength) {
    ruzMsg msg;
    // False means that nothing was sent, either because the message could not be built or because
    // the pipe refused it. The caller keeps its buffers in both cases and still has to release
    // them.
    if (!msg.SetBuffers(0, count, buffers, extraLength, extra)) return false;
    msg.SetHeader(msg.Kind(), 0, bytes);
    if (Deliver(pin, &msg, 0) == 0) return true;
    if (mDbgLevel >= kDbgLevelWarning) CLogger::Error("WRN: ", __FILE__, __LINE__, "%s: Output pipe full", Name());
    return false;
}

void CVisionResizeRidez::OutputFrame(sFrameDescr& d) {
    const auto* e = static_cast<const CMsgQueue::sEntry*>(d.entry);
    // An index past the entry's count gives null, so a short reference leaves gaps in the message
    // without moving the other buffers.
    auto in = [&](uint32_t i) { return e && i < e->count ? e->ref.buffers[i] : nullptr; };
    // A frame that ended without its DMA done leaves its pictures empty.
    if (d.written) {
        if (d.vision) d.vision->PayloadSet(d.visionBytes);
        if (d.infrared) d.infrared->PayloadSet(d.infraredBytes);
    }
    if (d.vision && OutputPipe(kOutVision)) {
        // The DMA writes to memory behind the cache, so stale lines are dropped over the whole
        // block before a reader on the processor looks at the picture.
        if (d.vision->BlockAddress(0)) ZIV_dcache_invalidate(d.vision->BlockAddress(0), d.vision->BlockSize(0));
        // The order is part of the message: the picture comes last, after the entry's third, first
        // and second buffers.
        CBuffer* out[4] = {in(2), in(0), in(1), d.vision};
        const sVisionExtra x = {d.frameId, mOutputWidth, mOutputHeight, {}};
        // Only a delivered picture counts as a frame out; one the pipe refused is released with
        // the rest of the frame.
        if (PostOn(kOutVision, kVisionMsgBytes, out, 4, &x, sizeof x)) ++mFramesOut;
    }
    if (d.infrared && OutputPipe(kOutInfrared)) {
        CBuffer* out[3] = {d.infrared, in(0), in(1)};
        PostOn(kOutInfrared, kInfraredMsgBytes, out, 3, nullptr, 0);
    }
}

void CVisionResizeRidez::OutputFrameRegFlowResize(sFrameDescr& d, eRegistration type) {
    // Both `kRegFirst` and `kRegFirstOfTwo` select picture 0. The same index goes into the extra
    // data, so the receiver can tell the two exposures apart.
    const uint32_t index = type == kRegSecond ? 1 : 0;
    CBuffer* picture = d.registration[index];
    if (!picture || !OutputPipe(kOutRegistration)) return;
    const auto* e = static_cast<const CMsgQueue::sEntry*>(d.entry);
    CBuffer* meta = e && e->count ? e->ref.buffers[0] : nullptr;
    CBuffer* host = e && e->count > 1 ? e->ref.buffers[1] : nullptr;
    // The second slot is left empty on purpose: the message has four places, and the picture is
    // third whether or not the host buffer is there.
    CBuffer* out[4] = {meta, nullptr, picture, host};
    const uint32_t x[2] = {index, 0};
    if (PostOn(kOutRegistration, kRegistrationMsgBytes, out, 4, x, sizeof x)) ++mRegistrationsOut;
}
