// The dual-channel start/stop machine `fsmDSC`: its table (18 states, 91
// transitions, labels and entry and exit handlers empty) and its actions.
// Every action works on the current channel, the one of the last channel
// start or stop; "other" is the channel in the other side's slot.
// A side's full stop beside the other side's standby leaves that standby
// (states 7, 8 and 9 go to 5 or 6), so the stopped side can start again
// and the standby side resumes on the direct path.
#include "camera/control/controller/ds_controller_rilo.h"

#include <string.h>

#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/control/flow/image_flow_ridez.h"

namespace {

using R = CDSControllerRilo;

// Opens a state's block in the table: each go() row after it belongs to this state until the next
// state() row, so moving a row across such a line changes the state it leaves from.
constexpr sCFSMElem state(int id) { return ruzFsmState(id, nullptr); }
// One transition of the state above it: on `event`, run `action` and go to `next`. The two null
// arguments leave the optional slots empty, so all the work of a transition sits in its action.
constexpr sCFSMElem go(int event, int next, CFSMAction action) {
    return ruzFsmTransition(event, nullptr, next, nullptr, action);
}

// The cast holds because DscMachineCreate gives the machine `this` as its context; the static
// actions and callbacks reach the controller only through it.
R* self(void* context) { return static_cast<R*>(context); }

}  // namespace

