// The GDR filter's object: its output configuration, the request ring and
// the block's passes over one request, one at a time on its task.
#include "camera/algorithms/depth/gdr_filter.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/debug_utility.h"
#include "camera/hardware/depth_engine/pde_copy.h"
#include "camera/hardware/depth_engine/zuriri_regs.h"
#include "camera/foundation/device/camera_utils.h"
#include "framework/buffers/buffer.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"
#include "framework/platform/managers.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/thread.h"

using namespace gdr;

namespace {

// The block's register image programs every intermediate channel with
// rows of the full pass (1280 bytes x the pass height): each buffer holds
// that, or the channel refuses it.
constexpr uint32_t kBufferBytes[6] = {kVgaBytes, kVgaBytes, kVgaBytes, kVgaBytes, kVgaBytes, kVgaBytes};
// 250 sleeps of 2000 us bound the wait in ChannelStopped to about 500 ms.
constexpr uint32_t kStopSleepUs = 2000, kStopSleeps = 250;

// Carried by the output command from OutputConfig to CmdProcessor, which ignores a payload shorter
// than this.
struct sOutputPayload {
    uint64_t channel;
    uint16_t width, height;
    uint32_t flags;
};

// Dump flags A: the rotated disparity (bit 3), the QVGA result (15) and
// the VGA result (16).
constexpr uint32_t kDumpRotated = 3, kDumpQvga = 15, kDumpVga = 16;

// Plane and PlaneBytes give null and 0 for an absent buffer or plane, so the request check and the
// channel set-up need no tests of their own.
void* Plane(CBuffer* b, unsigned long i) { return b && b->BlockCount() > i ? b->BlockAddress(i) : nullptr; }
uint32_t PlaneBytes(CBuffer* b, unsigned long i) { return b && b->BlockCount() > i ? b->BlockSize(i) : 0; }

}  // namespace

// Takes the lock, semaphore, driver and working buffers before the task is spawned, since the
// passes use them all. Without a semaphore no task is spawned, and Setup is reached only when the
// spawn succeeded.
CGDRProc::CGDRProc(const char* name, CObject* parent, int priority, int)
    : CMultiFilter(name, parent, priority, kChannels, 1, 1, kChannels, 1, 1, 0) {
    mLock = CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr;
    if (CSignalPool::instance && CSignalPool::instance->Acquire()) mSem = ruzPooledSemaphoreTake();
    mSems[0] = mSem;
    mDrv = new CGDRDrv("GDRDrv", this, reinterpret_cast<void*>(static_cast<uintptr_t>(zuriri::kWindowBase)));
    mA = static_cast<uint8_t*>(CPDEDrv::allocateAligneddMem(kVgaBytes, 64));
    mR = static_cast<uint8_t*>(CPDEDrv::allocateAligneddMem(kVgaBytes, 64));
    for (uint32_t i = 0; i < 6; ++i) mB[i] = static_cast<uint8_t*>(CPDEDrv::allocateAligneddMem(kBufferBytes[i], 64));
    // The task gives the semaphore back when it ends.
    if (!mSem || Spawn(kStackWords, 1, mSems, true) != 0) {
        RUZ_ERR(__FILE__, "%s: %s: Initalize failed!\n", Name(), "CGDRProc");
        return;
    }
    Setup();
}

// The order matters: the filter is stopped and the interrupt unregistered before the driver is
// deleted, because the handler calls the driver. The current request, the kept previous frame and
// the queued requests then give back their buffers before the working memory is freed.
CGDRProc::~CGDRProc() {
    Stop();
    TearDown();
    if (mIsr && CISRManager::instance) {
        CISRManager::instance->Mask(kLine);
        CISRManager::instance->Unregister(mIsr);
    }
    Forget();
    while (mQueued) {
        ReleaseRequest(mRing[mHead]);
        mHead = (mHead + 1) % kRing, --mQueued;
    }
    delete mDrv;
    for (uint8_t* p : {mA, mR, mB[0], mB[1], mB[2], mB[3], mB[4], mB[5]}) CPDEDrv::aligned_free(p);
    if (mLock && CResourcePool::instance) CResourcePool::instance->Return(mLock);
}

