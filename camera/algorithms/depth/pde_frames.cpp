/*
 * Sorts incoming frames into use cases and gives the engine to one request at a time. Handle
 * starts a run, queues the request while mBusy is set, or declines it and gives its buffers back.
 * The interrupt signals mEngineSem, on which SignalProcessor finishes the run, releases what it
 * held and lets Next pull from the queue. mUc holds the buffers of each use case's current
 * request, and mRunning names the use case on the engine. A stop of any channel flushes the queue
 * and powers the engine down, which resets this shared state.
 */
#include "camera/algorithms/depth/pde_frames.h"

#include <string.h>

#include "camera/foundation/backchannel/rpc_runs.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/algorithms/depth/pde_proc.h"
#include "camera/hardware/depth_engine/gms_fit.h"
#include "camera/hardware/depth_engine/pde_copy.h"
#include "camera/foundation/device/tunables.h"
#include "camera/hardware/engine/power_control.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/platform/managers.h"
#include "framework/pools/rtos_pool.h"

namespace {

constexpr uint32_t kEngineDomain = 8, kStaticTunables = 1;

}  // namespace

CPDEFrames::CPDEFrames(const char* name, CPDEProc* owner, int priority)
    : CMultiFilter(name, owner, priority, kChannels, 1, kInPins, kChannels, 1, kOutPins, kPools), mOwner(owner) {
    mDrv = new CPDEDrv("PDEDrv", this, reinterpret_cast<void*>(static_cast<uintptr_t>(zuriri::kWindowBase)));
    // A semaphore is taken only when Acquire grants it; if either is missing, the test below fails
    // before Spawn is tried and Setup is skipped.
    if (CSignalPool::instance && CSignalPool::instance->Acquire()) mEngineSem = ruzPooledSemaphoreTake();
    if (CSignalPool::instance && CSignalPool::instance->Acquire()) mGmcSem = ruzPooledSemaphoreTake();
    mSems[0] = mEngineSem;
    mSems[1] = mGmcSem;
    if (CISRManager::instance) {
        mIsr = CISRManager::instance->Register(kEngineLine, &CPDEFrames::Isr, this);
        // The line stays masked until EngineRunStart opens it for a run.
        CISRManager::instance->Mask(kEngineLine);
    }
    // The task gives the semaphores back when it ends.
    if (!mEngineSem || !mGmcSem || Spawn(kStackWords, 2, mSems, true) != 0) {
        RUZ_ERR(__FILE__, "%s: %s: Initalize failed!\n", Name(), "CPDEProc");
        return;
    }
    Setup();
}

CPDEFrames::~CPDEFrames() {
    rpc_runs::Forget(this);  // a refit's late answer finds no filter
    Stop();
    TearDown();
    if (mIsr && CISRManager::instance) {
        CISRManager::instance->Mask(kEngineLine);
        CISRManager::instance->Unregister(mIsr);
    }
    for (uint32_t u = 0; u < kNoUC; ++u) {
        ReleaseInputs(u);
        ReleaseOutputs(u);
    }
    mQueue.Flush(&CPDEFrames::ReleaseQueued, nullptr);
    ReleaseHeld();
    ReleaseAdjacent(kRearPortraitUC);
    ReleaseAdjacent(kFrontPortraitUC);
    if (mFrontTiled) CPDEDrv::aligned_free(mFrontTiled);
    if (mRearList) mRearList->Release(false, false);
    for (uint8_t* c : mRearCal) delete[] c;
    if (mRearPoints) CPDEDrv::aligned_free(mRearPoints);
    if (mDumpScratch) CPDEDrv::aligned_free(mDumpScratch);
    if (mRegsDump) CPDEDrv::aligned_free(mRegsDump);
    if (mOwnsGmsLoop) GMSLoopDeInit();
    for (uint8_t* b : mDiagTiled) CPDEDrv::aligned_free(b);
    if (mNormDxInternal) mNormDxInternal->Release(false, false);
    ReleaseSplitPdOutputs();
    delete mDrv;
    if (mGmcShared) CPDEDrv::aligned_free(mGmcShared);
    if (mPoints) CPDEDrv::aligned_free(mPoints);
    for (uint8_t* b : mGmcSide)
        if (b) CPDEDrv::aligned_free(b);
    if (mGmcTiled) CPDEDrv::aligned_free(mGmcTiled);
}

