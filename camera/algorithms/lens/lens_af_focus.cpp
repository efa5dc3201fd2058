// The AF driver's focus machine "FSMFocus": a move is a first step planned
// by PrepareToMove, then one step per expiry of the one-shot step timer
// until the lens is at its target; a park ends with the actuator's move
// into standby, a wake starts with its move out of it. The timer's
// interrupt only signals the step semaphore; the filter's task posts the
// StepTimer event.
#include <stdio.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/focus_device.h"
#include "camera/foundation/device/isp_timer.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/statemachine/fsm.h"

namespace {

using D = CLensCtrlAfDrv;
constexpr int kQueue = 8, kFsmDebugLevel = kDbgLevelError;

constexpr sCFSMElem T(int event, int to, CFSMAction action = nullptr) {
    return ruzFsmTransition(event, nullptr, to, nullptr, action);
}

// A move from idle takes kMoveStart, which sends the first step, then kStepTimer and kNextStep in
// turn until kMoveFinished. The kMoveStart and kParkStart rows in FocusMovement have no action
// because a step is already being timed: the next kStepTimer acts on the target that mMove holds
// by then. An action there would send a step before the current one has had its delay.
constexpr sCFSMElem kFocusMachine[] = {
    ruzFsmHeader("FSMFocus"),
    ruzFsmState(D::kFocusIdle, "FocusIdle"),
    T(D::kMoveStart, D::kFocusMovement, &D::FSMFocusMovement2Next),
    T(D::kWake, D::kFocusStandby2Inf),
    T(D::kParkAtRest, D::kFocusPark, &D::FSMFocusMovement2ParkDone),
    T(D::kParkStart, D::kFocusPark, &D::FSMFocusMovement2Next),
    T(D::kMoveFinished, D::kFocusIdle),
    ruzFsmState(D::kFocusMovement, "FocusMovement"),
    T(D::kMoveStart, D::kFocusMovement),
    T(D::kStepTimer, D::kFocusMovement, &D::FSMFocusMovementDone),
    T(D::kNextStep, D::kFocusMovement, &D::FSMFocusMovement2Next),
    T(D::kParkStart, D::kFocusPark),
    T(D::kParkAtRest, D::kFocusPark),
    T(D::kMoveFinished, D::kFocusIdle),
    ruzFsmState(D::kFocusPark, "FocusPark"),
    T(D::kNextStep, D::kFocusPark, &D::FSMFocusMovement2Next),
    T(D::kStepTimer, D::kFocusPark, &D::FSMFocusMovement2ParkDone),
    T(D::kParkStart, D::kFocusPark),
    T(D::kMoveFinished, D::kFocusIdle),
    ruzFsmState(D::kFocusStandby2Inf, "FocusStandby2Inf", &D::FSMFocusStandby2Inf),
    T(D::kStepTimer, D::kFocusStandby2Inf),
    T(D::kParkAtRest, D::kFocusPark),
    T(D::kMoveStart, D::kFocusStandby2Inf),
    T(D::kWakeDone, D::kFocusMovement, &D::FSMFocusMovement2Next),
    T(D::kMoveFinished, D::kFocusIdle),
    ruzFsmEnd(),
};

D* Of(void* self) { return static_cast<D*>(self); }

}  // namespace

CLensCtrlAfDrv::CLensCtrlAfDrv(const char* name, CObject* parent, unsigned long channel, CLensCtrlDrv* lens,
                               volatile unsigned long* stepSemaphore)
    : CObject(name, parent), mChannel(channel), mLens(lens), mStepSemaphore(stepSemaphore) {
    char text[kObjectNameBytes];
    snprintf(text, sizeof text, "%sFSMFocus", name ? name : "");
    // Without a CFSM instance mFsm stays null: Post then does nothing, FocusState reads idle, and
    // StartMoveToPosition sends the whole move as one command.
    if (CFSM::instance) mFsm = CFSM::instance->Create(kFocusMachine, text, this, kFocusIdle, kQueue, 0, kFsmDebugLevel);
    for (uint32_t i = 0; i < kUpdates; ++i) mFree[i] = &mUpdates[i];
    mFreeCount = kUpdates;
    snprintf(text, sizeof text, "LensDrvAFA%lu", channel);
    mAssist = new CLensCtrlAFAssist(text, this, static_cast<uint32_t>(channel), lens);
    StepSettingsDefault();
}

