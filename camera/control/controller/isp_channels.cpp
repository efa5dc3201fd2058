// The six channel machines "<name>FSMCh00".."05" (0 idle, 1 set up,
// 2 configured, 3 standby, 4 streaming) and the routing of a channel
// command to one of them by the controller's state. Their actions call
// the stream controller "MSC"; before the power-on made it, each fails,
// so such a command answers status 1.
#include <stdio.h>
#include <string.h>

#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/control/controller/isp_controller.h"
#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "framework/log/logger.h"
#include "framework/timer/timer_manager.h"

namespace {

enum eChState : int { eChIdle = 0, eChSetUp = 1, eChConfigured = 2, eChStandby = 3, eChStreaming = 4 };
enum eChEvent : int {
    eChStart = 0,
    eChStop = 1,
    eChStandbyEvent = 2,
    eChReset = 3,
    eChCommand = 4,
    eChCommandNow = 5,
    eChSetUpEvent = 6,
    eChTearDown = 7,
};

constexpr uint16_t kChStart = 0x0100, kChStop = 0x0101, kChResetId = 0x0102, kChStandbyId = 0x0103;
// CH_STANDBY's u32 at 12: non-zero puts the channel in standby, 0 resumes it.
constexpr uint32_t kStandbyWordAt = 12, kStandbyWordEnd = kStandbyWordAt + 4;

// Accepted while the controller is ready, before any channel is set up.
constexpr uint16_t kReadyCommands[] = {0x0800, 0x0801, 0x080B, 0x080C, 0x0107, 0x0114, 0x0B00, 0x0B01, 0x0B08, 0x0B09};
// Channel commands that may run on a channel that is not set up.
constexpr uint16_t kAppliedNow[] = {0x0104, 0x0105, 0x0106, 0x010B, 0x010C, 0x010D, 0x010E, 0x010F, 0x0110,
                                    0x0116, 0x0117, 0x0118, 0x0153, 0x0154, 0x015A, 0x050B, 0x0510};
// Only while streaming, and only while not streaming.
constexpr uint16_t kStreamingOnly[] = {0x020F, 0x0702};
constexpr uint16_t kNotStreaming[] = {0x0501, 0x0502, 0xC01A};

template <size_t N>
bool listed(const uint16_t (&ids)[N], uint16_t id) {
    for (uint16_t v : ids)
        if (v == id) return true;
    return false;
}

}  // namespace

bool CIspController::IsCommandAppliedNow(uint32_t id) {
    return id <= 0xFFFF && listed(kAppliedNow, static_cast<uint16_t>(id));
}

int CIspController::channelCmd(void* record) {
    auto* ch = static_cast<sChannel*>(record);
    const sCommand& c = ch->owner->mCurrent;
    if (printEnabled)
        CLogger::Print("[%s: %.6f] CH = %zx CMD = %#04x [%s]\n", ch->owner->Name(), IspSeconds(),
                       static_cast<size_t>(ch->index), c.id, CispCmdStringGet(c.id));
    if (!ch->msc) {
        ch->owner->notBuiltLine(c.id);
        return -1;
    }
    // The row reads the request and answers within the host's room.
    uint16_t status = eCispDone;
    ch->owner->mEventReply = c.replyLength;
    const int result = ch->msc->ChannelCommand(c.message, c.length, ch->owner->mEventReply, status, false);
    ch->owner->mRowStatus = status;
    return result == 0 ? 0 : -1;
}

int CIspController::channelCmdInvalid(void* record) {
    auto* ch = static_cast<sChannel*>(record);
    const uint16_t id = ch->owner->mCurrent.id;
    if (printEnabled)
        CLogger::Print("CH = %zx NOT READY, CMD = %#04x [%s]\n", static_cast<size_t>(ch->index), id,
                       CispCmdStringGet(id));
    return -1;
}

// The set-up and tear-down also bind and unbind the channel's
// notification pipe; each action's result is the stream controller's.
int CIspController::channelSetup(void* record) {
    auto* ch = static_cast<sChannel*>(record);
    if (!ch->msc) return -1;
    const int result = ch->msc->ChannelSetup(ch->index);
    ch->msc->NotificationPipeInstall(ch->index, ch->notifyPipe);
    return result;
}

int CIspController::channelTearDown(void* record) {
    auto* ch = static_cast<sChannel*>(record);
    if (!ch->msc) return -1;
    const int result = ch->msc->ChannelTearDown(ch->index);
    ch->msc->NotificationPipeInstall(ch->index, nullptr);
    return result;
}

