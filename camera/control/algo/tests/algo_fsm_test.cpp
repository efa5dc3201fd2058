// The channel state machine: one pass from ready to output, the wait for
// an engine request and the way back, the hold of a still for its
// re-processing go, stops in every state, events without a transition,
// and the wake-up of every waiting channel when any request returns.
#include "camera/control/algo/algo_fsm.h"

#include <string>
#include <vector>

#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace algoctl;

// Records the machine's calls; hands out a request while it has one.
struct Hooks : IChannelHooks {
    void ChannelInit(sChannel&) override { calls += "init "; }
    void GetResource(sChannel& ch) override {
        calls += "resource ";
        // Both assignments belong to the condition. With nothing free the resource stays null,
        // which sends the machine to its waiting state; 7 is just an index that differs from the
        // -1 of no request.
        if (free > 0) --free, ch.d.resource = &token, ch.d.requestIndex = 7;
    }
    void StartOfPass(sChannel&) override { calls += "pass "; }
    void StartOfStep(sChannel&) override { calls += "step "; }
    // The comma operator logs the call first and then returns the flag; true makes the machine
    // hold the channel instead of going on to the output.
    bool Process(sChannel&) override { return calls += "process ", stillLike; }
    void Output(sChannel& ch) override {
        calls += "output ";
        // The request is dropped but not counted back into the free ones, so a test that wants
        // another pass has to raise the count itself.
        ch.d.resource = nullptr, ch.d.requestIndex = -1;
    }
    void Stop(sChannel& ch) override {
        calls += "stop ";
        // Clearing the index here is what lets the stop test see that a held channel gave its
        // request back.
        ch.d.resource = nullptr, ch.d.requestIndex = -1;
    }
    std::string calls;
    int free = 1;
    bool stillLike = false;
    // Only the address is used, as a resource that is not null.
    int token = 0;
};

// Three channels with their machines and one recorder each. The machines need a registry, so one
// is made when none exists, and only that one is deleted again.
struct Machines {
    Machines() : registry(CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr)) {
        for (uint32_t i = 0; i < 3; ++i) {
            ParamReset(ch[i].d, i);
            // The hooks have to be in place before the first event, because the start event
            // already calls through them.
            ch[i].hooks = &hooks[i];
            const std::string name = "AlgoCtrlFSMCh0" + std::to_string(i);
            ChannelMachineCreate(ch[i], name.c_str());
        }
    }
    ~Machines() {
        // The machines go before the registry they were created under.
        for (sChannel& c : ch) ChannelMachineDelete(c);
        delete registry;
    }
    // Null when a registry already existed; deleting null then does nothing.
    CFSM* registry;
    sChannel ch[3];
    Hooks hooks[3];
};

TEST(AlgoFSM, APassRunsFromReadyThroughOutput) {
    Camera c;
    std::vector<int> states;
    std::string calls;
    c.run([&] {
        Machines m;
        sChannel& ch = m.ch[0];
        states.push_back(State(ch));
        Post(ch, kEvStart);
        states.push_back(State(ch));
        Post(ch, kEvFrame);
        states.push_back(State(ch));
        Post(ch, kEvNextStep);  // multi-step's next step from ready
        states.push_back(State(ch));
        // Copied out because the machines and their recorders end with this lambda, while the
        // checks run after it.
        calls = m.hooks[0].calls;
    });
    EXPECT_EQ(states, (std::vector<int>{kChStopped, kChReady, kChReady, kChWaitResource}));
    // The frame alone drives resource, process and output within one post. The next step logs only
    // its start: the channel goes to waiting without asking for a resource first.
    EXPECT_EQ(calls, "init resource process output step ");
}

TEST(AlgoFSM, WaitsForARequestAndTakesTheSameFrameWhenOneReturns) {
    Camera c;
    std::vector<int> states;
    std::string calls;
    c.run([&] {
        Machines m;
        sChannel& ch = m.ch[1];
        m.hooks[1].free = 0;
        Post(ch, kEvStart);
        Post(ch, kEvFrame);
        states.push_back(State(ch));  // no request: waiting
        Post(ch, kEvFrame);           // a frame meanwhile: no transition
        states.push_back(State(ch));
        // The request must be free before the event is posted, since the machine asks again while
        // handling it and would otherwise find nothing.
        m.hooks[1].free = 1;
        Post(ch, kEvResourceFree);
        states.push_back(State(ch));
        calls = m.hooks[1].calls;
    });
    EXPECT_EQ(states, (std::vector<int>{kChWaitResource, kChWaitResource, kChReady}));
    // The first ask fails and the second follows the returned request; the frame posted in between
    // adds no call. Processing then runs without a new frame event.
    EXPECT_EQ(calls, "init resource resource process output ");
}

TEST(AlgoFSM, AStillWaitsForItsReprocessingGo) {
    Camera c;
    std::vector<int> states;
    std::string calls;
    c.run([&] {
        Machines m;
        sChannel& ch = m.ch[2];
        m.hooks[2].stillLike = true;
        Post(ch, kEvStart);
        Post(ch, kEvFrame);
        states.push_back(State(ch));
        Post(ch, kEvFrame);  // dropped while held
        states.push_back(State(ch));
        Post(ch, kEvReprocessGo);
        states.push_back(State(ch));
        calls = m.hooks[2].calls;
    });
    EXPECT_EQ(states, (std::vector<int>{kChHeld, kChHeld, kChReady}));
    // Processing appears once: the go leads straight to the output and does not run the still
    // again.
    EXPECT_EQ(calls, "init resource process output ");
}

