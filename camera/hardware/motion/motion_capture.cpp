/*
 * Connects the camera firmware to motion data through ring buffers in memory shared with the host.
 * The base class's facades pack their arguments into an sArgs record and send it with Cmd;
 * CmdProcessor decodes the record, acts on it and writes the reply into the same payload. A
 * ring-set command creates an endpoint's reader and optional writer, and a reset removes them
 * before they can be set again. The ring interrupt only signals semaphores, and SignalProcessor
 * then drains the matching reader. A timer, re-armed while the motion endpoint is active, reports
 * missing motion and drains that ring as well.
 */
#include "camera/hardware/motion/motion_capture.h"

#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "framework/boot/handshake.h"
#include "framework/ipc/iop_ring_buffer.h"
#include "framework/log/logger.h"
#include "framework/platform/managers.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/semaphore.h"

CMotionCaptureBase* CMotionCaptureBase::pInstance = nullptr;
CMotionCaptureRadez* CMotionCaptureRadez::instance = nullptr;

namespace {

constexpr uint64_t kChipRegistersBegin = 0x200000000ull, kChipRegistersEnd = 0x500000000ull;
// The smallest ring accepted: its header plus a single granule.
constexpr uint32_t kRingMinBytes = kIopRingHeaderBytes + kIopRingGranule;

// A ring the host names must lie wholly in the memory it shares with us.
bool ringAllowed(uint64_t address, uint64_t length) {
    return address && length >= kRingMinBytes && address % kIopRingGranule == 0 && RuzInSharedRegion(address, length);
}

// The peer's doorbell is a chip register or a word the host shares: never
// firmware memory.
bool doorbellAllowed(uint64_t a) {
    // The address must be aligned to a 32-bit word. The chip range excludes its end, so
    // 0x4FFFFFFFC is the last register word accepted.
    if (a % 4 != 0) return false;
    return (a >= kChipRegistersBegin && a < kChipRegistersEnd) || RuzInSharedRegion(a, 4);
}

void* hostPointer(uint64_t address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

}  // namespace

// ---- the base: facades ----

CMotionCaptureBase::CMotionCaptureBase(const char* name, CObject* parent, int priority, unsigned long outputs)
    : CFilter(name, parent, priority, 1, outputs, 1) {
    pInstance = this;
}

CMotionCaptureBase::~CMotionCaptureBase() {
    // A later object may have taken over the pointer, so it is cleared only if it still names this
    // one.
    if (pInstance == this) pInstance = nullptr;
}

// Sends one command and returns the handler's result. At most seven arguments are carried; further
// ones are dropped and unused slots stay zero. A return of -1 can mean that Cmd failed or that the
// handler itself answered -1.
int CMotionCaptureBase::Post(uint32_t opcode, std::initializer_list<uint64_t> args, sArgs* back) {
    sArgs a{};
    size_t i = 0;
    for (uint64_t v : args)
        if (i < 7) a.arg[i++] = v;
    sCIOObjectCmd record{};
    const uint64_t sequence = mFacadeCounter++;
    record.msg.SetCmd(static_cast<uint32_t>(sequence), static_cast<int32_t>(opcode), sizeof a, &a);
    if (Cmd(&record, -1) != 0) return -1;
    // CmdProcessor overwrites the payload with its reply, so the answer is read from the record
    // that was sent. When Cmd fails, this is skipped and the caller's back stays as it was.
    memcpy(&a, record.msg.CmdPayload(), sizeof a);
    if (back) *back = a;
    return a.result;
}

// The id travels in slot 0 and the value in slot 1, as CmdProcessor expects. The caller's value is
// replaced only on success; with a null pointer only the result is returned.
int CMotionCaptureBase::PropertyRead(uint32_t id, uint32_t* value) {
    sArgs back{};
    const int r = Post(kOpPropertyRead, {id, value ? *value : 0}, &back);
    if (value && r == 0) *value = static_cast<uint32_t>(back.arg[1]);
    return r;
}

// The rate travels in the command's value field both ways.
int CMotionCaptureBase::motionDataRateSet(uint32_t* rate) { return Post(kOpRateSet, {rate ? *rate : 0}); }

int CMotionCaptureBase::motionDataRateGet(uint32_t* rate) {
    sArgs back{};
    const int r = Post(kOpRateGet, {rate ? *rate : 0}, &back);
    // This runs whatever the result: after a failed Post the zeroed record makes the rate 0, so
    // callers need to check the return value first.
    if (rate) *rate = static_cast<uint32_t>(back.arg[0]);
    return r;
}

// ---- the filter ----

CMotionCaptureRadez::CMotionCaptureRadez(const char* name, CObject* parent, int priority, unsigned long outputs,
                                         bool initedWriteRinbBuffer)
    : CMotionCaptureBase(name, parent, priority, outputs), mInitedWriteRinbBuffer(initedWriteRinbBuffer) {
    // Starts high so that a minimum can only come down from it; CmdStartCapture restores the same
    // value.
    mStats.minInterval = 1048576.0f;
    // The semaphores must exist before Spawn, which receives this array as the signals to serve.
    for (auto& s : mSignals) s = ruzPooledSemaphoreTake();
    for (auto& r : mRequests) {
        ruzMutexInit(&r.lock);
        r.reply = ruzPooledSemaphoreTake();
    }
    for (auto& l : mRingLock) ruzMutexInit(&l);
    ruzMutexInit(&mSignalLock);
    mTimer.callback = &NoMotionTimerFired;
    mTimer.argument = this;
    // The line is unmasked only after a handler has been registered for it. Without an interrupt
    // manager the filter still starts.
    if (CISRManager* isr = CISRManager::instance) {
        mIsrHandle = isr->Register(kRadezInterrupt, &RingInterrupt, this);
        if (mIsrHandle) isr->Unmask(kRadezInterrupt);
    }
    Spawn(kStackWords, kSignals, mSignals, true);
    // Published last, so code that goes through the pointer finds the constructor's work done.
    instance = this;
}

CMotionCaptureRadez::~CMotionCaptureRadez() {
    // The order matters. The pointer is withdrawn first and the filter stopped before its
    // resources go. The timer is cancelled so that its callback cannot reach a destroyed object,
    // and the interrupt handler is unregistered before the rings it walks are deleted.
    if (instance == this) instance = nullptr;
    Stop();
    TearDown();
    mArmed = false;
    if (mTimerRunning) ZIV_timer_cancel(&mTimer);
    mTimerRunning = false;
    if (mIsrHandle && CISRManager::instance) CISRManager::instance->Unregister(mIsrHandle);
    DeleteRings();
    for (auto& r : mRequests) ruzPooledSemaphoreGive(r.reply);
}

// Called from the kernel's interrupt of line 103: every incoming ring
// acknowledges and signals its drain; a drain with nothing new reads nothing.
int CMotionCaptureRadez::RingInterrupt(void* self) {
    auto* mc = static_cast<CMotionCaptureRadez*>(self);
    for (CIOPRingBuffer* r : mc->mReader)
        if (r) CIOPRingBuffer::NewMessageInterruptHandler(r);
    return 1;
}

// Works on a local copy of the arguments and returns it through the payload, even for an unknown
// command, so the sender sees the result. A missing or short payload is refused before it is
// touched.
int CMotionCaptureRadez::CmdProcessor(unsigned long cmd, unsigned long length, unsigned long, void* payload) {
    if (length < sizeof(sArgs) || !payload) return -1;
    sArgs a;
    memcpy(&a, payload, sizeof a);
    uint32_t value = static_cast<uint32_t>(a.arg[1]);
    switch (cmd) {
        case kOpStartCapture:
            CmdStartCapture();
            a.result = 0;
            break;
        case kOpStopCapture:
            // startReceiving counts starts, so two starts need two stops; the test keeps the
            // unsigned-style count from passing below zero. The rings stay in place.
            if (mStats.startReceiving) --mStats.startReceiving;
            a.result = 0;
            break;
        case kOpPropertyWrite:
        case kOpPropertyRead:
            a.result = CmdProperty(cmd == kOpPropertyWrite, static_cast<uint32_t>(a.arg[0]), &value);
            // For a read, this is where the property's value enters the reply; PropertyRead picks
            // it up from the same slot.
            a.arg[1] = value;
            break;
        case kOpAccelerateSet:
            // Slot 0 carries the timestamp and slots 1 to 3 the axes, as signed 16.16 fixed point:
            // 0x00018000 is 1.5 and 0xFFFF8000 is -0.5. Narrowing to 32 bits before the signed
            // cast is what restores the sign.
            for (int i = 0; i < 3; ++i)
                mHostAccel[i] =
                    static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(a.arg[1 + i]))) / 65536.0f;
            CLogger::Print("ts %f x %f y %f z %f\n", static_cast<double>(a.arg[0]), static_cast<double>(mHostAccel[0]),
                           static_cast<double>(mHostAccel[1]), static_cast<double>(mHostAccel[2]));
            a.result = 0;
            break;
        case kOpRingBufferSet: a.result = CmdRingBufferSet(a); break;
        case kOpRingBufferReset:
            CmdRingBufferReset();
            a.result = 0;
            break;
        case kOpRateSet: {
            uint32_t rate = static_cast<uint32_t>(a.arg[0]);
            a.result = SetMotionDataRate(&rate);
            CLogger::Print("Send MotionData Rate to Radez. ReturnCode: %d, Send Value: %u\n", a.result, rate);
            break;
        }
        case kOpRateGet: {
            uint32_t rate = static_cast<uint32_t>(a.arg[0]);
            a.result = GetMotionDataRate(&rate);
            CLogger::Print("Get MotionData Rate from Radez. ReturnCode: %d, Get Value: %u\n", a.result, rate);
            // The rate goes back in slot 0, where motionDataRateGet reads it, and not in slot 1 as
            // properties do.
            a.arg[0] = rate;
            break;
        }
        case kOpPostPause:
            mPaused = a.arg[0] != 0;
            a.result = 0;
            break;
        default:
            CLogger::Print("Got an unknown Command\n");
            a.result = -1;
            break;
    }
    // Reached by each case of the switch, so changes to the local copy become visible to the
    // sender only here.
    memcpy(payload, &a, sizeof a);
    return a.result;
}

