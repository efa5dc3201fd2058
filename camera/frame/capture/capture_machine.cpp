// The capture's main machine: its table, in the order the machine searches
// a state's rows, and the handlers that decide inside it. What a handler
// does to the devices stays with the filter; here only the machine's own
// road (the frame kind, the stop, the recovery countdown) is taken.
#include "camera/frame/capture/capture_machine.h"

#include <stdio.h>
#include <string.h>

#include "framework/log/logger.h"
#include "framework/statemachine/fsm.h"

namespace {

using M = CCaptureMachine;
constexpr uint32_t kSideBandImage = 1u << 15;
constexpr uint32_t kErrorHandlingStandby = 0xF0, kErrorHandlingOn = 0x0F;
constexpr int evSkipFrame = 8, evDmaFrame = 10, evOtfFrame = 11, evDmaOtfFrame = 12, evSifDmaFrame = 13;
constexpr int evNextFrameNow = 25, evParked = 26, evFrameProcessed = 37;

M* Of(void* m) { return static_cast<M*>(m); }
void PostTo(void* m, int event) { Of(m)->Post(event); }

// Every state's entry notes the state for the trail, then runs its handler.
template <int S>
int Enter(void* m, int) {
    Of(m)->Entered(S);
    return 0;
}
template <int S, CFSMHandler H>
int EnterRun(void* m, int reentries) {
    Of(m)->Entered(S);
    return H(m, reentries);
}

constexpr sCFSMElem S(int id, const char* name, CFSMHandler entry) { return ruzFsmState(id, name, entry); }
constexpr sCFSMElem T(int event, int to, CFSMAction action = nullptr) {
    return ruzFsmTransition(event, nullptr, to, nullptr, action);
}

const sCFSMElem kTable[] = {
    ruzFsmHeader("CaptureFSM"),
    S(0, "off", &Enter<0>),
    T(24, 2),
    S(2, "reset", &EnterRun<2, &M::CmdMore>),
    T(30, 0),
    T(3, 2, &M::QueueCmd),
    T(4, 15),
    T(0, 1, &M::Start),
    S(15, "idle", &EnterRun<15, &M::CmdProcessor>),
    T(2, 2),
    T(30, 0),
    T(3, 15, &M::QueueCmd),
    T(19, 15),
    T(39, 26),
    T(0, 1, &M::Start),
    S(9, "raw input wait", &Enter<9>),
    T(17, 8),
    T(1, 15, &M::Stopped),
    S(8, "raw reprocessing", &Enter<8>),
    T(32, 8),
    T(19, 8),
    T(16, 9),
    T(18, 8),
    T(1, 15, &M::Stopped),
    S(1, "started", &EnterRun<1, &M::CmdProcessor>),
    T(16, 9),
    T(35, 3),
    T(36, 1),
    T(19, 3),
    T(22, 13),
    T(3, 1, &M::QueueCmd),
    T(1, 20, &M::StopInIdle),
    T(33, 23),
    T(32, 1, &M::RisingVsync),
    S(3, "frame start", &EnterRun<3, &M::ProcessOneFrame>),
    T(10, 4, &M::ModeGo<10>),
    T(11, 18, &M::ModeGo<11>),
    T(12, 19, &M::ModeGo<12>),
    T(9, 5, &M::ModeGo<9>),
    T(13, 4, &M::ModeGo<13>),
    T(8, 5, &M::ModeGo<8>),
    S(18, "otf arming", &Enter<18>),
    T(3, 18, &M::QueueCmd),
    T(22, 13),
    T(26, 18),
    T(1, 21, &M::Stopping),
    T(31, 5),
    S(19, "dma otf arming", &Enter<19>),
    T(3, 19, &M::QueueCmd),
    T(22, 13),
    T(26, 19),
    T(7, 18),
    T(1, 21, &M::Stopping),
    T(31, 4),
    S(4, "dma frame", &Enter<4>),
    T(21, 6),
    T(37, 6),
    T(22, 13),
    T(23, 14, &M::FrameDoneTimeout),
    T(33, 23),
    T(19, 4),
    T(26, 4),
    T(7, 5),
    T(3, 4, &M::QueueCmd),
    T(1, 10, &M::Stopping),
    T(15, 16),
    T(14, 17),
    T(32, 4, &M::RisingVsync),
    S(5, "frame", &Enter<5>),
    T(19, 6),
    T(26, 5),
    T(3, 5, &M::QueueCmd),
    T(22, 13),
    T(23, 14, &M::FrameDoneTimeout),
    T(33, 23),
    T(1, 10, &M::Stopping),
    T(15, 16),
    T(32, 5, &M::RisingVsync),
    S(16, "arm pending", &Enter<16>),
    T(1, 22, &M::Stopping),
    T(19, 5),
    S(17, "arm pending dma", &Enter<17>),
    T(1, 22, &M::Stopping),
    T(19, 4),
    // No replay runs here, so a command in the frame's end only waits for it.
    S(6, "frame done", &EnterRun<6, &M::OneFrameDone>),
    T(3, 6, &M::QueueCmd),
    T(28, 7, &M::ExeCmd),
    T(1, 12, &M::StopInIdle),
    T(37, 3, &M::ExeCmd),
    T(25, 3, &M::ExeCmd),
    S(7, "context switch", &EnterRun<7, &M::CmdProcessor>),
    T(3, 7, &M::QueueCmd),
    T(32, 7),
    T(19, 7, &M::ExeCmd),
    T(1, 10, &M::Stopping),
    T(29, 1, &M::ExeCmd),
    S(13, "link error", &Enter<13>),
    T(3, 13, &M::QueueCmd),
    T(32, 13),
    T(31, 13),
    T(19, 14, &M::MipiError),
    T(23, 14, &M::FrameDoneTimeout),
    T(33, 23),
    T(1, 10, &M::Stopping),
    S(14, "recovering", &Enter<14>),
    T(32, 14),
    T(31, 14),
    T(19, 14, &M::MipiRecovery),
    T(21, 14),
    T(27, 1),
    T(3, 14, &M::QueueCmd),
    T(22, 13),
    T(1, 10, &M::Stopping),
    T(23, 14, &M::RecoveryTimeout),
    S(23, "recovery wait", &Enter<23>),
    T(32, 23),
    T(19, 23),
    T(21, 23),
    T(27, 1),
    T(3, 23, &M::QueueCmd),
    T(22, 13),
    T(1, 10, &M::Stopping),
    // A command during a stop waits for its end in idle (the stream
    // controller sets the streaming mode while its standby stops the stream).
    S(11, "stopping, parking", &Enter<11>),
    T(3, 11, &M::QueueCmd),
    T(32, 11, &M::RisingVsync),
    T(37, 12, &M::StoppingFocusSettled),
    T(26, 12, &M::StoppingFocusSettled),
    S(12, "stopping, last frame", &Enter<12>),
    T(3, 12, &M::QueueCmd),
    T(32, 12, &M::RisingVsync),
    T(23, 15, &M::Stopped),
    T(33, 15, &M::Stopped),
    T(37, 15, &M::Stopped),
    T(19, 15, &M::Stopped),
    S(20, "stopping from idle", &Enter<20>),
    T(3, 20, &M::QueueCmd),
    T(26, 12, &M::StoppingFocusSettled),
    S(22, "stopping, frame end", &Enter<22>),
    T(3, 22, &M::QueueCmd),
    T(19, 20, &M::StopInIdle),
    S(21, "stopping, otf ack", &Enter<21>),
    T(3, 21, &M::QueueCmd),
    T(31, 20, &M::StopInIdle),
    S(26, "stopped, preparing", &Enter<26>),
    T(3, 26, &M::QueueCmd),
    T(1, 15, &M::Stopped),
    S(24, "replay stopped", &Enter<24>),
    T(3, 24, &M::QueueCmd),
    T(21, 15, &M::Abort),
    S(10, "stopping", &Enter<10>),
    T(3, 10, &M::QueueCmd),
    T(32, 10, &M::RisingVsync),
    T(23, 15, &M::Abort),
    T(33, 15, &M::Abort),
    T(34, 24, &M::StoppedOTF),
    T(21, 11, &M::StopStreaming),
    T(37, 11, &M::StopStreaming),
    T(19, 10, &M::StoppedOTF),
    T(38, 25),
    S(25, "stopping, channel 3", &Enter<25>),
    T(3, 25, &M::QueueCmd),
    T(19, 25, &M::StoppedOTF),
    T(21, 11, &M::StopStreaming),
    ruzFsmEnd(),
};

}  // namespace

