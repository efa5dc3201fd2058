// The capture filter's focus movement: the focus machine's table and
// actions, the step planning, the delayed-update entries that hold a move's
// AF result back for the frames it takes, and the driver checks.
#include "camera/frame/capture/capture_focus.h"

#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "camera/foundation/records/af_metadata.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/focus_device.h"
#include "camera/foundation/device/isp_timer.h"
#include "camera/foundation/services/lens_service.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/thread.h"

namespace {

using F = CCaptureFocus;
// Lens positions are planned in fixed point: the whole position in the bits from 16 up, the
// fraction in the low 16. Position 99.5 is 99 * 65536 + 32768.
constexpr int64_t kOne = 65536;
constexpr uint32_t kAtTargetDelayUs = 16667;
constexpr float kFullStep = 255.0f;
// In these two streaming modes AfControl leaves the result unread, and ProcessAFSensitiveUpdate
// gives its entry back without moving the lens.
constexpr uint8_t kModeIgnoredA = 5, kModeIgnoredB = 6;

// Starting values for moves towards lower positions (infinity) and higher ones (macro). FocusInit
// replaces them with what the actuator reports.
constexpr F::sSettings kInfinity = {6, 0, 25000, 3000, 0, 1, 80, 2000, 0, 3, 1};
constexpr F::sSettings kMacro = {6, 200, 5000, 1000, 0, 1, 200, 1000, 0, 3, 1};

constexpr sCFSMElem T(int event, int to, CFSMAction action = nullptr) {
    return ruzFsmTransition(event, nullptr, to, nullptr, action);
}

// A second evMove while moving has no action: StartMoveToPosition has already stored the new
// target in mMove, and the next evTimer finds the lens away from it and plans another step. evPark
// while moving works the same way, with the check then made by the parking state's evTimer action.
constexpr sCFSMElem kTable[] = {
    ruzFsmHeader("FocusFSM"),
    ruzFsmState(F::kIdle, "idle"),
    T(F::evMove, F::kMoving, &F::FSMFocusMovement2Next),
    T(F::evLeaveStandby, F::kLeavingStandby),
    T(F::evParkInPlace, F::kParking, &F::FSMFocusMovement2ParkDone),
    T(F::evPark, F::kParking, &F::FSMFocusMovement2Next),
    ruzFsmState(F::kMoving, "moving"),
    T(F::evMove, F::kMoving),
    T(F::evTimer, F::kMoving, &F::FSMFocusMovementDone),
    T(F::evNextStep, F::kMoving, &F::FSMFocusMovement2Next),
    T(F::evPark, F::kParking),
    T(F::evParkInPlace, F::kParking),
    T(F::evDone, F::kIdle),
    ruzFsmState(F::kParking, "parking"),
    T(F::evNextStep, F::kParking, &F::FSMFocusMovement2Next),
    T(F::evTimer, F::kParking, &F::FSMFocusMovement2ParkDone),
    T(F::evPark, F::kParking),
    T(F::evDone, F::kIdle),
    ruzFsmState(F::kLeavingStandby, "leaving standby", &F::FSMFocusStandby2Inf),
    T(F::evTimer, F::kLeavingStandby),
    T(F::evParkInPlace, F::kParking),
    T(F::evMove, F::kLeavingStandby),
    T(F::evStandbyLeft, F::kMoving, &F::FSMFocusMovement2Next),
    ruzFsmEnd(),
};

F* Of(void* self) { return static_cast<F*>(self); }

// True for run modes 0, 2, 4 and 6.
bool softLandingMode(uint32_t mode) { return mode % 2 == 0 && mode <= 6; }

}  // namespace

const sCFSMElem* CCaptureFocus::Table() { return kTable; }

CCaptureFocus::CCaptureFocus() {
    // The free list is a stack of pointers into mEntries; Take pops from its end and Give pushes
    // back.
    for (uint32_t i = 0; i < kEntries; ++i) mFree[i] = &mEntries[i];
    mFreeCount = kEntries;
    AFMultistepVCMReset();
}

