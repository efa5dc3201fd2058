// The audio service's own client of the framework: its power-change and
// suspend events reach every node as broadcasts, in numbered packets.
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

class Listener : public AudioNode {
public:
    explicit Listener(uint32_t id) : AudioNode(&mStore, &mClients) { setAudioIdentity(id, fourcc("audn"), 0); }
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
    Listener a{fourcc("nda ")}, b{fourcc("ndb ")};
    uint32_t keys[2] = {};
    void* values[2] = {};
    KeyTable nodes;
    PropertyStore<16> properties;
    AFCntl cntl{&properties};
    LocalInterface local{&cntl};
    Graph() {
        g_seen = &seen;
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

}  // namespace