bool CGDRProc::Error() const { return DbgLevel() >= kDbgLevelError; }

int CGDRProc::DbgLevelSet(int level) {
    if (mDrv) mDrv->DbgLevelSet(level);
    return CMultiFilter::DbgLevelSet(level);
}

void CGDRProc::Info() const {
    CMultiFilter::Info();
    CLogger::Print(
        "  GDR: runs %u of %u, frames %u, busy %u, queued %u, master %d, output %ux%u refine %u, mask 0x%x\n",
        mCompleted, mStarted, mFrames, mBusy, mQueued, static_cast<int>(mMaster), mOutWidth, mOutHeight, mEnable,
        mChannelMask);
}

// ---- the output configuration ----

int CGDRProc::OutputConfig(uint64_t channel, uint16_t width, uint16_t height, uint32_t flags) {
    // The lock covers the sequence number and the command, so callers on different threads do not
    // share a number.
    CScopedLock lock(mLock);
    sOutputPayload p = {channel, width, height, flags};
    sCIOObjectCmd cmd{};
    if (!cmd.msg.SetCmd(mSequence++, static_cast<int32_t>(kOpOutputConfig), sizeof p, &p)) return -1;
    return Cmd(&cmd, -1) == 0 ? 0 : -1;
}

// Applies the configuration sent by OutputConfig. Other ids, a null payload or a short one are
// ignored and still answer 0. The pass height computed here is the one StartPass programs for
// later requests.
int CGDRProc::CmdProcessor(unsigned long id, unsigned long length, unsigned long, void* payload) {
    if (id != kOpOutputConfig || !payload || length < sizeof(sOutputPayload)) return 0;
    sOutputPayload p;
    memcpy(&p, payload, sizeof p);
    mOutWidth = p.width, mOutHeight = p.height;
    mEnable = (p.flags & kRefineOutput) != 0;
    mHeight = PassHeight(mOutWidth, mOutHeight);
    CISRManager* isr = CISRManager::instance;
    // The interrupt follows the refine flag: registered when it turns on, removed when it turns
    // off. Repeating the same setting changes only the sizes. The line is left masked here because
    // StartPass unmasks it for each pass.
    if (mEnable && !mIsr && isr) {
        mIsr = isr->Register(kLine, &CGDRProc::ISR_GDRProc, this);
        isr->Mask(kLine);
        CLogger::Print("GDRProc Register ISR\n");
    } else if (!mEnable && mIsr && isr) {
        isr->Mask(kLine);
        isr->Unregister(mIsr);
        mIsr = 0;
        CLogger::Print("GDRProc UnRegister ISR\n");
    }
    return 0;
}

// Keeps the interrupt short: it masks the line, stores and resets the DMA status, and leaves the
// rest to SignalProcessor. mDone is set before the semaphore is signalled, so the woken task finds
// it true.
int CGDRProc::ISR_GDRProc(void* self) {
    auto* f = static_cast<CGDRProc*>(self);
    if (CISRManager::instance) CISRManager::instance->Mask(kLine);
    f->mDrv->GDRStoreRMADoneStatus();
    f->mDrv->GDRDMAResetStatus();
    f->mDone = true;
    ruzPooledSemaphoreSignal(f->mSem);
    return 1;
}

// ---- requests ----

void CGDRProc::ReleaseRequest(sRequest& r) {
    // Each pointer is cleared as it is released, so calling this again on the same request does
    // nothing. Forget and FinishRequest can therefore both run on mCurrent.
    for (CBuffer*& b : r.buffer)
        if (b) b->Release(false, false), b = nullptr;
}

