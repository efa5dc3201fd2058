// The lens-control driver's inner loop: the machine that enables the focus
// chip's own position loop, waits for it to settle and closes it, and
// opens and disables it again. The off-chip controller stands aside while
// the loop settles (state 18); a stop keeps the loop wanted (state 1), so
// the next start enables it again.
#include "camera/hardware/actuators/aps_controller.h"
#include "camera/algorithms/lens/aps_model.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "framework/log/logger.h"
#include "framework/statemachine/fsm.h"

namespace {

// The machine has five states and is driven by start, stop, enable, settled and disable events.
constexpr int kIlEvents = 8, kIlDebugLevel = kDbgLevelError;
constexpr uint16_t kSettleQueryEvery = 20;

// A table row without an action changes the state and leaves the chip alone.
constexpr sCFSMElem On(int event, int next, CFSMAction action = nullptr) {
    return ruzFsmTransition(event, nullptr, next, nullptr, action);
}

using D = CLensCtrlDrv;
// Start, enable, settled, stop, start runs Open, Settling, Closed, StoppedWanted, Settling. The
// settled rows of StoppedWanted and Open keep their state, so a late settled event cannot close a
// loop that was stopped or disabled meanwhile.
const sCFSMElem kApsInnerLoopFSMDefinition[] = {
    ruzFsmHeader("ApsInnerLoop"),
    ruzFsmState(D::kIlStopped, "Stopped"),
    On(D::kIlStart, D::kIlOpen),
    On(D::kIlEnable, D::kIlStoppedWanted),
    On(D::kIlDisable, D::kIlStopped),
    ruzFsmState(D::kIlStoppedWanted, "StoppedWanted"),
    On(D::kIlStart, D::kIlSettling, &D::ApsInnerLoopEnable),
    On(D::kIlEnable, D::kIlStoppedWanted),
    On(D::kIlSettled, D::kIlStoppedWanted),
    On(D::kIlDisable, D::kIlStopped),
    ruzFsmState(D::kIlOpen, "Open"),
    On(D::kIlStop, D::kIlStopped),
    On(D::kIlEnable, D::kIlSettling, &D::ApsInnerLoopEnable),
    On(D::kIlSettled, D::kIlOpen),
    On(D::kIlDisable, D::kIlOpen),
    ruzFsmState(D::kIlSettling, "Settling"),
    On(D::kIlStop, D::kIlStoppedWanted),
    On(D::kIlEnable, D::kIlSettling),
    On(D::kIlSettled, D::kIlClosed, &D::ApsInnerLoopClose),
    On(D::kIlDisable, D::kIlOpen, &D::ApsInnerLoopDisable),
    ruzFsmState(D::kIlClosed, "Closed"),
    On(D::kIlStop, D::kIlStoppedWanted),
    On(D::kIlEnable, D::kIlClosed),
    On(D::kIlDisable, D::kIlOpen, &D::ApsInnerLoopDisable),
    ruzFsmEnd(),
};

}  // namespace

void CLensCtrlDrv::ApsInnerLoopCreate() {
    // Calling it again keeps the existing machine. mFocus must be set by then, as it is used here
    // without a test.
    if (mApsInnerLoopFsm || !CFSM::instance || !mFocus->ApsAvailable() || !mFocus->ApsInnerLoopAvailable()) return;
    mApsInnerLoopFsm =
        CFSM::instance->Create(kApsInnerLoopFSMDefinition, this, kIlStopped, kIlEvents, 32, kIlDebugLevel);
}

void CLensCtrlDrv::ApsInnerLoopDelete() {
    if (mApsInnerLoopFsm && CFSM::instance) CFSM::instance->Delete(mApsInnerLoopFsm);
    // The handle is cleared even when the state machine service is gone, so later posts are
    // dropped and a new create can run.
    mApsInnerLoopFsm = nullptr;
}

void CLensCtrlDrv::ApsInnerLoopPost(int event) {
    if (mApsInnerLoopFsm && CFSM::instance) CFSM::instance->PostCallback(mApsInnerLoopFsm, event, nullptr);
}

// Without a machine the answer is 0x7FFFFFFF, which equals none of the table's states.
int CLensCtrlDrv::InnerLoopState() const {
    return mApsInnerLoopFsm && CFSM::instance ? CFSM::instance->Get(mApsInnerLoopFsm) : 0x7FFFFFFF;
}

// Disable is posted in any case, enable is withheld while the loop is blocked or backup mode is
// forced. A withheld enable is not remembered here, so it has to be asked for again.
void CLensCtrlDrv::ApsInnerLoopSet(bool enable) {
    if (!enable) ApsInnerLoopPost(kIlDisable);
    else if (!mApsInnerLoopBlocked && !mApsForceBackupMode) ApsInnerLoopPost(kIlEnable);
}