CCaptureMachine::~CCaptureMachine() { Delete(); }

bool CCaptureMachine::Create(const char* filterName) {
    if (mMachine) return true;
    snprintf(mName, sizeof mName, "%sFSM", filterName ? filterName : "");
    mRegistry = CFSM::instance;
    if (!mRegistry) return false;
    mMachine = mRegistry->Create(kTable, mName, this, kStateOff, kQueueEntries, 0, kDebugLevel);
    return mMachine != nullptr;
}

// A registry gone (or replaced) took the machine with it.
CFSM* CCaptureMachine::Registry() const { return mMachine && CFSM::instance == mRegistry ? mRegistry : nullptr; }

void CCaptureMachine::Delete() {
    if (CFSM* r = Registry()) r->Delete(mMachine);
    mMachine = nullptr;
    mRegistry = nullptr;
}

int CCaptureMachine::Post(int event) {
    if (event < 0 || event >= kEvents) return -1;
    ++mCounts[event];
    CFSM* r = Registry();
    if (!r || r->PostCallback(mMachine, event, nullptr) != 0) {
        ++mRefused;
        return -1;
    }
    return 0;
}

int CCaptureMachine::State() const {
    CFSM* r = Registry();
    return r ? r->Get(mMachine) : -1;
}

int CCaptureMachine::DebugLevelSet(int level) {
    CFSM* r = Registry();
    return r ? r->DebugLevelSet(mMachine, level) : -1;
}

