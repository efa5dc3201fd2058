// An IO node pulling from a test source into two test sinks: the block
// threshold, the least room downstream, counters on every side, nodes that
// are not running, a failed read that offers nothing, init's checks, and
// the reset of counters and position on entering 'runn'.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alwayson/audio/framework/af_cntl.h"
#include "alwayson/audio/framework/transport_node.h"
#include "alwayson/audio/framework/tests/on_core.h"

namespace {

using namespace af;
using S = AudioNodeState2;

constexpr uint32_t kCm = fourcc("cm  ");
constexpr StreamFormat kMono{0x50434D4C, 16000, 1, 2};
constexpr uint32_t kCapacity = 1600;

uint64_t fakeClock() { return 777; }

class Ends : public TransportNode {
public:
    uint32_t ready = 0, room = 0, readStatus = 0;
    uint16_t next = 0;  // sample value of the next frame delivered
    std::vector<uint16_t> received;
    std::vector<uint64_t> positions;

    Ends(uint32_t id, NodeList* up, NodeList* down) : TransportNode(&mStore, &mClients, up, kMono, down, kMono) {
        setTransportIdentity(id, fourcc("tnsp"), 0);
        registerClientManager(kCm);
    }
    uint32_t _inputFramesAvailable(bool*) override { return ready; }
    uint32_t _outputFramesAvailable() override { return room; }
    uint32_t _readInputFrames(void* buffer, uint32_t frames, uint64_t* timestamp, uint64_t* position) override {
        if (readStatus) return readStatus;
        auto* samples = static_cast<uint16_t*>(buffer);
        for (uint32_t i = 0; i < frames; ++i) samples[i] = next++;
        _advancePosition(frames, timestamp, position);
        return kOk;
    }
    uint32_t _writeOutputFrames(const void* buffer, uint32_t frames, uint64_t timestamp, uint64_t position,
                                bool) override {
        auto* samples = static_cast<const uint16_t*>(buffer);
        received.insert(received.end(), samples, samples + frames);
        positions.push_back(position);
        EXPECT_EQ(timestamp, 777u);
        return kOk;
    }

private:
    static constexpr uint32_t kClients[1] = {kCm};
    ClientInfo mClients{kClients, 1};
    PropertyStore<20> mStore;
};

class Io : public IONode {
public:
    Io(NodeList* up, NodeList* down, void* staging, uint32_t capacity)
        : IONode(&mStore, &mClients, up, kMono, down, kMono, staging, capacity) {
        setIOIdentity(fourcc("in0 "));
        registerClientManager(kCm);
    }

private:
    static constexpr uint32_t kClients[1] = {kCm};
    ClientInfo mClients{kClients, 1};
    PropertyStore<20> mStore;
};

uint32_t counter(Node& n, uint32_t id) {
    uint32_t v = 0;
    size_t size = 4;
    EXPECT_EQ(n.getProperty(id, &v, &size), 0u);
    return v;
}

void runUp(AudioNode& n) {
    for (uint32_t s : {S::kPower0, S::kPower1, S::kPowered, S::kPrimed, S::kRunning}) {
        bool pending = false;
        ASSERT_EQ(n.requestStateChange(kCm, s, &pending), 0u);
    }
}

struct Path {
    PropertyStore<16> cprops;
    AFCntl cntl{&cprops, fakeClock};
    Node* none[1] = {};
    NodeList empty{none, 0};
    Ends source{fourcc("src "), &empty, &empty};
    Ends sinkA{fourcc("snkA"), &empty, &empty}, sinkB{fourcc("snkB"), &empty, &empty};
    Node* upStore[1] = {};
    Node* downStore[2] = {};
    NodeList up{upStore, 1}, down{downStore, 2};
    uint16_t staging[kCapacity] = {};
    Io io{&up, &down, staging, kCapacity};
    Path() {
        up.add(&source);
        down.add(&sinkA);
        down.add(&sinkB);
        for (Node* n : {static_cast<Node*>(&source), static_cast<Node*>(&sinkA), static_cast<Node*>(&sinkB),
                        static_cast<Node*>(&io)})
            EXPECT_EQ(n->init(&cntl), 0u);
        for (AudioNode* n : {static_cast<AudioNode*>(&source), static_cast<AudioNode*>(&sinkA),
                             static_cast<AudioNode*>(&sinkB), static_cast<AudioNode*>(&io)})
            runUp(*n);
    }
    uint32_t pull() {
        uint32_t frames = 12345;
        bool flag = false;
        io.transferFrames(&frames, &flag);
        return frames;
    }
};

class AudioTransport : public audio_test::OnCore {};

TEST_F(AudioTransport, PullMovesTheLeastRoomInBlocks) {
    run([] {
        static Path p;
        p.source.ready = 199;
        p.sinkA.room = p.sinkB.room = 800;
        EXPECT_EQ(p.pull(), 199u);  // below an eighth of 1600: nothing read
        EXPECT_EQ(counter(p.io, kFramesInProperty), 199u);
        EXPECT_EQ(counter(p.io, kFramesOutProperty), 199u);
        EXPECT_EQ(counter(p.source, kReadCountProperty), 0u);
        EXPECT_TRUE(p.sinkA.received.empty());

        p.source.ready = 500;
        p.sinkA.room = 300;
        EXPECT_EQ(p.pull(), 300u);
        std::vector<uint16_t> expect(300);
        for (uint16_t i = 0; i < 300; ++i) expect[i] = i;
        EXPECT_EQ(p.sinkA.received, expect);
        EXPECT_EQ(p.sinkB.received, expect);
        EXPECT_EQ(p.sinkB.positions, (std::vector<uint64_t>{300}));
        EXPECT_EQ(counter(p.source, kReadCountProperty), 1u);
        EXPECT_EQ(counter(p.source, kFramesInProperty), 300u);
        EXPECT_EQ(counter(p.sinkA, kFramesOutProperty), 300u);
        EXPECT_EQ(counter(p.io, kFramesInProperty), 499u);

        p.source.ready = p.sinkA.room = p.sinkB.room = 5000;
        EXPECT_EQ(p.pull(), kCapacity);  // never more than the staging buffer holds
        EXPECT_EQ(p.sinkA.received.size(), 300u + kCapacity);
        EXPECT_EQ(p.sinkA.received.back(), uint16_t(300 + kCapacity - 1));
    });
}

TEST_F(AudioTransport, StoppedOrFailingEndsMoveNothingStale) {
    run([] {
        static Path p;
        p.source.ready = p.sinkA.room = p.sinkB.room = 400;
        bool pending = false;
        ASSERT_EQ(p.sinkB.requestStateChange(kCm, S::kPowered, &pending), 0u);
        EXPECT_EQ(p.pull(), 400u);
        EXPECT_EQ(p.sinkA.received.size(), 400u);
        EXPECT_TRUE(p.sinkB.received.empty());
        EXPECT_EQ(counter(p.sinkB, kFramesDroppedProperty), 400u);

        p.source.readStatus = kNoPower;
        EXPECT_EQ(p.pull(), 400u);
        EXPECT_EQ(p.sinkA.received.size(), 400u);  // the buffer holds no new frames
        EXPECT_EQ(counter(p.source, kReadCountProperty), 2u);
        EXPECT_EQ(counter(p.source, kFramesInProperty), 400u);

        p.source.readStatus = 0;
        ASSERT_EQ(p.source.requestStateChange(kCm, S::kPowered, &pending), 0u);
        EXPECT_EQ(p.pull(), 400u);
        EXPECT_EQ(counter(p.source, kFramesDroppedProperty), 400u);
        EXPECT_EQ(p.sinkA.received.size(), 400u);

        ASSERT_EQ(p.io.requestStateChange(kCm, S::kPowered, &pending), 0u);
        EXPECT_EQ(p.pull(), 0u);
        // Back into 'runn': counters and position start again.
        ASSERT_EQ(p.io.requestStateChange(kCm, S::kPrimed, &pending), 0u);
        ASSERT_EQ(p.io.requestStateChange(kCm, S::kRunning, &pending), 0u);
        ASSERT_EQ(p.source.requestStateChange(kCm, S::kPrimed, &pending), 0u);
        ASSERT_EQ(p.source.requestStateChange(kCm, S::kRunning, &pending), 0u);
        EXPECT_EQ(counter(p.io, kFramesInProperty), 0u);
        EXPECT_EQ(counter(p.source, kFramesDroppedProperty), 0u);
        EXPECT_EQ(p.source.position(), 0u);
        EXPECT_EQ(counter(p.source, kReadCountProperty), 3u);  // not among the counters reset
    });
}

TEST_F(AudioTransport, InitChecksAndNodeVectors) {
    run([] {
        static Path p;
        uint16_t buffer[8];
        Io noBuffer{&p.up, &p.down, nullptr, 8}, noCapacity{&p.up, &p.down, buffer, 0};
        Io twoUp{&p.down, &p.up, buffer, 8};
        EXPECT_EQ(noBuffer.init(&p.cntl), kInternal);
        EXPECT_EQ(noCapacity.init(&p.cntl), kInternal);
        EXPECT_EQ(twoUp.init(&p.cntl), kInternal);
        uint32_t out[3] = {};
        size_t size = sizeof out;
        ASSERT_EQ(p.io.getProperty(kDownstreamNodesProperty, out, &size), 0u);
        EXPECT_EQ(size, 12u);
        EXPECT_EQ(out[1], fourcc("snkA"));
        EXPECT_EQ(out[2], fourcc("snkB"));
        EXPECT_EQ(p.io.getProperty(kUpstreamNodesProperty, nullptr, &size), kBadArgument);
        StreamFormat format{};
        size = sizeof format;
        ASSERT_EQ(p.io.getProperty(kUpstreamFormatProperty, &format, &size), 0u);
        EXPECT_EQ(format.sampleRate, 16000u);
        EXPECT_EQ(counter(p.io, kIOCapacityProperty), kCapacity);
        EXPECT_EQ(counter(p.io, kPropClass), fourcc("io  "));
    });
}

}  // namespace