CLensCtrlAfDrv::~CLensCtrlAfDrv() {
    delete mAssist;
    DelayedDrop();
    if (mFsm && CFSM::instance) CFSM::instance->Delete(mFsm);
    if (mStepTimer) {
        // Stopped before it is handed back, since its callback carries this driver's pointer and
        // must not fire once the driver is gone.
        mStepTimer->Stop();
        if (CSystemConfigurator::instance) CSystemConfigurator::instance->ISPTimerReturn(mStepTimer);
    }
    if (mHeld) mHeld->Release(false, false);
}

void CLensCtrlAfDrv::Info() const {
    CObject::Info();
    const RuzOutputter out = Out();
    out("  started %u focus run %u state %d position %u target %u frame period %u us samples %u\n", mStarted ? 1u : 0u,
        mFocusStarted ? 1u : 0u, FocusState(), Position(), mMove.targetPosition, mUsPerFrame, mSamples);
    out("  requests: pending %#x completed %#x; updates free %u delayed %u; forced parks %u\n", mPendingRequestId,
        mCompletedRequestId, mFreeCount, mDelayedCount, mForcedParks);
    SpecialFnHelpPrint();
}

uint32_t CLensCtrlAfDrv::Position() const {
    CAutoFocusDevice* f = FocusDevice();
    return f ? f->CurrentPositionGet() : 0;
}

int CLensCtrlAfDrv::FocusState() const { return mFsm && CFSM::instance ? CFSM::instance->Get(mFsm) : kFocusIdle; }

void CLensCtrlAfDrv::Post(int event) {
    if (mFsm && CFSM::instance) CFSM::instance->PostCallback(mFsm, event, nullptr);
}

uint64_t CLensCtrlAfDrv::Now() const { return IspTimeCodeGet(); }

// ---- lifecycle ----

int CLensCtrlAfDrv::Start() {
    int r = 0;
    // The timer is kept until ParkComplete or the destructor hands it back, so a second Start does
    // not take another. If there is none to be had, Start returns 1 but still finishes its setup,
    // and moves go out as single commands.
    if (FocusDevice() && !mStepTimer) {
        mStepTimer = CSystemConfigurator::instance ? CSystemConfigurator::instance->ISPTimerGet() : nullptr;
        if (!mStepTimer) {
            CLogger::Print("%s: %s: Could not get AF step timer\n", Name(), "Start");
            r = 1;
        }
    }
    mStarted = true;
    mCompletedRequestId = mPendingRequestId = kNoRequest;
    mHaveMeta = false;
    if (mHeld) mHeld->Release(false, false);
    mHeld = nullptr;
    FocusRunTimeInit();
    return r;
}

void CLensCtrlAfDrv::FocusRunTimeInit() {
    StepSettingsLoad();
    mParkInClosedLoop = false;
    DelayedDrop();
    mUsPerFrame = 0;
    mLastMetaUpdateTime = mMoveStartTime = 0;
    mFramesLeft = 0;
    mFrameStartTime = Now();
    if (mAssist) mAssist->FocusInit();
}