// Without a state hook the machine counts as idle, so StartMoveToPosition also checks the post
// hook before it relies on the machine.
int CCaptureFocus::State() const { return mHooks.state ? mHooks.state(mHooks.context) : kIdle; }

void CCaptureFocus::Post(int event) {
    if (mHooks.post) mHooks.post(mHooks.context, event);
}

// Goes to another machine than Post does: the focus actions use it to announce that the lens has
// settled.
void CCaptureFocus::Main(int event) const {
    if (mHooks.mainEvent) mHooks.mainEvent(mHooks.context, event);
}

// A move reaches the actuator only once it was initialised and while the
// channel streams: a write to an unpowered actuator would be lost, or worse.
bool CCaptureFocus::Ready(const char* what) const {
    if (mFocus && mInitialised && mPowered) return true;
    CLogger::Print("%s: %s refused: %s\n", mName, what,
                   !mFocus         ? "no focus driver"
                   : !mInitialised ? "focus driver not initialised"
                                   : "channel stopped");
    return false;
}

// Every target inside the actuator's focus limits (when it sets any).
uint16_t CCaptureFocus::Clamp(uint16_t target) const {
    // The driver is used unchecked here, so call this only after Ready has passed. Limits with
    // high not above low count as unset: with 0 and 0 the target comes back unchanged.
    uint16_t low = 0, high = 0;
    mFocus->FocusLimitsGet(&low, &high);
    if (high <= low) return target;
    return target < low ? low : target > high ? high : target;
}

// Logs a move with the lens service. Kind 1 is the start of a move, 3 a further step of it, 2 the
// arrival, which carries no delay.
void CCaptureFocus::Record(uint32_t kind, uint16_t start, uint16_t position, uint32_t delayUs) const {
    CLensService* ls = CLensService::instance;
    if (!ls) return;
    _sLenPositionZ z = {};
    z.start = start;
    z.target = position;
    z.kind = kind;
    z.timestamp = IspTimeCodeGet();
    z.rampUs = delayUs;
    ls->AddLenZPos(&z, mChannel);
}

// The period is in nanoseconds, while the planned delays are in microseconds. Stopping first lets
// a new period replace a running one, and a period of 0 becomes 1 so that the timer still expires
// and the machine goes on.
void CCaptureFocus::TimerStart(uint32_t periodNs) {
    if (!mTimer) return;
    mTimer->Stop();
    mTimer->Start(periodNs ? periodNs : 1, 1, &TimerISRCallBack, this);
}

// The timer callback only signals the semaphore; no focus work or driver call is done in it.
void CCaptureFocus::TimerISRCallBack(uint64_t, void* self) { ruzPooledSemaphoreSignal(Of(self)->mSemaphore); }

// ---- lifecycle ----

void CCaptureFocus::AFMultistepVCMReset() {
    // Clears the target, the planned step and the tuning together, so values set through
    // SoftLandingConfigSet are lost here.
    mMove = {};
    mMove.infinity = kInfinity;
    mMove.macro = kMacro;
    mMove.extraFrame = 1;
}

// The actuator's slew-rate record, a word a value: limit, step size, step
// delay, the 16-bit word, slow-rate step size and step delay, step
// control, rate (bits 0-7) with the largest step (bits 16-23), buffer.
void CCaptureFocus::FocusInit() {
    if (!mFocus) return;
    // The actuator's start is its initialisation: a failed one moves nothing.
    mInitFailed = mFocus->Start() != 0;
    // One settling time serves both directions; the rest of the record is read once for infinity
    // and once for macro.
    const uint32_t settle = mFocus->SettlingTimeGet();
    for (bool infinity : {true, false}) {
        sSoftwareSlewRateConfig c = {};
        mFocus->SoftwareSlewRateControlConfigGet(&c, infinity);
        sSettings& s = infinity ? mMove.infinity : mMove.macro;
        s.delay = settle;
        s.limit = static_cast<uint16_t>(c.words[0]);
        s.stepSize = static_cast<uint16_t>(c.words[1]);
        s.stepDelay = c.words[2];
        s.word = static_cast<uint16_t>(c.words[3]);
        s.slowStepSize = static_cast<uint16_t>(c.words[4]);
        s.slowStepDelay = c.words[5];
        s.stepControl = static_cast<uint8_t>(c.words[6]);
        s.rate = static_cast<uint8_t>(c.words[7]);
        // The word holds two values: 0x00500002 gives rate 2 and a largest step of 80.
        s.maxStep = static_cast<uint8_t>(c.words[7] >> 16);
        s.buffer = c.words[8];
    }
    // Set last, and only when the start succeeded: Ready refuses moves until then. The slew-rate
    // values are read even after a failed start.
    mInitialised = !mInitFailed;
}