// clang-format off
const sCFSMElem CDSControllerRilo::fsmDSC[] = {
    ruzFsmHeader(nullptr),
    state(kIdle),
    go(kS0Start, kS0Streaming, &R::Ch0StartEvent), go(kS1Start, kS1Streaming, &R::Ch1StartEvent),
    go(kS0StartMemory, kS0Memory, &R::Ch0StartEventDMA), go(kS1StartMemory, kS1Memory, &R::Ch1StartEventDMA),
    go(kS0RawEnter, kS0Raw, &R::Ch0RawStartEvent), go(kS1RawEnter, kS1Raw, &R::Ch1RawStartEvent),
    state(kS0Raw),
    go(kS0Stop, kIdle, &R::Ch0StopEvent), go(kS0RawLeave, kIdle, &R::Ch0StopEvent),
    go(kS1Start, kS0RawS1Streaming, &R::Ch1StartEventInRawCh0Event), go(kS1RawEnter, kBothRaw, &R::Ch1RawStartEvent),
    state(kS1Raw),
    go(kS1Stop, kIdle, &R::Ch1StopEvent), go(kS1RawLeave, kIdle, &R::Ch1StopEvent),
    go(kS0Start, kS0StreamingS1Raw, &R::Ch0StartEventInRawCh1Event), go(kS0RawEnter, kBothRaw, &R::Ch0RawStartEvent),
    state(kS0Streaming),
    go(kS0Stop, kIdle, &R::Ch0StopEvent), go(kS0StopStandby, kS0Standby, &R::Ch0StopEvent),
    go(kS1Start, kBothStreaming, &R::Ch1StartEventDual), go(kS1StartMemory, kBothStreaming, &R::Ch1StartEventDual),
    go(kS0ContextSwitch, kS0Streaming, &R::Ch0ContextSwitchEvent),
    go(kS1RawEnter, kS0StreamingS1Raw, &R::Ch1RawStartInCh0Event),
    state(kS1Streaming),
    go(kS1Stop, kIdle, &R::Ch1StopEvent), go(kS1StopStandby, kS1Standby, &R::Ch1StopEvent),
    go(kS0Start, kBothStreaming, &R::Ch0StartEventDual), go(kS0StartMemory, kBothStreaming, &R::Ch0StartEventDual),
    go(kS1ContextSwitch, kS1Streaming, &R::Ch1ContextSwitchEvent),
    go(kS0RawEnter, kS0RawS1Streaming, &R::Ch0RawStartInCh1Event),
    state(kS0Memory),
    go(kS0Stop, kIdle, &R::Ch0StopEvent), go(kS0StopStandby, kS0Standby, &R::Ch0StopEvent),
    go(kS1Start, kBothStreaming, &R::Ch1StartEventDual), go(kS1StartMemory, kBothStreaming, &R::Ch1StartEventDual),
    go(kS0ContextSwitch, kS0Memory, &R::Ch0ContextSwitchEvent),
    go(kS1RawEnter, kS0StreamingS1Raw, &R::Ch1RawStartInCh0Event),
    state(kS1Memory),
    go(kS1Stop, kIdle, &R::Ch1StopEvent), go(kS1StopStandby, kS1Standby, &R::Ch1StopEvent),
    go(kS0Start, kBothStreaming, &R::Ch0StartEventDual), go(kS0StartMemory, kBothStreaming, &R::Ch0StartEventDual),
    go(kS1ContextSwitch, kS1Memory, &R::Ch1ContextSwitchEvent),
    go(kS0RawEnter, kS0RawS1Streaming, &R::Ch0RawStartInCh1Event),
    state(kS0Standby),
    go(kS0Stop, kIdle, &R::Ch0StopEvent), go(kS0Start, kS0Streaming, &R::Ch0StartEvent),
    go(kS1Start, kS0StandbyS1Streaming, &R::Ch1StartEvent), go(kS0RawEnter, kS0Raw, &R::Ch0Standby2RawEvent),
    go(kS1RawEnter, kS0StandbyS1Raw, &R::Ch1RawStartInS0Event),
    state(kS1Standby),
    go(kS1Stop, kIdle, &R::Ch1StopEvent), go(kS1Start, kS1Streaming, &R::Ch1StartEvent),
    go(kS0Start, kS0StreamingS1Standby, &R::Ch0StartEvent), go(kS1RawEnter, kS1Raw, &R::Ch1Standby2RawEvent),
    go(kS0RawEnter, kS0RawS1Standby, &R::Ch0RawStartInS1Event),
    state(kBothStreaming),
    go(kS0Stop, kS1Streaming, &R::Ch0StopEventDual), go(kS1Stop, kS0Streaming, &R::Ch1StopEventDual),
    go(kS0ContextSwitch, kBothStreaming, &R::Ch0ContextSwitchEvent),
    go(kS1ContextSwitch, kBothStreaming, &R::Ch1ContextSwitchEvent),
    go(kS0StopStandby, kS0StandbyS1Streaming, &R::Ch0StopEventDual),
    go(kS1StopStandby, kS0StreamingS1Standby, &R::Ch1StopEventDual),
    state(kS0StandbyS1Streaming),
    go(kS0Stop, kS1Streaming, &R::Ch0StopEvent), go(kS0Start, kBothStreaming, &R::Ch0StartEventDual),
    go(kS0RawEnter, kS0RawS1Streaming, &R::Ch0RawStartInS0R1Event), go(kS1StopStandby, kBothStandby, &R::Ch1StopEvent),
    go(kS1Stop, kS0Standby, &R::Ch1StopEvent),
    state(kS0StreamingS1Standby),
    go(kS1Stop, kS0Streaming, &R::Ch1StopEvent), go(kS1Start, kBothStreaming, &R::Ch1StartEventDual),
    go(kS1RawEnter, kS0StreamingS1Raw, &R::Ch1RawStartInS1R0Event), go(kS0StopStandby, kBothStandby, &R::Ch0StopEvent),
    go(kS0Stop, kS1Standby, &R::Ch0StopEvent),
    state(kBothStandby),
    go(kS0Stop, kS1Standby, &R::Ch0StopEvent), go(kS1Stop, kS0Standby, &R::Ch1StopEvent),
    go(kS0Start, kS0StreamingS1Standby, &R::Ch0StartEvent), go(kS1Start, kS0StandbyS1Streaming, &R::Ch1StartEvent),
    go(kS0RawEnter, kS0RawS1Standby, &R::Ch0Standby2RawEvent), go(kS1RawEnter, kS0StandbyS1Raw, &R::Ch1Standby2RawEvent),
    state(kS0RawS1Streaming),
    go(kS0Stop, kS1Streaming, &R::Ch0StopEventDual), go(kS0RawLeave, kS1Streaming, &R::Ch0StopEventDual),
    go(kS1Stop, kS0Raw, &R::Ch1StopEvent), go(kS1StopStandby, kS0RawS1Standby, &R::Ch1StopEvent),
    state(kS0StreamingS1Raw),
    go(kS1Stop, kS0Streaming, &R::Ch1StopEventDual), go(kS1RawLeave, kS0Streaming, &R::Ch1StopEventDual),
    go(kS0Stop, kS1Raw, &R::Ch0StopEvent), go(kS0StopStandby, kS0StandbyS1Raw, &R::Ch0StopEvent),
    state(kS0RawS1Standby),
    go(kS0Stop, kS1Standby, &R::Ch0StopEvent), go(kS0RawLeave, kS1Standby, &R::Ch0StopEvent),
    go(kS1Start, kS0RawS1Streaming, &R::Ch1StartEventInRawCh0Event), go(kS1Stop, kS0Raw, &R::Ch1StopEvent),
    go(kS1RawEnter, kBothRaw, &R::Ch1RawStartEvent),
    state(kS0StandbyS1Raw),
    go(kS1Stop, kS0Standby, &R::Ch1StopEvent), go(kS1RawLeave, kS0Standby, &R::Ch1StopEvent),
    go(kS0Start, kS0StreamingS1Raw, &R::Ch0StartEventInRawCh1Event), go(kS0Stop, kS1Raw, &R::Ch0StopEvent),
    go(kS0RawEnter, kBothRaw, &R::Ch0RawStartEvent),
    state(kBothRaw),
    go(kS0Stop, kS1Raw, &R::Ch0StopEvent), go(kS0RawLeave, kS1Raw, &R::Ch0StopEvent),
    go(kS1Stop, kS0Raw, &R::Ch1StopEvent), go(kS1RawLeave, kS0Raw, &R::Ch1StopEvent),
    ruzFsmEnd(),
};
// clang-format on