// The park ends the focus run; with no timer or no machine it is one
// command and ends at once. Either way the step semaphore fires, so the
// filter sees the end and completes the channel's stop.
int CLensCtrlAfDrv::StopAsync() {
    CAutoFocusDevice* f = FocusDevice();
    mMove.resumePosition = f ? f->CurrentPositionGet() : 0;
    // Set before StartMoveToPosition, which picks the park's target by it.
    mParkInClosedLoop = mLens && mLens->LcDrvInCloseLoopOrGCOL();
    if (FocusState() != kFocusIdle) {
        // A move or wake under way is not interrupted: the handler that runs next in FocusMovement
        // or FocusStandby2Inf sees stopPending and starts the park itself.
        mMove.stopPending = true;
        return 0;
    }
    // Worked out before the call, because a park that finishes inside it goes through
    // ParkComplete, which clears mStepTimer; a test made afterwards would then complete the park
    // twice.
    const bool single = !mStepTimer || !mFsm;
    StartMoveToPosition(0, true);
    if (single) ParkComplete();
    return 0;
}

int CLensCtrlAfDrv::Stop() {
    int r = 0;
    const int state = FocusState();
    if (state == kFocusPark) {
        if (DbgLevel() >= kDbgLevelError) CLogger::Print("%s: %s: Unexpected focus still parking\n", Name(), "Stop");
        r = 1;
    } else if (state == kFocusMovement || state == kFocusStandby2Inf) {
        CAutoFocusDevice* f = FocusDevice();
        mMove.resumePosition = f ? f->CurrentPositionGet() : 0;
        mParkInClosedLoop = mLens && mLens->LcDrvInCloseLoopOrGCOL();
        mMove.stopPending = true;
    }
    mStarted = false;
    mHaveMeta = false;
    if (mHeld) mHeld->Release(false, false);
    mHeld = nullptr;
    return r;
}

int CLensCtrlAfDrv::Suspend() {
    StepSettingsDefault();
    mMove.moving = 0;
    // toRest has to be cleared here: ParkComplete leaves it set, and StartMoveToPosition turns
    // down a park while it is set.
    mMove.toRest = mMove.stopPending = false;
    mParkInClosedLoop = false;
    mCompleteByTime = true;
    APEReset();
    return 0;
}

// ---- moves ----

void CLensCtrlAfDrv::LensServiceRecord(uint32_t kind, uint16_t start, uint16_t position, uint32_t delayUs,
                                       bool logRefusal) {
    CLensService* ls = CLensService::instance;
    if (!ls) return;
    _sLenPositionZ z = {};
    z.start = start;
    z.target = position;
    // The callers pass 1 for the plan at a move's start, 3 for a further step and 2 for the end.
    z.kind = kind;
    z.timestamp = Now();
    z.rampUs = delayUs;
    if (mHaveMeta && mBlock.valid) {
        const uint32_t scan = mBlock.scanKind;
        // scanKind is stored lowest byte first, whatever the host's byte order: 0x0102 gives
        // carried[0] = 2 and carried[1] = 1. Bytes 4 to 6 stay 0 from the initialiser.
        z.carried[0] = static_cast<uint8_t>(scan), z.carried[1] = static_cast<uint8_t>(scan >> 8);
        z.carried[2] = static_cast<uint8_t>(scan >> 16), z.carried[3] = static_cast<uint8_t>(scan >> 24);
        z.carried[7] = mBlock.lensMoving;
    }
    if (ls->AddLenZPos(&z, mChannel) != 0 && logRefusal)
        CLogger::Print("%s: %s: Failed to add to lens service\n", Name(), "LensServiceRecord");
}

// A step the lens driver refuses (no scale for it) ends the move where the
// lens is rather than being planned again for ever.
void CLensCtrlAfDrv::SendStep(uint16_t position, uint16_t fraction, bool fractionValid, bool toRest) {
    if (!mLens) return;
    const sLCCmdMoveToPosition cmd = {position, fraction, static_cast<uint8_t>(fractionValid ? 1 : 0),
                                      static_cast<uint8_t>(toRest ? 1 : 0)};
    // The result is read at the next timer expiry, so a refused step ends its move one delay
    // later.
    mStepRefused = mLens->MoveToPosition(cmd) != 0;
}