// Takes over the references to all the buffers passed in: those past kRequestBuffers are released
// at once, the others when the request is refused, finished or dropped. If the extra data is too
// short, the request data stays zero.
void CGDRProc::BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                               void* extra) {
    sRequest r = {};
    for (unsigned long i = 0; i < count; ++i) {
        if (i < kRequestBuffers) r.buffer[i] = buffers[i];
        else if (buffers[i]) buffers[i]->Release(false, false);
    }
    if (extra && extraLength >= sizeof r.data) memcpy(&r.data, extra, sizeof r.data);
    const unsigned long ch = InputChannelGet(input);
    // A request the block cannot run (not asked for, no disparity or
    // output of the size the passes take) goes back at once.
    const bool runnable = r.data.code == kCodeRequest && mEnable && mIsr && ch < kChannels &&
                          PlaneBytes(r.buffer[kDisparity], 0) >= kVgaBytes && Plane(r.buffer[kOutput], 0) &&
                          Plane(r.buffer[kFrame], 0) && Plane(r.buffer[kFrame], 1);
    if (!runnable) {
        if (Error()) RUZ_ERR(__FILE__, "%s: request refused (code %u, refine %u)\n", Name(), r.data.code, mEnable);
        return ReleaseRequest(r);
    }
    r.data.channel = static_cast<uint32_t>(ch);
    if (!mBusy) return StartRequest(r);
    // At most kRing - 1 requests wait; one more is released, not queued. The next free slot is
    // mQueued places after the head, wrapping at kRing: with the head in the last slot and one
    // request waiting, it is slot 0.
    if (mQueued >= kRing - 1) {
        CLogger::Print("GDR Busy. GDR Queue is full!\n");
        return ReleaseRequest(r);
    }
    mRing[(mHead + mQueued) % kRing] = r;
    ++mQueued;
}

// Call only while no request is running, since mCurrent is overwritten without being released.
// mMaster keeps the channel after the request ends, which lets ChannelStopped recognise the
// channel whose history is held.
void CGDRProc::StartRequest(const sRequest& r) {
    mBusy = true;
    mCurrent = r;
    mMaster = static_cast<int32_t>(r.data.channel);
    if (!StartPass(mSeq.Start(r.data.rotate != 0))) FinishRequest();
}

// Programs and triggers one pass; false (nothing started) when a buffer
// does not fit its channel or the block's image could not be made.
bool CGDRProc::StartPass(uint32_t pass) {
    // Temporal input needs a held frame as well as the sequence's flag; after Forget there is no
    // frame, so the next pre-pass runs without it.
    const bool temporal = mSeq.previous && mPreviousFrame;
    const sPassPlan plan = Plan(pass, temporal);
    if (mDrv->GDRPrepareCfgRidez(plan.type, kWidth, mHeight, temporal, mMaster == 1) != 0) return false;
    CBuffer* frame = mCurrent.buffer[kFrame];
    // With rotation asked for, the pre-pass reads the rotation pass's output in mR instead of the
    // request's own disparity.
    void* disparity =
        pass == kPrePass && mCurrent.data.rotate ? static_cast<void*>(mR) : Plane(mCurrent.buffer[kDisparity], 0);
    bool ok = true;
    // Once one channel fails, ok stays false and the remaining set-up calls are skipped, so a
    // single test after the switch covers them all.
    auto rd = [&](uint32_t ch, void* p, uint32_t bytes) { ok = ok && p && mDrv->GDRSetRMAChannel(ch, p, bytes); };
    auto wr = [&](uint32_t ch, void* p, uint32_t bytes) { ok = ok && p && mDrv->GDRSetWMAChannel(ch, p, bytes); };
    switch (pass) {
        case kRotation:
            rd(0, Plane(mCurrent.buffer[kDisparity], 0), kVgaBytes);
            wr(2, mR, kVgaBytes);
            break;
        case kPrePass:
            rd(0, disparity, kVgaBytes);
            rd(2, disparity, kVgaBytes);
            rd(3, Plane(frame, 0), PlaneBytes(frame, 0));
            rd(5, Plane(frame, 1), PlaneBytes(frame, 1));
            // mA still holds the VGA result of an earlier request here; it is paired with the
            // frame kept by PassDone.
            if (temporal) {
                rd(1, mA, kVgaBytes);
                rd(4, Plane(mPreviousFrame, 0), PlaneBytes(mPreviousFrame, 0));
                rd(6, Plane(mPreviousFrame, 1), PlaneBytes(mPreviousFrame, 1));
            }
            for (uint32_t i = 0; i < 6; ++i) wr(i, mB[i], kBufferBytes[i]);
            break;
        case kQvga:
            // Reads buffers 0, 1, 3 and 4 on channels 9, 10, 12 and 13. The VGA pass reads all
            // six, on channels 9 to 14.
            for (uint32_t i : {0u, 1u, 3u, 4u}) rd(9 + i, mB[i], kBufferBytes[i]);
            wr(6, Plane(mCurrent.buffer[kOutput], 0), PlaneBytes(mCurrent.buffer[kOutput], 0));
            break;
        case kVga:
            for (uint32_t i = 0; i < 6; ++i) rd(9 + i, mB[i], kBufferBytes[i]);
            wr(6, mA, kVgaBytes);
            break;
        default: return false;
    }
    if (!ok) {
        if (Error()) RUZ_ERR(__FILE__, "%s: pass %u: a buffer does not fit\n", Name(), pass);
        return false;
    }
    // Old completion state is cleared before the line is unmasked, and the trigger comes last. In
    // another order a stale completion could be taken for this pass, or this pass's own completion
    // could be wiped out.
    mDone = false;
    mDrv->GDRDMAResetStatus();
    mPassStart = IspTimeCodeGet();
    if (pass == kPrePass) mPreTrigger = plan.trigger, mPreTemporal = temporal;
    if (CISRManager::instance) CISRManager::instance->Unmask(kLine);
    ++mStarted;
    mDrv->DMATrigger(plan.trigger);
    return true;
}

