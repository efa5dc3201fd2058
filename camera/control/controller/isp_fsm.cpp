// The top controller's machine: its table, its actions as far as the
// stream controller lets them run (none exists yet: a start finds no
// sensor on any channel and sets nothing up), and the three commands that
// are its events. Their reply is posted by the completion callback.
#include <stdio.h>

#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/control/controller/isp_controller.h"
#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/power_supply.h"
#include "framework/active/io_object.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "framework/timer/timer_manager.h"
#include "ziv/trace.h"

namespace {

constexpr uint32_t kModeMask = 0xF, kMaskShift = 4, kChannelBits = 0xFFF;

uint32_t word8(const uint8_t* m) { return m[8] | m[9] << 8 | m[10] << 16 | static_cast<uint32_t>(m[11]) << 24; }

// The configuration's cameras, for a start that names none.
uint32_t defaultMask() {
    const CSystemConfigurator* c = CSystemConfigurator::instance;
    return c && c->Table() ? c->Table()->sysConfig.cameraEnableBits : 0;
}

}  // namespace

const sCFSMElem CIspController::kMainTable[] = {
    ruzFsmHeader("fsmMain"),
    ruzFsmState(eStateOff, "OFF"),
    ruzFsmTransition(eEventPowerOn, "POWER_ON", eStateReady, "READY", &CIspController::powerOnEvent),
    ruzFsmState(eStateReady, "READY"),
    ruzFsmTransition(eEventReset, "RESET", eStateReady, "READY", &CIspController::resetEvent),
    ruzFsmTransition(eEventStop, "STOP", eStateReady, "READY"),
    ruzFsmTransition(eEventStart, "START", eStateStarted, "STARTED", &CIspController::startEvent),
    ruzFsmTransition(eEventPowerOff, "POWER_OFF", eStateOff, "OFF", &CIspController::powerOffEvent),
    ruzFsmState(eStateReadyToo, "READY2"),
    ruzFsmTransition(eEventReset, "RESET", eStateReady, "READY", &CIspController::resetEvent),
    ruzFsmTransition(eEventStop, "STOP", eStateReadyToo, "READY2"),
    ruzFsmTransition(eEventStart, "START", eStateStarted, "STARTED", &CIspController::startEvent),
    ruzFsmTransition(eEventPowerOff, "POWER_OFF", eStateOff, "OFF", &CIspController::powerOffEvent),
    ruzFsmState(eStateStarted, "STARTED"),
    ruzFsmTransition(eEventStart, "START", eStateStarted, "STARTED", &CIspController::startEvent),
    ruzFsmTransition(eEventStop, "STOP", eStateStarted, "STARTED", &CIspController::stopEvent),
    ruzFsmTransition(eEventPowerOff, "POWER_OFF", eStateOff, "OFF", &CIspController::forcePowerOffEvent),
    ruzFsmEnd(),
};

// A board without a configuration still leaves the controller ready: it
// answers its commands without the configurator's services.
int CIspController::powerOnEvent(void* self) {
    auto* c = static_cast<CIspController*>(self);
    CispTracePoint(ktrace::kPowerOnStart);
    CLogger::Print("[%s] POWERON (this=%p)\n", c->Name(), self);
    c->mConfigured = c->configure();
    for (sChannel& ch : c->mChannels) ch.msc = c->mMsc;
    CispTracePoint(ktrace::kMscReady);
    CLogger::Print("[%s] CTRL READY\n", c->Name());
    return 0;
}