void CLensCtrlAfDrv::StepTimerStart(uint32_t periodNs) {
    if (!mStepTimer) return;
    // Arming again replaces a wait that is still running. A zero period becomes 1, so that an
    // expiry still follows and the machine gets its next kStepTimer.
    mStepTimer->Stop();
    mStepTimer->Start(periodNs ? periodNs : 1, 1, &TimerISRCallBack, this);
}

void CLensCtrlAfDrv::TimerISRCallBack(uint64_t, void* self) { ruzPooledSemaphoreSignal(Of(self)->mStepSemaphore); }

// Returns the wait in µs, for the first step or for the whole move when it goes out as one
// command, and 0 when no move was begun. mMove is filled in before an event is posted, because the
// handlers take the step from there.
uint32_t CLensCtrlAfDrv::StartMoveToPosition(uint16_t target, bool toRest) {
    CAutoFocusDevice* f = FocusDevice();
    if (!f) return 0;
    if (toRest && mMove.toRest) {
        CLogger::Print("%s: %s: Already recieved stop\n", Name(), "StartMoveToPosition");
        return 0;
    }
    const uint16_t cur = f->CurrentPositionGet();
    mMove.startPosition = cur;
    mMove.nextFraction = 0;
    mMove.toRest = toRest;
    if (toRest) mParkWaits = 0;
    int32_t t = target > 255 ? 255 : target;
    if (toRest && mParkInClosedLoop) {
        int32_t upper = 0, lower = 0;
        f->ClosedLoopFocusSearchLimitsGet(&upper, &lower);
        const int32_t n = static_cast<int32_t>(f->ApsGetNeutralPositionValue());
        // Maps the neutral position from the search limits onto 0 to 255: with lower 100, upper
        // 1100 and neutral 600 it is 500 * 255 / 1000 = 127, the fraction dropped. Equal limits
        // give 0 rather than a division by zero, and the next line clamps a neutral outside the
        // limits.
        t = upper == lower ? 0 : (n - lower) * 255 / (upper - lower);
        t = t < 0 ? 0 : t > 255 ? 255 : t;
    }
    mMove.targetPosition = static_cast<uint16_t>(t);
    mMove.delta = static_cast<int16_t>(cur - t);
    if (!mStepTimer || !mFsm) {
        SendStep(static_cast<uint16_t>(t), 0, false, toRest);
        const uint32_t d = f->SettlingTimeGet();
        LensServiceRecord(1, mMove.startPosition, static_cast<uint16_t>(t), d);
        return d;
    }
    const uint32_t d = PrepareToMove(static_cast<uint16_t>(t), toRest, &mMove.slewRateControl, &mMove.nextPosition,
                                     &mMove.nextFraction, &mMove.nextDelayUs);
    LensServiceRecord(1, mMove.startPosition, static_cast<uint16_t>(mMove.nextPosition), mMove.nextDelayUs);
    if (DbgLevel() >= kDbgLevelWarning)
        CLogger::Print("%s: move %u -> %u%s: first step %u+%u/65536, then %u us\n", Name(), mMove.startPosition,
                       mMove.targetPosition, toRest ? " (park)" : "", mMove.nextPosition, mMove.nextFraction,
                       mMove.nextDelayUs);
    // The planned step waits in mMove while the actuator leaves standby. In closed loop kMoveStart
    // sends it directly; otherwise kWake leads through FSMFocusStandby2Inf, and kWakeDone sends
    // it. Either way a park begun here runs in FocusMovement.
    if (f->StandbyStateGet() == 1) {
        const bool cl = mLens->LcDrvInCloseLoopOrGCOL();
        f->Standby(false);
        Post(cl ? kMoveStart : kWake);
    } else if (target == 0 && toRest) {
        // The branch tests the requested target, not the neutral one a closed-loop park may have
        // been given. From position 0 kParkAtRest goes straight to FSMFocusMovement2ParkDone
        // without sending a step first.
        Post(mMove.startPosition == 0 ? kParkAtRest : kParkStart);
    } else {
        Post(kMoveStart);
    }
    return d;
}