uint32_t CPDEFrames::UseCaseOf(unsigned long ch, unsigned long pin) {
    switch (pin) {
        case 0:
        case 3: return kZuririUC;
        case 1:
            if (ch == 0 || ch == 1 || ch == 4) return kRearPortraitUC;
            if (ch == 2 || ch == 3) return kFrontPortraitUC;
            break;
        case 4: return kSplitPdUC;
        case 6: return kGpStereoUC;
        default: break;
    }
    // Also reached from pin 1 with channel 5, which belongs to neither pair.
    CLogger::Print("unknown pin %zu, inputChannelId %zu\n", static_cast<size_t>(pin), static_cast<size_t>(ch));
    return kNoUC;
}

int CPDEFrames::SetOutputConfig(unsigned long ch, const sPDEOutputConfig& c) {
    if (ch != kZuririChannel && ch != 0 && ch != 1 && ch != 4) return -1;
    mConfig[ch] = {1, c.width, c.height, c.flags};
    return 0;
}

// Masks the line first, and it stays masked until the next EngineRunStart. The done status is
// stored before the DMA status is reset, and the semaphore is signalled last, so the task wakes
// with both steps finished.
int CPDEFrames::Isr(void* self) {
    auto* f = static_cast<CPDEFrames*>(self);
    if (CISRManager::instance) CISRManager::instance->Mask(kEngineLine);
    f->mDrv->StoreRMADoneStatus();
    f->mDrv->DMAResetStatus();
    ruzPooledSemaphoreSignal(f->mEngineSem);
    return 1;
}

void CPDEFrames::EngineRunStart(uint32_t useCase) {
    mDrv->DMAResetStatus();
    if (CISRManager::instance) CISRManager::instance->Unmask(kEngineLine);
    // SignalProcessor ignores an engine signal while mRunning is kNoUC, so each run must record
    // its use case here; mStarted running ahead of mCompleted is how PowerDown knows that a run is
    // in flight.
    mRunning = useCase;
    ++mStarted;
    mDrv->DMATrigger(5);
}

void CPDEFrames::ReleaseQueued(void* buffer, void*) {
    if (buffer) static_cast<CBuffer*>(buffer)->Release(false, false);
}