void CCaptureFocus::FocusStart() {
    // A start target of 0 means that no start move is wanted. A lens already at the target is left
    // alone unless it is in standby, where the move is still needed to bring it out.
    const uint16_t t = mMove.startTarget;
    mFrame.startTarget = t;
    if (!mFocus || t == 0) return;
    if (mFocus->CurrentPositionGet() == t && mFocus->StandbyStateGet() != 1) return;
    FocusPositionUpdate(t);
}

void CCaptureFocus::FocusDeinit() {
    if (mFocus) mFocus->Standby(true);
    // From here Ready refuses moves, though the actuator still counts as initialised.
    mPowered = false;
}

void CCaptureFocus::FocusDriverInitCheck() {
    if (!mFocus || !mInitFailed) return;
    // Counts and reports a failed start. Each call reports again while the failure stands, as
    // nothing here clears it.
    ++mNotified;
    if (mHooks.failure) mHooks.failure(mHooks.context);
}

void CCaptureFocus::FocusDriverReset() {
    if (!mFocus) return;
    mFocus->Reset();
    // A successful restart lifts an earlier failure and lets moves through again. The slew-rate
    // settings are kept, not read again.
    mInitFailed = mFocus->Start() != 0;
    mInitialised = !mInitFailed;
    FocusDriverInitCheck();
}

// ---- moves ----

uint32_t CCaptureFocus::StartMoveToPosition(uint16_t target, bool finalMove) {
    // Returns the expected settling time in microseconds. A move refused here or by Ready also
    // returns 0, which the caller cannot tell from a move that needs no time. While parking, new
    // targets are dropped and not stored.
    if (State() == kParking) return 0;
    if (!Ready("focus move")) return 0;
    target = Clamp(target);
    const uint16_t cur = mFocus->CurrentPositionGet();
    // The machine's actions read the move from mMove, so it must be filled in before an event is
    // posted below.
    mMove.startPosition = cur;
    mMove.targetPosition = target;
    mMove.nextFraction = 0;
    // Signed: from 100 to 40 gives 60, a move towards infinity; from 40 to 100 gives -60, a move
    // towards macro.
    mMove.distance = static_cast<int16_t>(cur - target);
    uint32_t settle;
    // The stepped move needs both the timer and a machine to post to. Without them the branch
    // below sends the lens to the target in one call.
    if (mTimer && mHooks.post && State() >= 0) {
        settle = PrepareToMove(target, finalMove, &mMove.stepPending, &mMove.nextPosition, &mMove.nextFraction,
                               &mMove.delayUs);
        Record(1, cur, static_cast<uint16_t>(mMove.nextPosition), mMove.delayUs);
        // From standby, run modes 1, 6 and 7 go straight to the move; in the others the machine
        // first runs the standby-to-infinity sequence and issues the planned step when that ends.
        if (mFocus->StandbyStateGet() == 1) {
            const uint32_t mode = CLensService::instance ? CLensService::instance->GetApsRunMode(mChannel) : 0;
            mFocus->Standby(false);
            Post(mode == 1 || mode == 6 || mode == 7 ? evMove : evLeaveStandby);
        } else if (target != 0 || !finalMove) {
            Post(evMove);
        } else {
            // Only a final move to 0 parks the lens. Already at 0 there is no step to make, so the
            // standby sequence is started at once.
            Post(cur == 0 ? evParkInPlace : evPark);
        }
    } else {
        if (mHooks.move) mHooks.move(mHooks.context, target, 0, false);
        settle = mFocus->SettlingTimeGet();
        Record(1, cur, target, settle);
    }
    if (mMove.debug)
        CLogger::Print("%s: (%d) targetPos = %d, settlingTime=%d, finalMove %d %p\n", mName, State(),
                       static_cast<int>(target), static_cast<int>(settle), finalMove ? 1 : 0,
                       static_cast<void*>(mTimer));
    return settle;
}