void CDSControllerRilo::DscMachineCreate() {
    // Passed on to CFSM::Create as they are; nothing else here reads them.
    constexpr unsigned long kQueue = 10, kUnused = 16;
    constexpr int kDebugLevel = kDbgLevelError;
    // Creates the machine once, and a repeated call keeps the one there is. Without a CFSM service
    // the handle stays null, so a later call can try again; until then DscState and
    // ContextSwitchPost both give -1.
    if (!mFsmDSC && CFSM::instance) mFsmDSC = CFSM::instance->Create(fsmDSC, this, kIdle, kQueue, kUnused, kDebugLevel);
}

// Gives -1 when there is no machine or no CFSM service, so a caller has to tell that apart from a
// state.
int CDSControllerRilo::DscState() const { return mFsmDSC && CFSM::instance ? CFSM::instance->Get(mFsmDSC) : -1; }

// Reads as false while the configurator or its configuration is absent.
bool CDSControllerRilo::MultiCamExtra() const {
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    const sSysConfig* config = sc ? sc->SysConfigGet() : nullptr;
    return config && config->bMultiCamExtra;
}

// Sets how a channel's capture delivers, through the channel's own device handle. Gives -1 with no
// channel record or no handle, otherwise the handle's result. Actions that move the other side use
// it as a best effort and drop that result.
int CDSControllerRilo::CaptureMode(uint64_t ch, uint32_t m) {
    const sDSCChannelInfo* r = Channel(ch);
    if (!r || !r->hIC) return -1;
    return static_cast<int>(r->hIC->StreamingModeSet(ch, static_cast<eStreamingMode>(m), true));
}

// Gives -1 when there is no flow; otherwise the result is that of the flow's own channel start.
int CDSControllerRilo::FlowStart(uint64_t ch, uint32_t mode) {
    CImageFlowRidez* flow = RiloFlow();
    return flow ? flow->ChannelStart(ch, mode) : -1;
}