int CCaptureMachine::DebugLevel() const {
    CFSM* r = Registry();
    return r ? r->DebugLevelGet(mMachine) : -1;
}

uint32_t CCaptureMachine::EventCount(int event) const { return event >= 0 && event < kEvents ? mCounts[event] : 0; }

void CCaptureMachine::Entered(int state) {
    const size_t last = (mTrailNext + kTrail - 1) % kTrail;
    if (mTrailCount && mTrail[last] == state) return;  // a self-transition
    mTrail[mTrailNext] = state;
    mTrailNext = (mTrailNext + 1) % kTrail;
    if (mTrailCount < kTrail) ++mTrailCount;
}

size_t CCaptureMachine::Trail(int* out, size_t room) const {
    const size_t n = room < mTrailCount ? room : mTrailCount;
    const size_t first = (mTrailNext + kTrail - mTrailCount) % kTrail;
    for (size_t i = 0; i < n; ++i) out[i] = mTrail[(first + i) % kTrail];
    return n;
}

void CCaptureMachine::Info() const {
    CLogger::Print("  %s: state %d, refused posts %d, recoveries %d, commands dropped %d, debug level %d\n", mName,
                   State(), static_cast<int>(mRefused), static_cast<int>(mRecoveries),
                   static_cast<int>(mCommandsDropped), DebugLevel());
    // One line, as the host's terminal shows each print on its own.
    char line[kEvents * 16 + 16];
    size_t at = static_cast<size_t>(snprintf(line, sizeof line, "  events:"));
    for (int e = 0; e < kEvents && at < sizeof line; ++e)
        if (mCounts[e])
            at += static_cast<size_t>(
                snprintf(line + at, sizeof line - at, " %d:%u", e, static_cast<unsigned>(mCounts[e])));
    CLogger::Print("%s\n", line);
    int trail[kTrail];
    const size_t n = Trail(trail, kTrail);
    at = static_cast<size_t>(snprintf(line, sizeof line, "  states entered:"));
    for (size_t i = 0; i < n && at < sizeof line; ++i)
        at += static_cast<size_t>(snprintf(line + at, sizeof line - at, " %d", trail[i]));
    CLogger::Print("%s\n", line);
}