void CPDEFrames::BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                                 void* extra) {
    // This pin bypasses Handle, so an answer is neither queued behind a busy engine nor sorted
    // into a use case.
    if (input % kInPins == kGmsAnswerPin) {
        // The stereo calibration processor's answer, applied at once.
        SDoFUpdateGMSLoopResults(extra, extraLength);
        for (unsigned long i = 0; i < count; ++i)
            if (buffers[i]) buffers[i]->Release(false, false);
        return;
    }
    // The pipe's message never carries more than an entry holds, but a
    // count from elsewhere is cut, its excess released.
    for (unsigned long i = sPDEQueueEntry::kMaxBuffers; i < count; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
    Handle(input, static_cast<uint32_t>(count < sPDEQueueEntry::kMaxBuffers ? count : sPDEQueueEntry::kMaxBuffers),
           buffers);
}

void CPDEFrames::DataProcessor(unsigned long input, unsigned long length, void* data) {
    // Data messages on other pins are ignored.
    if (input % kInPins == kGmsAnswerPin) SDoFUpdateGMSLoopResults(data, length);
}

// Takes over the buffers it is given: they end up in mUc, in a queue entry, or released.
void CPDEFrames::Handle(unsigned long input, uint32_t count, CBuffer** buffers) {
    // The flat input number packs both values: with 7 pins to a channel, input 22 is channel 3,
    // pin 1, which is the front pair.
    const unsigned long ch = input / kInPins, pin = input % kInPins;
    const uint32_t useCase = UseCaseOf(ch, pin);
    auto releaseAll = [&] {
        for (uint32_t i = 0; i < count; ++i)
            if (buffers[i]) buffers[i]->Release(false, false);
    };
    if (useCase == kNoUC) return releaseAll();
    bool takeOutputs = true;
    // Only a structured-light frame that comes while the engine is busy is put to BracketCheck.
    // The default kBracketQueue does nothing on an idle engine, because the queueing test below
    // asks for mBusy as well.
    const eBracketPass pass = mBusy && useCase == kZuririUC ? BracketCheck(count, buffers) : kBracketQueue;
    if (pass == kBracketDrop) {
        ++mDeclined;
        return releaseAll();
    }
    if (mBusy && pass == kBracketQueue) {
        sPDEQueueEntry e{};
        // The flat input number is stored, not the pin alone, so that Next can hand it back to
        // Handle unchanged.
        e.pin = input;
        e.count = count;
        for (uint32_t i = 0; i < count; ++i) e.buffers[i] = buffers[i];
        if (!mQueue.Push(useCase, e)) {
            if (DbgLevel() >= kDbgLevelError) CLogger::Print("Busy. Queue is full!\n");
            releaseAll();
        }
        return;
    }
    takeOutputs = pass != kBracketPassNoOutputs;
    if (useCase == kRearPortraitUC) ++mRearIn;
    // Checked after the queueing step, so a frame that had to wait is compared with the half kept
    // at the time it leaves the queue, not at the time it arrived.
    if (useCase == kRearPortraitUC && !RearPairCheck(ch, count > 1 ? buffers[1] : nullptr)) {
        ++mDeclined;
        return releaseAll();
    }
    mBusy = true;
    // The run's register dumps are named by its frame's tag.
    if (CBuffer* m = count > 1 ? buffers[1] : nullptr;
        m && m->BlockCount() && m->BlockAddress(0) && m->BlockSize(0) >= sizeof(sMetaData))
        mRunTag = static_cast<const sMetaData*>(m->BlockAddress(0))->syncTag;
    sUseCase& u = mUc[useCase];
    u.ch = ch;
    u.input = input;
    u.count = count;
    // Slots past count are nulled because ReleaseInputs walks the whole array and does not look at
    // count.
    for (uint32_t i = 0; i < sPDEQueueEntry::kMaxBuffers; ++i) u.in[i] = i < count ? buffers[i] : nullptr;
    PowerUp();
    // The second frame of a pair uses the outputs the first one took; a
    // split-PD frame takes its own two.
    takeOutputs = takeOutputs && (useCase != kRearPortraitUC || !mRear.pending) && useCase != kSplitPdUC &&
                  useCase != kGpStereoUC &&                               // its outputs come with the request
                  (useCase != kFrontPortraitUC || ch == kZuririChannel);  // the colour step uses the infrared's
    if (takeOutputs) SaveOutputs(useCase);
    const bool handled = useCase == kZuririUC          ? ZuririHandleFrame()
                         : useCase == kSplitPdUC       ? SplitPdHandleFrame()
                         : useCase == kGpStereoUC      ? GPStereoHandleFrames()
                         : useCase == kFrontPortraitUC ? FrontStereoHandleFrame()
                                                       : SDoFHandleFrame();
    if (handled) {
        // A handler that only kept its frame has cleared mBusy and still returned true. No run was
        // started, so no interrupt will come to empty the queue, and it has to be pulled from
        // here.
        if (!mBusy) Next();  // the frame waits for its partner
        return;
    }
    ++mDeclined;
    ReleaseInputs(useCase);
    if (useCase == kSplitPdUC) ReleaseSplitPdOutputs();
    // A pair given up gives back the outputs its first frame took too.
    const bool pairGone = (useCase == kRearPortraitUC && !mRear.stored) || useCase == kFrontPortraitUC;
    if (takeOutputs || pairGone) ReleaseOutputs(useCase);
    if (pairGone) ReleaseAdjacent(useCase);
    // A refit holding the engine for a bracket's frame keeps it busy;
    // otherwise a refit's frame kept for it goes back with the rest.
    mBusy = HoldsEngine();
    if (!mBusy) ReleaseHeld();
    Next();
}

void CPDEFrames::Next() {
    sPDEQueueEntry e;
    // Handle calls Next in turn when it declines a request, so the two recurse. Each level has
    // taken one entry off, which bounds the depth by the queue's length, and mBusy is tested again
    // after each return. Since mBusy is false here, Handle cannot put the entry back in the queue.
    while (!mBusy && mQueue.Pop(e)) {
        CBuffer* b[sPDEQueueEntry::kMaxBuffers];
        for (uint32_t i = 0; i < e.count; ++i) b[i] = static_cast<CBuffer*>(e.buffers[i]);
        Handle(static_cast<unsigned long>(e.pin), e.count, b);
    }
}

void CPDEFrames::PowerUp() {
    // Handle calls this for each request it runs; only the first one after a power-down gets past
    // this test.
    if (mPowered) return;
    if (CPowerControlService::instance) CPowerControlService::instance->PowerControl(kEngineDomain, true);
    if (TunableManager::GetInstance()) TunableManager::GetInstance()->ReLoadStaticTunables(kStaticTunables);
    mPowered = true;
}

void CPDEFrames::PowerDown() {
    if (!mPowered) return;
    if (mStarted > mCompleted) {
        // A run in flight finishes before the domain goes off.
        const bool structured = mRunning == kZuririUC && mFrameType != kFrameReprocess;
        int delay = 0;
        // Taking the signal here keeps SignalProcessor from finishing the same run later. 250
        // tries with a 2 ms pause cap the wait at about 500 ms, and the logged delay * 2 is the
        // time waited in ms.
        while (delay < 250 && ZIV_semaphore_try(ruzSemaphore(mEngineSem)) != ZIV_ST_OK) {
            ZIV_scheduler_pause(2000);
            ++delay;
        }
        if (delay < 250) ++mCompleted;
        CLogger::Print("PDEPowerDown, wait completed, total delay %d\n", delay * 2);
        // The stop ends the structured-light run without its frame-done
        // work; the projector fired for the frame all the same.
        if (structured) ZuririStopNotice(delay < 250);
    }
    if (CPowerControlService::instance) CPowerControlService::instance->PowerControl(kEngineDomain, false);
    // With mPowered false and mRunning cleared next, an engine signal that still comes makes
    // SignalProcessor return at once, instead of finishing a run whose buffers are gone.
    mPowered = mBusy = false;
    mRunning = kNoUC;
    mFrameType = 0;
    // All use cases are emptied, not just those of the stopped channel, because they share the one
    // engine that has just lost its power.
    for (uint32_t u = 0; u < kNoUC; ++u) {
        ReleaseInputs(u);
        ReleaseOutputs(u);
        ReleaseAdjacent(u);
    }
    if (mRearList) mRearList->Release(false, false);
    mRearList = nullptr;
    if (mNormDxInternal) mNormDxInternal->Release(false, false);
    mNormDxInternal = nullptr;
    ReleaseSplitPdOutputs();
    mGms = {};
    // Capture's frames must name id 0 again, or the line fit, which waits
    // for a frame made for its own id, never runs after this: a rear
    // channel may stop and start while the wide one streams on.
    if (!SDoFSendGmsTotals()) CLogger::Print("[%s] PDE2IC full: GMS reset dropped\n", Name());
    // A request outstanding at power-down is not waited for.
    mGmsLoop.requestTag = mGmsLoop.appliedTag = mGmsLoop.skips = 0;
    ReleaseHeld();
    mSubCase = 0;
    // The value ForceReprogram sets too: no register set counts as held once the domain has been
    // off.
    mRegsType = kNoRegs;
    ZuririKeepRef(0, nullptr, 0);
    mGmc.Clear();
    if (CZuririData* z = mOwner ? mOwner->Zuriri() : nullptr) z->Clear();
}

void CPDEFrames::SaveOutputs(uint32_t useCase) {
    sUseCase& u = mUc[useCase];
    bool held = false;
    for (CBuffer* b : u.out) held |= b != nullptr;
    if (held && DbgLevel() >= kDbgLevelWarning) CLogger::Print("one of the output buffers was not released!!!\n");
    // The slots are overwritten below, so a buffer left in one has to be released first or its
    // reference would be lost.
    ReleaseOutputs(useCase);
    // The slot index is not the pool number: slot 7 takes from pool 9. A slot whose pool does not
    // exist stays null after the release above.
    for (uint32_t i = 0; i < sUseCase::kOutPools; ++i)
        if (CBufferPool* p = Pool(PoolIndexGet(u.ch, 0, kOutPoolIndex[i]))) u.out[i] = p->Get(0);
}

void CPDEFrames::ReleaseInputs(uint32_t useCase) {
    sUseCase& u = mUc[useCase];
    // Taken by reference so that each slot is nulled with its release; PowerDown and the
    // destructor can then call this again without releasing a buffer twice.
    for (CBuffer*& b : u.in) {
        if (b) b->Release(false, false);
        b = nullptr;
    }
    u.count = 0;
}

void CPDEFrames::ReleaseAdjacent(uint32_t useCase) {
    for (CBuffer*& b : mUc[useCase].adj) {
        if (b) b->Release(false, false);
        b = nullptr;
    }
    // The pairing state goes with the buffers, or mRear.stored would still announce a half that
    // has been given back.
    if (useCase == kRearPortraitUC) mRear = {};
    if (useCase == kFrontPortraitUC) mFrontState = 0;
}

void CPDEFrames::ReleaseOutputs(uint32_t useCase) {
    for (CBuffer*& b : mUc[useCase].out) {
        if (b) b->Release(false, false);
        b = nullptr;
    }
}

int CPDEFrames::SignalProcessor(volatile unsigned long* semaphore) {
    // The refit's semaphore is served whatever the power and run state, as its answer does not
    // depend on a run being in flight.
    if (semaphore == mGmcSem) {
        ZuririGMCProcessResults();
        ZuririGMCHeldFrame();
        return 0;
    }
    if (semaphore != mEngineSem || !mPowered || mRunning == kNoUC) return 0;
    ++mCompleted;
    mDrv->ReleaseHW();
    const uint32_t useCase = mRunning;
    // Cleared before the handlers below, since one that starts a further pass sets mRunning again.
    // Clearing it after them would make the end of that pass look like a stray signal.
    mRunning = kNoUC;
    if (useCase == kZuririUC)
        mFrameType == kFrameReprocess ? ZuririHandleReprocessFrameDone() : ZuririHandleFrameDone();
    // A rear pass that leads to another keeps the pair's buffers.
    if (useCase == kRearPortraitUC && SDoFHandlePassDone()) return 0;
    if (useCase == kSplitPdUC) SplitPdHandleFrameDone();
    if (useCase == kGpStereoUC && GPStereoHandleFramesDone()) return 0;
    if (useCase == kFrontPortraitUC && FrontStereoPassDone()) return 0;
    ReleaseOutputs(useCase);
    ReleaseInputs(useCase);
    if (useCase == kRearPortraitUC || useCase == kFrontPortraitUC) ReleaseAdjacent(useCase);
    // While a bracket's refit is in flight or scanning, mBusy stays set with no run on the engine,
    // so the kept frame survives and Next pulls nothing.
    mBusy = HoldsEngine();
    if (!mBusy) ReleaseHeld();
    Next();
    return 0;
}

void CPDEFrames::ChannelStopped(unsigned long ch) {
    // Bits exist for channels 0 to 4 only, as in ChannelStarted; stopping channel 3 clears 0x8.
    if (ch < 5) mChannelMask &= ~(1u << ch);
    CLogger::Print(
        "PCE ChannelStopped ch %zu. Frames sent to PCE %d, Completed by PCE %d, isBusy %u, startedChannels mask 0x%x\n",
        static_cast<size_t>(ch), static_cast<int>(mStarted), static_cast<int>(mCompleted), static_cast<unsigned>(mBusy),
        mChannelMask);
    // Entries of channels that are still streaming are released as well.
    mQueue.Flush(&CPDEFrames::ReleaseQueued, nullptr);
    // PowerDown resets these too, but it returns early when the engine is not powered, so a stop
    // of this channel resets them here.
    if (ch == kZuririChannel) {
        mSubCase = 0;
        mGmc.Clear();
    }
    // Channels that stream on are not shut out: their next frame powers the engine up again
    // through Handle.
    PowerDown();
}