// Clears the interval, skip and error statistics for a new run, even if one is already active.
// Totals such as receivedFrames and receivedReport carry on, and startReceiving is raised, not set
// to 1.
void CMotionCaptureRadez::CmdStartCapture() {
    mStats.packetErrStat = 0;
    mStats.maxInterval = 0.0f;
    mStats.minInterval = 1048576.0f;
    mStats.frameSkipped = 0;
    mStats.detectContinousFrame = 0;
    for (int i = 0; i < 3; ++i) mStats.failedSendReport[i] = 0;
    ++mStats.startReceiving;
}

// One entry serves both directions: a write stores the value, a read fills it in. An unknown id
// returns 0 and leaves the value alone. For 2308 the two lowest bytes are separate arguments:
// 0x0201 sends 1 and 2.
int CMotionCaptureRadez::CmdProperty(bool write, uint32_t id, uint32_t* value) {
    switch (id) {
        case 2305: write ? void(mLogFlag = *value) : void(*value = mLogFlag); break;
        case 2306: write ? void(mOutPackType = *value) : void(*value = mOutPackType); break;
        // Any non-zero value is stored as true and reads back as 1.
        case 2307: write ? void(mLoopBackTest = *value != 0) : void(*value = mLoopBackTest ? 1 : 0); break;
        // Read or written, the projector signal goes out; the value stays.
        case 2308: SendZuririSignalToZovaro(static_cast<uint8_t>(*value), static_cast<uint8_t>(*value >> 8), 0); break;
        default: break;
    }
    return 0;
}