// Without a sensor the start is a stop at once: the idle stop road ends it.
int CCaptureMachine::Start(void* m) {
    M* self = Of(m);
    self->mRecoveryCountdown = 0;
    self->mRestartsWithoutFrames = 0;
    self->RunDevice(self->mDevice.start);
    if (!self->stream.sensor) PostTo(m, evStop);
    return 0;
}

int CCaptureMachine::RisingVsync(void* m) {
    Of(m)->RunDevice(Of(m)->mDevice.risingSync);
    return 0;
}

int CCaptureMachine::Stopped(void* m) {
    Of(m)->RunDevice(Of(m)->mDevice.stopped);
    return 0;
}

void CCaptureMachine::RunDevice(void (*hook)(void*)) const {
    if (hook) hook(mDevice.context);
}

// The focus parks first. A focus machine of its own (the hook marks
// `focusToPark`) posts the parked event when it is done; otherwise the park
// is done here, then the machine goes on.
int CCaptureMachine::Park(void* m) {
    if (Of(m)->mPark) Of(m)->mPark(Of(m)->mParkContext);
    if (!Of(m)->stream.focusToPark) PostTo(m, evParked);
    return 0;
}

int CCaptureMachine::StopInIdle(void* m) { return Park(m); }

int CCaptureMachine::StoppingFocusSettled(void* m) {
    const sStream& s = Of(m)->stream;
    if (s.sensor && s.sensorStreaming) {
        if (s.sideBand & ~kSideBandImage) PostTo(m, evFrameProcessed);
    } else {
        PostTo(m, evFrameEnd);
    }
    return 0;
}

int CCaptureMachine::Stopping(void* m) {
    Of(m)->RunDevice(Of(m)->mDevice.stopping);
    return 0;
}

int CCaptureMachine::StopStreaming(void* m) { return Park(m); }

int CCaptureMachine::StoppedOTF(void* m) {
    PostTo(m, evDmaDone);
    return 0;
}

// The stop's frame never ended: its streaming stops here, the focus parks
// (its parked event finds the machine idle), and the stop ends.
int CCaptureMachine::Abort(void* m) {
    Of(m)->RunDevice(Of(m)->mDevice.abort);
    Park(m);
    return Stopped(m);
}

// The countdown is set before the restart: the restart's own posts find it.
void CCaptureMachine::Recover() {
    ++mRecoveries;
    mRecoveryCountdown = kRecoveryFrames;
    RunDevice(mDevice.recover);
}

int CCaptureMachine::MipiError(void* m) {
    Of(m)->Recover();
    return 0;
}

int CCaptureMachine::MipiRecovery(void* m) {
    Of(m)->mRestartsWithoutFrames = 0;  // the link carries frames again
    uint32_t& left = Of(m)->mRecoveryCountdown;
    if (left && --left == 0) PostTo(m, evRecoveryDone);
    return 0;
}

// A restart that brought no frame back is tried again, a few times: a
// link that stays down then waits for the host's stop, said once.
int CCaptureMachine::RecoveryTimeout(void* m) {
    M* self = Of(m);
    if (!(self->stream.errorHandling & kErrorHandlingOn)) return 0;
    if (self->mRestartsWithoutFrames < kRecoveryRestarts) {
        ++self->mRestartsWithoutFrames;
        self->Recover();
    } else if (self->mRestartsWithoutFrames++ == kRecoveryRestarts) {
        CLogger::Print("%s: no frame after %u restarts, waiting for the stop\n", self->mName,
                       static_cast<unsigned>(kRecoveryRestarts));
    }
    return 0;
}