int CLensCtrlAfDrv::FSMFocusMovement2Next(void* self) {
    D* d = Of(self);
    CAutoFocusDevice* f = d->FocusDevice();
    if (!f) return 0;
    sLCAfMoveState& m = d->mMove;
    f->SlewRateControlSet(m.slewRateControl);
    // Fractions are used for moves of at most 2 positions in all: 100 to 102 sends its fraction,
    // while 100 to 103 sends whole positions with the fraction as 0 and marked not valid.
    const bool small = (m.delta < 0 ? -m.delta : m.delta) <= 2;
    d->SendStep(static_cast<uint16_t>(m.nextPosition), small ? m.nextFraction : 0, small, m.toRest);
    // µs to ns in 32 bits, which holds delays up to about 4.29 s.
    d->StepTimerStart(m.nextDelayUs * 1000u);
    return 0;
}

int CLensCtrlAfDrv::FSMFocusMovementDone(void* self) {
    D* d = Of(self);
    CAutoFocusDevice* f = d->FocusDevice();
    if (!f) return 0;
    sLCAfMoveState& m = d->mMove;
    // Being at the target position ends the move only when nextFraction is 0 as well; otherwise
    // another step is planned.
    const uint16_t cur = f->CurrentPositionGet();
    if (m.stopPending) {
        m.stopPending = false;
        // Posted before the park is started: kMoveFinished brings the machine to FocusIdle, whose
        // park rows carry the actions that get it going. Taken in FocusMovement, the park event
        // would send nothing and, with the timer expired, nothing would follow it.
        d->Post(kMoveFinished);
        d->StartMoveToPosition(0, true);
    } else if ((cur == m.targetPosition && m.nextFraction == 0) || d->mStepRefused) {
        // A park that began by waking the actuator ran as a move: it ends
        // as a park, or the focus run (and the channel's stop) never would.
        if (m.toRest) {
            // The kParkAtRest row in FocusMovement has no action, so the park handler is called
            // directly; the event moves the machine to FocusPark, where later expiries and steps
            // are handled.
            d->Post(kParkAtRest);
            return FSMFocusMovement2ParkDone(self);
        }
        d->LensServiceRecord(2, cur, cur, 0);
        if (d->DbgLevel() >= kDbgLevelWarning) CLogger::Print("%s: move done at %u\n", d->Name(), cur);
        d->Post(kMoveFinished);
    } else {
        m.slewRateControl = false;
        d->GetNextMove(&m.nextPosition, &m.nextFraction, &m.nextDelayUs);
        d->LensServiceRecord(3, cur, static_cast<uint16_t>(m.nextPosition), m.nextDelayUs);
        d->Post(kNextStep);
    }
    return 0;
}