// A channel back from standby only resumes its capture; any other is
// configured and its flow started.
int CDSControllerRilo::StartOrResume(uint32_t captureMode, uint32_t flowMode) {
    // The choice rests on the `standby` mark that StopAction leaves in the channel's record, not
    // on the machine's state. For example, after a pause in kS0Streaming the mark is 1, so
    // kS0Start in kS0Standby only sets the capture mode; after a full stop it is 0 and the same
    // action configures and starts the flow.
    sDSCChannelInfo* r = Channel(mCurrentChannel);
    if (!r) return -1;
    if (r->standby) {
        const int result = CaptureMode(mCurrentChannel, captureMode);
        // Cleared whatever CaptureMode gave, so the mark counts for one resume only and the next
        // start is a full one unless another pause sets it again.
        r->standby = 0;
        return result;
    }
    // The configuration comes before the flow start, and only the flow start's result reaches the
    // machine.
    ChannelConfigurationApply(r);
    return FlowStart(mCurrentChannel, flowMode);
}

// The table uses `dual` where the other side is already streaming, and the plain form where it is
// idle or in standby. With kS1Start in kS0Streaming, side is 1, so side 0's channel is moved to
// memory first and then the current channel starts through memory too.
int CDSControllerRilo::StartAction(int side, bool dual) {
    if (dual) {
        const uint64_t other = side == 0 ? mSide1Channel : mSide0Channel;
        const sDSCChannelInfo* o = Channel(other);
        // Done before this side starts, so the two are not both on the direct path. A channel of
        // flow type 3 keeps its capture mode.
        if (o && o->flowType != 3) CaptureMode(other, kCaptureMemory);
    }
    // Both modes are handed over, but just one is used: the capture mode for a resume, the flow
    // mode for a full start.
    return StartOrResume(dual ? kCaptureMemory : kCaptureDirect, dual ? kFlowMemory : kFlowDirect);
}

// Static because the table holds plain function pointers. The side serves to find the other
// channel; the channel being started is mCurrentChannel, which must be set before the event is
// handled.
int CDSControllerRilo::Ch0StartEvent(void* c) { return self(c)->StartAction(0, false); }
int CDSControllerRilo::Ch1StartEvent(void* c) { return self(c)->StartAction(1, false); }
int CDSControllerRilo::Ch0StartEventDual(void* c) { return self(c)->StartAction(0, true); }
int CDSControllerRilo::Ch1StartEventDual(void* c) { return self(c)->StartAction(1, true); }

// Starts through memory although the other side is idle. The table uses it from kIdle only, so it
// does not look at the standby mark.
int CDSControllerRilo::Ch0StartEventDMA(void* c) {
    R* s = self(c);
    s->ChannelConfigurationApply(s->Channel(s->mCurrentChannel));
    return s->FlowStart(s->mCurrentChannel, kFlowMemory);
}
// The same body serves both sides because it works on mCurrentChannel alone and never looks at a
// side slot.
int CDSControllerRilo::Ch1StartEventDMA(void* c) { return Ch0StartEventDMA(c); }

// Beside a raw side this one runs through memory, but unlike StartAction's dual form it leaves the
// other channel's capture mode alone. From kS0RawS1Standby it may be a resume, hence
// StartOrResume.
int CDSControllerRilo::Ch1StartEventInRawCh0Event(void* c) {
    return self(c)->StartOrResume(kCaptureMemory, kFlowMemory);
}
int CDSControllerRilo::Ch0StartEventInRawCh1Event(void* c) {
    return self(c)->StartOrResume(kCaptureMemory, kFlowMemory);
}

// For a raw entry while the other side is idle or raw itself, so no other capture has to be moved.
// The raw configuration takes the place of ChannelConfigurationApply and must precede the flow
// start.
int CDSControllerRilo::Ch0RawStartEvent(void* c) {
    R* s = self(c);
    s->RawReprocessConfigurationApply(s->Channel(s->mCurrentChannel));
    return s->FlowStart(s->mCurrentChannel, kFlowRaw);
}
int CDSControllerRilo::Ch1RawStartEvent(void* c) { return Ch0RawStartEvent(c); }