int CCaptureMachine::FrameDoneTimeout(void* m) {
    if (Of(m)->stream.errorHandling & kErrorHandlingOn) Of(m)->Recover();
    return 0;
}

int CCaptureMachine::FrameKind() const {
    if (stream.errorHandling & kErrorHandlingStandby) return evStandbyFrame;
    if (!stream.metaBuffer) return evSkipFrame;
    switch (stream.streamingMode) {
        case 0: return evStandbyFrame;
        case 1: return evDmaFrame;
        case 4: return evDmaOtfFrame;
        case 7: return evSifDmaFrame;
        default: return evOtfFrame;
    }
}

int CCaptureMachine::ProcessOneFrame(void* m, int) {
    Of(m)->RunDevice(Of(m)->mDevice.newFrame);
    PostTo(m, Of(m)->FrameKind());
    return 0;
}

// A frame of DMA that got none goes on as one without it.
template <int Kind>
int CCaptureMachine::ModeGo(void* m) {
    const sDevice& d = Of(m)->mDevice;
    const bool withoutDma = d.modeGo && d.modeGo(d.context, Kind) != 0;
    if (withoutDma && (Kind == evDmaFrame || Kind == evDmaOtfFrame || Kind == evSifDmaFrame)) PostTo(m, evNoRawBuffer);
    return 0;
}

// A frame without side-band streams is processed when it is done; with
// them the next frame follows at once.
int CCaptureMachine::OneFrameDone(void* m, int) {
    Of(m)->RunDevice(Of(m)->mDevice.frameDone);
    PostTo(m, (Of(m)->stream.sideBand & ~kSideBandImage) ? evNextFrameNow : evFrameProcessed);
    return 0;
}

// After a reset the first ready command runs alone; the machine goes on to
// idle, which runs the rest.
int CCaptureMachine::CmdMore(void* m, int) {
    Of(m)->RunCommands(true);
    PostTo(m, evMore);
    return 0;
}

int CCaptureMachine::CmdProcessor(void* m, int) {
    Of(m)->RunCommands(false);
    return 0;
}

int CCaptureMachine::ExeCmd(void* m) {
    Of(m)->RunCommands(false);
    return 0;
}

void CCaptureMachine::RunCommands(bool one) const {
    if (mCommands.run) mCommands.run(mCommands.context, one);
}

// A failed queueing fails the transition: the machine stays where it was.
int CCaptureMachine::QueueCmd(void* m) {
    const sCommands& c = Of(m)->mCommands;
    return c.queue && c.queue(c.context) == 0 ? 0 : -1;
}

// A state without a row for the command dropped it: its entry goes back.
// A failed queueing gave its entry back already.
void CCaptureMachine::CommandDone(void* m, int status) {
    M* self = Of(m);
    if (status == eCFSMDone) {
        self->mCommandAnswer = kCommandTaken;
        return;
    }
    self->mCommandAnswer = kCommandDropped;
    ++self->mCommandsDropped;
    if (status == eCFSMNoTransition && self->mCommands.rejected) self->mCommands.rejected(self->mCommands.context);
}

// Posted from outside a handler the command runs through the machine at
// once, so its answer is known here; posted from a handler it waits its
// turn and counts as taken.
int CCaptureMachine::PostCommand() {
    ++mCounts[evCommand];
    CFSM* r = Registry();
    mCommandAnswer = kCommandPending;
    if (!r || r->PostCallback(mMachine, evCommand, &CommandDone) != 0) {
        ++mRefused;
        return -1;
    }
    return mCommandAnswer == kCommandDropped ? -1 : 0;
}
