// The sensor context machines (see the header).
#include "camera/frame/capture/context_switch.h"

#include "framework/statemachine/fsm.h"

namespace {

using C = CCaptureContextSwitch;

// Supplies nullptr for the two transition arguments these tables leave unused. A row given no
// action only changes the state.
constexpr sCFSMElem T(int event, int to, CFSMAction action = nullptr) {
    return ruzFsmTransition(event, nullptr, to, nullptr, action);
}

// The rows after a state's header belong to it up to the next header. High frame rate can be
// entered in two steps: evHighFpsRequested only moves normal to kCsToHighFps, and
// evQueueEmptyToHighFps then runs Normal2HighFps. Each state takes evStop back to normal without
// an action, so mContext is not changed by that row.
constexpr sCFSMElem kContexts[] = {
    ruzFsmHeader("ContextsFSM"),
    ruzFsmState(C::kCsNormal, "normal"),
    T(C::evStop, C::kCsNormal),
    T(C::evLowLightOn, C::kCsLowLight, &C::Normal2LowLight),
    T(C::evQuadraOn, C::kCsQuadra, &C::Normal2Quadra),
    T(C::evBackFromHighFps, C::kCsNormal),
    T(C::evHighFpsRequested, C::kCsToHighFps),
    T(C::evQueueEmptyToHighFps, C::kCsHighFps, &C::Normal2HighFps),
    ruzFsmState(C::kCsQuadra, "quadra full resolution"),
    T(C::evStop, C::kCsNormal),
    T(C::evNoSwitch, C::kCsNormal),
    T(C::evQuadraOff, C::kCsNormal, &C::Quadra2Normal),
    ruzFsmState(C::kCsLowLight, "low light"),
    T(C::evStop, C::kCsNormal),
    T(C::evLowLightOff, C::kCsNormal, &C::LowLight2Normal),
    T(C::evQueueEmptyToHighFps, C::kCsLowLightHighFps, &C::LowLight2HighFps),
    ruzFsmState(C::kCsLowLightHighFps, "low light at high frame rate"),
    T(C::evStop, C::kCsNormal),
    T(C::evLowLightOff, C::kCsNormal, &C::LowLight2Normal),
    T(C::evNoSwitch, C::kCsLowLight),
    T(C::evBackFromHighFps, C::kCsLowLight, &C::LowLightHighFps2LowLight),
    ruzFsmState(C::kCsToHighFps, "to high frame rate"),
    T(C::evNoSwitch, C::kCsNormal),
    T(C::evStop, C::kCsNormal),
    T(C::evBackFromHighFps, C::kCsNormal),
    T(C::evQueueEmptyToHighFps, C::kCsHighFps, &C::Normal2HighFps),
    ruzFsmState(C::kCsHighFps, "high frame rate"),
    T(C::evNoSwitch, C::kCsNormal),
    T(C::evHighFpsByExposure, C::kCsHighFpsByExposure),
    T(C::evStop, C::kCsNormal),
    T(C::evLowLightOn, C::kCsLowLight, &C::Normal2LowLight),
    T(C::evHighFpsEnds, C::kCsFromHighFps),
    T(C::evBackFromHighFps, C::kCsNormal, &C::HighFps2Normal),
    ruzFsmState(C::kCsFromHighFps, "from high frame rate"),
    T(C::evNoSwitch, C::kCsNormal),
    T(C::evStop, C::kCsNormal),
    T(C::evBackFromHighFps, C::kCsNormal, &C::HighFps2Normal),
    ruzFsmState(C::kCsHighFpsByExposure, "high frame rate by exposure"),
    T(C::evStop, C::kCsNormal),
    T(C::evLowLightOn, C::kCsLowLight, &C::Normal2LowLight),
    T(C::evBackFromHighFps, C::kCsNormal, &C::AEHighFps2Normal),
    ruzFsmEnd(),
};

// The countdown and evIspConfiguredWait may arrive in either order: kSwIspDone and
// kSwCountdownDone record which came first, and the other one completes the switch.
// evIspConfigured completes it straight from kSwSwitching without waiting for the count. Each
// state accepts evSwitchStop.
constexpr sCFSMElem kSwitch[] = {
    ruzFsmHeader("ContextSwitchFSM"),
    ruzFsmState(C::kSwIdle, "idle"),
    T(C::evFrameEnd, C::kSwIdle),
    T(C::evSwitchRequested, C::kSwPending),
    T(C::evSwitchStop, C::kSwIdle, &C::SwitchStop),
    ruzFsmState(C::kSwPending, "pending"),
    T(C::evFrameEnd, C::kSwPending),
    T(C::evStart, C::kSwSwitching, &C::SwitchInit),
    T(C::evSwitchStop, C::kSwIdle, &C::SwitchStop),
    ruzFsmState(C::kSwSwitching, "switching"),
    T(C::evFrameEnd, C::kSwSwitching, &C::SwitchFsync),
    T(C::evIspConfigured, C::kSwIdle, &C::SwitchCompleted),
    T(C::evCountdownDone, C::kSwCountdownDone),
    T(C::evIspConfiguredWait, C::kSwIspDone),
    T(C::evSwitchStop, C::kSwIdle, &C::SwitchStop),
    ruzFsmState(C::kSwIspDone, "switching, ISP configured"),
    T(C::evFrameEnd, C::kSwIspDone, &C::SwitchFsync),
    T(C::evCountdownDone, C::kSwIdle, &C::SwitchCompleted),
    T(C::evSwitchStop, C::kSwIdle, &C::SwitchStop),
    ruzFsmState(C::kSwCountdownDone, "waiting for the ISP"),
    T(C::evFrameEnd, C::kSwCountdownDone, &C::ExeCmd),
    T(C::evIspConfiguredWait, C::kSwIdle, &C::SwitchCompleted),
    T(C::evIspConfigured, C::kSwIdle, &C::SwitchCompleted),
    T(C::evSwitchStop, C::kSwIdle, &C::SwitchStop),
    ruzFsmEnd(),
};

// The actions are static because the tables hold plain function pointers, so the self passed to
// the machines must be the CCaptureContextSwitch object itself.
C* Of(void* self) { return static_cast<C*>(self); }

}  // namespace