// `side` is the one entering raw; the other is streaming and is moved to memory before the raw
// flow starts. Ch1RawStartInCh0Event passes 1, so it is mSide0Channel that changes mode. The
// result is the raw flow's.
int CDSControllerRilo::RawStartInOther(int side) {
    CaptureMode(side == 0 ? mSide1Channel : mSide0Channel, kCaptureMemory);
    RawReprocessConfigurationApply(Channel(mCurrentChannel));
    return FlowStart(mCurrentChannel, kFlowRaw);
}
int CDSControllerRilo::Ch1RawStartInCh0Event(void* c) { return self(c)->RawStartInOther(1); }
int CDSControllerRilo::Ch0RawStartInCh1Event(void* c) { return self(c)->RawStartInOther(0); }

// Raw entry while the other side is in standby: the configuration is applied and the channel's own
// capture set to raw. No flow start is asked for, so the result is CaptureMode's.
int CDSControllerRilo::Ch1RawStartInS0Event(void* c) {
    R* s = self(c);
    s->RawReprocessConfigurationApply(s->Channel(s->mCurrentChannel));
    return s->CaptureMode(s->mCurrentChannel, kCaptureRaw);
}
int CDSControllerRilo::Ch0RawStartInS1Event(void* c) { return Ch1RawStartInS0Event(c); }

// This side comes from standby while the other streams: the streaming channel goes to memory and
// this one just loses its standby mark, with no new configuration or flow start.
int CDSControllerRilo::Ch0RawStartInS0R1Event(void* c) {
    R* s = self(c);
    const int result = s->CaptureMode(s->mSide1Channel, kCaptureMemory);
    if (sDSCChannelInfo* r = s->Channel(s->mCurrentChannel)) r->standby = 0;
    return result;
}
int CDSControllerRilo::Ch1RawStartInS1R0Event(void* c) {
    R* s = self(c);
    const int result = s->CaptureMode(s->mSide0Channel, kCaptureMemory);
    if (sDSCChannelInfo* r = s->Channel(s->mCurrentChannel)) r->standby = 0;
    return result;
}

// Only drops the mark so the record agrees with the raw state; it gives 0 even when the channel
// has no record.
int CDSControllerRilo::Ch0Standby2RawEvent(void* c) {
    R* s = self(c);
    if (sDSCChannelInfo* r = s->Channel(s->mCurrentChannel)) r->standby = 0;
    return 0;
}
int CDSControllerRilo::Ch1Standby2RawEvent(void* c) { return Ch0Standby2RawEvent(c); }

// A stop into standby only pauses the capture; a full stop stops the
// flow's channel. Side 1 also gives back its temporal filter and its raw
// output.
int CDSControllerRilo::StopAction(int side) {
    // `stopToStandby` picks the branch, not the event: kS0Stop and kS0StopStandby both run this
    // action from kS0Streaming. The flag must therefore be set to match before the event is
    // handled, or the machine's state and the channel's would differ.
    const uint64_t ch = mCurrentChannel;
    sDSCChannelInfo* r = Channel(ch);
    sDSCChannelInfoRilo* x = RiloChannel(ch);
    CImageFlowRidez* flow = RiloFlow();
    if (!r) return -1;
    int result;
    if (r->stopToStandby) {
        result = CaptureMode(ch, kCapturePaused);
        // This is the mark StartOrResume reads to resume instead of configuring again.
        r->standby = 1;
    } else {
        result = flow ? flow->ChannelStop(ch) : -1;
        r->standby = 0;
        // A multi-camera session keeps its statistics control over a stop, and so does a pause.
        if (!mMultiCamSession && flow) flow->StatAlgoControlReset(ch);
    }
    // Runs after a pause as well as a full stop, when the channel holds motion history.
    if (x && x->tfMotionHistory) result = TemporalFilterMotionHistoryStop(ch, 0, 0);
    if (side == 0) return result;
    if (x && x->tfReferenceMemory) result = TemporalFilterStop(ch, 0, 0);
    if (flow) flow->ImageCaptureLocalRawOutDisable(ch);
    return result;
}
int CDSControllerRilo::Ch0StopEvent(void* c) { return self(c)->StopAction(0); }
int CDSControllerRilo::Ch1StopEvent(void* c) { return self(c)->StopAction(1); }

