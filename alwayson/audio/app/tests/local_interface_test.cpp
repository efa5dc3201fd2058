// The audio service's own client of the framework: its power-change and
// suspend events reach every node as broadcasts, in numbered packets; its
// commands, prepared messages, the controller's identity and register
// reads go through the controller's command interface.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alwayson/audio/app/audio_service.h"
#include "alwayson/audio/framework/tests/on_core.h"

namespace {

using namespace af;

struct Seen {
    uint32_t node, type;
    std::vector<uint32_t> words;
};
std::vector<Seen>* g_seen;

// A register read as the node sees it.
struct Read {
    size_t width;
    std::vector<uint8_t> address;
    size_t bytes;
};
std::vector<Read>* g_reads;

class Listener : public AudioNode {
public:
    explicit Listener(uint32_t id) : AudioNode(&mStore, &mClients) { setAudioIdentity(id, fourcc("audn"), 0); }
    uint32_t _readRegister(size_t width, const void* address, size_t bytes, void* out) override {
        const auto* a = static_cast<const uint8_t*>(address);
        g_reads->push_back({width, {a, a + width}, bytes});
        memset(out, 0x5A, bytes);
        return kOk;
    }
    uint32_t beginSuspendResume(uint32_t flag) override {
        g_seen->push_back({getIdentifier(), fourcc("susp"), {flag}});
        return AudioNode::beginSuspendResume(flag);
    }

protected:
    uint32_t _handleEvent(uint32_t type, const void* payload, size_t size) override {
        std::vector<uint32_t> words(size / 4);
        if (size) memcpy(words.data(), payload, words.size() * 4);
        g_seen->push_back({getIdentifier(), type, words});
        return kOk;
    }

private:
    ClientInfo mClients{nullptr, 0};
    PropertyStore<16> mStore;
};

struct Graph {
    std::vector<Seen> seen;
    std::vector<Read> reads;
    Listener a{fourcc("nda ")}, b{fourcc("ndb ")};
    uint32_t keys[2] = {};
    void* values[2] = {};
    KeyTable nodes;
    PropertyStore<16> properties;
    AFCntl cntl{&properties};
    LocalInterface local{&cntl};
    Graph() {
        g_seen = &seen;
        g_reads = &reads;
        nodes.init(keys, values, 2, false);
        nodes.insertWithValue(fourcc("nda "), &a);
        nodes.insertWithValue(fourcc("ndb "), &b);
    }
};

class LocalInterfaceTest : public audio_test::OnCore {};

TEST_F(LocalInterfaceTest, PowerChangeAndSuspendReachEveryNode) {
    run([] {
        static Graph g;
        ASSERT_EQ(g.cntl.init(&g.nodes, nullptr, 0), 0u);
        ASSERT_EQ(g.cntl.start(), 0u);
        ASSERT_EQ(g.cntl.systemReady(), 0u);
        constexpr uint32_t kAp = 0x61702020, kPwch = 0x70776368;
        ASSERT_EQ(g.local.powerStateChange(kAp, 1), 0u);
        ASSERT_EQ(g.seen.size(), 2u);
        for (const Seen& s : g.seen) {
            EXPECT_EQ(s.type, kPwch);
            EXPECT_EQ(s.words, (std::vector<uint32_t>{kAp, 1}));
        }
        EXPECT_NE(g.seen[0].node, g.seen[1].node);
        g.seen.clear();
        // Suspend with 1 means "suspend": every node begins it.
        ASSERT_EQ(g.local.suspendBroadcast(1), 0u);
        ASSERT_EQ(g.seen.size(), 2u);
        for (const Seen& s : g.seen) EXPECT_EQ(s.words, (std::vector<uint32_t>{1}));
        EXPECT_EQ(g.local.sequence(), 2u);
        EXPECT_EQ(g.local.suspendBroadcast(0), 0u);
        EXPECT_EQ(g.local.sequence(), 3u);
    });
}

TEST_F(LocalInterfaceTest, CommandsMessagesAndTheControllersIdentity) {
    run([] {
        static Graph g;
        ASSERT_EQ(g.cntl.init(&g.nodes, nullptr, 0), 0u);
        // Properties 10, 11 and 13: 'cntl', "5.64.1", two nodes.
        uint32_t word = 0;
        EXPECT_EQ(g.local.controllerClass(&word), 0u);
        EXPECT_EQ(word, fourcc("cntl"));
        char version[16] = {};
        size_t size = sizeof version;
        EXPECT_EQ(g.local.controllerVersion(version, &size), 0u);
        EXPECT_STREQ(version, "5.64.1");
        EXPECT_EQ(g.local.nodeCount(&word), 0u);
        EXPECT_EQ(word, 2u);
        // A command in a packet of its own: the id of the node at index 1
        // (get node id, 0xC3000001), then one past the table.
        uint32_t index = 1, id = 0;
        size = sizeof id;
        EXPECT_EQ(g.local.sendCommand(kCmdGetNodeId, &index, 4, &id, &size), 0u);
        EXPECT_TRUE(id == fourcc("nda ") || id == fourcc("ndb ")) << std::hex << id;
        index = 2;
        EXPECT_EQ(g.local.sendCommand(kCmdGetNodeId, &index, 4, &id, &size), 0xE00002C0u);
        EXPECT_EQ(g.local.sequence(), 2u);
        // A prepared message: ping with an empty payload, numbered and stamped here.
        void* message = g.local.allocateMessage(sizeof(SubPacket));
        ASSERT_NE(message, nullptr);
        ASSERT_NE(buildSubPacket(message, sizeof(SubPacket), LocalInterface::kNoNode, kCmdPing, 0, 0, nullptr, 0),
                  nullptr);
        size = 0;
        EXPECT_EQ(g.local.sendMessage(message, nullptr, &size), 0u);
        EXPECT_EQ(static_cast<SubPacket*>(message)->sequence, 3u);
        g.local.freeMessage(message);
        EXPECT_EQ(g.local.sendMessage(nullptr, nullptr, &size), 0xE00002C2u);
    });
}

TEST_F(LocalInterfaceTest, RegisterAccessReadsTheRequestedBytesAtTheAddress) {
    run([] {
        static Graph g;
        ASSERT_EQ(g.cntl.init(&g.nodes, nullptr, 0), 0u);
        ASSERT_EQ(g.cntl.start(), 0u);
        const uint32_t address = 0x1234;
        uint8_t out[8] = {};
        size_t size = 6;
        ASSERT_EQ(g.local.registerAccess(fourcc("nda "), 4, &address, 0, &size, out), 0u);
        ASSERT_EQ(g.reads.size(), 1u);
        EXPECT_EQ(g.reads[0].width, 4u);
        EXPECT_EQ(g.reads[0].address, (std::vector<uint8_t>{0x34, 0x12, 0, 0}));
        EXPECT_EQ(g.reads[0].bytes, 6u);
        EXPECT_EQ(size, 6u);
        EXPECT_EQ(out[5], 0x5A);
        EXPECT_EQ(out[6], 0);
        // No output, or no room: nothing is sent and the answer is 0.
        const uint32_t before = g.local.sequence();
        size = 0;
        EXPECT_EQ(g.local.registerAccess(fourcc("nda "), 4, &address, 0, &size, out), 0u);
        size = 4;
        EXPECT_EQ(g.local.registerAccess(fourcc("nda "), 4, &address, 0, &size, nullptr), 0u);
        EXPECT_EQ(g.local.registerAccess(fourcc("nda "), 4, &address, 0, nullptr, out), 0u);
        // A width the controller cannot take, a missing address, a write
        // (the payload carries nothing to write): refused, nothing sent.
        EXPECT_EQ(g.local.registerAccess(fourcc("nda "), 3, &address, 0, &size, out), 0xE00002C2u);
        EXPECT_EQ(g.local.registerAccess(fourcc("nda "), 4, nullptr, 0, &size, out), 0xE00002C2u);
        EXPECT_EQ(g.local.registerAccess(fourcc("nda "), 4, &address, 1, &size, out), 0xE00002C7u);
        EXPECT_EQ(g.local.sequence(), before);
        EXPECT_EQ(g.reads.size(), 1u);
        // An unknown node is the controller's refusal.
        EXPECT_EQ(g.local.registerAccess(fourcc("none"), 1, &address, 0, &size, out), 0xE00002C0u);
    });
}

}  // namespace