int CIspController::channelReset(void* record) {
    auto* ch = static_cast<sChannel*>(record);
    return ch->msc ? ch->msc->ChannelReset(ch->index, 0) : -1;
}

int CIspController::channelStart(void* record) {
    auto* ch = static_cast<sChannel*>(record);
    return ch->msc ? ch->msc->ChannelStart(ch->index) : -1;
}

int CIspController::channelStop(void* record) {
    auto* ch = static_cast<sChannel*>(record);
    return ch->msc ? ch->msc->ChannelStop(ch->index, false) : -1;
}

int CIspController::channelStandby(void* record) {
    auto* ch = static_cast<sChannel*>(record);
    return ch->msc ? ch->msc->ChannelStop(ch->index, true) : -1;
}

const sCFSMElem CIspController::kChannelTable[] = {
    ruzFsmHeader("fsmChannel"),
    ruzFsmState(eChIdle, "IDLE"),
    ruzFsmTransition(eChCommandNow, "CMD_NOW", eChIdle, "IDLE", &CIspController::channelCmd),
    ruzFsmTransition(eChCommand, "CMD", eChIdle, "IDLE", &CIspController::channelCmdInvalid),
    ruzFsmTransition(eChStop, "STOP", eChIdle, "IDLE"),
    ruzFsmTransition(eChSetUpEvent, "SETUP", eChSetUp, "SETUP", &CIspController::channelSetup),
    ruzFsmState(eChSetUp, "SETUP"),
    ruzFsmTransition(eChReset, "RESET", eChSetUp, "SETUP", &CIspController::channelReset),
    ruzFsmTransition(eChCommandNow, "CMD_NOW", eChConfigured, "CONFIGURED", &CIspController::channelCmd),
    ruzFsmTransition(eChCommand, "CMD", eChConfigured, "CONFIGURED", &CIspController::channelCmd),
    ruzFsmTransition(eChStop, "STOP", eChSetUp, "SETUP"),
    ruzFsmTransition(eChStart, "START", eChStreaming, "STREAMING", &CIspController::channelStart),
    ruzFsmTransition(eChTearDown, "TEARDOWN", eChIdle, "IDLE", &CIspController::channelTearDown),
    ruzFsmState(eChConfigured, "CONFIGURED"),
    ruzFsmTransition(eChReset, "RESET", eChSetUp, "SETUP", &CIspController::channelReset),
    ruzFsmTransition(eChCommandNow, "CMD_NOW", eChConfigured, "CONFIGURED", &CIspController::channelCmd),
    ruzFsmTransition(eChCommand, "CMD", eChConfigured, "CONFIGURED", &CIspController::channelCmd),
    ruzFsmTransition(eChStop, "STOP", eChConfigured, "CONFIGURED"),
    ruzFsmTransition(eChStart, "START", eChStreaming, "STREAMING", &CIspController::channelStart),
    ruzFsmTransition(eChTearDown, "TEARDOWN", eChIdle, "IDLE", &CIspController::channelTearDown),
    ruzFsmState(eChStandby, "STANDBY"),
    ruzFsmTransition(eChStop, "STOP", eChConfigured, "CONFIGURED", &CIspController::channelStop),
    ruzFsmTransition(eChStart, "START", eChStreaming, "STREAMING", &CIspController::channelStart),
    ruzFsmTransition(eChCommandNow, "CMD_NOW", eChStandby, "STANDBY", &CIspController::channelCmd),
    ruzFsmTransition(eChCommand, "CMD", eChStandby, "STANDBY", &CIspController::channelCmd),
    ruzFsmState(eChStreaming, "STREAMING"),
    ruzFsmTransition(eChStart, "START", eChStreaming, "STREAMING"),
    ruzFsmTransition(eChCommandNow, "CMD_NOW", eChStreaming, "STREAMING", &CIspController::channelCmd),
    ruzFsmTransition(eChCommand, "CMD", eChStreaming, "STREAMING", &CIspController::channelCmd),
    ruzFsmTransition(eChStandbyEvent, "STANDBY", eChStandby, "STANDBY", &CIspController::channelStandby),
    ruzFsmTransition(eChStop, "STOP", eChConfigured, "CONFIGURED", &CIspController::channelStop),
    ruzFsmEnd(),
};

void CIspController::channelsCreate() {
    if (!CFSM::instance) return;
    for (uint32_t i = 0; i < kCispChannels; ++i) {
        char name[kObjectNameBytes + 16];
        snprintf(name, sizeof name, "%sFSMCh%02u", Name(), i);
        mChannels[i] = {
            i,       this,    CFSM::instance->Create(kChannelTable, name, &mChannels[i], eChIdle, kQueue, 0, 0),
            nullptr, nullptr, nullptr,
            nullptr};
    }
}