// Undoes StartAction's dual move. On kS0Stop in kBothStreaming, side 0's channel stops first, then
// side 1's is paused and put back on the direct path. A channel whose flow type goes through
// memory by itself stays there. The result is the stop's alone.
int CDSControllerRilo::StopDualAction(int side) {
    const int result = StopAction(side);
    const uint64_t other = side == 0 ? mSide1Channel : mSide0Channel;
    const sDSCChannelInfo* o = Channel(other);
    if (o && !ThroughMemory(o->flowType)) {
        // The direct mode is set from a pause, not straight from the memory mode.
        CaptureMode(other, kCapturePaused);
        CaptureMode(other, kCaptureDirect);
    }
    return result;
}
int CDSControllerRilo::Ch0StopEventDual(void* c) { return self(c)->StopDualAction(0); }
int CDSControllerRilo::Ch1StopEventDual(void* c) { return self(c)->StopDualAction(1); }

// Takes side 0's slot instead of mCurrentChannel, because ContextSwitchPost does not set the
// current channel and it may be the other side's. The table accepts the event in kS0Streaming,
// kS0Memory and kBothStreaming.
int CDSControllerRilo::Ch0ContextSwitchEvent(void* c) {
    R* s = self(c);
    const sDSCChannelInfoRilo* x = s->RiloChannel(s->mSide0Channel);
    s->ContextSwitchNotificaitonProcess(s->mSide0Channel, x ? x->contextSwitchParams : 0);
    return 0;
}
int CDSControllerRilo::Ch1ContextSwitchEvent(void* c) {
    R* s = self(c);
    const sDSCChannelInfoRilo* x = s->RiloChannel(s->mSide1Channel);
    s->ContextSwitchNotificaitonProcess(s->mSide1Channel, x ? x->contextSwitchParams : 0);
    return 0;
}

// Given to PostCallback with the event. A result of 0 needs nothing; any other tells the device
// that the ISP was not configured for the switch, the counterpart of the `true` sent by the
// action.
void CDSControllerRilo::Ch0ContextSwitchRejected(void* c, int result) {
    R* s = self(c);
    const sDSCChannelInfo* r = s->Channel(s->mSide0Channel);
    if (result != 0 && r && r->hIC) r->hIC->ISPConfigured(s->mSide0Channel, false);
}
void CDSControllerRilo::Ch1ContextSwitchRejected(void* c, int result) {
    R* s = self(c);
    const sDSCChannelInfo* r = s->Channel(s->mSide1Channel);
    if (result != 0 && r && r->hIC) r->hIC->ISPConfigured(s->mSide1Channel, false);
}

// Tells the device that the ISP is configured for the switch. The second argument is not read, so
// the stored word has no effect here.
int CDSControllerRilo::ContextSwitchNotificaitonProcess(uint64_t ch, uint64_t) {
    const sDSCChannelInfo* r = Channel(ch);
    return r && r->hIC ? static_cast<int>(r->hIC->ISPConfigured(ch, true)) : -1;
}

// Channel 3 is posted as side 1 here, as the host's notification path
// always did; only channel 0 is side 0's.
int CDSControllerRilo::ContextSwitchPost(uint64_t ch, const void* params) {
    sDSCChannelInfoRilo* x = RiloChannel(ch);
    if (!x || !mFsmDSC || !CFSM::instance) return -1;
    uint64_t word = 0;
    // `params`, when given, must have eight readable bytes; memcpy asks no alignment of it. Null
    // posts a word of 0.
    if (params) memcpy(&word, params, sizeof word);
    // Stored before the post, since the action takes the word from the channel's record and not
    // from the event. The record holds one word, the latest.
    x->contextSwitchParams = word;
    if (ch != 0) return CFSM::instance->PostCallback(mFsmDSC, kS1ContextSwitch, &R::Ch1ContextSwitchRejected);
    return CFSM::instance->PostCallback(mFsmDSC, kS0ContextSwitch, &R::Ch0ContextSwitchRejected);
}

// For callers that take no result; whether the event was posted is not reported.
void CDSControllerRilo::ContextSwitchNotificaiton(uint64_t ch, const void* params) { ContextSwitchPost(ch, params); }