// Plans the first step into the caller's slots and returns the time estimate used for frame
// counting. The two can differ: a small move gets a shorter delay per step, while the estimate
// stays the direction's full step delay.
uint32_t CCaptureFocus::PrepareToMove(uint16_t target, bool finalMove, uint8_t* pending, uint32_t* nextPos,
                                      uint16_t* fraction, uint32_t* delay) {
    if (!mFocus || !pending || !nextPos || !fraction || !delay) return 0;
    *pending = 1;
    const int64_t d = int64_t{mFocus->CurrentPositionGet()} * kOne + *fraction - int64_t{target} * kOne;
    uint32_t estimate = 0;
    if (d != 0) {
        mMove.moving = 1;
        estimate = (d > 0 ? mMove.infinity : mMove.macro).stepDelay;
        GetNextMove(nextPos, fraction, delay);
    } else if (mMove.distance != 0) {
        estimate = *delay = mFocus->SettlingTimeGet();
        *nextPos = target;
    }
    // Parking and leaving standby replace the step's delay with the driver's own, divided by 1000
    // to match the microseconds used here. Parking is tested first and wins when both apply.
    if (target == 0 && finalMove) estimate = *delay = mFocus->InfinityToStandbyDelayGet() / 1000;
    else if (mFocus->StandbyStateGet() == 1) estimate = *delay = mFocus->StandbyToInfinityDelayGet() / 1000;
    if (mMove.debug)
        CLogger::Print("AFSoftLandingVCM:tgt %d  delay %d  nextPos %d\n", static_cast<int>(target),
                       static_cast<int>(*delay), static_cast<int>(*nextPos));
    return estimate;
}

// Plans one step from the current position plus the fraction carried over from the last step.
// Called for the first step by PrepareToMove and for later ones by the timer actions.
void CCaptureFocus::GetNextMove(uint32_t* nextPos, uint16_t* fraction, uint32_t* delay) {
    if (!mFocus || !nextPos || !fraction || !delay) return;
    const sSettings &inf = mMove.infinity, &mac = mMove.macro;
    const int64_t c = int64_t{mFocus->CurrentPositionGet()} * kOne + *fraction;
    const int64_t tgt = int64_t{mMove.targetPosition} * kOne, d = c - tgt;
    // The length of the whole move, not of what remains, so a small move stays small through all
    // its steps.
    const int32_t D = abs(static_cast<int32_t>(mMove.distance));
    float s;
    uint32_t t;
    if (d == 0) {
        s = kFullStep, t = kAtTargetDelayUs;
    } else if (D <= 2) {
        // A move of 1 or 2 positions is cut into quarters: 2 positions give steps of 0.5. With a
        // step delay of 10000 us each step waits 2375 us. The infinity side's delay is used in
        // both directions.
        s = static_cast<float>(D) * 0.25f;
        t = static_cast<uint32_t>(static_cast<float>(inf.stepDelay) * 0.95f * 0.25f);
    } else if (d > 0) {
        s = inf.maxStep, t = inf.stepDelay;
    } else {
        s = mac.maxStep, t = mac.stepDelay;
    }
    // An urgent move overrides the choice above: a step of 255 covers any soft-landed distance at
    // once, and the longer of the two delays allows for either direction.
    if (mFastMove) {
        s = kFullStep;
        t = inf.stepDelay > mac.stepDelay ? inf.stepDelay : mac.stepDelay;
    }
    uint8_t available = 0;
    mFocus->EnableAFRingingControlGet(&available);
    const uint32_t mode = CLensService::instance ? CLensService::instance->GetApsRunMode(mChannel) : 0;
    // Fractional steps are taken only when both sides enable step control, the run mode, the
    // setting and the driver allow it, and the move is at most 2 positions. Otherwise the next
    // step is the target itself, and s is merely traced.
    const bool soft =
        inf.stepControl && mac.stepControl && softLandingMode(mode) && mSoftLanding && available && D <= 2 && d != 0;
    if (soft) {
        const float step = s * 65536.0f, from = static_cast<float>(c);
        int64_t next = d < 0 ? static_cast<int32_t>(from + step) : static_cast<int32_t>(from - step);
        // Stops the step at the target so that it cannot overshoot. From 100 to 98 the first step
        // of 0.5 gives 99.5: position 99, fraction 32768.
        next = d < 0 ? (next < tgt ? next : tgt) : (next > tgt ? next : tgt);
        *fraction = static_cast<uint16_t>(next & 0xFFFF);
        *nextPos = static_cast<uint32_t>(next >> 16);
    } else {
        *nextPos = mMove.targetPosition;
        *fraction = 0;
    }
    *delay = t;
    if (mMove.debug) {
        CLogger::Print("delta %d  maxStep %f  stepDelay %d currentDiffPos %d \n", static_cast<int>(mMove.distance),
                       static_cast<double>(s), static_cast<int>(t), static_cast<int>(d >> 16));
        CLogger::Print(
            "cur %d  curFrac %f diffFrac %f tgt %d  nextfrc %f delay %d  stepSize %d, nextPos %d  finished %d%s\n",
            static_cast<int>(c >> 16), static_cast<double>(c & 0xFFFF) / 65536.0, static_cast<double>(d) / 65536.0,
            static_cast<int>(mMove.targetPosition), static_cast<double>(*fraction) / 65536.0, static_cast<int>(t),
            static_cast<int>(s), static_cast<int>(*nextPos), soft ? 0 : 1, soft ? "" : "\n");
    }
}