const sCFSMElem* CCaptureContextSwitch::ContextsTable() { return kContexts; }
const sCFSMElem* CCaptureContextSwitch::SwitchTable() { return kSwitch; }

// The hook's result is dropped, so an action cannot tell whether its event was taken.
void CCaptureContextSwitch::PostContexts(int event) const {
    if (mHooks.post) mHooks.post(mHooks.context, mHooks.contextsMachine, event);
}

void CCaptureContextSwitch::PostSwitch(int event) const {
    if (mHooks.post) mHooks.post(mHooks.context, mHooks.switchMachine, event);
}

// Without a `required` hook the answer counts as kNoSwitch. `reached` starts as `from`, so a hook
// that leaves it alone keeps the old context.
bool CCaptureContextSwitch::Request(int from, int to, bool keepReached) {
    int reached = from;
    const uint16_t config = mHooks.required ? mHooks.required(mHooks.context, from, to, &reached) : kNoSwitch;
    if (config == kNoSwitch) {
        if (keepReached) mContext = reached;
        return false;
    }
    // These are stored before the post because SwitchInit reads mConfig and SwitchCompleted reads
    // mTo. For a move from 0 to 1 answered with configuration 5, mContext stays 0 until
    // SwitchCompleted makes it 1.
    mFrom = from, mTo = to, mConfig = config;
    mBusy = true;
    PostSwitch(evSwitchRequested);
    return true;
}

// The result is not needed: the contexts machine enters low light whether or not the sensor has to
// change configuration.
int CCaptureContextSwitch::Normal2LowLight(void* self) {
    Of(self)->Request(kNormal, kLowLight);
    return 0;
}

// A flash waiting for the way back goes on at once when none is needed.
int CCaptureContextSwitch::LowLight2Normal(void* self) {
    C& c = *Of(self);
    // When a switch was requested, SwitchCompleted sends this event instead, once the sensor
    // interface is enabled again.
    if (!c.Request(kLowLight, kNormal) && c.mHooks.flashEvent) c.mHooks.flashEvent(c.mHooks.context, kFlashSwitchDone);
    return 0;
}

int CCaptureContextSwitch::LowLight2HighFps(void* self) {
    Of(self)->Request(kLowLight, kHighFps);
    return 0;
}

