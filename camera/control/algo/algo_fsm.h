// The channel state machine of algorithm control: one table-driven machine
// (the framework's CFSM) per channel, its descriptor as context. It
// serialises a channel's life: start, ready, one engine pass or step,
// holding a still for its re-processing go, waiting for an engine request,
// stop. Events run to completion on the filter's task; one posted by an
// action runs after it, in the state the action left.
//
// The machine asks the filter for what needs its queues and the engine
// (the hooks); the decisions are here.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/frame/blocksetup/algo_channel.h"
#include "framework/statemachine/fsm.h"

namespace algoctl {

enum eChState : int { kChStopped = 0, kChReady = 1, kChProcessing = 2, kChHeld = 3, kChWaitResource = 4 };
enum eChEvent : int {
    kEvStart = 0,
    kEvStop = 1,
    kEvFrame = 2,
    kEvProcessed = 3,
    kEvReprocessGo = 4,
    kEvNextPass = 7,
    kEvNextStep = 8,
    kEvResourceFree = 9,
    kEvNoResource = 10,
    kEvHold = 11,
};

struct sChannel;

class IChannelHooks {
public:
    virtual ~IChannelHooks() = default;
    // At start: the channel's own initialisation.
    virtual void ChannelInit(sChannel& ch) = 0;
    // An engine request and its register configuration into the
    // descriptor (none and -1 when the engine has none free).
    virtual void GetResource(sChannel& ch) = 0;
    // The next pass or step of the held frame is about to run.
    virtual void StartOfPass(sChannel& ch) = 0;
    virtual void StartOfStep(sChannel& ch) = 0;
    // Takes the frame and programs and submits one pass; true when the
    // frame is still-like (capture type 5 or 6).
    virtual bool Process(sChannel& ch) = 0;
    // The pass's output to its flow and the bookkeeping after it.
    virtual void Output(sChannel& ch) = 0;
    // Leaves the flows, frees what the channel holds.
    virtual void Stop(sChannel& ch) = 0;
};

struct sChannel {
    sAlgoControlChDescr d;
    void* fsm;
    IChannelHooks* hooks;
};

extern const sCFSMElem kChannelFSMDefinition[];

// The machine of one channel, named `name`, in state 0 (null without the
// framework's machine registry).
void* ChannelMachineCreate(sChannel& ch, const char* name);
void ChannelMachineDelete(sChannel& ch);
int Post(sChannel& ch, int event);
int State(const sChannel& ch);

// The command dispatcher's hooks: the commands built here, beside the
// channel's machine.
class ICommandHooks {
public:
    virtual ~ICommandHooks() = default;
    // Opcode 0: the channel's flows and engine client (the payload after
    // the channel head).
    virtual void DownstreamInit(sChannel& ch, size_t length, const uint8_t* payload) = 0;
    // The sender stays blocked until the filter acknowledges later.
    virtual void DeferAcknowledge() = 0;
};
constexpr uint32_t kOpDownstreamInit = 0, kOpReProcessingGo = 177, kOpLast = 219, kOpUnassigned = 69;
constexpr uint32_t kOpNothing0 = 106, kOpNothing1 = 111;  // acknowledged, no effect
constexpr size_t kChannelHead = 9;                        // u64 channel, u8 flag
// Runs one command on the filter's task; always 0 (the sender is released
// unless a handler deferred). A channel head naming no channel is refused
// with an "ALGO ERR: " line. The re-processing go holds its sender only
// when the channel holds a frame for it: otherwise nothing would ever
// release the sender. Channel n's machine is `stride` bytes after n - 1's.
int CommandDispatch(sChannel* channels, uint32_t count, ICommandHooks& hooks, uint32_t opcode, size_t length,
                    const uint8_t* payload, size_t stride = sizeof(sChannel));

// An engine request came back: every channel waiting for one may try
// again, not only the one whose statistics returned (it may hold none).
void RequestReturned(sChannel* channels, uint32_t count, size_t stride = sizeof(sChannel));

}  // namespace algoctl