int CCaptureFocus::FSMFocusMovement2Next(void* self) {
    F* f = Of(self);
    if (!f->mFocus) return 0;
    sMultistep& m = f->mMove;
    // Set for the first step of a move and cleared by the timer actions for the later ones.
    f->mFocus->SlewRateControlSet(m.stepPending != 0);
    const bool small = (m.distance < 0 ? -m.distance : m.distance) <= 2;
    if (f->mHooks.move)
        f->mHooks.move(f->mHooks.context, static_cast<uint16_t>(m.nextPosition), small ? m.nextFraction : 0, small);
    // Microseconds to nanoseconds. The timer's expiry brings the arrival check, which either plans
    // another step or ends the move.
    f->TimerStart(m.delayUs * 1000u);
    return 0;
}

int CCaptureFocus::FSMFocusMovementDone(void* self) {
    F* f = Of(self);
    if (!f->mFocus) return 0;
    sMultistep& m = f->mMove;
    const uint16_t cur = f->mFocus->CurrentPositionGet();
    // Arrival needs the whole position to match and no fraction left. This is also where a target
    // changed during the move is noticed.
    if (cur != m.targetPosition || m.nextFraction != 0) {
        m.stepPending = 0;
        f->GetNextMove(&m.nextPosition, &m.nextFraction, &m.delayUs);
        f->Record(3, cur, static_cast<uint16_t>(m.nextPosition), m.delayUs);
        f->Post(evNextStep);
        return 0;
    }
    f->Record(2, cur, cur, 0);
    f->Post(evDone);
    f->Main(kMainFocusSettled);
    return 0;
}