// The actuator's standby sequence is asked again while it neither waits
// nor finishes, at most kParkTries times; then standby is forced and the
// park completes with a log line, so an actuator that never reports
// standby cannot hold the task.
int CLensCtrlAfDrv::FSMFocusMovement2ParkDone(void* self) {
    D* d = Of(self);
    CAutoFocusDevice* f = d->FocusDevice();
    if (!f) return 0;
    sLCAfMoveState& m = d->mMove;
    const uint16_t cur = f->CurrentPositionGet();
    // Unlike in FSMFocusMovementDone, a nonzero nextFraction counts as arrived here, so a park
    // does not go on to settle the fraction.
    const bool arrived = cur == m.targetPosition || m.nextFraction != 0;
    bool standby = f->StandbyStateGet() == 1;
    // A closed-loop park waits for the actuator's standby a bounded number
    // of steps, then forces it.
    if (arrived && d->mParkInClosedLoop && !standby && ++d->mParkWaits >= kParkTries) {
        // mParkWaits is raised last in the condition, so it counts expiries spent arrived in
        // closed loop without standby, not the steps on the way there.
        ++d->mForcedParks;
        CLogger::Print("%s: %s: standby not reported after %u steps: forced\n", d->Name(), "FSMFocusMovement2ParkDone",
                       kParkTries);
        f->Standby(true);
        standby = true;
    }
    if ((arrived && (!d->mParkInClosedLoop || standby)) || d->mStepRefused) {
        if (standby) {
            d->LensServiceRecord(2, m.targetPosition, m.targetPosition, 0);
        } else {
            uint32_t waitNs = 0;
            // A nonzero result means finished. Zero with a wait arms the timer, whose expiry in
            // FocusPark runs this handler again; zero without a wait is asked again at once in the
            // loop below.
            bool done = f->InfinityToStandby(&waitNs) != 0;
            if (!done && waitNs != 0) {
                d->StepTimerStart(waitNs);
                return 0;
            }
            // Starts at 1 because the call above was the first try.
            for (uint32_t tries = 1; !done && tries < kParkTries; ++tries) {
                waitNs = 0;
                done = f->InfinityToStandby(&waitNs) != 0;
                if (!done && waitNs != 0) {
                    d->StepTimerStart(waitNs);
                    return 0;
                }
            }
            if (!done) {
                ++d->mForcedParks;
                CLogger::Print("%s: %s: standby not reported after %u tries: forced\n", d->Name(),
                               "FSMFocusMovement2ParkDone", kParkTries);
                f->Standby(true);
            }
            d->LensServiceRecord(2, m.targetPosition, static_cast<uint16_t>(m.nextPosition), m.nextDelayUs);
        }
        // Posted ahead of ParkComplete, whose signal wakes the filter's task: the event that takes
        // the machine to idle has then already been sent.
        d->Post(kMoveFinished);
        d->ParkComplete();
        return 0;
    }
    // Reached while the lens is short of its target, and also when it has arrived but a
    // closed-loop park still waits for standby; the next step then also arms the timer for another
    // look.
    m.slewRateControl = false;
    d->GetNextMove(&m.nextPosition, &m.nextFraction, &m.nextDelayUs);
    d->LensServiceRecord(3, cur, static_cast<uint16_t>(m.nextPosition), m.nextDelayUs, false);
    d->Post(kNextStep);
    return 0;
}

// Ends both the parks run by the machine and those sent as one command. The timer goes back and
// its pointer is cleared, so the next Start takes a new one. The semaphore is signalled last, so
// that whoever wakes on it finds this state settled.
void CLensCtrlAfDrv::ParkComplete() {
    DelayedDrop();
    mFramesLeft = 0;
    if (mHaveMeta) mFrameKind = 8;
    mInVBlank = false;
    mParkWaits = 0;
    if (mStepTimer) {
        mStepTimer->Stop();
        if (CSystemConfigurator::instance) CSystemConfigurator::instance->ISPTimerReturn(mStepTimer);
        mStepTimer = nullptr;
    }
    mFocusStarted = false;
    if (DbgLevel() >= kDbgLevelWarning) CLogger::Print("%s: parked at %u\n", Name(), Position());
    ruzPooledSemaphoreSignal(mStepSemaphore);
}

int CLensCtrlAfDrv::FSMFocusStandby2Inf(void* self, int) {
    D* d = Of(self);
    CAutoFocusDevice* f = d->FocusDevice();
    if (!f) return 0;
    uint32_t waitNs = 0;
    const bool ok = f->StandbyToInfinity(&waitNs) != 0;
    if (d->mMove.stopPending) {
        f->StandbyToInfinity(&waitNs);
        d->mMove.stopPending = false;
        // The wake is cut short with the position set to 0, so that the park is planned from
        // there. kMoveFinished again goes first, to have the park event taken in FocusIdle.
        f->CurrentPositionSet(0);
        d->Post(kMoveFinished);
        d->StartMoveToPosition(0, true);
    } else if (ok || waitNs == 0) {
        // kWakeDone sends the first step that StartMoveToPosition left in mMove. A zero wait
        // counts as done too, since no timer would be armed to bring the machine out of this
        // state.
        d->Post(kWakeDone);
    } else {
        d->StepTimerStart(waitNs);
    }
    return 0;
}