TEST(AlgoFSM, StopsLeaveEveryStateButProcessing) {
    Camera c;
    std::vector<int> states;
    std::vector<int32_t> requests;
    c.run([&] {
        Machines m;
        Post(m.ch[0], kEvStart);
        Post(m.ch[0], kEvStop);  // from ready
        m.hooks[1].free = 0;
        Post(m.ch[1], kEvStart);
        Post(m.ch[1], kEvFrame);
        Post(m.ch[1], kEvStop);  // from waiting
        m.hooks[2].stillLike = true;
        Post(m.ch[2], kEvStart);
        Post(m.ch[2], kEvFrame);
        Post(m.ch[2], kEvStop);  // from held: its request returned
        // Channel 2 had taken request 7 with its frame, so its -1 shows that the stop gave it
        // back; channels 0 and 1 never held one.
        for (sChannel& c2 : m.ch) states.push_back(State(c2)), requests.push_back(c2.d.requestIndex);
        // This entry is the result of the post, 0, and not a state; the state follows as the fifth
        // entry.
        states.push_back(Post(m.ch[0], kEvReprocessGo));  // stopped: no go, but the post itself is taken
        states.push_back(State(m.ch[0]));
    });
    EXPECT_EQ(states, (std::vector<int>{kChStopped, kChStopped, kChStopped, 0, kChStopped}));
    EXPECT_EQ(requests, (std::vector<int32_t>{-1, -1, -1}));
}

TEST(AlgoFSM, AReturnedRequestWakesEveryWaitingChannel) {
    Camera c;
    std::vector<int> states;
    c.run([&] {
        Machines m;
        for (int i = 0; i < 3; ++i) m.hooks[i].free = 0, Post(m.ch[i], kEvStart);
        Post(m.ch[0], kEvFrame);
        Post(m.ch[2], kEvFrame);
        // Each recorder counts its own requests, so both waiting channels can be served by the one
        // wake-up. Channel 1 keeps none.
        m.hooks[0].free = m.hooks[2].free = 1;
        RequestReturned(m.ch, 3);  // channel 1 is ready, not waiting: untouched
        for (sChannel& ch : m.ch) states.push_back(State(ch));
    });
    EXPECT_EQ(states, (std::vector<int>{kChReady, kChReady, kChReady}));
}

// Records what the dispatcher hands on: the channel and payload length of each downstream init,
// and how often an acknowledge is deferred.
struct Commands : ICommandHooks {
    void DownstreamInit(sChannel& ch, size_t length, const uint8_t*) override {
        inits.push_back(static_cast<int>(ch.d.channel)), lengths.push_back(length);
    }
    void DeferAcknowledge() override { ++deferred; }
    std::vector<int> inits;
    std::vector<size_t> lengths;
    int deferred = 0;
};

TEST(AlgoFSM, TheDispatcherRunsItsCommandsAndRefusesTheRest) {
    Camera c;
    std::vector<int> answers, states;
    Commands cmds;
    c.run([&] {
        Machines m;
        uint8_t head[32] = {};
        // Writes the channel number into the first 8 bytes of the one shared buffer. This works
        // because a braced list is evaluated from left to right, so each dispatch reads its own
        // channel before the next call overwrites it.
        auto channel = [&](uint64_t ch) { return memcpy(head, &ch, 8), head; };
        m.hooks[2].stillLike = true;
        Post(m.ch[2], kEvStart);
        Post(m.ch[2], kEvFrame);  // held for its go
        // Lines printed while the machines were set up must not enter the counts below.
        fwtest::gPrinted.clear();
        answers = {
            CommandDispatch(m.ch, 3, cmds, 0, 32, channel(1)),  CommandDispatch(m.ch, 3, cmds, 177, 9, channel(2)),
            CommandDispatch(m.ch, 3, cmds, 177, 9, channel(3)),  // no channel 3
            CommandDispatch(m.ch, 3, cmds, 0, 4, channel(0)),    // no room for the head
            CommandDispatch(m.ch, 3, cmds, 69, 9, channel(0)),  CommandDispatch(m.ch, 3, cmds, 220, 9, channel(0)),
            CommandDispatch(m.ch, 3, cmds, 46, 9, channel(0)),  CommandDispatch(m.ch, 3, cmds, 106, 9, channel(0)),
            CommandDispatch(m.ch, 3, cmds, 111, 9, channel(0))};
        states.push_back(State(m.ch[2]));
    });
    // Refused commands answer 0 as well, so a refusal shows only in the printed line.
    EXPECT_EQ(answers, std::vector<int>(9, 0));
    EXPECT_EQ(cmds.inits, (std::vector<int>{1}));
    // The 32 bytes less the 9-byte head, that is the 64-bit channel and a flag byte.
    EXPECT_EQ(cmds.lengths, (std::vector<size_t>{23}));
    EXPECT_EQ(cmds.deferred, 1);
    EXPECT_EQ(states, (std::vector<int>{kChReady}));  // the go released the held still
    EXPECT_EQ(Camera::count("ALGO ERR: unexpted command=69\n"), 1u);
    EXPECT_EQ(Camera::count("ALGO ERR: unexpted command=220\n"), 1u);
    EXPECT_EQ(Camera::count("ALGO ERR: command 46 not built yet\n"), 1u);
    // One for channel 3, one for the 4-byte payload that cannot hold a channel. With the two
    // unexpected commands and the one not built they make the five error lines.
    EXPECT_EQ(Camera::count("for no channel"), 2u);
    EXPECT_EQ(Camera::count("ALGO ERR: "), 5u);  // 106 and 111 are quiet
}

}  // namespace
}  // namespace camtest