// An endpoint takes rings once between resets; a refused set leaves the
// rings in place untouched.
int CMotionCaptureRadez::CmdRingBufferSet(const sArgs& a) {
    // Slots 0 and 1 describe the ring we read, 2 and 3 the ring we write, 4 and 5 the doorbell's
    // address and value, and 6 the endpoint. Lengths are cut to 32 bits before they are checked.
    const uint64_t readAddress = a.arg[0], writeAddress = a.arg[2], doorbell = a.arg[4];
    const uint32_t readLength = static_cast<uint32_t>(a.arg[1]), writeLength = static_cast<uint32_t>(a.arg[3]);
    const uint32_t doorbellValue = static_cast<uint32_t>(a.arg[5]), ep = static_cast<uint32_t>(a.arg[6]);
    // Must come first, since the endpoint indexes the ring arrays right below.
    if (ep >= kRadezEndpoints) {
        CLogger::Print("ERR: %s: endpoint %u refused: only 0..3\n", Name(), ep);
        return -1;
    }
    // The lens-motion endpoint gets no rings here, so a flag stands in for the pointers as its
    // mark of being set.
    if (mReader[ep] || mWriter[ep] || (ep == CISP_CMD_EBRIXISP_ENDPOINT_TYPE_LENSMOTION && mLensMotionSet)) {
        CLogger::Print("ERR: %s: endpoint %u already set: reset first\n", Name(), ep);
        return -1;
    }
    if (ep == CISP_CMD_EBRIXISP_ENDPOINT_TYPE_LENSMOTION) {
        mLensMotionSet = true;
        return 0;
    }
    // The writer is optional: a zero address or length makes the endpoint read-only. A writer may
    // also have no doorbell, as address 0 skips that check.
    const bool withWriter = writeAddress && writeLength;
    // Both rings and the doorbell are checked before anything is allocated, so a refusal never
    // leaves an endpoint with just one ring.
    if (!ringAllowed(readAddress, readLength) || (withWriter && !ringAllowed(writeAddress, writeLength)) ||
        (withWriter && doorbell && !doorbellAllowed(doorbell))) {
        CLogger::Print(
            "ERR: %s: endpoint %u: rings (0x%llx 0x%x, 0x%llx 0x%x) or doorbell 0x%llx outside the shared "
            "region\n",
            Name(), ep, static_cast<unsigned long long>(readAddress), readLength,
            static_cast<unsigned long long>(writeAddress), writeLength, static_cast<unsigned long long>(doorbell));
        return -1;
    }
    // The reader receives this endpoint's semaphore, the same one SignalProcessor compares against
    // to choose the drain.
    mReader[ep] = new CIOPRingBuffer("IOPRingBufferReader", this, hostPointer(readAddress), readLength, true, -1,
                                     mSignals[ep], kAckRegister, kAckValue, false, &IspTimeCodeGet);
    // Drops messages already waiting in the ring, so draining begins with those that arrive after
    // the set.
    mReader[ep]->DiscardAllMessage();
    if (ep == CISP_CMD_EBRIXISP_ENDPOINT_TYPE_MOTIONDATA) mStats.receivedReport = 0;
    if (withWriter) {
        CLogger::Print("CmdRadezRingBufferSet(): create writeRingBufferLen with CmdRadezRingBufferSet = %d\n",
                       static_cast<int>(writeLength));
        // The writer has no semaphore; it is given the peer's doorbell address and value instead.
        mWriter[ep] = new CIOPRingBuffer("IOPRingBufferWriter", this, hostPointer(writeAddress), writeLength, false, -1,
                                         nullptr, doorbell, doorbellValue, mInitedWriteRinbBuffer, nullptr);
        CLogger::Print("Writer regAddr 0x%lx regValue 0x%x\n", static_cast<unsigned long>(doorbell), doorbellValue);
    }
    // Only the motion endpoint starts the no-motion timer. mArmed lets the timer's handler keep
    // restarting it until a reset.
    if (ep == CISP_CMD_EBRIXISP_ENDPOINT_TYPE_MOTIONDATA) {
        NoMotionTimerStart();
        mArmed = true;
    }
    mEndpointsSet = true;
    return 0;
}

