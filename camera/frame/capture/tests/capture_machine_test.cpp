// The capture's main machine on its own: the frame loop per streaming
// mode, the stop roads, the link-error recovery and the event counts.
#include <string>
#include <vector>

#include "camera/frame/capture/capture_machine.h"
#include "camera/frame/capture/capture_side_machines.h"
#include "camera/tests/camera_rig.h"
#include "framework/statemachine/fsm.h"

namespace camtest {
namespace {

using M = CCaptureMachine;

// The registry's lookup by name reads the table's header; a machine's own
// name is found through the list.
bool registered(const char* name) {
    for (int i = 0; i < CFSM::instance->TotGet(); ++i)
        if (std::string(CFSM::instance->NameGet(CFSM::instance->FSMByIndexGet(i))) == name) return true;
    return false;
}

std::vector<int> trail(const M& m) {
    int t[M::kTrail];
    return {t, t + m.Trail(t, M::kTrail)};
}

// Runs `body` on a machine set up and at rest in idle.
template <typename F>
void withMachine(F body) {
    Camera c;
    c.run([&] {
        CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        {
            M m;
            ASSERT_TRUE(m.Create("IC0"));
            ASSERT_EQ(m.State(), M::kStateOff);
            EXPECT_EQ(m.Post(M::evSetup), 0);
            ASSERT_EQ(m.State(), M::kStateIdle);  // the reset's first command moved it on
            body(m);
        }
        delete registry;
    });
}

// Runs `body` on side machines made under "IC0".
template <typename F>
void withSideMachines(F body) {
    Camera c;
    c.run([&] {
        CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        {
            CCaptureSideMachines side;
            ASSERT_TRUE(side.Create("IC0"));
            body(side);
        }
        delete registry;
    });
}

TEST(CaptureMachine, AStartWithoutASensorTakesTheIdleStopRoadBackToIdle) {
    withMachine([](M& m) {
        EXPECT_EQ(m.Post(M::evCaptureStart), 0);
        EXPECT_EQ(m.State(), M::kStateIdle);
        EXPECT_EQ(trail(m), (std::vector<int>{2, 15, 1, 20, 12, 15}));
        EXPECT_EQ(m.EventCount(M::evStop), 1u);
        EXPECT_EQ(m.EventCount(M::evFrameEnd), 1u);
    });
}

// The device work runs in the handlers that own it: the start in the start
// action (before the no-sensor stop it posts), the start-of-frame work in
// the rising-sync rows only (not while a link error waits), the stop's
// beginning where a frame is in flight (not on the idle road) and its end
// where the road reaches idle.
TEST(CaptureMachine, TheDeviceHooksRunInTheirOwnRows) {
    withMachine([](M& m) {
        struct Seen {
            M* m;
            std::vector<std::string> calls;
        } seen{&m, {}};
        M::sDevice d;
        d.start = [](void* c) {
            auto* s = static_cast<Seen*>(c);
            s->calls.push_back("start@" + std::to_string(s->m->State()));
        };
        d.risingSync = [](void* c) {
            auto* s = static_cast<Seen*>(c);
            s->calls.push_back("sync@" + std::to_string(s->m->State()));
        };
        d.stopping = [](void* c) {
            auto* s = static_cast<Seen*>(c);
            s->calls.push_back("stopping@" + std::to_string(s->m->State()));
        };
        d.stopped = [](void* c) {
            auto* s = static_cast<Seen*>(c);
            s->calls.push_back("stopped@" + std::to_string(s->m->State()));
        };
        d.context = &seen;
        m.DeviceSet(d);
        m.Post(M::evCaptureStart);  // no sensor: 1, 20, 12, idle
        EXPECT_EQ(seen.calls, (std::vector<std::string>{"start@15", "stopped@12"}));
        EXPECT_EQ(trail(m), (std::vector<int>{2, 15, 1, 20, 12, 15}));
        seen.calls.clear();
        m.stream.sensor = m.stream.sensorStreaming = true;
        m.stream.streamingMode = 1;
        m.stream.sideBand = 1u << 15;
        m.Post(M::evCaptureStart);
        m.Post(M::evFrameStart);  // started, no frame yet
        m.Post(M::evStreamingStarted);
        m.Post(M::evFrameStart);  // a DMA frame
        m.Post(M::evLinkError);
        m.Post(M::evFrameStart);  // the link error waits: no start-of-frame work
        EXPECT_EQ(seen.calls, (std::vector<std::string>{"start@15", "sync@1", "sync@4"}));
        m.Post(M::evStop);  // from the link error: 10, then the DMA done parks, 12
        m.Post(M::evDmaDone);
        EXPECT_EQ(seen.calls.size(), 4u);
        EXPECT_EQ(seen.calls.back(), "stopping@13");
        m.Post(M::evFrameEnd);  // the last frame: the stop ends
        EXPECT_EQ(m.State(), M::kStateIdle);
        EXPECT_EQ(seen.calls.back(), "stopped@12");
        EXPECT_EQ(seen.calls.size(), 5u);
    });
}

// The frame loop runs in the machine: state 3's entry prepares the frame,
// the kind's action arms it, state 6's entry completes it, a DMA frame at
// its DMA done (not its frame end). A DMA frame the go armed no DMA for
// ends at its frame end instead; the high nibble of the error-handling word
// makes every frame a standby one.
TEST(CaptureMachine, TheFrameLoopRunsInTheMachinesHandlers) {
    struct Seen {
        std::vector<std::string> calls;
        int withoutDma = 0;
    };
    auto hooks = [](Seen& seen) {
        M::sDevice d;
        d.newFrame = [](void* c) { static_cast<Seen*>(c)->calls.push_back("new"); };
        d.modeGo = [](void* c, int kind) {
            auto* s = static_cast<Seen*>(c);
            s->calls.push_back("go" + std::to_string(kind));
            return s->withoutDma;
        };
        d.frameDone = [](void* c) { static_cast<Seen*>(c)->calls.push_back("done"); };
        d.context = &seen;
        return d;
    };
    using V = std::vector<std::string>;
    withMachine([&](M& m) {
        Seen seen;
        m.DeviceSet(hooks(seen));
        m.stream.sensor = m.stream.sensorStreaming = true;
        m.stream.streamingMode = 1;
        m.stream.sideBand = 1u << 15;
        m.Post(M::evCaptureStart);
        m.Post(M::evStreamingStarted);
        EXPECT_EQ(seen.calls, (V{"new", "go10"}));
        m.Post(M::evFrameStart);
        m.Post(M::evFrameEnd);
        EXPECT_EQ(seen.calls.size(), 2u);  // the DMA still writes
        m.Post(M::evDmaDone);
        EXPECT_EQ(seen.calls, (V{"new", "go10", "done", "new", "go10"}));
        seen.withoutDma = 1;  // the next go arms none: that frame ends at its frame end
        seen.calls.clear();
        m.Post(M::evFrameStart);
        m.Post(M::evDmaDone);
        EXPECT_EQ(seen.calls, (V{"done", "new", "go10"}));
        EXPECT_EQ(m.State(), 5);
        m.Post(M::evDmaDone);  // none of its own: nothing
        EXPECT_EQ(seen.calls.size(), 3u);
        m.Post(M::evFrameEnd);
        EXPECT_EQ(seen.calls, (V{"done", "new", "go10", "done", "new", "go10"}));
        seen.withoutDma = 0;
        m.stream.errorHandling = 0x10;
        m.Post(M::evFrameEnd);
        EXPECT_EQ(seen.calls.back(), "go9");
        EXPECT_EQ(m.State(), 5);
    });
}

TEST(CaptureMachine, AFocusToParkHoldsTheStopUntilItIsParked) {
    withMachine([](M& m) {
        m.stream.focusToPark = true;
        m.Post(M::evCaptureStart);
        EXPECT_EQ(m.State(), 20);
        m.Post(26);
        EXPECT_EQ(m.State(), M::kStateIdle);
    });
}

// Without a focus machine of its own the stop parks through the filter's
// hook once on each road, then goes on: from idle and from a DMA frame.
TEST(CaptureMachine, EachStopRoadParksOnceThroughTheHook) {
    withMachine([](M& m) {
        int parks = 0, stateAtPark = -1;
        struct Seen {
            M* m;
            int* parks;
            int* state;
        } seen{&m, &parks, &stateAtPark};
        m.ParkHookSet(
            [](void* c) {
                auto* s = static_cast<Seen*>(c);
                ++*s->parks;
                *s->state = s->m->State();
            },
            &seen);
        m.Post(M::evCaptureStart);  // no sensor: 1, 20 with the park, 12, idle
        EXPECT_EQ(parks, 1);
        EXPECT_EQ(m.State(), M::kStateIdle);
        m.stream.sensor = true;
        m.stream.streamingMode = 1;
        m.Post(M::evCaptureStart);
        m.Post(M::evStreamingStarted);
        m.Post(M::evStop);
        EXPECT_EQ(parks, 1);  // a frame in flight: the park waits for its DMA
        m.Post(M::evDmaDone);
        EXPECT_EQ(parks, 2);
        EXPECT_EQ(stateAtPark, 10);
        EXPECT_EQ(m.State(), M::kStateIdle);
    });
}

// A stop whose frame never ends (a time-out in state 10, or a replay
// stop's DMA done) stops the streaming, parks the focus and ends the stop,
// in that order, and rests in idle.
TEST(CaptureMachine, AnAbortedStopStopsTheStreamingParksThenEnds) {
    // The replay's stop (34) ends the frame without DMA, whose DMA done
    // (posted at once) aborts.
    for (const int last : {static_cast<int>(M::evFrameDoneTimeout), 33, 34})
        withMachine([&](M& m) {
            std::vector<std::string> calls;
            M::sDevice d;
            d.abort = [](void* c) { static_cast<std::vector<std::string>*>(c)->push_back("abort"); };
            d.stopped = [](void* c) { static_cast<std::vector<std::string>*>(c)->push_back("stopped"); };
            d.context = &calls;
            m.DeviceSet(d);
            m.ParkHookSet([](void* c) { static_cast<std::vector<std::string>*>(c)->push_back("park"); }, &calls);
            m.stream.sensor = m.stream.sensorStreaming = true;
            m.stream.streamingMode = 1;
            m.Post(M::evCaptureStart);
            m.Post(M::evStreamingStarted);
            m.Post(M::evStop);
            ASSERT_EQ(m.State(), 10);
            m.Post(last);
            EXPECT_EQ(calls, (std::vector<std::string>{"abort", "park", "stopped"})) << last;
            EXPECT_EQ(m.State(), M::kStateIdle) << last;
        });
}

// Each mode's frame: its kind event, the states of one frame, and what ends
// it; every frame brings 32, 19 and 21 whatever state takes them.
TEST(CaptureMachine, EachStreamingModeRunsItsFrameAndReturnsForTheNext) {
    const struct {
        uint32_t mode;
        std::vector<int> events;  // after the first frame start
        std::vector<int> states;  // entered from the start
    } cases[] = {
        {2, {M::evAckReady, M::evFrameStart, M::evFrameEnd, M::evDmaDone}, {1, 3, 18, 5, 6, 3, 18}},
        {1, {M::evFrameStart, M::evFrameEnd, M::evDmaDone}, {1, 3, 4, 6, 3, 4}},
        {4, {M::evAckReady, M::evFrameStart, M::evFrameEnd, M::evDmaDone}, {1, 3, 19, 4, 6, 3, 19}},
        {0, {M::evFrameStart, M::evFrameEnd, M::evDmaDone}, {1, 3, 5, 6, 3, 5}},
        {7, {M::evFrameStart, M::evFrameEnd, M::evDmaDone}, {1, 3, 4, 6, 3, 4}},
    };
    for (const auto& k : cases)
        withMachine([&](M& m) {
            m.stream.sensor = m.stream.sensorStreaming = true;
            m.stream.streamingMode = k.mode;
            m.stream.sideBand = 1u << 15;
            m.Post(M::evCaptureStart);
            m.Post(M::evStreamingStarted);
            for (int e : k.events) m.Post(e);
            std::vector<int> t = trail(m);
            t.erase(t.begin(), t.begin() + 2);  // the set-up's 2, 15
            EXPECT_EQ(t, k.states) << k.mode;
            EXPECT_EQ(m.EventCount(M::evFrameStart), 1u);
            EXPECT_EQ(m.EventCount(M::evFrameEnd), 1u);
            EXPECT_EQ(m.EventCount(M::evDmaDone), 1u);
        });
}

TEST(CaptureMachine, NoMetadataBufferSkipsTheFrameUnlessErrorHandlingAsksForStandby) {
    for (uint32_t handling : {0u, 0x10u})
        withMachine([&](M& m) {
            m.stream.sensor = true;
            m.stream.streamingMode = 1;
            m.stream.metaBuffer = false;
            m.stream.errorHandling = handling;
            m.Post(M::evCaptureStart);
            m.Post(M::evStreamingStarted);
            EXPECT_EQ(m.State(), 5) << handling;
            EXPECT_EQ(m.EventCount(8), handling ? 0u : 1u);
            EXPECT_EQ(m.EventCount(M::evStandbyFrame), handling ? 1u : 0u);
        });
}

TEST(CaptureMachine, ADmaFrameWithoutRawBufferEndsAtTheFrameEnd) {
    withMachine([](M& m) {
        m.stream.sensor = true;
        m.stream.streamingMode = 1;
        m.Post(M::evCaptureStart);
        m.Post(M::evStreamingStarted);
        m.Post(M::evNoRawBuffer);
        EXPECT_EQ(m.State(), 5);
        m.Post(M::evFrameEnd);
        EXPECT_EQ(m.State(), 4);  // done, and the next DMA frame armed
    });
}

// The restart runs once, at the frame end after the link error (not at the
// error), and at a frame-done time-out only while errors are handled.
TEST(CaptureMachine, ALinkErrorRestartsTheStreamAndRecoversAfterExactlyTwoFrameEnds) {
    withMachine([](M& m) {
        struct Seen {
            M* m;
            std::vector<int> restarts;  // the state each restart ran in
        } seen{&m, {}};
        M::sDevice d;
        d.recover = [](void* c) {
            auto* s = static_cast<Seen*>(c);
            s->restarts.push_back(s->m->State());
        };
        d.context = &seen;
        m.DeviceSet(d);
        m.stream.sensor = true;
        m.stream.streamingMode = 1;
        m.Post(M::evCaptureStart);
        m.Post(M::evLinkError);
        EXPECT_EQ(m.State(), 13);
        EXPECT_TRUE(seen.restarts.empty());
        m.Post(M::evFrameEnd);  // the recovery runs
        EXPECT_EQ(m.State(), 14);
        EXPECT_EQ(m.Recoveries(), 1u);
        EXPECT_EQ(seen.restarts, (std::vector<int>{13}));
        m.Post(M::evStreamingStarted);  // the restart's own start: no row
        m.Post(M::evFrameEnd);
        EXPECT_EQ(m.State(), 14);
        m.Post(M::evFrameEnd);
        EXPECT_EQ(m.State(), M::kStateStarted);
        EXPECT_EQ(seen.restarts.size(), 1u);
        for (const uint32_t handling : {0u, 1u}) {
            m.stream.errorHandling = handling;
            m.Post(M::evFrameEnd);  // 1 -> 3 -> a DMA frame
            ASSERT_EQ(m.State(), 4);
            m.Post(M::evFrameDoneTimeout);
            EXPECT_EQ(m.State(), 14);
            EXPECT_EQ(seen.restarts.size(), 1u + handling) << handling;
            if (handling) {
                m.Post(M::evFrameEnd);
                m.Post(M::evFrameEnd);
            } else {
                m.Post(M::evRecoveryDone);  // as the out-of-sync restart posts it
            }
            ASSERT_EQ(m.State(), M::kStateStarted) << handling;
        }
    });
}

// A restart that brings no frame back times out in state 14: it is
// restarted again, three times at most, then the machine waits (said once)
// for the stop, which still ends in idle. A frame end between counts the
// link as back.
TEST(CaptureMachine, ARestartWithoutFramesIsRetriedThreeTimesThenWaitsForTheStop) {
    withMachine([](M& m) {
        uint32_t restarts = 0;
        M::sDevice d;
        d.recover = [](void* c) { ++*static_cast<uint32_t*>(c); };
        d.context = &restarts;
        m.DeviceSet(d);
        m.stream.sensor = m.stream.sensorStreaming = true;
        m.stream.streamingMode = 1;
        m.Post(M::evCaptureStart);
        m.Post(M::evLinkError);
        m.Post(M::evFrameEnd);
        ASSERT_EQ(m.State(), 14);
        ASSERT_EQ(restarts, 1u);
        m.Post(M::evFrameDoneTimeout);  // errors not handled: nothing
        EXPECT_EQ(restarts, 1u);
        m.stream.errorHandling = 1;
        m.Post(M::evFrameDoneTimeout);
        m.Post(M::evFrameEnd);  // one frame came: the count starts again
        for (int i = 0; i < 5; ++i) m.Post(M::evFrameDoneTimeout);
        EXPECT_EQ(restarts, 1u + 1u + M::kRecoveryRestarts);
        EXPECT_EQ(m.State(), 14);
        EXPECT_EQ(Camera::count("IC0FSM: no frame after 3 restarts, waiting for the stop"), 1u);
        m.stream.sensorStreaming = false;
        m.Post(M::evStop);
        m.Post(M::evDmaDone);
        m.Post(M::evFrameEnd);
        EXPECT_EQ(m.State(), M::kStateIdle);
    });
}

TEST(CaptureMachine, AStopMidFrameEndsInIdleThroughTheStoppingStates) {
    withMachine([](M& m) {
        m.stream.sensor = m.stream.sensorStreaming = true;
        m.stream.streamingMode = 1;
        m.Post(M::evCaptureStart);
        m.Post(M::evStreamingStarted);
        m.Post(M::evStop);
        EXPECT_EQ(m.State(), 10);
        EXPECT_EQ(m.Post(M::evCommand), 0);  // dropped in the stop: no row for it
        EXPECT_EQ(m.State(), 10);
        m.Post(M::evDmaDone);  // 11, parked at once, 12 waits for the last frame
        EXPECT_EQ(m.State(), 12);
        m.Post(M::evFrameEnd);
        EXPECT_EQ(m.State(), M::kStateIdle);
        // A sensor no longer streaming needs no last frame.
        m.stream.sensorStreaming = false;
        m.Post(M::evCaptureStart);
        m.Post(M::evStreamingStarted);
        m.Post(M::evStop);
        m.Post(M::evDmaDone);
        EXPECT_EQ(m.State(), M::kStateIdle);
    });
}

// A stop from each state a frame passes: the state it waits in, then what
// ends the wait; a sensor no longer streaming ends in idle.
TEST(CaptureMachine, AStopFromEachFrameStateWaitsForItsOwnEventAndEndsInIdle) {
    const struct {
        uint32_t mode;
        std::vector<int> before;  // after the stream started
        int waiting;
        int ending;
    } cases[] = {
        {2, {}, 21, M::evAckReady},                 // on-the-fly arming: the acknowledge
        {4, {}, 21, M::evAckReady},                 // DMA and on-the-fly arming
        {1, {M::evReadyToArm}, 22, M::evFrameEnd},  // arm pending: the frame end
        {1, {M::evReadyToArmDma}, 22, M::evFrameEnd},
        {0, {}, 10, M::evFrameEnd},                              // a frame without DMA
        {1, {M::evLinkError}, 10, M::evDmaDone},                 // a link error
        {1, {M::evLinkError, M::evFrameEnd}, 10, M::evDmaDone},  // recovering
    };
    for (const auto& k : cases)
        withMachine([&](M& m) {
            m.stream.sensor = true;
            m.stream.streamingMode = k.mode;
            m.Post(M::evCaptureStart);
            m.Post(M::evStreamingStarted);
            for (int e : k.before) m.Post(e);
            m.Post(M::evStop);
            EXPECT_EQ(m.State(), k.waiting) << k.mode << " " << k.before.size();
            m.Post(k.ending);
            EXPECT_EQ(m.State(), M::kStateIdle) << k.mode << " " << k.before.size();
        });
}

TEST(CaptureMachine, PostsOutsideTheTableOrWithoutAMachineAreRefused) {
    M loose;
    EXPECT_EQ(loose.Post(M::evFrameStart), -1);
    EXPECT_EQ(loose.EventCount(M::evFrameStart), 1u);
    EXPECT_EQ(loose.Post(M::kEvents), -1);
    EXPECT_EQ(loose.Post(-1), -1);
    EXPECT_EQ(loose.State(), -1);
}

// The machine's hold on a command: queued and run at once in idle, queued
// and kept during a frame until its end, refused (-1) where its queue is
// full, dropped with its entry given back before the set-up.
TEST(CaptureMachine, ACommandRunsWhereTheMachineRestsAndWaitsForTheFramesEnd) {
    struct Queue {
        int queued = 0, ran = 0, rejected = 0, room = 8;
    };
    auto hooks = [](Queue* q) {
        M::sCommands c;
        c.queue = [](void* x) {
            auto* q = static_cast<Queue*>(x);
            if (q->queued - q->ran >= q->room) return -1;
            ++q->queued;
            return 0;
        };
        c.run = [](void* x, bool one) {
            auto* q = static_cast<Queue*>(x);
            while (q->ran < q->queued) {
                ++q->ran;
                if (one) break;
            }
        };
        c.rejected = [](void* x) { ++static_cast<Queue*>(x)->rejected; };
        c.context = q;
        return c;
    };
    Camera c;
    c.run([&] {
        CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        {
            Queue q;
            M m;
            ASSERT_TRUE(m.Create("IC0"));
            m.CommandsSet(hooks(&q));
            EXPECT_EQ(m.PostCommand(), -1);  // off: no row
            EXPECT_EQ(q.rejected, 1);
            m.Post(M::evSetup);
            EXPECT_EQ(m.PostCommand(), 0);
            EXPECT_EQ(q.ran, 1);
            m.stream.sensor = true;
            m.stream.streamingMode = 0;  // standby frames: each ends at its frame end
            m.Post(M::evCaptureStart);
            m.Post(M::evStreamingStarted);
            ASSERT_EQ(m.State(), 5);
            for (int n = 0; n < 8; ++n) EXPECT_EQ(m.PostCommand(), 0);
            EXPECT_EQ(m.PostCommand(), -1);  // its queue full: the machine stays
            EXPECT_EQ(m.State(), 5);
            EXPECT_EQ(q.ran, 1);
            m.Post(M::evFrameStart);
            EXPECT_EQ(q.ran, 1);
            m.Post(M::evFrameEnd);
            EXPECT_EQ(q.ran, 9);
            EXPECT_EQ(m.State(), 5);
            EXPECT_EQ(q.rejected, 1);
            EXPECT_EQ(m.EventCount(M::evCommand), 11u);
        }
        delete registry;
    });
}

// The side machines are made under the filter's name, each in state 0; a
// post to one without a table is refused with -1 and moves none of them.
TEST(CaptureSideMachines, EachIsMadeInStateZeroAndRefusesAPostWithoutATable) {
    withSideMachines([](CCaptureSideMachines& side) {
        {
            using Sm = CCaptureSideMachines;
            const char* names[] = {"IC0FSMFlash", "IC0FSMFocus", "IC0FSMCS",    "IC0FSMCSs",
                                   "IC0FSMOis",   "IC0FSMAps",   "IC0FSMReplay"};
            for (int i = 0; i < Sm::kMachines; ++i) {
                EXPECT_TRUE(registered(names[i])) << names[i];
                EXPECT_STREQ(side.Name(i), names[i]);
                EXPECT_EQ(side.State(i), 0);
                if (i == Sm::eOis || i == Sm::eAps) continue;  // their loops run (below)
                fwtest::gPrinted.clear();
                EXPECT_EQ(side.Post(i, 0), -1);
                EXPECT_EQ(side.State(i), 0);
                EXPECT_NE(fwtest::gPrinted.find(std::string(names[i]) + ": event 0 refused: the machine has no table"),
                          std::string::npos)
                    << fwtest::gPrinted;
                EXPECT_EQ(side.Posts(i), 1u);
            }
            EXPECT_EQ(side.Post(Sm::kMachines, 0), -1);
            EXPECT_EQ(side.Post(-1, 0), -1);
            EXPECT_EQ(side.Post(Sm::eFlash, -1), -1);
            EXPECT_EQ(side.Posts(Sm::eFlash), 1u);  // out of range: not counted
            EXPECT_EQ(side.State(Sm::kMachines), -1);
            side.Delete();
            EXPECT_FALSE(side.Created());
            EXPECT_FALSE(registered("IC0FSMFlash"));
            EXPECT_EQ(side.State(Sm::eFlash), -1);
        }
    });
}

// The OIS and APS loops: a tick while waiting asks for a read, a tick
// while the read is in flight is dropped and counted, the position closes
// the cycle; a stop from either state ends the loop.
TEST(CaptureSideMachines, TheStabilisationLoopsReadOnATickAndCountATickThatFindsAReadInFlight) {
    withSideMachines([](CCaptureSideMachines& side) {
        {
            using Sm = CCaptureSideMachines;
            for (int loop : {static_cast<int>(Sm::eOis), static_cast<int>(Sm::eAps)}) {
                int reads = 0;
                side.ReadHookSet(
                    loop, [](void* n) { ++*static_cast<int*>(n); }, &reads);
                EXPECT_EQ(side.Post(loop, Sm::evTick), 0);  // stopped: dropped by the table
                EXPECT_EQ(side.Post(loop, Sm::evPositionReady), 0);
                EXPECT_EQ(side.State(loop), Sm::kLoopStopped);
                EXPECT_EQ(reads, 0);
                side.Post(loop, Sm::evLoopStart);
                EXPECT_EQ(side.State(loop), Sm::kLoopWaiting);
                side.Post(loop, Sm::evTick);
                EXPECT_EQ(side.State(loop), Sm::kLoopReading);
                side.Post(loop, Sm::evTick);
                EXPECT_EQ(side.DroppedTicks(loop), 1u);
                side.Post(loop, Sm::evPositionReady);
                EXPECT_EQ(side.State(loop), Sm::kLoopWaiting);
                side.Post(loop, Sm::evTick);
                EXPECT_EQ(reads, 2);
                EXPECT_EQ(side.DroppedTicks(loop), 1u);
                side.Post(loop, Sm::evLoopStop);
                EXPECT_EQ(side.State(loop), Sm::kLoopStopped);
                side.Post(loop, Sm::evLoopStart);
                side.Post(loop, Sm::evLoopStop);
                EXPECT_EQ(side.State(loop), Sm::kLoopStopped);
                side.ReadHookSet(loop, nullptr, nullptr);
            }
            EXPECT_EQ(side.DroppedTicks(Sm::eFlash), 0u);
        }
    });
}

}  // namespace
}  // namespace camtest