int CLensCtrlDrv::ApsInnerLoopEnable(void* self) {
    auto* d = static_cast<CLensCtrlDrv*>(self);
    if (!d->mFocus) return 0;
    // A controller that doesn't match the loop is logged and the enable goes on regardless.
    if (d->mAps && !d->mAps->QueryUseWithInnerLoop())
        CLogger::Print("%s: invalid CLOSE Loop controller %d\n", "ApsInnerLoopEnable",
                       static_cast<int>(d->mAps->SelectedControllerVer()));
    if (d->mFocus->ApsInnerLoopEnable(true) != 0) {
        CLogger::Print("%s: ENABLE failed\n", "ApsInnerLoopEnable");
        return -1;
    }
    // At zero the next settle check asks the chip at once instead of waiting for the next multiple
    // of 20.
    d->mApsSettleCounter = 0;
    return 0;
}

int CLensCtrlDrv::ApsInnerLoopDisable(void* self) {
    auto* d = static_cast<CLensCtrlDrv*>(self);
    if (!d->mFocus) return 0;
    if (d->mAps && d->mAps->QueryUseWithInnerLoop())
        CLogger::Print("%s: invalid OPEN Loop controller %d\n", "ApsInnerLoopDisable",
                       static_cast<int>(d->mAps->SelectedControllerVer()));
    // The loop is opened before it is disabled. If opening fails the function returns here and the
    // disable is not sent.
    if (d->mFocus->ApsInnerLoopClose(false) != 0) {
        CLogger::Print("%s: OPEN failed\n", "ApsInnerLoopOpen");
        return -1;
    }
    if (d->mFocus->ApsInnerLoopEnable(false) != 0) {
        CLogger::Print("%s: DISABLE failed\n", "ApsInnerLoopDisable");
        return -1;
    }
    return 0;
}

int CLensCtrlDrv::ApsInnerLoopClose(void* self) {
    auto* d = static_cast<CLensCtrlDrv*>(self);
    if (d->mFocus && d->mFocus->ApsInnerLoopClose(true) != 0) {
        CLogger::Print("%s: CLOSE failed\n", "ApsInnerLoopClose");
        return -1;
    }
    return 0;
}

void CLensCtrlDrv::ApsInnerLoopCheckSettle(bool force) {
    if (!ApsCapable() || !InnerLoopIn(kIlSettling)) return;
    // The chip is asked at counts 0, 20, 40 and so on, but not during the end-stop calibration or
    // while mSat runs. The count goes on through those, so a query that falls due then is skipped
    // until the next multiple. `force` passes over both conditions.
    const bool due = force || (mApsSettleCounter % kSettleQueryEvery == 0 && !mApsEndStopCalRunning && !mSat.running);
    if (!due || !(mFocus->ApsInnerLoopSettled(mApsSettleCounter) & 1)) {
        ++mApsSettleCounter;
        return;
    }
    sInnerLoopParams p{};
    if (mAps) mAps->QueryInnerLoopParam(&p);
    // The full gain replaces the third that ApsInnerLoopStartGain handed out, and is written
    // before the settled event so that the closing action finds it in place.
    const float gain = mApsInnerLoopGainOverride ? mApsInnerLoopGainManual / 256 : p.gain;
    mFocus->ApsInnerLoopGainSet(gain);
    mApsInnerLoopGain = gain;
    ApsInnerLoopPost(kIlSettled);
    mApsSettleCounter = 0;
}

// The value is in 1/256, so 384 is a gain of 1.5. It is written now if there is a focus driver,
// and the override makes the settle check use it again.
void CLensCtrlDrv::ApsILGainSetManual(uint32_t value) {
    mApsInnerLoopGainOverride = true;
    mApsInnerLoopGainManual = static_cast<float>(value);
    if (mFocus) mFocus->ApsInnerLoopGainSet(mApsInnerLoopGainManual / 256);
}

// The controller's inner-loop record with its gain a third, when it wants
// the loop: the chip takes the loop at that gain until it settled.
bool CLensCtrlDrv::ApsInnerLoopStartGain(sInnerLoopParams* p) {
    *p = {};
    // On false the caller must not use the gain: the record is either zero or holds the undivided
    // gain of a controller that doesn't want the loop.
    if (!mAps) return false;
    mAps->QueryInnerLoopParam(p);
    if (!p->enable) return false;
    p->gain /= 3;
    mApsInnerLoopGain = p->gain;
    return true;
}
