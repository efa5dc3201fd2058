// The controller over a small graph (a client manager and two audio
// nodes): the life cycle over every node, its own properties, and each
// command packet with the worst input it takes: short and overlong
// packets, values beyond the packet, attach/detach, property reads into
// small buffers, register access, and suspend/resume and events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alwayson/audio/framework/af_cntl.h"
#include "alwayson/audio/framework/client_manager.h"
#include "alwayson/audio/framework/tests/on_core.h"

namespace {

using namespace af;
using S = AudioNodeState2;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kMgr = fourcc("lpai"), kDev = fourcc("dev0"), kMic = fourcc("mic0");

std::vector<std::string>* g_log;

class Probe : public AudioNode {
public:
    uint32_t initStatus = 0, eventStatus = 0;
    size_t lastDataSize = 0;
    explicit Probe(uint32_t id) : AudioNode(&mStore, &mClients) { setAudioIdentity(id, fourcc("audn"), 0); }
    uint32_t init(AFCntl* provider) override {
        g_log->push_back("init " + std::string{fourccChar(getIdentifier(), 0)});
        uint32_t status = AudioNode::init(provider);
        return status ? status : initStatus;
    }
    uint32_t beginSuspendResume(uint32_t f) override {
        g_log->push_back("begin " + std::string{fourccChar(getIdentifier(), 0)});
        return AudioNode::beginSuspendResume(f);
    }

protected:
    uint32_t _handleEvent(uint32_t type, const void*, size_t size) override {
        g_log->push_back("event " + std::to_string(type) + " " + std::to_string(size));
        return eventStatus;
    }
    uint32_t _readRegister(size_t, const void*, size_t dataSize, void* out) override {
        lastDataSize = dataSize;
        memset(out, 0x5A, dataSize);
        return kOk;
    }
    uint32_t _writeRegister(size_t, const void*, size_t dataSize, const void*) override {
        lastDataSize = dataSize;
        return kNoPower;
    }

private:
    static constexpr uint32_t kClients[1] = {kMgr};
    ClientInfo mClients{kClients, 1};
    PropertyStore<16> mStore;
};

class Mgr : public ClientMgr {
public:
    explicit Mgr(KeyTable* nodes) : ClientMgr(&mStore, nodes) { setClientIdentity(kMgr); }

private:
    PropertyStore<16> mStore;
};

struct Graph {
    std::vector<std::string> log;
    Probe dev{kDev}, mic{kMic};
    uint32_t managedKeys[2] = {};
    KeyTable managed;
    Mgr mgr{&managed};
    uint32_t nodeKeys[4] = {};
    void* nodeValues[4] = {};
    KeyTable nodes;
    uint32_t loopKeys[2] = {};
    void* loopValues[2] = {};
    KeyTable loops;
    PropertyStore<16> properties;
    AFCntl cntl{&properties};
    Graph() {
        g_log = &log;
        managed.init(managedKeys, nullptr, 2, false);
        managed.insert(kDev);
        managed.insert(kMic);
        nodes.init(nodeKeys, nodeValues, 4, false);
        nodes.insertWithValue(kMic, &mic);
        nodes.insertWithValue(kMgr, &mgr);
        nodes.insertWithValue(kDev, &dev);
        loops.init(loopKeys, loopValues, 2, false);
    }
    std::vector<std::string> take() { return std::exchange(log, {}); }
};

// A packet as a driver sends it: header, then the payload.
Bytes packet(uint32_t command, Bytes payload, uint32_t destination = 0xFFFFFFFF) {
    Bytes p(sizeof(SubPacket) + payload.size());
    EXPECT_NE(buildSubPacket(p.data(), p.size(), destination, command, 7, 1234, payload.data(), payload.size()),
              nullptr);
    return p;
}

Bytes words(std::initializer_list<uint32_t> ws) {
    Bytes b;
    for (uint32_t w : ws)
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
    return b;
}

uint32_t send(Graph& g, const Bytes& p, void* out = nullptr, size_t* outSize = nullptr) {
    return g.cntl.processCommand(p.data(), p.size(), out, outSize);
}

class AFCntlTest : public audio_test::OnCore {};

TEST_F(AFCntlTest, LifeCycleRunsOverEveryNodeAndKeepsTheLastFailure) {
    run([] {
        static Graph g;
        g.mic.initStatus = kNoPower;
        EXPECT_EQ(g.cntl.init(&g.nodes, &g.loops, 0), kNoPower);
        EXPECT_EQ(g.take(), (std::vector<std::string>{"init d", "init m"}));
        EXPECT_EQ(g.dev.getState(), kStateInit);
        EXPECT_TRUE(g.dev.isClientRegistered(kMgr));
        EXPECT_EQ(g.cntl.start(), 0u);
        EXPECT_EQ(g.cntl.systemReady(), 0u);
        EXPECT_EQ(g.mgr.getState(), kStateReady);
        EXPECT_EQ(g.cntl.findNode(kMic), &g.mic);
        EXPECT_EQ(g.cntl.findNode(fourcc("none")), nullptr);
        uint32_t count = 0;
        size_t size = 32;
        ASSERT_EQ(g.cntl.getProperty(13, &count, &size), 0u);
        EXPECT_EQ(count, 3u);
        EXPECT_EQ(size, 4u);
        char version[16] = {};
        size = sizeof version;
        ASSERT_EQ(g.cntl.getProperty(11, version, &size), 0u);
        EXPECT_EQ(size, 7u);
        EXPECT_STREQ(version, "5.64.1");
        EXPECT_EQ(g.cntl.getProperty(99, version, &size), kBadArgument);
        EXPECT_EQ(g.cntl.setProperty(13, &count, 4), kNoDevice);
        uint32_t value = 0;
        EXPECT_EQ(g.cntl.getNodeProperty32(kDev, kPropPowerState, &value), 0u);
        EXPECT_EQ(value, S::kIdle);
        EXPECT_EQ(g.cntl.setNodeProperty32(fourcc("none"), 2, 1), kNoDevice);
        RunLoop* loop = nullptr;
        EXPECT_EQ(g.cntl.getRunLoop(kRunLoopMain, &loop), kNoDevice);
        auto* fake = reinterpret_cast<RunLoop*>(&g);
        EXPECT_EQ(g.cntl.setRunLoop(kRunLoopMain, fake), 0u);
        EXPECT_EQ(g.cntl.getRunLoop(kRunLoopMain, &loop), 0u);
        EXPECT_EQ(loop, fake);
        PropertyStore<16> props;
        AFCntl bare{&props};
        EXPECT_EQ(bare.getRunLoop(kRunLoopMain, &loop), kNoResources);
        EXPECT_EQ(bare.systemReady(), 0u);
    });
}

TEST_F(AFCntlTest, PacketsOutsideTheirBoundsAreRefused) {
    run([] {
        static Graph g;
        ASSERT_EQ(g.cntl.init(&g.nodes, &g.loops, 0), 0u);
        size_t outSize = 99;
        Bytes ping = packet(kCmdPing, {});
        EXPECT_EQ(g.cntl.processCommand(ping.data(), 35, nullptr, &outSize), kBadArgument);
        EXPECT_EQ(g.cntl.processCommand(nullptr, 36, nullptr, &outSize), kBadArgument);
        EXPECT_EQ(send(g, ping, nullptr, nullptr), kBadArgument);
        EXPECT_EQ(send(g, ping, nullptr, &outSize), 0u);
        EXPECT_EQ(outSize, 0u);
        // A header claiming more than the packet carries, or less than itself.
        Bytes longer = packet(kCmdNodeSetProperty, words({kMgr, 2, 4, 1}));
        EXPECT_EQ(g.cntl.processCommand(longer.data(), longer.size() - 1, nullptr, nullptr), kBadArgument);
        Bytes shorter = ping;
        shorter[28] = 35;
        EXPECT_EQ(send(g, shorter, nullptr, &outSize), kBadArgument);
        EXPECT_EQ(send(g, packet(0xC3000009, {}), nullptr, &outSize), kBadArgument);
        EXPECT_EQ(send(g, packet(kCmdDebug, words({1})), nullptr, nullptr), kBadArgument);
        // A value longer than the packet: refused before the node sees it.
        uint32_t before = g.dev.getState();
        EXPECT_EQ(send(g, packet(kCmdNodeSetProperty, words({kDev, kPropState, 8, 1}))), kBadArgument);
        EXPECT_EQ(g.dev.getState(), before);
        EXPECT_EQ(send(g, packet(kCmdNodeSetProperty, words({kDev, 2, 4}))), kBadArgument);
        EXPECT_EQ(send(g, packet(kCmdNodeSetProperty, words({kDev, 2, 4, 9}))), 0u);
        uint32_t v = 0;
        EXPECT_EQ(g.cntl.getNodeProperty32(kDev, 2, &v), 0u);
        EXPECT_EQ(v, 9u);
    });
}

TEST_F(AFCntlTest, NodeIdsAttachAndPropertyReads) {
    run([] {
        static Graph g;
        ASSERT_EQ(g.cntl.init(&g.nodes, &g.loops, 0), 0u);
        uint32_t out[4] = {};
        size_t outSize = sizeof out;
        ASSERT_EQ(send(g, packet(kCmdGetNodeId, words({0})), out, &outSize), 0u);
        EXPECT_EQ(out[0], kDev);  // the lowest identifier
        EXPECT_EQ(outSize, 4u);   // the id, not the room
        EXPECT_EQ(send(g, packet(kCmdGetNodeId, words({3})), out, &outSize), kNoDevice);
        EXPECT_EQ(send(g, packet(kCmdGetNodeId, words({0})), out, nullptr), kBadArgument);
        outSize = 3;
        EXPECT_EQ(send(g, packet(kCmdGetNodeId, words({0})), out, &outSize), kBadArgument);

        outSize = sizeof out;
        EXPECT_EQ(send(g, packet(kCmdNodeAttach, words({kMgr, fourcc("host")})), out, &outSize), 0u);
        EXPECT_EQ(outSize, 0u);  // attach answers nothing
        EXPECT_EQ(send(g, packet(kCmdNodeAttach, words({kMgr, fourcc("othr")}))), kBusy);
        EXPECT_EQ(send(g, packet(kCmdNodeAttach, words({kDev, fourcc("host")}))), kNotPermitted);
        EXPECT_EQ(send(g, packet(kCmdNodeAttach, words({kMgr}))), kBadArgument);
        EXPECT_EQ(send(g, packet(kCmdNodeDetach, words({fourcc("none")}))), kNoDevice);
        EXPECT_EQ(send(g, packet(kCmdNodeDetach, words({kMgr}))), 0u);
        // Detached means free again.
        EXPECT_EQ(send(g, packet(kCmdNodeAttach, words({kMgr, fourcc("othr")}))), 0u);
        uint32_t client = 0;
        ASSERT_EQ(g.cntl.getNodeProperty32(kMgr, kPropAttachedClient, &client), 0u);
        EXPECT_EQ(client, fourcc("othr"));

        outSize = 8;
        ASSERT_EQ(send(g, packet(kCmdNodeGetProperty, words({kDev, kPropPowerState, 0})), out, &outSize), 0u);
        EXPECT_EQ(outSize, 8u);
        EXPECT_EQ(out[0], 4u);
        EXPECT_EQ(out[1], S::kIdle);
        outSize = 7;
        EXPECT_EQ(send(g, packet(kCmdNodeGetProperty, words({kDev, kPropPowerState, 0})), out, &outSize), kBadArgument);
        outSize = 16;
        EXPECT_EQ(send(g, packet(kCmdNodeGetProperty, words({kDev, kPropPowerState})), out, &outSize), kBadArgument);
        EXPECT_EQ(send(g, packet(kCmdNodeGetProperty, words({fourcc("none"), 0, 0})), out, &outSize), kNoDevice);
        EXPECT_EQ(send(g, packet(kCmdNodeGetProperty, words({kDev, 777, 0})), out, &outSize), kNotFound);
    });
}

// A register-access payload: node, address size, direction, address, size, data.
Bytes registerAccess(uint32_t node, uint8_t addressSize, bool write, uint32_t dataSize, size_t dataBytes) {
    Bytes b = words({node});
    b.insert(b.end(), {addressSize, 0, uint8_t(write), 0, 0, 0, 0});
    b.insert(b.end(), addressSize, 0x10);
    Bytes n = words({dataSize});
    b.insert(b.end(), n.begin(), n.end());
    b.insert(b.end(), dataBytes, 0xEE);
    return b;
}

TEST_F(AFCntlTest, RegisterAccess) {
    run([] {
        static Graph g;
        ASSERT_EQ(g.cntl.init(&g.nodes, &g.loops, 0), 0u);
        uint8_t out[16] = {};
        size_t outSize = 8;
        EXPECT_EQ(send(g, packet(kCmdRegisterAccess, registerAccess(kDev, 3, false, 4, 0)), out, &outSize),
                  kUnsupported);
        ASSERT_EQ(send(g, packet(kCmdRegisterAccess, registerAccess(kDev, 4, false, 16, 0)), out, &outSize), 0u);
        EXPECT_EQ(g.dev.lastDataSize, 8u);
        EXPECT_EQ(out[7], 0x5A);
        EXPECT_EQ(out[8], 0);
        EXPECT_EQ(outSize, 8u);
        // The answer is what was read, not the room given.
        outSize = 16;
        ASSERT_EQ(send(g, packet(kCmdRegisterAccess, registerAccess(kDev, 4, false, 4, 0)), out, &outSize), 0u);
        EXPECT_EQ(outSize, 4u);
        outSize = 8;
        EXPECT_EQ(send(g, packet(kCmdRegisterAccess, registerAccess(kDev, 4, false, 0, 0)), out, &outSize),
                  kBadArgument);
        EXPECT_EQ(send(g, packet(kCmdRegisterAccess, registerAccess(kDev, 4, false, 4, 0)), nullptr, &outSize),
                  kBadArgument);
        EXPECT_EQ(send(g, packet(kCmdRegisterAccess, registerAccess(kDev, 4, false, 4, 0)), out, nullptr),
                  kBadArgument);
        EXPECT_EQ(send(g, packet(kCmdRegisterAccess, registerAccess(kDev, 8, true, 4, 4))), kNoPower);
        EXPECT_EQ(send(g, packet(kCmdRegisterAccess, registerAccess(kDev, 8, true, 5, 4))), kBadArgument);
        EXPECT_EQ(send(g, packet(kCmdRegisterAccess, registerAccess(fourcc("none"), 2, true, 4, 4))), kNoDevice);
        Bytes cut = registerAccess(kDev, 8, false, 4, 0);
        cut.resize(cut.size() - 2);
        EXPECT_EQ(send(g, packet(kCmdRegisterAccess, cut), out, &outSize), kBadArgument);
        uint32_t zombie = kStateZombie;
        ASSERT_EQ(g.dev.setProperty(kPropState, &zombie, 4), 0u);
        EXPECT_EQ(send(g, packet(kCmdRegisterAccess, registerAccess(kDev, 4, false, 4, 0)), out, &outSize), kOffline);
    });
}

TEST_F(AFCntlTest, SuspendResumeAndEvents) {
    run([] {
        static Graph g;
        ASSERT_EQ(g.cntl.init(&g.nodes, &g.loops, 0), 0u);
        ASSERT_EQ(g.cntl.systemReady(), 0u);
        uint32_t pwrd = S::kPowered;
        ASSERT_EQ(g.mgr.setProperty(kPropMgrRequest, &pwrd, 4), 0u);
        g.take();
        ASSERT_EQ(send(g, packet(kCmdEvent, words({fourcc("susp"), 1}))), 0u);
        EXPECT_EQ(g.take(), (std::vector<std::string>{"begin d", "begin m"}));
        for (Node* n : {static_cast<Node*>(&g.dev), static_cast<Node*>(&g.mic), static_cast<Node*>(&g.mgr)})
            EXPECT_EQ(n->getState(), kStateSuspended);
        EXPECT_EQ(g.dev.getPowerState().value(), S::kIdle);
        ASSERT_EQ(send(g, packet(kCmdEvent, words({fourcc("susp"), 0}))), 0u);
        EXPECT_EQ(g.mgr.getState(), kStateReady);
        EXPECT_EQ(g.mic.getPowerState().value(), S::kPowered);
        EXPECT_EQ(send(g, packet(kCmdEvent, words({fourcc("susp")}))), kBadArgument);
        EXPECT_EQ(send(g, packet(kCmdEvent, words({fourcc("pchg")}))), kUnsupported);
        EXPECT_EQ(send(g, packet(kCmdEvent, {1, 2})), kBadArgument);
        g.take();
        g.mic.eventStatus = kNoPower;
        EXPECT_EQ(send(g, packet(kCmdEvent, words({5, 1, 2}), kBroadcast)), kNoPower);
        EXPECT_EQ(g.take(), (std::vector<std::string>{"event 5 8", "event 5 8"}));
        EXPECT_EQ(send(g, packet(kCmdEvent, words({6}), kMic)), 0u);
        EXPECT_EQ(g.take(), (std::vector<std::string>{"event 6 0"}));
        EXPECT_EQ(send(g, packet(kCmdEvent, words({6}), fourcc("none"))), kNoDevice);
    });
}

TEST(SubPacket, BuilderFillsTheHeaderAndChecksCapacity) {
    uint8_t buffer[36 + 10] = {};
    const uint8_t payload[10] = {1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF};
    EXPECT_EQ(buildSubPacket(buffer, 45, 1, 2, 3, 4, payload, 10), nullptr);
    EXPECT_EQ(buildSubPacket(nullptr, 46, 1, 2, 3, 4, payload, 10), nullptr);
    SubPacket* p = buildSubPacket(buffer, 46, kBroadcast, kCmdPing, 3, 0x1122334455ull, payload, 10);
    ASSERT_EQ(p, reinterpret_cast<SubPacket*>(buffer));
    EXPECT_EQ(p->destination, kBroadcast);
    EXPECT_EQ(p->sequence, 3u);
    EXPECT_EQ(p->timestamp, 0x1122334455ull);
    EXPECT_EQ(p->payloadXor, 3u);  // the trailing half word is left out
    EXPECT_EQ(p->totalLength, 46u);
    EXPECT_EQ(0, memcmp(buffer + 36, payload, 10));
    // A payload already in place is left as it is.
    EXPECT_NE(buildSubPacket(buffer, 46, 1, 2, 3, 4, buffer + 36, 10), nullptr);
    EXPECT_EQ(0, memcmp(buffer + 36, payload, 10));
}

// Headers go to the host as they are built (the history message's is on
// the stack): the last word, which no field uses, is zero, not what the
// memory held.
TEST(SubPacket, BuilderZeroesTheUnusedWord) {
    uint8_t buffer[36];
    memset(buffer, 0xA5, sizeof buffer);
    ASSERT_NE(buildSubPacket(buffer, sizeof buffer, 0, 5, 1, 2, nullptr, 0), nullptr);
    EXPECT_EQ(0, memcmp(buffer + 32, "\0\0\0\0", 4));
}

}  // namespace