void CIspController::channelsDelete() {
    for (sChannel& ch : mChannels)
        if (ch.fsm && CFSM::instance) CFSM::instance->Delete(ch.fsm);
}

int CIspController::ChannelState(uint32_t channel) const {
    return channel < kCispChannels && mChannels[channel].fsm ? CFSM::instance->Get(mChannels[channel].fsm) : -1;
}

void CIspController::chCmdQuickCallback(void* record, int outcome) {
    cmdQuickCallback(static_cast<sChannel*>(record)->owner, outcome);
}

// One channel's event; its completion callback posts the reply.
uint16_t CIspController::channelEvent(uint32_t channel, int event, uint32_t& replyLength) {
    sChannel& ch = mChannels[channel];
    if (!ch.fsm) return eCispFailed;
    mEventReply = replyLength;
    mEventAnswered = false;
    mRowStatus = eCispDone;
    CFSM::instance->PostCallback(ch.fsm, event, &CIspController::chCmdQuickCallback);
    return mEventAnswered ? kAnsweredByCallback : static_cast<uint16_t>(eCispFailed);
}

// A channel's start (profiled from its beginning, with its trace mark) and
// stop, each followed by the time it took. A stop held for a group's one
// answer names itself a single channel's.
uint16_t CIspController::channelStartStop(const sCommand& c, uint32_t channel, uint32_t& replyLength) {
    const bool start = c.id == kChStart;
    if (start) {
        if (mProfiler) mProfiler->ProfilingBegin();
        CispTracePoint(ktrace::kCispCmdChStart);
    }
    const double began = IspSeconds();
    const char* name = CispCmdStringGet(c.id);
    if (printEnabled && !start && mHoldReply)
        CLogger::Print("[%s] Sending stop to single channel CH = 0x%x CMD = %#04x [%s]\n", Name(), channel, c.id, name);
    else if (printEnabled)
        CLogger::Print("[%s: %.6f] CH = 0x%x CMD = %#04x [%s]\n", Name(), began, channel, c.id, name);
    const uint16_t status = channelEvent(channel, start ? eChStart : eChStop, replyLength);
    // The time is logged whether printing is on or not: a session's log
    // keeps how long each channel's start and stop took.
    CLogger::Print("[%s] Channel %u %s takes total %.4fms\n", Name(), channel, start ? "Start" : "Stop",
                   (IspSeconds() - began) * 1000.0);
    return status;
}

uint16_t CIspController::routeToChannel(const sCommand& c, uint32_t channel, uint32_t& replyLength) {
    const int state = State();
    const uint16_t id = c.id;
    if (state == eStateReady || state == eStateReadyToo) {
        if (listed(kReadyCommands, id)) return channelEvent(channel, eChCommand, replyLength);
        if (IsCommandAppliedNow(id)) return channelEvent(channel, eChCommandNow, replyLength);
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("[%s] CH = 0x%x CMD = %#04x [%s]: INVALID AT THIS TIME\n", Name(), channel, id,
                           CispCmdStringGet(id));
        return eCispNotAccepted;
    }
    if (state != eStateStarted) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("[%s] CMD = %#04x [%s]: Received at wrong status\n", Name(), id, CispCmdStringGet(id));
        return eCispNotAccepted;
    }
    const bool streaming = ChannelState(channel) == eChStreaming;
    switch (id) {
        case kChStart:
        case kChStop: return channelStartStop(c, channel, replyLength);
        case kChResetId:
        case kChStandbyId: {
            if (printEnabled)
                CLogger::Print("[%s] CH = 0x%x CMD = %#04x [%s]\n", Name(), channel, id, CispCmdStringGet(id));
            if (id == kChResetId) return channelEvent(channel, eChReset, replyLength);
            uint32_t word = 0;
            if (c.length >= kStandbyWordEnd) memcpy(&word, c.message + kStandbyWordAt, sizeof word);
            const bool standby = word != 0;
            return channelEvent(channel, standby ? eChStandbyEvent : eChStart, replyLength);
        }
        default: break;
    }
    if (listed(kStreamingOnly, id) && !streaming) return eCispNotAccepted;
    if (listed(kNotStreaming, id) && streaming) return eCispNotAccepted;
    return channelEvent(channel, IsCommandAppliedNow(id) ? eChCommandNow : eChCommand, replyLength);
}