// The first start (nothing active, something requested) sets the stream
// controller up and starts it; each requested channel with a sensor is
// set up and joins the active mask, one without is skipped with a
// warning.
int CIspController::startEvent(void* self) {
    auto* c = static_cast<CIspController*>(self);
    CDSControllerRidez* msc = c->mMsc;
    const uint32_t requested = c->mRequestedMask;
    // A start with no channel active yet sets the stream controller up once:
    // a start that found no sensor leaves it set up, not to be made again.
    const bool first = !c->mMscSetUp && c->mActiveMask == 0 && requested != 0;
    for (uint32_t ch = 0; msc && ch < kCispChannels; ++ch) {
        msc->ChannelSensorInfoGet(ch);
        if (!(requested >> ch & 1)) continue;
        msc->ChannelHardwareSetup(ch);
        CispTracePoint(ktrace::kImageflowHwStarted);
    }
    const uint32_t failedBefore = CIOObject::SpawnFailures();
    const int setup = first && msc ? msc->Setup(requested) : 0;
    if (first && msc) c->mMscSetUp = true;
    for (uint32_t ch = 0; ch < kCispChannels; ++ch) {
        if (!(requested >> ch & 1)) continue;
        if (!msc || !msc->ChannelSensorPresent(ch)) {
            if (c->DbgLevel() >= kDbgLevelWarning)
                CLogger::Print("\33[31m\"ch[%zu] sensor not available\"\33[39m\n", static_cast<size_t>(ch));
            continue;
        }
        CFSM::instance->PostCallback(c->mChannels[ch].fsm, eChannelSetUp, nullptr);
        c->mActiveMask |= 1u << ch;
    }
    const int result = first && msc ? msc->Start() : 0;
    // The requested channels' devices stay unpowered until their channel
    // starts.
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    if (CPowerSupply::instance && !(sc && sc->SkipDeviceDiscovery()))
        for (uint32_t ch = 0; ch < kCispChannels; ++ch)
            if (requested >> ch & 1) CPowerSupply::instance->TurnOffPower(ch, ePowerRailAll);
    // A start whose filters got no memory for their tasks is undone and
    // answered as failed, not left half made.
    const uint32_t failedTasks = CIOObject::SpawnFailures() - failedBefore;
    if (failedTasks == 0) return result;
    CLogger::Print("[%s] START refused: %u task(s) without memory (set-up %d); the start is undone\n", c->Name(),
                   failedTasks, setup);
    stopEvent(self);
    return -1;
}

// Streaming channels stop, the last one stops the stream controller;
// every requested channel is torn down, and the stream controller too
// once nothing is active.
int CIspController::stopEvent(void* self) {
    auto* c = static_cast<CIspController*>(self);
    CDSControllerRidez* msc = c->mMsc;
    const uint32_t requested = c->mRequestedMask, before = c->mActiveMask;
    for (uint32_t ch = 0; ch < kCispChannels && c->mActiveMask; ++ch) {
        if (!(requested >> ch & 1)) continue;
        if (c->ChannelState(ch) == eChannelStreaming)
            CFSM::instance->PostCallback(c->mChannels[ch].fsm, eChannelStop, nullptr);
        c->mActiveMask &= ~(1u << ch);
    }
    const bool last = (before != 0 || c->mMscSetUp) && c->mActiveMask == 0;
    if (last && msc) msc->Stop();
    for (uint32_t ch = 0; ch < kCispChannels; ++ch)
        if (requested >> ch & 1 && c->mChannels[ch].fsm)
            CFSM::instance->PostCallback(c->mChannels[ch].fsm, eChannelTearDown, nullptr);
    if (last) c->mMscSetUp = false;
    return last && msc ? msc->TearDown(requested) : 0;
}

int CIspController::resetEvent(void* self) {
    auto* c = static_cast<CIspController*>(self);
    if (c->mMsc) c->mMsc->Reset();
    return 0;
}
int CIspController::powerOffEvent(void* self) {
    auto* c = static_cast<CIspController*>(self);
    for (sChannel& ch : c->mChannels) ch.msc = nullptr;
    c->unconfigure();
    return 0;
}

int CIspController::forcePowerOffEvent(void* self) {
    stopEvent(self);
    return powerOffEvent(self);
}