// The standby sequence is asked again while it neither waits nor
// finishes, at most kParkTries times; then standby is forced with a line
// and the park completes, so an actuator that never confirms cannot hold
// the filter's task.
int CCaptureFocus::FSMFocusMovement2ParkDone(void* self) {
    F* f = Of(self);
    CAutoFocusDevice* a = f->mFocus;
    if (!a) return 0;
    sMultistep& m = f->mMove;
    const uint16_t cur = a->CurrentPositionGet();
    if (cur != m.targetPosition && m.nextFraction == 0) {
        m.stepPending = 0;
        f->GetNextMove(&m.nextPosition, &m.nextFraction, &m.delayUs);
        f->Record(3, cur, static_cast<uint16_t>(m.nextPosition), m.delayUs);
        f->Post(evNextStep);
        return 0;
    }
    if (a->StandbyStateGet() != 1) {
        bool done = false;
        // There are three outcomes: the sequence finishes, it names a wait and the timer brings
        // the machine back here, or it does neither and is asked again at once. The count starts
        // over after a timed wait.
        for (uint32_t tries = 0; !done && tries < kParkTries; ++tries) {
            uint32_t waitNs = 0;
            done = a->InfinityToStandby(&waitNs) != 0;
            if (!done && waitNs != 0) {
                f->TimerStart(waitNs);
                return 0;
            }
        }
        if (!done) {
            ++f->mForcedParks;
            CLogger::Print("%s: focus park: standby not confirmed after %u tries: forced\n", f->mName, kParkTries);
            a->Standby(true);
        }
    }
    f->Record(2, m.targetPosition, m.targetPosition, 0);
    f->Post(evDone);
    f->Main(kMainFocusSettled);
    return 0;
}

int CCaptureFocus::FSMFocusStandby2Inf(void* self, int) {
    F* f = Of(self);
    if (!f->mFocus) return 0;
    uint32_t waitNs = 0;
    const bool done = f->mFocus->StandbyToInfinity(&waitNs) != 0;
    // A driver that is neither finished nor names a wait is taken as out of standby, so the
    // machine goes on to the move instead of waiting for a timer that was not started.
    if (!done && waitNs != 0) f->TimerStart(waitNs);
    else f->Post(evStandbyLeft);
    return 0;
}

// ---- the delayed-update entries ----

CCaptureFocus::sEntry* CCaptureFocus::Take() {
    // Null when all entries are in use; callers then go through Dropped. An entry taken must end
    // up either in mDelayed or back through Give.
    if (mFreeCount == 0) return nullptr;
    sEntry* e = mFree[--mFreeCount];
    *e = {};
    return e;
}

void CCaptureFocus::Give(sEntry* e) {
    // Pointers from outside the pool are ignored. Give an entry back once only, after it has left
    // mDelayed.
    if (e >= mEntries && e < mEntries + kEntries && mFreeCount < kEntries) mFree[mFreeCount++] = e;
}

// The entry's AF state word goes into the frame's focus record, its move
// bits no longer pending; the request it carried is complete.
void CCaptureFocus::Complete(const sEntry& e) {
    mFrame.afState = e.afState;
    mFrame.flagsSeen[1] &= static_cast<uint16_t>(~kMoveBits);
    // An entry for an older request leaves the completed id alone, as only the newest request is
    // tracked.
    if (e.requestId == mRequest) mCompletedRequest = mRequest;
}

// An entry in use is never overwritten: the update is dropped, and its
// request completes as failed rather than never.
int CCaptureFocus::Dropped(uint16_t target, uint32_t requestId) {
    ++mFailed;
    CLogger::Print("%s: focus update to %u dropped: all %u delayed-update entries in use; request %#x failed\n", mName,
                   target, kEntries, requestId);
    mFrame.flagsSeen[1] &= static_cast<uint16_t>(~kMoveBits);
    if (requestId == mRequest) mCompletedRequest = mRequest;
    return -1;
}

// Returns -1 when refused or dropped, 1 when nothing is left to wait for, 2 when the result is
// held back for later frames.
int CCaptureFocus::FocusPositionUpdate(uint16_t position, uint32_t requestId) {
    if (!Ready("focus position update")) return -1;
    if (mFocus->CurrentPositionGet() == position && mFocus->StandbyStateGet() != 1) return 1;
    sEntry* e = Take();
    if (!e) return Dropped(position, requestId);
    e->target = position;
    e->final = mMove.defaultFinal;
    // The frame's present AF state is carried along, so completing this move does not change the
    // state it reports unless another result came in between. The entry's own AF mode stays 0.
    e->afState = mFrame.afState;
    e->requestId = requestId;
    return ProcessAFSensitiveUpdate(e);
}

