/*
 * Drives each channel through a transition table: the actions call the channel's hooks, and the
 * entry action of the processing state decides what comes next by posting an event back to its own
 * machine. Outside events enter through Post, from CommandDispatch for a host's go and from
 * RequestReturned for a freed engine request. Both read State first, so a channel gets the event
 * only in the state that waits for it.
 */
#include "camera/control/algo/algo_fsm.h"

#include <string.h>

#include "framework/log/logger.h"

namespace algoctl {

namespace {

constexpr unsigned long kEventRing = 5;  // the framework rounds it up to 8
constexpr int kFsmDebugLevel = kDbgLevelError;

// The context is the address given to Create, so a channel must not move while its machine exists.
sChannel& Of(void* context) { return *static_cast<sChannel*>(context); }

int FSMChStart(void* context) {
    sChannel& ch = Of(context);
    ch.hooks->ChannelInit(ch);
    return 0;
}

int FSMChGetResource(void* context) {
    sChannel& ch = Of(context);
    // Finding no request is not reported here: the transition goes on to kChProcessing, whose
    // entry action tests d.resource.
    ch.hooks->GetResource(ch);
    return 0;
}

int FSMChStartOfPass(void* context) {
    sChannel& ch = Of(context);
    ch.hooks->StartOfPass(ch);
    return 0;
}

int FSMChStartOfStep(void* context) {
    sChannel& ch = Of(context);
    ch.hooks->StartOfStep(ch);
    return 0;
}

// Entry of the processing state.
int FSMChProcess(void* context, int) {
    sChannel& ch = Of(context);
    const sAlgoControlChDescr& d = ch.d;
    bool last = true;
    if (d.mpActive || d.msActive) {
        const uint32_t pm = PassModeOf(d.mpMode), sm = StepModeOf(d.msMode);
        // Indices count from 0: with a pass count of 3, index 2 is the last. While steps are
        // active the step must be the last one too.
        last = PassIndexOf(pm, d.passIndex) + 1u == kPassCount[pm] &&
               (!d.msActive || StepIndexOf(sm, d.stepIndex) + 1u == kStepCount[sm]);
    }
    // Tested ahead of Process, so the hook never runs without an engine request.
    if (!d.resource) return Post(ch, kEvNoResource), 0;
    const bool stillLike = ch.hooks->Process(ch);
    // A still of three passes posts kEvProcessed twice, then kEvHold; its last output waits for
    // kEvReprocessGo.
    Post(ch, stillLike && last ? kEvHold : kEvProcessed);
    return 0;
}

int FSMChOutput(void* context) {
    sChannel& ch = Of(context);
    ch.hooks->Output(ch);
    return 0;
}

int FSMChStop(void* context) {
    sChannel& ch = Of(context);
    ch.hooks->Stop(ch);
    return 0;
}

constexpr sCFSMElem On(int event, int next, CFSMAction action = nullptr) {
    return ruzFsmTransition(event, nullptr, next, nullptr, action);
}

}  // namespace

// The rows under a state are the transitions that leave it, so their place matters. The three
// under kChProcessing take the outcomes FSMChProcess posts.
const sCFSMElem kChannelFSMDefinition[] = {
    ruzFsmHeader(nullptr),
    ruzFsmState(kChStopped, nullptr),
    On(kEvStart, kChReady, &FSMChStart),
    ruzFsmState(kChReady, nullptr),
    On(kEvFrame, kChProcessing, &FSMChGetResource),
    On(kEvNextPass, kChProcessing, &FSMChStartOfPass),
    On(kEvNextStep, kChProcessing, &FSMChStartOfStep),
    On(kEvStop, kChStopped, &FSMChStop),
    ruzFsmState(kChProcessing, nullptr, &FSMChProcess),
    On(kEvProcessed, kChReady, &FSMChOutput),
    On(kEvNoResource, kChWaitResource),
    On(kEvHold, kChHeld),
    ruzFsmState(kChWaitResource, nullptr),
    On(kEvResourceFree, kChProcessing, &FSMChGetResource),
    On(kEvStop, kChStopped, &FSMChStop),
    ruzFsmState(kChHeld, nullptr),
    On(kEvReprocessGo, kChReady, &FSMChOutput),
    On(kEvStop, kChStopped, &FSMChStop),
    ruzFsmEnd(),
};

void* ChannelMachineCreate(sChannel& ch, const char* name) {
    if (!CFSM::instance) return ch.fsm = nullptr;
    return ch.fsm = CFSM::instance->Create(kChannelFSMDefinition, name, &ch, kChStopped, kEventRing, 0, kFsmDebugLevel);
}

void ChannelMachineDelete(sChannel& ch) {
    if (ch.fsm && CFSM::instance) CFSM::instance->Delete(ch.fsm);
    ch.fsm = nullptr;
}

int Post(sChannel& ch, int event) {
    if (!ch.fsm || !CFSM::instance) return -1;
    return CFSM::instance->PostCallback(ch.fsm, event, nullptr);
}

// The -1 equals no eChState, so a channel without a machine fails every state comparison.
int State(const sChannel& ch) { return ch.fsm && CFSM::instance ? CFSM::instance->Get(ch.fsm) : -1; }

namespace {
sChannel& At(sChannel* channels, uint64_t i, size_t stride) {
    return *reinterpret_cast<sChannel*>(reinterpret_cast<uint8_t*>(channels) + i * stride);
}
}  // namespace

int CommandDispatch(sChannel* channels, uint32_t count, ICommandHooks& hooks, uint32_t opcode, size_t length,
                    const uint8_t* payload, size_t stride) {
    if (opcode > kOpLast || opcode == kOpUnassigned) {
        CLogger::Print("ALGO ERR: unexpted command=%ld\n", static_cast<long>(opcode));
        return 0;
    }
    if (opcode == kOpNothing0 || opcode == kOpNothing1) return 0;
    if (opcode != kOpDownstreamInit && opcode != kOpReProcessingGo) {
        CLogger::Print("ALGO ERR: command %u not built yet\n", opcode);
        return 0;
    }
    // Stays beyond any 32-bit count, so a short or null payload is refused by the range check
    // below.
    uint64_t channel = ~0ull;
    // Asking for all 9 head bytes, though 8 are copied, keeps length - kChannelHead from wrapping
    // below zero; a length of 9 leaves 0.
    if (payload && length >= kChannelHead) memcpy(&channel, payload, sizeof channel);
    if (!channels || channel >= count) {
        CLogger::Print("ALGO ERR: command %u for no channel (%llu)\n", opcode,
                       static_cast<unsigned long long>(channel));
        return 0;
    }
    sChannel& ch = At(channels, channel, stride);
    if (opcode == kOpDownstreamInit) {
        hooks.DownstreamInit(ch, length - kChannelHead, payload + kChannelHead);
        return 0;
    }
    if (State(ch) != kChHeld) {
        CLogger::Print("ALGO ERR: re-processing go of ch %llu holding no frame\n",
                       static_cast<unsigned long long>(channel));
        return 0;
    }
    Post(ch, kEvReprocessGo);
    hooks.DeferAcknowledge();
    return 0;
}

void RequestReturned(sChannel* channels, uint32_t count, size_t stride) {
    // If channels 1 and 3 wait and one request is free, both try; the one left without returns to
    // kChWaitResource through kEvNoResource.
    for (uint32_t i = 0; i < count; ++i)
        if (State(At(channels, i, stride)) == kChWaitResource) Post(At(channels, i, stride), kEvResourceFree);
}

}  // namespace algoctl