// Runs on the task after the interrupt. A signal left over from a dropped request finds mBusy or
// mDone false and is ignored; otherwise the pass is counted and PassDone moves the request on.
int CGDRProc::SignalProcessor(volatile unsigned long* semaphore) {
    if (semaphore != mSem || !mBusy || !mDone) return 0;
    mDone = false;
    ++mCompleted;
    PassDone();
    return 0;
}

// Named by the request's sync tag; every frame when the period is 0.
void CGDRProc::Dump(uint32_t bit, const char* what, const void* data, uint32_t bytes) const {
    const sRequestData& d = mCurrent.data;
    // Bit 15 of the flags, for example, selects the QVGA dump. A period of 4 dumps when mFrames is
    // 0, 4, 8 and so on; the count changes only after a request's last pass, so all its dumps
    // agree.
    if (!(d.dumpFlags >> bit & 1) || !data || !bytes || (d.dumpPeriod && mFrames % d.dumpPeriod)) return;
    char name[CDebugUtility::kNameBytes];
    snprintf(name, sizeof name, "PDE-SDOF-%08x-%s.raw", d.syncTag, what);
    CDebugUtility::saveDataFile(name, sizeof name, data, bytes);
}

// Handles the pass that just ended, then starts the next one. The request finishes when the
// sequence is idle or the next pass cannot start; only the first case counts as a frame.
void CGDRProc::PassDone() {
    const uint32_t done = mSeq.inFlight;
    if (done == kRotation && Plane(mCurrent.buffer[kOutput], 0)) Dump(kDumpRotated, "NormDX", mR, kVgaBytes);
    if (done == kPrePass) {
        // The current frame is the next request's temporal input; the old
        // previous frame goes back with this request's buffers.
        CBuffer* old = mPreviousFrame;
        // This swap moves ownership without touching reference counts. For the first request the
        // old frame is null, which ReleaseRequest skips. The later passes do not read the frame,
        // so the slot may hold the old one.
        mPreviousFrame = mCurrent.buffer[kFrame];
        mCurrent.buffer[kFrame] = old;
    }
    if (done == kQvga) {
        Dump(kDumpQvga, "GDR-NormDX", Plane(mCurrent.buffer[kOutput], 0), PlaneBytes(mCurrent.buffer[kOutput], 0));
        // The result goes out as soon as the QVGA pass has filled the output buffer, without
        // waiting for a VGA pass that may follow for the next request's temporal input.
        Deliver();
    }
    if (done == kVga) Dump(kDumpVga, "GDR-NormDX-VGA", mA, kVgaBytes);
    const uint32_t next = mSeq.Next();
    if (next == kIdle) {
        ++mFrames;
        return FinishRequest();
    }
    if (!StartPass(next)) FinishRequest();
}