// A channel row's own status (a refusal its result does not carry) is the
// answer of an action that ran.
void CIspController::cmdQuickCallback(void* self, int outcome) {
    auto* c = static_cast<CIspController*>(self);
    const uint16_t status = outcome == eCFSMNoTransition             ? eCispNotAccepted
                            : c->mRowStatus == eCispNotAccepted      ? eCispNotAccepted
                            : outcome == eCFSMDone && !c->mRowStatus ? eCispDone
                                                                     : eCispFailed;
    c->mRowStatus = eCispDone;
    c->mEventAnswered = true;
    if (c->mHoldReply) c->mHeldStatus = status;
    else c->reply(status, c->mEventReply);
}

uint16_t CIspController::controllerEvent(int event, uint32_t& replyLength) {
    if (!mFsm) {
        CLogger::Print("[%s] CMD = %#04x [%s]: Received at wrong status\n", Name(), mCurrent.id,
                       CispCmdStringGet(mCurrent.id));
        return eCispNotAccepted;
    }
    mEventReply = replyLength;
    mEventAnswered = false;
    mRowStatus = eCispDone;
    CFSM::instance->PostCallback(mFsm, event, &CIspController::cmdQuickCallback);
    return mEventAnswered ? kAnsweredByCallback : static_cast<uint16_t>(eCispFailed);
}

// START and STOP: mode in bits 0-3 of the word at 8, channels in 4-15.
uint16_t CIspController::startStop(const sCommand& cmd, uint32_t& replyLength) {
    if (cmd.length < kCispChannelWordEnd) {
        return eCispBadLength;
    }
    const uint32_t word = word8(cmd.message), mode = word & kModeMask, channels = (word >> kMaskShift) & kChannelBits;
    const bool start = cmd.id == kCispCmdStart;
    if (!start) {
        mRequestedMask = mode ? channels : 0xFFFFFFFFu;
        if (printEnabled)
            CLogger::Print("[%s] CMD = %#04x [%s], mode %d (0x%x)\n", Name(), cmd.id, CispCmdStringGet(cmd.id),
                           static_cast<int>(mode), channels);
        return controllerEvent(eEventStop, replyLength);
    }
    WatchdogArm();
    mRequestedMask = mode ? channels : defaultMask();
    const uint64_t timeCode = IspTimeCodeGet(), us = ZIV_tracekit_get_time();
    if (printEnabled)
        CLogger::Print("[%s: %.6f] CMD = %#04x [%s], mode %d (0x%x)\n", Name(), IspSeconds(), cmd.id,
                       CispCmdStringGet(cmd.id), static_cast<int>(mode), channels);
    const uint16_t status = controllerEvent(eEventStart, replyLength);
    if (mode == 0 || channels == 1u << (kCispChannels - 1)) {
        CispTracePoint(ktrace::kCispCmdStartDone);
        if (mProfiler) {
            mProfiler->Show();
            mProfiler->ProfilingEnd();
        }
    }
    fasterTimerCheck(timeCode, us);
    if (CEnvironment::instance) CEnvironment::instance->EnvDbgMode(false);
    WatchdogDisarm();
    return status;
}

// The ISP time code may not run faster than the system timer says it can.
void CIspController::fasterTimerCheck(uint64_t timeCode, uint64_t us) const {
    const uint64_t ispTicks = IspTimeCodeGet() - timeCode, sysUs = ZIV_tracekit_get_time() - us;
    const uint64_t ticksPerUs = IspTimestampFrequency() / 1000000;
    // Up to 1.9 times the nominal rate passes.
    if (sysUs * ((ticksPerUs * 19) / 10) < ispTicks)
        CLogger::Print("ERR: FASTER ISP TIMER DETECTED! %llu vs %llu\n",
                       static_cast<unsigned long long>(ticksPerUs ? ispTicks / ticksPerUs : 0),
                       static_cast<unsigned long long>(sysUs));
}