int CCaptureFocus::FocusPositionSet(uint32_t requestId, uint16_t position) {
    // Both ids must change together: AfControl compares a result's request id with the frame's to
    // detect a new request.
    mRequest = mFrame.requestId = requestId;
    if (mFocus && mFocus->CurrentPositionGet() == position) mCompletedRequest = requestId;
    return FocusPositionUpdate(position, requestId);
}

// Takes over the entry: it is either given back before the return or queued for NewFrame to
// finish.
int CCaptureFocus::ProcessAFSensitiveUpdate(sEntry* e) {
    if (!e) return -1;
    if (mStreamingMode == kModeIgnoredA || mStreamingMode == kModeIgnoredB) {
        Give(e);
        return 1;
    }
    int32_t n = 0;
    int16_t counter = 0;
    if (mFocus) {
        // Measured from the last commanded target, not from where the actuator is now.
        const int32_t dist = static_cast<int32_t>(e->target) - mFrame.lensPosition;
        const bool big =
            (dist < 0 ? -dist : dist) > mFrame.bigMoveThreshold && (mFrame.afMode == 4 || mFrame.afMode == 8);
        const bool final = e->final && mMove.defaultFinal;
        const int64_t settle = StartMoveToPosition(e->target, final);
        // The frame period in microseconds from a rate in 1/256 frames per second: 30 fps is 7680
        // and gives 33333. A rate of 0 gives 0, which the divisions below must avoid.
        const int64_t P = mRateQ8 ? 256000000ll / mRateQ8 : 0;
        if (big) {
            // A big move rounds up: 50000 us at a period of 33333 takes 2 frames. The counter is
            // one more, so the frame is still marked moving for one frame after the entry
            // completes.
            n = P == 0 || settle == 0 ? 1 : static_cast<int32_t>((settle + P - 1) / P);
            counter = static_cast<int16_t>(n + 1);
        } else {
            int64_t frames = P ? settle / P : 0;
            if (mMove.extraFrame && P && mHeight) {
                const int64_t E = mFrame.exposureUs, W = mFrame.windowEnd, H = mHeight;
                // Adds a frame when the settling time would run into the exposure, in 1/4096 of a
                // frame. With a period of 33333, settling of 25000, exposure of 10000 and window
                // end 0: 1228 > 4096 - 0 - 3072 = 1024, so 0 frames become 1.
                if (E * 4096 / P > 4096 - W * 4096 / H - settle * 4096 / P) ++frames;
            }
            n = static_cast<int32_t>(frames) + e->final;
            // Any settling time holds the result back for at least one frame, even when it is
            // shorter than the period.
            if (settle != 0 && n == 0) n = 1;
            if (e->afMode == 4) ++n;
            if (n != 0 && !mFrameStartSeen) ++n;
            counter = static_cast<int16_t>(n);
        }
    }
    e->framesLeft = static_cast<int16_t>(n);
    // The newest move replaces the count of the one before, while entries already queued keep
    // their own.
    mFramesPending = counter;
    mFrame.moving = counter != 0;
    mFrame.lensPosition = e->target;
    if (n != 0 && mDelayedCount < kEntries) {
        mFrame.delayed = 1;
        mDelayed[mDelayedCount++] = e;
        return 2;
    }
    // No frames to wait for: the result is published at once and the entry goes straight back.
    mFrame.delayed = 0;
    Complete(*e);
    Give(e);
    return 1;
}

