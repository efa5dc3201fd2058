// Client managers over four recording audio nodes found through the
// controller's node table: the walk up and down the ladder (readiness of
// every node, then the step, in identifier or sequence order), request
// payloads, a refused step that leaves the manager busy, init's checks,
// and suspend/resume through the saved state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alwayson/audio/framework/client_manager.h"
#include "alwayson/audio/framework/af_cntl.h"
#include "alwayson/audio/framework/tests/on_core.h"

namespace {

using namespace af;
using S = AudioNodeState2;

// Drives client managers through their request property and judges them by one shared event log
// plus the power states of the nodes. Each readiness check adds "?" and the node's name to the
// log, and each step adds the name and the step code, so the log's order is the order the manager
// worked in. A Graph owns the log, the nodes, the tables and the controller, and must be built
// first because it points g_log at its log. A manager then has to pass init with that controller
// before a request can walk the nodes.
constexpr uint32_t kPlain = fourcc("lpai"), kSeq = fourcc("hawk");
constexpr uint32_t kA = fourcc("nA  "), kB = fourcc("nB  "), kC = fourcc("nC  "), kD = fourcc("nD  ");

std::vector<std::string>* g_log;

// Keeps the first two characters only, so 'nA  ' is logged as "nA" without its padding.
std::string name(uint32_t id) { return {fourccChar(id, 0), fourccChar(id, 1)}; }

class Recorder : public AudioNode {
public:
    // Zero leaves this and the two codes below switched off; a test sets one to make this node
    // misbehave at a chosen point.
    uint32_t refuse = 0;    // a state this node is never ready for
    uint32_t failCode = 0;  // a step this node fails to take
    uint32_t holdCode = 0;  // a step this node leaves pending
    explicit Recorder(uint32_t id) : AudioNode(&mStore, &mClients) { setAudioIdentity(id, fourcc("audn"), 0); }
    // Logs before it decides, so a refused check still shows in the log.
    uint32_t _checkIfReadyForStateChange(uint32_t client, uint32_t state) override {
        g_log->push_back("?" + name(getIdentifier()));
        if (state == refuse) return kNotPermitted;
        return AudioNode::_checkIfReadyForStateChange(client, state);
    }

protected:
    // A failed or held step returns before the base class sees it, so the node's power state stays
    // where it was; a held one answers kOk and reports itself only through pending.
    uint32_t _performStateChange(uint32_t client, uint32_t code, bool* pending) override {
        g_log->push_back(name(getIdentifier()) + std::to_string(code));
        if (code == failCode) return kNoPower;
        if (code == holdCode) {
            *pending = true;
            return kOk;
        }
        return AudioNode::_performStateChange(client, code, pending);
    }

private:
    static constexpr uint32_t kClients[2] = {kPlain, kSeq};
    ClientInfo mClients{kClients, 2};
    PropertyStore<16> mStore;
};

template <class Base>
class Manager : public Base {
public:
    template <class... More>
    Manager(uint32_t id, KeyTable* nodes, More... more) : Base(&mStore, nodes, more...) {
        // The this-> is needed because the name comes from a base that depends on the template
        // parameter.
        this->setClientIdentity(id);
    }

private:
    PropertyStore<16> mStore;
};

// Sorted key table over `ids`.
struct Ids {
    uint32_t keys[4] = {};
    void* values[4] = {};
    KeyTable t;
    // Pairs ids with vals by position and gives nullptr once vals runs out. The table works on
    // this object's own arrays, so an Ids must stay where it was built and hold at most four keys.
    Ids(std::initializer_list<uint32_t> ids, bool insertionOrder = false, std::initializer_list<void*> vals = {}) {
        t.init(keys, values, 4, insertionOrder);
        auto v = vals.begin();
        for (uint32_t id : ids) t.insertWithValue(id, v != vals.end() ? *v++ : nullptr);
    }
};

struct Graph {
    std::vector<std::string> log;
    Recorder a{kA}, b{kB}, c{kC}, d{kD};
    Ids table{{kA, kB, kC, kD}, false, {&a, &b, &c, &d}};
    PropertyStore<16> controllerProperties;
    AFCntl controller{&controllerProperties};
    // Listed out of order on purpose: the sorted table is what makes the walk go nA, nB, nC, nD.
    Ids managed{{kD, kB, kA, kC}};
    // Kept in insertion order, since here the order is the data; down is up reversed, so the last
    // node raised is the first lowered.
    Ids up{{kC, kA, kD, kB}, true}, down{{kB, kD, kA, kC}, true};
    // Each step direction maps to the table giving its node order.
    Ids sequences{{kAnyStepUp, kAnyStepDown}, false, {&up.t, &down.t}};
    Manager<ClientMgr> plain{kPlain, &managed.t};
    Manager<SequenceClientMgr> seq{kSeq, &managed.t, &sequences.t};
    Graph() {
        g_log = &log;
        controller.init(&table.t, nullptr, 0);
    }
    // Leaves the log empty, so the next look sees only what happened since.
    std::vector<std::string> take() { return std::exchange(log, {}); }
};

uint32_t want(Node& m, uint32_t state) { return m.setProperty(kPropMgrRequest, &state, 4); }

class ClientMgrTest : public audio_test::OnCore {};

using Log = std::vector<std::string>;

TEST_F(ClientMgrTest, WalksEveryNodeUpAndDownInIdentifierOrder) {
    run([] {
        static Graph g;
        ASSERT_EQ(g.plain.init(&g.controller), 0u);
        ASSERT_EQ(want(g.plain, S::kPower0), 0u);
        // All four checks come before the first step, so a node that is not ready stops the step
        // while every node is still on the same rung.
        EXPECT_EQ(g.take(), (Log{"?nA", "?nB", "?nC", "?nD", "nA1", "nB1", "nC1", "nD1"}));
        ASSERT_EQ(want(g.plain, S::kRunning), 0u);
        // Four steps remain from kPower0 to kRunning, each with four checks and four steps: 4 * 8
        // = 32 entries.
        EXPECT_EQ(g.take().size(), 4u * 8);
        EXPECT_EQ(g.plain.getPowerState().value(), S::kRunning);
        EXPECT_EQ(g.d.getPowerState().value(), S::kRunning);
        ASSERT_EQ(want(g.plain, S::kIdle), 0u);
        Log codes;
        for (const std::string& e : g.take())
            if (e.rfind("nA", 0) == 0) codes.push_back(e);
        // Going up takes five codes but coming down takes four, because 106 goes from kRunning
        // straight to kPowered and passes over kPrimed.
        EXPECT_EQ(codes, (Log{"nA106", "nA107", "nA108", "nA109"}));
        EXPECT_EQ(g.a.getPowerState().value(), S::kIdle);
        // The current state again: nothing moves, the record is kept.
        ASSERT_EQ(want(g.plain, S::kIdle), 0u);
        EXPECT_TRUE(g.take().empty());
        StateChangeRequest record{};
        size_t size = sizeof record;
        ASSERT_EQ(g.plain.getProperty(kPropMgrRequest, &record, &size), 0u);
        EXPECT_EQ(record.client, kPlain);
        EXPECT_EQ(record.magic, 0x1234u);
        EXPECT_EQ(record.state, S::kIdle);
        EXPECT_EQ(record.kind, 3u);
        uint32_t out[6] = {};
        // A count and four identifiers make five words, 20 bytes, and that exact size is still
        // refused.
        size = 20;  // the words exactly: this vector wants more room
        EXPECT_EQ(g.plain.getProperty(kPropMgrNodes, out, &size), kTooSmall);
        size = sizeof out;
        ASSERT_EQ(g.plain.getProperty(kPropMgrNodes, out, &size), 0u);
        EXPECT_EQ(out[0], 4u);
        EXPECT_EQ(out[1], kA);
        EXPECT_EQ(out[4], kD);
    });
}

TEST_F(ClientMgrTest, SequencesOrderTheStepsButNotTheChecks) {
    run([] {
        static Graph g;
        ASSERT_EQ(g.seq.init(&g.controller), 0u);
        ASSERT_EQ(want(g.seq, S::kPower0), 0u);
        // The checks follow the sorted managed table, while the steps follow the up sequence.
        EXPECT_EQ(g.take(), (Log{"?nA", "?nB", "?nC", "?nD", "nC1", "nA1", "nD1", "nB1"}));
        ASSERT_EQ(want(g.seq, S::kIdle), 0u);
        EXPECT_EQ(g.take(), (Log{"?nA", "?nB", "?nC", "?nD", "nB109", "nD109", "nA109", "nC109"}));
    });
}

TEST_F(ClientMgrTest, RequestPayloadsAndRefusals) {
    run([] {
        static Graph g;
        ASSERT_EQ(g.plain.init(&g.controller), 0u);
        uint8_t bytes[49] = {};
        // One byte either side of 4 and of 48; a bare state word and a whole record are the forms
        // taken.
        for (size_t size : {size_t(3), size_t(5), size_t(47), size_t(49)})
            EXPECT_EQ(g.plain.setProperty(kPropMgrRequest, bytes, size), kBadArgument) << size;
        uint32_t v = 0;
        EXPECT_EQ(g.plain.setProperty(kPropMgrNodes, &v, 4), kNotWritable);
        // Only the state is filled in; a zero client and magic do not get the record refused.
        StateChangeRequest record{0, 0, 0, 0, S::kPower0, 0, 0, 0};
        EXPECT_EQ(g.plain.setProperty(kPropMgrRequest, &record, sizeof record), 0u);
        EXPECT_EQ(g.b.getPowerState().value(), S::kPower0);
        // Not a rung of the ladder: refused without moving anything.
        g.take();
        EXPECT_EQ(want(g.plain, fourcc("abcd")), kBadArgument);
        EXPECT_EQ(want(g.plain, S::kError), kBadArgument);
        EXPECT_TRUE(g.take().empty());
        EXPECT_EQ(g.b.getPowerState().value(), S::kPower0);
        // A node not ready for a step stops the walk before anything moves.
        g.c.refuse = S::kPower1;
        // The target is kPowered, but the walk must pass kPower1 first, so one node's refusal of
        // that rung ends it.
        EXPECT_EQ(want(g.plain, S::kPowered), kNotPermitted);
        EXPECT_EQ(g.plain.getRequestedPowerState().value(), S::kPower0);
        EXPECT_EQ(g.a.getPowerState().value(), S::kPower0);
        g.c.refuse = 0;
        // A node failing its step leaves the manager busy at that step;
        // the nodes before it have taken it.
        g.c.failCode = 2;
        EXPECT_EQ(want(g.plain, S::kPowered), kNoPower);
        EXPECT_EQ(g.plain.getPowerState().value(), S::kPower0);
        EXPECT_EQ(g.plain.getRequestedPowerState().value(), S::kPower1);
        EXPECT_EQ(g.a.getPowerState().value(), S::kPower1);
        EXPECT_EQ(g.d.getPowerState().value(), S::kPower0);
        // The requested state is still kPower1 while the actual one is kPower0, so even a request
        // to go down is turned away.
        EXPECT_EQ(want(g.plain, S::kIdle), kBusy);
    });
}

TEST_F(ClientMgrTest, StepLeftPendingEndsTheWalkBusy) {
    run([] {
        static Graph g;
        ASSERT_EQ(g.plain.init(&g.controller), 0u);
        // Unlike a failure, a held step does not cut the round short: nD, after nB, still reaches
        // kPower1. The manager then stops there and does not go on to kPowered.
        g.b.holdCode = 2;
        EXPECT_EQ(want(g.plain, S::kRunning), kBusy);
        EXPECT_EQ(g.plain.getPowerState().value(), S::kPower0);
        EXPECT_EQ(g.plain.getRequestedPowerState().value(), S::kPower1);
        EXPECT_EQ(g.d.getPowerState().value(), S::kPower1);
    });
}

TEST_F(ClientMgrTest, InitChecksItsNodesAndSequences) {
    run([] {
        {
            static Graph g;
            // The controller's table has no 'nX  ', so init cannot find every managed node.
            Ids missing{{kA, kB, kC, fourcc("nX  ")}};
            Manager<ClientMgr> m{kPlain, &missing.t};
            EXPECT_EQ(m.init(&g.controller), kInternal);
        }
        {
            static Graph g;
            // Leaves out nB, which the manager does manage; a sequence has to cover the managed
            // nodes.
            Ids shortUp{{kC, kA, kD}, true};
            Ids sequences{{kAnyStepUp, kAnyStepDown}, false, {&shortUp.t, &g.down.t}};
            Manager<SequenceClientMgr> m{kSeq, &g.managed.t, &sequences.t};
            EXPECT_EQ(m.init(&g.controller), kInternal);
        }
        {
            static Graph g;
            ASSERT_EQ(g.plain.init(&g.controller), 0u);
            EXPECT_EQ(g.plain.init(&g.controller), kInternal);  // already registered with every node
        }
        {
            Ids none{{kA}};
            Manager<ClientMgr> m{kPlain, &none.t};
            PropertyStore<16> properties;
            // This controller was never given a node table, so even the single node cannot be
            // found.
            AFCntl empty{&properties};
            EXPECT_EQ(m.init(&empty), kInternal);
        }
    });
}

TEST_F(ClientMgrTest, SuspendSavesTheStateAndResumeRestoresIt) {
    run([] {
        static Graph g;
        ASSERT_EQ(g.seq.init(&g.controller), 0u);
        ASSERT_EQ(g.seq.systemReady(), 0u);
        ASSERT_EQ(want(g.seq, S::kPowered), 0u);
        // Refused because the manager is still at kPowered; handleSuspendResume has to walk it
        // down to idle first.
        EXPECT_EQ(g.seq.completeSuspendResume(1), kInternal);
        ASSERT_EQ(g.seq.handleSuspendResume(1), 0u);
        EXPECT_EQ(g.seq.getPowerState().value(), S::kIdle);
        EXPECT_EQ(g.d.getPowerState().value(), S::kIdle);
        ASSERT_EQ(g.seq.completeSuspendResume(1), 0u);
        EXPECT_EQ(g.seq.getState(), kStateSuspended);
        ASSERT_EQ(g.seq.beginSuspendResume(0), 0u);
        // Walks back up to the state saved on the way down, here kPowered.
        ASSERT_EQ(g.seq.handleSuspendResume(0), 0u);
        EXPECT_EQ(g.seq.getPowerState().value(), S::kPowered);
        EXPECT_EQ(g.a.getPowerState().value(), S::kPowered);
        uint32_t saved = 0;
        size_t size = 4;
        ASSERT_EQ(g.seq.getProperty(kPropMgrSavedState, &saved, &size), 0u);
        EXPECT_EQ(saved, S::kUndefined);
        g.take();
        // The saved state was reset to kUndefined by the first resume, so a second one has nothing
        // to restore and touches no node.
        ASSERT_EQ(g.seq.handleSuspendResume(0), 0u);
        EXPECT_TRUE(g.take().empty());
    });
}

}  // namespace