// Counts as a stop too, lowering startReceiving when it is above zero. mArmed is cleared before
// the timer is stopped, so a timer signal already pending does not start it again.
void CMotionCaptureRadez::CmdRingBufferReset() {
    if (mStats.startReceiving) --mStats.startReceiving;
    mLensMotionSet = false;
    mArmed = false;
    NoMotionTimerStop();
    DeleteRings();
}

void CMotionCaptureRadez::DeleteRings() {
    for (uint32_t ep = 0; ep < kRadezEndpoints; ++ep) {
        // The writers' locks keep a caller's request from meeting a ring going away.
        if (ep < 3) ruzMutexGet(&mRingLock[ep]);
        // Deleting a null pointer is harmless, so endpoints that were never set need no test. The
        // pointers are cleared before the lock is given back, so the next holder finds no ring.
        delete mReader[ep];
        delete mWriter[ep];
        mReader[ep] = mWriter[ep] = nullptr;
        if (ep < 3) ruzMutexGive(&mRingLock[ep]);
    }
}

int CMotionCaptureRadez::SignalProcessor(volatile unsigned long* sem) {
    // Each expiry is counted in packetErrStat. While armed, the timer is restarted and the motion
    // ring drained, which also picks up messages whose interrupt did not lead to a drain.
    if (sem == mSignals[kSigTimer]) {
        ++mStats.packetErrStat;
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Print("WRN: MC: No Motion for 3 seconds : (%d %d)\n", static_cast<int>(mStats.receivedFrames),
                           static_cast<int>(mStats.startReceiving));
        if (mArmed) {
            NoMotionTimerStart();
            if (mReader[0]) DrainMotion();
        }
        return 0;
    }
    // The reader is tested because a signal can still be pending after a reset has deleted the
    // rings.
    if (sem == mSignals[kSigMotion] && mReader[0]) DrainMotion();
    if (sem == mSignals[kSigControl] && mReader[1]) DrainControl();
    if (sem == mSignals[kSigZuriri] && mReader[2]) DrainZuriri();
    return 0;
}