// Sends seven of the request's buffers to the output of the channel that made it. The request
// keeps its own references until FinishRequest.
void CGDRProc::Deliver() {
    if (mMaster < 0) return;
    CBuffer* out[7] = {mCurrent.buffer[kMeta],      mCurrent.buffer[kDispX],  mCurrent.buffer[kDispY],
                       mCurrent.buffer[kMatched],   mCurrent.buffer[kOutput], mCurrent.buffer[kPool4],
                       mCurrent.buffer[kOutOfBound]};
    const uint32_t code = kCodeResult;
    ruzMsg m;
    if (m.SetBuffers(0, 7, out, sizeof code, &code))
        CMultiFilter::Deliver(OutputIndexGet(static_cast<unsigned long>(mMaster), 0, kOutSink), &m, 0);
}

// Ends the current request, whether it completed or failed, and starts the next one waiting.
void CGDRProc::FinishRequest() {
    ReleaseRequest(mCurrent);
    mBusy = false;
    // After a pass that failed to start, the sequence may still name it as in flight.
    if (mSeq.inFlight != kIdle) mSeq.inFlight = kIdle;
    // A queued request that cannot start comes back through FinishRequest with mBusy false, so the
    // loop goes on to the one after it. It ends when a request is running or the ring is empty.
    while (mQueued && !mBusy) {
        const sRequest next = mRing[mHead];
        mHead = (mHead + 1) % kRing, --mQueued;
        StartRequest(next);
    }
}

// ---- channels ----

void CGDRProc::ChannelStarted(unsigned long channel) {
    if (channel < kChannels) mChannelMask |= 1u << channel;
    CMultiFilter::ChannelStarted(channel);
}

// Drops the running request and all temporal history, so the next request starts afresh. Both
// counters return to 0 together because ChannelStopped reads a difference between them as a pass
// still in flight. Queued requests are left to the callers, which empty the ring themselves.
void CGDRProc::Forget() {
    ReleaseRequest(mCurrent);
    if (mPreviousFrame) mPreviousFrame->Release(false, false);
    mPreviousFrame = nullptr;
    mSeq.Stopped();
    mBusy = false;
    mMaster = -1;
    mStarted = mCompleted = 0;
}

void CGDRProc::ChannelStopped(unsigned long channel) {
    if (channel < kChannels) mChannelMask &= ~(1u << channel);
    // The ring is emptied whichever channel stops, before the running request is looked at, so
    // nothing queued can start afterwards.
    while (mQueued) {
        ReleaseRequest(mRing[mHead]);
        mHead = (mHead + 1) % kRing, --mQueued;
    }
    // Only the channel of the latest request has a pass to wait for and history to drop; stopping
    // another one leaves the running request alone.
    if (static_cast<int32_t>(channel) == mMaster) {
        CLogger::Print("GDR ChannelStopped ch %zu. masterChannelId %d In %u Out %u, Busy %u mask 0x%x\n",
                       static_cast<size_t>(channel), static_cast<int>(mMaster), mStarted, mCompleted, mBusy,
                       mChannelMask);
        // Unequal counters mean a pass was triggered but not yet handled by SignalProcessor. The
        // wait polls mDone, which the interrupt sets, and the log gives the delay in milliseconds:
        // 10 sleeps print 20.
        if (mStarted != mCompleted) {
            uint32_t sleeps = 0;
            while (!mDone && sleeps < kStopSleeps) ZIV_scheduler_pause(kStopSleepUs), ++sleeps;
            CLogger::Print("GDR ChannelStopped, wait completed, total delay %d\n", static_cast<int>(sleeps * 2));
        }
        // Masked before Forget, so that the handler does not run while the request's state is
        // being cleared.
        if (CISRManager::instance) CISRManager::instance->Mask(kLine);
        Forget();
    }
    CMultiFilter::ChannelStopped(channel);
}