// eContext has no value for low light at high frame rate, so that state counts as kHighFps when
// the sensor is asked.
int CCaptureContextSwitch::LowLightHighFps2LowLight(void* self) {
    Of(self)->Request(kHighFps, kLowLight);
    return 0;
}

// The one request that passes keepReached as false: if no configuration is needed, mContext keeps
// its value and the hook's `reached` is ignored.
int CCaptureContextSwitch::HighFps2Normal(void* self) {
    Of(self)->Request(kHighFps, kNormal, false);
    return 0;
}

int CCaptureContextSwitch::Normal2HighFps(void* self) {
    Of(self)->Request(kNormal, kHighFps);
    return 0;
}

// Changes only the recorded context. The sensor is not asked and the switch machine gets no event.
int CCaptureContextSwitch::AEHighFps2Normal(void* self) {
    Of(self)->mContext = kNormal;
    return 0;
}

// Without a new configuration the capture is taken as the frames come:
// the machine is back in normal at once.
int CCaptureContextSwitch::Normal2Quadra(void* self) {
    C& c = *Of(self);
    if (c.Request(kNormal, kQuadra)) return 0;
    if (c.mHooks.flashEvent) c.mHooks.flashEvent(c.mHooks.context, kFlashSwitchDone);
    // Only the quadra state has a row for this event among the two states involved, so it must be
    // handled after the transition into kCsQuadra has finished.
    c.PostContexts(evNoSwitch);
    return 0;
}

int CCaptureContextSwitch::Quadra2Normal(void* self) {
    C& c = *Of(self);
    if (!c.Request(kQuadra, kNormal)) c.PostContexts(evNoSwitch);
    return 0;
}

// Between two frames: the interface stops taking frames, the sensor
// changes configuration, and one frame end is counted before the switch
// may complete.
int CCaptureContextSwitch::SwitchInit(void* self) {
    // The interface has to stop before the sensor is reconfigured, or frames could be taken across
    // the change.
    C& c = *Of(self);
    if (c.mHooks.begin) c.mHooks.begin(c.mHooks.context);
    // With a count of 1, the first evFrameEnd after this action brings it to 0 through
    // SwitchFsync.
    c.mCountdown = 1;
    if (c.mHooks.configure) c.mHooks.configure(c.mHooks.context, c.mConfig);
    ++c.mSwitches;
    if (c.mCountdown == 0) c.PostSwitch(evCountdownDone);
    return 0;
}

int CCaptureContextSwitch::SwitchFsync(void* self) {
    C& c = *Of(self);
    // Testing for zero first keeps the unsigned count from wrapping to 4294967295 and makes the
    // event go out once: 1 becomes 0 and posts, later frame ends find 0 and do nothing.
    if (c.mCountdown && --c.mCountdown == 0) c.PostSwitch(evCountdownDone);
    return 0;
}

// mBusy, the interface and mContext are all settled before the flash and main machines are told,
// so a receiver that reads them sees the new context and no switch under way.
int CCaptureContextSwitch::SwitchCompleted(void* self) {
    C& c = *Of(self);
    c.mCountdown = 0;
    c.mBusy = false;
    if (c.mHooks.end) c.mHooks.end(c.mHooks.context);
    c.mContext = c.mTo;
    if (c.mHooks.flashEvent) c.mHooks.flashEvent(c.mHooks.context, kFlashSwitchDone);
    if (c.mHooks.mainEvent) c.mHooks.mainEvent(c.mHooks.context, kMainSwitchEnds);
    return 0;
}

// Calls no hook and leaves mContext, mFrom and mTo alone, so the context before the switch stays
// the recorded one and neither the flash nor the main machine hears of the stop.
int CCaptureContextSwitch::SwitchStop(void* self) {
    Of(self)->mCountdown = 0;
    Of(self)->mBusy = false;
    return 0;
}

// Runs on frame ends only while the countdown is over and the ISP has yet to report. The state
// does not change.
int CCaptureContextSwitch::ExeCmd(void* self) {
    C& c = *Of(self);
    if (c.mHooks.executeCommands) c.mHooks.executeCommands(c.mHooks.context);
    return 0;
}