// Only marks the timer as expired and signals; counting, logging and restarting are left to
// SignalProcessor.
void CMotionCaptureRadez::NoMotionTimerFired(void* self) {
    auto* mc = static_cast<CMotionCaptureRadez*>(self);
    mc->mTimerRunning = false;
    ruzPooledSemaphoreSignal(mc->mSignals[kSigTimer]);
}

// Doubles as a restart: a pending timer is cancelled first, so the full interval runs again. The
// flag is set before arming because the callback clears it; setting it afterwards could mark an
// already expired timer as running.
void CMotionCaptureRadez::NoMotionTimerStart() {
    if (mTimerRunning) ZIV_timer_cancel(&mTimer);
    mTimerRunning = true;
    ZIV_timer_call_after(&mTimer, kNoMotionUs);
}

// Calling this with no timer running only logs a warning, as happens on a reset when no motion
// ring was set.
void CMotionCaptureRadez::NoMotionTimerStop() {
    if (!mTimerRunning) {
        CLogger::Print("WRN: ruzTimerStop() called without start from %s\n", Name());
        return;
    }
    ZIV_timer_cancel(&mTimer);
    mTimerRunning = false;
}

void CMotionCaptureRadez::Info() const {
    CIOObject::Info();
    const RuzOutputter out = Out();
    out("maxInterval is %f\n", static_cast<double>(mStats.maxInterval));
    out("minInterval is %f\n", static_cast<double>(mStats.minInterval));
    out("frameSkipped is %u\n", mStats.frameSkipped);
    out("detectContinousFrame is %u\n", mStats.detectContinousFrame);
    out("receivedFrames is %u\n", mStats.receivedFrames);
    out("failedSendReport is %d %d %d\n", static_cast<int>(mStats.failedSendReport[0]),
        static_cast<int>(mStats.failedSendReport[1]), static_cast<int>(mStats.failedSendReport[2]));
    out("startReceiving is %d\n", static_cast<int>(mStats.startReceiving));
    out("packetErrStat is %u\n", mStats.packetErrStat);
    out("receivedReport is %u\n", mStats.receivedReport);
    // The current time is sampled while printing, so the gap between the two numbers shows how old
    // the last recorded time is.
    out("lastTime is %llu current time is %llu\n", static_cast<unsigned long long>(mStats.lastTime), IspTimeCodeGet());
    out("logFlag is %u\n", mLogFlag);
    out("mcOutPackType is %u\n", mOutPackType);
    out("loopBackTest is %u\n", mLoopBackTest ? 1u : 0u);
    out("lastTsOfInputMotion is %llu\n", static_cast<unsigned long long>(mStats.lastTsOfInputMotion));
    out("initedWriteRinbBuffer is %u\n", mInitedWriteRinbBuffer ? 1u : 0u);
    // Endpoints without rings are skipped, so the dump lists only what is currently set.
    for (uint32_t ep = 0; ep < kRadezEndpoints; ++ep) {
        if (mReader[ep]) mReader[ep]->Info();
        if (mWriter[ep]) mWriter[ep]->Info();
    }
}