// The AF filter's record: its status word the requests (OR-ed into both
// flags-seen words), its counter the AF state word, its manual request id
// the focus request, its focus mode code the AF mode, byte 14 the urgent
// byte; the record carries no big-move threshold or window end, which
// read as 0.
int CCaptureFocus::AfControl(unsigned long, const void* afResult, size_t bytes) {
    if (!afResult || bytes < sizeof(af::sAFMetaData)) return -1;
    if (mStreamingMode == kModeIgnoredA || mStreamingMode == kModeIgnoredB) return 0;
    if (CRPCClient::instance)
        CRPCClient::instance->TracePost2Host(8, 8, ktrace::kGetafirq, ZIV_thread_get_current_id(), 0, 0);
    af::sAFMetaData in;
    memcpy(&in, afResult, sizeof in);
    mFrame.flagsSeen[0] |= in.status;
    mFrame.flagsSeen[1] |= in.status;
    // The result's focus mode code is the frame's AF mode: 4 phase
    // detection driving the lens, 8 locked.
    mFrame.afMode = static_cast<uint32_t>(in.focusModeCode);
    if (in.manualRequestId != mFrame.requestId) {
        mRequest = mFrame.requestId = in.manualRequestId;
        // A new request for the position already commanded needs no move and is complete at once.
        if (mFrame.lensPosition == in.lensPosition) mCompletedRequest = mRequest;
    }
    if (mFrame.flagsSeen[0] == 0) return 0;
    // The applied flag counts for one result only. A fast result skips the entry below and has its
    // AF state published at once; the flag kept in mFastMove also changes the delay that
    // GetNextMove picks.
    mFastMove = static_cast<const uint8_t*>(afResult)[kUrgentByte] != 0 || mFocusApplied;
    mFocusApplied = false;
    if (in.lensPosition != mFrame.lensPosition && !mFastMove) {
        if (!Ready("AF result")) return -1;
        sEntry* e = Take();
        if (!e) return Dropped(in.lensPosition, mRequest);
        e->target = in.lensPosition;
        e->afState = in.counter;
        // Not final, so a result that asks for position 0 moves the lens there without parking it.
        e->final = 0;
        e->requestId = mRequest;
        e->afMode = mFrame.afMode;
        ProcessAFSensitiveUpdate(e);
        return 0;
    }
    mFrame.flagsSeen[1] &= static_cast<uint16_t>(~kMoveBits);
    mFrame.afState = in.counter;
    return 0;
}

// To be called once a frame. Finished entries are completed in queue order and the rest moved down
// in place, which works because the write index never passes the read index.
void CCaptureFocus::NewFrame() {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < mDelayedCount; ++i) {
        sEntry* e = mDelayed[i];
        if (e->framesLeft > 0) --e->framesLeft;
        // An entry queued with 1 frame completes on the first call after it was queued.
        if (e->framesLeft == 0) {
            Complete(*e);
            Give(e);
        } else {
            mDelayed[kept++] = e;
        }
    }
    mDelayedCount = kept;
    mFrame.delayed = kept != 0;
    if (mFramesPending > 0) --mFramesPending;
    mFrame.moving = mFramesPending != 0;
}

namespace {
// Saturates rather than cuts off: 256 becomes 255, where a plain cast would give 0 and turn a flag
// off.
uint8_t byteOf(uint16_t v) { return v > 0xFF ? 0xFF : static_cast<uint8_t>(v); }
}  // namespace

// The selector picks what is set. Up to 255 it is itself the infinity side's limit, stored with
// the other three values; 511 and 512 set the debug and extra-frame flags; 300 to 311 set single
// fields. Other selectors are ignored.
void CCaptureFocus::SoftLandingConfigSet(uint16_t value, uint16_t selector, uint32_t delayUs, uint32_t stepDelayUs) {
    if (selector <= 255) {
        mMove.infinity.stepSize = value;
        mMove.infinity.limit = selector;
        mMove.infinity.delay = delayUs;
        mMove.infinity.stepDelay = stepDelayUs;
        return;
    }
    if (selector == 511) {
        mMove.debug = byteOf(value);
        return;
    }
    if (selector == 512) {
        mMove.extraFrame = byteOf(value);
        return;
    }
    if (selector < 300 || selector > 311) return;
    // Even selectors address infinity, odd ones macro, and each pair names one field: 307 is
    // macro, (307 - 300) / 2 = 3, the largest step. The step delay is used by the first two pairs
    // only.
    sSettings& side = (selector & 1) ? mMove.macro : mMove.infinity;
    switch ((selector - 300) / 2) {
        case 0: side.stepSize = value, side.stepDelay = stepDelayUs; break;
        case 1: side.slowStepSize = value, side.slowStepDelay = stepDelayUs; break;
        case 2: side.stepControl = value != 0; break;
        case 3: side.maxStep = byteOf(value); break;
        case 4: side.rate = byteOf(value); break;
        default: side.buffer = value; break;
    }
}
